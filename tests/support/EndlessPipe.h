#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace taiv::test
{

/** A named pipe whose writer feeds zeros to whoever reads it and then holds it
    open without end: what a device such as /dev/zero, or a pipe nobody closes,
    is to a reader that does not stop at regular files. Such a reader reads and
    waits for more until release(), which closes the writer, so that a test of
    it ends even when it fails. */
class EndlessPipe
{
public:
    explicit EndlessPipe (const juce::File& path) : file (path)
    {
        created = ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;

        if (created)
            feeder = std::thread ([this] { feed(); });
    }

    ~EndlessPipe()
    {
        release();

        if (feeder.joinable())
            feeder.join();

        if (created)
            file.deleteFile();
    }

    bool isReady() const noexcept { return created; }
    const juce::File& getFile() const noexcept { return file; }

    /** Lets every reader of the pipe see its end. */
    void release()
    {
        {
            const std::lock_guard<std::mutex> sl (lock);

            if (released)
                return;

            released = true;
        }

        done.notify_all();

        // A writer waiting in a write goes on once the pipe has room again.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (fd >= 0)
        {
            char drained[65536];
            juce::ignoreUnused (::read (fd, drained, sizeof (drained)));
            ::close (fd);
        }
    }

    /** Runs a read of the pipe on a thread of its own and waits for it a few
        seconds at most; a read still going then is let go by releasing the
        pipe. True when the read returned within the wait. */
    bool returnsInTime (std::function<void()> read)
    {
        std::promise<void> returned;
        auto finished = returned.get_future();

        std::thread reader ([&read, &returned]
        {
            read();
            returned.set_value();
        });

        const bool inTime = finished.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
        release();
        reader.join();
        return inTime;
    }

private:
    void feed()
    {
        // Opened for reading too, so that the open waits for no reader: the writer
        // is there before any reader comes, and stays until released.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);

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

    const juce::File file;
    bool created = false;
    std::mutex lock;
    std::condition_variable done;
    bool released = false;
    std::thread feeder;
};

} // namespace taiv::test
