#pragma once

#include <juce_core/juce_core.h>

#include "tests/support/ThreadsThatMayHang.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace taiv::test
{

/** A named pipe that a reader which does not stop at regular files never
    finishes with. A feeding pipe is what a device such as /dev/zero is to it:
    a writer feeds zeros to whoever reads and then holds the pipe open without
    end, so the reader reads and waits for more. A silent pipe is one nobody
    writes: the reader waits in its open. A test runs the read through
    returnsInTime(), which lets a read still going after a few seconds end, so
    that the test ends even when the reader is faulty. */
class EndlessPipe
{
public:
    enum class Kind
    {
        feeding,
        silent
    };

    explicit EndlessPipe (const juce::File& path, Kind k = Kind::feeding)
        : file (path), node (path.getSiblingFile ("." + path.getFileName() + ".pipe")), kind (k)
    {
        // The pipe keeps a hidden name of its own, by which it is fed and let
        // go, also once a writer has put a file in its place.
        created = ::mkfifo (node.getFullPathName().toRawUTF8(), 0600) == 0
               && ::link (node.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;

        if (created && kind == Kind::feeding)
            feeder = std::thread ([this] { feed(); });
    }

    ~EndlessPipe()
    {
        release();

        if (feeder.joinable())
            feeder.join();

        ::unlink (node.getFullPathName().toRawUTF8());

        if (created)
            file.deleteFile();
    }

    bool isReady() const noexcept { return created; }
    const juce::File& getFile() const noexcept { return file; }

    /** Runs a read of the pipe on a thread of its own and waits for it as
        long as a thread that should return gets (ThreadsThatMayHang); true
        when it returned within the wait. */
    bool returnsInTime (std::function<void()> read)
    {
        std::promise<void> returned;
        auto finished = returned.get_future();

        std::thread reader ([&read, &returned]
        {
            read();
            returned.set_value();
        });

        const bool inTime = finished.wait_for (std::chrono::milliseconds (ThreadsThatMayHang::patienceMs)) == std::future_status::ready;
        release();

        // A reader waiting in its open goes on once a writer has come and gone.
        while (finished.wait_for (std::chrono::milliseconds (10)) != std::future_status::ready)
        {
            const int fd = ::open (node.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

            if (fd >= 0)
                ::close (fd);
        }

        reader.join();
        return inTime;
    }

private:
    /** Lets every reader of a feeding pipe see its end: the writer closes it. */
    void release()
    {
        {
            const std::lock_guard<std::mutex> sl (lock);

            if (released)
                return;

            released = true;
        }

        done.notify_all();

        if (kind != Kind::feeding)
            return;

        // A writer waiting in a write goes on once the pipe has room again.
        const int fd = ::open (node.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (fd >= 0)
        {
            char drained[65536];
            juce::ignoreUnused (::read (fd, drained, sizeof (drained)));
            ::close (fd);
        }
    }

    void feed()
    {
        // Opened for reading too, so that the open waits for no reader: the writer
        // is there before any reader comes, and stays until released.
        const int fd = ::open (node.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);

        if (fd < 0)
            return;

        // Enough that a reader reads on, little enough that it stays small.
        const char zeros[4096] = {};

        for (int i = 0; i < 256 && ! isReleased(); ++i)
            if (::write (fd, zeros, sizeof (zeros)) <= 0)
                break;

        {
            std::unique_lock<std::mutex> sl (lock);
            done.wait (sl, [this] { return released; });
        }

        ::close (fd);
    }

    bool isReleased()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return released;
    }

    const juce::File file, node;
    const Kind kind;
    bool created = false;
    std::mutex lock;
    std::condition_variable done;
    bool released = false;
    std::thread feeder;
};

/** A read of a path that must end, and refuse what lies there, when that is a pipe. */
struct PipeRead
{
    const char* what;
    juce::File pipePath;
    std::function<bool()> refuses; // true when the read refused the pipe
};

/** Puts a pipe of each kind in turn at each read's path and runs the read:
    each must return in time and refuse the pipe. */
inline void expectEveryPipeRefused (const std::vector<PipeRead>& reads)
{
    for (const auto kind : { EndlessPipe::Kind::feeding, EndlessPipe::Kind::silent })
    {
        const auto kindName = kind == EndlessPipe::Kind::feeding ? "a pipe that feeds zeros" : "a pipe nobody writes";

        for (const auto& r : reads)
        {
            EndlessPipe pipe (r.pipePath, kind);
            ASSERT_TRUE (pipe.isReady()) << r.what;

            bool refused = false;
            EXPECT_TRUE (pipe.returnsInTime ([&] { refused = r.refuses(); })) << r.what << " waits on " << kindName;
            EXPECT_TRUE (refused) << r.what << " read from " << kindName;
        }
    }
}

} // namespace taiv::test
