/*
 * Feeds sample maps and module attributes numbers that no integer or MIDI value can hold, then
 * plays notes and checks that the rendered audio stays finite. Each round takes the same path:
 * build a ValueTree map, load it into the fixture's sampler, pump messages, start a note, render,
 * then end the voices so that the next round can reuse the sampler. Two further tests look at the
 * loaded sound itself: one at the key and velocity ranges it answers to, the other at the values
 * its envelope tables give.
 */
#include "tests/sampler/module/SamplerFixture.h"
#include "tests/support/CountingAllocator.h"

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

// Set on the sample node one at a time, so a failure points to a single property: 25 names with 7
// values make 175 loads.
const char* sampleProperties[] = { "Root", "LoKey", "HiKey", "LoVel", "HiVel", "RRGroup", "Volume", "Pan", "Pitch",
                                   "SampleStart", "SampleEnd", "SampleStartMod", "LoopStart", "LoopEnd", "LoopXFade",
                                   "LoopEnabled", "LowerVelocityXFade", "UpperVelocityXFade", "Normalized",
                                   "NormalizedPeak", "Reversed", "SampleState", "MonolithOffset", "MonolithLength",
                                   "MonolithSplitIndex" };

// These go on the map's root node instead, which is why playWith takes the onTheMap flag.
const char* mapProperties[] = { "RRGroupAmount", "CrossfadeGamma", "SaveMode", "MonolithSplitAmount" };

std::string describe (double v)
{
    // The buffer has room for any double: %g keeps six significant digits, so the longest text
    // here is like "-2.14748e+09". Neighbouring values such as 2147483647 and 2147483648 therefore
    // print alike.
    char text[32];
    std::snprintf (text, sizeof (text), "%g", v);
    return text;
}

bool isFinite (const juce::AudioBuffer<float>& b)
{
    // A buffer without channels or samples passes, because the loops then find nothing to reject.
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;

    return true;
}
} // namespace

struct SamplerOutsideNumbers : public SamplerFixture
{
    // The member file is initialised before this body runs, so the WAV is written before the heap
    // fill begins.
    SamplerOutsideNumbers()
    {
        // Memory the sampler takes and never writes reads as NaN, so that a
        // read of it shows in every run, not only where the heap held NaN.
        sampler = nullptr;
        // This must be a named local: it then lives until the constructor ends and covers
        // makeSampler, while a temporary would be gone at its own semicolon.
        const ScopedHeapFill unwrittenIsNaN;
        sampler = makeSampler ("Sampler", 8);
    }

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
        // Whatever the load posts to the message thread has to be delivered before the note
        // starts.
        pumpMessages();

        noteOn (60);

        for (int block = 0; block < 4; ++block)
            EXPECT_TRUE (isFinite (renderBlock())) << property << " = " << describe (value);

        // All rounds of a test share one sampler, so the voices end here and one more block runs
        // before the next map replaces this one.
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

// Here the numbers arrive through setAttribute while one valid map stays loaded. The original
// value is put back each time, so rounds don't add up.
TEST_F (SamplerOutsideNumbers, HostileAttributesKeepTheSamplerPlaying)
{
    juce::ValueTree map ("samplemap");
    map.appendChild (sample (file), nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);
    pumpMessages();

    for (int i = 0; i < sampler->getNumAttributes(); ++i)
    {
        const auto original = sampler->getAttribute (i);

        for (auto v : hostileValues)
        {
            // The cast to float changes some values: -2147483649.0 rounds to -2147483648, for
            // example, which an int can still hold.
            sampler->setAttribute (i, (float) v, juce::dontSendNotification);
            noteOn (60);
            renderBlock();
            sampler->setAttribute (i, original, juce::dontSendNotification);
            // The block under the hostile value and this first one after the restore are not
            // checked. Only the next one must be finite, which shows that no NaN stays behind in
            // the sampler's state.
            renderBlock();
            EXPECT_TRUE (isFinite (renderBlock())) << sampler->getAttributeId (i).toString() << " = " << describe (v);
            sampler->killAllVoices();
            renderBlock();
        }
    }
}

TEST_F (SamplerOutsideNumbers, KeyAndVelocityBoundsBecomeMidiValuesWhenTheSoundIsMade)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Applied in this order: LoKey, HiKey, LoVel, HiVel. Each bound acts as its
    // clamped MIDI value; NaN acts as 0.
    struct Case
    {
        double loKey, hiKey, loVel, hiVel;
        int keys[2], velocities[2];
    };

    // In the first row LoVel acts as 127 and HiVel as 0, and the range expected is 0 to 0: the
    // upper bound, applied later, pulls the lower one down with it. The keys of the second row do
    // the same.
    const Case cases[] = { { -5.0, 2147483647.0, 1.0e8, nan, { 0, 127 }, { 0, 0 } },
                           { 1.0e8, -5.0, nan, 2147483647.0, { 0, 0 }, { 0, 127 } },
                           { 2147483647.0, 2147483647.0, -2147483648.0, 1.0e8, { 127, 127 }, { 0, 127 } } };

