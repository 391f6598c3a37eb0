/*
 * Exercises LfoModulator as an owning chain would drive it: set attributes, send note events, hand
 * over an output buffer, calculate blocks and compare the samples. The fixture runs most waveform
 * tests at one table unit per sample, so that a sample index doubles as a position in the
 * 512-value cycle and expected values can be worked out by hand. Further tests cover state
 * restoring, tempo sync, the two modulation chains, the display timer, heap use and setters
 * running on a second thread. Key state carries over between steps, because with Legato on a note
 * restarts the phase only when no other key is held.
 */
#include "controller/MainController.h"
#include "core/threads/PooledUIUpdater.h"
#include "modules/ModuleCatalogue.h"
#include "modules/modulators/LfoModulator.h"
#include "modules/modulators/VoiceStartModulators.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include "tests/modules/modulators/ModulatorTestEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{

/** One table unit per sample at 44100 Hz. */
constexpr float unitFrequency = 44100.0f / 512.0f;

// Gives a test a controller and one prepared gain-mode LFO. The LFO is built with a pointer to the
// controller, so the controller is declared first and destroyed last.
struct LfoTest : public ::testing::Test
{
    void SetUp() override { lfo = make (Modulation::GainMode); }

    void TearDown() override
    {
        // The LFO goes first and the messages are pumped afterwards, so that anything it left in
        // the queue is handled while the controller still exists and does not spill into the next
        // test.
        lfo.reset();
        pumpMessages();
    }

    // The mode is fixed at construction, so a pitch-mode test needs its own instance. It comes
    // back prepared for 44100 Hz and blocks of up to 512 samples; a caller that later adds
    // modulators to a chain prepares it again.
    std::unique_ptr<LfoModulator> make (Modulation::Mode m)
    {
        auto l = std::make_unique<LfoModulator> (&mc, "lfo", 1, m);
        l->prepareToPlay (44100.0, 512);
        return l;
    }

    /** Plain settings: no fade, no smoothing, one table unit per sample. */
    void makePlain (LfoModulator& l, int waveform)
    {
        l.setAttribute (LfoModulator::FadeIn, 0.0f, juce::dontSendNotification);
        l.setAttribute (LfoModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
        l.setAttribute (LfoModulator::Frequency, unitFrequency, juce::dontSendNotification);
        l.setAttribute (LfoModulator::WaveFormType, (float) waveform, juce::dontSendNotification);
        // The note comes last so that it starts with the settings above. It also leaves key 60
        // held: with Legato on, a test that needs a restart has to send a note-off before its next
        // note-on.
        l.handleEvent (noteOn (60));
    }

    /** Blocks of at most 512 samples, as the owning chain would ask for them. */
    void run (LfoModulator& l, int n)
    {
        // Writes into the shared block from its start on every call, so a second run overwrites
        // the first. With n = 1000 the loop makes two blocks, 512 samples at offset 0 and 488 at
        // offset 512. n must not exceed the 65536 values of the block.
        for (int start = 0; start < n; start += 512)
        {
            l.setOutputBuffer (block.data() + start, 512);
            l.calculateBlock (0, juce::jmin (512, n - start));
        }
    }

    // Returns a copy, so results stay valid after later runs. The vector allocates, which is why
    // the allocation test calls run instead.
    std::vector<float> compute (LfoModulator& l, int n)
    {
        run (l, n);
        return std::vector<float> (block.begin(), block.begin() + n);
    }

    MainController mc;
    std::unique_ptr<LfoModulator> lfo;
    std::array<float, 65536> block {};
};

// Keeps the pointer it is given rather than copying the values, which lets a test check that the
// display was handed the LFO's own wave table. The count shows how many rebuilds a series of
// changes led to.
struct CountingDisplay : public WaveformComponent::Display
{
    void setDisplayTable (const float* v, int n, float) override
    {
        ++numRebuilds;
        values = v;
        numValues = n;
    }

    int numRebuilds = 0;
    const float* values = nullptr;
    int numValues = 0;
};
} // namespace

