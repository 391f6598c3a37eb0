/*
 * Checks core.smoother and core.table through a NodeHarness, in blocks and in frames, against
 * values worked out from their formulas. The smoother is a low pass with one state per voice, y =
 * (1 - c) * x + c * y, where c comes from the smoothing time and a reset or note-on puts y back to
 * DefaultValue. The table node multiplies each sample by the table value found at the sample's
 * magnitude, so the sign is kept. It reads the memory of the table in its slot and leaves the
 * signal unchanged without a long enough one.
 */
#include "dsp_network/core/SignalNodes.h"
#include "data/Table.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** Checks ids, ranges, defaults, steps and skews of a node's parameters in index order. */
struct ParameterCase
{
    const char* id;
    float start, end, def, interval, skew;
};

void expectParameters (NodeHarness& h, std::initializer_list<ParameterCase> cases)
{
    auto specs = h.node()->getParameterDescriptions();
    // The count is checked first because the loop indexes specs by position; a mismatch leaves
    // this helper, not the test that calls it.
    ASSERT_EQ (specs.size(), (int) cases.size());
    int i = 0;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (specs[i].index, i);
        EXPECT_EQ (specs[i].getId(), c.id);
        EXPECT_EQ (specs[i].start, c.start);
        EXPECT_EQ (specs[i].end, c.end);
        EXPECT_EQ (specs[i].defaultValue, c.def);
        EXPECT_FLOAT_EQ (specs[i].interval, c.interval);
        EXPECT_NEAR (specs[i].skew, c.skew, 1e-6);
        ++i;
    }
}

taiv::TaivEvent smootherNoteOn (int note)
{
    return taiv::TaivEvent (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) note, 100);
}

juce::AudioBuffer<float> signalBuffer (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    // The level stays below 1, each channel has its own phase, and every third sample changes
    // sign: fast enough for a low pass to alter it, and with both signs for the shaper.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.9f * std::sin (0.05f * (float) i + (float) c) * (i % 3 == 0 ? -1.0f : 1.0f));

    return b;
}
} // namespace

//==============================================================================
TEST (SmootherNodeTest, BothFormsWithTheirParameters)
{
    for (bool poly : { false, true })
    {
        NodeHarness h ("core.smoother", poly);
        ASSERT_NE (h.node(), nullptr);
        EXPECT_EQ (h.node()->isPolyphonic(), poly);
        EXPECT_FALSE (h.node()->isProcessingTaivEvent());
        EXPECT_EQ (h.node()->getNodeDescription(), "Smoothes the input signal using a low pass filter");
        expectParameters (h, { { "SmoothingTime", 0.0f, 2000.0f, 100.0f, 0.1f, 0.23137821f },
                               { "DefaultValue", 0.0f, 1.0f, 0.0f, 0.0f, 1.0f } });
    }
}

TEST (SmootherNodeTest, CoefficientAndFirstOutputAfterAReset)
{
    EXPECT_NEAR (core::SmootherFilter::coefficientFor (100.0f, 44100.0f), 0.99857628f, 1e-7f);

    for (bool frames : { false, true })
    {
        SCOPED_TRACE (frames ? "frames" : "block");
        NodeHarness h ("core.smoother");
        // The default is set before the reset, which is what loads it into the state.
        h.setParameter ("DefaultValue", 0.5);
        h.prepare (44100.0, 64, 1);
        h.node()->reset();

        auto b = constantBuffer (1, 64, 1.0f);
        frames ? h.processFrames (b) : h.process (b);

        const float c = 0.99857628f;
        // From the state 0.5 and an input of 1: 0.00142372 * 1 + 0.99857628 * 0.5 = 0.50071186.
        EXPECT_NEAR (b.getSample (0, 0), 0.50071186f, 1e-6f);
        EXPECT_NEAR (b.getSample (0, 1), (1.0f - c) + c * b.getSample (0, 0), 1e-6f);
        EXPECT_LT (b.getSample (0, 63), 1.0f);
    }
}

TEST (SmootherNodeTest, OnlyChannelZeroAndTimeZeroPasses)
{
    NodeHarness h ("core.smoother");
    h.prepare (44100.0, 128, 2);
    auto in = signalBuffer (2, 128);
    auto b = in;
    h.process (b);

    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (b.getSample (1, i), in.getSample (1, i)) << i;

    EXPECT_NE (b.getSample (0, 10), in.getSample (0, 10));

    h.setParameter ("SmoothingTime", 0.0);
    auto passed = in;
    // With time 0 the samples pass exactly, even through a block run followed by a frame run on
    // the same buffer.
    h.process (passed);
    h.processFrames (passed);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (passed.getSample (c, i), in.getSample (c, i)) << c << " " << i;
}

