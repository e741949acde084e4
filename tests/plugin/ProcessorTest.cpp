/*
 * Tests of the processor as a host sees it: bus layout, the parameter table, the step from raw
 * values to the engine and chain parameter records, normalisation, rendering, the reverse switch
 * across threads, and state save and restore. setPlain writes a plain value by id, and
 * pumpMessages runs the message loop so timers and async updates can fire. The audio tests render
 * one note per processor. gainCurve divides a processor's output by that of an untouched reference
 * to isolate the output gain. The reverse tests load a rising ramp so a reversed token can be
 * spotted by its first sample.
 */
#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using kx::KestrixProcessor;
namespace params = kx::params;

void setPlain (KestrixProcessor& processor, params::Index index, float plainValue)
{
    kx::test::setPlainValue (processor.parameters, params::ids[(size_t) index], plainValue);
}

// Timers and async updates only run while the message loop is dispatching, so the reverse tests
// call this to let a pending change be applied.
void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

TEST (ProcessorLayout, AcceptsMonoAndStereoOutputOnly)
{
    KestrixProcessor processor;

    const auto layoutWith = [] (const juce::AudioChannelSet& output)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (output);
        return layout;
    };

    EXPECT_TRUE (processor.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (processor.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1())));
    // An empty layout with no output bus is refused, as is any output other than mono or stereo.
    EXPECT_FALSE (processor.isBusesLayoutSupported (juce::AudioProcessor::BusesLayout {}));

    // No input bus and one output bus, with MIDI in and none out.
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getNumPrograms(), 1);
}

struct ParameterRow
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    float skew;
};

// Each row is the contract with hosts and saved projects: id, display name, range, default, skew.
const ParameterRow parameterTable[] = {
    { "attack", "Attack", 0.0f, 5000.0f, 1.0f, 0.3f },
    { "decay", "Decay", 1.0f, 10000.0f, 500.0f, 0.3f },
    { "sustain", "Sustain", 0.0f, 1.0f, 1.0f, 1.0f },
    { "release", "Release", 1.0f, 20000.0f, 200.0f, 0.3f },
    { "tuneCoarse", "Tune Coarse", -24.0f, 24.0f, 0.0f, 1.0f },
    { "tuneFine", "Tune Fine", -100.0f, 100.0f, 0.0f, 1.0f },
    { "pbRange", "PB Range", 0.0f, 12.0f, 2.0f, 1.0f },
    { "glideMode", "Glide Mode", 0.0f, 2.0f, 0.0f, 1.0f },
    { "glideTime", "Glide Time", 1.0f, 2000.0f, 200.0f, 0.35f },
    { "dropOn", "Drop On", 0.0f, 1.0f, 0.0f, 1.0f },
    { "dropSemis", "Drop Semis", 0.0f, 24.0f, 12.0f, 1.0f },
    { "dropTime", "Drop Time", 10.0f, 2000.0f, 300.0f, 0.35f },
    { "voiceMode", "Voice Mode", 0.0f, 1.0f, 0.0f, 1.0f },
    { "voices", "Voices", 1.0f, 16.0f, 8.0f, 1.0f },
    { "velSens", "Velocity Sens", 0.0f, 1.0f, 1.0f, 1.0f },
    { "trigMode", "Trigger", 0.0f, 1.0f, 0.0f, 1.0f },
    { "pitchMode", "Pitch Mode", 0.0f, 1.0f, 0.0f, 1.0f },
    { "drive", "Drive", 0.0f, 100.0f, 0.0f, 1.0f },
    { "lofiOn", "12.47 On", 0.0f, 1.0f, 0.0f, 1.0f },
    { "lofiBits", "12.47 Bits", 4.0f, 16.0f, 12.0f, 1.0f },
    { "lofiRate", "12.47 Rate", 1000.0f, 44100.0f, 26040.0f, 0.35f },
    { "lofiHardBits", "12.47 Hard Bits", 0.0f, 1.0f, 0.0f, 1.0f },
    { "filterHP", "Filter HP", 20.0f, 2000.0f, 20.0f, 0.3f },
    { "filterLP", "Filter LP", 200.0f, 20000.0f, 20000.0f, 0.3f },
    { "outputGain", "Output", -24.0f, 12.0f, 0.0f, 1.0f },
    { "lofiMix", "Murkel Mix", 0.0f, 100.0f, 100.0f, 1.0f },
    { "reverseOn", "Reverse", 0.0f, 1.0f, 0.0f, 1.0f },
};

