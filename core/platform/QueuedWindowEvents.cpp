// JUCE's X11 window system and the Xlib calls it binds, included as JUCE's own
// plug-in wrappers include them (only X11 builds look at the switch). The file
// compiles alone, without the precompiled header (see the top CMakeLists.txt):
// Xlib's macros would reach the files after it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

#include "core/platform/QueuedWindowEvents.h"

namespace taiv
{

namespace
{
#if JUCE_LINUX || JUCE_BSD
/** JUCE's connection to the X server; none before JUCE has needed one. */
::Display* connectedDisplay()
{
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    return windows != nullptr ? windows->getDisplay() : nullptr;
}
#endif

/** The events read off the connection and not yet dispatched. */
int numQueued()
{
   #if JUCE_LINUX || JUCE_BSD
    if (auto* display = connectedDisplay())
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
    }
   #endif

    return 0;
}
} // namespace

QueuedWindowEvents::QueuedWindowEvents (juce::Component& shownComponent)
    : frames (&shownComponent, [this]
              {
                  if (numQueued() > 0)
                      triggerAsyncUpdate();
              })
{
}

QueuedWindowEvents::~QueuedWindowEvents()
{
    cancelPendingUpdate();
}

void QueuedWindowEvents::handleAsyncUpdate()
{
   #if JUCE_LINUX || JUCE_BSD
    // What the host calls when the connection has something to read: it
    // dispatches until Xlib's queue is empty.
    if (auto* display = connectedDisplay())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (display));
   #endif
}

} // namespace taiv
