#pragma once

#include <juce_graphics/juce_graphics.h>

namespace taiv
{

/** A component that asks its host for a fixed size (a floating tile sizes itself from it). */
class ComponentWithDefinedSize
{
public:
    virtual ~ComponentWithDefinedSize() = default;
    virtual juce::Rectangle<int> getDefinedBounds() const = 0;
};

} // namespace taiv
