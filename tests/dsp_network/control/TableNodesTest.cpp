/*
 * Checks the control nodes that work on tables and slider packs: two look an input up, one resizes
 * a pack and one scales its input by one slider per output. The single-node tests use the embedded
 * data of a ControlSourceHarness and read what reaches a recording target. The SharedPackTest
 * fixture builds a network on a holder, so that several nodes can use one pack through their Index
 * property. Besides inputs, edits of the data also make a lookup node send, using its last input.
 * Calls measured on an audio thread must not touch the heap.
 */
#include "controller/MainController.h"
#include "core/ids/NetworkTreeIds.h"
#include "core/threads/KillStateHandler.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/control/TableNodes.h"
#include "dsp_network/data/DataWrapper.h"
#include "modules/ProcessorWithDynamicExternalData.h"
#include "tests/dsp_network/control/ControlSourceHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace table_nodes_test
{
namespace ids = NetworkTreeIds;


/** The 512 values a table node reads. */
std::vector<float> valuesOf (taiv::SampleLookupTable& t)
{
    snex::ExternalData d (&t);
    auto* v = static_cast<const float*> (d.data);
    // The result is a copy, so a later edit of the table does not change it. The braces build the
    // vector from a pointer range, because pointers do not convert to float.
    return { v, v + d.numSamples };
}

/** A curve that is not a straight line, so neighbours differ unevenly. */
void bend (taiv::SampleLookupTable& t)
{
    t.setGraphPoints ({ { 0.0f, 0.0f, 0.5f }, { 0.3f, 0.9f, 0.5f }, { 1.0f, 0.2f, 0.5f } }, -1, true);
}

// The size is set first so that each index exists. Synchronous notifications run the listeners
// before setValue returns, so nodes using this pack have heard of each value when fill ends.
void fill (taiv::SliderPackData& p, std::initializer_list<float> values)
{
    p.setNumSliders ((int) values.size());
    int i = 0;

    for (auto v : values)
        p.setValue (i++, v, juce::sendNotificationSync);
}

} // namespace table_nodes_test

using namespace table_nodes_test;

//==============================================================================
TEST (CableTable, LooksUpPositionsOnAScaleOf512)
{
    ControlSourceHarness h ("cable_table");
    auto* table = h.embeddedData<taiv::SampleLookupTable>();
    ASSERT_NE (table, nullptr);
    bend (*table);
    h.connectOnly();

    const auto v = valuesOf (*table);
    ASSERT_EQ (v.size(), 512u);

    struct Case
    {
        double input;
        float expected;
    };

    // The index is input * 512 with a blend between neighbours: 0.25 + 1 / 1024 gives 128.5, the
    // mean of values 128 and 129. 0.9995 gives 511.74, and as there is no value 512 to blend with,
    // inputs from 511 / 512 upwards give the last value. Negative inputs give the first. An index
    // of 1.0e300 * 512 fits no integer type, so the limit has to apply before any conversion.
    const Case cases[] = {
        { 0.0, v[0] },
        { 0.5, v[256] },
        { 0.25 + 1.0 / 1024.0, (float) (((double) v[128] + (double) v[129]) * 0.5) },
        { 511.0 / 512.0, v[511] },
        { 0.9995, v[511] },
        { 1.0, v[511] },
        { 3.0, v[511] },
        { -0.2, v[0] },
        { 1.0e300, v[511] },
        { -1.0e300, v[0] },
    };

    for (auto& c : cases)
    {
        auto sent = h.change ("Value", c.input);
        ASSERT_EQ (sent.size(), 1u) << c.input;
        EXPECT_FLOAT_EQ ((float) sent[0], c.expected) << c.input;
    }

    // The same input again sends again.
    EXPECT_EQ (h.change ("Value", 0.5).size(), 1u);
    EXPECT_EQ (h.change ("Value", 0.5).size(), 1u);
}