    const auto span = [] (const std::function<bool (int)>& applies)
    {
        // Both start outside the scanned numbers, so a sound that answers to nothing gives (1000,
        // -1000), which equals no expected pair.
        int low = 1000, high = -1000;

        // The scan runs from -10 to 299, wider than MIDI's 0 to 127, so that a bound left
        // unclamped shows up as a wrong edge.
        for (int i = -10; i < 300; ++i)
        {
            if (applies (i))
            {
                low = juce::jmin (low, i);
                high = juce::jmax (high, i);
            }
        }

        return std::make_pair (low, high);
    };

    for (const auto& c : cases)
    {
        auto s = sample (file);
        s.setProperty ("LoKey", c.loKey, nullptr).setProperty ("HiKey", c.hiKey, nullptr);
        s.setProperty ("LoVel", c.loVel, nullptr).setProperty ("HiVel", c.hiVel, nullptr);
        loadSingleSample (s);

        auto sound = soundAt (*sampler, 0);
        ASSERT_NE (sound, nullptr);

        const auto keys = span ([&] (int k) { return sound->appliesToNote (k); });
        const auto velocities = span ([&] (int v) { return sound->appliesToVelocity (v); });
        EXPECT_EQ (keys, std::make_pair (c.keys[0], c.keys[1])) << describe (c.loKey) << " .. " << describe (c.hiKey);
        EXPECT_EQ (velocities, std::make_pair (c.velocities[0], c.velocities[1])) << describe (c.loVel) << " .. " << describe (c.hiVel);

        // Matching notes correctly is not enough: the properties read back must lie in 0 to 127 as
        // well.
        for (const char* id : { "LoKey", "HiKey", "LoVel", "HiVel" })
            EXPECT_TRUE (juce::isPositiveAndBelow ((int) sound->getSampleProperty (id), 128)) << id;

        // The whole-sample load of a wide pitch range reads a clamped top key.
        EXPECT_LE (sound->getMaxPitchRatio(), std::pow (2.0, 127.0 / 12.0));
    }
}

TEST_F (SamplerOutsideNumbers, EnvelopeTablesOfAMapKeepTheirRange)
{
    // Points far above and below the square, as a stored map may hold them.
    SampleLookupTable far;
    far.setGraphPoints ({ { 0.0f, 1.0e30f, 0.5f }, { 0.5f, -1.0e30f, 0.5f }, { 1.0f, 40.0f, 0.5f } }, -1, false);
    // The exported text is what a stored map carries, so the points reach the sound through its
    // own parsing.
    const auto text = far.exportData();

    using Envelope = ModulatorSamplerSound::EnvelopeTable;
    const struct
    {
        const char* property;
        Envelope::Type type;
    } tables[] = { { "GainTable", Envelope::Gain }, { "PitchTable", Envelope::Pitch }, { "LowPassTable", Envelope::LowPass } };

    for (const auto& t : tables)
    {
        juce::ValueTree map ("samplemap");
        auto s = sample (file);
        s.setProperty (t.property, text, nullptr);
        map.appendChild (s, nullptr);
        sampler->getSampleMap()->loadFromValueTree (map);
        pumpMessages();

        auto sound = soundAt (*sampler, 0);
        ASSERT_NE (sound, nullptr) << t.property;

        {
            // The envelope pointer is used only while this read object lives, and the braces end
            // the read before the note is played.
            const ModulatorSamplerSound::ScopedEnvelopeRead read (*sound);
            auto* envelope = read.get (t.type);
            ASSERT_NE (envelope, nullptr) << t.property;

            // Takes 62 positions, from 0 to 5917.
            for (double p = 0.0; p < 6000.0; p += 97.0)
            {
                const auto v = envelope->getValueAt (p);
                // The limits are what the table type gives for 0 and 1, the edges of the square. A
                // NaN fails too, since both comparisons with it are false.
                EXPECT_TRUE (v >= Envelope::getValue (t.type, 0.0f) && v <= Envelope::getValue (t.type, 1.0f))
                    << t.property << " at " << p << ": " << v;
            }
        }

        noteOn (60);

        for (int block = 0; block < 4; ++block)
            EXPECT_TRUE (isFinite (renderBlock())) << t.property;

        // At most a semitone up from the table: the voice is where that rate takes it.
        EXPECT_LE (voice (0).getVoiceUptime(), 4.0 * blockSize * Envelope::getValue (Envelope::Pitch, 1.0f) + 1.0) << t.property;
        // The voice's uptime has to be read before this ends the voice.
        sampler->killAllVoices();
        renderBlock();
    }
}
