/*
 * Checks the small control nodes that turn one incoming value into a sent one: unit conversion,
 * switching between two inputs, normalising, splitting X and Y, and sending reset impulses.
 * Single-node tests change a parameter through a harness and compare the list of values that reach
 * a capturing target. Tests about ranges join two nodes with a real connection and capture behind
 * the second one, so they see the value after it was scaled for its parameter. Attaching a target
 * can itself cause a send, so captured values are cleared before the part under test.
 */
#include "dsp_network/control/ValueNodes.h"
#include "tests/dsp_network/control/ControlSourceHarness.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
namespace ids = NetworkTreeIds;
using Sent = std::vector<double>;
using Conversion = conversion_logic::dynamic;

/** "src" drives one parameter of "sink" through a real connection; what sink
    sends is captured. */
struct ValuePair
{
    // Both node trees are finished before the network is built from them, so the mode, the
    // connection and the parameter range are already stored when the nodes are created. The sink
    // has to be a modulation source itself, because its own output is what gets captured.
    ValuePair (const juce::String& srcPath, const juce::String& sinkPath, const juce::String& parameter,
               double min, double max, const juce::String& srcMode = {})
        : capture (new CapturingTarget())
    {
        auto src = makeNode ("src", srcPath);

        // Without a mode the source gets no "Properties" child at all and starts with its own
        // default.
        if (srcMode.isNotEmpty())
        {
            juce::ValueTree props (ids::Properties);
            juce::ValueTree p (ids::Property);
            p.setProperty (ids::ID, "Mode", nullptr);
            p.setProperty (ids::Value, srcMode, nullptr);
            props.addChild (p, -1, nullptr);
            src.addChild (props, -1, nullptr);
        }

        juce::ValueTree targets (ids::ModulationTargets);
        juce::ValueTree c (ids::Connection);
        c.setProperty (ids::NodeId, "sink", nullptr);
        c.setProperty (ids::ParameterId, parameter, nullptr);
        targets.addChild (c, -1, nullptr);
        src.addChild (targets, -1, nullptr);

        auto sink = makeNode ("sink", sinkPath);
        juce::ValueTree params (ids::Parameters);
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, parameter, nullptr);
        p.setProperty (ids::MinValue, min, nullptr);
        p.setProperty (ids::MaxValue, max, nullptr);
        // The start value is the range's minimum, so it is valid for a range such as 20..20000
        // too, where 0 would lie outside.
        p.setProperty (ids::Value, min, nullptr);
        params.addChild (p, -1, nullptr);
        sink.addChild (params, -1, nullptr);

        // The source stands before the sink in the list, so its connection names a node that comes
        // later in the tree.
        net = new DspNetwork (&mc, makeNetwork ("pair", { src, sink }), false);
        net->setNumChannels (1);
        net->prepareToPlay (44100.0, 512.0);

        auto* holder = dynamic_cast<ModulationSourceNode*> (node ("sink"))->getModulationTargetHolder();
        holder->setParameter (nullptr, capture.get());
        // A holder passes its last value to a newly set target. Dropping that one here lets tests
        // compare the whole list with what they sent themselves.
        capture->values.clear();
    }

    NodeBase* node (const juce::String& id) { return net->findNodeById (id); }

    void set (const juce::String& id, const juce::String& parameter, double v)
    {
        callInsideABlock (*net, *node (id)->getParameterFromName (parameter)->getDynamicParameter(), v);
    }

    // Declared before the network, which is given a pointer to it, so it is destroyed after the
    // network.
    taiv::MainController mc;
    DspNetwork::Ptr net;
    juce::ReferenceCountedObjectPtr<CapturingTarget> capture;
};
} // namespace

