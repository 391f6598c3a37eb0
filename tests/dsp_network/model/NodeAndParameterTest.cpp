/*
 * Checks on small networks, built from value trees, how nodes, parameters, script methods, typed
 * properties and graph bounds agree with the tree. ValueTree handles share their data, so a test
 * can keep a handle to an element inside the network, write it and read the live object, or call
 * the object and read the tree. A fixture builds the network and calls script methods by name. The
 * raw node and parameter pointers come from a network that the test holds in a Ptr. One test reads
 * cached properties on a second thread while the first one writes them.
 */
#include "dsp_network/NodeProperty.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <juce_gui_basics/juce_gui_basics.h>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
// The factories are declared first, so they are constructed before the controller and destroyed
// after it. Networks are locals of the tests and go before both.
struct Nodes : public ::testing::Test
{
    ScopedTestFactories factories;
    taiv::MainController mc;

    // The caller has to hold the returned Ptr for as long as it uses raw pointers taken from the
    // network. A second call rebinds the tree member to the new network's tree; the first network
    // lives on through its own Ptr.
    DspNetwork::Ptr build (const juce::Array<juce::ValueTree>& children, bool poly = false)
    {
        tree = makeNetwork ("n", children);
        return new DspNetwork (&mc, tree, poly);
    }

    // callFunction takes a slot, not a name, so the name is resolved first. The argument array is
    // a by-value parameter and outlives the call that gets its raw pointer.
    juce::var call (taiv::ApiClass& o, const char* name, juce::Array<juce::var> args = {})
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (o.findFunction (name, slot, numArgs)) << name;
        return o.callFunction (slot, args.getRawDataPointer(), args.size());
    }

    /** A gain node whose "Gain" parameter element, returned in p, stores the value. */
    static juce::ValueTree gainWithStoredValue (juce::ValueTree& p, double value)
    {
        auto gain = makeNode ("gain", "core.gain");
        // Rebinds the caller's handle to a new element. A later write through p therefore changes
        // the element inside the gain tree, which is how the tests imitate an edit.
        p = juce::ValueTree (ids::Parameter);
        p.setProperty (ids::ID, "Gain", nullptr);
        p.setProperty (ids::Value, value, nullptr);
        gain.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (p, -1, nullptr);
        return gain;
    }

    juce::ValueTree tree;
};
} // namespace

TEST_F (Nodes, StoredValueReachesTheObjectThroughInstallCallback)
{
    juce::ValueTree p;
    auto net = build ({ gainWithStoredValue (p, 0.25) });
    auto* node = net->findNodeById ("gain");
    // 0.25 has to be there without any prepareToPlay: building the network is enough to hand the
    // stored value on.
    EXPECT_FLOAT_EQ (getObject<GainObject> (node)->gain, 0.25f);

    p.setProperty (ids::Value, 0.5, nullptr);
    EXPECT_FLOAT_EQ (getObject<GainObject> (node)->gain, 0.5f);
}

// Range and value are watched together: each write reaches its own use,
// whichever comes first, and a write of neither reaches nothing.
TEST_F (Nodes, RangeAndValueWritesEachReachTheirUse)
{
    juce::ValueTree p;
    auto net = build ({ gainWithStoredValue (p, 0.25) });
    auto* node = net->findNodeById ("gain");
    auto* param = node->getParameterFromName ("Gain");
    ASSERT_NE (param, nullptr);
    ASSERT_NE (param->getDynamicParameter(), nullptr);

    p.setProperty (ids::MaxValue, 4.0, nullptr);
    EXPECT_EQ (param->getDynamicParameter()->getRange().rng.end, 4.0);
    EXPECT_FLOAT_EQ (getObject<GainObject> (node)->gain, 0.25f) << "a range write sends no value";

    // 3.0 fits under the end of 4.0 written above, and the range must come through a value write
    // unchanged.
    p.setProperty (ids::Value, 3.0, nullptr);
    EXPECT_FLOAT_EQ (getObject<GainObject> (node)->gain, 3.0f);
    EXPECT_EQ (param->getDynamicParameter()->getRange().rng.end, 4.0);

    p.setProperty (ids::MinValue, 1.0, nullptr);
    EXPECT_EQ (param->getDynamicParameter()->getRange().rng.start, 1.0);

    p.setProperty ("Unwatched", 9.0, nullptr);
    EXPECT_FLOAT_EQ (getObject<GainObject> (node)->gain, 3.0f);
}

