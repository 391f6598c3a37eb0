/*
 * Builds nodes that own a data slot, hosts their editors and checks layout, menu, index, outline,
 * rebuild and zoom. SlotEditorHost joins a NodeHarness, a TestDataHolder and a NodeComponent, so a
 * menu result given to the editor sets the slot's index, which in turn picks an object of the
 * holder. The index changes at once, but the swap of the hosted editor is posted, so tests pump
 * messages before they look at the new display. Timer callbacks are called by hand to make colour
 * and scale polling predictable. A holder must be taken off the network before it is destroyed.
 */
#include "ui/network_editor/DisplayBufferEditor.h"

#include "controller/MainController.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/NetworkError.h"
#include "dsp_network/NodeFactory.h"
#include "dsp_network/data/DataWrapper.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "ui/network_editor/ControlNodeEditors.h"
#include "ui/network_editor/NodeComponent.h"
#include "widgets/data_editors/FilterGraph.h"
#include "widgets/data_editors/SliderPack.h"
#include "widgets/data_editors/TableEditor.h"
#include "widgets/data_editors/XYZMultiChannelAudioBufferEditor.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::data::ui::pimpl;
using namespace scriptnode::test;

namespace
{
/** A module's external data: so many objects of each type. */
struct TestDataHolder : public snex::ExternalDataHolder
{
    // Keeps the three lists at the same length, so one count describes the choices for a table, a
    // slider pack and a filter slot alike.
    explicit TestDataHolder (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            tables.add (new taiv::SampleLookupTable());
            packs.add (new taiv::SliderPackData());
            filters.add (new taiv::FilterDataObject());
        }
    }

    int getNumDataObjects (snex::ExternalData::DataType t) const override
    {
        using T = snex::ExternalData::DataType;
        // Types without a list count as 0, in step with the null that getAudioFile and
        // getDisplayBuffer return.
        return t == T::Table ? tables.size() : t == T::SliderPack ? packs.size() : t == T::Filter ? filters.size() : 0;
    }

    taiv::Table* getTable (int i) override { return get (tables, i); }
    taiv::SliderPackData* getSliderPack (int i) override { return get (packs, i); }
    taiv::MultiChannelAudioBuffer* getAudioFile (int) override { return nullptr; }
    taiv::FilterDataObject* getFilterData (int i) override { return get (filters, i); }
    taiv::SimpleRingBuffer* getDisplayBuffer (int) override { return nullptr; }
    bool isDataHolder() const override { return true; }

    /** The object at i; an index one past the end adds one, as a module does. */
    template <typename T> static T* get (juce::ReferenceCountedArray<T>& list, int i)
    {
        // Only the index equal to the size grows the list. With two filters, index 2 adds a third,
        // while index 5 adds nothing and gives null, because the array's operator[] returns null
        // when out of range.
        if (i == list.size())
            list.add (new T());

        return list[i].get();
    }

    // These lists keep the objects alive. The getters hand out raw pointers, which stay valid as
    // long as the list holds its reference.
    juce::ReferenceCountedArray<taiv::SampleLookupTable> tables;
    juce::ReferenceCountedArray<taiv::SliderPackData> packs;
    juce::ReferenceCountedArray<taiv::FilterDataObject> filters;
};

/** A table node that refuses every external table, as a node that finds its
    buffer in use elsewhere does. */
struct RefusingTableObject : public data::base
{
    void prepare (PrepareSpecs) {}
    void reset() {}
    void process (ProcessBlockData&) {}
    void processFrame (float*, int) {}
    void createParameters (juce::Array<ParameterSpec>&) {}

    void attachExternalData (const snex::ExternalData& d, int index) override
    {
        // Throws before the base class sees the data, so a refused object is not attached.
        if (refuse)
            Error::throwError (Error::BufferUsedTwice, 1, 2);

        data::base::attachExternalData (d, index);
    }

    // Static because the factory creates the node object and the test has no pointer to it. The
    // value outlives a test, so whoever sets it must set it back.
    static inline bool refuse = false;
};

using RefusingTable = wrap::data<RefusingTableObject, data::dynamic::table>;

