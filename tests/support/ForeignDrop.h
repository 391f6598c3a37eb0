#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace taiv::test
{

/** Another program dropping files on a window of the X display: a window of
    a connection of its own drags a list of URIs (text/uri-list) onto a point
    of the target window as XDND has it, hands the list's bytes over as they
    are when asked, and drops, nudging the target while it waits as a
    desktop's traffic would. Needs an X display. */
class ForeignDrop
{
public:
    /** Drags onto the window (its X id) at the point of the screen. */
    ForeignDrop (unsigned long targetWindow, int screenX, int screenY, std::string uriListBytes);
    ~ForeignDrop();

    /** Whether the target said it took the drop. */
    bool hasFinished() const noexcept { return finished; }

    /** Whether the display could not be reached. */
    bool hasFailed() const noexcept { return failed; }

private:
    void run();

    const unsigned long target;
    const int x, y;
    const std::string bytes;
    int wake[2] { -1, -1 };
    std::atomic<bool> finished { false }, failed { false };
    std::thread thread;
};

} // namespace taiv::test
