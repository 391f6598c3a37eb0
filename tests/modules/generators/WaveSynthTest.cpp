/*
 * Drives a WaveSynth through a generator rig and checks its attributes, pitch, mixing, hard sync,
 * display tables, saved state and heap use. The usual path is to set attributes, start a note,
 * render, and then measure the buffer or look at the oscillators inside a voice. Settings are made
 * before the note starts, so the rendered audio reflects them from its first sample. Oscillator
 * shapes are checked without a synth, by placing the phase of a bare oscillator by hand and asking
 * for its value there.
 */
#include "GeneratorRig.h"

#include "modules/ModulatorChain.h"
#include "modules/generators/WaveSynth.h"
#include "tests/support/CountingAllocator.h"

using namespace taiv;
using namespace taiv::test;

namespace
{
// The casts below are unchecked or depend on the type made by the rig, so they hold only while the
// name given to GeneratorRig creates a WaveSynth with WaveSynthVoice voices.
struct WaveRig : public GeneratorRig
{
    WaveRig() : GeneratorRig ("WaveSynth") { addFlatEnvelope(); }
    WaveSynth& wave() { return as<WaveSynth>(); }
    WaveSynthVoice& voice (int i) { return *static_cast<WaveSynthVoice*> (synth->getVoiceAt (i)); }

    void set (int index, float value) { wave().setAttribute (index, value, juce::dontSendNotification); }
};

/** An oscillator set up in place (it holds atomics and cannot be copied). */
struct Oscillator : public qb::PolyBLEP
{
    // Both increments get the same value, so the oscillator runs at its base rate with no
    // modulation on top. The increment is a fraction of a cycle per sample: 0.01 takes 100 samples
    // for one cycle.
    Oscillator (int type, double inc, double pulseWidth = 0.5)
    {
        setType (type);
        baseIncrement = increment = inc;
        setPulseWidth (pulseWidth);
    }
};
} // namespace

TEST (WaveSynth, AttributesChainsAndNames)
{
    WaveRig r;
    auto& w = r.wave();

    // Entry i of both tables belongs to attribute 4 + i, so the 13 entries cover attributes 4 to
    // 16 and must stay in the order of the synth's own indices. Index 17 is the first past the end
    // and reads -1.
    const char* ids[] = { "OctaveTranspose1", "WaveForm1", "Detune1", "Pan1", "OctaveTranspose2", "WaveForm2", "Detune2",
                          "Pan2", "Mix", "EnableSecondOscillator", "PulseWidth1", "PulseWidth2", "HardSync" };
    const float defaults[] = { 0, 3, 0, 0, 0, 3, 0, 0, 0.5f, 1, 0.5f, 0.5f, 0 };

    for (int i = 0; i < 13; ++i)
    {
        EXPECT_EQ (w.getAttributeId (4 + i), juce::Identifier (ids[i]));
        EXPECT_EQ (w.getDefaultValue (4 + i), defaults[i]) << ids[i];
        EXPECT_EQ (w.getAttribute (4 + i), defaults[i]) << ids[i];
    }

    EXPECT_EQ (w.getAttribute (17), -1.0f);
    EXPECT_EQ (w.getDefaultValue (17), -1.0f);
    EXPECT_EQ (w.getNumChildProcessors(), 6);
    EXPECT_EQ (w.getNumInternalChains(), 6);
    EXPECT_EQ (w.getChildProcessor (WaveSynth::MixModulation)->getId(), "Mix Modulation");
    EXPECT_EQ (w.getChildProcessor (WaveSynth::MixModulation)->getColour(), juce::Colour (0xff4d54b3));
    EXPECT_EQ (w.getChildProcessor (WaveSynth::Osc2PitchChain)->getId(), "Osc2 Pitch Modulation");
    EXPECT_EQ (w.getChildProcessor (6), nullptr);
    EXPECT_TRUE (w.getEditorStateIds().contains ("MixChainShown"));

    // Out of range input is limited and not refused: a width of 1.5 reads back as 1. A switch at
    // exactly 0.5 counts as off. The last check shows that the limited width has reached a voice
    // which plays no note.
    r.set (WaveSynth::PulseWidth1, 1.5f);
    r.set (WaveSynth::EnableSecondOscillator, 0.5f);
    EXPECT_EQ (w.getAttribute (WaveSynth::PulseWidth1), 1.0f);
    EXPECT_EQ (w.getAttribute (WaveSynth::EnableSecondOscillator), 0.0f);
    EXPECT_EQ (r.voice (2).getOscillator (0).getPulseWidth(), 1.0);
}

