#pragma once

#include "dsp/filters/FilterCoefficients.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace taiv
{

/** The frame and block loops of a filter type whose channels run one sample
    at a time through the type's own tick (channel, sample). */
template <class Derived> struct PerSampleSubType
{
    void processFrame (float* data, int numChannels) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            data[c] = self().tick (c, data[c]);
    }

    void processSamples (float* const* channels, int numChannels, int startSample, int numSamples) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = startSample; i < startSample + numSamples; ++i)
                channels[c][i] = self().tick (c, channels[c][i]);
    }

private:
    Derived& self() noexcept { return static_cast<Derived&> (*this); }
};

/** A four-stage cascade low-pass with resonance feedback in double precision;
    the mode is stored but every mode filters alike. Processing-thread only. */
struct MoogFilterSubType : public PerSampleSubType<MoogFilterSubType>
{
    static juce::Identifier getStaticId();
    static juce::StringArray getModes();
    static FilterDisplayKind getDisplayKind (int) noexcept { return FilterDisplayKind::LowPass; }

    void setType (int newType) noexcept { type = newType; }
    void reset (int numChannels) noexcept;
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;

    int type = 0;
    double k1 = 0.0, k2 = 0.0, fb = 0.0;
    double in1[FilterLimits::maxChannels] = {}, in2[FilterLimits::maxChannels] = {};
    double in3[FilterLimits::maxChannels] = {}, in4[FilterLimits::maxChannels] = {};
    double out1[FilterLimits::maxChannels] = {}, out2[FilterLimits::maxChannels] = {};
    double out3[FilterLimits::maxChannels] = {}, out4[FilterLimits::maxChannels] = {};

    /** One sample of one channel. */
    float tick (int c, float x) noexcept;
};

/** A four-pole ladder low-pass with resonance, single precision. */
struct LadderSubType : public PerSampleSubType<LadderSubType>
{
    static juce::Identifier getStaticId();
    static juce::StringArray getModes();
    static FilterDisplayKind getDisplayKind (int) noexcept { return FilterDisplayKind::LowPass; }

    void setType (int newType) noexcept { type = newType; }
    void reset (int numChannels) noexcept;
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;

    int type = 0;
    float g = 0.0f, r = 0.3f;
    float s[4][FilterLimits::maxChannels] = {};

    /** One sample of one channel. */
    float tick (int c, float x) noexcept;
};

/** Six first-order all-pass stages with feedback (Q sets the feedback), mixed
    with the input: a phaser notch pair at the frequency. */
struct PhaseAllpassSubType : public PerSampleSubType<PhaseAllpassSubType>
{
    static juce::Identifier getStaticId();
    static juce::StringArray getModes();
    static FilterDisplayKind getDisplayKind (int) noexcept { return FilterDisplayKind::AllPass; }

    void setType (int newType) noexcept { type = newType; }
    void reset (int numChannels) noexcept { channels = juce::jlimit (0, FilterLimits::maxChannels, numChannels); }
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;

    int type = 0;
    int channels = 2;
    float d[FilterLimits::maxChannels] = {};
    float fb[FilterLimits::maxChannels] = {};
    float zm1[FilterLimits::maxChannels] = {};
    float stages[FilterLimits::maxChannels][6] = {};

    /** One sample of one channel. */
    float tick (int c, float x) noexcept;
};

/** A ring modulator whose carrier runs at the frequency; Q sets the wet share.
    One carrier phase for all channels, carried over between calls. */
struct RingmodFilterSubType
{
    static juce::Identifier getStaticId();
    static juce::StringArray getModes();
    static FilterDisplayKind getDisplayKind (int) noexcept { return FilterDisplayKind::AllPass; }

    void setType (int newType) noexcept { type = newType; }
    void reset (int) noexcept { phase = 0.0; }
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;
    void processFrame (float* data, int numChannels) noexcept;
    void processSamples (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;

    int type = 0;
    double phase = 0.0, increment = 0.0;
    float mix = 0.0f;
};

//==============================================================================
inline float MoogFilterSubType::tick (int c, float x) noexcept
{
    const auto in = ((double) x - out4[c] * fb) * 0.35013 * k1;
    out1[c] = k2 * out1[c] + in + 0.3 * in1[c];
    in1[c] = in;
    out2[c] = k2 * out2[c] + out1[c] + 0.3 * in2[c];
    in2[c] = out1[c];
    out3[c] = k2 * out3[c] + out2[c] + 0.3 * in3[c];
    in3[c] = out2[c];
    out4[c] = k2 * out4[c] + out3[c] + 0.3 * in4[c];
    in4[c] = out3[c];
    return 2.0f * (float) out4[c];
}

inline float LadderSubType::tick (int c, float x) noexcept
{
    const auto s3 = s[3][c];
    s[0][c] += g * (x - r * s3 - s[0][c]);
    s[1][c] += g * (s[0][c] - s[1][c]);
    s[2][c] += g * (s[1][c] - s[2][c]);
    s[3][c] += g * (s[2][c] - s[3][c]);
    return 2.0f * s[3][c];
}

inline float PhaseAllpassSubType::tick (int c, float x) noexcept
{
    const auto a1 = (1.0f - d[c]) / (1.0f + d[c]);
    auto v = x + zm1[c] * fb[c];

    for (auto& z : stages[c])
    {
        const auto y = z - a1 * v;
        z = v + a1 * y;
        v = y;
    }

    zm1[c] = v;
    return x + v;
}

inline void RingmodFilterSubType::processFrame (float* data, int n) noexcept
{
    const auto s = (float) std::sin (phase) * mix;

    for (int c = 0; c < n; ++c)
        data[c] = data[c] * s + (1.0f - mix) * data[c];

    phase += increment;
}

inline void RingmodFilterSubType::processSamples (float* const* ch, int n, int start, int num) noexcept
{
    for (int i = start; i < start + num; ++i)
    {
        const auto s = (float) std::sin (phase) * mix;

        for (int c = 0; c < n; ++c)
            ch[c][i] = ch[c][i] * s + (1.0f - mix) * ch[c][i];

        phase += increment;
    }
}

} // namespace taiv
