/*
 * Tests the crossfader, which spreads one value over a changeable number of outputs by a
 * selectable fade law. Mode and output count are set as node properties, the value goes in through
 * its parameter, and a log records which output sent what and in which order. Other tests check
 * how stored trees are completed or corrected on creation, and that sending neither allocates nor
 * breaks while another thread changes the outputs. The last one runs a whole dry/wet network and
 * reads the gains from processed audio.
 */
#include "dsp_network/control/Xfader.h"
#include "dsp_network/core/CoreNodes.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
namespace ids = NetworkTreeIds;

/** Records (output, value) of every send, in order, over all outputs. */
struct SendLog
{
    struct Entry
    {
        int output;
        double value;
    };

    // Keeps a reference to its log, so no send may arrive after the log is gone.
    struct Target : public parameter::dynamic_base
    {
        Target (SendLog& l, int i) : log (l), index (i) {}

        void call (double v) noexcept override
        {
            // The base call stays in, so the target still does its normal work and the log only
            // listens.
            dynamic_base::call (v);
            log.entries.push_back ({ index, v });
        }

        SendLog& log;
        int index;
    };

    // Reserved up front so that recording does not allocate for the first 4096 entries; the
    // allocation test depends on this.
    SendLog() { entries.reserve (4096); }

    /** Connects every current output of the crossfader to a recording target. */
    void connect (control::xfader& x)
    {
        // Covers only the outputs that exist now, so call it after setting the output count and
        // again after changing it.
        targets.clear();

        for (int i = 0; i < x.p.getNumOutputs(); ++i)
        {
            targets.add (new Target (*this, i));
            x.p.getOutputHolder (i)->setParameter (nullptr, targets.getLast());
        }

        // Each new target was just sent its holder's last value. Those sends are not part of a
        // test.
        entries.clear();
    }

    // Gives one output's values in the order they were sent, and an empty list for an output that
    // never received any.
    std::vector<double> valuesOf (int output) const
    {
        std::vector<double> r;

        for (auto& e : entries)
            if (e.output == output)
                r.push_back (e.value);

        return r;
    }

    std::vector<Entry> entries;
    juce::ReferenceCountedArray<Target> targets;
};

// Mode and count go through the node's properties and not straight to the object, so the tests
// also cover the path from the stored tree to the crossfader.
struct XfaderHarness : public NodeHarness
{
    XfaderHarness() : NodeHarness ("control.xfader") {}

    control::xfader& x() { return *object<control::xfader>(); }

    void setMode (const juce::String& m) { node()->setNodeProperty ("Mode", m); }
    void setNumOutputs (int n) { node()->setNodeProperty (ids::NumParameters, n); }
};

/** A crossfader's node tree with its mode and output count stored. */
juce::ValueTree makeCrossfader (const juce::String& id, const juce::String& mode, int numOutputs)
{
    auto node = makeNode (id, "control.xfader");
    juce::ValueTree props (ids::Properties);

    // The first entry spells out its type and the second is converted to it; with bare braces in
    // both, the loop could not deduce a type.
    for (auto [pid, value] : { std::pair<const char*, juce::var> { "Mode", mode }, { "NumParameters", numOutputs } })
    {
        juce::ValueTree p (ids::Property);
        p.setProperty (ids::ID, pid, nullptr);
        p.setProperty (ids::Value, value, nullptr);
        props.addChild (p, -1, nullptr);
    }

    node.addChild (props, -1, nullptr);
    return node;
}

/** Registers only a chain stand-in, so the built-in nodes serve every other path. */
struct ScopedChainFactory
{
    // Must exist before the network that needs the chain is created. The function is called for
    // different factories, so it checks the id and leaves all but "container" alone.
    ScopedChainFactory()
    {
        DspNetwork::setFactoryInitialiser ([] (NodeFactory& f)
        {
            if (f.getId() == juce::Identifier ("container"))
                f.registerMonoItem ("chain", [] (DspNetwork* n, juce::ValueTree t) -> NodeBase* { return new TestContainer (n, t, false); });
        });
    }

    ~ScopedChainFactory() { DspNetwork::setFactoryInitialiser (nullptr); }
};
} // namespace

