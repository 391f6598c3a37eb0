/*
 * Builds small networks from value trees and checks how a data slot chooses its object, hands it
 * to the node and stores it, then tests the external data reference and the display buffer writer
 * on their own. Control starts in the slot's tree: Index selects the embedded object or one of the
 * holder's, the slot attaches a reference to it to the node's object, and edits of the embedded
 * object go back to the tree as EmbeddedData. The fixture installs its probe nodes before a
 * network is built, since restoring the tree creates the nodes.
 */
#include "controller/MainController.h"
#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/containers/ContainerNodes.h"
#include "dsp_network/data/DataWrapper.h"
#include "dsp_network/data/DisplayBufferBase.h"
#include "dsp_network/dynamics/DynamicsNodes.h"
#include "dsp_network/filters/FilterNodes.h"
#include "modules/ProcessorWithDynamicExternalData.h"
#include "sampler/MultiSampleProviders.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace scriptnode::test
{
namespace
{
namespace ids = NetworkTreeIds;
using EventType = taiv::ComplexDataUIUpdaterBase::EventType;
using DataType = snex::ExternalData::DataType;

/** A node object that records every reference its slot hands it and halves
    the audio; block sizes are kept for the offline chain. */
struct Probe : public data::base
{
    static const char* getDescription() { return "data probe"; }

    void prepare (PrepareSpecs) {}
    void reset() {}

    void process (ProcessBlockData& d)
    {
        blockSizes.push_back (d.numSamples);

        for (int c = 0; c < d.numChannels; ++c)
            juce::FloatVectorOperations::multiply (d.channels[c], 0.5f, d.numSamples);
    }

    void processFrame (float*, int) {}
    void createParameters (juce::Array<ParameterSpec>&) {}

    void attachExternalData (const snex::ExternalData& d, int index) override
    {
        // The base class stores the record in externalData, which the tests read afterwards.
        scriptnode::data::base::attachExternalData (d, index);
        ++numAttachments;
        // The flag describes the last call only. A record without an object counts as unlocked,
        // and the null check keeps it from being dereferenced.
        attachedUnderWriteLock = d.obj != nullptr && d.obj->getDataLock().isWriteLockedByCurrentThread();
    }

    int numAttachments = 0;
    bool attachedUnderWriteLock = false;
    std::vector<int> blockSizes;
};

struct SlotFactories
{
    SlotFactories()
    {
        // The initialiser is static and is handed factories by id, so the check keeps the probes
        // out of those other than core.
        DspNetwork::setFactoryInitialiser ([] (NodeFactory& f)
        {
            if (f.getId() == juce::Identifier ("core"))
            {
                // wrap::data gives the probe a slot of the named type; the plain probe at the end
                // has none.
                f.registerMonoItem ("table_probe", InterpretedNode::createNode<wrap::data<Probe, data::dynamic::table>>);
                f.registerMonoItem ("pack_probe", InterpretedNode::createNode<wrap::data<Probe, data::dynamic::sliderpack>>);
                f.registerMonoItem ("file_probe", InterpretedNode::createNode<wrap::data<Probe, data::dynamic::audiofile>>);
                f.registerMonoItem ("probe", InterpretedNode::createNode<Probe>);
            }
        });
    }

    // Takes the static hook away again, or it would still act on networks built by later tests.
    ~SlotFactories() { DspNetwork::setFactoryInitialiser (nullptr); }
};

/** A script module stand-in: owns networks and complex data objects by index. */
struct DataHolder : public DspNetwork::Holder,
                    public taiv::ProcessorWithDynamicExternalData
{
    explicit DataHolder (taiv::MainController* c) : ProcessorWithDynamicExternalData (c), mc (c) {}
    taiv::MainController* getNetworkController() override { return mc; }

    taiv::MainController* mc;
};

juce::ValueTree nodeTree (const juce::String& id, const juce::String& path)
{
    juce::ValueTree n (ids::Node);
    n.setProperty (ids::ID, id, nullptr);
    n.setProperty (ids::FactoryPath, path, nullptr);
    return n;
}

/** A node tree whose first slot of the type already stores an index and content. */
juce::ValueTree withSlot (juce::ValueTree node, DataType t, const juce::var& index, const juce::var& content)
{
    // The nesting is Node, ComplexData, a list named by the plural, then the entry. A ValueTree is
    // a handle to shared data, so the tree passed in by value is the one that gets the child.
    juce::ValueTree entry (snex::ExternalData::getDataTypeName (t));
    entry.setProperty (ids::Index, index, nullptr);
    entry.setProperty (ids::EmbeddedData, content, nullptr);

    juce::ValueTree list (snex::ExternalData::getDataTypeName (t, true));
    list.addChild (entry, -1, nullptr);

    juce::ValueTree complex (ids::ComplexData);
    complex.addChild (list, -1, nullptr);
    node.addChild (complex, -1, nullptr);
    return node;
}

struct DataSlotTest : public ::testing::Test
{
    /** A chain root holding the given nodes, built by the holder. */
    DspNetwork& build (std::initializer_list<juce::ValueTree> children)
    {
        // The layers are Network, the root chain, its Nodes list and the given nodes. Restoring
        // makes the network the active one, and the helpers below look nodes up in it, so they may
        // be used only after build.
        auto root = nodeTree ("root", "container.chain");
        juce::ValueTree nodes (ids::Nodes);

        for (auto c : children)
            nodes.addChild (c, -1, nullptr);

        root.addChild (nodes, -1, nullptr);

        juce::ValueTree net (ids::Network);
        net.setProperty (ids::ID, "slots", nullptr);
        net.addChild (root, -1, nullptr);
        restoreSingleNetwork (holder, net);
        return *holder.getActiveNetwork();
    }

    NodeBase* node (const juce::String& id) { return holder.getActiveNetwork()->findNodeById (id); }
    data::pimpl::dynamic_base* slot (const juce::String& id) { return data::getDataSlot (node (id)); }
    juce::ValueTree slotTree (const juce::String& id) { return slot (id)->getSlotTree(); }

    Probe* probe (const juce::String& id)
    {
        // The static cast is unchecked: ask only for ids whose node was made with a Probe.
        return static_cast<Probe*> (dynamic_cast<WrapperNode*> (node (id))->getObjectPtr());
    }

    // Declared in the order of need and destroyed in reverse: the holder goes before the
    // controller it points to, and the factory hook goes last.
    SlotFactories factories;
    taiv::MainController mc;
    DataHolder holder { &mc };
};

// The stored form of a table with three graph points, used both as content to load and as the text
// expected after an edit.
const juce::String threePointTable = "36...............vO....+....9C...vO...f+.........vO";

} // namespace

TEST_F (DataSlotTest, IndexChoosesTheEmbeddedOrAnExternalObject)
{
    // Both tables exist in the holder before the network is restored, so the stored index 1 finds
    // the second one.
    holder.getTable (0);
    auto* second = holder.getTable (1);
    build ({ withSlot (nodeTree ("t", "core.table_probe"), DataType::Table, 1, threePointTable) });

    auto* s = slot ("t");
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->getCurrentData(), second);
    EXPECT_EQ (probe ("t")->externalData.obj, second);
    EXPECT_EQ (probe ("t")->externalData.dataType, DataType::Table);
    EXPECT_EQ (probe ("t")->externalData.numSamples, 512);
    // The lock belongs to the chosen object and has to be held by the attaching thread, so that no
    // reader holding it meets a half changed binding.
    EXPECT_TRUE (probe ("t")->attachedUnderWriteLock);

    // Back to the embedded object, whose content came from the tree.
    slotTree ("t").setProperty (ids::Index, -1, nullptr);
    auto* embedded = dynamic_cast<taiv::Table*> (s->getInternalData());
    EXPECT_EQ (s->getCurrentData(), embedded);
    // Three points although the external table was selected first: the stored content was loaded
    // into the embedded object all the same.
    EXPECT_EQ (embedded->getNumGraphPoints(), 3);

    // An index the holder cannot resolve falls back to the embedded object.
    slotTree ("t").setProperty (ids::Index, 7, nullptr);
    // With tables 0 and 1 present, 7 is neither there nor the next free index, which would be
    // created on request.
    EXPECT_EQ (s->getCurrentData(), embedded);
    slotTree ("t").setProperty (ids::Index, 0, nullptr);
    EXPECT_EQ (s->getCurrentData(), holder.getTable (0));
}

