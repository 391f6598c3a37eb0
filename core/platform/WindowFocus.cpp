// JUCE's X11 window system and the Xlib calls it binds, included as JUCE's own
// plug-in wrappers include them (only X11 builds look at the switch). The file
// compiles alone, without the precompiled header (see the top CMakeLists.txt):
// Xlib's macros would reach the files after it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

#include "core/platform/WindowFocus.h"

namespace taiv::platform
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
// The XEmbed message an embedder sends the window it gave the focus to.
constexpr long xembedFocusIn = 4;
constexpr long xembedFocusCurrent = 0;

/** Hands JUCE the note that its window holds the focus, as the embedder's
    message that says so, and has it read now, as the host's run loop would
    once the connection has something to read. Sent to the window's own
    client only: no other sees it. */
void noteFocusIn (juce::XWindowSystem& windows, ::Window window)
{
    auto* display = windows.getDisplay();
    auto* x = juce::X11Symbols::getInstance();

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = windows.getAtoms().XembedMsgType;
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = xembedFocusIn;
    event.xclient.data.l[2] = xembedFocusCurrent;

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        x->xSendEvent (display, window, False, NoEventMask, &event);

        // Back in Xlib's queue once the server answered.
        x->xSync (display, False);
    }

    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x->xConnectionNumber (display));
}
} // namespace
#endif

bool letWindowTakeFocus (juce::Component& shown)
{
    if (juce::Process::isForegroundProcess())
        return true;

    // Without a display a peer has no window.
    auto* peer = shown.getPeer();

    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return false;

    // Takes the focus unless the window holds it, and then JUCE counts the
    // process in front.
    peer->grabFocus();

   #if JUCE_LINUX || JUCE_BSD
    if (! juce::Process::isForegroundProcess())
    {
        auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
        const auto window = (::Window) peer->getNativeHandle();

        // Only what the server says: the window holds the focus.
        if (windows != nullptr && windows->getDisplay() != nullptr && windows->isFocused (window))
            noteFocusIn (*windows, window);
    }
   #endif

    return juce::Process::isForegroundProcess();
}

} // namespace taiv::platform
