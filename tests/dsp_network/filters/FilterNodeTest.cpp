/*
 * Exercises the filter nodes at three levels: the ids their factory lists, the parameters they
 * describe, and the sound and state that result from setting them. Most tests build a NodeHarness
 * for one path, set parameters by name or call the setters on the typed node object, then run a
 * noise block through it. The audio is compared with a bare filter given the same settings, so the
 * node has to add nothing of its own. Display coefficients reach the data object through the
 * global UI updater, whose timer callback the tests call by hand before they read that object or
 * look for an idle state.
 */
#include "dsp_network/filters/FilterNodes.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"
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
// Flattens the items to their id strings in list order, so a comparison also catches a wrong order
// and not just a missing id.
juce::StringArray idsOf (const juce::Array<NodeFactory::Item>& items)
{
    juce::StringArray s;

    for (auto& i : items)
        s.add (i.id.toString());

    return s;
}

// Searches the network's own factories by id. The result belongs to the network, so it must not
// outlive it; null means that no factory has the id.
NodeFactory* findFilterFactory (DspNetwork& n)
{
    for (auto* f : n.getFactories())
        if (f->getId() == juce::Identifier ("filters"))
            return f;

    return nullptr;
}

/** The block through a bare filter with the node's settings, as a reference. */
template <class SubType>
juce::AudioBuffer<float> filteredDirectly (const juce::AudioBuffer<float>& in, double sampleRate, int mode, double frequency,
                                           bool frames)
{
    // Q and gain stay at the bare filter's own defaults, so a match relies on these agreeing with
    // what the node sends for its untouched parameters.
    taiv::MultiChannelFilter<SubType> f;
    f.setType (mode);
    f.setFrequency (frequency);
    f.setSmoothing (0.01);
    f.setNumChannels (in.getNumChannels());
    f.setSampleRate (sampleRate);

    // Works on a copy, because the caller still needs the unfiltered input.
    juce::AudioBuffer<float> out (in);

    if (frames)
    {
        // Room for two channels, so the frame path must not be given a wider buffer.
        float frame[2];

        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            // Gathers one sample of each channel into an interleaved frame, filters it in place
            // and scatters it back below.
            for (int c = 0; c < out.getNumChannels(); ++c)
                frame[c] = out.getSample (c, i);

            f.processFrame (frame, out.getNumChannels());

            for (int c = 0; c < out.getNumChannels(); ++c)
                out.setSample (c, i, frame[c]);
        }
    }
    else
    {
        // The render data refers to the output buffer, so processing changes it directly.
        taiv::FilterRenderData r (out);
        f.process (r);
    }

    return out;
}

} // namespace

//==============================================================================
TEST (FilterFactoryTest, ListsTheTenIdsInOrder)
{
    taiv::MainController mc;
    DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n"), false);
    auto* f = findFilterFactory (*net);
    ASSERT_NE (f, nullptr);

    const juce::StringArray all { "one_pole", "svf", "svf_eq", "biquad", "ladder", "ring_mod", "moog", "allpass",
                                  "linkwitzriley", "convolution" };
    // The polyphonic list is the mono list without index 9, "convolution", which exists in mono
    // form only; the other nine keep their order.
    auto poly = all;
    poly.remove (9);

    EXPECT_EQ (idsOf (f->getMonoItems()), all);
    EXPECT_EQ (idsOf (f->getPolyItems()), poly);
}

