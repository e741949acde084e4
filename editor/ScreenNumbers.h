#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <utility>

namespace kx
{

/** The screen's numbers: where the region starts and ends, where the loop runs, and how long the
    region is, as times, or in frames while the mouse is over one. A click on a number lets the
    user type it exactly, as a time or in frames ("55125 fr"). */
class ScreenNumbers : public juce::Component
{
public:
    enum Field
    {
        trimStart,
        trimEnd,
        loopStart,
        loopEnd,
        length,
        fieldCount
    };

    /** Places in frames of the source sample. */
    struct Region
    {
        double trimStart = 0.0, trimEnd = 0.0;
        std::optional<std::pair<double, double>> loop;
        double sampleRate = 0.0;

        bool operator== (const Region& other) const noexcept;
    };

    ScreenNumbers();

    void resized() override;

    /** Shows the region; none while there is no sample. */
    void show (const std::optional<Region>& region);

    /** A number typed into a field, in frames of the source sample (a length in frames too). */
    std::function<void (Field, double frames)> onTyped;

    /** Words for a typed text that is not a place. */
    std::function<void (const juce::String&)> onRejected;

    juce::String text (Field field) const { return boxes[(size_t) field].getText(); }

    /** Starts typing into a field, as a click does. */
    void edit (Field field) { boxes[(size_t) field].showEditor(); }

private:
    struct Box : juce::Label
    {
        std::function<void (bool)> onHover;
        void mouseEnter (const juce::MouseEvent&) override { onHover (true); }
        void mouseExit (const juce::MouseEvent&) override { onHover (false); }
    };

    void refresh();
    std::optional<double> shownFrames (Field field) const;
    void typed (Field field);

    std::array<Box, fieldCount> boxes;
    std::optional<Region> region;
    int hovered = -1;
    juce::String openedWith;

    JUCE_DECLARE_NON_COPYABLE (ScreenNumbers)
};

} // namespace kx
