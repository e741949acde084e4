/*
 * Holds an exclusive flock on a lock file of its own. enter opens the file, creating it readable
 * and writable by the user only, and retries a non-blocking lock with pauses of 1, 2, 4 and then 8
 * ms until it succeeds or the timeout passes. exit unlocks and closes the file, and the destructor
 * calls exit.
 */
#include "library/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx
{

FileLock::FileLock (const juce::File& folder, const juce::String& name)
    : lockFile (folder.getChildFile ("." + name + ".lock"))
{
}

FileLock::~FileLock()
{
    exit();
}

bool FileLock::enter (int timeoutMs)
{
    jassert (! isHeld());

    if (isHeld())
        return false;

    if (! lockFile.getParentDirectory().createDirectory())
        return false;

    const auto fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);

    if (fd < 0)
        return false;

    // Waiters poll, so the pause stays short next to the time a holder keeps the lock.
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (auto pauseMs = 1;; pauseMs = juce::jmin (pauseMs * 2, 8))
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            descriptor = fd;
            return true;
        }

        // Errors other than a held lock or an interrupt fail at once rather than waiting out the
        // timeout.
        if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
        {
            ::close (fd);
            return false;
        }

        juce::Thread::sleep (pauseMs);
    }
}

void FileLock::exit()
{
    if (! isHeld())
        return;

    ::flock (descriptor, LOCK_UN);
    ::close (descriptor);
    descriptor = -1;
}

} // namespace kx
