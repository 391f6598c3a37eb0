/*
 * Serves a selection from a thread with its own X connection, so requests are answered while the
 * test's thread is busy or waiting. The thread takes the selection, reports the outcome through
 * atomic flags, then answers requests until the destructor sets stop. Callers should see
 * waitUntilOwned() return true before they ask for the clipboard.
 */
#include "tests/support/ForeignClipboard.h"

#include <chrono>

#include "tests/support/XlibFunctions.h"

namespace taiv::test
{

// The thread is the last member declared, so the bytes and flags exist before run() uses them.
ForeignClipboard::ForeignClipboard (std::string bytesToHandOver)
    : bytes (std::move (bytesToHandOver)), thread ([this] { run(); })
{
}

ForeignClipboard::~ForeignClipboard()
{
    stop = true;
    thread.join();
}

bool ForeignClipboard::waitUntilOwned (int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    // A failure ends the wait early instead of using up the time.
    while (! owned && ! failed && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    return owned;
}

void ForeignClipboard::run()
{
    const auto& x = XlibFunctions::get();
    Display* display = x.isLoaded() ? x.openDisplay (nullptr) : nullptr;

    if (display == nullptr)
    {
        failed = true;
        return;
    }

    const auto window = x.createSimpleWindow (display, x.defaultRoot (display), 0, 0, 1, 1, 0, 0, 0);
    const auto clipboard = x.internAtom (display, "CLIPBOARD", False);
    const auto utf8String = x.internAtom (display, "UTF8_STRING", False);
    const auto targets = x.internAtom (display, "TARGETS", False);

    x.setSelectionOwner (display, clipboard, window, CurrentTime);
    // Setting the owner returns no verdict, so the server is asked who owns the selection now.
    owned = x.getSelectionOwner (display, clipboard) == window;
    failed = ! owned;

    // The asking program waits a few hundred milliseconds for the answer.
    while (! stop && owned)
    {
        while (x.pending (display) > 0)
        {
            XEvent event;
            x.nextEvent (display, &event);

            if (event.type != SelectionRequest)
                continue;

            const auto& request = event.xselectionrequest;
            XEvent answer {};
            // The answer repeats the request's fields, by which the asking program matches it to
            // what it asked.
            answer.xselection.type = SelectionNotify;
            answer.xselection.display = request.display;
            answer.xselection.requestor = request.requestor;
            answer.xselection.selection = request.selection;
            answer.xselection.target = request.target;
            answer.xselection.time = request.time;
            answer.xselection.property = request.property;

            if (request.target == utf8String)
            {
                // The property is written before the notice goes out, since the requestor reads it
                // on being told. Format 8 passes the bytes unconverted.
                x.changeProperty (display, request.requestor, request.property, utf8String, 8, PropModeReplace,
                                  reinterpret_cast<const unsigned char*> (bytes.data()), (int) bytes.size());
            }
            else if (request.target == targets)
            {
                // Xlib takes format 32 data as an array of longs, which Atom matches, even where a
                // long has 64 bits; the 2 counts items, not bytes.
                const Atom offered[] = { targets, utf8String };
                x.changeProperty (display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                                  reinterpret_cast<const unsigned char*> (offered), 2);
            }
            else
            {
                // No property in the answer means the conversion is refused, so the requestor need
                // not wait for its timeout.
                answer.xselection.property = None;
            }

            x.sendEvent (display, request.requestor, False, 0, &answer);
            x.flush (display);
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    x.destroyWindow (display, window);
    x.closeDisplay (display);
}

} // namespace taiv::test
