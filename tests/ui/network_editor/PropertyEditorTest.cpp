/*
 * Checks the property panel of a node or network, from the choice of row for each property to the
 * editing done in single rows. PropertyEditor builds one row per visible property of a value tree,
 * and the rows write back to that tree, through an undo manager where one is given. The tests
 * mostly use small detached trees and inspect the rows directly, while others edit the live tree
 * of a node and undo the change. Button clicks, colour picks and tree changes reach their target
 * through the message queue, so these tests pump messages before they check the result. The
 * opening of the editor and of the colour picker is tried inside a viewport or a floating tile.
 */
#include "tests/support/JuceAssertionTrap.h"
#include "tests/ui/network_editor/NetworkEditorFixture.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "ui/floating_tiles/FileNameValuePropertyComponent.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTilePopup.h"
#include "ui/floating_tiles/ZoomableViewport.h"
#include "ui/network_editor/NodePropertyComponent.h"
#include "ui/network_editor/PropertyEditor.h"
#include "ui/network_editor/PropertyRows.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
struct PropertyEditors : public NetworkEditorFixture
{
    NodeBase* gain() const { return node ("a"); }
    juce::UndoManager& undo() const { return *network->getUndoManager(); }

    /** A detached tree with the given properties, in order. */
    static juce::ValueTree treeWith (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // A value tree keeps its properties in the order in which they were set, and the layout
        // tests rely on that order for their rows.
        juce::ValueTree t ("Data");

        for (auto& p : properties)
            t.setProperty (p.first, p.second, nullptr);

        return t;
    }

    // Adds a property child to the live node, creating the parent "Properties" child if needed.
    // All of it bypasses the undo manager, so the set-up leaves nothing to undo. The returned tree
    // refers to the same data as the node's child, so tests can watch it for writes.
    static juce::ValueTree nodeProperty (NodeBase* n, const juce::String& id, const juce::var& v)
    {
        juce::ValueTree p (ids::Property);
        p.setProperty (ids::ID, id, nullptr);
        p.setProperty (ids::Value, v, nullptr);
        n->getValueTree().getOrCreateChildWithName (ids::Properties, nullptr).addChild (p, -1, nullptr);
        return p;
    }

    static juce::Image paint (juce::Component& c)
    {
        // The image starts cleared, so a pixel that nobody paints stays transparent.
        juce::Image img (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (img);
        c.paintEntireComponent (g, false);
        return img;
    }
};
} // namespace

TEST_F (PropertyEditors, AnEmptyTreeGivesAnEmptyPanel400Wide)
{
    PropertyEditor e (gain(), false, juce::ValueTree ("Data"));
    EXPECT_EQ (e.getWidth(), 400);
    EXPECT_EQ (e.getHeight(), 0);
    EXPECT_EQ (e.panel.rows.size(), 0);
    // The panel has to find the editor's own look and feel; otherwise the rows would be drawn in
    // the default style.
    EXPECT_EQ (&e.panel.getLookAndFeel(), &e.laf);
}

