#pragma once

#include "widgets/data_editors/AudioDisplayComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv::test
{

/** A synthetic press, drag or release of the main mouse on a component that is off the desktop. */
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> position,
                                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                      juce::Point<float> downPosition = { -1.0f, -1.0f }, int numClicks = 1)
{
    if (downPosition.x < 0.0f)
        downPosition = position;

    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downPosition, now, numClicks,
                             position != downPosition);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

/** Presses an edge of a sample area, moves the area to the new bounds as the
    edge would, drags and releases. */
inline void dragEdge (AudioDisplayComponent::SampleArea& a, bool left, juce::Rectangle<int> newBounds)
{
    auto& edge = left ? a.getLeftEdge() : a.getRightEdge();
    a.mouseDown (mouseEventAt (edge, { 2.0f, 5.0f }));
    a.setBounds (newBounds);
    a.mouseDrag (mouseEventAt (edge, { 2.0f, 5.0f }));
    a.mouseUp (mouseEventAt (edge, { 2.0f, 5.0f }));
}

/** The same, the left or right edge moved to x and the other kept. */
inline void dragEdgeTo (AudioDisplayComponent::SampleArea& a, bool left, int x)
{
    dragEdge (a, left, left ? juce::Rectangle<int> (x, 0, a.getRight() - x, a.getHeight())
                            : juce::Rectangle<int> (a.getX(), 0, x - a.getX(), a.getHeight()));
}

} // namespace taiv::test