TEST_F (Nodes, ParameterScriptMethods)
{
    auto net = build ({ makeNode ("gain", "core.gain") });
    auto* param = net->findNodeById ("gain")->getParameterFromName ("Gain");
    ASSERT_NE (param, nullptr);

    // The sync setter reaches the tree as well as the live value, so 0.5 is read back from both.
    call (*param, "setValueSync", { 0.5 });
    EXPECT_EQ ((double) call (*param, "getValue"), 0.5);
    EXPECT_EQ ((double) param->data[ids::Value], 0.5);

    // The async setter leaves the tree alone: the object and getValue move to 0.7 while the stored
    // value stays at 0.5 from the call before.
    call (*param, "setValueAsync", { 0.7 });
    EXPECT_EQ ((double) call (*param, "getValue"), 0.7);
    EXPECT_EQ ((double) param->data[ids::Value], 0.5);
    EXPECT_FLOAT_EQ (getObject<GainObject> (net->findNodeById ("gain"))->gain, 0.7f);

    EXPECT_EQ (call (*param, "getId").toString(), "Gain");

    call (*param, "setRangeProperty", { juce::var ("MaxValue"), juce::var (2.0) });
    EXPECT_EQ ((double) param->data[ids::MaxValue], 2.0);
    EXPECT_EQ (param->getDynamicParameter()->getRange().rng.end, 2.0);

    // A deep copy, since a second handle would follow each change and always compare equal.
    // setRangeProperty must leave the tree as it was for both Inverted and MidPoint.
    auto before = param->data.createCopy();
    call (*param, "setRangeProperty", { juce::var ("Inverted"), juce::var (true) });
    call (*param, "setRangeProperty", { juce::var ("MidPoint"), juce::var (0.3) });
    EXPECT_TRUE (param->data.isEquivalentTo (before));

    // The var made below takes a reference to this object and frees it with the last one, so
    // nothing is deleted by hand.
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("MinValue", -1.0);
    obj->setProperty ("MaxValue", 1.0);
    obj->setProperty ("Inverted", true);
    call (*param, "setRangeFromObject", { juce::var (obj) });
    // Inversion is stored by swapping the ends: -1 to 1 with Inverted becomes MinValue 1 and
    // MaxValue -1. getRangeObject turns that back into ordered ends and the flag, so -1, 1 and
    // true come out again.
    EXPECT_EQ ((double) param->data[ids::MinValue], 1.0);
    EXPECT_EQ ((double) param->data[ids::MaxValue], -1.0);

    auto range = call (*param, "getRangeObject");
    EXPECT_EQ ((double) range["MinValue"], -1.0);
    EXPECT_EQ ((double) range["MaxValue"], 1.0);
    EXPECT_TRUE ((bool) range["Inverted"]);

    // Stops here on another count, because the loop below indexes four constants. The value of
    // each one is its own name.
    ASSERT_EQ (param->getNumConstants(), 4);
    const char* names[] = { "MinValue", "MaxValue", "MidPoint", "StepSize" };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (param->getConstant (i).id.toString(), names[i]);
        EXPECT_EQ (param->getConstant (i).value.toString(), names[i]);
    }
}

TEST_F (Nodes, ParameterWithoutCallbackReadsTheTree)
{
    auto net = build ({ makeNode ("gain", "core.gain") });
    auto* param = net->findNodeById ("gain")->getParameterFromName ("Gain");
    // With no callback installed, getValue falls back to the stored value. The async setter writes
    // no tree, so 0.9 leaves no trace and 0.3 is still read.
    param->installCallback (nullptr);

    param->data.setProperty (ids::Value, 0.3, nullptr);
    EXPECT_EQ (param->getValue(), 0.3);
    param->setValueAsync (0.9);
    EXPECT_EQ (param->getValue(), 0.3);
}