// The comparison includes the order, so a new node has to be added here at its place in the list.
TEST (ControlFactoryTest, ListsTheTwentySevenIdsInOrder)
{
    NodeHarness h ("control.xfader", true);
    auto* f = h.network().getFactory ("control");
    ASSERT_NE (f, nullptr);

    EXPECT_EQ (f->getNodeTypeIds(),
               juce::StringArray ({ "bipolar", "intensity", "pma", "pma_unscaled", "minmax", "logic_op", "bang",
                                    "pack_resizer", "sliderbank", "cable_pack", "cable_table", "normaliser",
                                    "input_toggle", "converter", "clone_cable", "clone_pack", "xfader", "xy",
                                    "resetter", "smoothed_parameter", "smoothed_parameter_unscaled", "midi", "timer",
                                    "midi_cc", "voice_bang", "file_analyser", "tempo_sync" }));

    juce::StringArray poly;

    for (auto& i : f->getPolyItems())
        poly.add (i.id.toString());

    EXPECT_EQ (poly, juce::StringArray ({ "bipolar", "intensity", "pma", "pma_unscaled", "minmax", "logic_op", "bang",
                                          "smoothed_parameter", "smoothed_parameter_unscaled", "timer", "tempo_sync" }));
    // As many as the full list: the ids with a polyphonic version are registered as mono items
    // too.
    EXPECT_EQ (f->getMonoItems().size(), 27);

    // The crossfader is one object for both kinds of network.
    ASSERT_NE (h.node(), nullptr);
    EXPECT_FALSE (h.node()->isPolyphonic());
    EXPECT_NE (h.object<control::xfader>(), nullptr);

    for (auto path : { "control.nosuch" })
    {
        // An unknown id leaves the harness without a node, which is an expected result here and
        // not a failed setup.
        NodeHarness empty (path);
        EXPECT_EQ (empty.node(), nullptr) << path;
    }
}

TEST (XfaderTest, NewNodeHasTwoOutputsLinearModeAndOneParameter)
{
    XfaderHarness h;
    auto tree = h.node()->getValueTree();

    EXPECT_EQ (h.node()->getNodeDescription(), "Apply a crossfade to multiple outputs");
    EXPECT_EQ (tree.getChildWithName (ids::SwitchTargets).getNumChildren(), 2);
    // The connections live under one "SwitchTarget" per output, so the single list used by nodes
    // with one output must not appear.
    EXPECT_FALSE (tree.getChildWithName (ids::ModulationTargets).isValid());
    EXPECT_EQ ((int) h.node()->getNodeProperty (ids::NumParameters), 2);
    EXPECT_EQ (h.node()->getNodeProperty ("Mode").toString(), "Linear");
    EXPECT_EQ (h.x().p.getNumOutputs(), 2);

    for (auto st : tree.getChildWithName (ids::SwitchTargets))
        EXPECT_TRUE (st.getChildWithName (ids::Connections).isValid());

    ASSERT_EQ (h.node()->getNumParameters(), 1);
    auto spec = h.node()->getParameterDescriptions()[0];
    EXPECT_EQ (spec.getId(), "Value");
    EXPECT_EQ (spec.start, 0.0f);
    EXPECT_EQ (spec.end, 1.0f);
    EXPECT_EQ (spec.defaultValue, 0.0f);

    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("xfader", "IsControlNode"));
    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("xfader", "HasModeTemplateArgument"));
    EXPECT_EQ (NodeFlagRegistry::getModeNamespace ("xfader"), "faders");
    EXPECT_TRUE (dynamic_cast<ModulationSourceNode*> (h.node())->usesNormalisedModulation());
}

