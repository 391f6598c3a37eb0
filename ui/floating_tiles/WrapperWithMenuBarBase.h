#pragma once

#include "ui/floating_tiles/ZoomableViewport.h"

namespace taiv
{

/** The frame of a graphical editor: a bar of action buttons over a zoomable
    view. When the view swaps in new content, the viewport deletes the buttons
    and asks the frame to build its bar again for what it now shows, then to lay
    itself out. Message thread. */
class WrapperWithMenuBarBase : public juce::Component,
                               public ZoomableViewport::ZoomListener
{
public:
    /** Builds the bar again for the content now shown. */
    virtual void rebuildAfterContentChange() {}

    void zoomChanged (float) override {}

    juce::OwnedArray<juce::Component> actionButtons;
    juce::Component* focusedButton = nullptr;
};

} // namespace taiv