TEST_F (DataSlotTest, ASlotBeyondTheStoredEntriesCreatesThemAll)
{
    build ({ nodeTree ("p", "core.probe") });
    Probe receiver;
    data::dynamic::table third (receiver, 2);
    third.initialise (node ("p"));

    const auto list = node ("p")->getValueTree().getChildWithName (ids::ComplexData).getChildWithName ("Tables");
    ASSERT_EQ (list.getNumChildren(), 3);

    // Entries that were filled in carry the defaults: -1 as index means the embedded object, and
    // -1 as content means empty.
    for (auto entry : list)
    {
        EXPECT_EQ (entry.getType().toString(), "Table");
        EXPECT_EQ ((int) entry[ids::Index], -1);
        EXPECT_EQ (entry[ids::EmbeddedData].toString(), "-1");
    }

    // ValueTree equality means the same underlying node, so this checks the binding and not just
    // equal content.
    EXPECT_EQ (third.getSlotTree(), list.getChild (2));
    EXPECT_EQ (receiver.externalData.obj, third.getInternalData());
}

TEST_F (DataSlotTest, EmptyContentReadsTheSameInBothStoredForms)
{
    build ({ withSlot (nodeTree ("t", "core.table_probe"), DataType::Table, -1, threePointTable) });
    auto* table = dynamic_cast<taiv::Table*> (slot ("t")->getInternalData());
    ASSERT_EQ (table->getNumGraphPoints(), 3);

    for (const auto& empty : { juce::var ("-1"), juce::var ("") })
    {
        // Filling the table again first makes each empty form a real change; a property set to the
        // value it already has would notify nobody.
        slotTree ("t").setProperty (ids::EmbeddedData, threePointTable, nullptr);
        ASSERT_EQ (table->getNumGraphPoints(), 3);
        slotTree ("t").setProperty (ids::EmbeddedData, empty, nullptr);
        // Empty content gives the default table with two points, and that table in turn exports
        // empty text.
        EXPECT_EQ (table->getNumGraphPoints(), 2) << empty.toString();
        EXPECT_EQ (table->exportData(), "");
    }
}

