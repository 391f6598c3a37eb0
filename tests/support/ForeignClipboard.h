#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace taiv::test
{

/** Another program's clipboard on the X display: while it exists, a window of
    a connection of its own owns the CLIPBOARD selection and hands the bytes
    given over as UTF8_STRING to whoever asks, as another program's bytes
    (which need not be UTF-8). Needs an X display. */
class ForeignClipboard
{
public:
    explicit ForeignClipboard (std::string bytesToHandOver);
    ~ForeignClipboard();

    /** Whether the selection is owned, waiting for at most timeoutMs. */
    bool waitUntilOwned (int timeoutMs) const;

private:
    void run();

    const std::string bytes;
    std::atomic<bool> owned { false }, failed { false }, stop { false };
    std::thread thread;
};

} // namespace taiv::test
