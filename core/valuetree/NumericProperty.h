/*
 * Reads an int property through checkedInt, allowing the full int range unless the caller narrows
 * it.
 */
#pragma once

#include "core/util/CheckedNumber.h"

#include <juce_data_structures/juce_data_structures.h>

#include <limits>

namespace taiv
{

inline int readIntProperty (const juce::ValueTree& v, const juce::Identifier& id, int fallback,
                            int minValue = std::numeric_limits<int>::min(),
                            int maxValue = std::numeric_limits<int>::max())
{
    if (auto* p = v.getPropertyPointer (id))
        return checkedInt (*p, fallback, minValue, maxValue);

    // An absent property gives the fallback as it stands, without a range check.
    return fallback;
}

} // namespace taiv