TEST (CableTable, ATableEditResendsTheCurrentInputAndKeepsTheMarker)
{
    ControlSourceHarness h ("cable_table");
    auto* table = h.embeddedData<taiv::SampleLookupTable>();
    h.connectOnly();
    h.set ("Value", 0.3);
    h.target->values.clear();

    // The edit itself brings no input. The node has to send one value, looked up in the new curve
    // at 0.3, and the display marker has to stay at the input rather than move to the result.
    bend (*table);

    ASSERT_EQ (h.target->values.size(), 1u);
    EXPECT_FLOAT_EQ ((float) h.target->values[0], control::cable_table::lookup (valuesOf (*table).data(), 0.3));
    EXPECT_FLOAT_EQ ((float) table->getUpdater().getLastDisplayValue(), 0.3f);
}

TEST (CableTable, WithoutValuesInputsAreIgnoredUntilDataArrives)
{
    ControlSourceHarness h ("cable_table");
    auto* table = h.embeddedData<taiv::SampleLookupTable>();
    auto& node = *h.object<control::cable_table>();
    h.connectOnly();
    h.set ("Value", 0.5);

    // Empty data takes the values away from the node. An input that arrives in this state is not
    // stored either, so lastInput stays 0.5.
    node.attachExternalData ({}, 0);
    EXPECT_TRUE (h.change ("Value", 0.9).empty());
    EXPECT_DOUBLE_EQ (node.lastInput.load(), 0.5);

    // The slot hands the table back and the node sends at once for the kept 0.5, which is index
    // 256; the ignored 0.9 plays no part.
    h.slot()->updateExternalData();
    ASSERT_EQ (h.target->values.size(), 1u);
    EXPECT_FLOAT_EQ ((float) h.target->values[0], valuesOf (*table)[256]);
}

//==============================================================================
TEST (CablePack, PicksTheStepOfTheInput)
{
    ControlSourceHarness h ("cable_pack");
    auto* pack = h.embeddedData<taiv::SliderPackData>();
    ASSERT_NE (pack, nullptr);
    ASSERT_EQ (pack->getNumSliders(), 16);

    // Each slider gets a different value, so the value sent tells which slider was read.
    for (int i = 0; i < 16; ++i)
        pack->setValue (i, (float) (i + 1) / 16.0f, juce::sendNotificationSync);

    h.connectOnly();

    struct Case
    {
        double input;
        int index;
    };

    // The step is input * 16 cut to an integer: 0.999 gives 15.98 and so step 15. 1.0 would give
    // 16, one past the end, so it stays on 15 like the larger inputs.
    for (auto c : { Case { 0.0, 0 }, Case { 1.0 / 16.0, 1 }, Case { 0.5, 8 }, Case { 0.999, 15 }, Case { 1.0, 15 },
                    Case { 7.0, 15 }, Case { -0.5, 0 } })
    {
        auto sent = h.change ("Value", c.input);
        ASSERT_EQ (sent.size(), 1u) << c.input;
        EXPECT_FLOAT_EQ ((float) sent[0], pack->getValue (c.index)) << c.input;
        // Unlike the table's marker, which shows the input, the pack's marker shows the step
        // index.
        EXPECT_FLOAT_EQ (pack->getUpdater().getLastDisplayValue(), (float) c.index) << c.input;
    }
}

TEST (CablePack, SliderEditsAndResizesResendAtTheCurrentInput)
{
    ControlSourceHarness h ("cable_pack");
    auto* pack = h.embeddedData<taiv::SliderPackData>();
    h.connectOnly();
    h.set ("Value", 0.5);
    h.target->values.clear();

    // An input of 0.5 on 16 sliders reads slider 8, so this edit changes the current output.
    pack->setValue (8, 0.25f, juce::sendNotificationSync);
    ASSERT_FALSE (h.target->values.empty());
    EXPECT_FLOAT_EQ ((float) h.target->values.back(), 0.25f);

    // Slider 2 is set while the pack still has 16 sliders, because 0.5 * 4 picks it after the
    // resize. Clearing afterwards makes sure that the values checked come from the resize. Only
    // the last one counts, so a change may send more than once.
    pack->setValue (2, 0.75f, juce::sendNotificationSync);
    h.target->values.clear();
    pack->setNumSliders (4);
    ASSERT_FALSE (h.target->values.empty());
    EXPECT_FLOAT_EQ ((float) h.target->values.back(), 0.75f);
}

