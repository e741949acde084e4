/*
 * Implements the take recorder. On the message thread, start() opens a 24-bit stereo WAV behind a
 * threaded writer and arms the state. On the audio thread, push() moves the state to rolling,
 * fades in over the first fadeFrames frames, fades out before stopAt or maxFrames, and queues each
 * block. Once the frame budget is spent, finishIfDone() ends the take on the audio thread, and
 * collect() or abandon() then releases the writer on the message thread. The two threads share
 * recorderState, framesWritten, both request flags and the raw writer pointer as atomics, while
 * writerOwner owns the writer.
 */
#include "vault/Recorder.h"

#include "vault/VaultStore.h"

#include <limits>

namespace kx::vault
{

namespace
{
    constexpr int streamBufferBytes = 32768;
    constexpr int minFadeFrames = 32;
    constexpr double fadeSeconds = 0.005;

    juce::String makeInstanceId()
    {
        // Clearing the sign bit keeps the value non-negative. The id keeps apart the take files of
        // instances that start in the same millisecond.
        return juce::String::toHexString (juce::Random().nextInt64() & std::numeric_limits<juce::int64>::max());
    }
} // namespace

Recorder::Recorder()
    : instanceId (makeInstanceId())
{
}

Recorder::~Recorder()
{
    // Deletes the temporary file of any take still held, so no writer outlives the recorder.
    abandon();
}

bool Recorder::isTakeRunning() const noexcept
{
    const auto state = recorderState.load();
    // A finished or cancelled take no longer runs; it only waits for collect().
    return state == armed || state == rolling;
}

void Recorder::prepare (double newSampleRate, juce::TimeSliceThread& writerThread)
{
    // A finished take stays for collect(). Any other take is dropped, because its writer was
    // opened at the old rate.
    if (getState() != finished)
        abandon();

    thread = &writerThread;
    sampleRate = newSampleRate;
    // At 48 kHz this gives 0.005 × 48000 = 240 frames. At 4 kHz it would give 20, which is raised
    // to 32.
    fadeFrames = juce::jmax (minFadeFrames, (int) (fadeSeconds * newSampleRate));
}

juce::Result Recorder::start (const juce::File& folder)
{
    // Only from idle: a finished or cancelled take must be collected before another can start.
    if (recorderState.load() != idle)
        return juce::Result::fail ("A take is already rolling");

    if (thread == nullptr || sampleRate <= 0.0)
        return juce::Result::fail ("Vault recorder is not prepared (no audio yet)");

    if (const auto created = Store::ensureDir (folder); created.failed())
        return created;

    // The leading dot and ".tmp" keep Store::rescan from listing the take while it is written.
    const auto file = folder.getChildFile (".kx_take_" + juce::String (juce::Time::currentTimeMillis()) + "_" + instanceId + ".tmp.wav");

    if (const auto opened = openWriter (file); opened.failed())
        return opened;

    takeFile = file;
    // At 48 kHz the limit is 28,800,000 frames. maxTakeFrames only applies above roughly 1.79 MHz.
    maxFrames = (int) juce::jmin (maxTakeSeconds * sampleRate, (double) maxTakeFrames);
    framesWritten = 0;
    stopRequested = false;
    cancelRequested = false;
    stopAt = -1;
    // The pointer is published before the state becomes armed, so push() never sees armed without
    // a writer.
    writer = writerOwner.get();
    recorderState = armed;
    return juce::Result::ok();
}

juce::Result Recorder::openWriter (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, streamBufferBytes);

    if (! stream->openedOk())
        return juce::Result::fail ("Could not open the take file");

    // A FileOutputStream on an existing file writes at its end, so it is rewound and emptied
    // first.
    stream->setPosition (0);
    stream->truncate();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> fileWriter (wav.createWriterFor (stream.get(), sampleRate, juce::AudioChannelSet::stereo(), 24, {}, 0));

    if (fileWriter == nullptr)
    {
        // When the writer fails, the stream still belongs to this code. It is closed before its
        // empty file is deleted.
        stream.reset();
        file.deleteFile();
        return juce::Result::fail ("WAV writer could not be created");
    }

    // The WAV writer now owns the stream.
    stream.release();
    // Closes the writer of an earlier take before the new one replaces it.
    deleteWriter();

    // The writer's thread starts with the first take: stopping a thread costs its instance a
    // wait, and most instances never record.
    if (! thread->isThreadRunning())
        thread->startThread (juce::Thread::Priority::normal);

    // At 48 kHz, queueFrames holds about 43.7 seconds of audio.
    writerOwner = std::make_unique<ThreadedWriter> (fileWriter.release(), *thread, queueFrames);
    return juce::Result::ok();
}

void Recorder::requestStop() noexcept
{
    // The audio thread turns this flag into stopAt inside allowedFrames().
    stopRequested = true;

    // Without a block heard yet the audio thread has not touched the writer: end the take here,
    // or a stop before the host's first block would wait for audio that may never come.
    auto expected = (int) armed;
    // This only succeeds from armed. A rolling take is ended by the audio thread after its
    // fade-out.
    recorderState.compare_exchange_strong (expected, finished);
}

