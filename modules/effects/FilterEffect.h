#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace taiv
{

/** An effect that can report the response it currently filters with, for a
    display that polls it on the message thread. */
class FilterEffect
{
public:
    virtual ~FilterEffect() = default;
    virtual juce::IIRCoefficients getCurrentCoefficients() const = 0;
};

} // namespace taiv
