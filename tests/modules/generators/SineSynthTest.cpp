/*
 * Checks a sine generator against worked-out numbers: attributes read back, frequency ratios, and
 * the pitch and level of rendered audio. SineRig supplies a synth with a flat envelope, so
 * rendered samples can be compared directly with a formula. A note fixes its pitch at its start,
 * so attributes that change the pitch are set before the note is played. Later tests cover stored
 * state, the table shared by voices and rendering without heap calls.
 */
#include "GeneratorRig.h"

#include "modules/generators/SineSynth.h"
#include "tests/support/CountingAllocator.h"

using namespace taiv;
using namespace taiv::test;

namespace
{
struct SineRig : public GeneratorRig
{
    // The envelope keeps the level constant, which the peak and per-sample comparisons below
    // depend on.
    SineRig() : GeneratorRig ("SineSynth") { addFlatEnvelope(); }
    SineSynth& sine() { return as<SineSynth>(); }
    SineSynthVoice& voice (int i) { return *static_cast<SineSynthVoice*> (synth->getVoiceAt (i)); }
};
} // namespace

TEST (SineSynth, AttributesFollowTheBasesFour)
{
    SineRig r;
    auto& s = r.sine();

    const char* ids[] = { "OctaveTranspose", "SemiTones", "UseFreqRatio", "CoarseFreqRatio", "FineFreqRatio", "SaturationAmount" };
    const float defaults[] = { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };

    // Indices 0 to 3 belong to the base class, so the six here occupy 4 to 9. Index 10 gives -1,
    // while index -1 gives 0.
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (s.getAttributeId (4 + i), juce::Identifier (ids[i]));
        EXPECT_EQ (s.getDefaultValue (4 + i), defaults[i]) << ids[i];
        EXPECT_EQ (s.getAttribute (4 + i), defaults[i]) << ids[i];
    }

    EXPECT_EQ (s.getAttribute (10), -1.0f);
    EXPECT_EQ (s.getDefaultValue (10), -1.0f);
    EXPECT_EQ (s.getAttribute (-1), 0.0f);
    EXPECT_EQ (s.getType(), juce::Identifier ("SineSynth"));
    EXPECT_EQ (s.getName(), "Sine Wave Generator");

    // Fractions are cut towards zero: 1.7 becomes 1 and -2.9 becomes -2, where rounding down would
    // give -3. The switch at 0.5 reads back as 0.
    s.setAttribute (SineSynth::OctaveTranspose, 1.7f, juce::dontSendNotification);
    s.setAttribute (SineSynth::SemiTones, -2.9f, juce::dontSendNotification);
    s.setAttribute (SineSynth::UseFreqRatio, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (s.getAttribute (SineSynth::OctaveTranspose), 1.0f);
    EXPECT_EQ (s.getAttribute (SineSynth::SemiTones), -2.0f);
    EXPECT_EQ (s.getAttribute (SineSynth::UseFreqRatio), 0.0f);

    auto doc = s.createDocumentation();
    ASSERT_EQ (doc->getParameters().size(), 10);
    EXPECT_EQ (doc->getParameters()[9].label, "Saturation");
}

TEST (SineSynth, FrequencyRatioOfBothModes)
{
    struct Case { bool harmonics; float octave, semitones, coarse, fine; double ratio; };

    // The musical ratio is 2^(octave + semitones / 12), so octave -1 with 12 semitones cancels to
    // 1. The harmonics ratio is coarse plus fine, but coarse 0 counts as 0.5 and coarse -1 as
    // 0.25: -1 with fine 0.1 gives 0.35.
    const Case cases[] = {
        { false, 1, 0, 1, 0, 2.0 },
        { false, -1, 12, 1, 0, 1.0 },
        { false, 0, 7, 1, 0, std::pow (2.0, 7.0 / 12.0) },
        { true, 0, 0, 3, 0.5f, 3.5 },
        { true, 0, 0, 1, 0, 1.0 },
        { true, 0, 0, 0, 0, 0.5 },
        { true, 0, 0, -1, 0.1f, 0.25 + 0.1f },
        { true, 5, 5, 2, 0, 2.0 }, // the musical values play no part in harmonics mode
    };

    for (const auto& c : cases)
    {
        SineRig r;
        auto& s = r.sine();
        s.setAttribute (SineSynth::UseFreqRatio, c.harmonics ? 1.0f : 0.0f, juce::dontSendNotification);
        s.setAttribute (SineSynth::OctaveTranspose, c.octave, juce::dontSendNotification);
        s.setAttribute (SineSynth::SemiTones, c.semitones, juce::dontSendNotification);
        s.setAttribute (SineSynth::CoarseFreqRatio, c.coarse, juce::dontSendNotification);
        s.setAttribute (SineSynth::FineFreqRatio, c.fine, juce::dontSendNotification);

        EXPECT_NEAR (s.calculateFrequencyRatio(), c.ratio, 1e-6);
        EXPECT_NEAR (r.voice (3).getFrequencyRatio(), c.ratio, 1e-6);
    }
}