void Recorder::push (const float* left, const float* right, int numFrames) noexcept
{
    if (right == nullptr)
        right = left;

    auto state = recorderState.load();

    if (state == armed)
    {
        // A cancel made before the first block ends the take without writing. If the exchange
        // fails because requestStop() got there first, nothing is written.
        const auto next = cancelRequested.load() ? cancelled : rolling;

        if (! recorderState.compare_exchange_strong (state, next) || next == cancelled)
            return;
    }
    else if (state != rolling)
    {
        return;
    }

    // The pointer is null once deleteWriter() has run on the message thread.
    auto* const threadedWriter = writer.load();

    if (threadedWriter == nullptr)
        return;

    const auto allowed = allowedFrames (numFrames);

    // writeFaded() handles at most scratchFrames per call, so this loops. The unfaded branch
    // writes the whole remainder in one call.
    for (int done = 0; done < allowed;)
    {
        const auto remaining = allowed - done;

        // When any part of the span needs a gain, the whole span goes through scratch.
        if (fadeApplies (remaining))
        {
            done += writeFaded (*threadedWriter, left + done, right + done, remaining);
        }
        else
        {
            const float* const channels[] = { left + done, right + done };
            threadedWriter->write (channels, remaining);
            framesWritten.fetch_add (remaining, std::memory_order_relaxed);
            done = allowed;
        }
    }

    finishIfDone();
}

int Recorder::allowedFrames (int numFrames) noexcept
{
    const auto written = getFramesWritten();
    auto allowed = juce::jmin (maxFrames - written, numFrames);

    if (stopRequested.load())
    {
        // Example: a stop seen at 10,000 written frames sets stopAt to 10,240. A 512-frame block
        // is then cut to 240 frames, and later blocks get 0.
        if (stopAt < 0)
            stopAt = written + fadeFrames;

        allowed = juce::jmin (allowed, juce::jmax (stopAt - written, 0));
    }

    return juce::jmax (allowed, 0);
}

bool Recorder::fadeApplies (int numFrames) const noexcept
{
    const auto written = getFramesWritten();
    return written < fadeFrames || stopAt >= 0 || written + numFrames > maxFrames - fadeFrames;
}

float Recorder::gainAt (int frame) const noexcept
{
    // With 240 fade frames, frame 0 gets 1/240 and frame 239 gets full gain.
    auto gain = frame < fadeFrames ? (float) (frame + 1) / (float) fadeFrames : 1.0f;
    const auto framesToEnd = (stopAt >= 0 ? stopAt : maxFrames) - frame;

    // With stopAt at 10,240, frame 10,239 gets 1/240. Frame 10,000 is exactly 240 frames from the
    // end and keeps full gain.
    if (framesToEnd < fadeFrames)
        gain *= (float) juce::jmax (framesToEnd, 0) / (float) fadeFrames;

    return gain;
}

int Recorder::writeFaded (ThreadedWriter& threadedWriter, const float* left, const float* right, int numFrames) noexcept
{
    const auto written = getFramesWritten();
    // The count is capped at the scratch size; the caller's loop writes the rest.
    const auto count = juce::jmin (numFrames, scratchFrames);
    auto& scratchLeft = scratch[0];
    auto& scratchRight = scratch[1];

    for (int i = 0; i < count; ++i)
    {
        const auto gain = gainAt (written + i);
        scratchLeft[(size_t) i] = left[i] * gain;
        scratchRight[(size_t) i] = right[i] * gain;
    }

    const float* const channels[] = { scratchLeft.data(), scratchRight.data() };
    threadedWriter.write (channels, count);
    framesWritten.fetch_add (count, std::memory_order_relaxed);
    return count;
}

void Recorder::finishIfDone() noexcept
{
    const auto written = getFramesWritten();

    // The take continues while written is below maxFrames and below any pending stopAt.
    if (written < maxFrames && (stopAt < 0 || written < juce::jmin (maxFrames, stopAt)))
        return;

    stopAt = -1;
    // A cancel that arrives mid-take makes collect() delete the file.
    recorderState = cancelRequested.load() ? cancelled : finished;
}

std::optional<Recorder::FinishedTake> Recorder::collect()
{
    const auto state = getState();

    if (state != finished && state != cancelled)
        return std::nullopt;

    // The frame count is read before the writer is closed.
    const FinishedTake take { takeFile, getFramesWritten() };
    // Closing the writer completes the WAV file before the caller reads it.
    deleteWriter();
    recorderState = idle;

    if (state == cancelled)
    {
        takeFile.deleteFile();
        return std::nullopt;
    }

    return take;
}

void Recorder::abandon()
{
    if (getState() == idle)
        return;

    stopRequested = true;
    // Marks the take as cancelled and stopping before the writer and file are removed.
    cancelRequested = true;
    deleteWriter();
    takeFile.deleteFile();
    stopAt = -1;
    recorderState = idle;
}

void Recorder::deleteWriter()
{
    // The atomic is cleared first, so push() stops reaching the writer before it is destroyed.
    writer = nullptr;
    writerOwner.reset();
}

} // namespace kx::vault