TEST_F (Nodes, PrepareResendsUnautomatedValuesAndAppliesBypassOnce)
{
    auto gain = makeNode ("gain", "core.gain");
    // Set before the network exists, so the bypass has to be picked up from the stored state and
    // not from a property change.
    gain.setProperty (ids::Bypassed, true, nullptr);
    auto mod = makeNode ("mod", "core.mod");
    auto net = build ({ gain, mod });

    auto* g = net->findNodeById ("gain");
    EXPECT_TRUE (g->isBypassed());

    auto* m = net->findNodeById ("mod");
    auto* attack = m->getParameterFromName ("Attack");
    auto* release = m->getParameterFromName ("Release");
    // Marks Attack as automated; prepareToPlay must then skip its stored value, while Release
    // still gets its own once.
    attack->data.setProperty (ids::Automated, true, nullptr);

    int attackCalls = 0, releaseCalls = 0;
    // The captureless lambdas get the counter's address as their object, so the ints have to be
    // alive for each call.
    attack->installCallback (new parameter::dynamic_base (&attackCalls, [] (void* o, double) { ++*static_cast<int*> (o); }));
    release->installCallback (new parameter::dynamic_base (&releaseCalls, [] (void* o, double) { ++*static_cast<int*> (o); }));
    // Drops what installing the callbacks may have counted, leaving only the calls made by
    // prepareToPlay.
    attackCalls = releaseCalls = 0;

    net->setNumChannels (2);
    net->prepareToPlay (48000.0, 512.0);
    EXPECT_EQ (attackCalls, 0);
    EXPECT_EQ (releaseCalls, 1);

    float l[4] = { 1, 1, 1, 1 }, r[4] = { 1, 1, 1, 1 };
    float* ch[2] = { l, r };
    ProcessBlockData d { ch, nullptr, 4, 0, 2 };
    // Set after prepareToPlay so that no resent value replaces it. Were the bypass ignored, the
    // ones would come out as 0.5; numBlocks staying at 0 shows that the object was not even
    // called.
    getObject<GainObject> (g)->gain = 0.5f;
    net->process (d);
    EXPECT_EQ (l[0], 1.0f); // bypassed from the tree before the first prepare
    EXPECT_EQ (getObject<GainObject> (g)->numBlocks, 0);
}

TEST_F (Nodes, NodeBaseScriptInterfaceAndProperties)
{
    auto gain = makeNode ("gain", "core.gain");
    auto props = gain.getOrCreateChildWithName (ids::Properties, nullptr);

    // Nine properties, one more than the eight valid constants expected below, so the surplus one
    // must go without a constant.
    for (int i = 0; i < 9; ++i)
    {
        juce::ValueTree p (ids::Property);
        p.setProperty (ids::ID, "P" + juce::String (i), nullptr);
        p.setProperty (ids::Value, i, nullptr);
        props.addChild (p, -1, nullptr);
    }

    auto net = build ({ gain });
    auto* node = net->findNodeById ("gain");

    int numValid = 0;

    // Slots are told apart by their id, so the test counts valid ids and does not rely on
    // getNumConstants alone.
    for (int i = 0; i < node->getNumConstants(); ++i)
        numValid += node->getConstant (i).id.isValid() ? 1 : 0;

    EXPECT_EQ (numValid, 8);
    EXPECT_EQ (node->getConstant (0).value.toString(), "P0");

    // Both arrays go by position: setComplexDataIndex is the tenth name and 3 the tenth count. A
    // new method needs an entry in each and a higher loop bound.
    const char* methods[] = { "reset", "set", "get", "setBypassed", "isBypassed", "setParent", "getParameter",
                              "connectTo", "connectToBypass", "setComplexDataIndex", "getNumParameters", "getChildNodes" };
    const int counts[] = { 0, 2, 1, 1, 0, 2, 1, 2, 1, 3, 0, 1 };

    for (int i = 0; i < 12; ++i)
    {
        int slot = -1, n = -1;
        EXPECT_TRUE (node->findFunction (methods[i], slot, n)) << methods[i];
        EXPECT_EQ (n, counts[i]) << methods[i];
    }

    call (*node, "set", { juce::var ("P3"), juce::var (42) });
    EXPECT_EQ ((int) props.getChild (3)[ids::Value], 42);
    // An unknown id must neither create a property nor change one; the deep copy makes either
    // visible.
    auto before = props.createCopy();
    node->setNodeProperty ("Missing", 1);
    EXPECT_TRUE (props.isEquivalentTo (before));

    call (*node, "setBypassed", { true });
    EXPECT_TRUE ((bool) call (*node, "isBypassed"));
    EXPECT_EQ ((int) call (*node, "getNumParameters"), 1);
    EXPECT_EQ (dynamic_cast<Parameter*> (call (*node, "getParameter", { "Gain" }).getObject()), node->getParameterFromIndex (0));
}

