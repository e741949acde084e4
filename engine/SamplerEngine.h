#pragma once

#include "engine/SampleData.h"
#include "engine/SamplerParams.h"
#include "engine/SamplerVoice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

namespace kx
{

class SamplerEngine
{
public:
    using Params = SamplerParams;

    static constexpr int numVoices = 40;
    static constexpr int maxPolyVoices = 16;
    static constexpr int maxShownPlayheads = 8;

    void prepare (double newSampleRate, int maxBlockSize);
    void reset();

    /** Message thread. An empty handle means no sample. Samples retired by the audio thread are
        freed here, on the calling thread. */
    void setSample (SampleDataPtr sample);

    /** Audio thread. Replaces the buffer's contents with the block's audio. */
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);

    SamplerVoice* findFreeVoice() noexcept;

    const SamplerVoice& getVoice (int index) const noexcept { return voices[(size_t) index]; }

    Params params;

    std::atomic<int> rootNote { 60 };

    std::atomic<int> activeVoiceCount { 0 };
    std::atomic<int> lastPlayedNote { -1 };
    std::atomic<float> lastVelocity { 0.0f };
    std::atomic<double> lastPlayRatio { 1.0 };
    std::atomic<double> pitchOffset { 0.0 };

    /** Where the sounding voices read, in frames of the sample they play, written once per block;
        -1 where no voice sounds. Beyond eight voices only the first eight are shown. */
    std::array<std::atomic<float>, maxShownPlayheads> playheads { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };

private:
    static constexpr int maxRetiredSamples = 8;
    static constexpr int maxHeldNotes = 128;

    void adoptPendingSample();
    void retire (SampleDataPtr handle);
    void renderSpan (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double tune);
    void fillPitchRatio (int startSample, int numSamples, double tune);
    void handleEvent (const juce::uint8* data, int numBytes, juce::int64 time);

    void noteOn (int noteNumber, float velocity, juce::int64 time);
    void noteOff (int noteNumber, juce::int64 time);
    void glideNoteOn (int noteNumber, float velocity, int root, juce::int64 time);
    void monoNoteOn (int noteNumber, float velocity, int root);
    void polyNoteOn (int noteNumber, float velocity, int root);
    void startVoice (int noteNumber, float velocity, double startPitch, int root);
    void allNotesOff();
    void allSoundOff();
    void pitchBend (int value);

    SamplerVoice* findNewestVoice() noexcept;
    void killAllExcept (const SamplerVoice* survivor) noexcept;
    void publishPlayRatio (int noteNumber, int root) noexcept;

    void publishPlayheads() noexcept;

    void removeHeldNote (int noteNumber) noexcept;
    void clearHeldNotes() noexcept;

    std::array<SamplerVoice, numVoices> voices;

    SampleDataPtr currentSample;
    SampleDataPtr pendingSample;
    bool samplePending = false;
    juce::SpinLock sampleLock;
    std::array<SampleDataPtr, maxRetiredSamples> retiredSamples;
    int retiredCount = 0;

    double sampleRate = 44100.0;
    double bendCurrent = 0.0;
    double bendTarget = 0.0;
    double bendStep = 0.0;
    int bendCountdown = 0;
    int bendRampSamples = 441;
    // Each ratio keeps float precision, which every render so far has followed.
    std::vector<double> pitchRatio;

    juce::uint64 nextVoiceAge = 1;
    // A fixed stack: removing from a juce::Array may shrink (reallocate) its storage.
    std::array<int, maxHeldNotes> heldNotes {};
    int numHeldNotes = 0;
    int lastNote = -1;
    juce::int64 sampleClock = 0;
    // The release event's own frame, not its block's start: the 40 ms legato window is shorter
    // than the blocks of many hosts.
    juce::int64 lastNoteOffTime = -1000000;
};

} // namespace kx