// Each case checks the values as well as the number and order of sends: one per output, first to
// last, even when the value is 0.
TEST (XfaderTest, FadeLaws)
{
    struct Case
    {
        const char* mode;
        int numOutputs;
        double x;
        std::vector<double> expected;
    };

    const double r = std::sqrt (0.5);

    // Linear puts the value at x * (n - 1) between the outputs: 0.25 with three is 0.5, halfway
    // between the first two. A single output gets 1 - x without a limit, so 1.5 gives -0.5. RMS is
    // the square root of Linear and Squared its square. Switch picks x * n rounded down, 0.34 * 3
    // = 1.02 giving the second, and 1.0 stays on the last. Overlap is 0 everywhere from four
    // outputs on. Harmonics multiplies x by 1, 2, 3 and so on. An unknown mode, also one in the
    // wrong case, sends zeros.
    const Case cases[] = {
        { "RMS", 2, 0.0, { 1.0, 0.0 } },
        { "RMS", 2, 0.5, { r, r } },
        { "RMS", 2, 1.0, { 0.0, 1.0 } },
        { "RMS", 2, 0.25, { std::sqrt (0.75), 0.5 } },
        { "Linear", 2, 0.25, { 0.75, 0.25 } },
        { "Linear", 3, 0.25, { 0.5, 0.5, 0.0 } },
        { "Linear", 1, 0.3, { 0.7 } },
        { "Linear", 1, 1.5, { -0.5 } },
        { "RMS", 1, 0.36, { 0.8 } },
        { "Squared", 2, 0.25, { 0.5625, 0.0625 } },
        { "Squared", 1, 0.5, { 0.25 } },
        { "Switch", 2, 0.49, { 1.0, 0.0 } },
        { "Switch", 2, 0.5, { 0.0, 1.0 } },
        { "Switch", 2, 1.0, { 0.0, 1.0 } },
        { "Switch", 3, 0.3, { 1.0, 0.0, 0.0 } },
        { "Switch", 3, 0.34, { 0.0, 1.0, 0.0 } },
        { "Switch", 3, 1.0, { 0.0, 0.0, 1.0 } },
        { "Switch", 2, std::numeric_limits<double>::quiet_NaN(), { 0.0, 0.0 } },
        { "Overlap", 2, 0.25, { 1.0, 0.5 } },
        { "Overlap", 3, 0.5, { 1.0, 1.0, 0.0 } },
        { "Overlap", 3, 0.9, { 0.3, 1.0, 0.0 } },
        { "Overlap", 4, 0.5, { 0.0, 0.0, 0.0, 0.0 } },
        { "Overlap", 5, 0.5, { 0.0, 0.0, 0.0, 0.0, 0.0 } },
        { "Harmonics", 4, 0.5, { 0.5, 1.0, 1.5, 2.0 } },
        { "rms", 2, 0.5, { 0.0, 0.0 } },
        { "", 2, 0.5, { 0.0, 0.0 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " n=" + juce::String (c.numOutputs) + " x=" + juce::String (c.x));
        // A fresh node for each case, so no mode, count or last value carries over.
        XfaderHarness h;
        h.setMode (c.mode);
        h.setNumOutputs (c.numOutputs);

        SendLog log;
        log.connect (h.x());
        h.parameter ("Value")->getDynamicParameter()->call (c.x);

        ASSERT_EQ (log.entries.size(), c.expected.size());

        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_EQ (log.entries[i].output, (int) i);
            EXPECT_NEAR (log.entries[i].value, c.expected[i], 1e-5);
        }
    }
}

// With two outputs each value adds two entries, so an unchanged count of 2 after the mode change
// proves that it was silent. The new law shows with the next value: 0.75 squared is 0.5625.
TEST (XfaderTest, ModeChangesSendNothingAndApplyFromTheNextValue)
{
    XfaderHarness h;
    SendLog log;
    log.connect (h.x());

    h.setParameter ("Value", 0.5);
    EXPECT_EQ (log.entries.size(), 2u);

    h.setMode ("Squared");
    EXPECT_EQ (log.entries.size(), 2u);

    h.setParameter ("Value", 0.25);
    EXPECT_EQ (log.valuesOf (0).back(), 0.5625);

    // Every change sends, also an unchanged one.
    h.x().setValue (0.25);
    EXPECT_EQ (log.entries.size(), 6u);

    // A later change of the stored mode reaches the law at once.
    h.setMode ("RMS");
    EXPECT_EQ (h.x().fader.getModeIndex(), faders::dynamic::RMS);
}