TEST_F (DataSlotTest, EmbeddedEditsAreWrittenBackButDisplayEventsAndExternalEditsAreNot)
{
    build ({ nodeTree ("t", "core.table_probe") });
    auto* s = slot ("t");
    auto* table = dynamic_cast<taiv::SampleLookupTable*> (s->getInternalData());
    const int attachmentsBefore = probe ("t")->numAttachments;

    table->setGraphPoints ({ { 0.0f, 0.0f, 0.5f }, { 0.5f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } }, 3, true);
    // The write-back has happened by the time the edit returns, without a timer tick.
    EXPECT_EQ (slotTree ("t")[ids::EmbeddedData].toString(), threePointTable);
    EXPECT_GT (probe ("t")->numAttachments, attachmentsBefore);

    // A lookup posts a display value; delivering it writes nothing.
    slotTree ("t").setProperty (ids::EmbeddedData, "kept", nullptr);
    table->getInterpolatedValue (0.25);
    mc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (slotTree ("t")[ids::EmbeddedData].toString(), "kept");

    slotTree ("t").setProperty (ids::EmbeddedData, threePointTable, nullptr);
    slotTree ("t").setProperty (ids::Index, 0, nullptr);
    // The slot now uses a table of the holder, so this edit must not end up in the content kept
    // for the embedded one.
    holder.getTable (0)->reset();
    EXPECT_EQ (slotTree ("t")[ids::EmbeddedData].toString(), threePointTable);
}

TEST_F (DataSlotTest, ReplacedHolderObjectsRebindTheSlotsUsingThem)
{
    holder.getTable (0);
    // Slot a stays on its embedded table and b asks for index 1, which the holder does not have
    // yet.
    build ({ withSlot (nodeTree ("a", "core.table_probe"), DataType::Table, -1, -1),
             withSlot (nodeTree ("b", "core.table_probe"), DataType::Table, 1, -1) });

    // Asking for the next free index made table 1.
    ASSERT_EQ (holder.getNumDataObjects (DataType::Table), 2);
    EXPECT_EQ (slot ("b")->getCurrentData(), holder.getTable (1));

    DataHolder other (&mc);
    auto* shared = other.getTable (0);
    // Index 1 of this holder now stands for table 0 of the other one. The slot trees are
    // untouched, so slot b has to be told of the new object by the holder.
    holder.linkTo (DataType::Table, other, 0, 1);
    EXPECT_EQ (slot ("b")->getCurrentData(), shared);
    EXPECT_EQ (probe ("b")->externalData.obj, shared);
    EXPECT_EQ (slot ("a")->getCurrentData(), slot ("a")->getInternalData());

    // An index change of one slot makes the others look again.
    slotTree ("a").setProperty (ids::Index, 1, nullptr);
    EXPECT_EQ (slot ("a")->getCurrentData(), shared);
    EXPECT_EQ (slot ("b")->getCurrentData(), shared);
}

TEST_F (DataSlotTest, NumParametersResizesThePackKeepingItsValues)
{
    build ({ nodeTree ("p", "core.pack_probe") });
    auto* pack = dynamic_cast<taiv::SliderPackData*> (slot ("p")->getInternalData());
    slotTree ("p").setProperty (ids::NumParameters, 4, nullptr);
    ASSERT_EQ (pack->getNumSliders(), 4);

    // The values 0.1 to 0.4 let the larger pack show what it kept; sliders 4 and 5 are new and get
    // the default.
    for (int i = 0; i < 4; ++i)
        pack->setValue (i, 0.1f * (float) (i + 1), juce::dontSendNotification);

    slotTree ("p").setProperty (ids::NumParameters, 6, nullptr);
    ASSERT_EQ (pack->getNumSliders(), 6);
    EXPECT_FLOAT_EQ (pack->getValue (3), 0.4f);
    EXPECT_FLOAT_EQ (pack->getValue (5), pack->getDefaultValue());

    slotTree ("p").setProperty (ids::NumParameters, 0, nullptr);
    EXPECT_EQ (pack->getNumSliders(), 6);

    // The node's reference follows the swapped buffer.
    EXPECT_EQ (probe ("p")->externalData.numSamples, 6);
    // Compared by address: the node must point at the array the pack uses now, not at an equal
    // one.
    EXPECT_EQ (probe ("p")->externalData.data, pack->getDataArray()->getWritePointer());
}

