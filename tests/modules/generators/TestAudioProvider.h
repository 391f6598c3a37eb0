#pragma once

#include "data/MultiChannelAudioBuffer.h"

#include <functional>
#include <map>

namespace taiv::test
{

/** Hands out audio made in memory for reference texts, in place of the
    pool's file provider: "ramp:N" is N samples whose value is their index
    (so a played value tells the read position), "sine:F:N" N samples of a
    sine of F Hz at 44100 Hz. Anything else is not found. */
struct TestAudioProvider : public MultiChannelAudioBuffer::DataProvider
{
    MultiChannelAudioBuffer::SampleReference::Ptr loadFile (const juce::String& ref) override
    {
        auto parts = juce::StringArray::fromTokens (ref, ":", "");
        MultiChannelAudioBuffer::SampleReference::Ptr s = new MultiChannelAudioBuffer::SampleReference();
        s->reference = ref;
        s->sampleRate = sampleRate;

        if (parts[0] == "ramp")
        {
            const auto n = parts[1].getIntValue();
            s->buffer.setSize (2, n);

            for (int i = 0; i < n; ++i)
                s->buffer.setSample (0, i, (float) i), s->buffer.setSample (1, i, (float) -i);

            return s;
        }

        if (parts[0] == "sine")
        {
            const auto f = parts[1].getDoubleValue();
            const auto n = parts[2].getIntValue();
            s->buffer.setSize (1, n);

            for (int i = 0; i < n; ++i)
                s->buffer.setSample (0, i, (float) std::sin (2.0 * 3.141592653589793 * f * i / sampleRate));

            return s;
        }

        return nullptr;
    }

    double sampleRate = 44100.0;
};

} // namespace taiv::test
