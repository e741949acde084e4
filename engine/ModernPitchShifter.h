#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace kx
{

/** Two-tap delay-line pitch shifter for up to two channels that share one tap sweep.

    The owner either steps frame by frame, advancing the sweep with advancePhase() and then calling
    processSample() for each channel with the same ratio, or hands whole runs of frames to
    processBlock(). Nothing allocates after prepare().
*/
class ModernPitchShifter
{
public:
    static constexpr int maxChannels = 2;
    static constexpr float minRatio = 0.0625f;
    static constexpr float maxRatio = 16.0f;
    static constexpr float minDelay = 4.0f;
    static constexpr float mix = 1.0f;

    void prepare (double sampleRate);

    /** Clears the delay lines and filters for a new note; the ratio ramps over 5 ms from the
        last ratio used towards startRatio. */
    void resetForNote (float startRatio);

    /** Starts a ramp of the smoothed ratio towards a new target. */
    void setTargetRatio (float newRatio);

    /** Steps the ratio ramp; returns the ratio clamped to the usable range (1 when not finite). */
    float nextRatio();

    /** Moves the tap sweep by one sample for the given (already clamped) ratio. */
    void advancePhase (float ratio) noexcept;

    float processSample (int channel, float input, float ratio) noexcept;

    /** Processes numFrames frames in place, one channel when right is null: the same result as
        nextRatio(), advancePhase() and processSample() on each channel, frame after frame. */
    void processBlock (float* left, float* right, int numFrames) noexcept;

    static float clampRatio (float ratio) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    float getWindowLength() const noexcept { return windowLength; }
    int getBufferSize() const noexcept { return bufferSize; }
    int getLatency() const noexcept { return latency; }
    float getPhase() const noexcept { return phase; }
    float getTargetRatio() const noexcept { return ratioSmoother.getTargetValue(); }
    float getCurrentRatio() const noexcept { return ratioSmoother.getCurrentValue(); }
    bool isRatioRamping() const noexcept { return ratioSmoother.isSmoothing(); }
    float getAntiAliasTarget() const noexcept { return antiAliasTarget; }
    float getAntiAliasAmount (int channel) const noexcept { return antiAliasAmount[(size_t) channel]; }

private:
    /** Where one read tap interpolates: the first of its four frames (both channels) and the fraction. */
    struct Tap
    {
        const float* points = nullptr;
        float fraction = 0.0f;
    };

    static constexpr int spanFrames = 64;

    void clearSignal() noexcept;
    float phaseAfter (float currentPhase, float ratio) const noexcept;
    void processFrameByFrame (float* left, float* right, int numFrames) noexcept;

    template <int numChannels>
    void processSpan (float* left, float* right, int numFrames) noexcept;

    void stepPreFilterDesign (float ratio) noexcept;
    void redesignPreFilter (float ratio) noexcept;
    float preFilter (int channel, float input) noexcept;
    void write (int channel, int frame, float value) noexcept;
    int nextFrame (int frame) const noexcept { return frame + 1 < bufferSize ? frame + 1 : 0; }
    int dryFrame (int writeFrame) const noexcept;
    static float secondTapPhase (float firstPhase) noexcept;
    static float readTap (Tap tap, int channel) noexcept;

    // Per-frame helpers of processSpan(), defined and used only in the .cpp; left as
    // ordinary calls they measurably slow the frame down.
    forcedinline Tap tapAt (int writeFrame, float tapPhase) const noexcept;
    forcedinline static std::array<float, 4> readTapsStereo (Tap tap1, Tap tap2) noexcept;

    double sampleRate = 44100.0;
    float windowLength = 2205.0f;
    int bufferSize = 0;
    int latency = 0;
    float phase = 0.0f;
    float crossfadeGain = 0.0f;

    // Both channels interleaved frame by frame, followed by copies of the first frames so
    // that a four-point read never has to wrap.
    std::vector<float> delayLine;
    std::array<int, maxChannels> writePositions {};
    std::array<std::array<float, 4>, maxChannels> preFilterState {};
    std::array<float, maxChannels> antiAliasAmount {};
    float antiAliasTarget = 0.0f;
    float antiAliasCoefficient = 1.0f;
    float blendCoefficient = 0.0f;
    int updateCountdown = 0;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> ratioSmoother { 1.0f };
};

} // namespace kx