// Order matters: parameter i must match row i of the table and params::Index i, since raw values
// are read by index.
TEST (ProcessorParameters, TableOrderIdsRangesSkewsAndDefaults)
{
    KestrixProcessor processor;
    const auto& all = processor.getParameters();
    ASSERT_EQ (all.size(), (int) std::size (parameterTable));

    for (int i = 0; i < all.size(); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);

        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), row.id);
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getVersionHint(), 0);
        EXPECT_TRUE (parameter->isAutomatable());

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        // Skewed ranges store the default normalised, so it comes back within float rounding.
        const auto tolerance = 1.0e-5f * juce::jmax (1.0f, std::abs (row.defaultValue));
        EXPECT_NEAR (processor.getRawValues().get ((params::Index) i), row.defaultValue, tolerance);
        EXPECT_NEAR (range.convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue, tolerance);
    }

    EXPECT_EQ (processor.parameters.state.getType().toString(), "PARAMS");
}

TEST (ProcessorParameters, EngineRecordTruncatesIntsAndTestsFlagsAboveHalf)
{
    KestrixProcessor processor;

    const auto defaults = params::makeEngineParams (processor.getRawValues());
    EXPECT_EQ (defaults.glideMode, 0);
    EXPECT_FALSE (defaults.monoMode);
    EXPECT_FALSE (defaults.oneShot);
    EXPECT_FALSE (defaults.stretchMode);
    EXPECT_EQ (defaults.voices, 8);
    EXPECT_EQ (defaults.pbRange, 2);

    // Raw values written directly, as a host's automation may leave them between steps.
    auto& state = processor.parameters;
    state.getRawParameterValue ("tuneCoarse")->store (-3.9f);
    state.getRawParameterValue ("dropSemis")->store (11.99f);
    state.getRawParameterValue ("voices")->store (4.7f);
    state.getRawParameterValue ("glideMode")->store (1.6f);
    state.getRawParameterValue ("voiceMode")->store (0.5f);
    state.getRawParameterValue ("trigMode")->store (0.5001f);
    state.getRawParameterValue ("dropOn")->store (0.5f);
    state.getRawParameterValue ("lofiBits")->store (7.9f);
    state.getRawParameterValue ("lofiOn")->store (0.51f);
    state.getRawParameterValue ("lofiHardBits")->store (0.5f);

    const auto engine = params::makeEngineParams (processor.getRawValues());
    EXPECT_EQ (engine.tuneCoarse, -3);
    EXPECT_EQ (engine.dropSemis, 11);
    EXPECT_EQ (engine.voices, 4);
    EXPECT_EQ (engine.glideMode, 1);
    EXPECT_FALSE (engine.monoMode);
    EXPECT_TRUE (engine.oneShot);
    EXPECT_FALSE (engine.dropOn);

    const auto chain = params::makeChainParams (processor.getRawValues());
    EXPECT_EQ (chain.lofiBits, 7);
    EXPECT_TRUE (chain.lofiOn);
    EXPECT_FALSE (chain.lofiHardBits);
    // The chain fields left alone keep their table defaults.
    EXPECT_FLOAT_EQ (chain.lofiRate, 26040.0f);
    EXPECT_FLOAT_EQ (chain.lofiMix, 100.0f);
    EXPECT_FLOAT_EQ (chain.filterHP, 20.0f);
    EXPECT_FLOAT_EQ (chain.filterLP, 20000.0f);
}