/** A node with a data slot, its editor from the registry inside a node component. */
struct SlotEditorHost
{
    // The node component is built from h.node(), so h has to be declared before it. Members are
    // destroyed in reverse order, which means holderData goes before the network in h.
    SlotEditorHost (const juce::String& path, int numExternal) : h (path), holderData (numExternal), nodeComponent (h.node())
    {
        registerNodeEditors();
        h.network().setExternalDataHolder (&holderData);
        // Undo has to be on for the menu test, which takes an index change back with undo().
        h.network().setEnableUndoManager (true);

        auto* w = dynamic_cast<WrapperNode*> (h.node());
        editor.reset (dynamic_cast<editor_base*> (w->extraComponentFactory (w->getObjectPtr(), nullptr)));

        // A constructor cannot use ASSERT_NE, so a missing editor stays null here and each test
        // checks for it first.
        if (editor != nullptr)
        {
            nodeComponent.setSize (editor->getWidth(), editor->getHeight());
            nodeComponent.addAndMakeVisible (*editor);
        }
    }

    ~SlotEditorHost()
    {
        // The order matters: with the editor gone, calls it had posted run while network and
        // holder still exist. The holder is then detached, because holderData is destroyed before
        // h.
        editor.reset();
        taiv::test::pumpMessages();
        h.network().setExternalDataHolder (nullptr);
    }

    NodeHarness h;
    TestDataHolder holderData;
    NodeComponent nodeComponent;
    std::unique_ptr<editor_base> editor;
};
} // namespace

TEST (DataSlotEditor, EachDataTypeHostsItsEditorWithItsButton)
{
    struct Case { const char* path; const char* button; bool handle; juce::Rectangle<int> display; };
    const Case cases[] = {
        { "control.cable_table", "table", true, { 0, 3, 512, 89 } },
        { "control.cable_pack", "sliderpack", true, { 0, 3, 512, 89 } },
        { "control.pack_resizer", "sliderpack", true, { 0, 3, 512, 89 } },
        { "filters.svf", "filter", false, { 28, 3, 456, 127 } },
        { "filters.one_pole", "filter", false, { 28, 3, 456, 127 } },
        { "jdsp.jlinkwitzriley", "filter", false, { 28, 3, 456, 127 } },
    };

    for (const auto& c : cases)
    {
        // With no external objects the slot stays embedded, which is why the button is expected to
        // be off below.
        SlotEditorHost s (c.path, 0);
        ASSERT_NE (s.editor, nullptr) << c.path;
        auto& e = *s.editor;
        EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 512, 130)) << c.path;
        EXPECT_EQ (e.getExternalButton().getName(), juce::String (c.button)) << c.path;
        // The button keeps 3 pixels to the right and bottom edges: 487 + 22 = 509 of 512, and 105
        // + 22 = 127 of 130.
        EXPECT_EQ (e.getExternalButton().getBounds(), juce::Rectangle<int> (487, 105, 22, 22)) << c.path;
        EXPECT_FALSE (e.getExternalButton().getToggleState()) << c.path;
        ASSERT_NE (e.getDisplay(), nullptr) << c.path;
        // With a handle the display has the full width and ends at 92, above the handle at 104.
        // Without one it is 127 high but gives up 28 pixels on each side: 512 - 56 = 456.
        EXPECT_EQ (e.getDisplay()->getBounds(), c.display) << c.path;
        EXPECT_EQ (e.getDragHandle() != nullptr, c.handle) << c.path;

        if (c.handle)
        {
            EXPECT_EQ (e.getDragHandle()->getBounds(), juce::Rectangle<int> (30, 104, 452, 24)) << c.path;
        }
    }

    SlotEditorHost t ("control.cable_table", 0);
    auto* tableEditor = dynamic_cast<taiv::TableEditor*> (t.editor->getDisplay());
    ASSERT_NE (tableEditor, nullptr);
    EXPECT_EQ (tableEditor->getMargin(), 9) << "its end points stay inside the frame";
    SlotEditorHost p ("control.cable_pack", 0);
    EXPECT_NE (dynamic_cast<taiv::SliderPack*> (p.editor->getDisplay()), nullptr);
    SlotEditorHost f ("filters.svf", 0);
    EXPECT_NE (dynamic_cast<taiv::FilterGraph*> (f.editor->getDisplay()), nullptr);
}

TEST (DataSlotEditor, LayoutWithoutHandleKeepsAMarginOnBothSides)
{
    // The margins need 56 pixels, so at width 40 the display's width stops at 0 instead of
    // becoming -16. The button shrinks too: it starts 3 pixels after the display, at 31, and ends
    // 3 before the edge, at 37, leaving 6.
    const auto narrow = getEditorLayout (40, 130, false, true);
    EXPECT_EQ (narrow.button, juce::Rectangle<int> (31, 105, 6, 22));
    EXPECT_EQ (narrow.display, juce::Rectangle<int> (28, 3, 0, 127));

    const auto wide = getEditorLayout (512, 130, false, true);
    EXPECT_EQ (wide.display, juce::Rectangle<int> (28, 3, 456, 127));
}

