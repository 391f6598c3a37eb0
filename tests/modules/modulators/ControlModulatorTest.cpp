/*
 * Feeds synthetic MIDI events to a ControlModulator and a PitchwheelModulator and compares their
 * results with hand-computed numbers. An event passed to handleEvent sets a target value, and
 * calculateBlock then writes samples that move towards it into the fixture's shared buffer. With a
 * SmoothTime of 0 the first sample already equals the target, so several tests switch smoothing
 * off before they check values. The fixture is new for each test, but within a test the target
 * persists, so many expectations depend on the events sent earlier.
 */
#include "modules/MPEData.h"
#include "controller/MainController.h"
#include "modules/modulators/ControlModulator.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include "tests/modules/modulators/ModulatorTestEvents.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace taiv;
using namespace taiv::test;

namespace
{

struct ControlTest : public ::testing::Test
{
    void SetUp() override
    {
        cc = std::make_unique<ControlModulator> (&mc, "cc", 1, Modulation::GainMode);
        cc->prepareToPlay (44100.0, 512);
        cc->setOutputBuffer (block.data(), (int) block.size());
    }

    void TearDown() override
    {
        // cc has to go while mc is still alive; pumping afterwards runs what its destruction may
        // have queued.
        cc.reset();
        pumpMessages();
    }

    // Makes no copy, so unlike compute it adds no heap call of its own and can run inside an
    // allocation count.
    template <typename M>
    void run (M& m, int n)
    {
        m.setOutputBuffer (block.data(), (int) block.size());
        m.calculateBlock (0, n);
    }

    // Returns a copy, so a later render into the shared block can't change the result. n must not
    // exceed 4096, the size of block. The buffer is set on each call because m may be a modulator
    // that SetUp never connected to it.
    template <typename M>
    std::vector<float> compute (M& m, int n)
    {
        m.setOutputBuffer (block.data(), (int) block.size());
        m.calculateBlock (0, n);
        return std::vector<float> (block.begin(), block.begin() + n);
    }

    // Declared before cc so that it is destroyed after it: cc is built with a pointer to it.
    MainController mc;
    std::unique_ptr<ControlModulator> cc;
    std::array<float, 4096> block {};
};
} // namespace

TEST_F (ControlTest, IdentityAttributesAndFreshOutput)
{
    EXPECT_EQ (cc->getType().toString(), "MidiController");
    EXPECT_EQ (cc->getName(), "Midi Controller");

    struct Case
    {
        int index;
        const char* id;
        float value;
    };

    for (const auto& c : { Case { 0, "Inverted", 0.0f }, Case { 1, "UseTable", 0.0f }, Case { 2, "ControllerNumber", 1.0f },
                           Case { 3, "SmoothTime", 200.0f }, Case { 4, "DefaultValue", 0.0f } })
    {
        EXPECT_EQ (cc->getAttributeId (c.index).toString(), c.id);
        EXPECT_EQ (cc->getAttribute (c.index), c.value) << c.id;
        // This is 1.0 for all five and says nothing about the initial state: SmoothTime starts at
        // 200.
        EXPECT_EQ (cc->getDefaultValue (c.index), 1.0f);
    }

    EXPECT_EQ (cc->getAttribute (5), -1.0f);

    // Until an event arrives the output in gain mode is 1.0, although DefaultValue reads 0.
    for (auto v : compute (*cc, 64))
        ASSERT_EQ (v, 1.0f);
}