// Covers the plain formulas and the places where they are cut off. Periods and frequencies are
// 1000 / x, so 100 gives 10 both ways, and 0 gives 0 instead of infinity. Midi2Freq takes 0..1 for
// the notes 0..127: 0.5 would be note 63.5 and comes out as note 64, 329.6276 Hz. Gain2dB stops at
// -100, where 1e-6 would give -120, and db2Gain turns exactly -100 into 0 while -99.9 is still
// computed. Mode -1 returns its input.
TEST (ConverterTest, ConversionTable)
{
    struct Case { int mode; double x; double expected; double tolerance; };
    const Case cases[] = {
        { Conversion::Ms2Freq, 100.0, 10.0, 0.0 },
        { Conversion::Ms2Freq, 0.0, 0.0, 0.0 },
        { Conversion::Freq2Ms, 100.0, 10.0, 0.0 },
        { Conversion::Freq2Ms, 0.0, 0.0, 0.0 },
        { Conversion::Ms2Samples, 100.0, 4410.0, 1e-9 },
        { Conversion::Samples2Ms, 441.0, 10.0, 1e-9 },
        { Conversion::Pitch2St, 2.0, 12.0, 1e-12 },
        { Conversion::St2Pitch, 7.0, 1.4983071, 1e-7 },
        { Conversion::Pitch2Cent, 1.5, 701.955, 1e-3 },
        { Conversion::Cent2Pitch, -100.0, 0.9438743, 1e-7 },
        { Conversion::Midi2Freq, 0.5, 329.6276, 1e-4 },
        { Conversion::Midi2Freq, 69.0 / 127.0, 440.0, 1e-9 },
        { Conversion::Midi2Freq, 1.0, 12543.8540, 1e-3 },
        { Conversion::Gain2dB, 0.5, -6.0206, 1e-4 },
        { Conversion::Gain2dB, 0.0, -100.0, 0.0 },
        { Conversion::Gain2dB, 1e-6, -100.0, 0.0 },
        { Conversion::Gain2dB, -1.0, -100.0, 0.0 },
        { Conversion::db2Gain, -6.0, 0.5011872, 1e-7 },
        { Conversion::db2Gain, -100.0, 0.0, 0.0 },
        { Conversion::db2Gain, -99.9, 1.0116e-5, 1e-8 },
        { -1, 0.37, 0.37, 0.0 },
    };

    for (auto& c : cases)
        EXPECT_NEAR (Conversion::convert (c.mode, c.x, 44100.0), c.expected, c.tolerance) << c.mode << " " << c.x;

    // Before a prepare there is no sample rate.
    EXPECT_EQ (Conversion::convert (Conversion::Ms2Samples, 100.0, 0.0), 0.0);
    // This direction divides by the rate, so a rate of 0 has to be caught to give 0 and not
    // infinity.
    EXPECT_EQ (Conversion::convert (Conversion::Samples2Ms, 441.0, 0.0), 0.0);
}

TEST (ConverterTest, EditorRangesPerMode)
{
    // The skews follow from a centre value c as log (0.5) / log ((c - start) / (end - start)). For
    // 20..20000 with c = 1000 that is 0.2299, for 0.5..2 with c = 1 it is 0.6309, and for -100..0
    // with c = -12 it is 5.4223.
    struct Case { const char* mode; double start, end, interval, skew; const char* in; const char* out; };
    const Case cases[] = {
        { "Ms2Freq", 0, 1000, 1, 1, "ms", "Hz" },
        { "Freq2Ms", 20, 20000, 0.1, 0.2299, "Hz", "ms" },
        { "Ms2Samples", 0, 1000, 1, 1, "ms", " smp" },
        { "Samples2Ms", 0, 44100, 1, 1, "smp", "ms" },
        { "Pitch2St", 0.5, 2, 0, 0.6309, "", "st" },
        { "St2Pitch", -12, 12, 1, 1, "st", "" },
        { "Pitch2Cent", 0.5, 2, 0, 0.6309, "", "ct" },
        { "Cent2Pitch", -100, 100, 0, 1, "ct", "" },
        { "Midi2Freq", 0, 127, 1, 1, "", "Hz" },
        { "Gain2dB", 0, 1, 0, 1, "", "dB" },
        { "db2Gain", -100, 0, 0.1, 5.4223, "dB", "" },
    };

    // The table has one row for each of these names, so a mode added later fails here until it
    // gets a row.
    ASSERT_EQ (Conversion::getModeNames().size(), 11);

    for (auto& c : cases)
    {
        // A mode's number is its position in the name list, so reordering the names without the
        // ranges breaks this test.
        const int m = Conversion::getModeNames().indexOf (c.mode);
        auto r = Conversion::getInputRange (m);
        EXPECT_EQ (r.start, c.start) << c.mode;
        EXPECT_EQ (r.end, c.end) << c.mode;
        EXPECT_EQ (r.interval, c.interval) << c.mode;
        EXPECT_NEAR (r.skew, c.skew, 1e-4) << c.mode;
        EXPECT_STREQ (r.inputUnit, c.in);
        EXPECT_STREQ (r.outputUnit, c.out);
    }
}

