#pragma once

#include "ui/floating_tiles/ZoomableViewport.h"

namespace taiv
{

/** The frame of a graphical editor: a menu bar of action buttons over a
    zoomable view. Least version: holds the buttons and lets a content swap
    rebuild them; the network editor grows it into the real frame. */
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