TEST (ProcessorParameters, EachRecordFieldFollowsItsOwnParameterOnly)
{
    using Engine = kx::SamplerEngine::Params;
    using Chain = kx::CharacterChain::Params;

    // Pairs a parameter index with a reader that pulls its field out of the engine record or the
    // chain record, as a float for comparison.
    struct Feed
    {
        params::Index index;
        float (*read) (const Engine&, const Chain&);
    };

    // "outputGain" and "reverseOn" feed neither record.
    const Feed feeds[] = {
        { params::attack, [] (const Engine& e, const Chain&)
          { return e.attack; } },
        { params::decay, [] (const Engine& e, const Chain&)
          { return e.decay; } },
        { params::sustain, [] (const Engine& e, const Chain&)
          { return e.sustain; } },
        { params::release, [] (const Engine& e, const Chain&)
          { return e.release; } },
        { params::tuneCoarse, [] (const Engine& e, const Chain&)
          { return (float) e.tuneCoarse; } },
        { params::tuneFine, [] (const Engine& e, const Chain&)
          { return e.tuneFine; } },
        { params::pbRange, [] (const Engine& e, const Chain&)
          { return (float) e.pbRange; } },
        { params::glideMode, [] (const Engine& e, const Chain&)
          { return (float) e.glideMode; } },
        { params::glideTime, [] (const Engine& e, const Chain&)
          { return e.glideTime; } },
        { params::dropOn, [] (const Engine& e, const Chain&)
          { return (float) e.dropOn; } },
        { params::dropSemis, [] (const Engine& e, const Chain&)
          { return (float) e.dropSemis; } },
        { params::dropTime, [] (const Engine& e, const Chain&)
          { return e.dropTime; } },
        { params::voiceMode, [] (const Engine& e, const Chain&)
          { return (float) e.monoMode; } },
        { params::voices, [] (const Engine& e, const Chain&)
          { return (float) e.voices; } },
        { params::velSens, [] (const Engine& e, const Chain&)
          { return e.velSens; } },
        { params::trigMode, [] (const Engine& e, const Chain&)
          { return (float) e.oneShot; } },
        { params::pitchMode, [] (const Engine& e, const Chain&)
          { return (float) e.stretchMode; } },
        { params::drive, [] (const Engine&, const Chain& c)
          { return c.drive; } },
        { params::lofiOn, [] (const Engine&, const Chain& c)
          { return (float) c.lofiOn; } },
        { params::lofiBits, [] (const Engine&, const Chain& c)
          { return (float) c.lofiBits; } },
        { params::lofiRate, [] (const Engine&, const Chain& c)
          { return c.lofiRate; } },
        { params::lofiHardBits, [] (const Engine&, const Chain& c)
          { return (float) c.lofiHardBits; } },
        { params::filterHP, [] (const Engine&, const Chain& c)
          { return c.filterHP; } },
        { params::filterLP, [] (const Engine&, const Chain& c)
          { return c.filterLP; } },
        { params::lofiMix, [] (const Engine&, const Chain& c)
          { return c.lofiMix; } },
    };

    KestrixProcessor processor;
    const auto rangeOf = [&] (const Feed& feed)
    { return processor.parameters.getParameter (params::ids[(size_t) feed.index])->getNormalisableRange(); };
    // Writes the raw value directly, so both records are rebuilt from exactly what was stored.
    const auto store = [&] (const Feed& feed, float value)
    { processor.parameters.getRawParameterValue (params::ids[(size_t) feed.index])->store (value); };

    // Every other parameter at the bottom of its range, the one under test at the top.
    for (const auto& moved : feeds)
    {
        for (const auto& feed : feeds)
            store (feed, &feed == &moved ? rangeOf (feed).end : rangeOf (feed).start);

        const auto engine = params::makeEngineParams (processor.getRawValues());
        const auto chain = params::makeChainParams (processor.getRawValues());

        for (const auto& feed : feeds)
            EXPECT_EQ (feed.read (engine, chain), &feed == &moved ? rangeOf (feed).end : rangeOf (feed).start)
                << params::ids[(size_t) feed.index] << " with " << params::ids[(size_t) moved.index] << " moved";
    }
}

