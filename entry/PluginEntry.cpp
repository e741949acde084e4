#include "core/Locations.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

namespace
{

/** The processor as the formats ship it: with its cabinet. Only the formats link this file, so the
    plug-in library, the tools and their tests never compile the editor. */
class KestrixWithEditor final : public kx::KestrixProcessor
{
public:
    using kx::KestrixProcessor::KestrixProcessor;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new kx::KestrixEditor (*this); }
};

} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestrixWithEditor (kx::Locations::fromEnvironment());
}
