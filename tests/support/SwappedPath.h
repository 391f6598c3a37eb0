#pragma once

#include <juce_core/juce_core.h>

#include "tests/support/ThreadsThatMayHang.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace taiv::test
{

/** A path that a thread of its own keeps turning, by rename, from a regular
    file into a named pipe nobody writes and back: what a reader found there a
    moment ago is gone when it opens the path again by name, and an open of the
    pipe waits for a writer. The file and the pipe keep names of their own
    beside the path (hidden), so that a reader waiting in the pipe's open can
    be let go. Start the swapping with readWhileSwapping(). */
class SwappedPath
{
public:
    SwappedPath (const juce::File& path, const juce::MemoryBlock& content)
        : file (path),
          regular (path.getSiblingFile ("." + path.getFileName() + ".regular")),
          pipe (path.getSiblingFile ("." + path.getFileName() + ".pipe")),
          next (path.getSiblingFile ("." + path.getFileName() + ".next"))
    {
        ready = regular.replaceWithData (content.getData(), content.getSize())
             && ::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600) == 0
             && regular.copyFileTo (file);
    }

    ~SwappedPath()
    {
        for (const auto& f : { file, regular, pipe, next })
            ::unlink (f.getFullPathName().toRawUTF8());
    }

    bool isReady() const noexcept { return ready; }
    const juce::File& getFile() const noexcept { return file; }

    /** Calls `read` up to `times` times on a thread of its own while the path
        is swapped, and returns whether a call held: made no progress for as
        long as a thread that should return gets (ThreadsThatMayHang; a call of
        a sound reader takes milliseconds, even under a sanitizer). The first call that holds is let go by a writer of the pipe
        and ends the reads; getCallsMade() then tells how many came before.
        With `metBoth`, the calls go on past `times` (up to twenty times as
        many) until it is true: on a busy machine the two threads may keep in
        step for thousands of calls, each read finding the same kind of file. */
    bool readWhileSwapping (int times, std::function<void()> read, std::function<bool()> metBoth = {})
    {
        std::atomic<bool> stop { false };
        std::thread swapper ([this, &stop]
        {
            while (! stop.load())
            {
                swapTo (regular);
                swapTo (pipe);
            }
        });

        std::mutex lock;
        std::condition_variable progressed;
        int calls = 0;
        bool finished = false, held = false;

        std::thread reader ([&]
        {
            for (int i = 0; i < times || (metBoth && i < 20 * times && ! metBoth()); ++i)
            {
                {
                    const std::lock_guard<std::mutex> sl (lock);

                    if (held)
                        break;
                }

                read();
                const std::lock_guard<std::mutex> sl (lock);
                ++calls;
                progressed.notify_all();
            }

            const std::lock_guard<std::mutex> sl (lock);
            finished = true;
            progressed.notify_all();
        });

        {
            std::unique_lock<std::mutex> sl (lock);

            while (! finished)
            {
                const auto before = calls;

                if (progressed.wait_for (sl, std::chrono::milliseconds (ThreadsThatMayHang::patienceMs), [&] { return finished || calls != before; }))
                    continue;

                held = true;

                // A reader in the pipe's open goes on once a writer comes.
                while (! finished && calls == before)
                {
                    sl.unlock();
                    const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

                    if (fd >= 0)
                        ::close (fd);

                    sl.lock();
                    progressed.wait_for (sl, std::chrono::milliseconds (10), [&] { return finished || calls != before; });
                }
            }
        }

        reader.join();
        stop.store (true);
        swapper.join();
        callsMade = calls;
        return held;
    }

    int getCallsMade() const noexcept { return callsMade; }

private:
    // A second name of the same node takes the path's place in one step.
    void swapTo (const juce::File& node)
    {
        if (::link (node.getFullPathName().toRawUTF8(), next.getFullPathName().toRawUTF8()) == 0)
            ::rename (next.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8());
    }

    const juce::File file, regular, pipe, next;
    bool ready = false;
    int callsMade = 0;
};

} // namespace taiv::test