TEST_F (DataSlotTest, TheAudioFileRangeFollowsTheSlotTree)
{
    build ({ nodeTree ("f", "core.file_probe") });
    auto* file = dynamic_cast<taiv::MultiChannelAudioBuffer*> (slot ("f")->getInternalData());
    EXPECT_NE (file->getProvider(), nullptr);

    juce::AudioBuffer<float> audio (2, 1000);
    audio.clear();
    // Loading writes the slot tree as well: audio without a file is stored as {INTERNAL}, and the
    // range becomes the full 1000 samples.
    file->loadBuffer (audio, 48000.0);

    auto tree = slotTree ("f");
    EXPECT_EQ (tree[ids::EmbeddedData].toString(), "{INTERNAL}");
    EXPECT_EQ ((int) tree[ids::MinValue], 0);
    EXPECT_EQ ((int) tree[ids::MaxValue], 1000);
    EXPECT_EQ (probe ("f")->externalData.numSamples, 1000);
    EXPECT_EQ (probe ("f")->externalData.numChannels, 2);
    EXPECT_EQ (probe ("f")->externalData.sampleRate, 48000.0);

    struct Case
    {
        int min, max, expectedStart, expectedEnd;
    };

    // The cases build on each other. An end of 50 before the start of 100 is refused, so the range
    // of the first case, 100 to 500, stays.
    for (const auto& c : { Case { 100, 500, 100, 500 }, Case { 100, 50, 100, 500 }, Case { 0, 1000, 0, 1000 } })
    {
        tree.setProperty (ids::MinValue, c.min, nullptr);
        tree.setProperty (ids::MaxValue, c.max, nullptr);
        EXPECT_EQ (file->getCurrentRange(), juce::Range<int> (c.expectedStart, c.expectedEnd)) << c.min << " " << c.max;
    }
}

TEST_F (DataSlotTest, AudioFileSlotsOfferSampleMapAndSfzProvidersForTheirController)
{
    build ({ nodeTree ("f", "core.file_probe") });
    auto* file = dynamic_cast<taiv::MultiChannelAudioBuffer*> (slot ("f")->getInternalData());

    for (const auto* id : { "SampleMap", "SFZ" })
    {
        file->setXYZProvider (id);
        ASSERT_NE (file->getXYZProvider(), nullptr) << id;
        EXPECT_EQ (file->getXYZProvider()->getId(), juce::Identifier (id));

        auto* provider = dynamic_cast<taiv::XYZSampleMapProvider*> (file->getXYZProvider().get());
        ASSERT_NE (provider, nullptr) << id;
        EXPECT_EQ (provider->getMainController(), &mc);
    }

    // A slot with a file loads zones from an SFZ file next to its samples.
    const auto folder = juce::File::createTempFile ("slot");
    folder.createDirectory();
    {
        juce::AudioBuffer<float> audio (1, 64);
        audio.clear();
        juce::WavAudioFormat wav;
        // The writer takes over the stream, and its destruction at the end of this scope completes
        // and closes the file before the SFZ text refers to it.
        std::unique_ptr<juce::AudioFormatWriter> w (
            wav.createWriterFor (new juce::FileOutputStream (folder.getChildFile ("a.wav")), 44100.0, 1, 16, {}, 0));
        w->writeFromAudioSampleBuffer (audio, 0, 64);
    }
    folder.getChildFile ("a.sfz").replaceWithText ("<region> sample=a.wav lokey=60 hikey=61\n");

    // The prefix in braces names the provider and the rest is the path of the file it loads.
    slotTree ("f").setProperty (ids::EmbeddedData, "{XYZ::SFZ}" + folder.getChildFile ("a.sfz").getFullPathName(), nullptr);
    ASSERT_EQ (file->getXYZItems().size(), 1);
    // SFZ keys include their upper end while juce::Range excludes it: keys 60 and 61 become 60 to
    // 62.
    EXPECT_EQ (file->getXYZItems()[0].keyRange, juce::Range<int> (60, 62));
    folder.deleteRecursively();
}

TEST_F (DataSlotTest, TheOfflineChainRendersAudioLoadedIntoItsSlot)
{
    auto chain = nodeTree ("o", "container.offline");
    juce::ValueTree nodes (ids::Nodes);
    nodes.addChild (nodeTree ("half", "core.probe"), -1, nullptr);
    chain.addChild (nodes, -1, nullptr);
    build ({ chain });

    auto* s = slot ("o");
    ASSERT_NE (s, nullptr);
    auto* file = dynamic_cast<taiv::MultiChannelAudioBuffer*> (s->getInternalData());

    juce::AudioBuffer<float> audio (2, 1000);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), 1.0f, 1000);

    // Loading starts the render, which is done when the call returns. The 1000 samples go through
    // as 512 and 488.
    file->loadBuffer (audio, 44100.0);

    EXPECT_EQ (probe ("half")->blockSizes, (std::vector<int> { 512, 488 }));
    ASSERT_EQ (file->getBuffer().getNumSamples(), 1000);

    for (int c = 0; c < 2; ++c)
    {
        // 0.5 and not 0.25: putting the result into the slot did not set off a second render.
        EXPECT_FLOAT_EQ (file->getBuffer().getSample (c, 0), 0.5f);
        EXPECT_FLOAT_EQ (file->getBuffer().getSample (c, 999), 0.5f);
    }

    EXPECT_FALSE (dynamic_cast<OfflineChainNode*> (node ("o"))->isRendering());
}