TEST (SmootherNodeTest, TimeChangeKeepsTheStateAndDefaultWaitsForAReset)
{
    NodeHarness h ("core.smoother");
    h.setParameter ("DefaultValue", 0.25);
    h.prepare (44100.0, 64, 1);
    h.node()->reset();

    // A constant input equal to the state stays where it is whatever the time.
    auto b = constantBuffer (1, 64, 0.25f);
    h.process (b);
    h.setParameter ("SmoothingTime", 7.0);
    h.process (b);
    h.setParameter ("SmoothingTime", 1500.0);
    h.process (b);
    EXPECT_NEAR (b.getSample (0, 63), 0.25f, 1e-6f);

    // A new default changes nothing until the next reset.
    h.setParameter ("DefaultValue", 0.75);
    auto after = constantBuffer (1, 1, 0.25f);
    h.process (after);
    EXPECT_NEAR (after.getSample (0, 0), 0.25f, 1e-6f);
    h.node()->reset();
    // The buffer still holds about 0.25. From the new state 0.75 and at 1500 ms, one sample pulls
    // the output only slightly towards the input, so it stays above 0.74.
    h.process (after);
    EXPECT_GT (after.getSample (0, 0), 0.74f);

    // With time 0 the default is the state at once.
    h.setParameter ("SmoothingTime", 0.0);
    h.setParameter ("DefaultValue", 0.125);
    // No block and no reset comes between the setter and this check: at time 0 the setter writes
    // the state itself.
    EXPECT_EQ (h.object<core::smoother<1>>()->getFilter (0).y.load(), 0.125f);
}

TEST (SmootherNodeTest, NoteOnRestartsOnlyItsVoice)
{
    NodeHarness h ("core.smoother", true);
    h.setParameter ("DefaultValue", 0.5);
    h.prepare (44100.0, 64, 1);
    auto* s = h.object<core::smoother<256>>();

    {
        // Every voice runs towards 1.
        for (int v : { 2, 3, 4 })
        {
            // The three voices get the same input from the same start, so one value, read from
            // voice 2, serves for voice 4 as well.
            NodeHarness::ScopedVoice voice (h, v);
            auto b = constantBuffer (1, 64, 1.0f);
            h.process (b);
        }
    }

    const float moved = s->getFilter (2).y.load();
    EXPECT_GT (moved, 0.5f);

    {
        NodeHarness::ScopedVoice voice (h, 3);
        auto e = smootherNoteOn (60);
        // The event is handled while voice 3 is current, which is how the node knows whose state
        // to restart.
        h.node()->handleEvent (e);
    }

    EXPECT_EQ (s->getFilter (3).y.load(), 0.5f);
    EXPECT_EQ (s->getFilter (2).y.load(), moved);
    EXPECT_EQ (s->getFilter (4).y.load(), moved);
}

//==============================================================================
TEST (TableNodeTest, OneObjectWithATableSlot)
{
    for (bool poly : { false, true })
    {
        NodeHarness h ("core.table", poly);
        ASSERT_NE (h.node(), nullptr);
        EXPECT_FALSE (h.node()->isPolyphonic());
        EXPECT_EQ (h.node()->getNodeDescription(), "a (symmetrical) lookup table based waveshaper");
        EXPECT_EQ (h.node()->getNumParameters(), 0);
        EXPECT_TRUE (dynamic_cast<ModulationSourceNode*> (h.node())->usesNormalisedModulation());
        ASSERT_NE (h.embeddedData<taiv::SampleLookupTable>(), nullptr);
        // The node holds a pointer into the table's own memory, not a copy.
        EXPECT_EQ (h.object<core::table>()->getTableValues(), h.embeddedData<taiv::SampleLookupTable>()->getReadPointer());
    }
}