// The result goes out as it is, 10 for an input of 100, and is not mapped into the target's range.
// Only a new value triggers a send: a mode change is silent and takes effect with the next value.
TEST (ConverterTest, NodeSendsUnscaledAndModeChangesSendNothing)
{
    ControlSourceHarness h ("converter", true);
    ASSERT_NE (h.node(), nullptr);
    EXPECT_FALSE (h.node()->isPolyphonic());
    EXPECT_EQ (h.node()->getNodeDescription(), "converts a control value");
    EXPECT_EQ (h.node()->getNodeProperty ("Mode").toString(), "Ms2Freq");
    EXPECT_FALSE (dynamic_cast<ModulationSourceNode*> (h.node())->usesNormalisedModulation());
    EXPECT_EQ (NodeFlagRegistry::getUnscaledParameters ("converter"), juce::StringArray ({ "Value" }));
    EXPECT_EQ (NodeFlagRegistry::getModeNamespace ("converter"), "conversion_logic");

    h.connectOnly();
    EXPECT_EQ (h.change ("Value", 100.0), Sent ({ 10.0 }));
    EXPECT_EQ (h.change ("Value", 100.0), Sent ({ 10.0 }));  // sent again, unchanged

    h.target->values.clear();
    h.setMode ("Gain2dB");
    EXPECT_TRUE (h.target->values.empty());
    EXPECT_NEAR (h.change ("Value", 0.5)[0], -6.0206, 1e-4);

    h.setMode ("gain2db");  // no mode: passes through
    // Mode names are matched with their case, so this one behaves like mode -1 in the conversion
    // table.
    EXPECT_EQ (h.change ("Value", 0.37), Sent ({ 0.37 }));
}

