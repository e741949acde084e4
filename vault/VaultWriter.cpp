/*
 * Renders a positionable audio source into a 48 kHz WAV file, resampling it block by block and
 * folding its channels into the mono or stereo layout that Settings asks for. writeFromSource
 * reports only through the Writer's error string, which it clears first and sets on bad input, an
 * unopenable file, a writer that cannot be made or a refused block. mixToFileLayout sits between
 * the resampler and the WAV writer for each block.
 */
#include "vault/VaultWriter.h"

namespace kx::vault
{

namespace
{
    constexpr int writeBlockFrames = 512;
    constexpr int streamBufferBytes = 32768;

    /** Left and right of the file from the resampled channels: a mono source feeds both sides, a
        mono file gets the average of the first two channels. */
    void mixToFileLayout (const juce::AudioBuffer<float>& resampled, juce::AudioBuffer<float>& out, int numFrames)
    {
        const auto lastChannel = resampled.getNumChannels() - 1;

        if (out.getNumChannels() == 2)
        {
            out.copyFrom (0, 0, resampled, 0, 0, numFrames);
            // jmin picks channel 0 when the source is mono, so both sides carry it.
            out.copyFrom (1, 0, resampled, juce::jmin (lastChannel, 1), 0, numFrames);
            return;
        }

        // A mono source written to a mono file is copied unscaled; halving applies only when two
        // channels are averaged.
        if (lastChannel == 0)
        {
            out.copyFrom (0, 0, resampled, 0, 0, numFrames);
            return;
        }

        out.copyFrom (0, 0, resampled.getReadPointer (0), numFrames, 0.5f);
        out.addFrom (0, 0, resampled, 1, 0, numFrames, 0.5f);
    }
} // namespace

void Writer::writeFromSource (const juce::File& dest, juce::PositionableAudioSource& source, int numFrames,
                              int numChannels, double sourceRate, const Settings& settings)
{
    error.clear();

    if (numFrames < 1 || sourceRate <= 0.0)
    {
        error = "Nothing captured";
        return;
    }

    const auto resampledChannels = juce::jmax (1, numChannels);
    juce::ResamplingAudioSource resampler (&source, false, resampledChannels);
    // The ratio is source frames per file frame, e.g. a 44100 Hz source gives 0.91875.
    resampler.setResamplingRatio (sourceRate / fileRate);
    resampler.prepareToPlay (writeBlockFrames, fileRate);
    source.setNextReadPosition (0);

    auto stream = std::make_unique<juce::FileOutputStream> (dest, streamBufferBytes);

    if (! stream->openedOk())
    {
        error = "Could not open " + dest.getFileName() + " for writing";
        return;
    }

    stream->setPosition (0);
    // FileOutputStream opens at the end of an existing file, so rewinding and truncating makes
    // this an overwrite.
    stream->truncate();

    juce::WavAudioFormat wav;
    const auto layout = settings.stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), fileRate, layout, settings.bits >= 24 ? 24 : 16, {}, 0));

    if (writer == nullptr)
    {
        error = "WAV writer could not be created";
        return;
    }

    // The writer now owns the stream; releasing only after success lets the unique_ptr free it if
    // creation failed.
    stream.release();

    // e.g. 44100 frames at 44100 Hz become ceil(48000.0) = 48000 file frames.
    const auto outFrames = (juce::int64) std::ceil ((double) numFrames * fileRate / sourceRate);
    juce::AudioBuffer<float> resampled (resampledChannels, writeBlockFrames);
    juce::AudioBuffer<float> out (layout.size(), writeBlockFrames);
    auto refused = false;

    for (juce::int64 done = 0; done < outFrames && ! refused;)
    {
        const auto n = (int) juce::jmin ((juce::int64) writeBlockFrames, outFrames - done);
        resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (&resampled, 0, n));
        mixToFileLayout (resampled, out, n);
        refused = ! writer->writeFromAudioSampleBuffer (out, 0, n);
        done += n;
    }

    // Destroying the writer finalises the header and closes the file before any delete below.
    writer.reset();

    if (refused)
    {
        dest.deleteFile();
        error = "WAV write failed (disk full?)";
    }
}

} // namespace kx::vault