//==============================================================================
TEST (PackResizer, RoundsHalvesToEvenAndClamps)
{
    struct Case
    {
        double x;
        int n;
    };

    // 2.5 gives 2 while 1.5 gives 2 and 3.5 gives 4, which tells rounding to even from rounding
    // up. Results stay within 1 to 128, and a value that is not a number gives 1.
    for (auto c : { Case { 0.0, 1 }, Case { 1.0, 1 }, Case { 1.5, 2 }, Case { 2.5, 2 }, Case { 3.5, 4 }, Case { 128.0, 128 },
                    Case { 500.0, 128 }, Case { -3.0, 1 }, Case { std::nan (""), 1 } })
        EXPECT_EQ (control::pack_resizer::getNumSliders (c.x), c.n) << c.x;

    ControlSourceHarness h ("pack_resizer");
    auto* p = h.parameter ("NumSliders");
    ASSERT_NE (p, nullptr);
    // The parameter's range ends where the clamp does.
    EXPECT_DOUBLE_EQ ((double) p->data[ids::MaxValue], 128.0);
    EXPECT_DOUBLE_EQ ((double) p->data[ids::StepSize], 1.0);
}

TEST (PackResizer, ResizesKeepingTheFirstValuesAndIgnoresTheCurrentSize)
{
    ControlSourceHarness h ("pack_resizer");
    auto* pack = h.embeddedData<taiv::SliderPackData>();

    // The parameter's default of 0 left one value when the node was made.
    EXPECT_EQ (pack->getNumSliders(), 1);
    pack->setNumSliders (16);

    for (int i = 0; i < 16; ++i)
        pack->setValue (i, 0.05f * (float) i, juce::sendNotificationSync);

    // Counts replaced contents only, so edits of single sliders do not disturb the number.
    struct Counter : public taiv::ComplexDataUIUpdaterBase::EventListener
    {
        void onComplexDataEvent (taiv::ComplexDataUIUpdaterBase::EventType t, const juce::var&) override
        {
            if (t == taiv::ComplexDataUIUpdaterBase::EventType::ContentReplaced)
                ++replaced;
        }

        int replaced = 0;
    } counter;

    pack->getUpdater().addEventListener (&counter);

    h.set ("NumSliders", 7);
    ASSERT_EQ (pack->getNumSliders(), 7);
    EXPECT_EQ (counter.replaced, 1);
    // 7.2 rounds to 7, the size the pack already has, so no second event may come.
    h.set ("NumSliders", 7.2);
    EXPECT_EQ (counter.replaced, 1);

    h.set ("NumSliders", 10);
    ASSERT_EQ (pack->getNumSliders(), 10);

    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ (pack->getValue (i), 0.05f * (float) i);

    // Growing does not bring back what the cut to 7 removed: sliders 7 to 9 hold the default, not
    // their old 0.35 to 0.45.
    for (int i = 7; i < 10; ++i)
        EXPECT_FLOAT_EQ (pack->getValue (i), pack->getDefaultValue());

    // The counter is a local declared after h and is destroyed before it, so it has to leave the
    // pack's listener list first.
    pack->getUpdater().removeEventListener (&counter);
}

TEST (PackResizer, ModulatedOnTheAudioThreadItResizesLaterOnTheMessageThread)
{
    ControlSourceHarness h ("pack_resizer");
    auto* pack = h.embeddedData<taiv::SliderPackData>();
    auto& node = *h.object<control::pack_resizer>();
    auto numSliders = h.parameter ("NumSliders")->getDynamicParameter();
    pack->setNumSliders (16);
    // The start value differs from the expected 0, so the check below can pass only if the thread
    // has stored its count.
    size_t heapCalls = 99;

    std::thread audio ([&]
    {
        // The thread registers itself so that the call counts as one from the audio thread, where
        // the resize has to be put off.
        h.mc.getKillStateHandler().registerAudioThread();
        {
            // The inner scope limits the count to the single parameter call and leaves registering
            // out of it.
            taiv::test::ScopedAllocationCounter counter;
            numSliders->call (5);
            heapCalls = counter.getNumHeapCalls();
        }
        h.mc.getKillStateHandler().unregisterAudioThread();
    });

    audio.join();
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (pack->getNumSliders(), 16);
    EXPECT_TRUE (node.isUpdatePending());

    // The pending update is run by hand, so the test needs no running message loop.
    node.handleAsyncUpdate();
    EXPECT_EQ (pack->getNumSliders(), 5);
}