TEST (ProcessorParameters, NormalisedValuesMatchTheHostedRanges)
{
    KestrixProcessor processor;

    for (const auto& [index, plain] : { std::pair { params::lofiRate, 8000.0f }, { params::glideMode, 2.0f }, { params::voices, 3.0f }, { params::outputGain, -24.0f }, { params::reverseOn, 1.0f }, { params::attack, 9999.0f } })
    {
        auto* parameter = processor.parameters.getParameter (params::ids[(size_t) index]);
        const auto clamped = juce::jlimit (parameter->getNormalisableRange().start, parameter->getNormalisableRange().end, plain);
        // The reference value is clamped first, so params::normalisedValue must clamp the same
        // way. Attack at 9999 clamps to 5000, which normalises to 1.
        EXPECT_NEAR (params::normalisedValue (index, plain), parameter->convertTo0to1 (clamped), 1.0e-6f) << params::ids[(size_t) index];
    }

    EXPECT_EQ (params::indexOf ("lofiMix"), (int) params::lofiMix);
    // An unknown id gives -1.
    EXPECT_EQ (params::indexOf ("nope"), -1);
}

class ProcessorAudio : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    // 480 frames at 48 kHz is 10 ms per block.
    static constexpr int blockSize = 480;

    KestrixProcessor processor;
};

// Plays middle C at full velocity at the start of the first block only, then lets it ring. The one
// block buffer is reused, and each rendered block is copied into the long output.
juce::AudioBuffer<float> renderNote (KestrixProcessor& processor, int numBlocks, int blockSize)
{
    juce::AudioBuffer<float> output (2, numBlocks * blockSize);
    juce::AudioBuffer<float> block (2, blockSize);

    for (int i = 0; i < numBlocks; ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);

        processor.processBlock (block, midi);
        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, i * blockSize, block, channel, 0, blockSize);
    }

    return output;
}

// The same note rendered by a processor left at 0 dB: dividing by it isolates the output gain.
std::vector<float> gainCurve (const juce::AudioBuffer<float>& withGain, const juce::AudioBuffer<float>& reference)
{
    std::vector<float> gains;
    for (int i = 0; i < reference.getNumSamples(); ++i)
        gains.push_back (std::abs (reference.getSample (0, i)) > 0.05f ? withGain.getSample (0, i) / reference.getSample (0, i) : std::nanf (""));
    return gains;
}

TEST_F (ProcessorAudio, OutputGainRampsLinearlyOverTwentyMilliseconds)
{
    KestrixProcessor reference;
    for (auto* p : { &processor, &reference })
    {
        p->prepareToPlay (sampleRate, blockSize);
        p->engine.setSample (kx::test::makeSineSample (2, (int) sampleRate, sampleRate, 220.0, 0.8f));
    }

    setPlain (processor, params::outputGain, -24.0f);
    const auto gains = gainCurve (renderNote (processor, 4, blockSize), renderNote (reference, 4, blockSize));

    // -24 dB is 10^(-24/20) ≈ 0.0631.
    const auto target = juce::Decibels::decibelsToGain (-24.0f);
    // 0.02 × 48000 = 960 samples, so the ramp spans two blocks. The gain moves linearly from 1 by
    // (0.0631 - 1) / 960 per sample, and sample 0 already carries one step.
    const auto rampLength = (int) (sampleRate * 0.02);
    const auto step = (target - 1.0f) / (float) rampLength;
    EXPECT_NEAR (target, 0.0631f, 1.0e-4f);

    int checked = 0;
    for (size_t i = 0; i < gains.size(); ++i)
    {
        if (std::isnan (gains[i]))
            continue;

        const auto expected = i < (size_t) rampLength ? 1.0f + step * (float) (i + 1) : target;
        ASSERT_NEAR (gains[i], expected, 1.0e-4f) << "sample " << i;
        ++checked;
    }
    // More than 960 samples must have been compared, so the test cannot pass on a reference that
    // stayed quiet.
    EXPECT_GT (checked, rampLength);
}

TEST_F (ProcessorAudio, FirstBlockAfterPrepareIsAlreadyAtTheParameterGain)
{
    KestrixProcessor reference;
    // The gain is set before prepareToPlay, so there is no ramp. Every sample of the first block
    // must already sit at 10^(-12/20) ≈ 0.251.
    setPlain (processor, params::outputGain, -12.0f);

    for (auto* p : { &processor, &reference })
    {
        p->prepareToPlay (sampleRate, blockSize);
        p->engine.setSample (kx::test::makeSineSample (2, (int) sampleRate, sampleRate, 220.0, 0.8f));
    }

    const auto gains = gainCurve (renderNote (processor, 1, blockSize), renderNote (reference, 1, blockSize));
    const auto expected = juce::Decibels::decibelsToGain (-12.0f);

    for (const auto gain : gains)
    {
        if (! std::isnan (gain))
        {
            ASSERT_NEAR (gain, expected, 1.0e-5f);
        }
    }
}