TEST_F (PropertyEditors, TheRowFollowsTheIdentifier)
{
    enum Kind { Colour, Range, Folder, Toggle, Text, Comment };
    struct Case { const char* id; juce::var value; Kind kind; };
    // The ids with a "net." prefix show which rules look at the whole identifier.
    // "net.AllowCompilation" still gets a toggle, but "net.NodeColour", "net.MinValue" and
    // "net.Comment" fall back to a plain text row of normal height.
    const Case cases[] = {
        { "NodeColour", (juce::int64) 0xff888888, Colour },
        { "MinValue", 0.0, Range },
        { "MaxValue", 1.0, Range },
        { "SoulPatch", "", Folder },
        { "SplitSignal", true, Toggle },
        { "HasTail", false, Toggle },
        { "AllowPolyphonic", false, Toggle },
        { "net.AllowCompilation", true, Toggle },
        { "net.NodeColour", 1, Text },
        { "net.MinValue", 1, Text },
        { "net.Comment", "x", Text },
        { "Comment", "a comment", Comment },
        { "Foo", 12, Text },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        juce::ValueTree t ("Data");
        t.setProperty (c.id, c.value, nullptr);

        // The second argument chooses two columns; false stacks the rows in one.
        PropertyEditor e (gain(), false, t);
        ASSERT_EQ (e.panel.rows.size(), 1);
        auto* row = e.panel.rows[0];
        // The row keeps the full identifier as its name, prefix included, and other tests find
        // rows by it.
        EXPECT_EQ (row->getName(), c.id);

        switch (c.kind)
        {
            case Colour: EXPECT_NE (dynamic_cast<ColourSelectorPropertyComponent*> (row), nullptr); break;
            case Range: EXPECT_NE (dynamic_cast<SliderWithLimit*> (row), nullptr); break;
            case Folder: EXPECT_NE (dynamic_cast<taiv::FileNameValuePropertyComponent*> (row), nullptr); break;
            case Toggle: EXPECT_NE (dynamic_cast<ToggleButtonPropertyComponent*> (row), nullptr); break;
            case Text:
                EXPECT_NE (dynamic_cast<juce::TextPropertyComponent*> (row), nullptr);
                // Text and Comment share one component type, so the height is what tells them
                // apart.
                EXPECT_EQ (row->getPreferredHeight(), 25);
                break;
            case Comment:
                EXPECT_NE (dynamic_cast<juce::TextPropertyComponent*> (row), nullptr);
                EXPECT_EQ (row->getPreferredHeight(), 100);
                break;
        }
    }
}

TEST_F (PropertyEditors, HiddenIdsCompareWholeIdentifiers)
{
    auto t = treeWith ({ { "NodeId", "a" }, { "Enabled", true }, { "Enabled2", 1 }, { "net.Enabled", 1 } });
    // Neither a longer id that begins with "Enabled" nor one that ends with it after a prefix may
    // be hidden. Only the two exact matches disappear from the four properties.
    PropertyEditor e (gain(), true, t, { ids::NodeId, juce::Identifier ("Enabled") });

    juce::StringArray names;

    for (auto* r : e.panel.rows)
        names.add (r->getName());

    EXPECT_EQ (names, juce::StringArray ({ "Enabled2", "net.Enabled" }));
}

TEST_F (PropertyEditors, TwoColumnsAlternateAndAnOddLastRowSpansBoth)
{
    auto t = treeWith ({ { "A", 1 }, { "B", 2 }, { "C", 3 }, { "D", 4 }, { "E", 5 } });
    PropertyEditor e (gain(), true, t);

    EXPECT_EQ (e.getWidth(), 400);
    // Five rows of 25 pixels need three lines, the last with a single row, so the height is 3 * 25
    // = 75.
    EXPECT_EQ (e.getHeight(), 75);

    const juce::Rectangle<int> expected[] = { { 0, 0, 200, 25 }, { 200, 0, 200, 25 }, { 0, 25, 200, 25 },
                                              { 200, 25, 200, 25 }, { 0, 50, 400, 25 } };

    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (e.panel.rows[i]->getBounds(), expected[i]);
        EXPECT_EQ (e.panel.rows[i]->findColour (juce::TextPropertyComponent::backgroundColourId), juce::Colour (0xffaaaaaa));
    }

    // A hidden second row gives its place on the first line to the third.
    e.panel.rows[1]->setVisible (false);
    // Positions are worked out in resized(), so it is run by hand after the visibility change.
    // Only visible rows count for the left and right alternation, which moves row 2 to the right
    // half of line one and row 3 to the left of line two.
    e.panel.resized();
    EXPECT_EQ (e.panel.rows[2]->getBounds(), juce::Rectangle<int> (200, 0, 200, 25));
    EXPECT_EQ (e.panel.rows[3]->getBounds(), juce::Rectangle<int> (0, 25, 200, 25));
}

TEST_F (PropertyEditors, OneColumnStacksRowsWithTheCommentAHundredHigh)
{
    auto t = treeWith ({ { "A", 1 }, { "Comment", "c" }, { "B", 2 } });
    PropertyEditor e (gain(), false, t);

    // 25 for "A", 100 for the comment and 25 for "B". The row after the comment therefore starts
    // at 125.
    EXPECT_EQ (e.getHeight(), 150);
    EXPECT_EQ (e.panel.rows[0]->getBounds(), juce::Rectangle<int> (0, 0, 400, 25));
    EXPECT_EQ (e.panel.rows[1]->getBounds(), juce::Rectangle<int> (0, 25, 400, 100));
    EXPECT_EQ (e.panel.rows[2]->getBounds(), juce::Rectangle<int> (0, 125, 400, 25));
}