// Sending stops after nine outputs, but the law still works with the full count.
TEST (XfaderTest, OutputsFromTheTenthOnNeverReceive)
{
    XfaderHarness h;
    h.setNumOutputs (12);
    ASSERT_EQ (h.x().p.getNumOutputs(), 12);

    SendLog log;
    log.connect (h.x());
    h.setParameter ("Value", 0.5);

    ASSERT_EQ (log.entries.size(), 9u);

    // The count passed is 12 and not 9. At 0.5 Linear lies at 5.5, so outputs 5 and 6 get 0.5
    // each; computed over nine outputs, output 4 alone would get 1.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR (log.entries[(size_t) i].value, faders::dynamic::getFadeValue (faders::dynamic::Linear, i, 12, 0.5), 1e-12);

    for (int i = 9; i < 12; ++i)
        EXPECT_TRUE (log.valuesOf (i).empty());
}

TEST (XfaderTest, CountChangeResendsStoredValuesAndZeroForNewOutputs)
{
    XfaderHarness h;
    h.setParameter ("Value", 0.25);
    EXPECT_DOUBLE_EQ (h.x().p.getLastValue (0), 0.75);

    h.setNumOutputs (3);
    auto tree = h.node()->getValueTree().getChildWithName (ids::SwitchTargets);
    ASSERT_EQ (tree.getNumChildren(), 3);
    ASSERT_EQ (h.x().p.getNumOutputs(), 3);

    // The old values are sent again and not computed anew: for three outputs the law would give
    // 0.5, 0.5 and 0 at 0.25. That happens only with the next value.
    EXPECT_DOUBLE_EQ (h.x().p.getOutputHolder (0)->getDisplayValue(), 0.75);
    EXPECT_DOUBLE_EQ (h.x().p.getOutputHolder (1)->getDisplayValue(), 0.25);
    EXPECT_DOUBLE_EQ (h.x().p.getOutputHolder (2)->getDisplayValue(), 0.0);

    h.setNumOutputs (0);
    // The tree handle refers to shared data, so it shows the removal without being fetched again.
    EXPECT_EQ (tree.getNumChildren(), 0);
    EXPECT_EQ (h.x().p.getNumOutputs(), 0);
    h.setParameter ("Value", 0.5);  // only the display value moves
    EXPECT_FLOAT_EQ (h.x().displayValue.load(), 0.5f);

    // A "SwitchTarget" added by hand rebuilds the outputs.
    juce::ValueTree st (ids::SwitchTarget);
    // The bare child has no "Connections" of its own; the node adds them, and the test sees it
    // because its handle points to the same child.
    tree.addChild (st, -1, nullptr);
    EXPECT_EQ (h.x().p.getNumOutputs(), 1);
    EXPECT_TRUE (st.getChildWithName (ids::Connections).isValid());
}

// Loading must use the stored mode and count, add no second copy of a property and remove the
// "ModulationTargets" list, which has no use on a node with several outputs.
TEST (XfaderTest, StoredStateWinsOverDefaults)
{
    auto node = makeCrossfader ("xf", "RMS", 3);
    juce::ValueTree targets (ids::SwitchTargets);

    for (int i = 0; i < 3; ++i)
        targets.addChild (juce::ValueTree (ids::SwitchTarget), -1, nullptr);

    node.addChild (targets, -1, nullptr);
    node.addChild (juce::ValueTree (ids::ModulationTargets), -1, nullptr);

    juce::ValueTree networkTree (ids::Network);
    networkTree.setProperty (ids::ID, "n", nullptr);
    // The crossfader is the network's only child and so becomes its root node; no chain is needed.
    networkTree.addChild (node, -1, nullptr);

    taiv::MainController mc;
    DspNetwork::Ptr net = new DspNetwork (&mc, networkTree, false);

    auto* x = getObject<control::xfader> (net->getRootNode());
    ASSERT_NE (x, nullptr);
    EXPECT_EQ (x->p.getNumOutputs(), 3);
    EXPECT_EQ (x->fader.getModeIndex(), faders::dynamic::RMS);
    EXPECT_EQ (node.getChildWithName (ids::Properties).getNumChildren(), 2);
    EXPECT_FALSE (node.getChildWithName (ids::ModulationTargets).isValid());
}