TEST_F (ProcessorAudio, EngineAndChainRunInsideProcessBlock)
{
    processor.prepareToPlay (sampleRate, blockSize);
    processor.engine.setSample (kx::test::makeSineSample (2, (int) sampleRate, sampleRate, 220.0, 0.8f));

    // 20 blocks of 480 is 9600 samples, or 0.2 s of the note.
    const auto clean = renderNote (processor, 20, blockSize);
    EXPECT_GT (clean.getMagnitude (0, 0, clean.getNumSamples()), 0.5f);

    // A 4-bit linear quantizer leaves only multiples of 1/8: proof that the chain ran on the engine's output.
    setPlain (processor, params::lofiOn, 1.0f);
    setPlain (processor, params::lofiHardBits, 1.0f);
    setPlain (processor, params::lofiBits, 4.0f);
    // The engine is reset so the second render starts the note afresh instead of continuing the
    // first.
    processor.engine.reset();

    const auto crushed = renderNote (processor, 20, blockSize);
    EXPECT_GT (crushed.getMagnitude (0, 0, crushed.getNumSamples()), 0.5f);

    for (int i = 0; i < crushed.getNumSamples(); ++i)
    {
        // Scaled by 8, every sample must land on a whole number.
        const auto steps = crushed.getSample (0, i) * 8.0f;
        ASSERT_NEAR (steps, std::round (steps), 1.0e-4f) << "sample " << i;
    }
}

TEST_F (ProcessorAudio, AnyBlockSizeWithoutAllocatingOrFreeing)
{
    // The announced size is 64, but the blocks below go up to 1000, so processBlock must cope with
    // blocks larger than it was prepared for.
    constexpr int announced = 64;
    processor.prepareToPlay (sampleRate, announced);
    processor.engine.setSample (kx::test::makeSineSample (2, (int) sampleRate / 2, sampleRate, 330.0, 0.8f));
    setPlain (processor, params::outputGain, -6.0f);
    setPlain (processor, params::drive, 60.0f);
    setPlain (processor, params::lofiOn, 1.0f);
    setPlain (processor, params::filterLP, 3000.0f);

    // Odd sizes, single frames and a block well above the announced size, as hosts do send them.
    const int blockSizes[] = { 1, 37, announced, 1000, 1, 511 };
    // Buffers are built before the counter starts, so only the work inside processBlock is
    // counted.
    std::vector<juce::AudioBuffer<float>> buffers;
    for (const auto size : blockSizes)
        buffers.emplace_back (2, size);

    // The same MIDI buffer is sent with every block, so notes start, stop and bend again and again
    // across all 120 calls.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 67, 0.8f), 0);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

    // Every allocation and deallocation made while this counter lives is counted; both counts must
    // stay at zero through all rounds.
    const kx::test::ScopedAllocationCounter counter;
    for (int round = 0; round < 20; ++round)
    {
        for (auto& buffer : buffers)
        {
            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i)));
        }
    }

    EXPECT_EQ (counter.getAllocations(), 0u);
    EXPECT_EQ (counter.getDeallocations(), 0u);
}

// A loaded rising ramp: reversed, the token starts where the file ends.
class ProcessorReverse : public ::testing::Test
{
protected:
    ProcessorReverse()
    {
        juce::AudioBuffer<float> ramp (1, 1000);
        // Sample i holds (i + 1) / 1000, so the values rise from 0.001 to 1.0 and no two samples
        // are equal.
        for (int i = 0; i < 1000; ++i)
            ramp.setSample (0, i, (float) (i + 1) / 1000.0f);
        EXPECT_TRUE (processor.loadSampleFile (kx::test::writeWav (scratch.file ("ramp.wav"), ramp, 44100.0)).wasOk());
    }

    bool tokenIsReversed() const
    {
        // The token counts as reversed when its first sample equals the source's last sample.
        return processor.token.activeSample->buffer.getSample (0, 0) == processor.token.sourceSample->buffer.getSample (0, 999);
    }

