/*
 * Checks the editors that show and change connections between nodes: the macro property panel, the
 * drag handles with their drag descriptions, the dynamic list editor and the registry that makes
 * editors by object type. Most tests change the value tree or press a button, pump the message
 * loop, then compare rows, heights or tree children. Updates between tree and editors arrive
 * through messages, so a count read before pumping may be stale.
 */
#include "dsp_network/NodeEditorRegistry.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/ui/network_editor/NetworkEditorFixture.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "ui/network_editor/DynamicListEditor.h"
#include "ui/network_editor/MacroPropertyEditor.h"
#include "ui/network_editor/ModulationSourceBaseComponent.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
struct ConnectionEditors : public NetworkEditorFixture
{
    // The first two connections go to the Gain of "a" and "b", later ones to parameters of "five"
    // named by index. For n = 5 the targets are a.Gain, b.Gain, five.P2, five.P3 and five.P4, so
    // no target occurs twice.
    void connectGains (int n)
    {
        const char* targets[] = { "a", "b" };

        for (int i = 0; i < n; ++i)
        {
            auto macros = node ("macros")->getValueTree().getChildWithName (ids::Parameters).getChild (0).getChildWithName (ids::Connections);
            macros.addChild (connection (i < 2 ? targets[i] : "five", i < 2 ? "Gain" : juce::String ("P") + juce::String (i)), -1, nullptr);
        }
    }

    juce::ValueTree macroTree() const { return parameterTree (node ("macros"), "Param1"); }

    // The panel's own height is measured on a temporary editor, so the expected heights hold
    // whatever number of properties the node has.
    static int panelHeight (NodeBase* n, juce::ValueTree data) { return PropertyEditor (n, false, data, {}, true).getHeight(); }
};

// Walks submenus too and leaves out entries with id 0, which cannot be chosen, such as separators
// and section headers. The texts stay in step with the ids, index by index.
juce::Array<int> menuIds (const juce::PopupMenu& m, juce::StringArray* texts = nullptr)
{
    juce::Array<int> result;

    for (juce::PopupMenu::MenuItemIterator it (m, true); it.next();)
    {
        if (it.getItem().itemID != 0)
        {
            result.add (it.getItem().itemID);

            if (texts != nullptr)
                texts->add (it.getItem().text);
        }
    }

    return result;
}
} // namespace

TEST_F (ConnectionEditors, TheHeightFollowsTheNumberOfRows)
{
    struct Case { int connections, rows; };
    // Without rows only 10 pixels are left. One row takes 210 and each further one 110, so five
    // need 210 + 4 * 110 = 650. Six would need 760 and are held at 700, as are nine.
    const Case cases[] = { { 0, 10 }, { 1, 210 }, { 5, 650 }, { 6, 700 }, { 9, 700 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.connections);
        // The network is shared by all cases, so the connections of the previous one have to go
        // first.
        macroTree().getChildWithName (ids::Connections).removeAllChildren (nullptr);
        connectGains (c.connections);

        // Built after the connections are in place, so the height tested is the one the
        // constructor works out.
        MacroPropertyEditor e (node ("macros"), macroTree(), ids::Connections);
        EXPECT_TRUE (e.sourceMode);
        EXPECT_EQ (e.connections.size(), c.connections);
        EXPECT_EQ (e.getHeight(), c.rows + panelHeight (node ("macros"), macroTree()));
        EXPECT_EQ (e.viewport.isVisible(), c.connections > 0);
        EXPECT_EQ (e.resizer.isVisible(), c.connections > 2);
        EXPECT_FALSE (e.addButton.isVisible());
    }
}

