/*
 * Shows open and save choosers and keeps at most one open per title. launch looks the title up in
 * the open map. If a chooser with that title is already waiting, it is raised and the new request
 * is dropped. Otherwise the opener builds a Chooser and hands it a callback that removes the map
 * entry and then passes the file on. FrameworkChooser wraps a juce::FileChooser that starts
 * asynchronously when it is constructed.
 */
#include "editor/FileDialogs.h"

namespace kx
{

namespace
{
    class FrameworkChooser final : public NativeFileDialogs::Chooser
    {
    public:
        FrameworkChooser (const NativeFileDialogs::Request& request, FileDialogs::Answer done)
            : title (request.title),
              chooser (request.title, request.initialFile, request.wildcard)
        {
            // The chooser reports its first result, so a cancelled dialog answers with the default
            // juce::File.
            chooser.launchAsync (request.flags, [done = std::move (done)] (const juce::FileChooser& finished)
                                 { done (finished.getResult()); });
        }

        void toFront() override
        {
            auto& desktop = juce::Desktop::getInstance();

            // Walks the desktop's components from the top down and raises each framework dialog
            // box whose name equals this title.
            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)); box != nullptr && box->getName() == title)
                    box->toFront (true);
        }

    private:
        juce::String title;
        juce::FileChooser chooser;
    };
} // namespace

NativeFileDialogs::Opener NativeFileDialogs::frameworkChoosers()
{
    return [] (const Request& request, Answer done)
    { return std::make_unique<FrameworkChooser> (request, std::move (done)); };
}

NativeFileDialogs::NativeFileDialogs (Opener chooserOpener)
    : opener (std::move (chooserOpener))
{
}

void NativeFileDialogs::chooseFileToOpen (const juce::String& title, const juce::String& wildcard, Answer answer)
{
    launch ({ title, {}, wildcard, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles }, std::move (answer));
}

void NativeFileDialogs::chooseFolder (const juce::String& title, Answer answer)
{
    launch ({ title, {}, {}, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories }, std::move (answer));
}

void NativeFileDialogs::chooseFileToSave (const juce::String& title, const juce::File& initialFile,
                                          const juce::String& wildcard, Answer answer)
{
    launch ({ title, initialFile, wildcard, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles }, std::move (answer));
}

juce::StringArray NativeFileDialogs::getOpenTitles() const
{
    juce::StringArray titles;

    for (const auto& [title, chooser] : open)
        titles.add (title);

    return titles;
}

void NativeFileDialogs::launch (const Request& request, Answer answer)
{
    // A repeated title keeps the first request's answer and throws away this one, so only the
    // first asker hears back.
    if (const auto already = open.find (request.title); already != open.end())
    {
        already->second->toFront();
        return;
    }

    // The chooser has nothing left to do once it answers, and its asker may open the next at once.
    open[request.title] = opener (request, [this, title = request.title, answer = std::move (answer)] (const juce::File& chosen)
                                  {
        // Removing the entry before answering lets an answer that asks for the same title at once
        // get a new chooser rather than the finished one raised.
        open.erase (title);
        answer (chosen); });
}

} // namespace kx
