#include "editor/FileDialogs.h"

namespace kx
{

void NativeFileDialogs::chooseFileToOpen (const juce::String& title, const juce::String& wildcard, Answer answer)
{
    launch (std::make_unique<juce::FileChooser> (title, juce::File(), wildcard),
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
            std::move (answer));
}

void NativeFileDialogs::chooseFolder (const juce::String& title, Answer answer)
{
    launch (std::make_unique<juce::FileChooser> (title, juce::File(), juce::String()),
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
            std::move (answer));
}

void NativeFileDialogs::chooseFileToSave (const juce::String& title, const juce::File& initialFile,
                                          const juce::String& wildcard, Answer answer)
{
    launch (std::make_unique<juce::FileChooser> (title, initialFile, wildcard),
            juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
            std::move (answer));
}

void NativeFileDialogs::launch (std::unique_ptr<juce::FileChooser> next, int flags, Answer answer)
{
    chooser = std::move (next);
    chooser->launchAsync (flags, [answer = std::move (answer)] (const juce::FileChooser& finished)
                          { answer (finished.getResult()); });
}

} // namespace kx