TEST_F (ControlTest, SourcesNormaliseTheirValues)
{
    cc->setAttribute (ControlModulator::SmoothTime, 0.0f, juce::dontSendNotification);

    struct Case
    {
        int number;
        TaivEvent event;
        float expected;
    };

    const auto after = TaivEvent (TaivEvent::Type::Aftertouch, 1, 60, 127);
    // The rows form a sequence. Where the event does not match the selected source, the value left
    // by the row before is expected: with number 1 selected, controller 2 at 0 leaves 64 / 127
    // standing. Numbers 128 and 129 select aftertouch and the pitch wheel.
    const auto cases = { Case { 1, controller (1, 64), 64.0f / 127.0f },   Case { 1, controller (2, 0), 64.0f / 127.0f },
                         Case { 129, pitchBend (8192), 8192.0f / 16383.0f }, Case { 129, pitchBend (16383), 1.0f },
                         Case { 128, after, 1.0f },                          Case { 128, controller (1, 0), 1.0f },
                         Case { 129, TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 0), 1.0f } };

    for (const auto& c : cases)
    {
        cc->setAttribute (ControlModulator::ControllerNumber, (float) c.number, juce::dontSendNotification);
        cc->handleEvent (c.event);
        EXPECT_NEAR (cc->getTargetValue(), c.expected, 1.0e-5f) << c.number;
        EXPECT_NEAR (compute (*cc, 4)[0], c.expected, 1.0e-5f);
    }

    // Checks the quotients themselves. The wheel centre 8192 lies just above one half because the
    // divisor is the highest position, 16383.
    EXPECT_NEAR (64.0f / 127.0f, 0.50394f, 1.0e-5f);
    EXPECT_NEAR (8192.0f / 16383.0f, 0.50003f, 1.0e-5f);
}