TEST (XfaderTest, OutputsWithoutACountKeepTheirNumber)
{
    // A tree that lost its "NumParameters" keeps its outputs instead of dropping them.
    juce::ValueTree node = makeNode ("xf", "control.xfader");
    juce::ValueTree targets (ids::SwitchTargets);

    for (int i = 0; i < 4; ++i)
        targets.addChild (juce::ValueTree (ids::SwitchTarget), -1, nullptr);

    node.addChild (targets, -1, nullptr);
    juce::ValueTree net (ids::Network);
    net.setProperty (ids::ID, "n", nullptr);
    net.addChild (node, -1, nullptr);

    taiv::MainController mc;
    DspNetwork::Ptr network = new DspNetwork (&mc, net, false);
    auto* x = getObject<control::xfader> (network->getRootNode());
    ASSERT_NE (x, nullptr);
    // Falling back to the default count of 2 would delete two outputs together with their
    // connections. The count is taken from the children instead and written back as a property.
    EXPECT_EQ (targets.getNumChildren(), 4);
    EXPECT_EQ (x->p.getNumOutputs(), 4);
    EXPECT_EQ ((int) network->getRootNode()->getNodeProperty (ids::NumParameters), 4);
}

// With one output, Linear sends 1 - x, so 0.3 is stored as 0.7. A target set later gets that value
// exactly once, without waiting for a new input.
TEST (XfaderTest, HolderResendsTheLastOutputToANewTarget)
{
    XfaderHarness h;
    h.setNumOutputs (1);
    h.setParameter ("Value", 0.3);

    // Without a target a send only stores.
    auto* holder = h.x().p.getOutputHolder (0);
    EXPECT_EQ (holder->getTarget(), nullptr);
    EXPECT_DOUBLE_EQ (holder->getDisplayValue(), 0.7);

    juce::ReferenceCountedObjectPtr<CapturingTarget> t (new CapturingTarget());
    holder->setParameter (nullptr, t.get());
    ASSERT_EQ (t->values.size(), 1u);
    EXPECT_DOUBLE_EQ (t->values[0], 0.7);

    // Null disconnects: the old target gets nothing more, while the holder goes on storing what is
    // sent.
    holder->setParameter (nullptr, nullptr);
    h.setParameter ("Value", 0.5);
    EXPECT_EQ (t->values.size(), 1u);
    EXPECT_DOUBLE_EQ (holder->getDisplayValue(), 0.5);
}

// Parameters can be changed from the audio thread, where a heap call may block.
TEST (XfaderTest, SendsNeverAllocate)
{
    XfaderHarness h;
    h.setMode ("RMS");
    h.setNumOutputs (4);
    SendLog log;
    log.connect (h.x());
    auto value = h.parameter ("Value")->getDynamicParameter();

    // Starts only after the setup, which does allocate. Whatever is added between here and the
    // check is counted too.
    taiv::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 100; ++i)
        value->call (i / 100.0);

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    // 100 values to four outputs, well inside the log's reserved space. It also shows that the
    // loop really sent something.
    EXPECT_EQ (log.entries.size(), 400u);
}

// One thread sends without a pause while this one rebuilds the outputs. The test is mainly about
// surviving that, so it makes no claim about the values sent.
TEST (XfaderTest, ValueKeepsSendingWhileTheOutputCountChanges)
{
    XfaderHarness h;
    h.setMode ("RMS");
    auto value = h.parameter ("Value")->getDynamicParameter();
    std::atomic<bool> stop { false };
    std::atomic<int> numSends { 0 };

    // Do not put an ASSERT between here and the join: it would return early and destroy a running
    // thread, which ends the program.
    std::thread audio ([&]
    {
        double x = 0.0;

        while (! stop.load())
        {
            value->call (x);
            // Sweeps from 0 to just above 1 and starts over, so values slightly out of range occur
            // as well.
            x = x > 1.0 ? 0.0 : x + 0.01;
            numSends.fetch_add (1);
        }
    });

    // Waits for the first send; otherwise all changes could be over before the thread has started.
    while (numSends.load() == 0)
        std::this_thread::yield();

    // Runs through 1 to 12 outputs, below and above the nine that receive values. The last pass is
    // i = 199, and 199 % 12 = 7 gives the 8 expected at the end.
    for (int i = 0; i < 200; ++i)
        h.setNumOutputs (1 + (i % 12));

    stop = true;
    // The thread uses the harness and the local flags, so it has to end before they are read for
    // the last time and destroyed.
    audio.join();

    EXPECT_GT (numSends.load(), 0);
    EXPECT_EQ (h.x().p.getNumOutputs(), 8);
}

