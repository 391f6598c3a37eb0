#include "tests/support/ForeignDrop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "tests/support/XlibFunctions.h"

namespace taiv::test
{
namespace
{
constexpr int nudgeEveryMs = 100;
} // namespace

ForeignDrop::ForeignDrop (unsigned long targetWindow, int screenX, int screenY, std::string uriListBytes)
    : target (targetWindow), x (screenX), y (screenY), bytes (std::move (uriListBytes))
{
    if (::pipe2 (wake, O_CLOEXEC) != 0)
        failed = true;

    thread = std::thread ([this] { run(); });
}

ForeignDrop::~ForeignDrop()
{
    if (wake[1] >= 0)
        ::close (wake[1]);

    thread.join();

    if (wake[0] >= 0)
        ::close (wake[0]);
}

void ForeignDrop::run()
{
    const auto& xl = XlibFunctions::get();
    Display* display = ! failed && xl.isLoaded() ? xl.openDisplay (nullptr) : nullptr;

    if (display == nullptr)
    {
        failed = true;
        return;
    }

    const auto window = xl.createSimpleWindow (display, xl.defaultRoot (display), 0, 0, 1, 1, 0, 0, 0);
    const auto atom = [&] (const char* name) { return xl.internAtom (display, name, False); };
    const auto enter = atom ("XdndEnter"), position = atom ("XdndPosition"), status = atom ("XdndStatus"),
               drop = atom ("XdndDrop"), finish = atom ("XdndFinished"), selection = atom ("XdndSelection"),
               copy = atom ("XdndActionCopy"), uriList = atom ("text/uri-list"), nudge = atom ("TAIV_TEST_NUDGE");

    const auto send = [&] (Atom type, long l2, long l3, long l4)
    {
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.display = display;
        e.xclient.window = target;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long) window;
        // Version 3 of XDND, the newest JUCE takes.
        e.xclient.data.l[1] = type == enter ? 3L << 24 : 0;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        xl.sendEvent (display, target, False, NoEventMask, &e);
        xl.flush (display);
    };

    xl.setSelectionOwner (display, selection, window, CurrentTime);

    // The list is offered first; once the target has read it, the pointer
    // moves over it, and once it answers that, the files drop.
    send (enter, (long) uriList, 0, 0);
    bool positioned = false, dropped = false;
    const int xfd = xl.connectionNumber (display);

    while (! finished)
    {
        while (xl.pending (display) > 0)
        {
            XEvent event;
            xl.nextEvent (display, &event);

            if (event.type == SelectionRequest)
            {
                const auto& request = event.xselectionrequest;
                XEvent answer {};
                answer.xselection.type = SelectionNotify;
                answer.xselection.display = request.display;
                answer.xselection.requestor = request.requestor;
                answer.xselection.selection = request.selection;
                answer.xselection.target = request.target;
                answer.xselection.time = request.time;
                answer.xselection.property = request.property;
                xl.changeProperty (display, request.requestor, request.property, request.target, 8, PropModeReplace,
                                   reinterpret_cast<const unsigned char*> (bytes.data()), (int) bytes.size());
                xl.sendEvent (display, request.requestor, False, 0, &answer);
                xl.flush (display);

                if (! positioned)
                {
                    positioned = true;
                    send (position, ((long) x << 16) | (long) y, CurrentTime, (long) copy);
                }
            }
            else if (event.type == ClientMessage && event.xclient.message_type == status && positioned && ! dropped)
            {
                dropped = true;
                send (drop, CurrentTime, 0, 0);
            }
            else if (event.type == ClientMessage && event.xclient.message_type == finish)
            {
                finished = true;
            }
        }

        if (finished)
            break;

        // Waits for the display's next event, or for the end. JUCE reads its
        // display's events only as its socket turns readable: one that another
        // of its calls read into Xlib's queue meanwhile (a reply's read takes
        // the events before it) waits there for the next event to come, which
        // a desktop's pointer sends at once and a quiet server never does; a
        // loaded machine left the drop's end there for good, one run in five.
        // A message of no meaning stands in for that traffic.
        pollfd fds[] = { { xfd, POLLIN, 0 }, { wake[0], POLLIN, 0 } };
        const auto polled = ::poll (fds, 2, nudgeEveryMs);

        if (polled < 0 || (fds[1].revents & (POLLIN | POLLHUP)) != 0)
            break;

        if (polled == 0)
            send (nudge, 0, 0, 0);
    }

    xl.destroyWindow (display, window);
    xl.closeDisplay (display);
}

} // namespace taiv::test
