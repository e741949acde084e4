/*
 * Holds the free functions behind the take button and the timer. toggleTake() stops or starts the
 * recorder and returns status text. finishTake() rescans the store to number the take from the
 * names already listed, then converts the hidden take file through Writer with the vault settings
 * into a free file name. It deletes the temporary file and rescans again so that the new file
 * appears in the listing.
 */
#include "vault/TakeDesk.h"

#include <limits>

namespace kx::vault
{

namespace
{
    // 2^30 frames, which keeps the length passed as int positive.
    constexpr juce::int64 maxConvertedFrames = juce::int64 { 1 } << 30;

    juce::String convertTake (const juce::File& takeFile, const juce::File& dest, const Settings& settings)
    {
        auto stream = takeFile.createInputStream();

        if (stream == nullptr)
            return "Take file is missing on disk";

        juce::WavAudioFormat wav;
        // With true, the stream is deleted if opening fails and is owned by the reader otherwise,
        // so releasing it here cannot leak it.
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

        if (reader == nullptr || reader->sampleRate <= 0.0)
            return "Take file could not be read";

        // false: the unique_ptr, not the source, deletes the reader.
        juce::AudioFormatReaderSource source (reader.get(), false);
        Writer writer;
        writer.writeFromSource (dest, source, (int) juce::jmin (reader->lengthInSamples, maxConvertedFrames),
                                (int) reader->numChannels, reader->sampleRate, settings);
        return writer.error;
    }

    int takeNumberIn (const juce::String& name)
    {
        // Example: "PAD TAKE 012" yields "012", which is 12. "PAD TAKE X" yields no digits, which
        // is 0.
        const auto digits = name.fromLastOccurrenceOf (" TAKE ", false, false).initialSectionContainingOnly ("0123456789");
        // The cap keeps highest + 1 in nextTakeNumber from overflowing int.
        return (int) juce::jmin (digits.getLargeIntValue(), (juce::int64) std::numeric_limits<int>::max() - 1);
    }
} // namespace

juce::String toggleTake (Recorder& recorder, juce::String& vaultMessage)
{
    if (recorder.isTakeRunning())
    {
        recorder.requestStop();
        return "TAKE STOPPED / CUTTING TO 48K";
    }

    // Clears an earlier error so a successful start shows no stale failure.
    vaultMessage.clear();

    if (const auto started = recorder.start (Store::vaultDir()); started.failed())
    {
        vaultMessage = started.getErrorMessage();
        return vaultMessage;
    }

    return "VAULT ROLLING / PLAY - CLICK AGAIN TO STOP";
}

int nextTakeNumber (const std::vector<Item>& items)
{
    auto highest = 0;

    for (const auto& item : items)
        if (! item.isKit && item.name.contains (" TAKE "))
            highest = juce::jmax (highest, takeNumberIn (item.name));

    return highest + 1;
}

void finishTake (const Recorder::FinishedTake& take, Store& store, const Settings& settings,
                 const juce::String& tokenName, juce::String& vaultMessage, juce::String& lastVaultFile)
{
    // A take stopped before its first block has no frames and is discarded.
    if (! take.file.existsAsFile() || take.frames == 0)
    {
        take.file.deleteFile();
        vaultMessage = "Nothing captured";
        return;
    }

    const auto dir = Store::vaultDir();

    if (const auto created = Store::ensureDir (dir); created.failed())
    {
        take.file.deleteFile();
        vaultMessage = created.getErrorMessage();
        return;
    }

    // The rescan picks up files added since the last listing before a number is chosen.
    store.rescan();
    const auto number = juce::String (nextTakeNumber (store.items)).paddedLeft ('0', 3);
    const auto dest = freeFileName (dir.getChildFile (legalStem (tokenName, stemLength) + " TAKE " + number + ".wav"));
    const auto error = convertTake (take.file, dest, settings);
    // Deleted whether the conversion succeeded or failed.
    take.file.deleteFile();

    if (error.isNotEmpty())
    {
        vaultMessage = error;
        return;
    }

    store.rescan();
    lastVaultFile = dest.getFullPathName();
}

} // namespace kx::vault