TEST_F (PropertyEditors, NodePropertiesFollowInOneColumnOnly)
{
    nodeProperty (gain(), "Callback", "f");
    nodeProperty (gain(), "Text", "hello");
    auto t = treeWith ({ { "A", 1 } });

    // The last argument asks for the node's own properties as well. They come after the tree's
    // properties, so one row plus two gives three rows and a height of 75.
    PropertyEditor one (gain(), false, t, {}, true);
    ASSERT_EQ (one.panel.rows.size(), 3);
    EXPECT_NE (dynamic_cast<NodePropertyComponent*> (one.panel.rows[1]), nullptr);
    EXPECT_EQ (one.panel.rows[2]->getName(), "Text");
    EXPECT_EQ (one.getHeight(), 75);

    // The same request in two columns is ignored: only "A" gets a row.
    PropertyEditor two (gain(), true, t, {}, true);
    EXPECT_EQ (two.panel.rows.size(), 1);
}

TEST_F (PropertyEditors, OpeningWithNodePropertiesAddsNoPropertiesChild)
{
    auto tree = node ("b")->getValueTree();
    // The child is removed without undo and the history is cleared, so whatever appears in either
    // afterwards was caused by the editor.
    tree.removeChild (tree.getChildWithName (ids::Properties), nullptr);
    undo().clearUndoHistory();

    {
        // The inner scope destroys the editor before the checks, so they cover closing it as well
        // as opening it.
        PropertyEditor e (node ("b"), false, tree, {}, true);
        EXPECT_EQ (e.panel.rows.size(), tree.getNumProperties());
    }

    EXPECT_FALSE (tree.getChildWithName (ids::Properties).isValid());
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (PropertyEditors, TextRowsWriteThroughTheNetworksUndoManager)
{
    auto t = gain()->getValueTree();
    // With an empty history, the undo below can only take back the rename.
    undo().clearUndoHistory();
    PropertyEditor e (gain(), false, t);

    juce::TextPropertyComponent* idRow = nullptr;

    for (auto* r : e.panel.rows)
        if (r->getName() == "ID")
            idRow = dynamic_cast<juce::TextPropertyComponent*> (r);

    ASSERT_NE (idRow, nullptr);
    idRow->setText ("renamed");
    EXPECT_EQ (t[ids::ID].toString(), "renamed");

    undo().beginNewTransaction();
    // undo() returns false when there is nothing to take back, so this also proves that the row
    // used the network's undo manager.
    ASSERT_TRUE (undo().undo());
    EXPECT_EQ (t[ids::ID].toString(), "a");
}

TEST_F (PropertyEditors, TheNetworkEditorOpensInTheViewportNamedAfterWhatItEdits)
{
    auto* canvas = new juce::Component();
    canvas->setSize (600, 400);
    taiv::ZoomableViewport viewport (canvas);
    viewport.setSize (800, 600);

    // For the root node the editor shows the properties of the network itself instead of the
    // node's, which the title and the row count confirm.
    showNodePropertyEditor (*canvas, network->getRootNode());
    ASSERT_NE (viewport.getModalWindow(), nullptr);
    auto* networkEditor = dynamic_cast<PropertyEditor*> (viewport.getModalWindow()->getContent());
    ASSERT_NE (networkEditor, nullptr);
    EXPECT_EQ (networkEditor->getName(), "Edit Network Properties");
    EXPECT_EQ (networkEditor->panel.rows.size(), network->getValueTree().getNumProperties());

    // The first editor is still open here. The new one takes its place as modal content, so
    // networkEditor must not be used after this call.
    showNodePropertyEditor (*canvas, gain());
    auto* nodeEditor = dynamic_cast<PropertyEditor*> (viewport.getModalWindow()->getContent());
    ASSERT_NE (nodeEditor, nullptr);
    EXPECT_EQ (nodeEditor->panel.rows[0]->getName(), gain()->getValueTree().getPropertyName (0).toString());

    // Outside a viewport or a tile nothing opens.
    juce::Component loose;
    showNodePropertyEditor (loose, gain());
    // A null node is ignored too. The check below compares the content pointer, so even an equal
    // editor opened in its place would fail.
    showNodePropertyEditor (*canvas, nullptr);
    EXPECT_EQ (viewport.getModalWindow()->getContent(), nodeEditor);
}

TEST_F (PropertyEditors, WithoutAViewportTheEditorOpensInTheTilesPopup)
{
    // The tile has no viewport above the canvas, which leaves the tile's popup as the place to
    // open the editor.
    taiv::FloatingTile root { nullptr, nullptr };
    root.setSize (800, 600);
    juce::Component canvas;
    root.addAndMakeVisible (canvas);
    canvas.setBounds (0, 0, 800, 600);

    showNodePropertyEditor (canvas, gain());
    ASSERT_NE (root.getCurrentPopup(), nullptr);
    auto* editor = dynamic_cast<PropertyEditor*> (root.getCurrentPopup()->getContent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getName(), "Edit Node Properties");

    // Passing no component closes the popup. Animations are then ended and the queue is emptied
    // while the tile and the canvas still exist, so nothing runs later on destroyed locals.
    root.showComponentInRootPopup (nullptr, nullptr, {});
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
    taiv::test::pumpMessages();
}

//==============================================================================
TEST_F (PropertyEditors, ToggleRowsShowAndWriteTheirState)
{
    // Stored as the integer 1 and not as a boolean; the row must still show it as on.
    auto t = treeWith ({ { "SplitSignal", 1 } });
    ToggleButtonPropertyComponent row ("SplitSignal", t, &undo());
    EXPECT_TRUE (row.button.getToggleState());
    EXPECT_EQ (row.button.getButtonText(), "Enabled");

    // triggerClick() only posts the click, so the tree is unchanged until the messages have been
    // pumped.
    row.button.triggerClick();
    taiv::test::pumpMessages();
    EXPECT_FALSE ((bool) t["SplitSignal"]);
    EXPECT_EQ (row.button.getButtonText(), "Disabled");

    undo().beginNewTransaction();
    ASSERT_TRUE (undo().undo());
    // The row learns of the undone value from the tree and shows it once the queue has run.
    taiv::test::pumpMessages();
    EXPECT_TRUE (row.button.getToggleState());
    EXPECT_EQ (row.button.getButtonText(), "Enabled");

    // Other kinds read as booleans.
    const std::pair<juce::var, bool> values[] = { { 0, false }, { 2.5, true }, { "true", true }, { "0", false }, { {}, false } };

    for (auto& v : values)
    {
        // update() is called directly with each value, so no tree change takes part. The text "0"
        // counts as false, the text "true" as true, and a void value as false.
        row.update (v.first);
        EXPECT_EQ (row.button.getToggleState(), v.second) << v.first.toString();
    }
}

TEST_F (PropertyEditors, RangeRowsTakeTheirRangeFromTheTree)
{
    struct Case { juce::var minValue, maxValue, step; const char* id; double start, end, interval; };
    // The expected ranges always include 0 and the row's own value. With a minimum of 2 and a
    // maximum of 1, the "MinValue" row reaches up to its own 2 while the "MaxValue" row ends at 1.
    // A negative minimum becomes the start, as in -100..0. If both ends meet at 0, the step is
    // used as the length, giving 0..0.1.
    const Case cases[] = {
        { 20, 20000, 1, "MinValue", 0, 20000, 1 },
        { 20, 20000, 1, "MaxValue", 0, 20000, 1 },
        { -100, 0, {}, "MinValue", -100, 0, 0.01 },
        { -100, 0, {}, "MaxValue", -100, 0, 0.01 },
        { 2, 1, 0.5, "MinValue", 0, 2, 0.5 },
        { 2, 1, 0.5, "MaxValue", 0, 1, 0.5 },
        // Everything 0: the range still has travel.
        { 0, 0, 0.1, "MaxValue", 0, 0.1, 0.1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + c.minValue.toString() + ".." + c.maxValue.toString());
        juce::ValueTree t ("Parameter");
        t.setProperty (ids::MinValue, c.minValue, nullptr);
        t.setProperty (ids::MaxValue, c.maxValue, nullptr);

        // A void step leaves the property out altogether, which tests the fallback of 0.01 rather
        // than a stored empty value.
        if (! c.step.isVoid())
            t.setProperty (ids::StepSize, c.step, nullptr);

        SliderWithLimit row (c.id, t, nullptr);
        EXPECT_DOUBLE_EQ (row.slider.getMinimum(), c.start);
        EXPECT_DOUBLE_EQ (row.slider.getMaximum(), c.end);
        EXPECT_DOUBLE_EQ (row.slider.getInterval(), c.interval);
        // With the wheel disabled, scrolling over a row cannot change the value by accident.
        EXPECT_FALSE (row.slider.isScrollWheelEnabled());
    }

    // Missing range properties take 0, 1 and 0.01.
    juce::ValueTree bare ("Parameter");
    // Only the minimum exists, so the upper end of 1 and the interval of 0.01 have to come from
    // the defaults.
    bare.setProperty (ids::MinValue, 0.5, nullptr);
    SliderWithLimit row ("MinValue", bare, nullptr);
    EXPECT_DOUBLE_EQ (row.slider.getMaximum(), 1.0);
    EXPECT_DOUBLE_EQ (row.slider.getInterval(), 0.01);
}

TEST_F (PropertyEditors, TypedValuesWidenTheRangeAndSetTheInterval)
{
    auto t = treeWith ({ { "MinValue", 0.0 }, { "MaxValue", 100.0 }, { "StepSize", 1.0 } });
    undo().clearUndoHistory();
    SliderWithLimit row ("MaxValue", t, &undo());

    auto& s = row.slider;
    // Converting the text has a side effect: it widens the range first, so setValue() does not cut
    // 250.5 back to 100. The interval becomes one decimal finer than the typed text: one decimal
    // in "250.5" gives 0.01.
    s.setValue (s.getValueFromText ("250.5"));
    EXPECT_DOUBLE_EQ (s.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (s.getMaximum(), 250.5);
    EXPECT_DOUBLE_EQ (s.getInterval(), 0.01);
    EXPECT_DOUBLE_EQ ((double) t[ids::MaxValue], 250.5);
    EXPECT_TRUE (undo().canUndo());

    // The range only grows: -3 moves the start down while the end stays at 250.5, although the
    // stored maximum is now -3.
    s.setValue (s.getValueFromText ("-3"));
    EXPECT_DOUBLE_EQ (s.getMinimum(), -3.0);
    EXPECT_DOUBLE_EQ (s.getMaximum(), 250.5);
    EXPECT_DOUBLE_EQ (s.getInterval(), 0.1);
    EXPECT_DOUBLE_EQ ((double) t[ids::MaxValue], -3.0);

    struct Case { const char* text; double interval; };
    // Each typed decimal divides the interval by ten: "5" gives 0.1, "0.25" gives 0.001 and
    // "0.0625" gives 0.00001. Text without a number is treated like one without decimals.
    const Case intervals[] = { { "5", 0.1 }, { "2.5", 0.01 }, { "0.25", 0.001 }, { "0.125", 0.0001 }, { "0.0625", 0.00001 },
                               { "abc", 0.1 } };

    for (auto& c : intervals)
    {
        // The return value is ignored on purpose, since only the side effect on the interval is
        // checked.
        s.getValueFromText (c.text);
        EXPECT_DOUBLE_EQ (s.getInterval(), c.interval) << c.text;
    }
    // Text that is no finite number leaves the range and the value as they are.
    s.setValue (2.0);
    // Saved after setting 2.0, the value that each unusable text must return. The last text
    // overflows to infinity and so counts as not finite.
    const auto range = s.getRange();

    for (auto* text : { "nan", "inf", "-inf", "1e99999999999" })
    {
        EXPECT_DOUBLE_EQ (s.getValueFromText (text), 2.0) << text;
        EXPECT_EQ (s.getRange(), range) << text;
    }
}

TEST_F (PropertyEditors, RangeTextDropsTrailingZeros)
{
    SliderWithLimit::SliderWithLimitSetter s;

    // Zeros go only after the decimal point, and the point itself stays: 100 becomes "100." and
    // keeps its zeros. The fourth decimal survives below 10, as in 9.0005, but is dropped from 10
    // upwards, as in 10.0005. Five billion does not fit a 32-bit integer and must still be written
    // in full.
    const std::pair<double, const char*> cases[] = {
        { 12.0, "12." }, { 0.0, "0." }, { 100.0, "100." }, { 0.5, "0.5" }, { 2.25, "2.25" }, { 12.0004, "12." },
        { 10.0005, "10." }, { 9.0005, "9.0005" }, { -12.5, "-12.5" }, { -12.0004, "-12." }, { -3.0, "-3." },
        { 5000000000.0, "5000000000." },
    };

    for (auto& c : cases)
        EXPECT_EQ (s.getTextFromValue (c.first), juce::String (c.second)) << c.first;
}

TEST_F (PropertyEditors, TheRangeBarFillsFromTheStartOrFromTheMiddle)
{
    struct Case { double start, end, value; int filledFrom, filledTo; };
    // A 104 x 25 bar: 100 pixels of travel from x = 2; the middle is at 52.
    const Case cases[] = { { 0, 100, 50, 2, 52 }, { -1, 1, 0.5, 52, 75 }, { -1, 1, -0.5, 25, 52 } };

    // A range from 0 fills from the left edge, so 50 of 100 reaches 2 + 50 = 52. A range centred
    // on 0 fills from the middle, to the right for 0.5 and to the left for -0.5.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        SliderWithLimit::SliderWithLimitSetter s;
        s.setSliderStyle (juce::Slider::LinearBar);
        s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // An interval of 0 makes the slider continuous, so the values are not snapped.
        s.setRange (c.start, c.end, 0.0);
        s.setValue (c.value, juce::dontSendNotification);
        s.setSize (104, 25);

        auto img = paint (s);
        // The samples lie a pixel or two inside the expected ends, which leaves room for blended
        // edges.
        EXPECT_EQ (img.getPixelAt (c.filledFrom + 1, 12).getARGB(), 0xff646464);
        EXPECT_EQ (img.getPixelAt (c.filledTo - 2, 12).getARGB(), 0xff646464);
        EXPECT_NE (img.getPixelAt (c.filledTo + 2, 12).getARGB(), 0xff646464);

        // A fill that begins at the left edge has no empty part before it, so the sample there is
        // taken only for fills that start further right.
        if (c.filledFrom > 4)
        {
            EXPECT_NE (img.getPixelAt (c.filledFrom - 2, 12).getARGB(), 0xff646464);
        }
    }
}

TEST_F (PropertyEditors, ColourRowsReadStoredColoursOfEveryKind)
{
    // The first three entries are the same colour: 4287137928 is 0xff888888 in decimal, and the
    // cast to int makes it negative but keeps its bits. Doubles, void values and booleans are not
    // read as colours and show as transparent black.
    const std::pair<juce::var, const char*> cases[] = {
        { (juce::int64) 0xff888888, "#FF888888" },
        { "4287137928", "#FF888888" },
        { (int) 0xff888888, "#FF888888" },
        { 0.5, "#00000000" },
        { {}, "#00000000" },
        { true, "#00000000" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.second);
        auto t = treeWith ({ { "NodeColour", c.first } });
        ColourSelectorPropertyComponent row ("NodeColour", t, nullptr);
        EXPECT_EQ (row.colourComp.label.getText(), c.second);
    }
}

TEST_F (PropertyEditors, TypedColoursAreStoredAsUnsignedWords)
{
    auto t = treeWith ({ { "NodeColour", 0 } });
    undo().clearUndoHistory();
    ColourSelectorPropertyComponent row ("NodeColour", t, &undo());

    row.colourComp.label.setText ("#80ff0000", juce::sendNotificationSync);
    // 0x80ff0000 is 2164195328, too large for a signed 32-bit integer, so the value is stored with
    // 64 bits to stay positive.
    EXPECT_TRUE (t[ids::NodeColour].isInt64());
    EXPECT_EQ ((juce::int64) t[ids::NodeColour], (juce::int64) 0x80ff0000);
    EXPECT_TRUE (undo().canUndo());

    // Text without any hex digit is not rejected: it stores 0, transparent black.
    row.colourComp.label.setText ("#xyz", juce::sendNotificationSync);
    EXPECT_EQ ((juce::int64) t[ids::NodeColour], 0);

    // A second # sign is skipped and does not spoil the digits after it.
    row.colourComp.label.setText ("##ff00ff00", juce::sendNotificationSync);
    EXPECT_EQ ((juce::int64) t[ids::NodeColour], (juce::int64) 0xff00ff00);
}

TEST_F (PropertyEditors, TheSwatchShowsTheColourRightOfTheText)
{
    auto t = treeWith ({ { "NodeColour", (juce::int64) 0xff00ff00 } });
    ColourSelectorPropertyComponent row ("NodeColour", t, nullptr);
    row.colourComp.setSize (200, 25);

    auto img = paint (row.colourComp);
    // The label takes the first 80 of 200 pixels, and x = 140 is the middle of the remaining 120.
    EXPECT_EQ (img.getPixelAt (140, 12).getARGB(), 0xff00ff00);
    EXPECT_EQ (row.colourComp.label.getBounds(), juce::Rectangle<int> (0, 0, 80, 25));
}

TEST_F (PropertyEditors, ThePickerOpensInTheViewportAndWritesWhileTheRowLives)
{
    auto* content = new juce::Component();
    content->setSize (600, 400);
    taiv::ZoomableViewport viewport (content);
    viewport.setSize (800, 600);

    auto t = treeWith ({ { "NodeColour", (juce::int64) 0xff888888 } });
    auto row = std::make_unique<ColourSelectorPropertyComponent> ("NodeColour", t, nullptr);
    content->addAndMakeVisible (*row);
    row->setBounds (10, 10, 300, 25);
    row->colourComp.setBounds (100, 0, 200, 25);

    // New children are added at the end, so the old count is also the index at which the call-out
    // will appear.
    const auto before = viewport.getNumChildComponents();
    const taiv::test::OffTheScreenFocus offTheScreen;
    // The press is at x = 150 of 200, to the right of the label, because the swatch opens the
    // picker and the label is there for typing.
    row->colourComp.mouseDown (taiv::test::mouseEventAt (row->colourComp, { 150.0f, 10.0f }));
    ASSERT_EQ (viewport.getNumChildComponents(), before + 1);
    auto* callOut = dynamic_cast<juce::CallOutBox*> (viewport.getChildComponent (before));
    ASSERT_NE (callOut, nullptr);

    auto* popup = dynamic_cast<ColourSelectorPropertyComponent::ColourComp::Popup*> (callOut->getChildComponent (0));
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getWidth(), 300);
    // The picker has to start with the stored colour, or opening it could already change the
    // value.
    EXPECT_EQ (popup->selector.getCurrentColour(), juce::Colour (0xff888888));

    popup->selector.setCurrentColour (juce::Colour (0x80112233));
    // The selector reports its change through the message queue, so the tree is written only after
    // pumping.
    taiv::test::pumpMessages();
    EXPECT_EQ ((juce::int64) t[ids::NodeColour], (juce::int64) 0x80112233);

    // The call-out outlives the row: a pick then writes nothing and touches nothing freed.
    row = nullptr;
    // The popup still exists and still reports the change, but the row that would write it is
    // gone. The tree must keep the earlier colour.
    popup->selector.setCurrentColour (juce::Colour (0xff445566));
    taiv::test::pumpMessages();
    EXPECT_EQ ((juce::int64) t[ids::NodeColour], (juce::int64) 0x80112233);

    // Dismissing works through the queue as well, so messages are pumped while the viewport that
    // holds the call-out still exists.
    callOut->dismiss();
    taiv::test::pumpMessages();
}