TEST (DataSlotEditor, TheMenuListsTheExternalObjectsAndChoosingSetsTheIndexWithUndo)
{
    SlotEditorHost s ("filters.svf", 2);
    ASSERT_NE (s.editor, nullptr);
    auto record = taiv::test::ScriptedDialogAnswerer::install (s.h.mc.getDialogService());

    // Result 1 means embedded and a higher result r means index r - 2. With two objects, 4 is the
    // "Add new" entry and gives index 2, one past the end, which the holder answers by adding an
    // object.
    record->answers.push_back (taiv::test::ScriptedDialogAnswerer::choose (4));
    // Starts a transaction of its own, so the undo below takes back the index change and not the
    // setup before it.
    s.h.network().getUndoManager()->beginNewTransaction();
    s.editor->buttonClicked (&s.editor->getExternalButton());
    taiv::test::pumpMessages();

    ASSERT_EQ (record->asked.size(), 1u);
    juce::StringArray texts;
    juce::Array<int> ids;
    juce::Array<bool> ticks;

    for (juce::PopupMenu::MenuItemIterator it (record->asked[0].menu); it.next();)
    {
        texts.add (it.getItem().text);
        ids.add (it.getItem().itemID);
        ticks.add (it.getItem().isTicked);
    }

    EXPECT_EQ (texts, juce::StringArray ({ "Embedded", "External Filter Slot #1", "External Filter Slot #2", "Add new external Filter" }));
    EXPECT_EQ (ids, juce::Array<int> ({ 1, 2, 3, 4 }));
    // The menu was recorded when it was asked, so the tick is still on "Embedded" although the
    // index is already 2.
    EXPECT_EQ (ticks, juce::Array<bool> ({ true, false, false, false }));
    EXPECT_EQ (s.editor->getSlotIndex(), 2);

    s.h.network().getUndoManager()->undo();
    EXPECT_EQ (s.editor->getSlotIndex(), -1);

    // Result 0 stands for a menu closed without a choice; it must not be turned into an index.
    record->answers.push_back (taiv::test::ScriptedDialogAnswerer::choose (0));
    s.editor->buttonClicked (&s.editor->getExternalButton());
    EXPECT_EQ (s.editor->getSlotIndex(), -1) << "a dismissed menu changes nothing";
}

TEST (DataSlotEditor, AnExternalSlotShowsItsNumberAndADashedOutline)
{
    SlotEditorHost s ("filters.svf", 2);
    ASSERT_NE (s.editor, nullptr);
    auto& e = *s.editor;
    // Painted while still embedded, as the reference that the marked image is compared with.
    auto plain = taiv::test::paintComponent (e);

    // Result 2 is the first external object, index 0, which the mark shows as "#1".
    e.handleMenuResult (2);
    taiv::test::pumpMessages();
    EXPECT_EQ (e.getSlotIndex(), 0);
    EXPECT_TRUE (e.getExternalButton().getToggleState());
    EXPECT_FALSE (e.getOutline().isEmpty());

    auto marked = taiv::test::paintComponent (e);
    const auto d = e.getDisplay()->getBounds();
    int lit = 0, changed = 0;

    // Leaves out 20 pixels at either end to stay clear of the corners. The display is 456 wide, so
    // 416 columns are looked at.
    for (int x = d.getX() + 20; x < d.getRight() - 20; ++x)
    {
        // The outline runs along the display's edge and may light the row above it or the first
        // row inside, so the brighter of the two counts.
        if (juce::jmax (marked.getPixelAt (x, d.getY() - 1).getBrightness(), marked.getPixelAt (x, d.getY()).getBrightness()) > 0.4f)
            ++lit;

        if (marked.getPixelAt (x, d.getY()) != plain.getPixelAt (x, d.getY()))
            ++changed;
    }

    // Three in five of 416 columns is about 250. The bounds of 166 and 332 leave room for
    // smoothing, yet fail for a missing line and for a solid one.
    EXPECT_GT (lit, (d.getWidth() - 40) * 2 / 5) << "dashes of 3 in every 5 pixels";
    EXPECT_LT (lit, (d.getWidth() - 40) * 4 / 5);
    EXPECT_GT (changed, 0);

    bool markPainted = false;
    // Searches a box of 20 by 14 pixels for a difference and does not read the text, so the font
    // may change without breaking the test.
    for (int y = d.getY() + 5; y < d.getY() + 19; ++y)
        for (int x = d.getX() + 5; x < d.getX() + 25; ++x)
            markPainted = markPainted || marked.getPixelAt (x, y) != plain.getPixelAt (x, y);

    EXPECT_TRUE (markPainted) << "the \"#1\" mark at the top left";
}