//==============================================================================
namespace table_nodes_test
{
/** A script module stand-in with shared objects by index. */
struct DataHolder : public DspNetwork::Holder,
                    public taiv::ProcessorWithDynamicExternalData
{
    explicit DataHolder (taiv::MainController* c) : ProcessorWithDynamicExternalData (c), mc (c) {}
    taiv::MainController* getNetworkController() override { return mc; }

    // A plain pointer that is not owned: the controller has to outlive the holder.
    taiv::MainController* mc;
};

// Sets just the ID and the factory path. The null arguments keep the changes out of any undo
// history.
juce::ValueTree nodeTree (const juce::String& id, const juce::String& path)
{
    juce::ValueTree n (ids::Node);
    n.setProperty (ids::ID, id, nullptr);
    n.setProperty (ids::FactoryPath, path, nullptr);
    return n;
}

// build has to run before node, slotTree, object and capture, which look nodes up in the active
// network. Restoring another network replaces that one, so references to its nodes must not be
// used afterwards.
struct SharedPackTest : public ::testing::Test
{
    DspNetwork& build (std::initializer_list<juce::ValueTree> children)
    {
        auto root = nodeTree ("root", "container.chain");
        juce::ValueTree nodes (ids::Nodes);

        for (auto c : children)
            nodes.addChild (c, -1, nullptr);

        root.addChild (nodes, -1, nullptr);
        juce::ValueTree net (ids::Network);
        net.setProperty (ids::ID, "packs", nullptr);
        net.addChild (root, -1, nullptr);
        restoreSingleNetwork (holder, net);
        return *holder.getActiveNetwork();
    }

    NodeBase* node (const juce::String& id) { return holder.getActiveNetwork()->findNodeById (id); }
    juce::ValueTree slotTree (const juce::String& id) { return data::getDataSlot (node (id))->getSlotTree(); }

    // T must be the class getObjectPtr really points to, because static_cast does not check it.
    template <typename T> T& object (const juce::String& id)
    {
        return *static_cast<T*> (dynamic_cast<WrapperNode*> (node (id))->getObjectPtr());
    }

    // A failed assertion leaves only this function and not the test that called it. The assertions
    // also need the void return type.
    void capture (const juce::String& id, parameter::dynamic_base::Ptr target)
    {
        auto* m = dynamic_cast<ModulationSourceNode*> (node (id));
        ASSERT_NE (m, nullptr);
        ASSERT_NE (m->getModulationTargetHolder(), nullptr);
        m->getModulationTargetHolder()->setParameter (nullptr, target);
    }

    // Declared before holder, which takes its address, so it is built first and destroyed last.
    taiv::MainController mc;
    DataHolder holder { &mc };
};
} // namespace table_nodes_test

using namespace table_nodes_test;

TEST_F (SharedPackTest, AResizerOnASharedPackChangesTheStepsOfACablePack)
{
    auto* shared = holder.getSliderPack (0);
    ASSERT_NE (shared, nullptr);
    build ({ nodeTree ("pack", "control.cable_pack"), nodeTree ("resizer", "control.pack_resizer") });
    // With the same Index both nodes work on shared pack 0, so a resize by one reaches the other.
    slotTree ("pack").setProperty (ids::Index, 0, nullptr);
    slotTree ("resizer").setProperty (ids::Index, 0, nullptr);

    fill (*shared, { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f });

    juce::ReferenceCountedObjectPtr<CapturingTarget> target (new CapturingTarget());
    capture ("pack", target.get());
    // 0.5 on 16 sliders reads slider 8, which holds 0.9. After the resize to 4 the same input
    // reads slider 2, which holds 0.3.
    node ("pack")->getParameterFromName ("Value")->getDynamicParameter()->call (0.5);
    EXPECT_FLOAT_EQ ((float) target->last(), 0.9f);

    target->values.clear();
    node ("resizer")->getParameterFromName ("NumSliders")->getDynamicParameter()->call (4);
    ASSERT_EQ (shared->getNumSliders(), 4);
    ASSERT_FALSE (target->values.empty());
    EXPECT_FLOAT_EQ ((float) target->last(), 0.3f);
    EXPECT_EQ (object<control::cable_pack> ("pack").view.numValues, 4);
}