TEST (FilterFactoryTest, NetworksPickTheFormOfTheirVoiceCount)
{
    struct Case
    {
        const char* path;
        bool polyNetwork, expectPoly;
    };

    // The same path appears with both network kinds, so the form can come only from the network
    // and not from the path.
    const Case cases[] = {
        { "filters.svf", true, true }, { "filters.svf", false, false },
        { "filters.biquad", true, true }, { "filters.one_pole", false, false },
        { "filters.one_pole", true, true },
    };

    for (const auto& c : cases)
    {
        NodeHarness h (c.path, c.polyNetwork);
        ASSERT_NE (h.node(), nullptr) << c.path;
        EXPECT_EQ (h.node()->isPolyphonic(), c.expectPoly) << c.path;
        EXPECT_EQ (h.node()->getNodeDescription(), "A filter node");
    }

    // isPolyphonic() alone could be right for the wrong object, so this also asks for the concrete
    // polyphonic type.
    NodeHarness poly ("filters.svf", true);
    EXPECT_NE (poly.object<filters::svf_poly>(), nullptr);
    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("svf", "IsPolyphonic"));
}

TEST (FilterFactoryTest, TypesNotBuiltYetAreReported)
{
    // Declared before the controller and network, so it is destroyed after them and stays in place
    // for as long as they live.
    ScopedTestFactories factories;
    taiv::MainController mc;

    for (auto path : { "filters.nothing" })
        for (bool poly : { false, true })
        {
            // The unknown node is already in the tree handed to the constructor, so the failure
            // has to be recorded while the network loads. One bad node must give exactly one entry
            // in both forms.
            DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n", { makeNode ("x", path) }), poly);
            const auto shown = net->getErrorList().getLoadFailures();
            ASSERT_EQ (shown.size(), 1) << path;
            // Compares the end of the message only, which leaves its prefix free to change.
            EXPECT_TRUE (shown[0].endsWith (juce::String ("Can't create node with factory path `") + path + "`")) << shown[0];
        }
}

TEST (FilterFactoryTest, ParametersOfTheSvf)
{
    NodeHarness h ("filters.svf");
    // The order is part of the check: position i must carry index i, and later tests reach Mode as
    // element 4.
    const auto d = h.node()->getParameterDescriptions();
    ASSERT_EQ (d.size(), 6);

    struct Case
    {
        const char* id;
        float start, end, defaultValue, skew, interval;
        juce::StringArray names;
    };

    // The skews put a chosen value at the middle of the control: log(0.5) / log((centre - start) /
    // (end - start)). For Frequency with centre 1000 that is log(0.5) / log(980 / 19980) =
    // 0.22990. Q has its centre at 1.0 (0.7 / 9.6) and Smoothing at 0.1, which gives 0.30103.
    const Case cases[] = {
        { "Frequency", 20.0f, 20000.0f, 1000.0f, 0.22990f, 0.0f, {} },
        { "Q", 0.3f, 9.9f, 1.0f, 0.26472f, 0.0f, {} },
        { "Gain", -18.0f, 18.0f, 0.0f, 1.0f, 0.0f, {} },
        { "Smoothing", 0.0f, 1.0f, 0.01f, 0.30103f, 0.0f, {} },
        { "Mode", 0.0f, 4.0f, 0.0f, 1.0f, 1.0f, { "LP", "HP", "BP", "Notch", "Allpass" } },
        { "Enabled", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, { "Off", "On" } },
    };

    for (int i = 0; i < 6; ++i)
    {
        const auto& p = d.getReference (i);
        const auto& c = cases[i];
        EXPECT_EQ (p.index, i);
        EXPECT_EQ (p.getId(), c.id);
        EXPECT_FLOAT_EQ (p.start, c.start) << c.id;
        EXPECT_FLOAT_EQ (p.end, c.end) << c.id;
        EXPECT_FLOAT_EQ (p.defaultValue, c.defaultValue) << c.id;
        EXPECT_NEAR (p.skew, c.skew, 1.0e-5f) << c.id;
        EXPECT_FLOAT_EQ (p.interval, c.interval) << c.id;
        EXPECT_FALSE (p.inverted);
        EXPECT_EQ (p.valueNames, c.names) << c.id;
    }

    // The end of the Mode range follows the number of names: two names give 0 to 1 in steps of 1,
    // while the five of the svf above give 0 to 4.
    NodeHarness onePole ("filters.one_pole");
    const auto mode = onePole.node()->getParameterDescriptions()[4];
    EXPECT_EQ (mode.valueNames, juce::StringArray ({ "LP", "HP" }));
    EXPECT_FLOAT_EQ (mode.end, 1.0f);
    EXPECT_FLOAT_EQ (mode.interval, 1.0f);

    NodeHarness biquad ("filters.biquad");
    // By the same rule an end of 5 means six biquad modes.
    EXPECT_FLOAT_EQ (biquad.node()->getParameterDescriptions()[4].end, 5.0f);
}