TEST (SineSynth, Note69AdvancesTwentyTableStepsAndSoundsAt440Hz)
{
    SineRig r;
    r.noteOn (69);
    auto out = r.render (44100 / 2);

    auto* v = static_cast<SineSynthVoice*> (r.synth->getActiveVoices()[0]);
    ASSERT_NE (v, nullptr);
    // One period is 2048 table steps, so the phase advances by frequency * 2048 / sample rate,
    // here 20.43 steps a sample.
    EXPECT_NEAR (v->getBaseUptimeDelta(), 440.0 * 2048.0 / 44100.0, 1e-9);
    EXPECT_NEAR (v->getBaseUptimeDelta(), 20.43, 0.01);

    EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 512, 20000, 44100.0), 440.0, 0.05);
    EXPECT_NEAR (peakOf (out, 0, 512), 1.0f, 0.001f);

    // Mono voice in both channels.
    for (int i = 0; i < out.getNumSamples(); i += 97)
        EXPECT_EQ (out.getSample (0, i), out.getSample (1, i));
}

TEST (SineSynth, MeasuredPitchFollowsTheRatioFromTheNextNote)
{
    SineRig r;
    r.sine().setAttribute (SineSynth::OctaveTranspose, 1.0f, juce::dontSendNotification);
    r.noteOn (57);
    auto first = r.render (8192);
    EXPECT_NEAR (measureFrequency (first.getReadPointer (0), 0, 8192, 44100.0), 440.0, 0.1);

    // A sounding note keeps its pitch.
    r.sine().setAttribute (SineSynth::OctaveTranspose, 0.0f, juce::dontSendNotification);
    auto still = r.render (8192);
    EXPECT_NEAR (measureFrequency (still.getReadPointer (0), 0, 8192, 44100.0), 440.0, 0.1);

    // The old note is released and rendered out first; its 440 Hz would otherwise mix into the 220
    // Hz measured next.
    r.noteOff (57);
    r.render (1024);
    r.noteOn (57);
    auto next = r.render (8192);
    EXPECT_NEAR (measureFrequency (next.getReadPointer (0), 0, 8192, 44100.0), 220.0, 0.1);
}

// Engine.setGlobalPitchFactor transposes every note that starts afterwards.
TEST (SineSynth, TheGlobalPitchFactorScalesTheMeasuredFrequency)
{
    struct Case { double factor, hz; };
    const Case cases[] = { { 1.0, 220.0 }, { 2.0, 440.0 }, { 0.5, 110.0 }, { std::pow (2.0, 7.0 / 12.0), 220.0 * std::pow (2.0, 7.0 / 12.0) } };

    for (const auto& c : cases)
    {
        SineRig r;
        r.mc.setGlobalPitchFactor (c.factor);
        r.noteOn (57);
        auto out = r.render (16384);
        EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 512, 15000, 44100.0), c.hz, 0.1) << c.factor;
    }
}

