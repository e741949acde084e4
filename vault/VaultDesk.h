#pragma once

#include "vault/Printer.h"
#include "vault/Recorder.h"
#include "vault/VaultStore.h"

#include <functional>
#include <vector>

namespace kx::vault
{

/** The vault's side of the instrument: its buttons, the output format, the take recorder with its
    disk thread, the listing, and the two texts the editor polls. The owner feeds it the audio it
    plays and, on its timer, lets it turn ended takes into vault files. */
class Desk
{
public:
    /** currentToken tells a print what to play and a take what to be named after. */
    Desk (const juce::File& vaultFolder, std::function<Token()> currentToken);

    /** Keeps a take that has ended but was not collected yet, drops one still running, and stops
        the disk thread. */
    ~Desk();

    /** Message thread, audio stopped. */
    void prepare (double sampleRate);

    /** Audio thread: records the block while a take runs. right may be null for a mono bus. */
    void record (const float* left, const float* right, int numFrames) noexcept
    {
        if (recorder.isTakeRunning())
            recorder.push (left, right, numFrames);
    }

    /** Message thread, from the owner's timer: turns an ended take into the next numbered
        "<stem> TAKE nnn.wav" of the vault. */
    void collectTake();

    Outcome toggleTake();
    Outcome printRoot();
    Outcome printKit();
    Outcome toggleStereo();
    Outcome toggleBitDepth();
    Outcome nextKitScale();
    Outcome reveal() const;

    Settings settings;
    int kitScale = 0;

    /** The last failure or notice of a vault action or take. */
    juce::String message;

    /** The newest vault file, read and cleared by the editor. */
    juce::String lastFile;

    const Recorder& getRecorder() const noexcept { return recorder; }
    Recorder& getRecorder() noexcept { return recorder; }
    const Store& getStore() const noexcept { return store; }

private:
    Outcome remember (Outcome outcome);
    void finishTake (const Recorder::FinishedTake& take);

    std::function<Token()> currentToken;
    juce::TimeSliceThread ioThread { "Kestrix Vault IO" };
    Recorder recorder;
    Store store;
};

/** 1 + the highest number after the last " TAKE " in the names of listed files, of any stem. */
int nextTakeNumber (const std::vector<Item>& items);

} // namespace kx::vault