TEST_F (Nodes, CheckMidiParent)
{
    auto net = build ({ makeNode ("gain", "core.gain") });
    // A node of a monophonic network with no MIDI container above it is refused with an exception.
    // A null node passes, and so does the same node in a polyphonic network.
    EXPECT_THROW (NodeBase::checkMidiParent (net->findNodeById ("gain")), Error);
    EXPECT_NO_THROW (NodeBase::checkMidiParent (nullptr));

    auto polyNet = build ({ makeNode ("gain", "core.gain") }, true);
    EXPECT_NO_THROW (NodeBase::checkMidiParent (polyNet->findNodeById ("gain")));

    // A chain inside a "midichain" container counts as a MIDI parent.
    auto inner = makeNode ("inner", "container.chain");
    addChild (inner, makeNode ("g2", "core.gain"));
    auto outer = makeNode ("outer", "container.chain");
    addChild (outer, inner);
    auto t = makeNetwork ("m", { outer });
    DspNetwork::Ptr n2 = new DspNetwork (&mc, t, false);
    // Written after the network was built from a plain chain, so the check has to go by the
    // current factory path. From g2 it must climb past inner, the direct parent, to find it at
    // outer.
    outer.setProperty (ids::FactoryPath, "container.midichain", nullptr);
    EXPECT_NO_THROW (NodeBase::checkMidiParent (n2->findNodeById ("g2")));

    // EXPECT_THROW above establishes that an Error is thrown but does not compare its contents, so
    // the call is repeated to look at the object.
    try
    {
        NodeBase::checkMidiParent (net->findNodeById ("gain"));
    }
    catch (Error& e)
    {
        EXPECT_EQ (e, (Error { 1, 0, 0 }));
    }
}

TEST_F (Nodes, TypedPropertiesFollowTheirTrees)
{
    auto net = build ({ makeNode ("gain", "core.gain") });
    auto* node = net->findNodeById ("gain");

    NodePropertyT<juce::String> mode ("Mode", "Peak");
    NodePropertyT<int> count ("NumParameters", 0);
    NodePropertyT<bool> vertical ("IsVertical", true);

    // The order matters: each call appends its missing property with the default value, so Mode
    // becomes child 0, NumParameters child 1 and IsVertical child 2, the indices used below.
    mode.initialise (node);
    count.initialise (node);
    vertical.initialise (node);

    auto props = node->getValueTree().getChildWithName (ids::Properties);
    ASSERT_EQ (props.getNumChildren(), 3);
    EXPECT_EQ (props.getChild (0)[ids::ID].toString(), "Mode");
    EXPECT_EQ (props.getChild (0)[ids::Value].toString(), "Peak");
    EXPECT_EQ (mode.getValue(), "Peak");
    EXPECT_TRUE (vertical.getValue());

    juce::StringArray calls;
    // The final true asks for a call at once with the current value, which is why one entry exists
    // before any write. The id passed is that of the tree property, Value, and not Mode.
    mode.setChangeCallback ([&] (juce::Identifier id, juce::var v) { calls.add (id.toString() + "=" + v.toString()); }, true);
    EXPECT_EQ (calls, juce::StringArray ({ "Value=Peak" }));

    props.getChild (0).setProperty (ids::Value, "RMS", nullptr);
    EXPECT_EQ (mode.getValue(), "RMS");
    EXPECT_EQ (calls.size(), 2);

    // A write through the property object reaches the tree but not its own callback, so the count
    // stays at 2.
    mode.writeValue ("Peak", nullptr);
    EXPECT_EQ (props.getChild (0)[ids::Value].toString(), "Peak");
    EXPECT_EQ (calls.size(), 2);

    // Going back to a value the listener saw before still arrives.
    props.getChild (0).setProperty (ids::Value, "RMS", nullptr);
    EXPECT_EQ (mode.getValue(), "RMS");
    EXPECT_EQ (calls.size(), 3);

    // A stored value may have another type than the property: the text "4" reads as the integer 4,
    // and the integer 0 as false.
    props.getChild (1).setProperty (ids::Value, "4", nullptr);
    EXPECT_EQ (count.getValue(), 4);
    props.getChild (2).setProperty (ids::Value, 0, nullptr);
    EXPECT_FALSE (vertical.getValue());

    // A stored value is read, not replaced.
    NodePropertyT<juce::String> again ("Mode", "Other");
    again.initialise (node);
    EXPECT_EQ (again.getValue(), "RMS");
    EXPECT_EQ (props.getNumChildren(), 3);

    // Never initialised, so no node stands behind it; the property itself has to keep the written
    // value.
    NodePropertyT<int> unbound ("X", 1);
    unbound.writeValue (5, nullptr);
    EXPECT_EQ (unbound.getValue(), 5);
}