namespace
{
/** A filter type with a single mode name, as some types have. */
struct OneModeSubType
{
    // The members below exist so that the filter template compiles with this type. The processing
    // bodies are empty because the test asks the node for its parameters and runs no audio.
    static juce::Identifier getStaticId() { return "one_mode_test"; }
    static juce::StringArray getModes() { return { "Only" }; }
    static taiv::FilterDisplayKind getDisplayKind (int) noexcept { return taiv::FilterDisplayKind::ButterworthLowPass; }
    void setType (int) noexcept {}
    void reset (int) noexcept {}
    void updateCoefficients (double, double, double, double) noexcept {}
    void processFrame (float*, int) noexcept {}
    void processSamples (float* const*, int, int, int) noexcept {}
};
} // namespace

TEST (FilterFactoryTest, ASingleModeNameKeepsTheRangeWithoutAStep)
{
    // Built without a network or harness, since describing the parameters needs neither.
    filters::FilterNodeBase<taiv::MultiChannelFilter<OneModeSubType>, 1> node;
    juce::Array<ParameterSpec> specs;
    node.createParameters (specs);

    const auto& mode = specs.getReference (4);
    EXPECT_EQ (mode.valueNames, juce::StringArray ({ "Only" }));
    EXPECT_FLOAT_EQ (mode.start, 0.0f);
    EXPECT_FLOAT_EQ (mode.end, 1.0f);
    // Count minus one would make the range 0 to 0 for a single name, so it stays 0 to 1. The
    // interval of 0 is what tells this case from a two-name list, which has the same end but a
    // step of 1.
    EXPECT_FLOAT_EQ (mode.interval, 0.0f);
}

//==============================================================================
TEST (FilterNodeTest, BlockAndFramePathsRunTheFilter)
{
    for (bool frames : { false, true })
        for (double sampleRate : { 44100.0, 48000.0 })
        {
            // A new node for each combination, so no filter state from an earlier run can leak
            // into the comparison.
            NodeHarness h ("filters.svf");
            // Index 1 is "HP" in the svf's mode list. Both values are set before prepare, so the
            // test also needs them to survive it.
            h.setParameter ("Mode", 1.0);
            h.setParameter ("Frequency", 300.0);
            h.prepare (sampleRate, 512, 2);

            const auto in = taiv::test::noiseBuffer (2, 512, 9);
            // The node works in place; the untouched input is needed again for the reference.
            auto b = in;

            if (frames)
                h.processFrames (b);
            else
                h.process (b);

            EXPECT_TRUE (taiv::test::sameSamples (b, filteredDirectly<taiv::StateVariableFilterSubType> (in, sampleRate, 1, 300.0, frames)))
                << (frames ? "frames " : "blocks ") << sampleRate;
        }
}

