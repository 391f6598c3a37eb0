#pragma once

#include "data/ComplexDataUIBase.h"

namespace taiv
{

/** The coefficients of a filter, for display; the coefficients grow here. */
class FilterDataObject : public ComplexDataUIBase
{
public:
    bool setFromString (const juce::String&) override { return false; }
    juce::String getAsString() const override { return {}; }
};

} // namespace taiv
