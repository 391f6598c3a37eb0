#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{
namespace valueText
{

/** Below 30 Hz one decimal, below 1 kHz whole hertz, else kilohertz with one
    decimal. Shared by the interface's sliders and the modules' modulation texts. */
inline juce::String frequency (float hz)
{
    if (hz < 30.0f)
        return juce::String (hz, 1) + " Hz";

    if (hz < 1000.0f)
        return juce::String (juce::roundToInt (hz)) + " Hz";

    return juce::String (hz / 1000.0f, 1) + " kHz";
}

} // namespace valueText
} // namespace taiv
