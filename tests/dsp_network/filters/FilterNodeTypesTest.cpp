/*
 * Runs the same set of checks over six further filter types, mostly from tables of paths and
 * expected values. Each case builds its own harness, sets parameters through the node and compares
 * the sound with a bare filter, or the published curve with directly computed coefficients. The
 * later tests go into setter limits, voice selection, mode values outside the list and heap use.
 * As the display data changes on the updater's timer callback, the tests trigger that by hand
 * between a setter and a read.
 */
#include "dsp_network/filters/FilterNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
// Shared by the tests that hold for each of these types alike: creation, bypass and allocation.
// Types that need their own mode or expected values are listed in the tests themselves.
const char* const newTypePaths[] = { "filters.svf_eq", "filters.ladder", "filters.ring_mod",
                                     "filters.moog", "filters.allpass", "filters.linkwitzriley" };

/** The node's filter of voice 0, whatever its type, through its common shell. */
template <class Node> struct NodeAccess
{
    static Node* of (NodeHarness& h) { return h.object<Node>(); }
};

/** The same block through a bare filter with the node's defaults and settings. */
template <class SubType>
juce::AudioBuffer<float> throughBareFilter (const juce::AudioBuffer<float>& in, double sampleRate, int mode, double frequency, double q)
{
    // Gain is not set, so for modes that use it, such as the peak of svf_eq, the filter's own
    // default has to agree with what the node sends.
    taiv::MultiChannelFilter<SubType> f;
    f.setType (mode);
    f.setFrequency (frequency);
    f.setQ (q);
    f.setSmoothing (0.01);
    f.setNumChannels (in.getNumChannels());
    f.setSampleRate (sampleRate);
    f.reset();

    // Filters a copy through a view of it, so the caller's input stays available for the second
    // comparison.
    auto out = in;
    taiv::FilterRenderData r (out);
    f.process (r);
    return out;
}

// Sets the node up by parameter name and the reference by direct calls, then expects the same
// samples. The mode goes to both as the same index, so a node that mapped it differently would
// fail.
template <class SubType> void expectNodeRunsItsFilter (const char* path, int mode)
{
    for (double sampleRate : { 44100.0, 48000.0 })
    {
        NodeHarness h (path);
        h.setParameter ("Mode", (double) mode);
        h.setParameter ("Frequency", 1500.0);
        h.setParameter ("Q", 2.0);
        h.prepare (sampleRate, 256, 2);

        const auto in = taiv::test::noiseBuffer (2, 256, 3);
        auto b = in;
        h.process (b);
        EXPECT_TRUE (taiv::test::sameSamples (b, throughBareFilter<SubType> (in, sampleRate, mode, 1500.0, 2.0))) << path << " " << sampleRate;
        // Guards the check above: if neither the node nor the bare filter changed anything, their
        // outputs would match as well.
        EXPECT_FALSE (taiv::test::sameSamples (b, in)) << path;
    }
}
} // namespace

//==============================================================================
TEST (FilterNodeTypesTest, EveryNewTypeIsCreatedInBothForms)
{
    for (auto path : newTypePaths)
        for (bool poly : { false, true })
        {
            // The network kind is the one thing that differs between the two rounds, so both forms
            // must come from the same path.
            NodeHarness h (path, poly);
            ASSERT_NE (h.node(), nullptr) << path;
            EXPECT_EQ (h.node()->isPolyphonic(), poly) << path;
            EXPECT_EQ (h.node()->getNodeDescription(), "A filter node");
            EXPECT_EQ (h.node()->getParameterDescriptions().size(), 6);
            // The display data has to exist in the polyphonic form too, where many filters share
            // one curve.
            EXPECT_NE (h.embeddedData<taiv::FilterDataObject>(), nullptr) << path;
        }
}