    kx::test::ScratchFolder scratch;
    // Declared before the processor, so the library file already points into the scratch folder
    // when the processor is built.
    kx::test::ScopedEnvironment library { "KESTRIX_LIBRARY_FILE", scratch.file ("library.xml").getFullPathName() };
    KestrixProcessor processor;
};

TEST_F (ProcessorReverse, ChangeOnAnotherThreadWaitsForTheTimer)
{
    std::thread automation ([&]
                            { setPlain (processor, params::reverseOn, 1.0f); });
    automation.join();

    // A change made off the message thread only sets the reverse-pending flag and does not post an
    // async update. The token stays forward until a timer runs on the message thread.
    EXPECT_TRUE (processor.isReversePending());
    EXPECT_FALSE (processor.isUpdatePending());
    EXPECT_FALSE (tokenIsReversed());

    pumpMessages (100);
    EXPECT_FALSE (processor.isReversePending());
    EXPECT_TRUE (tokenIsReversed());
}

TEST_F (ProcessorReverse, ChangeOnTheMessageThreadGoesThroughTheAsyncUpdater)
{
    setPlain (processor, params::reverseOn, 1.0f);
    // On the message thread the change posts an async update instead, and the token reverses only
    // once the message loop has dispatched it.
    EXPECT_TRUE (processor.isUpdatePending());
    EXPECT_FALSE (processor.isReversePending());
    EXPECT_FALSE (tokenIsReversed());

    pumpMessages (50);
    EXPECT_FALSE (processor.isUpdatePending());
    EXPECT_TRUE (tokenIsReversed());
}

TEST_F (ProcessorReverse, OtherParametersAreIgnored)
{
    // A change to any parameter other than the reverse switch schedules nothing, and the active
    // sample stays the same object.
    const auto token = processor.token.activeSample;
    setPlain (processor, params::drive, 50.0f);
    EXPECT_FALSE (processor.isUpdatePending());
    EXPECT_FALSE (processor.isReversePending());
    pumpMessages (50);
    EXPECT_EQ (processor.token.activeSample, token);
}

TEST (ProcessorState, RoundTripsParametersAndRefusesForeignTrees)
{
    KestrixProcessor source;
    setPlain (source, params::drive, 42.0f);
    setPlain (source, params::glideMode, 2.0f);
    setPlain (source, params::lofiMix, 20.0f);
    source.guiScale = 1.5f;

    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);

    KestrixProcessor restored;
    // A state written by getStateInformation must restore every raw value and the GUI scale.
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());

    for (size_t i = 0; i < params::ids.size(); ++i)
        EXPECT_FLOAT_EQ (restored.getRawValues().get ((params::Index) i), source.getRawValues().get ((params::Index) i)) << params::ids[i];
    EXPECT_FLOAT_EQ (restored.guiScale.load(), 1.5f);

    // A bare parameter tree copied from the state is not a full processor state, so applyStateTree
    // returns false.
    EXPECT_FALSE (restored.applyStateTree (source.parameters.copyState(), true));
    const char garbage[] = "not a state";
    restored.setStateInformation (garbage, (int) sizeof (garbage));
    // Bytes that are not a state leave every value as it was, so drive is still 42.
    EXPECT_FLOAT_EQ (restored.getRawValues().get (params::drive), 42.0f);
}

TEST (ProcessorState, OlderStatesWithoutLaterParametersGetTheirDefaults)
{
    KestrixProcessor processor;
    setPlain (processor, params::lofiMix, 20.0f);
    setPlain (processor, params::reverseOn, 1.0f);

    auto tree = processor.buildStateTree (false);
    auto parameterState = tree.getChildWithName ("PARAMS");
    for (const auto* id : { "lofiMix", "reverseOn" })
        parameterState.removeChild (parameterState.getChildWithProperty ("id", id), nullptr);

    ASSERT_TRUE (processor.applyStateTree (tree, false));
    EXPECT_FLOAT_EQ (processor.getRawValues().get (params::lofiMix), 100.0f);
    EXPECT_FLOAT_EQ (processor.getRawValues().get (params::reverseOn), 0.0f);
}

} // namespace
