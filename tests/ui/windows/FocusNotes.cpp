// JUCE's X11 window system and the Xlib calls it binds. The file compiles
// alone (see tests/CMakeLists.txt): Xlib's macros would reach the files after it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "tests/ui/windows/FocusNotes.h"

namespace taiv::test::focus_notes
{

bool moveFocus (juce::Component* shown, bool noted)
{
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windows != nullptr ? windows->getDisplay() : nullptr;

    if (display == nullptr)
        return false;

    ::Window target = None;

    if (shown != nullptr)
    {
        auto* peer = shown->getPeer();

        if (peer == nullptr)
            return false;

        target = (::Window) peer->getNativeHandle();
    }

    auto* x = juce::X11Symbols::getInstance();

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        x->xSetInputFocus (display, target, RevertToNone, CurrentTime);

        // The events it brings are in Xlib's queue once the server answered.
        x->xSync (display, False);

        if (! noted)
            for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            {
                const auto window = (::Window) juce::ComponentPeer::getPeer (i)->getNativeHandle();
                XEvent event;

                while (x->xCheckTypedWindowEvent (display, window, FocusIn, &event) != 0
                       || x->xCheckTypedWindowEvent (display, window, FocusOut, &event) != 0)
                {
                }
            }
    }

    // What the host's run loop would do once the connection has something to read.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x->xConnectionNumber (display));
    return true;
}

} // namespace taiv::test::focus_notes
