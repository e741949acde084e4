#include "vault/FolderOpener.h"
#include "core/Locations.h"

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kx::vault
{

#if JUCE_LINUX || JUCE_BSD
juce::Result openFolderOnDesktop (const juce::File& folder)
{
    const auto opener = findProgramOnPath ("xdg-open");

    if (opener == juce::File())
        return juce::Result::fail ("No desktop opener (xdg-open) found. The vault is " + folder.getFullPathName());

    // Everything the child needs is made before the fork: after it, only calls that are safe in
    // a copy of a threaded process are made.
    const auto openerPath = opener.getFullPathName().toStdString();
    const auto folderPath = folder.getFullPathName().toStdString();
    char* const arguments[] = { const_cast<char*> (openerPath.c_str()), const_cast<char*> (folderPath.c_str()), nullptr };

    const auto child = fork();

    if (child < 0)
        return juce::Result::fail ("Could not start the desktop opener for " + folder.getFullPathName());

    if (child == 0)
    {
        if (fork() == 0)
        {
            setsid();
            execv (arguments[0], arguments);
        }

        _exit (0);
    }

    int status = 0;
    while (waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    return juce::Result::ok();
}
#else
juce::Result openFolderOnDesktop (const juce::File& folder)
{
    folder.revealToUser();
    return juce::Result::ok();
}
#endif

} // namespace kx::vault
