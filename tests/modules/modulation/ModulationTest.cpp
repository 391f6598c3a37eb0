/*
 * Drives single modulators through small fixed-output test classes and checks what they make of
 * intensity, polarity, ramps, events and saved state. Most cases build the modulator without a
 * controller and make the calls in the order playback needs: set a value, prepare, follow or
 * render, then read. A setter only stores the intensity; the ramp picks it up when followIntensity
 * or a rendered block runs, and the tests read both sides of that step. The colour test at the end
 * needs a real MainController, because it nests a chain inside an envelope.
 */
#include "TestModulators.h"

#include "controller/MainController.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

using namespace taiv;
using namespace taiv::test;

// Pitch is the one mode here that starts at intensity 0, while gain starts unipolar and pitch and
// pan bipolar. The cast value 3 covers a mode beyond the three named ones used here, which gets
// intensity 1 and unipolar. The mode broadcaster must already hold the mode after construction,
// before setMode was ever called.
TEST (Modulation, ModeDecidesIntensityAndBipolarAtConstruction)
{
    struct Case { Modulation::Mode mode; float intensity; bool bipolar; };

    for (const auto& c : { Case { Modulation::GainMode, 1.0f, false },
                           Case { Modulation::PitchMode, 0.0f, true },
                           Case { Modulation::PanMode, 1.0f, true },
                           Case { (Modulation::Mode) 3, 1.0f, false } })
    {
        FixedVoiceStart m (nullptr, "m", c.mode);
        EXPECT_EQ (m.getIntensity(), c.intensity) << (int) c.mode;
        EXPECT_EQ (m.isBipolar(), c.bipolar) << (int) c.mode;
        EXPECT_EQ (std::get<0> (m.modeBroadcaster.getLastValue()), (int) c.mode);
    }
}

// Gain scales towards 1, as 1 - intensity + intensity * value: intensity 0.5 and value 0 give 0.5,
// and intensity 0 gives 1 whatever the value. The other modes scale towards 0. Bipolar first maps
// 0..1 to -1..1, so value 0 at 0.5 gives -0.5; unipolar 0.5 at 0.5 gives 0.25.
TEST (Modulation, IntensityApplies)
{
    struct Case { Modulation::Mode mode; bool bipolar; float intensity, value, expected; };

    for (const auto& c : { Case { Modulation::GainMode, false, 1.0f, 0.3f, 0.3f },
                           Case { Modulation::GainMode, false, 0.0f, 0.3f, 1.0f },
                           Case { Modulation::GainMode, false, 0.5f, 0.0f, 0.5f },
                           Case { Modulation::PitchMode, true, 1.0f, 1.0f, 1.0f },
                           Case { Modulation::PitchMode, true, 0.5f, 0.0f, -0.5f },
                           Case { Modulation::PanMode, false, 0.5f, 0.5f, 0.25f } })
    {
        FixedVoiceStart m (nullptr, "m", c.mode);
        // Polarity is set explicitly because the constructor derives it from the mode: a pan
        // modulator starts bipolar, and the last case needs it unipolar.
        m.setIsBipolar (c.bipolar);
        m.setIntensity (c.intensity);
        EXPECT_FLOAT_EQ (m.applyIntensity (c.value), c.expected);
    }
}

// 0.125 is 12.5 percent and goes down to the even 12, while 0.135 is about 13.5 and goes up to 14.
// Plain rounding of halves upwards would give 13 for the first.
TEST (Modulation, PercentageTextRoundsHalvesToEven)
{
    struct Case { float v; const char* text; };

    for (const auto& c : { Case { 0.5f, "50%" }, Case { -0.25f, "-25%" }, Case { 0.125f, "12%" }, Case { 0.135f, "14%" },
                           Case { 1.0f, "100%" } })
        EXPECT_EQ (Modulation::getValueAsPercentageText (c.v), juce::String (c.text)) << c.v;
}