// A logarithm of 0 is minus infinity and one of a negative number is NaN. Neither may reach a
// target, so the node skips the send and the target keeps its last good value.
TEST (ConverterTest, LogarithmsOfZeroOrLessSendNothing)
{
    for (auto mode : { "Pitch2St", "Pitch2Cent" })
    {
        ControlSourceHarness h ("converter");
        h.setMode (mode);
        h.connectOnly();
        // A valid input comes first, 12 semitones or 1200 cents, so there is a last value that the
        // bad inputs could spoil.
        ASSERT_EQ (h.change ("Value", 2.0).size(), 1u);
        const double last = h.target->last();

        // NaN needs its own case: every ordered comparison with it is false, so a test for "x <=
        // 0" alone would let it through.
        for (double bad : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
            EXPECT_TRUE (h.change ("Value", bad).empty()) << mode << " " << bad;

        EXPECT_EQ (h.target->last(), last);
        auto* holder = dynamic_cast<ModulationSourceNode*> (h.node())->getModulationTargetHolder();
        // The holder's stored value matters as well as the target's, since it is what a target
        // attached later would receive.
        EXPECT_TRUE (std::isfinite (holder->getDisplayValue()));
    }
}

TEST (ConverterTest, SampleConversionsFollowThePrepare)
{
    struct Case { const char* mode; double input; double at44k; double at48k; };
    const Case cases[] = { { "Ms2Samples", 100.0, 4410.0, 4800.0 }, { "Samples2Ms", 441.0, 10.0, 9.1875 } };

    for (auto& c : cases)
    {
        ControlSourceHarness h ("converter");
        h.setMode (c.mode);
        h.set ("Value", c.input);
        auto* holder = dynamic_cast<ModulationSourceNode*> (h.node())->getModulationTargetHolder();
        EXPECT_EQ (holder->getDisplayValue(), 0.0) << c.mode;  // no sample rate yet

        // The parameters are re-sent before the converter hears the rate; it sends again.
        h.prepare (44100.0, 512, 1);
        EXPECT_NEAR (holder->getDisplayValue(), c.at44k, 1e-9) << c.mode;
        // No new input here: a second prepare with another rate has to convert the remembered
        // value again.
        h.prepare (48000.0, 512, 1);
        EXPECT_NEAR (holder->getDisplayValue(), c.at48k, 1e-9) << c.mode;
    }
}

//==============================================================================
TEST (InputToggleTest, SelectionAndSends)
{
    // The steps build on each other, so their order matters. A value is sent when its own input is
    // selected and only remembered otherwise: "Value1" 0.9 is silent until "Input" 0 sends it.
    // Every "Input" change sends, even a repeated one.
    struct Step { const char* parameter; double value; Sent sent; };
    // Below 0.5 "Input" picks "Value1", so 0.49 and 0.5 test both sides of the limit. NaN is not
    // below 0.5 and therefore picks "Value2".
    const Step steps[] = {
        { "Value2", 0.4, { 0.4 } },
        { "Value1", 0.9, {} },
        { "Input", 0.0, { 0.9 } },
        { "Input", 1.0, { 0.4 } },
        { "Input", 1.0, { 0.4 } },
        { "Input", 0.49, { 0.9 } },
        { "Value1", 0.1, { 0.1 } },
        { "Value2", 0.6, {} },
        { "Input", 0.5, { 0.6 } },
        { "Input", 0.0, { 0.1 } },
        { "Input", std::numeric_limits<double>::quiet_NaN(), { 0.6 } },
        { "Value2", 250.0, { 250.0 } },  // unscaled
    };

    ControlSourceHarness h ("input_toggle");
    ASSERT_NE (h.node(), nullptr);
    EXPECT_EQ (h.node()->getNodeDescription(), "Switch between two input values as modulation signal");
    EXPECT_FALSE (dynamic_cast<ModulationSourceNode*> (h.node())->usesNormalisedModulation());
    EXPECT_EQ (NodeFlagRegistry::getUnscaledParameters ("input_toggle"), juce::StringArray ({ "Value1", "Value2" }));
    // The object starts on "Value2"; applying the stored "Input" 0 at creation picks "Value1".
    EXPECT_TRUE (h.object<control::input_toggle>()->useValue1.load());
    // Selects "Value2" before the steps start, which is why the first step sends at once and the
    // second does not.
    h.set ("Input", 1.0);
    h.connectOnly();

    int i = 0;

    for (auto& s : steps)
        EXPECT_EQ (h.change (s.parameter, s.value), s.sent) << "step " << i++ << " " << s.parameter;
}

TEST (InputToggleTest, UnscaledSourcePassesUnchanged)
{
    // The converter sends 10 (Hz) unscaled; the toggle takes it as it is.
    ValuePair pair ("control.converter", "control.input_toggle", "Value1", 0.0, 1.0, "Ms2Freq");
    pair.set ("sink", "Input", 0.0);
    // Choosing an input sends its value, so that send is removed before the real one.
    pair.capture->values.clear();
    // 1000 / 100 is 10, far outside the 0..1 range of the sink's parameter, and it must arrive
    // without being limited.
    pair.set ("src", "Value", 100.0);
    EXPECT_EQ (pair.capture->values, Sent ({ 10.0 }));
}

// The node sends its input unchanged; the scaling happens on the way to the connected parameter.
// In 20..20000 an input of 0.25 becomes 20 + 0.25 * 19980 = 5015.
TEST (NormaliserTest, SendsIntoTheTargetsRange)
{
    ControlSourceHarness h ("normaliser");
    ASSERT_NE (h.node(), nullptr);
    EXPECT_EQ (h.node()->getNodeDescription(), "normalises the input value");
    EXPECT_TRUE (dynamic_cast<ModulationSourceNode*> (h.node())->usesNormalisedModulation());
    h.connectOnly();
    EXPECT_EQ (h.change ("Value", 0.25), Sent ({ 0.25 }));
    EXPECT_EQ (h.change ("Value", 0.25), Sent ({ 0.25 }));
    EXPECT_EQ (h.change ("Value", 1.5), Sent ({ 1.5 }));  // outside 0..1: as it is

    // The second normaliser passes on what it receives, so the captured value is the scaled one.
    ValuePair pair ("control.normaliser", "control.normaliser", "Value", 20.0, 20000.0);
    pair.set ("src", "Value", 0.25);
    ASSERT_EQ (pair.capture->values.size(), 1u);
    EXPECT_NEAR (pair.capture->values[0], 5015.0, 1e-6);
}

//==============================================================================
TEST (XyTest, TwoOutputsWhateverWasStored)
{
    // The stored count of 5 contradicts the fixed two outputs. Creation has to correct both the
    // property and the "SwitchTargets" children, or the tree and the object would disagree.
    auto node = makeNode ("pad", "control.xy");
    juce::ValueTree props (ids::Properties);
    juce::ValueTree p (ids::Property);
    p.setProperty (ids::ID, "NumParameters", nullptr);
    p.setProperty (ids::Value, 5, nullptr);
    props.addChild (p, -1, nullptr);
    node.addChild (props, -1, nullptr);

    taiv::MainController mc;
    DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("xy", { node }), false);
    auto* n = net->findNodeById ("pad");
    ASSERT_NE (n, nullptr);
    auto* pad = getObject<control::xy> (n);
    EXPECT_EQ (pad->p.getNumOutputs(), 2);
    EXPECT_EQ ((int) n->getNodeProperty (ids::NumParameters), 2);
    EXPECT_EQ (n->getValueTree().getChildWithName (ids::SwitchTargets).getNumChildren(), 2);
    EXPECT_EQ (n->getNodeDescription(), "");

    auto list = n->getParameterDescriptions();
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0].getId(), "X");
    EXPECT_EQ (list[1].getId(), "Y");
    // Y reaches below zero, unlike the 0..1 of most control inputs here.
    EXPECT_FLOAT_EQ (list[1].start, -1.0f);
}