TEST (XfaderProductShapeTest, RmsCrossfaderDrivesDryAndWetGains)
{
    ScopedChainFactory chain;
    taiv::MainController mc;

    auto xf = makeCrossfader ("xf", "RMS", 2);
    juce::ValueTree targets (ids::SwitchTargets);

    for (auto target : { "dry", "wet" })
    {
        juce::ValueTree st (ids::SwitchTarget);
        juce::ValueTree connections (ids::Connections);

        // Each output drives both parameters of its gain node, so that a reset starts at the same
        // level the gain is heading for. With "Gain" alone the block could begin with a ramp from
        // an older level.
        for (auto parameterId : { "Gain", "ResetValue" })
        {
            juce::ValueTree c (ids::Connection);
            c.setProperty (ids::NodeId, target, nullptr);
            c.setProperty (ids::ParameterId, parameterId, nullptr);
            connections.addChild (c, -1, nullptr);
        }

        st.addChild (connections, -1, nullptr);
        targets.addChild (st, -1, nullptr);
    }

    xf.addChild (targets, -1, nullptr);

    DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n", { xf, makeNode ("dry", "core.gain"), makeNode ("wet", "core.gain") }), false);
    auto* x = getObject<control::xfader> (net->findNodeById ("xf"));
    auto* dry = getObject<core::gain_impl<1>> (net->findNodeById ("dry"));
    auto* wet = getObject<core::gain_impl<1>> (net->findNodeById ("wet"));
    ASSERT_NE (x, nullptr);
    ASSERT_NE (dry, nullptr);
    ASSERT_NE (wet, nullptr);
    // The crossfader comes before the gain nodes in the network, so this also shows that
    // connections to later nodes are made.
    EXPECT_NE (x->p.getOutputHolder (0)->getTarget(), nullptr);
    EXPECT_NE (x->p.getOutputHolder (1)->getTarget(), nullptr);

    net->setNumChannels (2);
    net->prepareToPlay (44100.0, 512.0);

    auto levelsAt = [&] (double value)
    {
        net->findNodeById ("xf")->getParameterFromName ("Value")->setValueSync (value);
        // The reset has to follow the new value, because it puts the gain on the reset value that
        // was just sent.
        net->reset();
        std::pair<float, float> levels;

        for (auto* n : { net->findNodeById ("dry"), net->findNodeById ("wet") })
        {
            // Each gain node gets its own buffer of ones, so any output sample is directly the
            // gain applied.
            auto b = constantBuffer (2, 512, 1.0f);
            ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 512, 0, 2 };
            n->process (d);
            (n->getId() == "dry" ? levels.first : levels.second) = b.getSample (1, 511);
            EXPECT_EQ (b.getSample (0, 0), b.getSample (0, 511)) << "the reset value lands on the gain";
        }

        return levels;
    };

    auto atZero = levelsAt (0.0);
    EXPECT_FLOAT_EQ (atZero.first, 1.0f);
    EXPECT_EQ (atZero.second, 0.0f);

    // Both outputs send sqrt (0.5), but that is a position in the "Gain" range and not the gain
    // itself. The test therefore asks for equal levels between 0 and 1 and not for 0.7071.
    auto atHalf = levelsAt (0.5);
    EXPECT_GT (atHalf.first, 0.0f);
    EXPECT_LT (atHalf.first, 1.0f);
    EXPECT_FLOAT_EQ (atHalf.first, atHalf.second);

    auto atOne = levelsAt (1.0);
    EXPECT_EQ (atOne.first, 0.0f);
    EXPECT_FLOAT_EQ (atOne.second, 1.0f);
}