// At 1000 Hz, 50 ms are 50 samples, so going from 0.5 to 1.0 takes 50 steps of 0.01.
TEST (Modulation, IntensityRampOfFiftyMilliseconds)
{
    FixedTimeVariant m (nullptr, "tv", Modulation::GainMode);
    m.setIntensity (0.5f); // no ramp prepared yet: jumps with the next block
    m.followIntensity();
    EXPECT_EQ (m.getIntensityRamp().current, 0.5f);

    m.prepareToModulate (1000.0);
    EXPECT_EQ (m.getIntensityRamp().rampLength, 50);

    // The setter only stores the value: the ramp is the audio thread's.
    m.setIntensity (1.0f);
    // Still the old target: until followIntensity runs, the ramp knows nothing of the new value.
    EXPECT_EQ (m.getIntensityRamp().target, 0.5f);
    m.followIntensity();
    EXPECT_EQ (m.getIntensityRamp().target, 1.0f);
    EXPECT_EQ (m.getIntensityRamp().remainingSteps, 50);
    EXPECT_FLOAT_EQ (m.getIntensityRamp().stepSize, 0.01f);
    // Following only sets the ramp up. No sample has been rendered yet, so the current value has
    // not moved.
    EXPECT_EQ (m.getIntensityRamp().current, 0.5f);

    // A sample rate too low for one step makes the change instant.
    m.prepareToModulate (10.0);
    // 50 ms at 10 Hz are half a sample, which leaves a length of 0. Preparing also ends the ramp
    // that was pending, so the current value is at the target of 1.0 at once.
    EXPECT_EQ (m.getIntensityRamp().rampLength, 0);
    EXPECT_EQ (m.getIntensityRamp().current, 1.0f);
}

TEST (Modulation, AnIntensitySetOnAnotherThreadRampsOnTheAudioThread)
{
    // 50 samples of ramp at 1000 Hz; the values are 0, so a gain block is 1 - i.
    FixedTimeVariant m (nullptr, "tv", Modulation::GainMode);
    m.setIntensity (0.25f);
    m.prepareToModulate (1000.0);

    std::array<float, 16> values {}, block {};
    m.setOutputBuffer (values.data(), (int) values.size());

    // Renders one block of 16 samples. Both arrays are refilled each time: zeros as modulation
    // values give a gain of 1 - intensity, and ones in the block let that gain be read straight
    // from it. Four calls cover 64 samples, more than the 50 of a whole ramp.
    const auto renderBlock = [&]
    {
        values.fill (0.0f);
        block.fill (1.0f);
        m.applyTimeModulation (block.data(), 0, (int) block.size());
    };

    // The preparation's own ramp (from the default of 1) runs out first.
    for (int i = 0; i < 4; ++i)
        renderBlock();

    std::atomic<bool> stop { false };

    // Flips the intensity between 0.75 and 0.25 as fast as it can, so the gains 1 - i must stay
    // between 0.25 and 0.75, also when a new target arrives in the middle of a ramp.
    std::thread setter ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            m.setIntensity (i % 2 == 0 ? 0.75f : 0.25f);
            std::this_thread::yield();
        }
    });

    // Collected in a flag and checked after the join: leaving the test early with the thread still
    // joinable would end the program. The small tolerance in the comparison allows for rounding in
    // the summed steps.
    bool withinRange = true;

    for (int i = 0; i < 2000; ++i)
    {
        renderBlock();

        for (const auto g : block)
            withinRange = withinRange && g >= 0.25f - 1.0e-5f && g <= 0.75f + 1.0e-5f;
    }

    // The setter must be gone before the last part, or it could overwrite the 0.5 set there.
    stop.store (true);
    setter.join();
    EXPECT_TRUE (withinRange);

    // The last value set lands exactly once the ramp is through.
    m.setIntensity (0.5f);

    for (int i = 0; i < 4; ++i)
        renderBlock();

    // Compared exactly, not within a tolerance: a finished ramp has to hold the target itself and
    // not the sum of its steps.
    EXPECT_EQ (block.back(), 0.5f);
    EXPECT_EQ (m.getIntensityRamp().remainingSteps, 0);
}

// The starting intensity differs by mode (0 for pitch, 1 for gain and pan), so a ramp that began
// at one fixed number would show up as remaining steps in at least one of them.
TEST (Modulation, FirstPreparationDoesNotFadeTheModulationIn)
{
    for (const auto mode : { Modulation::GainMode, Modulation::PitchMode, Modulation::PanMode })
    {
        FixedTimeVariant m (nullptr, "tv", mode);
        m.prepareToModulate (48000.0);

        EXPECT_EQ (m.getIntensityRamp().remainingSteps, 0) << mode;
        EXPECT_EQ (m.getIntensityRamp().current, m.getIntensity()) << mode;
    }
}

