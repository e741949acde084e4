#pragma once

#include "vault/VaultWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace kx::vault
{

/** One entry of the vault's list: a WAV file or a kit folder. */
struct Item
{
    juce::File file;
    juce::String name;
    bool isKit = false;
    int fileCount = 1;
    double lengthSeconds = 0.0;
    juce::int64 modifiedMs = 0;
};

constexpr int stemLength = 40;

/** A name that every file system accepts: no control or path characters, single spaces, no
    trailing dots, at most maxLength code points; "TOKEN" when nothing is left. */
juce::String legalStem (juce::String text, int maxLength);

/** The file itself while nothing of that name exists, else the framework's next free numbered sibling. */
juce::File freeFileName (const juce::File& wanted);

/** The same for a folder, whose name may hold dots that are no extension. */
juce::File freeFolderName (const juce::File& wanted);

/** What one of the vault's actions did: its result, and the status line's text either way. */
struct Outcome
{
    juce::Result result;
    juce::String statusText;
};

/** The vault folder and its listing. */
class Store
{
public:
    /** Nothing is created until something is written. */
    explicit Store (const juce::File& vaultFolder);

    static juce::Result ensureDir (const juce::File& dir);

    const juce::File& getFolder() const noexcept { return folder; }

    /** Creates the vault when missing and shows it in the system's file browser. */
    /** Shows the vault folder in the desktop's file browser, making it first if need be. */
    juce::Result reveal() const;

    /** Rebuilds items from disk, newest first. Hidden and temporary files are never listed. */
    void rescan();

    std::vector<Item> items;

private:
    juce::File folder;
};

} // namespace kx::vault