TEST_F (LfoTest, IdentityAttributesAndChains)
{
    EXPECT_EQ (lfo->getType().toString(), "LFO");
    EXPECT_EQ (lfo->getName(), "LFO Modulator");
    EXPECT_NE (ModuleCatalogue::findEntry ("LFO")->create, nullptr);

    struct Case
    {
        int index;
        const char* id;
        float value;
    };

    // The position in this table is the attribute index, and the value must be both what a fresh
    // LFO holds and what it reports as its default.
    for (const auto& c : { Case { 0, "Frequency", 3 }, Case { 1, "FadeIn", 1000 }, Case { 2, "WaveFormType", 1 },
                           Case { 3, "Legato", 1 }, Case { 4, "TempoSync", 0 }, Case { 5, "SmoothingTime", 5 },
                           Case { 6, "NumSteps", 16 }, Case { 7, "LoopEnabled", 1 }, Case { 8, "PhaseOffset", 0 },
                           Case { 9, "SyncToMasterClock", 0 } })
    {
        EXPECT_EQ (lfo->getAttributeId (c.index).toString(), c.id);
        EXPECT_EQ (lfo->getAttribute (c.index), c.value) << c.id;
        EXPECT_EQ (lfo->getDefaultValue (c.index), c.value) << c.id;
    }

    // The valid indexes end at 9, so 10 yields the marker -1. Likewise child 2 below is null, as
    // the two chains are the only children.
    EXPECT_EQ (lfo->getDefaultValue (10), -1.0f);
    EXPECT_EQ (lfo->getNumChildProcessors(), 2);
    EXPECT_EQ (lfo->getChain (0)->getId(), "LFO Intensity Mod");
    EXPECT_EQ (lfo->getChain (1)->getId(), "LFO Frequency Mod");
    EXPECT_EQ (lfo->getChildProcessor (2), nullptr);
    EXPECT_TRUE (lfo->getEditorStateIds().contains ("FrequencyChainShown"));

    // The increment counts table units per sample: 3 Hz / 44100 * 512 = 0.03483.
    EXPECT_NEAR (lfo->getPhaseIncrement(), 0.0348299, 1.0e-6);
}

TEST_F (LfoTest, OutsideNumbersTakeTheDefaultOrClamp)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf ("");

    struct Case { int index; float value; float expected; };
    // Two rules are covered. NaN and both infinities fall back to the attribute's default, while
    // huge finite numbers clamp to the nearest end of the range. For a tempo index that range is
    // the one of int; the float literal 2147483647.0f rounds to 2147483648, as does the stored int
    // when it is read back as a float.
    const Case cases[] = {
        { LfoModulator::Frequency, nan, 8.0f }, { LfoModulator::Frequency, inf, 8.0f },
        { LfoModulator::Frequency, -inf, 8.0f }, { LfoModulator::Frequency, 1.0e30f, 2147483647.0f },
        { LfoModulator::Frequency, -1.0e30f, -2147483648.0f },  // beyond the list: the fallback rate
        { LfoModulator::WaveFormType, nan, 1.0f }, { LfoModulator::WaveFormType, inf, 1.0f },
        { LfoModulator::WaveFormType, -inf, 1.0f }, { LfoModulator::WaveFormType, 1.0e30f, (float) LfoModulator::Steps },
        { LfoModulator::WaveFormType, -1.0e30f, (float) LfoModulator::Sine },
        { LfoModulator::NumSteps, nan, 16.0f }, { LfoModulator::NumSteps, inf, 16.0f },
        { LfoModulator::NumSteps, -inf, 16.0f }, { LfoModulator::NumSteps, 1.0e30f, (float) LfoModulator::maxNumSteps },
        { LfoModulator::NumSteps, -1.0e30f, 1.0f },
    };

    for (const auto& c : cases)
    {
        // A new LFO for each case keeps one odd value from hiding the effect of another. TempoSync
        // comes first because it makes Frequency an index with the default 8. The waveform and
        // step count are moved off their defaults 1 and 16, so a result equal to the default
        // proves that it was applied, not that the call was ignored.
        auto l = make (Modulation::GainMode);
        l->setAttribute (LfoModulator::TempoSync, 1.0f, juce::dontSendNotification);
        l->setAttribute (LfoModulator::WaveFormType, 3.0f, juce::dontSendNotification);
        l->setAttribute (LfoModulator::NumSteps, 4.0f, juce::dontSendNotification);
        l->setAttribute (c.index, c.value, juce::dontSendNotification);
        EXPECT_EQ (l->getAttribute (c.index), c.expected) << l->getAttributeId (c.index).toString() << " " << c.value;

        // Reading the attribute back is not enough: the value must also render a whole block
        // without NaN or infinity.
        l->handleEvent (noteOn (60));
        const auto out = compute (*l, 512);
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return std::isfinite (v); }));
    }
}

