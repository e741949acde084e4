/*
 * Plays a library file's first seconds by decoding and resampling it on one pool thread, then
 * offering the finished clip to the player. A generation counter ties each job to the request that
 * started it. Play and stop both advance it, and a job whose number is no longer current drops its
 * clip or its error. Failures wait under a lock for the message thread to collect once through
 * takeFailure.
 */
#include "plugin/Audition.h"

#include <utility>

namespace kx
{

Audition::Audition (juce::AudioFormatManager& formatManager, AuditionPlayer& auditionPlayer)
    : formats (formatManager),
      player (auditionPlayer)
{
}

Audition::~Audition()
{
    // Advanced before the pool is stopped, so a job still reading finds itself stale and neither
    // offers a clip nor records a failure.
    generation += 1;

    if (reader != nullptr)
        reader->removeAllJobs (true, 10000);
}

juce::Result Audition::prepare (juce::AudioFormatManager& formats, const juce::File& file, double outputRate,
                                std::unique_ptr<AuditionPlayer::Clip>& clip)
{
    const std::unique_ptr<juce::AudioFormatReader> source (formats.createReaderFor (file));

    if (source == nullptr || source->sampleRate <= 0.0 || source->numChannels == 0)
        return juce::Result::fail ("Cannot play " + file.getFileName());

    if (outputRate <= 0.0)
        return juce::Result::fail ("Nothing plays before the audio starts");

    const auto numChannels = juce::jmin (2, (int) source->numChannels);
    // Capped at longestSeconds: a 48 kHz file keeps at most 480000 frames.
    const auto sourceFrames = (int) juce::jmin (source->lengthInSamples, (juce::int64) (longestSeconds * source->sampleRate));
    juce::AudioBuffer<float> read (numChannels, sourceFrames);

    if (! source->read (&read, 0, sourceFrames, 0, true, numChannels > 1))
        return juce::Result::fail ("Cannot read " + file.getFileName());

    const auto ratio = source->sampleRate / outputRate;
    // ratio is source rate over output rate: 10 s at 44.1 kHz into 48 kHz gives 0.91875, and floor
    // (441000 / 0.91875) = 480000 output frames.
    const auto outputFrames = (int) std::floor (sourceFrames / ratio);
    clip = std::make_unique<AuditionPlayer::Clip> (numChannels, outputFrames);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // A fresh interpolator per channel, so no history from the left channel carries into the
        // right.
        juce::LagrangeInterpolator resampler;
        resampler.process (ratio, read.getReadPointer (channel), clip->getWritePointer (channel), outputFrames, sourceFrames, 0);
    }

    clip->applyGain (gain);
    return juce::Result::ok();
}

void Audition::play (const juce::File& file, double outputRate)
{
    const auto mine = ++generation;
    player.stop();

    if (reader == nullptr)
        reader = std::make_unique<juce::ThreadPool> (1);

    reader->addJob ([this, file, outputRate, mine]
                    {
        std::unique_ptr<AuditionPlayer::Clip> clip;
        const auto prepared = prepare (formats, file, outputRate, clip);

        // Checked after the read, so a stop or a newer play during it discards this result.
        if (generation.load() != mine)
            return;

        if (prepared.wasOk())
            player.offer (std::move (clip));
        else
        {
            const juce::ScopedLock lock (failureLock);
            failure = prepared.getErrorMessage();
        } });
}

juce::String Audition::takeFailure()
{
    const juce::ScopedLock lock (failureLock);
    return std::exchange (failure, {});
}

void Audition::stop()
{
    ++generation;
    player.stop();
}

} // namespace kx