//==============================================================================
TEST_F (PropertyEditors, BooleanNodePropertiesGetAnEnabledButton)
{
    auto p = nodeProperty (gain(), "FillMode", false);
    auto q = nodeProperty (gain(), "core.UseFreqDomain", true);
    undo().clearUndoHistory();

    NodePropertyComponent row (gain(), p);
    auto* button = dynamic_cast<juce::TextButton*> (row.comp.editor.get());
    ASSERT_NE (button, nullptr);
    // Unlike the toggle rows of the tree's own properties, this button reads "Enabled" in both
    // states; only its toggle state shows the value.
    EXPECT_EQ (button->getButtonText(), "Enabled");
    EXPECT_FALSE (button->getToggleState());

    button->triggerClick();
    taiv::test::pumpMessages();
    EXPECT_TRUE ((bool) p[ids::Value]);
    EXPECT_EQ (button->getButtonText(), "Enabled");
    EXPECT_TRUE (undo().canUndo());

    NodePropertyComponent prefixed (gain(), q);
    EXPECT_EQ (prefixed.getName(), "core.UseFreqDomain");
    // The prefixed property gets the same kind of button and starts switched on, as stored.
    ASSERT_NE (dynamic_cast<juce::TextButton*> (prefixed.comp.editor.get()), nullptr);
    EXPECT_TRUE (dynamic_cast<juce::TextButton*> (prefixed.comp.editor.get())->getToggleState());
}