TEST (XyTest, EachCoordinateGoesThroughItsOutput)
{
    ControlSourceHarness h ("xy");
    auto* pad = h.object<control::xy>();
    ASSERT_EQ (pad->p.getNumOutputs(), 2);

    juce::ReferenceCountedObjectPtr<CapturingTarget> x (new CapturingTarget()), y (new CapturingTarget());
    pad->p.getOutputHolder (0)->setParameter (nullptr, x.get());
    pad->p.getOutputHolder (1)->setParameter (nullptr, y.get());
    // Setting the targets may already have sent the holders' last values, which would spoil the
    // exact comparisons below.
    x->values.clear();
    y->values.clear();

    h.set ("X", 0.3);
    EXPECT_EQ (x->values, Sent ({ 0.3 }));
    EXPECT_TRUE (y->values.empty());

    // The coordinate is sent as it is: mapped from -1..1 to 0..1 it would arrive as 0.25.
    h.set ("Y", -0.5);
    EXPECT_EQ (y->values, Sent ({ -0.5 }));
    EXPECT_EQ (x->values.size(), 1u);
    EXPECT_EQ (pad->getDisplayValue (0), 0.3);
    EXPECT_EQ (pad->getDisplayValue (1), -0.5);

    // A script lowers the count: the missing output sends nothing and reads as 0.
    h.node()->setNodeProperty (ids::NumParameters, 1);
    ASSERT_EQ (pad->p.getNumOutputs(), 1);
    h.set ("Y", 0.7);
    EXPECT_EQ (pad->getDisplayValue (1), 0.0);
    // 5 and -1 test the index check at both ends.
    EXPECT_EQ (pad->getDisplayValue (5), 0.0);
    EXPECT_EQ (pad->getDisplayValue (-1), 0.0);
}

//==============================================================================
TEST (ResetterTest, EveryChangeSendsAnInvertedImpulse)
{
    // The value itself never reaches the target; any change, also to the same value, sends 0 and
    // then 1. The counter rises by one per impulse: one at creation, one for the first change and
    // four in the loop make 6.
    ControlSourceHarness h ("resetter");
    ASSERT_NE (h.node(), nullptr);
    EXPECT_EQ (h.node()->getNodeDescription(), "Sends an inverted impulse (0,1) to reset gate-like parameters");
    auto* r = h.object<control::resetter>();

    // Applying the stored "Value" at creation was one impulse already. Unconnected,
    // only the holder's last value and the counter move.
    EXPECT_EQ (r->resetCounter.load(), 1);
    h.set ("Value", 0.3);
    EXPECT_EQ (r->resetCounter.load(), 2);
    // The impulse ends on 1, so that is what the holder keeps.
    EXPECT_EQ (dynamic_cast<ModulationSourceNode*> (h.node())->getModulationTargetHolder()->getDisplayValue(), 1.0);

    h.connectOnly();

    for (double v : { 0.0, 1.0, 0.5, 0.5 })
        EXPECT_EQ (h.change ("Value", v), Sent ({ 0.0, 1.0 })) << v;

    EXPECT_EQ (r->resetCounter.load(), 6);

    // A target sees its range's start, then its end.
    ValuePair pair ("control.resetter", "control.normaliser", "Value", 20.0, 20000.0);
    pair.set ("src", "Value", 0.9);
    // The impulse is normalised, so 0 and 1 become the ends of the range.
    EXPECT_EQ (pair.capture->values, Sent ({ 20.0, 20000.0 }));
}
