#pragma once

#include <juce_graphics/juce_graphics.h>

namespace taiv
{

/** The engine's own colour ids: set on components with juce::Component::setColour
    and read by the engine's look-and-feels. A component without a value for one
    gets its look-and-feel's answer, which is black when that has none either. */
struct ComponentColourIds
{
    enum ColourId
    {
        bgColourId = 0xff123532,
        itemColour1Id = 0xff123533,
        itemColour2Id = 0xff123534,
        itemColour3Id = 0xff123535,
        textColourId = 0xff123536
    };
};

} // namespace taiv