TEST_F (ConnectionEditors, TheFilterIgnoresCaseAndRowsFollowTheList)
{
    connectGains (3);
    MacroPropertyEditor e (node ("macros"), macroTree(), ids::Connections);
    ASSERT_EQ (e.connectionEditors.size(), 3);
    EXPECT_EQ (MacroPropertyEditor::getConnectionText (false, e.connections[0]), "a.Gain");
    // The first row starts at 84. The second follows after that row's own height and a gap of 10.
    EXPECT_EQ (e.connectionEditors[1]->getY(), 84 + e.connectionEditors[0]->getHeight() + 10);

    // Typed in capitals, the text still matches "a.Gain" and leaves out b.Gain and five.P2.
    e.content.searchBar.setText ("A.GA", true);
    taiv::test::pumpMessages();
    EXPECT_EQ (e.connectionEditors.size(), 1);
    e.content.searchBar.setText ({}, true);
    taiv::test::pumpMessages();
    EXPECT_EQ (e.connectionEditors.size(), 3);

    // Starts a transaction of its own, so that the undo below takes back the deletion and nothing
    // before it.
    network->getUndoManager()->beginNewTransaction();
    e.connectionEditors[0]->buttonClicked (&e.connectionEditors[0]->deleteButton);
    // Two turns are pumped, which leaves room for an update that itself posts another message
    // before the rows are rebuilt.
    taiv::test::pumpMessages();
    taiv::test::pumpMessages();
    EXPECT_EQ (macroTree().getChildWithName (ids::Connections).getNumChildren(), 2);
    EXPECT_EQ (e.connections.size(), 2) << "the removal reaches the rows through the list";

    network->undo();
    taiv::test::pumpMessages();
    taiv::test::pumpMessages();
    EXPECT_EQ (e.connections.size(), 3);
}

TEST_F (ConnectionEditors, TargetModeListsTheSourcesAndAddsConnections)
{
    auto gainTree = parameterTree (node ("a"), "Gain");
    // The call returns an object when the connection was made. The gain is therefore really driven
    // by a macro, and an empty panel below is not due to a missing connection.
    ASSERT_TRUE (node ("a")->getParameterFromName ("Gain")->addConnectionFrom (request ("macros", "Param1")).isObject());

    // The root container "net" has no parameters; "macros" is a sibling, so no
    // container above "a" drives it: the panel lists nothing and offers the root's sources.
    MacroPropertyEditor e (node ("a"), gainTree, ids::Connections);
    EXPECT_FALSE (e.sourceMode);
    EXPECT_EQ (e.targetParameter, node ("a")->getParameterFromName ("Gain"));
    EXPECT_TRUE (e.addButton.isVisible());
    // The empty panel takes 10 as in source mode; the other 32 come with the add button, which is
    // visible only in target mode.
    EXPECT_EQ (e.getHeight(), 10 + 32 + panelHeight (node ("a"), gainTree));

    juce::StringArray texts;
    // Modulation sources are numbered from 12000. The text joins the container id "net" and the
    // node id "mod" without a separator.
    EXPECT_EQ (menuIds (e.createAddMenu(), &texts), juce::Array<int> ({ 12000 }));
    EXPECT_EQ (texts, juce::StringArray ({ "netmod" }));

    // An empty description clears the macro connection, so the gain is free when the menu item
    // connects it to the modulation source.
    node ("a")->getParameterFromName ("Gain")->addConnectionFrom (juce::var());
    e.performAddMenuItem (12000);
    // The new connection is stored with the source, under its ModulationTargets, and not at the
    // gain.
    EXPECT_EQ (node ("mod")->getValueTree().getChildWithName (ids::ModulationTargets).getNumChildren(), 1);
}

TEST_F (ConnectionEditors, MacroMenuItemsJoinTheTwoIds)
{
    // A container "main" with the macro "Macro1" around a gain.
    auto main = makeNode ("main", "container.macros");
    addMacro (main, "Macro1", 0.0, 1.0);
    addChild (main, makeNode ("inner", "core.gain"));
    // This network replaces the fixture's for the rest of the test, so nodes are looked up in n2.
    auto* n2 = build ({ main });
    auto* inner = n2->findNodeById ("inner");
    ASSERT_NE (inner, nullptr);

    MacroPropertyEditor e (inner, inner->getParameterFromName ("Gain")->data, ids::Connections);
    juce::StringArray texts;
    // Macro parameters are numbered from 9000, apart from the 12000 used for modulation sources,
    // so performAddMenuItem can tell the kinds apart by the id alone.
    EXPECT_EQ (menuIds (e.createAddMenu(), &texts), juce::Array<int> ({ 9000 }));
    EXPECT_EQ (texts[0], "mainMacro1");

    e.performAddMenuItem (9000);
    EXPECT_TRUE ((bool) inner->getParameterFromName ("Gain")->data[ids::Automated]);

    // A second editor reads the connection afresh from the tree, so the check does not depend on
    // the first one having updated itself.
    MacroPropertyEditor again (inner, inner->getParameterFromName ("Gain")->data, ids::Connections);
    ASSERT_EQ (again.connections.size(), 1);
    // The row text puts a dot between node and parameter, unlike the menu text "mainMacro1" for
    // the same pair.
    EXPECT_EQ (MacroPropertyEditor::getConnectionText (true, again.connections[0]), "main.Macro1");
}