TEST (WaveSynth, RatiosApplyFromTheNextNoteAndWaveformsAtOnce)
{
    WaveRig r;
    r.set (WaveSynth::OctaveTranspose1, 1.0f);
    r.set (WaveSynth::Detune1, 1200.0f);
    // One octave up doubles the frequency and 1200 cents double it again, so the ratio is 2 * 2 =
    // 4. The second oscillator keeps 1, as the two are tuned separately.
    EXPECT_DOUBLE_EQ (r.voice (0).getFrequencyRatio (0), 4.0);
    EXPECT_DOUBLE_EQ (r.voice (0).getFrequencyRatio (1), 1.0);

    r.set (WaveSynth::WaveForm2, 4.0f);
    EXPECT_EQ (r.voice (5).getOscillator (1).getType(), qb::PolyBLEP::Pulse);

    // Outside 1 .. 9: stored, oscillators unchanged.
    r.set (WaveSynth::WaveForm2, 12.0f);
    EXPECT_EQ (r.wave().getAttribute (WaveSynth::WaveForm2), 12.0f);
    EXPECT_EQ (r.voice (5).getOscillator (1).getType(), qb::PolyBLEP::Pulse);

    // Entry i - 1 is the oscillator type of waveform i. Waveform 4 gives type 4, the pulse seen
    // above. Index 0 lies outside the range and gives -1.
    const int expectedTypes[] = { 0, 2, 5, 4, 14, 11, 8, 12, 13 };

    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ (WaveSynth::getOscillatorType (i), expectedTypes[i - 1]);

    EXPECT_EQ (WaveSynth::getOscillatorType (0), -1);
}

TEST (WaveSynth, Note69StartsAtPhaseZeroWithTheBaseIncrementOf440Hz)
{
    WaveRig r;
    r.noteOn (69);
    r.renderBlock();

    auto& o = r.voice (0).getOscillator (0);
    // The increment is the frequency divided by the sample rate. The second check compares with a
    // written-out number, so it does not depend on the same division.
    EXPECT_NEAR (o.baseIncrement, 440.0 / 44100.0, 1e-12);
    EXPECT_NEAR (o.baseIncrement, 0.0099773, 1e-7);
}

TEST (WaveSynth, MeasuredPitchOfBothOscillators)
{
    struct Case { float octave1, detune1, octave2; bool secondFromMix; double expected; };

    // With Mix at 0 the first oscillator is measured, with Mix at 1 the second. An octave of 1 and
    // a detune of 1200 cents must both turn 440 Hz into 880 Hz; an octave of -1 on the second
    // gives 220 Hz.
    const Case cases[] = {
        { 0, 0, 0, false, 440.0 },
        { 1, 0, 0, false, 880.0 },
        { 0, 1200, 0, false, 880.0 },
        { 0, 0, -1, true, 220.0 },
    };

    for (const auto& c : cases)
    {
        // A new rig for each case keeps voices and phases of the previous one out of the
        // measurement.
        WaveRig r;
        r.set (WaveSynth::WaveForm1, 1.0f);
        r.set (WaveSynth::WaveForm2, 1.0f);
        r.set (WaveSynth::OctaveTranspose1, c.octave1);
        r.set (WaveSynth::Detune1, c.detune1);
        r.set (WaveSynth::OctaveTranspose2, c.octave2);
        r.set (WaveSynth::Mix, c.secondFromMix ? 1.0f : 0.0f);
        r.noteOn (69);
        // 16384 samples at 44100 Hz hold about 163 cycles of 440 Hz, enough to tell the pitch to
        // within 0.2 Hz.
        auto out = r.render (16384);
        EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 0, 16384, 44100.0), c.expected, 0.2);
    }
}