TEST_F (LfoTest, WaveformsInGainMode)
{
    // Each compute call below covers exactly one cycle of 512 samples, so the next waveform begins
    // at phase 0 whether or not the repeated note restarts the LFO. Other lengths would shift the
    // expected positions.
    makePlain (*lfo, LfoModulator::Sine);
    auto sine = compute (*lfo, 512);
    // In gain mode the sine starts at its maximum and falls: 1 at phase 0, 0.5 after a quarter
    // cycle, 0 after half.
    EXPECT_FLOAT_EQ (sine[0], 1.0f);
    EXPECT_NEAR (sine[128], 0.5f, 1.0e-6f);
    EXPECT_NEAR (sine[256], 0.0f, 1.0e-6f);

    makePlain (*lfo, LfoModulator::Saw);
    auto saw = compute (*lfo, 512);
    EXPECT_EQ (saw[0], 0.0f);
    EXPECT_NEAR (saw[511], 511.0f / 512.0f, 1.0e-6f);

    makePlain (*lfo, LfoModulator::Square);
    auto square = compute (*lfo, 512);
    EXPECT_EQ (square[0], 1.0f);
    EXPECT_EQ (square[255], 1.0f);
    EXPECT_EQ (square[256], 0.0f);
    EXPECT_EQ (square[511], 0.0f);

    makePlain (*lfo, LfoModulator::Triangle);
    auto triangle = compute (*lfo, 512);
    EXPECT_EQ (triangle[0], 1.0f);
    EXPECT_EQ (triangle[128], 0.5f);
}

TEST_F (LfoTest, PitchModeStartsAtZero)
{
    auto pitch = make (Modulation::PitchMode);
    // Made unipolar, the pitch-mode sine begins at 0, where the gain-mode one begins at 1, so a
    // new note starts without an offset.
    pitch->setIsBipolar (false);
    makePlain (*pitch, LfoModulator::Sine);
    EXPECT_NEAR (compute (*pitch, 4)[0], 0.0f, 1.0e-6f);
}

TEST_F (LfoTest, StepsRepeatAndHoldInOneShot)
{
    makePlain (*lfo, LfoModulator::Steps);
    lfo->setAttribute (LfoModulator::NumSteps, 4.0f, juce::dontSendNotification);
    auto* pack = lfo->getSliderPack (0);

    for (int i = 0; i < 4; ++i)
        pack->setValue (i, 0.1f * (float) (i + 1), juce::dontSendNotification);

    // Releasing the key makes the next note-on a first key again, which restarts at step 0 with
    // the values just written.
    lfo->handleEvent (noteOff (60));
    lfo->handleEvent (noteOn (60));
    auto values = compute (*lfo, 512 * 5);

    // One step lasts a full cycle, here 512 samples. Step i therefore covers the samples around i
    // * 512, and the fifth cycle wraps back to step 0 and its value 0.1.
    EXPECT_NEAR (values[0], 0.1f, 1.0e-6f);
    EXPECT_NEAR (values[510], 0.1f, 1.0e-6f);

    // The first sample of a new step (its cycle begins with the next increment) is the mean of both.
    EXPECT_NEAR (values[511], 0.15f, 1.0e-6f);
    EXPECT_NEAR (values[600], 0.2f, 1.0e-6f);
    EXPECT_NEAR (values[3 * 512 + 100], 0.4f, 1.0e-6f);
    EXPECT_NEAR (values[4 * 512 + 100], 0.1f, 1.0e-6f);

    lfo->setAttribute (LfoModulator::LoopEnabled, 0.0f, juce::dontSendNotification);
    lfo->handleEvent (noteOff (60));
    lfo->handleEvent (noteOn (60));
    values = compute (*lfo, 512 * 6);
    // Without looping the sequence stops on its last step, so cycle 5 still gives 0.4 where a loop
    // would have reached step 1 with 0.2.
    EXPECT_NEAR (values[5 * 512 + 200], 0.4f, 1.0e-6f);
}

