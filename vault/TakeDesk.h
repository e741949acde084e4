#pragma once

#include "vault/Recorder.h"
#include "vault/VaultStore.h"

#include <vector>

/*  The vault's take button and the timer work that turns ended takes into vault files, kept apart
    from the processor so that it only forwards. The processor holds the Recorder, the Store, the
    Settings, the vault thread and two texts: vaultMessage (the last vault error or notice) and
    lastVaultFile (the path of the newest vault file, read and cleared by the editor).

        prepareToPlay:   recorder.prepare (sampleRate, vaultIoThread);
        processBlock:    if (recorder.isTakeRunning())
                             recorder.push (buffer.getReadPointer (0),
                                            buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr,
                                            buffer.getNumSamples());
        take button:     return vault::toggleTake (recorder, vaultMessage);
        timer:           if (auto take = recorder.collect())
                             vault::finishTake (*take, vaultStore, settings, tokenName, vaultMessage, lastVaultFile);
        destructor:      the timer's work once more, so an ended take is kept; then
                         recorder.abandon(); then stop the vault thread.
*/

namespace kx::vault
{

/** The take button: stops a running take, else starts one. Returns the status line's text; a
    failure to start is also left in vaultMessage. */
juce::String toggleTake (Recorder& recorder, juce::String& vaultMessage);

/** Converts a finished take into the next numbered "<stem> TAKE nnn.wav" of the vault and deletes
    its temporary file in every case. On success the store is rescanned and lastVaultFile names the
    new file; on failure vaultMessage holds the reason. */
void finishTake (const Recorder::FinishedTake& take, Store& store, const Settings& settings,
                 const juce::String& tokenName, juce::String& vaultMessage, juce::String& lastVaultFile);

/** 1 + the highest number after the last " TAKE " in the names of listed files, of any stem. */
int nextTakeNumber (const std::vector<Item>& items);

} // namespace kx::vault