// An envelope is prepared with prepareToPlay, after which a followed intensity lands without
// steps, unlike the 50 ms ramp of a time-variant modulator.
TEST (Modulation, EnvelopePreparationMakesIntensityChangesInstant)
{
    FixedEnvelope e (nullptr, "env", Modulation::GainMode);
    e.prepareToPlay (44100.0, 512);
    e.setIntensity (0.25f);
    e.followIntensity();
    EXPECT_EQ (e.getIntensityRamp().current, 0.25f);
    EXPECT_EQ (e.getIntensityRamp().remainingSteps, 0);
    EXPECT_TRUE (e.isInitialised());
}

// A voice value has three stages: 1 before any start, the value computed by the last note-on once
// the voice starts, and -1 after the stop. The event has to come before startVoice, which only
// hands the computed value to the voice.
TEST (VoiceStartModulator, ValuesPerVoice)
{
    FixedVoiceStart m (nullptr, "vs", Modulation::GainMode, 0.4f);
    EXPECT_EQ (m.getVoiceStartValue (2), 1.0f); // never started

    m.handleEvent (TaivEvent (TaivEvent::Type::Controller, 1, 1, 64));
    EXPECT_EQ (m.startVoice (2), 1.0f); // only note-ons compute

    m.handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
    EXPECT_EQ (m.startVoice (2), 0.4f);
    EXPECT_EQ (m.getVoiceStartValue (2), 0.4f);

    m.stopVoice (2);
    EXPECT_EQ (m.getVoiceStartValue (2), -1.0f);
}

// Held keys are counted as a set: the second note-on for 60 adds nothing, so 60, 60, 64 make two
// keys, and one note-off for 60 releases it. A note-off for a key that is not held must not lower
// the count.
TEST (EnvelopeModulator, HeldKeysWhileMonophonic)
{
    FixedEnvelope e (nullptr, "env", Modulation::GainMode);
    e.setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);

    e.handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
    e.handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
    e.handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 64, 100));
    EXPECT_EQ (e.getNumPressedKeys(), 2);

    e.handleEvent (TaivEvent (TaivEvent::Type::NoteOff, 1, 70, 0)); // not held
    EXPECT_EQ (e.getNumPressedKeys(), 2);

    e.handleEvent (TaivEvent (TaivEvent::Type::NoteOff, 1, 60, 0));
    EXPECT_EQ (e.getNumPressedKeys(), 1);
    EXPECT_FALSE (e.isKeyHeld (60));
    EXPECT_TRUE (e.isKeyHeld (64));

    // One voice is started, yet all-notes-off must stop all 8, not just the running one.
    e.startVoice (3);
    e.handleEvent (TaivEvent (TaivEvent::Type::AllNotesOff, 1, 0, 0));
    EXPECT_EQ (e.getNumPressedKeys(), 0);
    EXPECT_EQ (e.numStops, 8); // every voice stopped
}

// With every MIDI note held the count is 128, one more than the highest note number, so a counter
// or clamp that ends at 127 would fail here.
TEST (EnvelopeModulator, CountsAllKeysHeldAtOnce)
{
    FixedEnvelope e (nullptr, "env", Modulation::GainMode);
    e.setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);

    for (int n = 0; n < 128; ++n)
        e.handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, n, 100));

    EXPECT_EQ (e.getNumPressedKeys(), 128);

    e.handleEvent (TaivEvent (TaivEvent::Type::NoteOff, 1, 0, 0));
    EXPECT_EQ (e.getNumPressedKeys(), 127);

    for (int n = 1; n < 128; ++n)
        e.handleEvent (TaivEvent (TaivEvent::Type::NoteOff, 1, n, 0));

    EXPECT_EQ (e.getNumPressedKeys(), 0);
}

TEST (EnvelopeModulator, AttributesAndDisplayVoice)
{
    FixedEnvelope e (nullptr, "env", Modulation::GainMode);
    EXPECT_EQ (e.getAttribute (EnvelopeModulator::Retrigger), 1.0f);
    EXPECT_EQ (e.getDefaultValue (EnvelopeModulator::Retrigger), 1.0f);
    EXPECT_EQ (e.getDefaultValue (EnvelopeModulator::Monophonic), 0.0f);
    // An index beyond the two attributes reads as 0.
    EXPECT_EQ (e.getAttribute (7), 0.0f);
    EXPECT_EQ (e.getAttributeId (0), juce::Identifier ("Monophonic"));
    EXPECT_EQ (e.getAttributeId (1), juce::Identifier ("Retrigger"));

    // While polyphonic, only the voice started last feeds the display: voice 1 is refused as long
    // as voice 2 is the latest. Switched to monophonic, the same voice 1 passes.
    e.setLastStartedVoice (2);
    e.setCurrentVoice (1);
    EXPECT_FALSE (e.shouldUpdateDisplayValue());
    e.setCurrentVoice (2);
    EXPECT_TRUE (e.shouldUpdateDisplayValue());
    e.setCurrentVoice (1);
    e.setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    EXPECT_TRUE (e.shouldUpdateDisplayValue());
}