TEST (WaveSynth, MixAndPanPlaceTheOscillators)
{
    auto renderWith = [] (std::initializer_list<std::pair<int, float>> settings)
    {
        WaveRig r;
        r.set (WaveSynth::WaveForm1, 1.0f);  // sine
        r.set (WaveSynth::WaveForm2, 4.0f);  // pulse

        // The case's settings come after the two waveforms, so a case could replace those too, and
        // before the note.
        for (auto [index, value] : settings)
            r.set (index, value);

        r.noteOn (69);
        return r.render (2048);
    };

    // Only oscillator 1, panned hard left.
    auto left = renderWith ({ { WaveSynth::Mix, 0.0f }, { WaveSynth::Pan1, -100.0f } });
    // Hard left has a gain of the square root of 2, about 1.414, on a sine of peak 1, while the
    // right channel is exactly zero. A centred oscillator has a gain of 1 on both sides, as the
    // last case here shows.
    EXPECT_NEAR (peakOf (left, 0), 1.4142135f, 0.001f);
    EXPECT_EQ (peakOf (left, 1), 0.0f);

    // Only oscillator 2: a square of peak 1 (with its corrected edges).
    auto second = renderWith ({ { WaveSynth::Mix, 1.0f } });
    // At sample 20 the phase is 20 * 440 / 44100, about 0.2. That is inside the high half of the
    // square and well away from its edges.
    EXPECT_NEAR (second.getSample (0, 20), 1.0f, 1e-4f);
    EXPECT_EQ (second.getSample (0, 20), second.getSample (1, 20));

    // Second oscillator off: both channels oscillator 1, the pan has no effect.
    auto mono = renderWith ({ { WaveSynth::EnableSecondOscillator, 0.0f }, { WaveSynth::Pan1, -100.0f } });
    // Mix is still at its default of 0.5 here. A peak of 1 and not 0.5 shows that it does not
    // lower the first oscillator while the second is off.
    EXPECT_NEAR (peakOf (mono, 0), 1.0f, 0.001f);

    for (int i = 0; i < 2048; i += 37)
        EXPECT_EQ (mono.getSample (0, i), mono.getSample (1, i));

    // Half and half, centred.
    auto both = renderWith ({});
    // At phase 0.2 the sine is about 0.95 and the square 1, so half of each gives about 0.975.
    EXPECT_NEAR (both.getSample (0, 20), 0.5f * std::sin (2.0 * 3.14159265 * 20.0 * 440.0 / 44100.0) + 0.5f, 1e-3f);
}

TEST (WaveSynth, HardSyncRestartsTheSecondOscillatorWithTheFirst)
{
    for (const bool sync : { true, false })
    {
        // One sample per block, to look at the phases after every step.
        GeneratorRig r ("WaveSynth", 44100.0, 1);
        r.addFlatEnvelope();
        auto& w = r.as<WaveSynth>();
        // An octave plus 37 cents is a ratio of about 2.04. The second oscillator thus does not
        // fit a whole number of cycles into one of the first, and a phase of exactly 0 at a wrap
        // points to the sync.
        w.setAttribute (WaveSynth::OctaveTranspose2, 1.0f, juce::dontSendNotification);
        w.setAttribute (WaveSynth::Detune2, 37.0f, juce::dontSendNotification);
        w.setAttribute (WaveSynth::HardSync, sync ? 1.0f : 0.0f, juce::dontSendNotification);
        r.noteOn (69);

        auto& v = *static_cast<WaveSynthVoice*> (w.getVoiceAt (0));
        int numWraps = 0, numRestarts = 0;
        double last = 0.0;

        for (int i = 0; i < 1000; ++i)
        {
            r.renderBlock();
            const auto p1 = v.getOscillator (0).phase;

            // The phase rises from step to step and becomes smaller only when it wraps, so a drop
            // marks the start of a new cycle.
            if (p1 < last)
            {
                ++numWraps;
                numRestarts += v.getOscillator (1).phase == 0.0 ? 1 : 0;
            }

            last = p1;
        }

        // 1000 samples at 440 / 44100 cycles each are about 9.98 cycles, hence 9 completed wraps.
        EXPECT_EQ (numWraps, 9);
        EXPECT_EQ (numRestarts, sync ? numWraps : 0);
    }
}

TEST (WaveSynth, OscillatorShapes)
{
    // Pulse width 0.5 and 0.25, away from the edges where the corrections act.
    Oscillator square (qb::PolyBLEP::Pulse, 0.001, 0.5);
    square.phase = 0.2;
    EXPECT_DOUBLE_EQ (square.getValue(), 1.0);
    square.phase = 0.7;
    EXPECT_DOUBLE_EQ (square.getValue(), -1.0);

    Oscillator narrow (qb::PolyBLEP::Pulse, 0.001, 0.25);
    narrow.phase = 0.1;
    // A pulse of width 0.25 is shifted so that its mean is zero: 0.25 * 1.5 + 0.75 * -0.5 = 0. At
    // width 0.5 the same rule gives 1 and -1.
    EXPECT_FLOAT_EQ (narrow.getValue(), 1.5f);
    narrow.phase = 0.6;
    EXPECT_FLOAT_EQ (narrow.getValue(), -0.5f);

    // At a quarter of the rate or above every type plays a sine.
    for (int type : { 2, 4, 5, 8, 11, 12, 13 })
    {
        // 11025 / 44100 is exactly 0.25, so this also pins down that the limit itself belongs to
        // the sine range.
        Oscillator high (type, 11025.0 / 44100.0);
        high.phase = 0.1;
        EXPECT_FLOAT_EQ (high.getValue(), (float) std::sin (2.0 * 3.141592653589793 * 0.1)) << type;
    }

    // Every type stays bounded over a cycle; the triangular pulse of width 0 is silent.
    for (int type : { 0, 2, 4, 5, 8, 11, 12, 13, 14 })
    {
        Oscillator o (type, 0.01, 0.3);

        // 100 steps of 0.01 make one full cycle. The phase is advanced here by hand, as getValue
        // is used only to read the value at the current phase.
        for (int i = 0; i < 100; ++i, o.phase = qb::PolyBLEP::wrap (o.phase + o.increment))
            ASSERT_LE (std::abs (o.getValue()), 2.0f) << type;
    }

    Oscillator silent (qb::PolyBLEP::TriangularPulse, 0.01, 0.0);
    silent.phase = 0.3;
    EXPECT_EQ (silent.getValue(), 0.0f);
}

