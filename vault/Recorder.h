#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace kx::vault
{

/** Records takes of the instrument's output from the audio thread.

    The message thread starts a take (a hidden 24-bit WAV at the host's rate in the vault folder),
    the audio thread feeds it through push() and ends it, and the message thread collects the ended
    take. Audio goes through the framework's threaded writer on the given thread, so push() never
    allocates, touches a file or waits for the disk: audio the writer's queue cannot take is dropped.

    The state moves idle -> armed (started) -> rolling (first block) -> finished or cancelled, and
    back to idle when collected. Only the audio thread ends a take that has started rolling, so the
    writer is deleted only once the audio thread has let go of it. */
class Recorder
{
public:
    enum State
    {
        idle,
        armed,
        rolling,
        finished,
        cancelled
    };

    struct FinishedTake
    {
        juce::File file;
        int frames = 0;
    };

    static constexpr int scratchFrames = 4096;
    static constexpr int queueFrames = 2'097'152;
    static constexpr int maxTakeFrames = 1'073'741'823;
    static constexpr double maxTakeSeconds = 600.0;

    Recorder();
    ~Recorder();

    /** Message thread, audio stopped. Abandons a take that has not ended (its temporary file is
        deleted) and readies the recorder for the new rate. A finished take stays for collect(). */
    void prepare (double newSampleRate, juce::TimeSliceThread& writerThread);

    /** Message thread. Opens a new take file in folder and arms the recorder. The failure texts
        are the ones users see. */
    juce::Result start (const juce::File& folder);

    /** Message thread. The audio thread fades out and ends the take; a take that has not heard a
        single block yet ends at once, empty. */
    void requestStop() noexcept;

    /** Audio thread. right may be null for a mono bus. */
    void push (const float* left, const float* right, int numFrames) noexcept;

    /** Message thread. Closes the writer of an ended take and returns to idle. A cancelled take's
        file is deleted here; a finished one is returned, and its file is the caller's to delete. */
    std::optional<FinishedTake> collect();

    /** Message thread, audio stopped. Drops any take, whatever its state, and deletes its file. */
    void abandon();

    State getState() const noexcept { return (State) recorderState.load(); }
    bool isTakeRunning() const noexcept;
    int getFramesWritten() const noexcept { return framesWritten.load (std::memory_order_relaxed); }
    int getFadeFrames() const noexcept { return fadeFrames; }
    int getMaxFrames() const noexcept { return maxFrames; }

private:
    using ThreadedWriter = juce::AudioFormatWriter::ThreadedWriter;

    juce::Result openWriter (const juce::File& file);
    void deleteWriter();
    int allowedFrames (int numFrames) noexcept;
    int writeFaded (ThreadedWriter& writer, const float* left, const float* right, int numFrames) noexcept;
    void finishIfDone() noexcept;
    bool fadeApplies (int numFrames) const noexcept;
    float gainAt (int frame) const noexcept;

    std::atomic<int> recorderState { idle };
    int maxFrames = maxTakeFrames;
    std::atomic<int> framesWritten { 0 };
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> cancelRequested { false };
    std::atomic<ThreadedWriter*> writer { nullptr };
    std::unique_ptr<ThreadedWriter> writerOwner;
    juce::TimeSliceThread* thread = nullptr;
    juce::File takeFile;
    std::array<std::array<float, scratchFrames>, 2> scratch {};
    int fadeFrames = 240;
    int stopAt = -1;
    double sampleRate = 0.0;
    const juce::String instanceId;
};

} // namespace kx::vault
