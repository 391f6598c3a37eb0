#pragma once

#include <juce_core/juce_core.h>

#include <sys/inotify.h>
#include <unistd.h>

namespace taiv::test
{

/** Counts, by the kernel's notes (inotify), how often a folder was opened
    for reading its entries since the count began: a walk of the folder opens
    it, whatever code walks it. */
class FolderOpens
{
public:
    explicit FolderOpens (const juce::File& folder)
        : fd (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC)),
          watch (fd >= 0 ? ::inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_OPEN) : -1)
    {
    }

    ~FolderOpens()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool isWatching() const noexcept { return watch >= 0; }

    /** The openings of the folder itself noted since the last call. */
    int count()
    {
        alignas (inotify_event) char buffer[4096];

        for (;;)
        {
            const auto n = ::read (fd, buffer, sizeof (buffer));

            if (n <= 0)
                break;

            for (auto* p = buffer; p < buffer + n;)
            {
                const auto* e = reinterpret_cast<const inotify_event*> (p);

                if ((e->mask & IN_OPEN) != 0 && (e->mask & IN_ISDIR) != 0 && e->len == 0)
                    ++opens;

                p += sizeof (inotify_event) + e->len;
            }
        }

        return std::exchange (opens, 0);
    }

private:
    const int fd;
    const int watch;
    int opens = 0;

    JUCE_DECLARE_NON_COPYABLE (FolderOpens)
};

} // namespace taiv::test