TEST_F (SharedPackTest, PackAndTableSwitchesWhileAnAudioThreadSends)
{
    holder.getSliderPack (0);
    holder.getSliderPack (1);
    holder.getTable (0);
    build ({ nodeTree ("pack", "control.cable_pack"), nodeTree ("table", "control.cable_table"),
             nodeTree ("bank", "control.sliderbank") });

    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    size_t heapCalls = 0;
    // The parameters are fetched here so that the lookup by name stays out of the counted part of
    // the audio thread.
    auto packValue = node ("pack")->getParameterFromName ("Value")->getDynamicParameter();
    auto tableValue = node ("table")->getParameterFromName ("Value")->getDynamicParameter();
    auto bankValue = node ("bank")->getParameterFromName ("Value")->getDynamicParameter();

    std::thread audio ([&]
    {
        taiv::test::ScopedAllocationCounter counter;

        // The loop goes on until ten rounds are done even if the main thread stops earlier, so a
        // quick main thread cannot leave the nodes without calls.
        while (! stop.load() || rounds.load() < 10)
        {
            const double x = (double) (rounds.load() % 100) / 100.0;
            packValue->call (x);
            tableValue->call (x);
            bankValue->call (x);
            ++rounds;
            std::this_thread::yield();
        }

        heapCalls = counter.getNumHeapCalls();
    });

    for (int i = 0; i < 60; ++i)
    {
        // i % 3 - 1 runs through -1, 0 and 1, and i % 2 - 1 through -1 and 0, so the nodes keep
        // moving between the shared objects and an index that names none of them.
        slotTree ("pack").setProperty (ids::Index, i % 3 - 1, nullptr);
        slotTree ("table").setProperty (ids::Index, i % 2 - 1, nullptr);
        slotTree ("bank").setProperty (ids::Index, i % 3 - 1, nullptr);

        // The shared packs change between 1 and 20 sliders while the other thread sends, so a node
        // must not go on reading the old length of a pack that has shrunk.
        if (auto* p = holder.getSliderPack (i % 2))
            p->setNumSliders (1 + i % 20);
    }

    stop = true;
    // heapCalls is a plain variable written at the end of the thread, so it may be read only after
    // join.
    audio.join();
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_GE (rounds.load(), 10);
}

TEST_F (SharedPackTest, StoredPacksComeBackWithTheNetwork)
{
    auto packNode = nodeTree ("pack", "control.cable_pack");
    build ({ packNode });
    auto* own = dynamic_cast<taiv::SliderPackData*> (data::getDataSlot (node ("pack"))->getInternalData());
    fill (*own, { 0.25f, 0.5f, 0.75f });
    // The slot's tree holds the pack as text, which lets the values travel with a copy of the
    // network.
    const auto stored = slotTree ("pack")[ids::EmbeddedData].toString();
    ASSERT_TRUE (stored.isNotEmpty());

    // The deep copy shares no tree with the network it is about to replace.
    auto copy = holder.getActiveNetwork()->getValueTree().createCopy();
    restoreSingleNetwork (holder, copy);

    // The node is looked up again, because own and the other objects fetched earlier belong to the
    // first network.
    auto& restored = object<control::cable_pack> ("pack");
    ASSERT_EQ (restored.view.numValues, 3);
    EXPECT_FLOAT_EQ (restored.view.values[2], 0.75f);
}

//==============================================================================
namespace table_nodes_test
{
// Records which output got which value. The targets all write to one log, which keeps the order of
// calls across outputs.
struct BankLog
{
    struct Target : public parameter::dynamic_base
    {
        Target (std::vector<std::pair<int, double>>& l, int i) : log (l), index (i) {}

        void call (double v) noexcept override
        {
            dynamic_base::call (v);
            log.push_back ({ index, v });
        }

        std::vector<std::pair<int, double>>& log;
        int index;
    };

    // Reserving up front means that the first 1024 entries need no allocation inside the noexcept
    // call.
    BankLog() { log.reserve (1024); }