TEST_F (DataSlotTest, FilterNodesLinkTheFilterDataTheirSlotChooses)
{
    auto* external = holder.getFilterData (0);
    build ({ nodeTree ("f", "filters.svf") });

    auto* obj = static_cast<filters::svf*> (dynamic_cast<WrapperNode*> (node ("f"))->getObjectPtr());
    auto* embedded = dynamic_cast<taiv::FilterDataObject*> (slot ("f")->getInternalData());
    EXPECT_EQ (obj->getFilterData(), embedded);

    slotTree ("f").setProperty (ids::Index, 0, nullptr);
    EXPECT_EQ (obj->getFilterData(), external);
    // The filter's entry moves along: it is added to the new data and removed from the old, so
    // neither object keeps an entry for a filter that left it.
    EXPECT_EQ (external->getNumEntries(), 1);
    EXPECT_EQ (embedded->getNumEntries(), 0);

    slotTree ("f").setProperty (ids::Index, -1, nullptr);
    EXPECT_EQ (obj->getFilterData(), embedded);
    EXPECT_EQ (external->getNumEntries(), 0);
    EXPECT_TRUE (holder.getActiveNetwork()->getErrorList().isEmpty());
}

TEST_F (DataSlotTest, DynamicsNodesWriteTheirDuckingIntoTheSlotsRingBuffer)
{
    auto* external = holder.getDisplayBuffer (0);
    auto& net = build ({ withSlot (nodeTree ("c", "dynamics.comp"), DataType::DisplayBuffer, 0, -1) });
    auto* comp = static_cast<dynamics::comp*> (dynamic_cast<WrapperNode*> (node ("c"))->getObjectPtr());
    EXPECT_EQ (comp->getRingBuffer(), external);

    net.setNumChannels (2);
    net.prepareToPlay (44100.0, 256.0);
    // Two channels are processed, but the buffer the node writes its ducking to has one.
    EXPECT_EQ (external->getNumChannels(), 1);

    // Back to the node's own buffer: the external one is no longer written.
    slotTree ("c").setProperty (ids::Index, -1, nullptr);
    auto* embedded = slot ("c")->getInternalData();
    EXPECT_EQ (comp->getRingBuffer(), embedded);
    // Changing the slot also ends the node's claim on the old buffer as its writer.
    EXPECT_FALSE (external->isCurrentWriter (comp));

    juce::AudioBuffer<float> b (2, 256);
    b.clear();
    ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 256, 0, 2 };
    net.process (d);
    // Silence is written like any other signal, so the counts alone show which buffer received the
    // block.
    EXPECT_EQ (external->getNumAvailable(), 0);
    EXPECT_GT (static_cast<taiv::SimpleRingBuffer*> (embedded)->getNumAvailable(), 0);
    EXPECT_TRUE (net.getErrorList().isEmpty());
}

TEST_F (DataSlotTest, AWriterNodeBindsAndWritesItsSlotsRingBufferWithoutGivingItAStore)
{
    auto* external = holder.getDisplayBuffer (0);
    auto& net = build ({ withSlot (nodeTree ("c", "dynamics.comp"), DataType::DisplayBuffer, 0, -1) });
    auto* comp = static_cast<dynamics::comp*> (dynamic_cast<WrapperNode*> (node ("c"))->getObjectPtr());
    net.setNumChannels (2);
    net.prepareToPlay (44100.0, 256.0);

    juce::AudioBuffer<float> b (2, 256);
    b.clear();
    ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 256, 0, 2 };

    // Bound through the slot, prepared, written, rebound: named, never looked at.
    for (int index : { 0, -1, 0 })
    {
        // The first index is already stored and changes nothing; the next two rebind a node that
        // is already prepared, and the new buffer has to be ready without another prepare.
        slotTree ("c").setProperty (ids::Index, index, nullptr);
        auto* rb = comp->getRingBuffer();
        ASSERT_NE (rb, nullptr);
        net.process (d);
        EXPECT_EQ (rb->getBufferLength(), 65536) << index;
        // Writing moves the position even though there is no store to put samples in.
        EXPECT_GT (rb->getNumAvailable() + rb->getWriteIndex(), 0) << index;
        EXPECT_FALSE (rb->holdsStore()) << index;
        // Asking the slot for the buffer must not create the store either, which the checks after
        // the loop confirm.
        EXPECT_EQ (slot ("c")->getDisplayBuffer (0), rb);
    }

    EXPECT_FALSE (static_cast<taiv::SimpleRingBuffer*> (slot ("c")->getInternalData())->holdsStore());
    EXPECT_FALSE (external->holdsStore());
}