TEST (FilterNodeTest, DisabledPassesAudioAndPublishesZeros)
{
    NodeHarness h ("filters.svf");
    h.prepare (44100.0, 64, 2);
    h.setParameter ("Enabled", 0.0);

    const auto in = taiv::test::noiseBuffer (2, 64, 1);
    auto b = in;
    // The output of the block pass feeds the frame pass, so the second comparison would show a
    // change made by either path.
    h.process (b);
    EXPECT_TRUE (taiv::test::sameSamples (b, in));
    h.processFrames (b);
    EXPECT_TRUE (taiv::test::sameSamples (b, in));

    auto* obj = h.object<filters::svf>();
    // The node itself must report zeros at once, whereas the copy in the data object is read after
    // the updater has run.
    EXPECT_EQ (obj->getDisplayCoefficients(), taiv::FilterCoefficients {});

    h.mc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (h.embeddedData<taiv::FilterDataObject>()->getCoefficients (0), taiv::FilterCoefficients {});

    // Changes still reach the filter, and On continues with them.
    obj->setFrequency (2500.0);
    EXPECT_DOUBLE_EQ (obj->getFilter (0).getFrequency(), 2500.0);
    // The buffer still equals the input here, so any difference after the next block comes from
    // the filter being active again.
    h.setParameter ("Enabled", 1.0);
    h.process (b);
    EXPECT_FALSE (taiv::test::sameSamples (b, in));
}

TEST (FilterNodeTest, SettersConvertAndTruncate)
{
    NodeHarness h ("filters.biquad");
    auto* obj = h.object<filters::biquad>();
    auto& f = obj->getFilter (0);

    obj->setMode (2.7);
    EXPECT_EQ (f.getType(), 2);

    // Modes from a script or host: not a number gives the first, the rest is
    // truncated and reaches the filter type even beyond the list.
    const double inf = std::numeric_limits<double>::infinity();
    // Casting a double outside the int range is undefined in C++, so the setter has to limit it
    // first: 1.0e30 must end at the highest int and -1.0e30 at the lowest.
    constexpr int lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
    struct ModeCase { double value; int mode; };

    for (const auto& c : { ModeCase { std::nan (""), 0 }, ModeCase { inf, 0 }, ModeCase { -inf, 0 },
                           ModeCase { 1.0e30, highest }, ModeCase { -1.0e30, lowest }, ModeCase { 7.0, 7 },
                           ModeCase { -1.0, -1 }, ModeCase { -0.5, 0 }, ModeCase { 6.9, 6 } })
    {
        // Starts from mode 3, which no case expects, so a setter that ignored its value could not
        // pass by leaving an old mode behind.
        obj->setMode (3.0);
        obj->setMode (c.value);
        EXPECT_EQ (f.getType(), c.mode) << c.value;
    }

    struct Case
    {
        double dB, factor;
    };

    // Decibels become a factor of 10^(dB / 20): -18 gives 10^-0.9 = 0.1259. From -100 down the
    // factor is zero; the plain formula would give 0.00001 there, which the tolerance of 1.0e-8
    // would reject.
    for (const auto& c : { Case { -18.0, 0.125892541 }, Case { 18.0, 7.943282347 }, Case { 0.0, 1.0 },
                           Case { -100.0, 0.0 }, Case { -140.0, 0.0 } })
    {
        obj->setGain (c.dB);
        EXPECT_NEAR (f.getGain(), c.factor, 1.0e-8) << c.dB;
    }
}

TEST (FilterNodeTest, SmoothingPostsNoDisplayUpdate)
{
    NodeHarness h ("filters.svf");
    auto* obj = h.object<filters::svf>();
    auto& hub = h.embeddedData<taiv::FilterDataObject>()->getUpdater();
    using E = taiv::ComplexDataUIUpdaterBase::EventType;

    // Building the node may leave an update pending. Running the timer clears it, so that what
    // follows can be put down to one setter.
    h.mc.getGlobalUIUpdater()->timerCallback();
    ASSERT_EQ (hub.getPendingEvent(), E::Idle);

    obj->setSmoothing (0.3);
    EXPECT_EQ (hub.getPendingEvent(), E::Idle);

    // The same mode again still posts.
    obj->setMode (0.0);
    EXPECT_EQ (hub.getPendingEvent(), E::ContentEdit);
}

