/*
 * Checks that VoiceEnvelope gives exactly the same levels and activity as juce::ADSR for a table
 * of parameter sets, both one sample at a time and through its block fill call in uneven blocks.
 * Each case runs 6000 samples at 48 kHz with a note-off and an optional second note-on at fixed
 * samples, and levels are compared with exact float equality.
 */
#include "engine/VoiceEnvelope.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kx::test
{
namespace
{
    struct Case
    {
        const char* name;
        juce::ADSR::Parameters parameters;
        // Sample index where noteOff is applied before that sample is produced; reopenAt of -1
        // never matches, so that case has no reopen.
        int noteOffAt;
        int reopenAt;
    };

    // Note-offs in each stage, stages of no length, a silent and a full sustain, and a legato
    // reopen during the release.
    const Case cases[] {
        { "off in the attack", { 0.01f, 0.02f, 0.6f, 0.05f }, 200, -1 },
        { "off in the decay", { 0.002f, 0.05f, 0.3f, 0.02f }, 900, -1 },
        { "off in the sustain", { 0.001f, 0.001f, 0.7f, 0.01f }, 3000, -1 },
        { "no attack", { 0.0f, 0.01f, 0.5f, 0.01f }, 1500, -1 },
        { "no attack or decay", { 0.0f, 0.0f, 0.8f, 0.003f }, 700, -1 },
        { "silent sustain", { 0.001f, 0.01f, 0.0f, 0.01f }, 2000, -1 },
        { "full sustain", { 0.004f, 0.01f, 1.0f, 0.001f }, 1000, -1 },
        { "reopened in the release", { 0.003f, 0.004f, 0.4f, 0.05f }, 800, 1400 },
        { "no release", { 0.001f, 0.002f, 0.5f, 0.0f }, 600, -1 },
    };

    constexpr int noteLength = 6000;
    constexpr double sampleRate = 48000.0;

    /** Each sample's level from juce::ADSR, or none where the envelope had ended. */
    std::vector<std::optional<float>> playFramework (const Case& c)
    {
        juce::ADSR adsr;
        adsr.setSampleRate (sampleRate);
        adsr.setParameters (c.parameters);
        adsr.noteOn();
        std::vector<std::optional<float>> levels;

        for (int i = 0; i < noteLength; ++i)
        {
            if (i == c.noteOffAt)
                adsr.noteOff();
            if (i == c.reopenAt)
                adsr.noteOn();

            const auto level = adsr.getNextSample();
            // A level read after the envelope turned inactive is recorded as none.
            levels.push_back (adsr.isActive() ? std::optional (level) : std::nullopt);
        }

        return levels;
    }

    /** The same note through the block call in uneven blocks, none where it wrote nothing. */
    std::vector<std::optional<float>> playInBlocks (const Case& c)
    {
        VoiceEnvelope envelope;
        envelope.setSampleRate (sampleRate);
        envelope.setParameters (c.parameters);
        envelope.noteOn();
        std::vector<std::optional<float>> levels;
        const int blockSizes[] { 1, 7, 64, 256, 3, 100 };
        // 256 samples hold the largest block size.
        std::vector<float> block (256);

        for (int i = 0, b = 0; i < noteLength; ++b)
        {
            // Blocks end where the note-off and the reopen fall, as a voice's chunks do at events.
            auto size = std::min (blockSizes[b % 6], noteLength - i);
            for (const auto event : { c.noteOffAt, c.reopenAt })
                if (event > i && event < i + size)
                    size = event - i;

            if (i == c.noteOffAt)
                envelope.noteOff();
            if (i == c.reopenAt)
                envelope.noteOn();

            // Samples after the count returned by fill are taken as the envelope having ended.
            const auto written = envelope.fill (block.data(), size);

            for (int k = 0; k < size; ++k)
                levels.push_back (k < written ? std::optional (block[(size_t) k]) : std::nullopt);

            i += size;
        }

        return levels;
    }
} // namespace

TEST (VoiceEnvelope, WritesTheFrameworksLevelsBlockByBlock)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto expected = playFramework (c);
        const auto played = playInBlocks (c);
        ASSERT_EQ (played.size(), expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ (played[i], expected[i]) << "sample " << i;

        // Every case must start active on its first sample.
        EXPECT_TRUE (expected.front().has_value());
    }

    // Guards that at least the first case ends within the note, so the none branch is compared as
    // well.
    EXPECT_FALSE (playFramework (cases[0]).back().has_value()) << "the cases must include notes that end";
}

TEST (VoiceEnvelope, GivesTheFrameworksLevelsSampleBySample)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ADSR adsr;
        VoiceEnvelope envelope;
        adsr.setSampleRate (sampleRate);
        envelope.setSampleRate (sampleRate);
        adsr.setParameters (c.parameters);
        envelope.setParameters (c.parameters);
        adsr.noteOn();
        envelope.noteOn();

        for (int i = 0; i < noteLength; ++i)
        {
            if (i == c.noteOffAt)
            {
                adsr.noteOff();
                envelope.noteOff();
            }

            if (i == c.reopenAt)
            {
                adsr.noteOn();
                envelope.noteOn();
            }

            // Level and activity are compared after each sample, so they must match at every step.
            ASSERT_EQ (envelope.getNextSample(), adsr.getNextSample()) << "sample " << i;
            ASSERT_EQ (envelope.isActive(), adsr.isActive()) << "sample " << i;
        }
    }
}

} // namespace kx::test
