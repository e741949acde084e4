/*
 * Writes a fuzz input to disk as an audio file and checks what the loader decodes from it. The
 * first byte picks the file's extension from audioExtensions, and the remaining bytes are the
 * file; audioInput builds inputs in this same form. A file the loader refuses is not a finding. A
 * decoded sample must pass checkSample's shape, rate, overview and finiteness limits, then
 * checkAnalysis's ranges for roots and the loop.
 */
#include "engine/LoopFinder.h"
#include "engine/RootEstimator.h"
#include "engine/RootNoteDetector.h"
#include "engine/SampleLoader.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

#include <algorithm>
#include <cmath>

namespace kx::fuzz
{

namespace
{
    SampleLoader& loader()
    {
        // Built on first call with every format registered and kept for the rest of the process.
        // runAudio and audioExtensions both use it, so the index byte and the decoder see the same
        // format list.
        static auto* formats = []
        {
            auto* created = new SampleLoader();
            created->registerAllFormats();
            return created;
        }();

        return *formats;
    }

    juce::Result checkSample (const SampleData& sample)
    {
        const auto frames = sample.buffer.getNumSamples();
        const auto channels = sample.buffer.getNumChannels();

        // Decoded audio must be mono or stereo and between 1 and SampleLoader::maxFrames frames
        // long.
        if (channels < 1 || channels > 2 || frames < 1 || frames > SampleLoader::maxFrames)
            return juce::Result::fail ("decoded to " + juce::String (channels) + " channels of " + juce::String (frames) + " frames");

        // Written as a negation so that a NaN rate fails too. The overview must hold exactly 2048
        // peaks.
        if (! (sample.sampleRate > 0.0) || sample.peaks.size() != 2048)
            return juce::Result::fail ("decoded without a rate or a full overview");

        for (int channel = 0; channel < channels; ++channel)
        {
            const auto* values = sample.buffer.getReadPointer (channel);

            if (! std::all_of (values, values + frames, [] (float value)
                               { return std::isfinite (value); }))
                return juce::Result::fail ("decoded a value that is not finite");
        }

        return juce::Result::ok();
    }

    juce::Result checkAnalysis (const SampleData& sample)
    {
        // -1 for both ends asks for the whole sample.
        if (const auto root = RootNoteDetector::analyse (sample, -1, -1); root.has_value() && (*root < 12 || *root > 108))
            return juce::Result::fail ("root note " + juce::String (*root) + " outside 12..108");

        if (const auto root = RootEstimator::estimate (sample, -1, -1); root.has_value() && (*root < 12 || *root > 108))
            return juce::Result::fail ("estimated root note " + juce::String (*root) + " outside 12..108");

        if (const auto loop = LoopFinder::findSustainLoop (sample))
            if (loop->first < 0 || loop->first >= loop->second || loop->second >= sample.buffer.getNumSamples())
                return juce::Result::fail ("loop " + juce::String (loop->first) + ".." + juce::String (loop->second) + " outside the sample");

        return juce::Result::ok();
    }
} // namespace

juce::StringArray audioExtensions()
{
    juce::StringArray extensions;

    for (auto* format : loader().formatManager)
        extensions.addArray (format->getFileExtensions());

    // Duplicates are dropped ignoring case. An empty entry goes last so that one index means a
    // file with no extension.
    extensions.removeDuplicates (true);
    extensions.add ({});
    return extensions;
}

juce::MemoryBlock audioInput (const juce::String& extension, const juce::MemoryBlock& fileBytes)
{
    // An extension not in the list gives -1, which becomes 255 as a byte. runAudio then takes it
    // modulo the list size.
    const auto index = (std::uint8_t) audioExtensions().indexOf (extension, true);

    juce::MemoryBlock input;
    input.append (&index, 1);
    input.append (fileBytes.getData(), fileBytes.getSize());
    return input;
}

juce::Result runAudio (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return juce::Result::ok();

    static const auto extensions = audioExtensions();
    // Taken modulo the count, so every byte value picks some extension, e.g. with 12 entries, 13
    // picks the second.
    const auto extension = extensions[data[0] % extensions.size()];
    // Every input reuses this one scratch file name, overwriting it.
    const auto file = scratchFolder().getChildFile ("audio").getChildFile ("Fuzzed C3" + extension);

    if (! writeFile (file, data + 1, size - 1))
        return juce::Result::fail ("could not write " + file.getFullPathName());

    SampleData sample;

    // A decode failure is the loader rejecting bad input, not a finding.
    if (loader().decode (file, sample).failed())
        return juce::Result::ok();

    if (const auto checked = checkSample (sample); checked.failed())
        return juce::Result::fail (extension + ": " + checked.getErrorMessage());

    return checkAnalysis (sample);
}

} // namespace kx::fuzz
