#pragma once

#include "engine/AntiAliasFilter.h"
#include "engine/ModernPitchShifter.h"
#include "engine/SampleData.h"
#include "engine/SamplerParams.h"
#include "engine/VoiceEnvelope.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace kx
{

/** One playing note: reads the sample through an anti-alias cascade and a Hermite reader,
    or in Stretch mode at its own speed through the voice's pitch shifter. */
class SamplerVoice
{
public:
    static constexpr int killFadeSamples = 144;

    void prepare (double sampleRate);

    void start (SampleDataPtr sampleToPlay, int noteNumber, float velocity, double startPitch,
                double targetPitch, const SamplerParams& params, double sampleRate, juce::uint64 startAge);

    /** Adds numSamples frames into out from startSample on. pitchRatio is indexed like out. */
    void render (juce::AudioBuffer<float>& out, int startSample, int numSamples, const double* pitchRatio);

    /** render() for two voices at once: two repitching voices of sources with the same channel
        count share their anti-alias work. The sound is that of rendering one after the other, but
        for the order in which their samples are added into out. */
    static void renderPair (SamplerVoice& first, SamplerVoice& second, juce::AudioBuffer<float>& out, int startSample,
                            int numSamples, const double* pitchRatio);

    void release() noexcept;
    void kill() noexcept;
    void stop() noexcept;
    void retarget (int noteNumber, double newTargetPitch, const SamplerParams& params, double sampleRate) noexcept;

    /** Hands the sample over so that the owner decides on which thread it is freed. */
    SampleDataPtr takeSample() noexcept;

    bool isActive() const noexcept { return active; }
    bool isReleased() const noexcept { return released; }
    bool isKilled() const noexcept { return killed; }
    bool isStretching() const noexcept { return stretch; }
    int getNote() const noexcept { return note; }
    juce::uint64 getAge() const noexcept { return age; }
    double getPosition() const noexcept { return position; }
    double getPitch() const noexcept { return pitch; }
    double getTargetPitch() const noexcept { return targetPitch; }
    double getDropOffset() const noexcept { return dropOffset; }
    double getCutoffHz() const noexcept { return antiAlias.getCutoffHz(); }
    float getKillGain() const noexcept { return killGain; }
    const SampleDataPtr& getSample() const noexcept { return sample; }

private:
    static constexpr int ringSize = 4;
    static constexpr int maxChunkSamples = 256;
    static constexpr int maxChunkFrames = 512;

    using Frame = AntiAliasFilter::Frame;

    struct SourceView;
    struct Chunk;

    bool beginRender (int startSample, int numSamples, const double* pitchRatio, SourceView& source) noexcept;
    void renderBegun (const SourceView& source, juce::AudioBuffer<float>& out, int startSample, int numSamples,
                      const double* pitchRatio);

    template <bool stereoSource>
    static void renderFramesSideBySide (SamplerVoice& first, const SourceView& firstSource, SamplerVoice& second,
                                        const SourceView& secondSource, float* outL, float* outR, int numSamples,
                                        const double* pitchRatio);

    template <bool stereoSource, bool stretchMode>
    void renderFrames (const SourceView& source, float* outL, float* outR, int numSamples, const double* pitchRatio);

    template <bool stretchMode>
    void planChunk (const SourceView& source, const double* pitchRatio, int numSamples, Chunk& chunk) noexcept;

    void filterChunk (const SourceView& source, Chunk& chunk) noexcept;
    void beginFilter (Chunk& chunk) const noexcept;
    AntiAliasFilter::Job filterJob (const SourceView& source, Chunk& chunk) const noexcept;
    void endFilter (const Chunk& chunk) noexcept;

    template <bool stereoSource, bool stretchMode>
    bool playChunk (const Chunk& chunk, float* outL, float* outR, int offset) noexcept;

    void wrapLoop (const SourceView& source) noexcept;
    void restartDrop (const SamplerParams& params, double sampleRate) noexcept;
    void reopen() noexcept;
    void updatePitchFactor() noexcept;
    bool stepGlideAndDrop() noexcept;
    bool continueTail() noexcept;

    SampleDataPtr sample;
    VoiceEnvelope envelope;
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

    AntiAliasFilter antiAlias;
    // The last filtered frames, kept in double so that both channels interpolate as one pair.
    std::array<Frame, ringSize> filteredRing {};
    int nextFilterFrame = 0;

    ModernPitchShifter shifter;
    int tailRemaining = -1;
};

} // namespace kx