TEST_F (DataSlotTest, SourceListenersHearOfAnotherObjectOnlyOnce)
{
    holder.getTable (0);
    build ({ nodeTree ("t", "core.table_probe") });

    struct Listener : public taiv::ComplexDataUIBase::SourceListener
    {
        void sourceHasChanged (taiv::ComplexDataUIBase* o, taiv::ComplexDataUIBase* n) override { changes.push_back ({ o, n }); }
        std::vector<std::pair<taiv::ComplexDataUIBase*, taiv::ComplexDataUIBase*>> changes;
    } l;

    auto* s = slot ("t");
    // Added twice but kept once, so a change is reported once and one removal is enough.
    s->addSourceListener (&l);
    s->addSourceListener (&l);
    slotTree ("t").setProperty (ids::Index, 0, nullptr);
    // Looking again finds the same object, which is no change to report.
    s->updateExternalData();
    ASSERT_EQ (l.changes.size(), 1u);
    EXPECT_EQ (l.changes[0].first, s->getInternalData());
    EXPECT_EQ (l.changes[0].second, holder.getTable (0));

    s->removeSourceListener (&l);
    slotTree ("t").setProperty (ids::Index, -1, nullptr);
    EXPECT_EQ (l.changes.size(), 1u);
}

//==============================================================================
TEST (ExternalDataReference, FillsFromEachKindOfObject)
{
    snex::ExternalData none (nullptr);
    EXPECT_EQ (none.dataType, DataType::NoType);
    juce::AudioBuffer<float> b (1, 4);
    // Refers the block to nothing: the 1 by 4 buffer from above loses its channel.
    snex::ExternalData::referBlockTo (b, none);
    EXPECT_EQ (b.getNumChannels(), 0);

    taiv::SampleLookupTable::Ptr table (new taiv::SampleLookupTable());
    snex::ExternalData t (table.get());
    EXPECT_EQ (t.dataType, DataType::Table);
    EXPECT_EQ (t.numSamples, 512);
    EXPECT_EQ (t.numChannels, 1);
    // The block shares the table's memory; nothing is copied, as the address check below shows.
    snex::ExternalData::referBlockTo (b, t);
    EXPECT_EQ (b.getNumSamples(), 512);
    EXPECT_EQ (b.getReadPointer (0), table->getReadPointer());

    taiv::SliderPackData::Ptr pack (new taiv::SliderPackData());
    snex::ExternalData p (pack.get());
    EXPECT_EQ (p.dataType, DataType::SliderPack);
    EXPECT_EQ (p.numSamples, 16);

    taiv::FilterDataObject::Ptr filter (new taiv::FilterDataObject());
    snex::ExternalData f (filter.get());
    EXPECT_EQ (f.dataType, DataType::Filter);
    EXPECT_EQ (f.data, nullptr);
    snex::ExternalData::referBlockTo (b, f);
    EXPECT_EQ (b.getNumChannels(), 0);

    taiv::SimpleRingBuffer::Ptr rb (new taiv::SimpleRingBuffer());
    rb->resizeBuffer (2, 1024);
    snex::ExternalData r (rb.get());
    EXPECT_EQ (r.dataType, DataType::DisplayBuffer);
    EXPECT_EQ (r.numChannels, 2);
    EXPECT_EQ (r.numSamples, 1024);
    EXPECT_TRUE (rb->holdsStore()) << "a full reference points at the store";
    snex::ExternalData::referBlockTo (b, r);
    EXPECT_EQ (b.getNumChannels(), 2);
    EXPECT_EQ (b.getReadPointer (1), rb->getWriteBuffer().getReadPointer (1));
}

TEST (ExternalDataReference, AWriterReferenceNamesADisplayBufferWithoutGivingItAStore)
{
    taiv::SimpleRingBuffer::Ptr rb (new taiv::SimpleRingBuffer());
    rb->resizeBuffer (2, 16384);
    auto w = snex::ExternalData::forWriter (rb.get(), 3);
    EXPECT_EQ (w.dataType, DataType::DisplayBuffer);
    EXPECT_EQ (w.obj, rb.get());
    EXPECT_EQ (w.numChannels, 2);
    // The size is known although data is null: asking for the dimensions must not create the
    // memory.
    EXPECT_EQ (w.numSamples, 16384);
    EXPECT_EQ (w.data, nullptr);
    EXPECT_FALSE (rb->holdsStore());

    // Once someone looks, the writer's reference points at the store as well.
    rb->materialise();
    w = snex::ExternalData::forWriter (rb.get());
    ASSERT_NE (w.data, nullptr);
    // For a display buffer data is an array of channel pointers, for a table it is the samples
    // themselves.
    EXPECT_EQ (static_cast<float* const*> (w.data)[0], rb->getWriteBuffer().getReadPointer (0));

    // A small buffer holds its store from the start: both references point at it.
    rb->resizeBuffer (1, 1024);
    w = snex::ExternalData::forWriter (rb.get());
    ASSERT_NE (w.data, nullptr);
    EXPECT_EQ (static_cast<float* const*> (w.data)[0], rb->getWriteBuffer().getReadPointer (0));

    // Other objects get their full reference.
    taiv::SampleLookupTable::Ptr table (new taiv::SampleLookupTable());
    const auto t = snex::ExternalData::forWriter (table.get());
    EXPECT_EQ (t.data, table->getReadPointer());
    EXPECT_EQ (t.numSamples, 512);
}