TEST_F (LfoTest, CustomTableOneShotHoldsTheLastValue)
{
    // The graph is a straight line from 0 to 0.8 over 512 entries, so entry 100 is about 0.8 * 100
    // / 511 = 0.157. After one pass the output stays on entry 511.
    lfo->getTable (0)->setGraphPoints ({ { 0.0f, 0.0f, 0.5f }, { 1.0f, 0.8f, 0.5f } }, 2, true);
    lfo->setAttribute (LfoModulator::LoopEnabled, 0.0f, juce::dontSendNotification);
    makePlain (*lfo, LfoModulator::Custom);

    const auto values = compute (*lfo, 2048);
    EXPECT_NEAR (values[100], 0.8f * 100.0f / 511.0f, 0.003f);
    EXPECT_NEAR (values[1500], lfo->getTable (0)->getLookupValue (511), 1.0e-6f);
    EXPECT_NEAR (values[2047], 0.8f, 1.0e-5f);
}

TEST_F (LfoTest, RandomGivesOneValuePerCycle)
{
    makePlain (*lfo, LfoModulator::Random);
    lfo->setRandomSeed (3);
    const auto values = compute (*lfo, 2048);

    // Sample 511 is left out on purpose: as in the step test, it already blends into the next
    // cycle.
    EXPECT_EQ (values[0], values[510]);
    EXPECT_EQ (values[512], values[1000]);
    EXPECT_NE (values[100], values[600]);
}

