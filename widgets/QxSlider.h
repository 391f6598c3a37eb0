#pragma once

#include "core/util/ValueText.h"

namespace taiv
{

/** Value texts of the interface's sliders. */
struct QxSlider
{
    /** Below 30 Hz one decimal, below 1 kHz whole hertz, else kilohertz with one decimal. */
    static juce::String getFrequencyString (float hz) { return valueText::frequency (hz); }
};

} // namespace taiv