// Run under ThreadSanitizer too: processing reads the cached values while a
// script or an undo writes the tree on another thread.
TEST_F (Nodes, CachedPropertiesAreReadWholeWhileTheTreeChanges)
{
    auto net = build ({ makeNode ("gain", "core.gain") });
    auto* node = net->findNodeById ("gain");

    NodePropertyT<juce::String> mode ("Mode", "Peak");
    NodePropertyT<int> count ("NumParameters", 3);
    mode.initialise (node);
    count.initialise (node);

    // A number that is none keeps the default instead of an undefined cast.
    auto props = node->getValueTree().getChildWithName (ids::Properties);
    props.getChild (1).setProperty (ids::Value, std::numeric_limits<double>::quiet_NaN(), nullptr);
    EXPECT_EQ (count.getValue(), 3);
    // 1.0e30 lies far beyond the range of int, so it is clamped to the largest one. The reader
    // thread below starts from that value.
    props.getChild (1).setProperty (ids::Value, 1.0e30, nullptr);
    EXPECT_EQ (count.getValue(), std::numeric_limits<int>::max());

    std::atomic<bool> stop { false };
    std::atomic<int> badReads { 0 };

    std::thread reader ([&]
    {
        while (! stop.load())
        {
            // Read once, so that both comparisons see the same text. With two calls a write could
            // fall between them and hide or fake a bad read.
            const auto text = mode.getValue();

            if (text != "Peak" && text != "RMS")
                ++badReads;

            // A whole read gives the largest int from above or a round from 0 to 1999, so a
            // negative number can only come from a broken one.
            if (count.getValue() < 0)
                ++badReads;
        }
    });

    for (int i = 0; i < 2000; ++i)
    {
        mode.writeValue (i % 2 == 0 ? "RMS" : "Peak", nullptr);
        count.writeValue (i, nullptr);
    }

    // Must come before join, or the reader never leaves its loop. The last round, 1999, is odd, so
    // "Peak" and 1999 remain.
    stop = true;
    reader.join();
    EXPECT_EQ (badReads.load(), 0);
    EXPECT_EQ (mode.getValue(), "Peak");
    EXPECT_EQ (count.getValue(), 1999);
}

TEST_F (Nodes, WrapperBoundsTable)
{
    // The sizes fit 100 per column plus 20, and 66 per row plus 44. Six parameters make 3 columns
    // and 2 rows: 320 by 176. Seven make 4 columns and 2 rows: 420 by 176. Counts of 11 and 13
    // give an empty size.
    const struct
    {
        int n, w, h;
    } cases[] = { { 1, 120, 110 }, { 4, 420, 110 }, { 6, 320, 176 }, { 7, 420, 176 }, { 0, 276, 44 }, { 11, 0, 0 }, { 13, 0, 0 } };

    for (auto& c : cases)
    {
        auto r = WrapperNode::getBoundsForParameters ({ 5, 7 }, c.n, {}, false);
        EXPECT_EQ (r.getWidth(), c.w) << c.n;
        EXPECT_EQ (r.getHeight(), c.h) << c.n;
    }

    // Folded, neither the six parameters nor the 300 x 100 extra size counts any more.
    auto folded = WrapperNode::getBoundsForParameters ({}, 6, { 300, 100 }, true);
    EXPECT_EQ (folded.getWidth(), 128);
    EXPECT_EQ (folded.getHeight(), 24);

    auto net = build ({ makeNode ("gain", "core.gain") });
    auto* node = net->findNodeById ("gain");

    int made = 0;
    auto* w = dynamic_cast<WrapperNode*> (node);
    // Counts its calls, as asking for the size twice must build the component only once. A height
    // of 40 is reported as 50, while the width of 200 stays.
    w->extraComponentFactory = [&made] (void*, taiv::PooledUIUpdater*) -> juce::Component*
    {
        ++made;
        auto* c = new juce::Component();
        c->setSize (200, 40);
        return c;
    };

    EXPECT_EQ (node->getExtraComponentSize(), juce::Point<int> (200, 50));
    EXPECT_EQ (node->getExtraComponentSize(), juce::Point<int> (200, 50));
    EXPECT_EQ (made, 1);

    // One parameter beside a 200 x 40 extra: the extra sets the width, its height adds on.
    EXPECT_EQ (node->getBoundsInGraph ({}), juce::Rectangle<int> (0, 0, 220, 24 + 50 + 66 + 20));

    // The next bounds call has to notice the fold: the width drops from 220 to 128 although the
    // extra component is 200 wide.
    node->getValueTree().setProperty (ids::Folded, true, nullptr);
    EXPECT_EQ (node->getBoundsInGraph ({}).getWidth(), 128);
}
