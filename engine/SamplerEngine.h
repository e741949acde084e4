#pragma once

#include "engine/ModernPitchShifter.h"
#include "engine/SampleData.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

namespace kx
{

class SamplerEngine
{
public:
    /** One block's worth of parameters, copied in by the owner before process(). */
    struct Params
    {
        float attack = 1.0f;
        float decay = 500.0f;
        float sustain = 1.0f;
        float release = 200.0f;
        int tuneCoarse = 0;
        float tuneFine = 0.0f;
        int pbRange = 2;
        int glideMode = 0;
        float glideTime = 200.0f;
        bool dropOn = false;
        int dropSemis = 12;
        float dropTime = 300.0f;
        bool monoMode = false;
        int voices = 8;
        float velSens = 1.0f;
        bool oneShot = false;
        bool stretchMode = false;
    };

    static constexpr int numVoices = 40;
    static constexpr int maxPolyVoices = 16;
    static constexpr int killFadeSamples = 144;

    /** One playing note: reads the sample through an anti-alias cascade and a Hermite reader,
        or in Stretch mode at its own speed through the voice's pitch shifter. */
    class Voice
    {
    public:
        void prepare (double sampleRate);

        void start (SampleDataPtr sampleToPlay, int noteNumber, float velocity, double startPitch,
                    double targetPitch, const Params& params, double sampleRate, juce::uint64 startAge);

        /** Adds numSamples frames into out from startSample on. pitchRatio is indexed like out. */
        void render (juce::AudioBuffer<float>& out, int startSample, int numSamples, const float* pitchRatio);

        void release() noexcept;
        void kill() noexcept;
        void stop() noexcept;
        void retarget (int noteNumber, double newTargetPitch, const Params& params, double sampleRate) noexcept;

        /** Hands the sample over so that the owner decides on which thread it is freed. */
        SampleDataPtr takeSample() noexcept;

        bool isActive() const noexcept { return active; }
        bool isReleased() const noexcept { return released; }
        bool isKilled() const noexcept { return killed; }
        int getNote() const noexcept { return note; }
        juce::uint64 getAge() const noexcept { return age; }
        double getPosition() const noexcept { return position; }
        double getPitch() const noexcept { return pitch; }
        double getTargetPitch() const noexcept { return targetPitch; }
        double getDropOffset() const noexcept { return dropOffset; }
        double getCutoffHz() const noexcept { return cutoffHz; }
        float getKillGain() const noexcept { return killGain; }
        const SampleDataPtr& getSample() const noexcept { return sample; }

    private:
        static constexpr int numSections = 6;
        static constexpr int ringSize = 4;
        static constexpr int maxChunkSamples = 64;
        static constexpr int maxChunkFrames = 512;

        // Left and right side by side: both channels run through a section in one instruction.
        using Pair = juce::dsp::SIMDRegister<double>;

        struct Section
        {
            Pair b0, a1, a2;
        };

        struct SourceView;
        struct Chunk;

        template <bool stereoSource, bool stretchMode>
        void renderFrames (const SourceView& source, float* outL, float* outR, int numSamples, const float* pitchRatio);

        template <bool stretchMode>
        void planChunk (const SourceView& source, const float* pitchRatio, int numSamples, Chunk& chunk) noexcept;

        void filterChunk (const SourceView& source, Chunk& chunk) noexcept;

        template <bool stereoSource, bool stretchMode>
        bool playChunk (const Chunk& chunk, float* outL, float* outR, int offset) noexcept;

        void wrapLoop (const SourceView& source) noexcept;
        void designAntiAlias (double readRate, double sourceRate) noexcept;
        void clearFilterState() noexcept;
        void restartDrop (const Params& params, double sampleRate) noexcept;
        void reopen() noexcept;
        void updatePitchFactor() noexcept;
        bool stepGlideAndDrop() noexcept;
        bool continueTail() noexcept;

        SampleDataPtr sample;
        juce::ADSR envelope;
        double position = 0.0;
        double baseIncrement = 1.0;
        double pitch = 0.0;
        double targetPitch = 0.0;
        double glideStep = 0.0;
        double dropOffset = 0.0;
        double dropStep = 0.0;
        double dropDepth = 0.0;
        double pitchFactor = 1.0;
        float velocityGain = 1.0f;
        float killGain = 1.0f;
        int note = -1;
        bool active = false;
        bool released = false;
        bool killed = false;
        bool stretch = false;
        juce::uint64 age = 0;

        std::array<Section, numSections> sections {};
        std::array<Pair, numSections> z1 {};
        std::array<Pair, numSections> z2 {};
        double cutoffHz = -1.0;
        // The last filtered frames, kept in double so that both channels interpolate as one pair.
        std::array<Pair, ringSize> filteredRing {};
        int nextFilterFrame = 0;

        ModernPitchShifter shifter;
        int tailRemaining = -1;
    };

    void prepare (double newSampleRate, int maxBlockSize);
    void reset();

    /** Message thread. An empty handle means no sample. Samples retired by the audio thread are
        freed here, on the calling thread. */
    void setSample (SampleDataPtr sample);

    /** Audio thread. Replaces the buffer's contents with the block's audio. */
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);

    Voice* findFreeVoice() noexcept;

    const Voice& getVoice (int index) const noexcept { return voices[(size_t) index]; }

    Params params;

    std::atomic<int> rootNote { 60 };

    std::atomic<int> activeVoiceCount { 0 };
    std::atomic<int> lastPlayedNote { -1 };
    std::atomic<float> lastVelocity { 0.0f };
    std::atomic<double> lastPlayRatio { 1.0 };
    std::atomic<double> pitchOffset { 0.0 };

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

    Voice* findNewestVoice() noexcept;
    void killAllExcept (const Voice* survivor) noexcept;
    void publishPlayRatio (int noteNumber, int root) noexcept;

    void removeHeldNote (int noteNumber) noexcept;
    void clearHeldNotes() noexcept;

    std::array<Voice, numVoices> voices;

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
    std::vector<float> pitchRatio;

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
