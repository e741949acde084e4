#pragma once

#include <juce_core/juce_core.h>

namespace kx
{

/** Excludes other processes and threads from a shared file for as long as it is held.

    The lock lives on a file of its own in a folder that the user owns (created when missing, with
    permissions for the user only), so it works for every user and never claims success it does
    not have: entering fails when the lock file cannot be opened or the wait runs out. Each enter
    opens its own descriptor, so two holders in one process exclude each other too. */
class FileLock
{
public:
    /** The lock file is "." + name + ".lock" inside folder. */
    FileLock (const juce::File& folder, const juce::String& name);
    ~FileLock();

    /** Waits up to timeoutMs for the lock; false when it could not be had. */
    bool enter (int timeoutMs);
    void exit();

    bool isHeld() const noexcept { return descriptor >= 0; }
    juce::File getLockFile() const { return lockFile; }

private:
    juce::File lockFile;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (FileLock)
};

/** Holds a FileLock for one scope when it could be entered. */
class ScopedFileLock
{
public:
    ScopedFileLock (FileLock& lockToEnter, int timeoutMs)
        : lock (lockToEnter),
          entered (lockToEnter.enter (timeoutMs))
    {
    }

    ~ScopedFileLock()
    {
        if (entered)
            lock.exit();
    }

    bool isLocked() const noexcept { return entered; }

private:
    FileLock& lock;
    const bool entered;

    JUCE_DECLARE_NON_COPYABLE (ScopedFileLock)
};

} // namespace kx