TEST (ExternalDataReference, NamesAndCountKeys)
{
    EXPECT_EQ (snex::ExternalData::getDataTypeName (DataType::ConstantLookup, true), "ConstantLookup");
    EXPECT_EQ (snex::ExternalData::getDataTypeName (DataType::NoType, true), "");
    EXPECT_EQ (snex::ExternalData::getNumIdentifier (DataType::Filter).toString(), "NumFilters");
    EXPECT_EQ (snex::ExternalData::getNumIdentifier (DataType::DisplayBuffer).toString(), "NumDisplayBuffers");
}

TEST (ExternalDataReference, ForcedUpdateListenersAreKeptOnceAndRemovedWhole)
{
    struct L : public snex::ExternalDataHolderWithForcedUpdate::ForcedUpdateListener
    {
        void forceRebuild (DataType, int) override { ++calls; }
        int calls = 0;
    } a, b;

    snex::ExternalDataHolderWithForcedUpdate h;
    h.addForcedUpdateListener (&a);
    h.addForcedUpdateListener (&a);
    h.addForcedUpdateListener (&b);
    EXPECT_EQ (h.getNumForcedUpdateListeners(), 2);

    // The third argument names a listener to leave out, so a sender need not hear its own update.
    h.sendForcedUpdate (DataType::Table, 0, &a);
    EXPECT_EQ (a.calls, 0);
    EXPECT_EQ (b.calls, 1);

    h.removeForcedUpdateListener (&a);
    EXPECT_EQ (h.getNumForcedUpdateListeners(), 1);

    {
        // It goes out of scope while still registered: the holder must notice that and skip it in
        // the next call.
        L gone;
        h.addForcedUpdateListener (&gone);
    }

    h.sendForcedUpdate (DataType::Table, 0);
    EXPECT_EQ (b.calls, 2);
}

} // namespace scriptnode::test

namespace
{
/** A consumer that keeps the record and may throw while attaching. */
struct ThrowingConsumer : public scriptnode::data::base
{
    void attachExternalData (const snex::ExternalData& d, int index) override
    {
        // The record is stored and counted before the throw, so a test can tell a failed attach
        // from one that never came.
        scriptnode::data::base::attachExternalData (d, index);
        ++numAttached;

        if (shouldThrow)
            throw std::runtime_error ("attach failed");
    }

    bool shouldThrow = false;
    int numAttached = 0;
};
} // namespace

TEST (DataHandOver, RingBuffersTakeTheirRequestedPropertiesEvenWhenAttachingThrows)
{
    taiv::SimpleRingBuffer::Ptr rb (new taiv::SimpleRingBuffer());
    const int requested = taiv::ModPlotterPropertyObject::ClassIndex;

    struct Case { bool shouldThrow; };

    for (auto c : { Case { false }, Case { true } })
    {
        rb->setRequestedClassIndex (requested);
        // Each round starts from an object of class 0, so the requested class can only come from
        // the hand-over.
        rb->setPropertyObject (taiv::SimpleRingBuffer::createPropertyObject (0, nullptr));

        ThrowingConsumer consumer;
        consumer.shouldThrow = c.shouldThrow;
        const snex::ExternalData d (rb.get(), 0);

        // The exception reaches the caller, yet the ring buffer gets its property object in this
        // case too.
        if (c.shouldThrow)
            EXPECT_THROW (scriptnode::data::setExternalDataKeepingRingBuffer (consumer, d, 0), std::runtime_error);
        else
            scriptnode::data::setExternalDataKeepingRingBuffer (consumer, d, 0);

        EXPECT_EQ (consumer.numAttached, 1);
        ASSERT_NE (rb->getPropertyObject(), nullptr);
        EXPECT_EQ (rb->getPropertyObject()->getClassIndex(), requested) << (c.shouldThrow ? "thrown" : "attached");
    }

    ThrowingConsumer empty;
    scriptnode::data::setExternalDataKeepingRingBuffer (empty, snex::ExternalData(), 3);
    EXPECT_EQ (empty.numAttached, 1) << "an empty record still reaches the consumer";
}

