/*
 * Implements Desk, which owns the recorder, its disk thread and the store, and routes each button
 * to the recorder or the printer. Each button returns an Outcome for the status line. remember()
 * puts the text of a failed Outcome into message and clears message on success, while notice()
 * builds a successful Outcome and leaves message as it was. On the timer, collectTake() pulls an
 * ended take, and finishTake() converts it into the next numbered take file. The file is named
 * from the token that currentToken returns at that moment.
 */
#include "vault/VaultDesk.h"

#include <limits>

namespace kx::vault
{

namespace
{
    constexpr juce::int64 maxConvertedFrames = juce::int64 { 1 } << 30;
    constexpr int ioThreadStopTimeoutMs = 2000;

    juce::String convertTake (const juce::File& takeFile, const juce::File& dest, const Settings& settings)
    {
        auto stream = takeFile.createInputStream();

        if (stream == nullptr)
            return "Take file is missing on disk";

        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

        if (reader == nullptr || reader->sampleRate <= 0.0)
            return "Take file could not be read";

        juce::AudioFormatReaderSource source (reader.get(), false);
        Writer writer;
        writer.writeFromSource (dest, source, (int) juce::jmin (reader->lengthInSamples, maxConvertedFrames),
                                (int) reader->numChannels, reader->sampleRate, settings);
        return writer.error;
    }

    int takeNumberIn (const juce::String& name)
    {
        const auto digits = name.fromLastOccurrenceOf (" TAKE ", false, false).initialSectionContainingOnly ("0123456789");
        // Capped one below the int maximum so the caller's highest + 1 stays in range.
        return (int) juce::jmin (digits.getLargeIntValue(), (juce::int64) std::numeric_limits<int>::max() - 1);
    }

    Outcome notice (const juce::String& text)
    {
        return { juce::Result::ok(), text };
    }
} // namespace

Desk::Desk (const juce::File& vaultFolder, std::function<Token()> tokenSource)
    : currentToken (std::move (tokenSource)),
      store (vaultFolder)
{
}

Desk::~Desk()
{
    // The order matters. A finished take is converted first, a running one is then dropped, and
    // the thread stops last because the writers run on it.
    collectTake();
    recorder.abandon();
    ioThread.stopThread (ioThreadStopTimeoutMs);
}

void Desk::prepare (double sampleRate)
{
    recorder.prepare (sampleRate, ioThread);
}

Outcome Desk::remember (Outcome outcome)
{
    // Example: a failed print leaves its error text in message. A later successful print clears
    // it.
    message = outcome.result.failed() ? outcome.statusText : juce::String();
    return outcome;
}

Outcome Desk::toggleTake()
{
    if (recorder.isTakeRunning())
    {
        recorder.requestStop();
        // notice() goes past remember(), so stopping leaves any earlier error in message.
        return notice ("TAKE STOPPED / CUTTING TO 48K");
    }

    // The take file goes into the store's own folder, the same one finishTake() writes to.
    if (const auto started = recorder.start (store.getFolder()); started.failed())
        return remember ({ started, started.getErrorMessage() });

    return remember (notice ("VAULT ROLLING / PLAY - CLICK AGAIN TO STOP"));
}

Outcome Desk::printRoot()
{
    // A single token serves as both the note and everything the print plays.
    const auto token = currentToken();
    return remember (printNote (token, token.rootNote, store, settings));
}

Outcome Desk::printKit()
{
    return remember (vault::printKit (currentToken(), kitScale, store, settings));
}

Outcome Desk::reveal() const
{
    // Store::reveal() creates the folder first if it is missing.
    const auto opened = store.reveal();
    return { opened, opened.wasOk() ? "VAULT OPENED / " + store.getFolder().getFileName().toUpperCase() : opened.getErrorMessage() };
}

Outcome Desk::toggleStereo()
{
    // Format settings take effect on the next print or take conversion.
    settings.stereo = ! settings.stereo;
    return notice (stereoText (settings.stereo));
}

Outcome Desk::toggleBitDepth()
{
    settings.bits = nextBitDepth (settings.bits);
    return notice (bitDepthText (settings.bits));
}

Outcome Desk::nextKitScale()
{
    kitScale = vault::nextKitScale (kitScale);
    return notice (kitScaleText (kitScale));
}

void Desk::collectTake()
{
    // collect() returns nothing while a take is still running or none exists.
    if (const auto take = recorder.collect())
        finishTake (*take);
}

void Desk::finishTake (const Recorder::FinishedTake& take)
{
    if (! take.file.existsAsFile() || take.frames == 0)
    {
        take.file.deleteFile();
        message = "Nothing captured";
        return;
    }

    // A reference into store; it stays valid because rescan() does not change the folder.
    const auto& dir = store.getFolder();

    if (const auto created = Store::ensureDir (dir); created.failed())
    {
        take.file.deleteFile();
        message = created.getErrorMessage();
        return;
    }

    store.rescan();
    const auto number = juce::String (nextTakeNumber (store.items)).paddedLeft ('0', 3);
    // The name comes from the token at collection time, not when the take started.
    const auto dest = freeFileName (dir.getChildFile (legalStem (currentToken().name, stemLength) + " TAKE " + number + ".wav"));
    const auto error = convertTake (take.file, dest, settings);
    // Deleted in every case after conversion, success or failure.
    take.file.deleteFile();

    if (error.isNotEmpty())
    {
        message = error;
        return;
    }

    store.rescan();
    lastFile = dest.getFullPathName();
}

int nextTakeNumber (const std::vector<Item>& items)
{
    auto highest = 0;

    for (const auto& item : items)
        if (! item.isKit && item.name.contains (" TAKE "))
            highest = juce::jmax (highest, takeNumberIn (item.name));

    return highest + 1;
}

} // namespace kx::vault