TEST (ModulatorState, BipolarIsStoredOutsideGainModeOnly)
{
    {
        FixedVoiceStart gain (nullptr, "g", Modulation::GainMode);
        const auto v = gain.exportAsValueTree();
        EXPECT_FALSE (v.hasProperty ("Bipolar"));
        EXPECT_TRUE (v.hasProperty ("Intensity"));
    }

    // Restoring a state without "Bipolar": bipolar except in mode 3.
    struct Case { Modulation::Mode mode; bool bipolarAfterRestore; };

    for (const auto& c : { Case { Modulation::PitchMode, true }, Case { Modulation::PanMode, true },
                           Case { (Modulation::Mode) 3, false } })
    {
        FixedVoiceStart m (nullptr, "m", c.mode);
        // Starts from the opposite polarity, so that only the restore can bring about the expected
        // one.
        m.setIsBipolar (! c.bipolarAfterRestore);

        juce::ValueTree v ("Processor");
        v.setProperty ("Type", "FixedVoiceStart", nullptr);
        v.setProperty ("ID", "m", nullptr);
        m.restoreFromValueTree (v);
        EXPECT_EQ (m.isBipolar(), c.bipolarAfterRestore) << (int) c.mode;
        // A state without an intensity restores to 1 in pitch mode too, where a new modulator
        // starts at 0.
        EXPECT_EQ (m.getIntensity(), 1.0f); // missing intensity
    }

    FixedVoiceStart pitch (nullptr, "p", Modulation::PitchMode);
    pitch.setIntensity (0.3f);
    pitch.setIsBipolar (false);
    // A new pitch modulator has intensity 0 and is bipolar, so both values checked below can only
    // come from the restored state.
    FixedVoiceStart copy (nullptr, "p", Modulation::PitchMode);
    copy.restoreFromValueTree (pitch.exportAsValueTree());
    EXPECT_FALSE (copy.isBipolar());
    EXPECT_FLOAT_EQ (copy.getIntensity(), 0.3f);
}

// Retrigger is on by default, but a state that lacks the property restores it to off. The missing
// property therefore does not mean the default.
TEST (ModulatorState, EnvelopeWithoutRetriggerRestoresItOff)
{
    FixedEnvelope e (nullptr, "env", Modulation::GainMode);
    auto v = e.exportAsValueTree();
    EXPECT_TRUE (v.hasProperty ("Monophonic"));
    EXPECT_TRUE (v.hasProperty ("Retrigger"));

    v.removeProperty ("Retrigger", nullptr);
    v.setProperty ("Monophonic", true, nullptr);
    e.restoreFromValueTree (v);
    EXPECT_FALSE (e.shouldRetrigger());
    EXPECT_TRUE (e.isMonophonic());
}

// Each nesting level keeps 80 percent of the alpha: 255, then 204, then 163. The red, green and
// blue parts pass through unchanged.
TEST (Modulator, ColourFadesByNestingLevel)
{
    MainController mc;

    {
        FixedEnvelope e (&mc, "env", Modulation::GainMode, 1.0f, true);
        auto* inner = new FixedVoiceStart (&mc, "inner", Modulation::GainMode);
        // The chain takes ownership of the inner modulator. Both die with the envelope at the end
        // of this block, before the messages are pumped and while the controller still exists.
        e.internalChain->getHandler()->add (inner, nullptr);

        e.setColour (juce::Colour (0xFF102030));
        EXPECT_EQ (e.getColour().getAlpha(), 255);
        EXPECT_EQ (e.internalChain->getColour().getAlpha(), 204);
        EXPECT_EQ (inner->getColour().getAlpha(), 163);
        EXPECT_EQ (inner->getColour().withAlpha ((juce::uint8) 255), juce::Colour (0xFF102030));
    }

    pumpMessages();
}