TEST (DataSlotEditor, ASourceSwapRebuildsTheHostedEditorOnlyWhileTheEditorLives)
{
    SlotEditorHost s ("control.cable_table", 1);
    ASSERT_NE (s.editor, nullptr);
    // Kept for comparing addresses only; it must not be dereferenced after the rebuild.
    auto* before = s.editor->getDisplay();
    s.editor->handleMenuResult (2);
    taiv::test::pumpMessages();
    EXPECT_NE (s.editor->getDisplay(), before);
    // The rebuilt editor has to show the holder's own table object, not a copy of it.
    EXPECT_EQ (dynamic_cast<taiv::TableEditor*> (s.editor->getDisplay())->getEditedTable(), s.holderData.tables[0].get());
    EXPECT_EQ (dynamic_cast<taiv::TableEditor*> (s.editor->getDisplay())->getMargin(), 9) << "a rebuilt editor too";

    // Deleted while its rebuild is posted: the call finds nothing.
    s.editor->handleMenuResult (1);
    s.nodeComponent.removeChildComponent (s.editor.get());
    s.editor.reset();
    taiv::test::pumpMessages();
    // There is no value left to check: the test passes by getting through the posted call after
    // the editor was deleted.
    SUCCEED();
}

TEST (DataSlotEditor, ColourAndDisplayScaleFollowTheNodeComponent)
{
    SlotEditorHost s ("control.cable_pack", 0);
    ASSERT_NE (s.editor, nullptr);
    // The colour is stored as a 64-bit integer, since 0xff336699 does not fit into a signed 32-bit
    // one.
    s.h.node()->getValueTree().setProperty ("NodeColour", (juce::int64) 0xff336699, nullptr);
    // The editor takes over the node's colour in its timer callback, so the test ticks it by hand
    // instead of waiting.
    s.editor->timerCallback();
    EXPECT_EQ (s.editor->getDisplay()->findColour (editor_base::NodeColourId), juce::Colour (0xff336699));
    EXPECT_EQ (s.editor->getDragHandle()->findColour (1), juce::Colour (0xff336699));
    EXPECT_EQ (s.editor->getScale(), 1.0f);

    juce::Component zoom;
    zoom.addAndMakeVisible (s.nodeComponent);
    // The transform sits on a parent of the node component, so the editor has to take its scale
    // from the whole chain of parents, not from its own transform.
    zoom.setTransform (juce::AffineTransform::scale (2.0f));
    s.editor->timerCallback();
    EXPECT_EQ (s.editor->getScale(), 2.0f);
    // zoom is destroyed before s, so the node component is taken out of it first.
    zoom.removeChildComponent (&s.nodeComponent);
}

TEST (DataSlotEditor, DisplayNodesHostTheirDisplays)
{
    struct Case { const char* path; bool poly; bool handle; juce::Rectangle<int> bounds; const char* button; };
    const Case cases[] = {
        { "core.peak", false, true, { 0, 0, 256, 80 }, "displaybuffer" },
        { "core.table", false, true, { 0, 0, 512, 130 }, "table" },
        { "core.ramp", true, true, { 0, 0, 256, 80 }, "displaybuffer" },
        { "dynamics.comp", false, true, { 0, 0, 256, 80 }, "displaybuffer" },
        { "dynamics.envelope_follower", false, true, { 0, 0, 256, 80 }, "displaybuffer" },
        { "core.oscillator", false, false, { 0, 0, 300, 60 }, "displaybuffer" },
        { "core.file_player", false, false, { 0, 0, 512, 130 }, "audiofile" },
        { "core.file_player", true, false, { 0, 0, 512, 130 }, "audiofile" },
        { "core.granulator", false, false, { 0, 0, 512, 130 }, "audiofile" },
        { "filters.convolution", false, false, { 0, 0, 512, 130 }, "audiofile" },
    };

    for (auto& c : cases)
    {
        // Uses the harness directly because a case may ask for the polyphonic version of a node;
        // core.file_player is tested both ways.
        NodeHarness h (c.path, c.poly);
        registerNodeEditors();
        auto* w = dynamic_cast<WrapperNode*> (h.node());
        ASSERT_NE (w, nullptr) << c.path;
        // Owned as a plain component, so it is still deleted if the cast to editor_base fails.
        std::unique_ptr<juce::Component> comp (w->extraComponentFactory (w->getObjectPtr(), nullptr));
        auto* e = dynamic_cast<editor_base*> (comp.get());
        ASSERT_NE (e, nullptr) << c.path;
        EXPECT_EQ (e->getSlot(), data::getDataSlot (h.node())) << c.path;
        EXPECT_EQ (e->getBounds(), c.bounds) << c.path;
        EXPECT_EQ (e->getDragHandle() != nullptr, c.handle) << c.path;
        EXPECT_EQ (e->getExternalButton().getName(), juce::String (c.button)) << c.path;
        EXPECT_NE (e->getDisplay(), nullptr) << c.path;

        // Audio files may hold sample maps and SFZ sets, chosen in the hosted editor's mode row.
        if (juce::String (c.button) == "audiofile")
        {
            auto* hosted = dynamic_cast<taiv::XYZMultiChannelAudioBufferEditor*> (e->getDisplay());
            ASSERT_NE (hosted, nullptr) << c.path;
            EXPECT_GE (hosted->getNumButtons(), 1) << c.path;
            EXPECT_NE (hosted->getContent(), nullptr) << c.path;
        }

        // Deletes the editor first and pumps while the node is still alive, so nothing posted is
        // left over for the next case.
        comp.reset();
        taiv::test::pumpMessages();
    }
}