TEST_F (LfoTest, FadeInReachesItsHalfwayValue)
{
    lfo->setAttribute (LfoModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
    lfo->handleEvent (noteOn (60));
    run (*lfo, 22050);
    // 22050 samples are half of the default fade of 1000 ms. The value is 0.6755 rather than 0.5,
    // so the fade is a curve that rises faster at the beginning.
    EXPECT_NEAR (lfo->getFadeValue(), 0.6755f, 1.0e-3f);
    // Float steps land on 1 a few samples after the nominal time.
    run (*lfo, 22050 + 100);
    EXPECT_EQ (lfo->getFadeValue(), 1.0f);
}

TEST_F (LfoTest, TempoSyncFrequencies)
{
    lfo->setAttribute (LfoModulator::TempoSync, 1.0f, juce::dontSendNotification);
    EXPECT_EQ (lfo->getDefaultValue (LfoModulator::Frequency), 8.0f);

    // Index 5 is a quarter note and gives 2 Hz, which means 120 BPM: 120 / 60 = 2. Index 8 runs
    // twice as fast and index 0 takes 2 s per cycle. Index 40 lies beyond the list: it reads back
    // unchanged but runs at the fallback rate of 2 Hz.
    for (auto [index, hz] : { std::pair { 5, 2.0f }, std::pair { 8, 4.0f }, std::pair { 0, 0.5f }, std::pair { 19, 2.0f },
                              std::pair { 40, 2.0f } })
    {
        lfo->setAttribute (LfoModulator::Frequency, (float) index, juce::dontSendNotification);
        EXPECT_EQ (lfo->getAttribute (LfoModulator::Frequency), (float) index);
        EXPECT_NEAR (lfo->getFrequencyInHz(), hz, 1.0e-5f) << index;
    }

    // The loop ended on index 40, which has no name in the list, so the label shows Invalid.
    EXPECT_EQ (lfo->getTable (0)->getXValueText (0.5f), "50% of Invalid");
    lfo->setAttribute (LfoModulator::Frequency, 5.0f, juce::dontSendNotification);
    EXPECT_EQ (lfo->getTable (0)->getXValueText (0.5f), "50% of 1/4");

    lfo->setAttribute (LfoModulator::TempoSync, 0.0f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::Frequency, 2.0f, juce::dontSendNotification);
    // With sync off the table's x axis shows time: 2 Hz is a period of 500 ms, and half of it is
    // 250 ms.
    EXPECT_EQ (lfo->getTable (0)->getXValueText (0.5f), "250 ms");

    // A state written with TempoSync on restores the tempo index.
    lfo->setAttribute (LfoModulator::TempoSync, 1.0f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::Frequency, 11.0f, juce::dontSendNotification);
    LfoModulator r (&mc, "r", 1, Modulation::GainMode);
    r.restoreFromValueTree (lfo->exportAsValueTree());
    EXPECT_EQ (r.getAttribute (LfoModulator::TempoSync), 1.0f);
    EXPECT_EQ (r.getAttribute (LfoModulator::Frequency), 11.0f);
}

TEST_F (LfoTest, MasterClockLockWithAStoppedClockStartsEveryBlockAtZero)
{
    makePlain (*lfo, LfoModulator::Saw);
    lfo->setAttribute (LfoModulator::TempoSync, 1.0f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::SyncToMasterClock, 1.0f, juce::dontSendNotification);

    // A free-running saw would have left 0 by the second block. Locked to a clock that does not
    // move, every block computes the same start phase again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (compute (*lfo, 64)[0], 0.0f);
}

TEST_F (LfoTest, LegatoRetriggersOnceAndChainsFollow)
{
    makePlain (*lfo, LfoModulator::Saw);
    run (*lfo, 100);
    lfo->handleEvent (noteOn (62));
    EXPECT_EQ (lfo->getKeysHeld(), 2);
    // The second key does not restart the phase in legato mode, so the saw goes on from about 100
    // / 512 = 0.195.
    EXPECT_GT (compute (*lfo, 1)[0], 0.1f);

    lfo->handleEvent (noteOff (60));
    lfo->handleEvent (noteOff (62));
    // One note-off more than there were note-ons: the count must stop at 0, because a negative
    // count would keep the next note from being seen as the first key.
    lfo->handleEvent (noteOff (62));
    EXPECT_EQ (lfo->getKeysHeld(), 0);

    lfo->setAttribute (LfoModulator::Legato, 0.0f, juce::dontSendNotification);
    lfo->handleEvent (noteOn (60));
    run (*lfo, 100);
    lfo->handleEvent (noteOn (62));
    EXPECT_EQ (compute (*lfo, 1)[0], 0.0f);

    lfo->setBypassed (true, juce::dontSendNotification);
    // Bypassing clears the held keys, so a note-off missed while bypassed cannot block a later
    // restart.
    EXPECT_EQ (lfo->getKeysHeld(), 0);
}

TEST_F (LfoTest, IntensityAndFrequencyChains)
{
    makePlain (*lfo, LfoModulator::Square);
    lfo->getChain (LfoModulator::IntensityChain)->getHandler()->add (new VelocityModulator (&mc, "v", 1, Modulation::GainMode), nullptr);
    lfo->getChain (LfoModulator::FrequencyChain)->getHandler()->add (new VelocityModulator (&mc, "f", 1, Modulation::GainMode), nullptr);
    // The modulators were added after the fixture prepared the LFO, so it is prepared again before
    // they are used.
    lfo->prepareToPlay (44100.0, 512);

    // Releases the key that makePlain left held. Only a first key restarts the LFO, and the
    // velocity of 64 has to be picked up at that restart.
    lfo->handleEvent (noteOff (60));
    lfo->handleEvent (noteOn (60, 64));

    // Frequency halved at retrigger: the first half cycle of the square lasts 512 samples.
    EXPECT_NEAR (lfo->getPhaseIncrement(), 64.0 / 127.0, 1.0e-4);

    // Square low half in gain mode: 0 scaled by velocity 64: y * m + (1 - m).
    const auto values = compute (*lfo, 1024);
    EXPECT_NEAR (values[0], 1.0f, 1.0e-5f);
    // Sample 700 is in the low half of the square: at an increment of 0.504 that half runs from
    // about 256 / 0.504 = 508 to 1016. The formula gives 0 * 0.504 + 0.496 = 0.496.
    EXPECT_NEAR (values[700], 1.0f - 64.0f / 127.0f, 1.0e-4f);
}

TEST_F (LfoTest, StateRoundTripAndMissingProperties)
{
    lfo->setAttribute (LfoModulator::Frequency, 7.5f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::FadeIn, 250.0f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::WaveFormType, 3.0f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::PhaseOffset, 0.25f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::LoopEnabled, 0.0f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::NumSteps, 0.0f, juce::dontSendNotification);
    // There is no sequence of zero steps; 0 clamps to 1.
    EXPECT_EQ (lfo->getAttribute (LfoModulator::NumSteps), 1.0f);

    const auto state = lfo->exportAsValueTree();
    // The stored name is WaveformType, while the attribute id is spelled WaveFormType. The step
    // count is not stored by itself and comes back from the number of values in StepData.
    EXPECT_TRUE (state.hasProperty ("WaveformType"));
    EXPECT_FALSE (state.hasProperty ("NumSteps"));
    EXPECT_EQ (SliderPackData::decodeValues (state["StepData"].toString()).size(), 1);

    LfoModulator r (&mc, "r", 1, Modulation::GainMode);
    r.restoreFromValueTree (state);

    for (int i = 0; i < LfoModulator::numParameters; ++i)
        EXPECT_EQ (r.getAttribute (i), lfo->getAttribute (i)) << i;

    auto missing = state.createCopy();
    for (auto* id : { "Legato", "PhaseOffset", "LoopEnabled", "SmoothingTime" })
        missing.removeProperty (id, nullptr);

    // The saved state had looping off, so switching it on here shows that a missing property
    // leaves the present value alone.
    r.setAttribute (LfoModulator::LoopEnabled, 1.0f, juce::dontSendNotification);
    r.restoreFromValueTree (missing);
    // The absent properties follow two rules: Legato and SmoothingTime become 0, not their
    // defaults 1 and 5, whereas PhaseOffset and LoopEnabled keep what the object had.
    EXPECT_EQ (r.getAttribute (LfoModulator::Legato), 0.0f);
    EXPECT_EQ (r.getAttribute (LfoModulator::PhaseOffset), 0.25f);
    EXPECT_EQ (r.getAttribute (LfoModulator::LoopEnabled), 1.0f);
    EXPECT_EQ (r.getAttribute (LfoModulator::SmoothingTime), 0.0f);
}

TEST_F (LfoTest, DisplayBroadcasterRebuildsOncePerTickAndNotWhileSuspended)
{
    CountingDisplay display;
    // Clears an update left pending by construction, so that the first tick below has nothing to
    // do. The ticks are called by hand, which makes the count independent of real time.
    lfo->consumeWaveformUpdate();
    lfo->addDisplay (&display);
    EXPECT_TRUE (lfo->getUpdateTimer().isTimerRunning());

    lfo->getUpdateTimer().timerCallback();
    EXPECT_EQ (display.numRebuilds, 0);

    lfo->setAttribute (LfoModulator::WaveFormType, 2.0f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::WaveFormType, 3.0f, juce::dontSendNotification);
    // Two changes before a tick merge into one rebuild with the latest waveform, and the second
    // tick finds no pending update.
    lfo->getUpdateTimer().timerCallback();
    lfo->getUpdateTimer().timerCallback();
    EXPECT_EQ (display.numRebuilds, 1);
    EXPECT_EQ (display.values, LfoModulator::getWaveTable (LfoModulator::Saw));
    EXPECT_EQ (display.numValues, 512);
    // The display is bipolar: table values 0 and 1 are drawn at -1 and 1.
    EXPECT_EQ (lfo->shapeDisplayValue (1.0f), 1.0f);
    EXPECT_EQ (lfo->shapeDisplayValue (0.0f), -1.0f);

    // A moving table position is no reason to rebuild; an edit is.
    lfo->getTable (0)->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::DisplayValue, 0.5f, juce::sendNotificationSync);
    EXPECT_FALSE (lfo->isWaveformUpdatePending());
    // The display's own timer is held, or a slow run lets it rebuild while messages are pumped.
    lfo->suspendStateChanged (true);
    lfo->getTable (0)->addTablePoint (0.5f, 0.2f);
    pumpMessages();
    mc.getGlobalUIUpdater()->timerCallback();
    EXPECT_TRUE (lfo->isWaveformUpdatePending());

    // The LFO is already suspended here. A single resume below still restarts the timer, so
    // suspending sets a state and does not count calls.
    lfo->suspendStateChanged (true);
    EXPECT_FALSE (lfo->getUpdateTimer().isTimerRunning());
    lfo->suspendStateChanged (false);
    EXPECT_TRUE (lfo->getUpdateTimer().isTimerRunning());
    lfo->getUpdateTimer().timerCallback();
    // The edit made while suspended was kept as pending and is drawn on the first tick after
    // resuming.
    EXPECT_EQ (display.numRebuilds, 2);

    // The steps are spread over 512 values without interpolation.
    lfo->setAttribute (LfoModulator::WaveFormType, (float) LfoModulator::Steps, juce::dontSendNotification);
    lfo->getUpdateTimer().timerCallback();
    EXPECT_FALSE (lfo->shouldInterpolate());
    EXPECT_EQ (display.numValues, 512);

    // The display lives on the stack and ends before the LFO does, so it must be taken off the
    // list first.
    lfo->removeDisplay (&display);
}