TEST (SineSynth, SaturationShapesVoicesAtPointNineNineAndTheDisplayAtPointNineNineNine)
{
    SineRig r;
    auto& s = r.sine();
    s.setAttribute (SineSynth::SaturationAmount, 1.0f, juce::dontSendNotification);

    EXPECT_EQ (s.getAttribute (SineSynth::SaturationAmount), 1.0f);
    // The attribute keeps its 1 while the voices use 0.99. The curve is (1 + k) * x / (1 + k *
    // |x|) with k = 2a / (1 - a), which has no value at a = 1; 0.99 gives k = 198.
    EXPECT_FLOAT_EQ (s.getVoiceSaturation(), 0.99f);
    EXPECT_TRUE (s.consumeWaveformUpdate());

    const float* table = nullptr;
    int n = 0;
    float norm = 0.0f;
    s.getWaveformTableValues (0, &table, n, norm);
    ASSERT_EQ (n, 128);
    EXPECT_EQ (norm, 1.0f);

    // The display spreads one period over 128 points, hence the step of 2 / 128 = 0.015625 times
    // pi. Its k is 1998, from a = 0.999. Point 10 lies in the positive half, so no absolute value
    // is needed.
    const auto x = std::sin (10 * 0.015625f * 3.1415927f);
    EXPECT_NEAR (table[10], 1999.0f * x / (1.0f + 1998.0f * x), 1e-4f);

    // The voices: k = 198 over the interpolated sine.
    r.noteOn (69);
    auto out = r.render (2048);
    r.sine().setAttribute (SineSynth::SaturationAmount, 0.0f, juce::dontSendNotification);
    // A second rig plays the same note unsaturated and supplies the curve's input y for each
    // compared sample. For y = 0.5 the saturated output is 99.5 / 100 = 0.995.
    SineRig plain;
    plain.noteOn (69);
    auto clean = plain.render (2048);

    for (int i = 0; i < 2048; i += 31)
    {
        const auto y = clean.getSample (0, i);
        EXPECT_NEAR (out.getSample (0, i), 199.0f * y / (1.0f + 198.0f * std::abs (y)), 1e-4f) << i;
    }
}

TEST (SineSynth, PhaseStaysInsideOnePeriodOnALongHighNote)
{
    SineRig r;
    // Note 127 is 12544 Hz and five octaves multiply it by 32. That asks for about 18641 table
    // steps a sample, over nine periods, so taking off a single period per sample could not keep
    // the phase in range.
    r.sine().setAttribute (SineSynth::OctaveTranspose, 5.0f, juce::dontSendNotification);
    r.noteOn (127);

    juce::AudioBuffer<float> out (2, r.blockSize);

    for (int i = 0; i < 2000; ++i)
        r.renderBlockInto (out);

    auto* v = static_cast<SineSynthVoice*> (r.synth->getActiveVoices()[0]);
    ASSERT_NE (v, nullptr);
    EXPECT_GE (v->getPhase(), 0.0);
    EXPECT_LT (v->getPhase(), 2048.0);
    EXPECT_LE (peakOf (out, 0), 1.0f);
}

TEST (SineSynth, StateRoundTripAndMissingPropertiesReadAsZero)
{
    SineRig r;
    auto& s = r.sine();
    const float values[] = { 2, -3, 1, 4, 0.25f, 0.5f };

    for (int i = 0; i < 6; ++i)
        s.setAttribute (4 + i, values[i], juce::dontSendNotification);

    const auto tree = s.exportAsValueTree();

    SineRig other;
    other.sine().restoreFromValueTree (tree);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (other.sine().getAttribute (4 + i), values[i]);

    auto partial = tree.createCopy();
    partial.removeProperty ("CoarseFreqRatio", nullptr);
    // The rig holds 4 from the full restore and the default is 1, so reading 0 shows that a
    // missing property replaces the old value without falling back to the default.
    other.sine().restoreFromValueTree (partial);
    EXPECT_EQ (other.sine().getAttribute (SineSynth::CoarseFreqRatio), 0.0f);
}

TEST (SineSynth, OneSharedTableForEveryVoice)
{
    // Holders may exist outside this test, so counts are compared with the starting value. Two
    // synths add 32, 16 each, and give them back when the scope ends.
    const auto before = SharedSineTable::getNumHolders();

    {
        SineRig a, b;
        EXPECT_EQ (SharedSineTable::getNumHolders(), before + 32);
        EXPECT_EQ (SharedSineTable().get(), SharedSineTable().get());
    }

    EXPECT_EQ (SharedSineTable::getNumHolders(), before);
}

TEST (SineSynth, RendersWithoutTouchingTheHeap)
{
    SineRig r;
    r.sine().setAttribute (SineSynth::SaturationAmount, 0.3f, juce::dontSendNotification);
    juce::AudioBuffer<float> out (2, r.blockSize);
    r.noteOn (60);
    r.noteOn (64, 100);
    r.renderBlockInto (out);

    // Counting starts after the setup, the output buffer and a first block, whose allocations are
    // allowed. The loop starts one note and releases another, so both are covered too.
    ScopedAllocationCounter counter;

    for (int i = 0; i < 20; ++i)
    {
        if (i == 5)
            r.noteOn (67, 30);

        if (i == 10)
            r.noteOff (60, 12);

        r.renderBlockInto (out);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}
