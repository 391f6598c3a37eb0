#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** Value texts of the interface's sliders. Pure functions: the engine's modules
    use them for their modulation texts without needing a window. */
struct QxSlider
{
    /** Below 30 Hz one decimal, below 1 kHz whole hertz, else kilohertz with one decimal. */
    static juce::String getFrequencyString (float hz)
    {
        if (hz < 30.0f)
            return juce::String (hz, 1) + " Hz";

        if (hz < 1000.0f)
            return juce::String (juce::roundToInt (hz)) + " Hz";

        return juce::String (hz / 1000.0f, 1) + " kHz";
    }
};

} // namespace taiv
