#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** Dispatches the window system's events that the plug-in's own calls have
    already read off the display connection. On X11 each round trip to the
    server (JUCE makes one when it destroys a window, a picked menu's among
    them) moves every event sent before the answer into Xlib's queue, while
    the host's run loop calls the plug-in back only when the connection has
    something to read: the exposure of the face under a closed menu would wait
    there for the next event of any kind, and the menu stay drawn over the
    face. Looked at once a frame of the window that shows the component; the
    events go out from the message loop, as the host's call sends them.
    Elsewhere it does nothing. Message thread. */
class QueuedWindowEvents : private juce::AsyncUpdater
{
public:
    explicit QueuedWindowEvents (juce::Component& shownComponent);
    ~QueuedWindowEvents() override;

private:
    void handleAsyncUpdate() override;

    juce::VBlankAttachment frames;

    JUCE_DECLARE_NON_COPYABLE (QueuedWindowEvents)
};

} // namespace taiv
