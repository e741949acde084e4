#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kx
{

/** Every file dialog the editor and its panels open goes through this, so that tests can answer
    one without a desktop. A dialog answers once, on the message thread, with the chosen file or
    folder, or with a default-constructed juce::File when the user cancelled. */
class FileDialogs
{
public:
    using Answer = std::function<void (const juce::File&)>;

    virtual ~FileDialogs() = default;

    virtual void chooseFileToOpen (const juce::String& title, const juce::String& wildcard, Answer answer) = 0;
    virtual void chooseFolder (const juce::String& title, Answer answer) = 0;
    virtual void chooseFileToSave (const juce::String& title, const juce::File& initialFile,
                                   const juce::String& wildcard, Answer answer) = 0;
};

/** The desktop's own asynchronous choosers; the one in flight is kept alive until the next
    replaces it. */
class NativeFileDialogs final : public FileDialogs
{
public:
    void chooseFileToOpen (const juce::String& title, const juce::String& wildcard, Answer answer) override;
    void chooseFolder (const juce::String& title, Answer answer) override;
    void chooseFileToSave (const juce::String& title, const juce::File& initialFile,
                           const juce::String& wildcard, Answer answer) override;

private:
    void launch (std::unique_ptr<juce::FileChooser> chooser, int flags, Answer answer);

    std::unique_ptr<juce::FileChooser> chooser;
};

/** Forwards to whichever dialogs are installed now, so components can keep one reference while
    the owner swaps the desktop's choosers for others. */
class SwappableFileDialogs final : public FileDialogs
{
public:
    explicit SwappableFileDialogs (std::unique_ptr<FileDialogs> initial)
        : current (std::move (initial))
    {
    }

    void replace (std::unique_ptr<FileDialogs> next) { current = std::move (next); }

    void chooseFileToOpen (const juce::String& title, const juce::String& wildcard, Answer answer) override
    {
        current->chooseFileToOpen (title, wildcard, std::move (answer));
    }

    void chooseFolder (const juce::String& title, Answer answer) override
    {
        current->chooseFolder (title, std::move (answer));
    }

    void chooseFileToSave (const juce::String& title, const juce::File& initialFile,
                           const juce::String& wildcard, Answer answer) override
    {
        current->chooseFileToSave (title, initialFile, wildcard, std::move (answer));
    }

private:
    std::unique_ptr<FileDialogs> current;
};

} // namespace kx