TEST (DataHandOver, ThePopupsApplySetsEveryPropertyAgain)
{
    struct Recording : public taiv::SimpleRingBuffer::PropertyObject
    {
        void setProperty (const juce::Identifier& id, const juce::var& v) override { set.add (id.toString() + "=" + v.toString()); }
        juce::StringArray set;
    };

    juce::ReferenceCountedObjectPtr<Recording> p (new Recording());
    auto apply = scriptnode::data::dynamic::displaybuffer::makeApplyFunction (p.get());
    // A raw pointer keeps the object reachable here once p is cleared; it stays valid for as long
    // as apply lives.
    auto* raw = p.get();
    p = nullptr; // the function keeps the object alive

    auto* o = new juce::DynamicObject();
    o->setProperty ("BufferLength", 1024);
    o->setProperty ("NewThing", 7);
    // The var takes the reference to the dynamic object, whose properties come out in the order
    // they were added.
    apply (juce::var (o));
    EXPECT_EQ (raw->set, juce::StringArray ({ "BufferLength=1024", "NewThing=7" }));

    apply (juce::var ("not an object"));
    apply (juce::var());
    EXPECT_EQ (raw->set.size(), 2);
}

TEST (DisplayBufferWriter, SingleValuesReachTheBufferInRunsAndInTheirOrder)
{
    using Writer = scriptnode::data::display_buffer_base<true>;
    constexpr int run = Writer::NumGatheredValues;

    // Each case writes and lists the values it wrote, in order.
    using Write = std::function<void (Writer&, std::vector<float>&)>;

    // Builds a write step, not the write itself. n is captured by value because the step runs
    // after this call has returned.
    auto singles = [] (int n) -> Write
    {
        return [n] (Writer& w, std::vector<float>& written)
        {
            for (int i = 0; i < n; ++i)
            {
                // Each value depends on how many came before, so they keep rising and a swap or a
                // gap shows up.
                const double v = 0.001 * (double) (written.size() + 1);
                w.writeToRingBuffer (v, 1);
                written.push_back ((float) v);
            }
        };
    };

    auto inARow = [] (std::vector<int> lengths) -> Write
    {
        return [lengths] (Writer& w, std::vector<float>& written)
        {
            for (int n : lengths)
            {
                std::vector<double> values;

                for (int i = 0; i < n; ++i)
                {
                    values.push_back (0.002 * (double) (written.size() + 1));
                    written.push_back ((float) values.back());
                }

                w.writeValuesToRingBuffer (values.data(), n);
            }
        };
    };

    auto thenABlock = [] (Write first, int n) -> Write
    {
        return [first, n] (Writer& w, std::vector<float>& written)
        {
            first (w, written);
            // One call for n equal samples. Values gathered by the first step have to go in before
            // it or the order would be wrong.
            w.writeToRingBuffer (0.75, n);
            written.insert (written.end(), (size_t) n, 0.75f);
        };
    };

    struct Case
    {
        const char* name;
        Write write;
        int availableBeforeFlush;
    };

    // The last field is what the buffer holds before the flush, in whole runs. For a run of 64,
    // for example, 50 + 64 + 35 = 149 values give 2 full runs, 128. The block case is different:
    // its 20 samples push out the 10 gathered ones, giving 30.
    const Case cases[] = {
        { "less than a run stays gathered", singles (run - 1), 0 },
        { "a full run is written", singles (run), run },
        { "runs and a rest", singles (2 * run + 5), 2 * run },
        { "values in a row fill runs across calls", inARow ({ 50, run, run / 2 + 3 }), run * ((50 + run + run / 2 + 3) / run) },
        { "a block of one value writes what was gathered first", thenABlock (singles (10), 20), 30 },
    };

    for (const auto& c : cases)
    {
        // A new buffer and writer for each case, so gathered values of one do not leak into the
        // next.
        taiv::SimpleRingBuffer::Ptr rb (new taiv::SimpleRingBuffer());
        Writer w;
        // Attached before prepare, which sets the bound buffer up with one channel although the
        // specs name two.
        w.attachExternalData (snex::ExternalData (rb.get()), 0);
        rb->createPropertyObjectForType();
        w.prepare ({ 48000.0, 64, 2 });
        ASSERT_EQ (rb->getNumChannels(), 1) << c.name;

        std::vector<float> written;
        c.write (w, written);
        EXPECT_EQ (rb->getNumAvailable(), c.availableBeforeFlush) << c.name;

        // The flush writes the rest of an unfinished run; after it the count matches what was
        // written.
        w.flushDisplayValues();
        EXPECT_EQ (rb->getNumAvailable(), (int) written.size()) << c.name;

        // Oldest first: the values written last end the copy.
        juce::AudioBuffer<float> copy (1, rb->getBufferLength());
        rb->read (copy);
        // The copy is as long as the buffer, so the written values begin at its length minus their
        // number.
        const int offset = copy.getNumSamples() - (int) written.size();

        for (size_t i = 0; i < written.size(); ++i)
            EXPECT_EQ (copy.getSample (0, offset + (int) i), written[i]) << c.name << ", value " << i;
    }
}