TEST (TableNodeTest, ShapesSymmetricallyThroughTheTable)
{
    NodeHarness h ("core.table");
    auto* t = h.embeddedData<taiv::SampleLookupTable>();
    ASSERT_NE (t, nullptr);
    t->setGraphPoints ({ { 0.0f, 0.2f, 0.5f }, { 0.5f, 0.9f, 0.5f }, { 1.0f, 0.4f, 0.5f } }, 3, true);
    const float* v = t->getReadPointer();
    h.prepare (44100.0, 8, 2);

    struct Case { float x, expected; };
    // 0.3 falls at position 153.6 of 512, so the expected value lies 0.6 of the way from entry 153
    // to entry 154.
    const float p = 0.3f * 512.0f;
    const int i = (int) p;
    const float at03 = (v[i + 1] - v[i]) * (p - (float) i) + v[i];
    // 0.5 hits entry 256 exactly. A magnitude of 1 or more uses the last entry, 511, and is still
    // multiplied by the full input: 2 gives 2 * v[511]. Position 511.5 has no entry to its right,
    // so it takes entry 511 without interpolation.
    const Case cases[] = { { 0.0f, 0.0f }, { 0.5f, 0.5f * v[256] }, { -0.5f, -0.5f * v[256] }, { 2.0f, 2.0f * v[511] },
                           { -2.0f, -2.0f * v[511] }, { 0.3f, 0.3f * at03 }, { -0.3f, -0.3f * at03 },
                           { 1.0f, v[511] }, { 511.5f / 512.0f, 511.5f / 512.0f * v[511] } };

    for (bool frames : { false, true })
    {
        juce::AudioBuffer<float> b (2, (int) std::size (cases));

        for (int k = 0; k < (int) std::size (cases); ++k)
        {
            b.setSample (0, k, cases[k].x);
            // The opposite sign on the second channel must give the opposite output.
            b.setSample (1, k, -cases[k].x);
        }

        frames ? h.processFrames (b) : h.process (b);

        for (int k = 0; k < (int) std::size (cases); ++k)
        {
            SCOPED_TRACE (juce::String (cases[k].x) + (frames ? " frames" : " block"));
            EXPECT_FLOAT_EQ (b.getSample (0, k), cases[k].expected);
            EXPECT_FLOAT_EQ (b.getSample (1, k), -cases[k].expected);
        }
    }
}

TEST (TableNodeTest, AllOnesPassesAndNoTableLeavesTheSignal)
{
    NodeHarness h ("core.table");
    auto* t = h.embeddedData<taiv::SampleLookupTable>();
    t->setGraphPoints ({ { 0.0f, 1.0f, 0.5f }, { 1.0f, 1.0f, 0.5f } }, 2, true);
    h.prepare (44100.0, 128, 2);

    const auto in = signalBuffer (2, 128);
    auto b = in;

    // A block puts the table's display position at 0; frames leave it.
    t->getUpdater().setLastDisplayValue (0.7f);
    h.processFrames (b);
    EXPECT_EQ (t->getUpdater().getLastDisplayValue(), 0.7f);
    b = in;
    h.process (b);
    EXPECT_EQ (t->getUpdater().getLastDisplayValue(), 0.0f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i)
            ASSERT_FLOAT_EQ (b.getSample (c, i), in.getSample (c, i));

    // No table, and a view shorter than the 512 values the shaper reads: unchanged.
    auto* node = h.object<core::table>();
    t->setGraphPoints ({ { 0.0f, 0.5f, 0.5f }, { 1.0f, 0.5f, 0.5f } }, 2, true);
    // Zeros, so a shaper that did read this view would silence the signal; the table itself now
    // holds 0.5 and would halve it.
    float shortValues[16] = {};
    snex::ExternalData shortView (t);
    shortView.data = shortValues;
    shortView.numSamples = 16;

    for (auto d : { snex::ExternalData(), shortView })
    {
        node->attachExternalData (d, 0);
        EXPECT_EQ (node->getTableValues(), nullptr);
        auto unchanged = in;
        h.process (unchanged);
        h.processFrames (unchanged);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 128; ++i)
                ASSERT_EQ (unchanged.getSample (c, i), in.getSample (c, i));
    }

    // Back on its table it halves the signal.
    h.slot()->updateExternalData();
    auto halved = in;
    h.process (halved);
    EXPECT_FLOAT_EQ (halved.getSample (0, 5), 0.5f * in.getSample (0, 5));
}

TEST (TableNodeTest, SendsZeroOnceAfterEachReset)
{
    NodeHarness h ("core.table");
    h.prepare (44100.0, 64, 1);
    auto target = new CapturingTarget();
    parameter::dynamic_base::Ptr keep (target);
    ASSERT_TRUE (h.connectModulationOutput (target));

    // Connecting hands the target the output's last value: not counted.
    target->values.clear();
    auto b = constantBuffer (1, 64, 0.5f);
    h.process (b);
    h.processFrames (b);
    EXPECT_TRUE (target->values.empty());

    h.node()->reset();
    // The zero is there before any block runs, and the block and frames that follow add none until
    // the next reset.
    EXPECT_EQ (target->values, std::vector<double> ({ 0.0 }));

    h.process (b);
    h.processFrames (b);
    h.node()->reset();
    h.process (b);
    EXPECT_EQ (target->values, std::vector<double> ({ 0.0, 0.0 }));
}