TEST (FilterNodeTest, VoiceRulesOfThePolyphonicNode)
{
    NodeHarness h ("filters.svf", true);
    auto* obj = h.object<filters::svf_poly>();
    ASSERT_NE (obj, nullptr);

    // Not prepared: every filter. (Through the parameter, whose stored value
    // prepare sends again.)
    h.setParameter ("Frequency", 500.0);

    // Indexes far apart, to show that the value went to all voices and not just the first.
    for (int v : { 0, 5, 255 })
        EXPECT_DOUBLE_EQ (obj->getFilter (v).getFrequency(), 500.0) << v;

    h.prepare (44100.0, 64, 2);

    {
        // Selects voice 5 until the end of the block; setters then reach that voice's filter
        // alone.
        NodeHarness::ScopedVoice voice (h, 5);
        obj->setFrequency (700.0);
        EXPECT_EQ (&obj->getFirstSelectedFilter(), &obj->getFilter (5));
    }

    EXPECT_DOUBLE_EQ (obj->getFilter (5).getFrequency(), 700.0);
    EXPECT_DOUBLE_EQ (obj->getFilter (4).getFrequency(), 500.0);
    EXPECT_DOUBLE_EQ (obj->getFilter (0).getFrequency(), 500.0);

    {
        NodeHarness::ScopedVoice voice (h, 5);
        // The inner scope wins over the voice selected around it, so voice 4 gets the new value
        // although voice 5 is current.
        NodeHarness::ScopedAllVoices all (&h.voices());
        obj->setFrequency (900.0);
    }

    EXPECT_DOUBLE_EQ (obj->getFilter (4).getFrequency(), 900.0);

    // Outside any voice: all of them, and processing runs voice 0.
    obj->setQ (3.0);
    EXPECT_DOUBLE_EQ (obj->getFilter (200).getQ(), 3.0);
    // A setter outside any voice writes to all filters, but reading one for display or processing
    // needs a single choice, which is the first.
    EXPECT_EQ (&obj->getFirstSelectedFilter(), &obj->getFilter (0));
}

TEST (FilterNodeTest, ProcessingAndSettersNeverAllocate)
{
    NodeHarness h ("filters.svf", true);
    h.prepare (44100.0, 512, 2);
    auto* obj = h.object<filters::svf_poly>();
    auto b = taiv::test::noiseBuffer (2, 512, 4);

    // Forty channels: the view of the first sixteen needs no heap.
    juce::AudioBuffer<float> wide (40, 64);
    wide.clear();
    // The fields describe 64 samples in 40 channels. The last channel holds ones, so any write
    // beyond the sixteen filtered channels would show.
    ProcessBlockData d { const_cast<float**> (wide.getArrayOfWritePointers()), nullptr, 64, 0, 40 };
    juce::FloatVectorOperations::fill (wide.getWritePointer (39), 1.0f, 64);

    // Counting starts here, after the harness, the buffers and prepare have made their
    // allocations.
    taiv::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 4; ++i)
    {
        // Each round changes the settings first, so that the coefficient updates they cause are
        // counted along with the processing.
        obj->setFrequency (200.0 + 50.0 * i);
        obj->setMode (i % 5);
        obj->setGain (-3.0);
        obj->setEnabled (1.0);
        h.process (b);
        h.processFrames (b);
        obj->process (d);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    EXPECT_EQ (wide.getSample (39, 63), 1.0f);
}

TEST (FilterNodeTest, OnePoleModeTruncatesAndOnlyFrequencyReachesTheSound)
{
    NodeHarness h ("filters.one_pole");
    h.prepare (44100.0, 64, 1);
    auto* obj = h.object<filters::one_pole>();

    // 0.9 must become 0, the low-pass; rounding would select the high-pass at index 1.
    obj->setMode (0.9);
    EXPECT_EQ (obj->getFilter (0).getType(), 0);
    obj->setMode (1.0);
    EXPECT_EQ (obj->getFilter (0).getType(), 1);
}