TEST_F (LfoTest, BlocksDoNotAllocate)
{
    lfo->getChain (LfoModulator::IntensityChain)->getHandler()->add (new VelocityModulator (&mc, "v", 1, Modulation::GainMode), nullptr);
    lfo->prepareToPlay (44100.0, 512);
    makePlain (*lfo, LfoModulator::Steps);
    // A first run before the counter starts keeps one-time setup out of the count. Inside the loop
    // the setter and the note events are counted too, so they must stay off the heap as well.
    run (*lfo, 1024);

    ScopedAllocationCounter counter;

    for (int w = 1; w <= 7; ++w)
    {
        lfo->setAttribute (LfoModulator::WaveFormType, (float) w, juce::dontSendNotification);
        lfo->handleEvent (noteOn (60));
        run (*lfo, 8192);
        lfo->handleEvent (noteOff (60));
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST_F (LfoTest, SettersOnAnotherThreadWhileBlocksRun)
{
    lfo->handleEvent (noteOn (60));
    std::atomic<bool> done { false };

    std::thread setter ([&]
    {
        // The different moduli make the attributes change out of step with each other, so the
        // blocks meet many combinations, including tempo indexes beyond the list.
        for (int i = 0; ! done.load(); ++i)
        {
            lfo->setAttribute (LfoModulator::WaveFormType, (float) (1 + i % 7), juce::dontSendNotification);
            lfo->setAttribute (LfoModulator::Frequency, 0.5f + (float) (i % 40), juce::dontSendNotification);
            lfo->setAttribute (LfoModulator::SmoothingTime, (float) (i % 3) * 10.0f, juce::dontSendNotification);
            lfo->setAttribute (LfoModulator::NumSteps, (float) (1 + i % 16), juce::dontSendNotification);
            lfo->setAttribute (LfoModulator::FadeIn, (float) (i % 5) * 20.0f, juce::dontSendNotification);
            lfo->setAttribute (LfoModulator::TempoSync, (float) (i % 2), juce::dontSendNotification);
            lfo->setAttribute (LfoModulator::PhaseOffset, (float) (i % 4) * 0.25f, juce::dontSendNotification);
            lfo->setAttribute (LfoModulator::LoopEnabled, (float) (i % 3 != 0), juce::dontSendNotification);
            lfo->setAttribute (LfoModulator::Legato, (float) (i % 2), juce::dontSendNotification);
            lfo->setAttribute (LfoModulator::SyncToMasterClock, (float) (i % 2), juce::dontSendNotification);
            lfo->tempoChanged (90.0 + (double) (i % 60));
            (void) lfo->getAttribute (LfoModulator::Frequency);
        }
    });

    bool allFinite = true;

    for (int b = 0; b < 400; ++b)
    {
        // Note-ons and note-offs alternate every seventh block, so restarts also happen while the
        // settings change.
        if (b % 7 == 0)
            lfo->handleEvent (b % 14 == 0 ? noteOn (60) : noteOff (60));

        lfo->setOutputBuffer (block.data(), 512);
        lfo->calculateBlock (0, 512);

        // Which setting a block sees depends on thread timing, so no exact value can be expected,
        // only that each sample is finite.
        for (int i = 0; i < 512; ++i)
            allFinite = allFinite && std::isfinite (block[(size_t) i]);
    }

    // The flag has to be set before join, since the setter loops until it sees it.
    done = true;
    setter.join();
    EXPECT_TRUE (allFinite);
}

TEST_F (LfoTest, SetterChangesReachTheNextBlockWithoutANote)
{
    makePlain (*lfo, LfoModulator::Saw);
    run (*lfo, 512);

    lfo->setAttribute (LfoModulator::Frequency, 2.0f * unitFrequency, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::FadeIn, 100.0f, juce::dontSendNotification);
    run (*lfo, 512);

    // Twice the unit frequency means two table units per sample, taken over without a new note.
    EXPECT_NEAR (lfo->getPhaseIncrement(), 2.0, 1.0e-6);
    // The fade constants changed, the fade itself runs on from where it was.
    EXPECT_EQ (lfo->getFadeValue(), 1.0f);

    lfo->tempoChanged (60.0);
    lfo->setAttribute (LfoModulator::TempoSync, 1.0f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::Frequency, 8.0f, juce::dontSendNotification);
    run (*lfo, 512);
    EXPECT_NEAR (lfo->getPhaseIncrement(), (double) lfo->getFrequencyInHz() / 44100.0 * 512.0, 1.0e-9);
}