    // Makes one target for each output that exists now; an output added later has none until
    // connect runs again. The last clear drops entries made while connecting.
    void connect (control::sliderbank& b)
    {
        targets.clear();

        for (int i = 0; i < b.p.getNumOutputs(); ++i)
        {
            targets.add (new Target (log, i));
            b.p.getOutputHolder (i)->setParameter (nullptr, targets.getLast());
        }

        log.clear();
    }

    std::vector<std::pair<int, double>> log;
    juce::ReferenceCountedArray<Target> targets;
};
} // namespace table_nodes_test

using namespace table_nodes_test;

TEST (SliderBank, ScalesTheInputBySliderPerOutput)
{
    ControlSourceHarness h ("sliderbank");
    auto& bank = *h.object<control::sliderbank>();
    auto* pack = h.embeddedData<taiv::SliderPackData>();
    h.node()->setNodeProperty (ids::NumParameters, 3);
    ASSERT_EQ (bank.p.getNumOutputs(), 3);
    ASSERT_EQ (pack->getNumSliders(), 3);

    pack->setValue (0, 0.2f, juce::sendNotificationSync);
    pack->setValue (1, 0.5f, juce::sendNotificationSync);
    pack->setValue (2, 1.0f, juce::sendNotificationSync);

    BankLog log;
    log.connect (bank);
    h.set ("Value", 0.5);

    ASSERT_EQ (log.log.size(), 3u);
    // Each output gets input * slider: 0.5 * 0.2, 0.5 * 0.5 and 0.5 * 1.0.
    EXPECT_NEAR (log.log[0].second, 0.1, 1.0e-7);
    EXPECT_NEAR (log.log[1].second, 0.25, 1.0e-7);
    EXPECT_NEAR (log.log[2].second, 0.5, 1.0e-7);

    // A fourth output lengthens the pack with the default value and re-sends.
    h.node()->setNodeProperty (ids::NumParameters, 4);
    EXPECT_EQ (pack->getNumSliders(), 4);
    EXPECT_FLOAT_EQ (pack->getValue (3), pack->getDefaultValue());

    // The pack follows the outputs down to the last one, then keeps its length.
    h.node()->setNodeProperty (ids::NumParameters, 0);
    EXPECT_EQ (pack->getNumSliders(), 1);
    log.log.clear();
    // One slider is left but no output, so the input has nowhere to go.
    h.set ("Value", 0.7);
    EXPECT_TRUE (log.log.empty());
}

TEST (SliderBank, OnlyTheFirstEightOutputsAreServed)
{
    ControlSourceHarness h ("sliderbank");
    auto& bank = *h.object<control::sliderbank>();
    auto* pack = h.embeddedData<taiv::SliderPackData>();
    // Ten outputs and ten sliders exist, so the limit of eight seen below lies in the sending and
    // not in the sizes.
    h.node()->setNodeProperty (ids::NumParameters, 10);
    ASSERT_EQ (pack->getNumSliders(), 10);

    BankLog log;
    log.connect (bank);
    h.set ("Value", 1.0);

    std::set<int> served;

    for (auto& e : log.log)
        served.insert (e.first);

    EXPECT_EQ (served, (std::set<int> { 0, 1, 2, 3, 4, 5, 6, 7 }));

    // A moved slider: the slot re-sends every served output, then the node that one again.
    log.log.clear();
    h.set ("Value", 0.8);
    log.log.clear();
    // Eight entries from the slot and one from the node make nine; the last is 0.8 * 0.5 = 0.4 for
    // output 1.
    pack->setValue (1, 0.5f, juce::sendNotificationSync);
    ASSERT_EQ (log.log.size(), 9u);
    EXPECT_EQ (log.log.back().first, 1);
    EXPECT_NEAR (log.log.back().second, 0.4, 1.0e-7);

    log.log.clear();
    // Slider 9 belongs to an output beyond the eighth. Its edit may re-send the served outputs,
    // but nothing may go to index 8 or higher.
    pack->setValue (9, 0.5f, juce::sendNotificationSync);

    for (auto& e : log.log)
        EXPECT_LT (e.first, 8);
}