TEST_F (ConnectionEditors, DragDescriptions)
{
    auto d = createDragDescription ("main", "Macro1", false);
    auto* o = d.getDynamicObject();
    ASSERT_NE (o, nullptr);
    // The names are read by position, so the order in which the properties are added is part of
    // the test.
    EXPECT_EQ (o->getProperties().getName (0).toString(), "Automated");
    EXPECT_EQ (o->getProperties().getName (1).toString(), "ID");
    EXPECT_EQ (o->getProperties().getName (2).toString(), "ParameterId");

    NodeComponent nc (node ("mod"));
    // With no object given, the handle can learn the id "mod" only from the NodeComponent it is
    // placed in.
    ModulationSourceBaseComponent handle (nullptr);
    nc.addAndMakeVisible (handle);
    auto m = handle.createDragDescription();
    EXPECT_EQ (m["ID"].toString(), "mod");
    EXPECT_TRUE ((bool) m["Automated"]);
    // A modulation node is named by its ID alone, so there is no parameter to give.
    EXPECT_FALSE (m.hasProperty ("ParameterId"));
}

TEST_F (ConnectionEditors, TheDragHandlePublishesItsCableStart)
{
    ModulationSourceBaseComponent handle (nullptr);
    EXPECT_EQ (handle.getWidth(), 256);
    EXPECT_EQ (handle.getHeight(), 28);
    // The offset counts from the centre: 128 - 114 = 14, which is the middle of the icon that
    // spans 4 to 24.
    EXPECT_DOUBLE_EQ ((double) handle.getProperties()["circleOffsetX"], -114.0);
    EXPECT_DOUBLE_EQ ((double) handle.getProperties()["circleOffsetY"], -17.0);
    EXPECT_EQ (handle.dragPath.getBounds().getSmallestIntegerContainer(), juce::Rectangle<int> (4, 4, 20, 20));

    // Paints onto a fully transparent image, so a pixel with any alpha was drawn by the handle.
    // For a width of 120 the band searched is x from 40 to 79.
    auto drawnText = [] (int w)
    {
        ModulationSourceBaseComponent h (nullptr);
        h.setSize (w, 28);
        juce::Image image (juce::Image::ARGB, w, 28, true);
        juce::Graphics g (image);
        h.paint (g);

        // Anything in the middle band between the icons is text.
        for (int x = 40; x < w - 40; ++x)
            for (int y = 8; y < 20; ++y)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    return true;

        return false;
    };

    EXPECT_TRUE (drawnText (256));
    // At 120 pixels the handle leaves its text out.
    EXPECT_FALSE (drawnText (120));

    auto icon = ModulationSourceBaseComponent::makeDragIcon (true);
    EXPECT_EQ (icon.getWidth(), 28);
    // The flag decides whether anything is drawn at this spot near the top edge; without it the
    // pixel stays transparent.
    EXPECT_GT (icon.getPixelAt (14, 3).getAlpha(), 0);
    auto plain = ModulationSourceBaseComponent::makeDragIcon (false);
    EXPECT_EQ (plain.getPixelAt (14, 3).getAlpha(), 0);
}

//==============================================================================
namespace
{
struct ListEditors : public NetworkEditorFixture
{
    ListEditors()
    {
        list.initialise (node ("b"));
        setOutputs (4);
    }

    void setOutputs (int n)
    {
        // The list takes up the new count through messages, so getNumOutputs() is only reliable
        // after the pump.
        node ("b")->setNodeProperty ("NumParameters", n);
        taiv::test::pumpMessages();
    }

    parameter::dynamic_list list;
};
} // namespace