TEST (WaveSynth, DisplaysTheTablesOfBothWaveforms)
{
    WaveRig r;
    auto& w = r.wave();
    EXPECT_EQ (w.getNumWaveformDisplays(), 2);
    EXPECT_EQ (w.shapeDisplayValue (0.0f), -1.0f);

    r.set (WaveSynth::WaveForm2, 4.0f);
    EXPECT_TRUE (w.consumeWaveformUpdate());
    // The flag was cleared by the call before, so it would be set again only if Mix counted as a
    // change of the waveform. It does not.
    r.set (WaveSynth::Mix, 0.2f);
    EXPECT_FALSE (w.consumeWaveformUpdate());

    const float* table = nullptr;
    int n = 0;
    float norm = 0.0f;
    w.getWaveformTableValues (1, &table, n, norm);
    ASSERT_EQ (n, 512);
    // Table values run from 0 to 1, and shapeDisplayValue maps the 0 to -1. With 512 entries and a
    // width of 0.5, entry 100 is in the high half of the pulse and entry 300 in the low half.
    EXPECT_EQ (table[100], 1.0f);
    EXPECT_EQ (table[300], 0.0f);

    w.getWaveformTableValues (0, &table, n, norm);
    // The first oscillator still has its default waveform, whose ramp reaches 128 / 512 = 0.25
    // here.
    EXPECT_FLOAT_EQ (table[128], 0.25f); // the ramp of the sawtooth
}

TEST (WaveSynth, StateRoundTripAndMissingPropertiesReadAsZero)
{
    WaveRig r;
    // The values are in attribute order and each differs from its default, so a property lost on
    // the way cannot pass unnoticed.
    const float values[] = { 1, 2, 15, -40, -1, 6, -7, 30, 0.3f, 0, 0.2f, 0.8f, 1 };

    for (int i = 0; i < 13; ++i)
        r.set (4 + i, values[i]);

    const auto tree = r.wave().exportAsValueTree();

    WaveRig other;
    other.wave().restoreFromValueTree (tree);

    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (other.wave().getAttribute (4 + i), values[i]) << i;

    auto partial = tree.createCopy();
    partial.removeProperty ("Mix", nullptr);
    partial.removeProperty ("WaveForm1", nullptr);
    other.wave().restoreFromValueTree (partial);
    // A missing property reads as 0, not as the default, which would be 0.5 for Mix and 3 for
    // WaveForm1.
    EXPECT_EQ (other.wave().getAttribute (WaveSynth::Mix), 0.0f);
    EXPECT_EQ (other.wave().getAttribute (WaveSynth::WaveForm1), 0.0f);
    // Waveform 0 is outside 1 to 9, so the oscillator keeps the type of the state restored before:
    // waveform 2, the triangle.
    EXPECT_EQ (other.voice (0).getOscillator (0).getType(), qb::PolyBLEP::Triangle);
}

TEST (WaveSynth, RendersWithoutTouchingTheHeap)
{
    WaveRig r;
    r.set (WaveSynth::WaveForm2, 4.0f);
    r.set (WaveSynth::HardSync, 1.0f);
    juce::AudioBuffer<float> out (2, r.blockSize);
    r.noteOn (60);
    // The buffer is made and the first block rendered before counting starts, so what is set up
    // once stays out of the count.
    r.renderBlockInto (out);

    ScopedAllocationCounter counter;

    for (int i = 0; i < 20; ++i)
    {
        // A second note in the counted stretch puts the start of a voice under the same rule as
        // plain rendering.
        if (i == 3)
            r.noteOn (72, 40);

        r.renderBlockInto (out);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}
