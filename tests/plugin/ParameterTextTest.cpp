/*
 * Tests the text a parameter shows for a value and the values it accepts as typed text. Each case
 * goes both through the host-facing parameter object and through kx::params::textOf and
 * valueOfText directly, so the two paths must agree. The host path works on normalised values and
 * converts at each end. The params functions take and return plain values. The second test covers
 * text that must be refused, which gives nullopt, and values beyond the range, which are clamped
 * rather than refused.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{

// What hosts and knobs show for a value, and what typed texts the same parameter takes; the
// parameter's own range and stored values stay as they were.
TEST (ParameterText, ValuesShowTheirUnitAndTypedUnitsAreTaken)
{
    // One row per parameter: plain is a value in the parameter's own unit, shown is the text
    // expected for it, and typed pairs an input text with the plain value it must parse to.
    const struct
    {
        const char* id;
        float plain;
        const char* shown;
        std::vector<std::pair<const char*, float>> typed;
    } cases[] = {
        { "attack", 123.769f, "123.77 ms", { { "200 ms", 200.0f }, { "1.5 s", 1500.0f }, { "40", 40.0f } } },
        { "release", 2500.0f, "2.50 s", { { "2s", 2000.0f }, { "20 s", 20000.0f } } },
        { "voices", 8.0f, "8", { { "3", 3.0f } } },
        { "tuneCoarse", 2.0f, "2 st", { { "-7 st", -7.0f }, { "12", 12.0f } } },
        { "pbRange", 2.0f, "2 st", { { "7st", 7.0f } } },
        { "tuneFine", -12.5f, "-12.5 ct", { { "25 ct", 25.0f } } },
        { "filterLP", 2000.0f, "2.0 kHz", { { "2k", 2000.0f }, { "2 kHz", 2000.0f }, { "800 Hz", 800.0f }, { "1.5k", 1500.0f } } },
        { "filterHP", 80.0f, "80 Hz", { { "120hz", 120.0f } } },
        { "outputGain", -3.0f, "-3.0 dB", { { "-3 dB", -3.0f }, { "+6dB", 6.0f }, { "-6", -6.0f } } },
        { "lofiMix", 50.0f, "50%", { { "50%", 50.0f }, { "25", 25.0f } } },
        { "sustain", 0.5f, "50%", { { "50%", 0.5f }, { "0.25", 0.25f } } },
        { "lofiBits", 12.0f, "12 bit", { { "8 bits", 8.0f }, { "6 bit", 6.0f } } },
        { "drive", 12.0f, "12%", { { "30 %", 30.0f } } },
    };

    kx::KestrixProcessor processor;

    // Worked examples from the table: attack 123.769 shows as "123.77 ms", and "1.5 s" parses to
    // 1500 ms. Sustain is stored from 0 to 1, so "50%" gives 0.5 and a bare "0.25" stays 0.25.
    // lofiMix is stored from 0 to 100, so a bare "25" gives 25.
    for (const auto& c : cases)
    {
        auto* parameter = processor.parameters.getParameter (c.id);
        ASSERT_NE (parameter, nullptr) << c.id;
        // indexOf returns an int that is -1 for an unknown id; the ASSERT above has already shown
        // the id exists before the cast.
        const auto index = (kx::params::Index) kx::params::indexOf (c.id);

        // getText takes a normalised value, so the plain value is converted first.
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (c.plain), 0), c.shown) << c.id;
        EXPECT_EQ (kx::params::textOf (index, c.plain), c.shown) << c.id;

        for (const auto& [text, plain] : c.typed)
        {
            // The host path goes through the normalised range, which loses float precision, so the
            // tolerance grows with the value. For release "20 s" it is 20000 × 1e-4 + 1e-3 ≈
            // 2.001.
            EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValueForText (text)), plain, plain * 1.0e-4f + 1.0e-3f) << c.id << " " << text;
            // The direct parser must give the exact value, with no range round trip.
            EXPECT_EQ (kx::params::valueOfText (index, text), std::optional<float> (plain)) << c.id << " " << text;
        }
    }
}

TEST (ParameterText, OtherUnitsAndWordsAreRefusedAndValuesBeyondTheRangeClamped)
{
    // A nullopt plain means the text is refused; any other value is what the parser must return
    // after clamping.
    const struct
    {
        const char* id;
        const char* typed;
        std::optional<float> plain;
    } cases[] = {
        { "attack", "5 dB", std::nullopt },
        { "filterLP", "3 ms", std::nullopt },
        { "outputGain", "loud", std::nullopt },
        { "voices", "", std::nullopt },
        { "release", "90 s", 20000.0f },
        { "outputGain", "40 dB", 12.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kx::params::valueOfText ((kx::params::Index) kx::params::indexOf (c.id), c.typed), c.plain) << c.id << " " << c.typed;
}

} // namespace