TEST (DataSlotEditor, AnIndexTheNodeRefusesIsReportedAsTheNodesError)
{
    // Must be set before the harness creates its network. The function checks the factory's id so
    // that the node is added to "core" alone.
    DspNetwork::setFactoryInitialiser ([] (NodeFactory& f)
    {
        if (f.getId() == juce::Identifier ("core"))
            f.registerMonoItem ("refusing_table", InterpretedNode::createNode<RefusingTable>);
    });

    {
        NodeHarness h ("core.refusing_table");
        // Declared after h and so destroyed before it, which is why the network lets go of it at
        // the end of this block.
        TestDataHolder holder (1);
        h.network().setExternalDataHolder (&holder);
        editorT<taiv::TableEditor> e (h.slot(), nullptr);

        // The node is offered the table inside handleMenuResult and not in a posted call, so the
        // flag has to be up for that call only.
        RefusingTableObject::refuse = true;
        e.handleMenuResult (2);
        RefusingTableObject::refuse = false;

        EXPECT_EQ (e.getSlotIndex(), 0) << "the choice is stored";
        EXPECT_EQ (h.network().getErrorList().getNumErrors(), 1);

        e.handleMenuResult (1);
        EXPECT_EQ (e.getSlotIndex(), -1);
        EXPECT_TRUE (h.network().getErrorList().isEmpty()) << "a later choice clears it";
        taiv::test::pumpMessages();
        h.network().setExternalDataHolder (nullptr);
    }

    // The initialiser is global. It is removed after the block has destroyed the network, so that
    // later tests do not get the extra node.
    DspNetwork::setFactoryInitialiser (nullptr);
}

namespace
{
/** A table editor that counts its layouts. */
struct CountingTableEditor : public taiv::TableEditor
{
    void resized() override
    {
        ++numResized;
        taiv::TableEditor::resized();
    }

    // Counts every layout, those during setup included, so a test compares differences and not
    // totals.
    int numResized = 0;
};
} // namespace

TEST (DataSlotEditor, AZoomLaysTheHostedEditorOutOncePerScaleChange)
{
    NodeHarness h ("control.cable_table");
    NodeComponent nc (h.node());
    editorT<CountingTableEditor, true> e (h.slot(), nullptr);
    nc.setSize (e.getWidth(), e.getHeight());
    nc.addAndMakeVisible (e);

    auto* hosted = dynamic_cast<CountingTableEditor*> (e.getDisplay());
    ASSERT_NE (hosted, nullptr);
    // Lets the editor settle on its first scale, so that this tick is not counted below.
    e.timerCallback();
    const int before = hosted->numResized;

    juce::Component zoom;
    zoom.addAndMakeVisible (nc);

    // Five ticks but two changes: the first 1.5 and the first 2.0. The repeated values must not
    // cause another layout.
    for (auto scale : { 1.5f, 1.5f, 1.5f, 2.0f, 2.0f })
    {
        zoom.setTransform (juce::AffineTransform::scale (scale));
        e.timerCallback();
    }

    EXPECT_EQ (hosted->numResized - before, 2) << "one layout for each of the two new scales";
    EXPECT_EQ (e.getScale(), 2.0f);
    zoom.removeChildComponent (&nc);
}
