#pragma once

#include "data/ComplexDataUIBase.h"

namespace taiv
{

/** The ring buffer a module writes for a display; its writing and its
    property objects grow here. */
class SimpleRingBuffer : public ComplexDataUIBase
{
public:
    bool setFromString (const juce::String&) override { return false; }
    juce::String getAsString() const override { return {}; }
};

} // namespace taiv