TEST_F (PropertyEditors, ACallbackOutsideAScriptListsNothingAndShowsTheStoredName)
{
    auto p = nodeProperty (gain(), "Callback", "onValue");
    NodePropertyComponent row (gain(), p);

    auto* box = dynamic_cast<juce::ComboBox*> (row.comp.editor.get());
    ASSERT_NE (box, nullptr);
    // No script offers functions here, so the list is empty. The stored name is still shown as
    // text, so it stays visible without a matching item.
    EXPECT_EQ (box->getNumItems(), 0);
    EXPECT_EQ (box->getText(), "onValue");

    p.setProperty (ids::Value, "other", nullptr);
    // The row follows outside changes to its property asynchronously, hence the pump before the
    // check.
    taiv::test::pumpMessages();
    EXPECT_EQ (box->getText(), "other");
}

TEST_F (PropertyEditors, TextNodePropertiesCommitOnReturnAndFocusLossAndEscapeRestores)
{
    // The value starts as the integer 5, so its type reveals whether the row has written: a commit
    // stores text.
    auto p = nodeProperty (gain(), "Text", 5);
    undo().clearUndoHistory();

    auto row = std::make_unique<NodePropertyComponent> (gain(), p);
    auto* te = dynamic_cast<juce::TextEditor*> (row->comp.editor.get());
    ASSERT_NE (te, nullptr);
    EXPECT_EQ (te->getText(), "5");

    // With false as second argument no change message is sent, so only the field differs from the
    // tree until a commit.
    te->setText ("typed", false);
    // The listener methods are called directly, which spares the test real key presses and
    // keyboard focus. Escape puts the stored text back and writes nothing, so the value is still
    // an integer.
    row->comp.textEditorEscapeKeyPressed (*te);
    EXPECT_EQ (te->getText(), "5");
    EXPECT_TRUE (p[ids::Value].isInt());

    te->setText ("typed", false);
    row->comp.textEditorFocusLost (*te);
    EXPECT_EQ (p[ids::Value], juce::var ("typed"));

    te->setText ("returned", false);
    row->comp.textEditorReturnKeyPressed (*te);
    EXPECT_EQ (p[ids::Value], juce::var ("returned"));

    // A change made elsewhere reaches the field.
    p.setProperty (ids::Value, "elsewhere", nullptr);
    taiv::test::pumpMessages();
    EXPECT_EQ (te->getText(), "elsewhere");
}

TEST_F (PropertyEditors, AClosingTextRowWritesOnlyAChangedText)
{
    auto p = nodeProperty (gain(), "Text", 5);
    undo().clearUndoHistory();

    // Builds a row and destroys it at once. Writing on closing without comparing would turn the
    // integer 5 into the text "5" and leave an undo step for an edit that nobody made.
    std::make_unique<NodePropertyComponent> (gain(), p).reset();
    EXPECT_TRUE (p[ids::Value].isInt());
    EXPECT_FALSE (undo().canUndo());

    {
        NodePropertyComponent row (gain(), p);
        // Neither Return nor a loss of focus follows, so it is the destruction of the row at the
        // end of this scope that commits the text.
        dynamic_cast<juce::TextEditor*> (row.comp.editor.get())->setText ("half-typed", false);
    }

    EXPECT_EQ (p[ids::Value], juce::var ("half-typed"));
    // The write made while closing goes through the undo manager too, so it can be taken back like
    // any other edit.
    EXPECT_TRUE (undo().canUndo());
}