TEST_F (ControlTest, InversionTableAndDefaultValue)
{
    cc->setAttribute (ControlModulator::Inverted, 1.0f, juce::dontSendNotification);
    cc->handleEvent (controller (1, 127));
    EXPECT_EQ (cc->getTargetValue(), 0.0f);

    cc->setAttribute (ControlModulator::Inverted, 0.0f, juce::dontSendNotification);
    cc->setAttribute (ControlModulator::UseTable, 1.0f, juce::dontSendNotification);
    cc->handleEvent (controller (1, 127));
    // The full value 1.0 reads index 511 of the table, so the comparison holds for whatever curve
    // it contains.
    EXPECT_EQ (cc->getTargetValue(), cc->getTable (0)->getLookupValue (511));

    cc->setAttribute (ControlModulator::UseTable, 0.0f, juce::dontSendNotification);
    cc->setAttribute (ControlModulator::Inverted, 1.0f, juce::dontSendNotification);
    cc->setAttribute (ControlModulator::DefaultValue, 127.0f, juce::dontSendNotification);
    // Setting DefaultValue moves the target at once, without an event: 127 becomes 1.0 and the
    // inversion makes it 0.
    EXPECT_EQ (cc->getTargetValue(), 0.0f);

    // The default rides on a controller event, also for the pitch wheel.
    cc->setAttribute (ControlModulator::Inverted, 0.0f, juce::dontSendNotification);
    cc->setAttribute (ControlModulator::ControllerNumber, 129.0f, juce::dontSendNotification);
    cc->setAttribute (ControlModulator::DefaultValue, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (cc->getTargetValue(), 0.0f);

    EXPECT_EQ (cc->getTable (0)->getXValueText (0.5f), "64");
}

TEST_F (ControlTest, SmootherGlidesWithTheDocumentedPole)
{
    // At rest at 0, then a jump to 1.
    cc->setAttribute (ControlModulator::DefaultValue, 0.0f, juce::dontSendNotification);
    cc->setAttribute (ControlModulator::SmoothTime, 0.0f, juce::dontSendNotification);
    // The output starts at 1.0, where a jump to 1 would show no glide. Rendering while the time is
    // 0 brings the smoother itself down to 0 before the time is raised again.
    compute (*cc, 8);
    cc->setAttribute (ControlModulator::SmoothTime, 200.0f, juce::dontSendNotification);

    // Agrees with exp(-2 * pi * f / 44100) for f = 1000 / 200 ms = 5 Hz, an exponent of about
    // -0.000712.
    EXPECT_NEAR (cc->getSmoother().getPole(), 0.999288f, 1.0e-6f);

    cc->handleEvent (controller (1, 127));
    const auto values = compute (*cc, 3);
    // From 0, the first step covers 1 - pole of the way to 1: 1 - 0.999288 = 0.000712.
    EXPECT_NEAR (values[0], 0.000712f, 1.0e-6f);
    EXPECT_GT (values[1], values[0]);

    // Time 0: the first sample is the target.
    cc->setAttribute (ControlModulator::SmoothTime, 0.0f, juce::dontSendNotification);
    cc->handleEvent (controller (1, 0));
    EXPECT_EQ (compute (*cc, 2)[0], 0.0f);

    // A negative time clamps to 0 instead of a pole above 1.
    cc->setAttribute (ControlModulator::SmoothTime, -50.0f, juce::dontSendNotification);
    EXPECT_EQ (cc->getAttribute (ControlModulator::SmoothTime), 0.0f);
    cc->handleEvent (controller (1, 127));
    EXPECT_EQ (compute (*cc, 2)[0], 1.0f);
}

TEST_F (ControlTest, MpeModeListensToChannelOneOnly)
{
    cc->setAttribute (ControlModulator::SmoothTime, 0.0f, juce::dontSendNotification);
    auto& mpe = mc.getMidiControllerAutomationHandler().getMPEData();
    mpe.setMpeMode (true);
    pumpMessages();

    // The third argument is the channel. On channel 2 the 0 is ignored and the target keeps its
    // initial 1.0; on channel 1 the same value gets through.
    cc->handleEvent (controller (1, 0, 2));
    EXPECT_EQ (cc->getTargetValue(), 1.0f);
    cc->handleEvent (controller (1, 0, 1));
    EXPECT_EQ (cc->getTargetValue(), 0.0f);

    mpe.setMpeMode (false);
    pumpMessages();
    // With the mode off, channel 2 counts again and moves the target from 0 to 1.
    cc->handleEvent (controller (1, 127, 2));
    EXPECT_EQ (cc->getTargetValue(), 1.0f);
}

TEST_F (ControlTest, LearnModeTakesTheNextSource)
{
    cc->setAttribute (ControlModulator::SmoothTime, 0.0f, juce::dontSendNotification);
    cc->enableLearnMode();
    // A note can't be learned as a source, so learning stays on until the pitch bend below, which
    // selects 129.
    cc->handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
    EXPECT_TRUE (cc->isLearnModeOn());

    cc->handleEvent (pitchBend (16383));
    EXPECT_FALSE (cc->isLearnModeOn());
    EXPECT_EQ (cc->getAttribute (ControlModulator::ControllerNumber), 129.0f);
    EXPECT_EQ (cc->getTargetValue(), 1.0f);
}

TEST_F (ControlTest, StateRoundTripAndMissingProperties)
{
    cc->setAttribute (ControlModulator::ControllerNumber, 7.0f, juce::dontSendNotification);
    cc->setAttribute (ControlModulator::SmoothTime, 50.0f, juce::dontSendNotification);
    cc->setAttribute (ControlModulator::UseTable, 1.0f, juce::dontSendNotification);
    cc->setAttribute (ControlModulator::DefaultValue, 100.0f, juce::dontSendNotification);
    // A falling line, so the restored target shows which table it was read from: 100 / 127 is
    // about 0.787 on the default line, but would be about 0.213 on this one.
    cc->getTable (0)->setGraphPoints ({ { 0.0f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } }, 2, true);

    const auto state = cc->exportAsValueTree();
    EXPECT_TRUE (state.hasProperty ("ControllerTableData"));
    EXPECT_FALSE (state.hasProperty ("Bipolar"));

    ControlModulator r (&mc, "r", 1, Modulation::GainMode);
    r.restoreFromValueTree (state);

    for (int i = 0; i < ControlModulator::numParameters; ++i)
        EXPECT_EQ (r.getAttribute (i), cc->getAttribute (i)) << i;

    EXPECT_EQ (r.getTable (0)->exportData(), cc->getTable (0)->exportData());
    // The default value is applied before the table is restored: it still reads the default line.
    EXPECT_NEAR (r.getTargetValue(), 100.0f / 127.0f, 0.003f);

    // Plain copies of a ValueTree share their data, so without createCopy the removals would strip
    // state as well.
    auto missing = state.createCopy();
    missing.removeProperty ("ControllerTableData", nullptr);
    missing.removeProperty ("SmoothTime", nullptr);
    // r still holds 50 ms from the first restore. A missing SmoothTime therefore writes 0; it
    // neither keeps the old value nor returns to the initial 200.
    r.restoreFromValueTree (missing);
    EXPECT_EQ (r.getTable (0)->exportData(), "");
    EXPECT_EQ (r.getAttribute (ControlModulator::SmoothTime), 0.0f);
}

TEST_F (ControlTest, PitchWheelModulator)
{
    PitchwheelModulator pw (&mc, "pw", 1, Modulation::PitchMode);
    pw.prepareToPlay (44100.0, 512);

    EXPECT_EQ (pw.getType().toString(), "PitchWheel");
    EXPECT_EQ (pw.getName(), "Pitch Wheel Modulator");
    EXPECT_EQ (pw.getAttribute (PitchwheelModulator::SmoothTime), 200.0f);
    EXPECT_EQ (pw.getAttribute (3), -1.0f);
    // In pitch mode the value before any event is the middle, 0.5, not the 1.0 of gain mode.
    EXPECT_EQ (compute (pw, 4)[0], 0.5f);

    pw.setAttribute (PitchwheelModulator::SmoothTime, 0.0f, juce::dontSendNotification);

    for (auto [position, expected] : { std::pair { 16383, 1.0f }, std::pair { 0, 0.0f }, std::pair { 8192, 8192.0f / 16383.0f } })
    {
        pw.handleEvent (pitchBend (position));
        EXPECT_EQ (compute (pw, 4)[3], expected) << position;
    }

    pw.setAttribute (PitchwheelModulator::Inverted, 1.0f, juce::dontSendNotification);
    pw.handleEvent (pitchBend (16383));
    EXPECT_EQ (pw.getTargetValue(), 0.0f);

    EXPECT_EQ (pw.getTable (0)->getXValueText (0.5f), "0");
    EXPECT_EQ (pw.getTable (0)->getXValueText (1.0f), "8192");
    EXPECT_EQ (pw.getTable (0)->getXValueText (0.0f), "-8192");

    // A change within 0.001 is taken over at once, even with smoothing.
    pw.setAttribute (PitchwheelModulator::Inverted, 0.0f, juce::dontSendNotification);
    pw.handleEvent (pitchBend (8192));
    // Settles the smoother on 8192 / 16383 while the time is still 0. The move to 8200 is then 8 /
    // 16383, about 0.00049 and so below the limit.
    compute (pw, 4);
    pw.setAttribute (PitchwheelModulator::SmoothTime, 200.0f, juce::dontSendNotification);
    pw.handleEvent (pitchBend (8200));
    EXPECT_EQ (compute (pw, 4)[0], 8200.0f / 16383.0f);

    auto& mpe = mc.getMidiControllerAutomationHandler().getMPEData();
    mpe.setMpeMode (true);
    pumpMessages();
    pw.handleEvent (pitchBend (0, 2));
    EXPECT_EQ (pw.getTargetValue(), 8200.0f / 16383.0f);
    pw.handleEvent (pitchBend (0, 1));
    EXPECT_EQ (pw.getTargetValue(), 0.0f);
    mpe.setMpeMode (false);

    pw.setAttribute (PitchwheelModulator::SmoothTime, -1.0f, juce::dontSendNotification);
    EXPECT_EQ (pw.getAttribute (PitchwheelModulator::SmoothTime), 0.0f);

    pw.setAttribute (PitchwheelModulator::UseTable, 1.0f, juce::dontSendNotification);
    const auto state = pw.exportAsValueTree();
    EXPECT_TRUE (state.hasProperty ("PitchwheelTableData"));
    EXPECT_TRUE (state.hasProperty ("Bipolar"));
    PitchwheelModulator r (&mc, "r", 1, Modulation::PitchMode);
    r.restoreFromValueTree (state);
    EXPECT_EQ (r.getAttribute (PitchwheelModulator::UseTable), 1.0f);
    EXPECT_EQ (r.getAttribute (PitchwheelModulator::Inverted), 0.0f);
}

TEST_F (ControlTest, BlocksDoNotAllocate)
{
    PitchwheelModulator pw (&mc, "pw", 1, Modulation::GainMode);
    pw.prepareToPlay (44100.0, 512);
    cc->setAttribute (ControlModulator::UseTable, 1.0f, juce::dontSendNotification);
    cc->handleEvent (controller (1, 3));
    // compute allocates the vector it returns, so it is called before the counter exists.
    compute (*cc, 64);

    ScopedAllocationCounter counter;

    // The changing values give both modulators a new target in each pass; i * 300 ends at 14700,
    // inside the wheel's range.
    for (int i = 0; i < 50; ++i)
    {
        cc->handleEvent (controller (1, i));
        pw.handleEvent (pitchBend (i * 300));
        run (*cc, 256);
        run (pw, 256);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}
