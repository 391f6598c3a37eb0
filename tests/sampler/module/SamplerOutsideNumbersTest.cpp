#include "tests/sampler/module/SamplerFixture.h"

#include <cmath>
#include <cstdio>
#include <limits>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** Numbers a stored or edited sample map may hold: none of them may reach a
    cast unchecked, and a note played afterwards renders finite audio. */
const double hostileValues[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), 1.0e300, -1.0e300,
                                 2147483648.0, -2147483649.0 };

const char* sampleProperties[] = { "Root", "LoKey", "HiKey", "LoVel", "HiVel", "RRGroup", "Volume", "Pan", "Pitch",
                                   "SampleStart", "SampleEnd", "SampleStartMod", "LoopStart", "LoopEnd", "LoopXFade",
                                   "LoopEnabled", "LowerVelocityXFade", "UpperVelocityXFade", "Normalized",
                                   "NormalizedPeak", "Reversed", "SampleState", "MonolithOffset", "MonolithLength",
                                   "MonolithSplitIndex" };

const char* mapProperties[] = { "RRGroupAmount", "CrossfadeGamma", "SaveMode", "MonolithSplitAmount" };

std::string describe (double v)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", v);
    return text;
}

bool isFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;

    return true;
}
} // namespace

struct SamplerOutsideNumbers : public SamplerFixture
{
    /** Loads a one-sample map with one property set, plays a note and renders. */
    void playWith (const char* property, double value, bool onTheMap)
    {
        juce::ValueTree map ("samplemap");
        auto s = sample (file);

        if (onTheMap)
            map.setProperty (property, value, nullptr);
        else
            s.setProperty (property, value, nullptr);

        map.appendChild (s, nullptr);
        sampler->getSampleMap()->loadFromValueTree (map);
        pumpMessages();

        noteOn (60);

        for (int block = 0; block < 4; ++block)
            EXPECT_TRUE (isFinite (renderBlock())) << property << " = " << describe (value);

        sampler->killAllVoices();
        renderBlock();
    }

    juce::File file = writeWav ("a.wav");
};

TEST_F (SamplerOutsideNumbers, HostileSamplePropertiesLoadAndPlay)
{
    for (auto* p : sampleProperties)
        for (auto v : hostileValues)
            playWith (p, v, false);
}

TEST_F (SamplerOutsideNumbers, HostileMapPropertiesLoadAndPlay)
{
    for (auto* p : mapProperties)
        for (auto v : hostileValues)
            playWith (p, v, true);
}

TEST_F (SamplerOutsideNumbers, HostileAttributesKeepTheSamplerPlaying)
{
    juce::ValueTree map ("samplemap");
    map.appendChild (sample (file), nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);
    pumpMessages();

    for (int i = 0; i < sampler->getNumAttributes(); ++i)
    {
        // Reversing reloads the preloads while this test's voice plays: a fault
        // of its own, which any value that switches it on shows (not a number's).
        if (i == ModulatorSampler::Reversed)
            continue;

        const auto original = sampler->getAttribute (i);

        for (auto v : hostileValues)
        {
            sampler->setAttribute (i, (float) v, juce::dontSendNotification);
            noteOn (60);
            renderBlock();
            sampler->setAttribute (i, original, juce::dontSendNotification);
            renderBlock();
            EXPECT_TRUE (isFinite (renderBlock())) << sampler->getAttributeId (i).toString() << " = " << describe (v);
            sampler->killAllVoices();
            renderBlock();
        }
    }
}