TEST_F (ListEditors, HandlesShareTheRowAndFollowTheCount)
{
    ASSERT_EQ (list.getNumOutputs(), 4);
    parameter::ui::dynamic_list_editor e (&list, nullptr);
    e.setSize (256, 80);
    // The handles are made on the timer tick, not in the constructor or by setSize().
    e.timerCallback();

    ASSERT_EQ (e.dragComponents.size(), 4);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (e.dragComponents[i]->getBounds(), juce::Rectangle<int> (i * 64, 32, 64, 38));

    EXPECT_EQ (e.addButton.getBounds(), juce::Rectangle<int> (2, 7, 18, 18));
    EXPECT_EQ (e.editButton.getBounds(), juce::Rectangle<int> (46, 7, 18, 18));

    // The hue is index over count, here 2 / 4 = 0.5. With a count of 0 there is nothing to divide
    // by and the colour is transparent.
    EXPECT_NEAR (MultiOutputDragSource::getOutputColour (2, 4).getHue(), 0.5f, 0.01f);
    EXPECT_EQ (MultiOutputDragSource::getOutputColour (0, 0), juce::Colour (0x00000000));

    auto d = e.dragComponents[0]->createDragDescription();
    EXPECT_EQ (d["ID"].toString(), "b");
    EXPECT_TRUE (d["ParameterId"].isInt()) << "the index as a number, not the text the handle shows";
    EXPECT_EQ ((int) d["ParameterId"], 0);
    EXPECT_TRUE ((bool) d["SwitchTarget"]);

    struct Step { juce::Button* button; int from, to; };
    // Each step gives the count before and after one click. Adding stops at 8 and deleting at 0,
    // and a click at either limit changes nothing.
    const Step steps[] = { { &e.addButton, 7, 8 }, { &e.addButton, 8, 8 }, { &e.deleteButton, 1, 0 }, { &e.deleteButton, 0, 0 } };

    for (const auto& s : steps)
    {
        setOutputs (s.from);
        e.buttonClicked (s.button);
        taiv::test::pumpMessages();
        EXPECT_EQ (list.getNumOutputs(), s.to) << s.from;
    }

    e.timerCallback();
    EXPECT_TRUE (e.dragComponents.isEmpty()) << "the handle row empties on the next tick";
}

TEST_F (ListEditors, TheOverviewShowsOnlyOutputsWithConnections)
{
    setOutputs (3);
    // Only the output at index 1 gets a connection. The overview counts from one, so its title is
    // "Output 2".
    auto connections = node ("b")->getValueTree().getChildWithName (ids::SwitchTargets).getChild (1).getChildWithName (ids::Connections);
    connections.addChild (connection ("a", "Gain"), -1, nullptr);
    taiv::test::pumpMessages();

    parameter::ui::dynamic_list_editor e (&list, nullptr);
    auto overview = e.createConnectionOverview();
    ASSERT_EQ (overview->editors.size(), 1);
    EXPECT_EQ (overview->getWidth(), 416);
    EXPECT_EQ (overview->editors[0]->getName(), "Output 2");

    auto* output = dynamic_cast<parameter::ui::dynamic_list_editor::MultiConnectionEditor::OutputEditor*> (
        overview->editors[0]->viewport.getViewedComponent());
    ASSERT_NE (output, nullptr);
    ASSERT_EQ (output->connectionEditors.size(), 1);

    network->getUndoManager()->beginNewTransaction();
    // The same output editor is watched through the deletion and the undo, so it has to follow the
    // tree both ways without being made again.
    output->connectionEditors[0]->buttonClicked (&output->connectionEditors[0]->deleteButton);
    taiv::test::pumpMessages();
    EXPECT_TRUE (output->connectionEditors.isEmpty());

    network->undo();
    taiv::test::pumpMessages();
    EXPECT_EQ (output->connectionEditors.size(), 1);
}

//==============================================================================
namespace
{
struct SizedEditor : public juce::Component
{
    // The constructor takes the object and the updater, the two arguments that
    // NodeEditorRegistry::create() is given besides the type.
    SizedEditor (FiveObject*, taiv::PooledUIUpdater*) { setSize (256, 60); }
};
} // namespace

TEST_F (ListEditors, RegisteredEditorsAreMadeByObjectType)
{
    NodeEditorRegistry::addEditor<FiveObject, SizedEditor>();
    FiveObject o;
    std::unique_ptr<juce::Component> c (NodeEditorRegistry::create (typeid (FiveObject), &o, nullptr));
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getWidth(), 256);
    // The lookup goes by the type passed in, not by the object: nothing is registered for
    // GainObject, so the result is null.
    EXPECT_EQ (NodeEditorRegistry::create (typeid (GainObject), &o, nullptr), nullptr);
    // The registry is reached through static calls and outlives the test, so the entry has to be
    // taken out again.
    NodeEditorRegistry::remove (typeid (FiveObject));
    EXPECT_EQ (NodeEditorRegistry::create (typeid (FiveObject), &o, nullptr), nullptr);
}