TEST (FilterNodeTypesTest, ModeParametersOfTheNewTypes)
{
    struct Case
    {
        const char* path;
        juce::StringArray names;
        float end, interval;
    };

    // One name keeps the plain 0 .. 1 range without a step.
    const Case cases[] = {
        { "filters.svf_eq", { "LowPass", "HighPass", "LowShelf", "HighShelf", "Peak" }, 4.0f, 1.0f },
        { "filters.ladder", { "LP24" }, 1.0f, 0.0f },
        { "filters.ring_mod", { "RingMod" }, 1.0f, 0.0f },
        { "filters.moog", { "One Pole", "Two Poles", "Four Poles" }, 2.0f, 1.0f },
        { "filters.allpass", { "All Pass" }, 1.0f, 0.0f },
        { "filters.linkwitzriley", { "LP", "HP", "AP" }, 2.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        NodeHarness h (c.path);
        // Mode is the fifth parameter for each of these types, and the id check below confirms the
        // position.
        const auto mode = h.node()->getParameterDescriptions()[4];
        EXPECT_EQ (mode.getId(), "Mode");
        EXPECT_EQ (mode.valueNames, c.names) << c.path;
        EXPECT_FLOAT_EQ (mode.start, 0.0f);
        EXPECT_FLOAT_EQ (mode.end, c.end) << c.path;
        EXPECT_FLOAT_EQ (mode.interval, c.interval) << c.path;
        EXPECT_FLOAT_EQ (mode.defaultValue, 0.0f);
    }
}

TEST (FilterNodeTypesTest, NodesRunTheirFilters)
{
    // The last argument is an index into the type's mode names: 4 is "Peak" here, 2 is "Four
    // Poles" for moog and 1 is "HP" for the crossover. Types with a single name use 0.
    expectNodeRunsItsFilter<taiv::StateVariableEqSubType> ("filters.svf_eq", 4);
    expectNodeRunsItsFilter<taiv::LadderSubType> ("filters.ladder", 0);
    expectNodeRunsItsFilter<taiv::RingmodFilterSubType> ("filters.ring_mod", 0);
    expectNodeRunsItsFilter<taiv::MoogFilterSubType> ("filters.moog", 2);
    expectNodeRunsItsFilter<taiv::PhaseAllpassSubType> ("filters.allpass", 0);
    expectNodeRunsItsFilter<taiv::LinkwitzRiley> ("filters.linkwitzriley", 1);
}

TEST (FilterNodeTypesTest, DisabledNodesPassAudioAndPublishZeros)
{
    for (auto path : newTypePaths)
    {
        NodeHarness h (path);
        h.prepare (44100.0, 64, 2);
        h.setParameter ("Enabled", 0.0);

        const auto in = taiv::test::noiseBuffer (2, 64, 1);
        auto b = in;
        h.process (b);
        // Runs on the output of the block pass, so one comparison covers both paths.
        h.processFrames (b);
        EXPECT_TRUE (taiv::test::sameSamples (b, in)) << path;

        h.mc.getGlobalUIUpdater()->timerCallback();
        EXPECT_EQ (h.embeddedData<taiv::FilterDataObject>()->getCoefficients (0), taiv::FilterCoefficients {}) << path;

        // Enabling must publish a curve again by itself, as no other parameter is touched before
        // the timer runs.
        h.setParameter ("Enabled", 1.0);
        h.mc.getGlobalUIUpdater()->timerCallback();
        EXPECT_NE (h.embeddedData<taiv::FilterDataObject>()->getCoefficients (0), taiv::FilterCoefficients {}) << path;
    }
}

TEST (FilterNodeTypesTest, DisplayCurvesOfTheNodes)
{
    struct Case
    {
        const char* path;
        double mode;
        taiv::FilterDisplayKind kind;
    };

    using K = taiv::FilterDisplayKind;
    // The kind belongs to the mode and not just to the type: the crossover shows a different curve
    // for each of its three modes.
    const Case cases[] = {
        { "filters.linkwitzriley", 0.0, K::ButterworthLowPass }, { "filters.linkwitzriley", 1.0, K::HighPass },
        { "filters.linkwitzriley", 2.0, K::AllPass },            { "filters.ladder", 0.0, K::LowPass },
        { "filters.ring_mod", 0.0, K::AllPass },
        { "filters.allpass", 0.0, K::AllPass },                  { "filters.moog", 1.0, K::LowPass },
        { "filters.svf_eq", 2.0, K::LowShelf },                  { "filters.svf_eq", 4.0, K::Peak },
    };

    for (const auto& c : cases)
    {
        NodeHarness h (c.path);
        // The sample rate has to be known before the curve is read, because the same frequency
        // gives other coefficients at another rate.
        h.prepare (48000.0, 64, 2);
        h.setParameter ("Frequency", 2000.0);
        h.setParameter ("Q", 3.0);
        h.setParameter ("Gain", 6.0);
        h.setParameter ("Mode", c.mode);
        // One callback after all four changes is enough; the curve read below must reflect the
        // last state of each setting.
        h.mc.getGlobalUIUpdater()->timerCallback();

        // The reference takes gain as a factor, so 6 dB is passed as 10^(6 / 20) = 10^0.3, about
        // 1.995.
        const auto expected = taiv::computeFilterCoefficients (c.kind, 2000.0, 3.0, (float) std::pow (10.0, 0.3), 48000.0);
        const auto shown = h.embeddedData<taiv::FilterDataObject>()->getCoefficients (0);

        for (size_t i = 0; i < 5; ++i)
            EXPECT_NEAR (shown[i], expected[i], 1.0e-6f) << c.path << " mode " << c.mode << " b/a " << i;
    }
}

//==============================================================================
TEST (FilterNodeTypesTest, SettersOfThePolyphonicCrossover)
{
    NodeHarness h ("filters.linkwitzriley", true);
    auto* obj = h.object<filters::linkwitzriley_poly>();
    ASSERT_NE (obj, nullptr);
    auto& hub = h.embeddedData<taiv::FilterDataObject>()->getUpdater();
    using E = taiv::ComplexDataUIUpdaterBase::EventType;

    struct Case
    {
        // Chooses the setter below: 0 is the frequency, 1 is Q and any other number is the gain.
        int parameter;
        // The stored value is what the filter reports back; for the gain that is a factor, while
        // the input is in decibels.
        double value, stored;
    };

    // Values beyond a limit are clamped: 10 Hz becomes 20, and a frequency that is not a number
    // also becomes 20. Gain is clamped at the top before conversion, so 30 dB is stored as the
    // factor 18, not as the factor for 18 dB. At the bottom, -100 dB gives zero, while -99.9 still
    // converts to 10^-4.995 = 1.0116e-5.
    const Case cases[] = {
        { 0, 10.0, 20.0 },  { 0, 25000.0, 20000.0 }, { 0, std::nan (""), 20.0 }, { 1, 10.0, 9.999 },
        { 1, 0.0, 0.3 },    { 2, -100.0, 0.0 },      { 2, -99.9, 1.0116e-5 },     { 2, 30.0, 18.0 },
        { 2, 0.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        // Clears the event of the previous case; otherwise its leftover would satisfy the check
        // for a new one.
        h.mc.getGlobalUIUpdater()->timerCallback();
        ASSERT_EQ (hub.getPendingEvent(), E::Idle);

        switch (c.parameter)
        {
            case 0: obj->setFrequency (c.value); break;
            case 1: obj->setQ (c.value); break;
            default: obj->setGain (c.value); break;
        }

        EXPECT_EQ (hub.getPendingEvent(), E::ContentEdit);

        // No voice is selected, so the value must arrive in every filter, sampled here at three
        // indexes.
        for (int v : { 0, 5, 255 })
        {
            auto& f = obj->getFilter (v);
            const auto stored = c.parameter == 0 ? f.getFrequency() : c.parameter == 1 ? f.getQ() : f.getGain();
            // The tolerance scales with the expected value. For the zero gain it is zero too, so
            // that case must match exactly, and for Q it is just under 0.001, so an unclamped 10.0
            // would not pass as 9.999.
            EXPECT_NEAR (stored, c.stored, 1.0e-4 * c.stored) << c.parameter << " " << c.value << " voice " << v;
        }
    }

    // Smoothing posts nothing; 0.1 s at 44.1 kHz is 68 steps of 64 samples.
    h.prepare (44100.0, 64, 2);
    h.mc.getGlobalUIUpdater()->timerCallback();
    obj->setSmoothing (0.1);
    EXPECT_EQ (hub.getPendingEvent(), E::Idle);
    auto b = taiv::test::noiseBuffer (2, 64, 2);
    h.process (b);
    // 0.1 * 44100 = 4410 samples, and 4410 / 64 = 68.9, cut to 68 whole steps.
    EXPECT_EQ (obj->getFilter (0).getSmoothingSteps(), 68);

    // A mode with the same integer part changes nothing more.
    obj->setMode (1.7);
    // Processing brings the coefficients up to date, so the count taken next is a settled starting
    // point.
    h.process (b);
    const auto updates = obj->getFilter (0).getNumCoefficientUpdates();
    EXPECT_FALSE (obj->getFilter (0).isDirty());
    obj->setMode (1.2);
    EXPECT_EQ (obj->getFilter (0).getType(), 1);
    // An update is counted while processing, so a block has to run before the count can show that
    // 1.2 caused none after 1.7.
    h.process (b);
    EXPECT_EQ (obj->getFilter (0).getNumCoefficientUpdates(), updates);

    // Inside voice 5 only voice 5 changes. (Prepare sent the parameters' own
    // values to every voice again.)
    const auto before = obj->getFilter (4).getFrequency();

    {
        NodeHarness::ScopedVoice voice (h, 5);
        obj->setFrequency (3000.0);
        obj->setMode (2.0);
    }

    EXPECT_DOUBLE_EQ (obj->getFilter (5).getFrequency(), 3000.0);
    EXPECT_EQ (obj->getFilter (5).getType(), 2);
    EXPECT_DOUBLE_EQ (obj->getFilter (4).getFrequency(), before);
    // Without this, voice 4 could hold 3000 already and the comparison above would prove nothing.
    EXPECT_NE (before, 3000.0);
    // Voice 6 still has mode 1 from the call made outside any voice; the change to 2 was limited
    // to voice 5.
    EXPECT_EQ (obj->getFilter (6).getType(), 1);
}

TEST (FilterNodeTypesTest, ModeValuesFromOutsideAreCheckedBeforeTheyBecomeAMode)
{
    NodeHarness h ("filters.svf_eq");
    auto* obj = h.object<filters::svf_eq>();

    struct Case
    {
        double value;
        int mode;
    };

    // What is not a finite number gives the first mode; the rest is truncated
    // toward zero and reaches the filter type even beyond the list.
    const Case cases[] = { { std::numeric_limits<double>::quiet_NaN(), 0 },
                           { std::numeric_limits<double>::infinity(), 0 },
                           { -std::numeric_limits<double>::infinity(), 0 },
                           { 1.0e300, std::numeric_limits<int>::max() },
                           { -3.0e10, std::numeric_limits<int>::min() },
                           { -0.5, 0 },
                           { 3.0, 3 },
                           { 9.99, 9 } };

    for (const auto& c : cases)
    {
        // Begins at mode 1, which no case expects, so a result of 0 must come from the value under
        // test.
        obj->setMode (1.0);
        obj->setMode (c.value);
        EXPECT_EQ (obj->getFilter (0).getType(), c.mode) << c.value;
    }
}

TEST (FilterNodeTypesTest, ModeBeyondTheListDoesWhatTheFilterTypeDoesForIt)
{
    // The crossover runs both sections and outputs silence; the state-variable
    // filter leaves the signal as it is. Neither becomes the last mode.
    const struct
    {
        const char* path;
        double mode;
        bool silent;
    } cases[] = { { "filters.linkwitzriley", 3.0, true }, { "filters.linkwitzriley", 7.0, true },
                  { "filters.svf", 5.0, false }, { "filters.svf", 100.0, false } };

    for (const auto& c : cases)
    {
        // Names the path and mode in any failure below, since the messages there give just the
        // frame flag.
        SCOPED_TRACE (juce::String (c.path) + " " + juce::String (c.mode));
        NodeHarness h (c.path);
        // Goes through the parameter and not the setter, so it also shows that the value is not
        // held to the described range: 3 lies above the crossover's end of 2, whose all-pass would
        // not be silent.
        h.setParameter ("Mode", c.mode);
        h.prepare (48000.0, 256, 2);

        const auto in = taiv::test::noiseBuffer (2, 256, 9);

        for (bool frames : { false, true })
        {
            // The second round uses the same node, so the state left by the block pass is cleared
            // before the frames run.
            h.node()->reset();
            auto b = in;
            frames ? h.processFrames (b) : h.process (b);

            if (c.silent)
                EXPECT_EQ (b.getMagnitude (0, 256), 0.0f) << frames;
            else
                EXPECT_TRUE (taiv::test::sameSamples (b, in)) << frames;
        }
    }
}

TEST (FilterNodeTypesTest, PolyphonicNodesNeverAllocateWhileProcessing)
{
    for (auto path : newTypePaths)
    {
        NodeHarness h (path, true);
        h.prepare (48000.0, 256, 2);
        auto b = taiv::test::noiseBuffer (2, 256, 6);
        auto* params = h.node();
        juce::Array<Parameter*> p;

        // Looked up once and kept in this order, because the loop addresses them by position;
        // element 5, Smoothing, keeps its default.
        for (auto* id : { "Frequency", "Q", "Gain", "Mode", "Enabled", "Smoothing" })
            p.add (params->getParameterFromName (id));

        size_t heapCalls = 0;

        for (int i = 0; i < 6; ++i)
        {
            // Stored in the node's tree, which tells its listeners: not the audio thread's part.
            p[0]->setValueSync (300.0 + 700.0 * i);
            p[1]->setValueSync (0.5 + i);
            p[2]->setValueSync (-6.0 + 2.0 * i);
            // Cycles through 0, 1 and 2. For types with one mode name, 1 and 2 lie beyond the
            // list, so those values are processed as well.
            p[3]->setValueSync ((double) (i % 3));
            p[4]->setValueSync (1.0);

            // A new counter each round, made after the parameter changes, so that only processing
            // is counted.
            taiv::test::ScopedAllocationCounter counter;

            {
                // Each round plays another voice, 0 to 5, so a voice that allocated on its first
                // use would be noticed.
                NodeHarness::ScopedVoice voice (h, i);
                h.process (b);
                h.processFrames (b);
            }

            // Once more with no voice selected, which is a separate path through the voice lookup.
            h.process (b);
            heapCalls += counter.getNumHeapCalls();
        }

        EXPECT_EQ (heapCalls, 0u) << path;

        // The buffer is never refilled, so the noise has gone through the node 18 times: three
        // passes in each of six rounds. A value that ran away or stopped being a number in any of
        // them would remain visible here.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (b.getSample (c, i))) << path;
    }
}
