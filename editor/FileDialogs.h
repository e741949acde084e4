#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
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

/** The desktop's own asynchronous choosers, one for each purpose, which its title names: a
    chooser stays open until it is answered, whatever else is asked for meanwhile. Asking again for
    one that is open brings it to the front where the framework draws it (a desktop's chooser runs
    as a program of its own and stays where it is); its first asker keeps the answer. */
class NativeFileDialogs final : public FileDialogs
{
public:
    struct Request
    {
        juce::String title;
        juce::File initialFile;
        juce::String wildcard;
        int flags = 0;
    };

    /** A chooser on the screen; destroying it closes it unanswered. */
    class Chooser
    {
    public:
        virtual ~Chooser() = default;

        virtual void toFront() = 0;
    };

    /** Puts a chooser on the screen that calls done once, later, with the answer. */
    using Opener = std::function<std::unique_ptr<Chooser> (const Request& request, Answer done)>;

    /** The framework's choosers: the desktop's own where there are some. */
    static Opener frameworkChoosers();

    explicit NativeFileDialogs (Opener opener = frameworkChoosers());

    void chooseFileToOpen (const juce::String& title, const juce::String& wildcard, Answer answer) override;
    void chooseFolder (const juce::String& title, Answer answer) override;
    void chooseFileToSave (const juce::String& title, const juce::File& initialFile,
                           const juce::String& wildcard, Answer answer) override;

    /** The titles of the choosers waiting for an answer. */
    juce::StringArray getOpenTitles() const;

private:
    void launch (const Request& request, Answer answer);

    Opener opener;
    std::map<juce::String, std::unique_ptr<Chooser>> open;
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
