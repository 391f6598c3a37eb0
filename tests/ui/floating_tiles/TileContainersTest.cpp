/*
 * Builds trees of floating tiles from JSON text and checks where the tiles land, what they write
 * back, how they are painted and how they answer clicks, drags and menus. TileFixture parses the
 * layout, connects scripted dialog answers and an in-memory clipboard, then sizes the root tile,
 * and the tests reach the parts through containerOf and childOf. Input is either called directly,
 * as in dragBar and popupMenuClickOnTab, or posted as a click that takes effect once pumpMessages
 * has run. Answers must be queued before the messages are pumped. Results are read from bounds,
 * from the layout JSON, from painted pixels and from the list of dialogs that were asked.
 */
#include "core/dialogs/Clipboard.h"
#include "core/dialogs/DialogService.h"
#include "core/ids/Typefaces.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTileContainer.h"
#include "ui/floating_tiles/VisibilityToggleBar.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <gtest/gtest.h>

using namespace taiv;
using test::ScriptedDialogAnswerer;

namespace
{

// A parse failure is recorded with the offending text but does not stop the test, which goes on
// with whatever the parser left in the result.
juce::var layoutOf (const juce::String& text)
{
    juce::var result;
    EXPECT_TRUE (FloatingTile::parseLayoutJson (text, result).wasOk()) << text;
    return result;
}

// Gives null when the tile's content is not a container, so a test that dereferences the result
// directly relies on its layout text naming a container type.
FloatingTileContainer* containerOf (FloatingTile& tile)
{
    return dynamic_cast<FloatingTileContainer*> (tile.getCurrentContent());
}

// The index counts the container's children in layout order, hidden and folded ones included. Null
// means that the tile holds no container.
FloatingTile* childOf (FloatingTile& tile, int index)
{
    auto* c = containerOf (tile);
    return c != nullptr ? c->getComponent (index) : nullptr;
}

// Renders the component with its children into an image that starts out transparent, so pixel
// positions are relative to the component's own top left corner. The size is raised to at least 1
// by 1 because an image needs a real area even when the component has none.
juce::Image paintInto (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// Both positions are relative to the component, which serves as event target and as originator.
// The event counts as dragged as soon as the position differs from the down position, so a press
// passes the same point twice.
juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition,
                               juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, now, downPosition, now, 1, position != downPosition };
}

/** Drags a bar along the axis by distance pixels, as the mouse would. */
void dragBar (ResizableFloatingTileContainer::InternalResizer& bar, bool vertical, float distance)
{
    // The bars are 4 pixels thick, so (2, 2) is a point inside them whichever way they run.
    const juce::Point<float> down (2.0f, 2.0f);
    const auto to = vertical ? down.translated (0.0f, distance) : down.translated (distance, 0.0f);
    // The down event has to come first, since the drag is measured from where it began. The up
    // event repeats the last position and ends the drag, after which the bar must no longer be
    // active.
    bar.mouseDown (mouseEventOn (bar, down, down));
    bar.mouseDrag (mouseEventOn (bar, to, down));
    bar.mouseUp (mouseEventOn (bar, to, down));
}

/** A root tile with its own dialog answers and clipboard. */
struct TileFixture
{
    // The whole tree is built from the JSON before the dialogs, the clipboard and the size are
    // set. The default width of 404 leaves a round 400 pixels for two columns once the 4-pixel bar
    // between them is taken off, and the default height of 300 leaves 280 below a 20-pixel title
    // bar.
    explicit TileFixture (const juce::String& layout, int w = 404, int h = 300)
        : tile (nullptr, nullptr, layoutOf (layout))
    {
        tile.setDialogService (&dialogs);
        tile.setClipboard (&clipboard);
        tile.setSize (w, h);
    }

    // Runs while all members still exist, so animations are finished and pending messages
    // delivered before the tile they may refer to is destroyed.
    ~TileFixture()
    {
        // Passing true moves the animated components to their final places instead of leaving them
        // halfway.
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
        test::pumpMessages();

        // Recorded menus refer to the tab container's look-and-feel.
        answers->asked.clear();
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // tile goes before the clipboard and the dialog service it holds pointers to, and the service
    // must exist before the scripted answers are installed in it.
    DialogService dialogs;
    std::shared_ptr<ScriptedDialogAnswerer::Shared> answers = ScriptedDialogAnswerer::install (dialogs);
    MemoryClipboard clipboard;
    FloatingTile tile;
};

} // namespace

//==============================================================================
TEST (ResizableContainer, ChildBoundsAlongTheAxis)
{
    // A case holds only the children's JSON, and the test wraps it in a VerticalTile, whose
    // children stand side by side.
    struct Case
    {
        const char* name;
        const char* children;
        std::vector<std::pair<int, int>> expected; // x and width of each child; width 0: hidden
    };

    // A positive size is in pixels and a negative one is a share of what is left. Two equal shares
    // split 404 - 4 = 400 into 200 each, whatever they add up to. An absolute 100 puts the next
    // tile at 100 + 4 = 104 with 404 - 104 = 300 pixels. A share of 0.01 out of 1.01 would be
    // about 4 pixels and is raised to 16, while its neighbour still gets 400 / 1.01, which is 396.
    const Case cases[] = {
        { "two halves", R"({"Type": "Note"}, {"Type": "Note"})", { { 0, 200 }, { 204, 200 } } },
        { "first absolute", R"({"Type": "Note", "LayoutData": {"Size": 100}}, {"Type": "Note"})", { { 0, 100 }, { 104, 300 } } },
        { "shares normalised", R"({"Type": "Note", "LayoutData": {"Size": -0.3}}, {"Type": "Note", "LayoutData": {"Size": -0.3}})",
          { { 0, 200 }, { 204, 200 } } },
        { "folded takes 16", R"({"Type": "Note", "LayoutData": {"Folded": 1}}, {"Type": "Note"})", { { 0, 16 }, { 20, 384 } } },
        { "relative at least 16", R"({"Type": "Note", "LayoutData": {"Size": -0.01}}, {"Type": "Note", "LayoutData": {"Size": -1}})",
          { { 0, 16 }, { 20, 396 } } },
        // A small absolute size gets 16 pixels but moves the next tile on by itself only.
        { "absolute below 16", R"({"Type": "Note", "LayoutData": {"Size": 10}}, {"Type": "Note"})", { { 0, 16 }, { 14, 390 } } },
        { "hidden takes nothing", R"({"Type": "Note"}, {"Type": "Note", "LayoutData": {"Visible": false}}, {"Type": "Note"})",
          { { 0, 200 }, { -1, 0 }, { 204, 200 } } },
    };

    for (const auto& c : cases)
    {
        TileFixture f (R"({"Type": "VerticalTile", "Content": [)" + juce::String (c.children) + "]}");
        // Stops the test on a wrong number of children, since the loop below would otherwise
        // dereference a child that does not exist.
        ASSERT_EQ (containerOf (f.tile)->getNumComponents(), (int) c.expected.size()) << c.name;

        for (int i = 0; i < (int) c.expected.size(); ++i)
        {
            auto* t = childOf (f.tile, i);

            if (c.expected[(size_t) i].second == 0)
            {
                // For a hidden child only its visibility counts. The x of -1 in the table is a
                // filler that is never compared.
                EXPECT_FALSE (t->isVisible()) << c.name << " " << i;
                continue;
            }

            EXPECT_TRUE (t->isVisible()) << c.name << " " << i;
            EXPECT_EQ (t->getX(), c.expected[(size_t) i].first) << c.name << " " << i;
            EXPECT_EQ (t->getWidth(), c.expected[(size_t) i].second) << c.name << " " << i;
            EXPECT_EQ (t->getY(), 20) << c.name << " (below the title bar)";
        }
    }
}

// Covers the three states of a bar: usable between two open tiles, disabled when fewer than two
// tiles are visible, and enabled for nothing to drag when no share lies on one side.
TEST (ResizableContainer, BarsSitBetweenTilesAndOneVisibleTileFillsTheArea)
{
    TileFixture f (R"({"Type": "VerticalTile", "Content": [{"Type": "Note"}, {"Type": "Note"}]})");
    auto* columns = dynamic_cast<VerticalTile*> (containerOf (f.tile));
    ASSERT_EQ (columns->getNumResizers(), 1);
    // The bar starts where the first 200-pixel tile ends and spans the 300 - 20 = 280 pixels below
    // the title bar.
    EXPECT_EQ (columns->getResizer (0)->getBounds(), juce::Rectangle<int> (200, 20, 4, 280));
    EXPECT_TRUE (columns->getResizer (0)->isEnabled());
    EXPECT_TRUE (columns->getResizer (0)->isDragEnabled());

    // One visible tile of three fills the area, folded or not; the bars take no input.
    TileFixture one (R"({"Type": "VerticalTile", "Content": [{"Type": "Note", "LayoutData": {"Visible": false}},
        {"Type": "Note", "LayoutData": {"Folded": 1}}, {"Type": "Note", "LayoutData": {"Visible": false}}]})");
    auto* c = dynamic_cast<VerticalTile*> (containerOf (one.tile));
    // The tile is marked as folded, yet it gets the whole area instead of 16 pixels, because no
    // other tile could use the rest.
    EXPECT_EQ (childOf (one.tile, 1)->getBounds(), c->getContainerBounds());

    for (int i = 0; i < c->getNumResizers(); ++i)
        EXPECT_FALSE (c->getResizer (i)->isEnabled()) << i;

    // A bar with only an absolute tile before it cannot be dragged.
    TileFixture fixed (R"({"Type": "HorizontalTile", "Content": [{"Type": "Note", "LayoutData": {"Size": 50}}, {"Type": "Note"}]})");
    // Dragging moves shares from one side to the other. The 50 pixels before this bar are
    // absolute, so that side has no share to change.
    EXPECT_FALSE (dynamic_cast<HorizontalTile*> (containerOf (fixed.tile))->getResizer (0)->isDragEnabled());
}

TEST (ResizableContainer, AWideRowBuiltFromADescriptionIsLaidOutWhenItsLastTileExists)
{
    // The build lays the row out once, at its end (once per tile made a row of
    // hundreds take minutes), and what it lays out is the whole row.
    juce::StringArray children;

    for (int i = 0; i < 300; ++i)
        children.add ("{}");

    // The 299 bars alone need 299 * 4 = 1196 of the 1480 pixels below the title bar, which leaves
    // less than one pixel for each of the 300 tiles. The row therefore also shows how tiles are
    // placed when there is far too little room.
    TileFixture f (R"({"Type": "HorizontalTile", "Content": [)" + children.joinIntoString (", ") + "]}", 404, 1500);
    auto* rows = dynamic_cast<HorizontalTile*> (containerOf (f.tile));
    ASSERT_NE (rows, nullptr);
    ASSERT_EQ (rows->getNumComponents(), 300);
    EXPECT_EQ (rows->getNumResizers(), 299);
    EXPECT_TRUE (rows->getResizer (0)->isDragEnabled());
    // Bar i lies between tile i and tile i + 1, so the last one, 298, has 299 tiles before it and
    // a single tile after it.
    EXPECT_EQ (rows->getResizer (298)->getNumTilesBefore(), 299);
    EXPECT_EQ (rows->getResizer (298)->getNumTilesAfter(), 1);

    // Strictly growing positions show that the one layout pass reached each tile. A tile left out
    // would still have its initial position and break the order.
    for (int i = 1; i < 300; ++i)
        EXPECT_GT (childOf (f.tile, i)->getY(), childOf (f.tile, i - 1)->getY()) << i;
}

// Both spacers start with a share of -0.5. The drag is converted with the full length of 400
// pixels, bar included: 40 / 400 = 0.1, which turns -0.5 and -0.5 into -0.6 and -0.4. A drag of
// 5000 pixels far exceeds the room, and the shrinking side then stops at -0.001. It must stay
// below zero, since a positive value would be read as a size in pixels.
TEST (ResizableContainer, DraggingABarRescalesTheSharesOnBothSides)
{
    // Spacers: they have no fixed size of their own (a note is 150 high).
    struct Case
    {
        const char* type;
        float distance;
        double before, after;
    };

    // Containers 400 pixels long along their axis (no title bar).
    const Case cases[] = {
        { "VerticalTile", 40.0f, -0.6, -0.4 },
        { "VerticalTile", -40.0f, -0.4, -0.6 },
        { "HorizontalTile", 40.0f, -0.6, -0.4 },
        { "VerticalTile", 5000.0f, -1.0, -0.001 },
        { "HorizontalTile", -5000.0f, -0.001, -1.0 },
    };

    for (const auto& c : cases)
    {
        // A HorizontalTile stacks its children from top to bottom, so its bars are dragged along
        // y.
        const auto vertical = juce::String (c.type) == "HorizontalTile";
        TileFixture f (R"({"Type": ")" + juce::String (c.type) + R"(", "LayoutData": {"ForceShowTitle": 1},
            "Content": [{"Type": "Spacer"}, {"Type": "Spacer"}]})", 400, 400);
        auto* container = dynamic_cast<ResizableFloatingTileContainer*> (containerOf (f.tile));
        // A "ForceShowTitle" of 1 removes the title bar. The expected shares are worked out for
        // exactly 400 pixels, so the area is checked before the drag.
        ASSERT_EQ (container->getContainerBounds(), juce::Rectangle<int> (0, 0, 400, 400));

        dragBar (*container->getResizer (0), vertical, c.distance);

        // Sizes are compared as stored values and not as pixels, which keeps rounding to whole
        // pixels out of the check.
        EXPECT_NEAR (childOf (f.tile, 0)->getLayoutData().getCurrentSize(), c.before, 1.0e-9) << c.type << c.distance;
        EXPECT_NEAR (childOf (f.tile, 1)->getLayoutData().getCurrentSize(), c.after, 1.0e-9) << c.type << c.distance;

        // Written into the layout: the next JSON holds the new sizes.
        const auto json = f.tile.getLayoutJson();
        EXPECT_NEAR ((double) json["Content"][0]["LayoutData"]["Size"], c.before, 1.0e-9);
        EXPECT_FALSE (container->getResizer (0)->isActive());
    }
}

// The first bar has one open share before it and, after it, an absolute tile, a folded tile and
// one open share. The 40 pixels are 40 / 400 = 0.1, so the first tile grows to -0.6 and the last
// one shrinks to -0.4, although it does not touch the bar. The tiles in between are passed over.
TEST (ResizableContainer, AbsoluteAndFoldedTilesKeepTheirSizesWhenABarIsDragged)
{
    TileFixture f (R"({"Type": "VerticalTile", "LayoutData": {"ForceShowTitle": 1}, "Content": [
        {"Type": "Note"}, {"Type": "Note", "LayoutData": {"Size": 80}}, {"Type": "Note", "LayoutData": {"Folded": 1}},
        {"Type": "Note"}]})", 400, 100);
    auto* container = dynamic_cast<ResizableFloatingTileContainer*> (containerOf (f.tile));

    dragBar (*container->getResizer (0), false, 40.0f);

    EXPECT_NEAR (childOf (f.tile, 0)->getLayoutData().getCurrentSize(), -0.6, 1.0e-9);
    EXPECT_EQ (childOf (f.tile, 1)->getLayoutData().getCurrentSize(), 80.0);
    // A folded tile keeps the share it had, so it can return to that size when it is unfolded.
    EXPECT_EQ (childOf (f.tile, 2)->getLayoutData().getCurrentSize(), -0.5);
    EXPECT_NEAR (childOf (f.tile, 3)->getLayoutData().getCurrentSize(), -0.4, 1.0e-9);
}

TEST (ResizableContainer, ContainerAndBarColours)
{
    // A tile not above its "MinSize" is hidden and shows the container behind it.
    TileFixture f (R"({"Type": "VerticalTile", "LayoutData": {"ForceShowTitle": 1}, "Content": [
        {"Type": "Note", "LayoutData": {"MinSize": 1000}}, {"Type": "Note"}]})", 404, 100);
    auto* columns = dynamic_cast<VerticalTile*> (containerOf (f.tile));
    EXPECT_EQ (columns->getStyleColour (FloatingTileContent::ColourHolder::itemColour1).getARGB(), 0xff666666u);

    const auto image = paintInto (*columns);
    // The point at x 100 lies in the left half, where the hidden first tile would otherwise cover
    // the container's background.
    EXPECT_EQ (image.getPixelAt (100, 50).getARGB(), 0xff373737u);

    auto* bar = columns->getResizer (0);
    // The three pixel positions below only make sense on a bar 4 pixels wide: 0 and 3 are its edge
    // lines and 1 belongs to the middle.
    ASSERT_EQ (bar->getWidth(), 4);
    auto barImage = paintInto (*bar);
    EXPECT_EQ (barImage.getPixelAt (0, 50).getARGB(), 0xff4c4c4cu);
    EXPECT_EQ (barImage.getPixelAt (1, 50).getARGB(), 0xff373737u);
    EXPECT_EQ (barImage.getPixelAt (3, 50).getARGB(), 0xff4c4c4cu);

    // Dragged: the green highlight over the bar.
    bar->mouseDown (mouseEventOn (*bar, { 2.0f, 2.0f }, { 2.0f, 2.0f }));
    barImage = paintInto (*bar);
    // The expected colour is computed by laying the translucent green over the bar's middle
    // colour. The painted channels may differ from it by 1 because blending rounds.
    const auto dragged = juce::Colour (0xff373737).overlaidWith (juce::Colour (0xcc90ffb1));
    const auto painted = barImage.getPixelAt (1, 50);
    EXPECT_NEAR (painted.getRed(), dragged.getRed(), 1);
    EXPECT_NEAR (painted.getGreen(), dragged.getGreen(), 1);
    EXPECT_NEAR (painted.getBlue(), dragged.getBlue(), 1);
    // Ends the press, so that the bar is not left in its dragged state when the fixture goes.
    bar->mouseUp (mouseEventOn (*bar, { 2.0f, 2.0f }, { 2.0f, 2.0f }));

    TileFixture rows (R"({"Type": "HorizontalTile", "LayoutData": {"ForceShowTitle": 1}, "Content": [{"Type": "Note"}, {"Type": "Note"}]})",
                      100, 404);
    auto* rowBar = dynamic_cast<HorizontalTile*> (containerOf (rows.tile))->getResizer (0);
    ASSERT_EQ (rowBar->getHeight(), 4);
    const auto rowImage = paintInto (*rowBar);
    // The bars between rows have the same middle colour as those between columns but darker edge
    // lines.
    EXPECT_EQ (rowImage.getPixelAt (50, 0).getARGB(), 0xff404040u);
    EXPECT_EQ (rowImage.getPixelAt (50, 1).getARGB(), 0xff373737u);
    EXPECT_EQ (rowImage.getPixelAt (50, 3).getARGB(), 0xff404040u);
}

TEST (ResizableContainer, ANewContainerAndItsAddButton)
{
    // A container made by the factory starts with one empty tile.
    TileFixture fresh ("{}", 300, 220);
    // The content is made by the factory and set by hand, not read from JSON. Only this path adds
    // the first empty tile by itself; a container read from JSON with an empty "Content" is
    // another case.
    fresh.tile.setContentComponent (FloatingTileContent::asComponent (
        fresh.tile.getContentFactory().createContent (HorizontalTile::getPanelId(), &fresh.tile)));
    auto* container = dynamic_cast<HorizontalTile*> (containerOf (fresh.tile));
    ASSERT_EQ (container->getNumComponents(), 1);
    EXPECT_NE (dynamic_cast<EmptyComponent*> (childOf (fresh.tile, 0)->getCurrentContent()), nullptr);

    // The add button appends a second tile; both get half the room less the bar.
    EXPECT_EQ (fresh.tile.getLayoutData().getFoldState(), -1);
    // triggerClick only posts a message, so the click takes effect in pumpMessages. The same holds
    // for the other triggered buttons in these tests.
    container->getAddButton().triggerClick();
    test::pumpMessages();

    ASSERT_EQ (container->getNumComponents(), 2);
    const auto area = container->getContainerBounds();
    // The room is what remains after one 4-pixel bar, and two equal shares each take half of it.
    EXPECT_EQ (childOf (fresh.tile, 0)->getHeight(), (area.getHeight() - 4) / 2);
    EXPECT_EQ (childOf (fresh.tile, 1)->getHeight(), (area.getHeight() - 4) / 2);

    // Title bar and fold button: children from y 20, the add button beside the fold button.
    struct Case
    {
        const char* layoutData;
        bool title;
        juce::Rectangle<int> addButton;
    };

    // With a fold button at the left the add button starts at x 18. A "Folded" of -1 means the
    // tile can never fold, so there is no fold button and the add button moves to x 1. A
    // "ForceShowTitle" of 2 keeps the title bar in that case, while 1 removes it together with the
    // add button.
    const Case cases[] = {
        { R"({})", true, { 18, 1, 30, 15 } },
        { R"({"Folded": -1, "ForceShowTitle": 2})", true, { 1, 1, 30, 15 } },
        { R"({"ForceShowTitle": 1})", false, {} },
    };

    for (const auto& c : cases)
    {
        TileFixture t (R"({"Type": "HorizontalTile", "LayoutData": )" + juce::String (c.layoutData)
                           + R"(, "Content": [{"Type": "Note"}]})", 300, 220);
        auto* h = dynamic_cast<HorizontalTile*> (containerOf (t.tile));
        EXPECT_EQ (h->getAddButton().isVisible(), c.title) << c.layoutData;
        EXPECT_EQ (childOf (t.tile, 0)->getY(), c.title ? 20 : 0) << c.layoutData;

        // A hidden add button has no meaningful place, so its bounds are compared only when there
        // is a title bar.
        if (c.title)
        {
            EXPECT_EQ (h->getAddButton().getBounds(), c.addButton) << c.layoutData;
        }
    }

    // Not dynamic: no add button even with a title bar.
    TileFixture fixed (R"({"Type": "HorizontalTile", "Dynamic": false, "LayoutData": {"ForceShowTitle": 2}, "Content": [{"Type": "Note"}]})");
    EXPECT_FALSE (dynamic_cast<HorizontalTile*> (containerOf (fixed.tile))->getAddButton().isVisible());
}

//==============================================================================
TEST (ContainerJson, DynamicOnlyWhenFalseContentAlwaysAndTabsRoundTrip)
{
    // Mixes the kinds of content that write extra properties: a tab container with a current tab,
    // a fixed container without children and a toggle bar.
    TileFixture f (R"({"Type": "VerticalTile", "Content": [
        {"Type": "Tabs", "Content": [{"Type": "Note", "Title": "a"}, {"Type": "Note", "Title": "b"}, {"Type": "Spacer"}], "CurrentTab": 1},
        {"Type": "HorizontalTile", "Dynamic": false, "Content": []},
        {"Type": "VisibilityToggleBar"}]})");

    const auto json = f.tile.getLayoutJson();
    // A dynamic container leaves the property out, since that is the default when the layout is
    // read.
    EXPECT_FALSE (json.hasProperty ("Dynamic"));
    EXPECT_FALSE ((bool) json["Content"][1]["Dynamic"]);
    // A container without children still writes its "Content" as an empty array.
    EXPECT_TRUE (json["Content"][1]["Content"].isArray());
    EXPECT_EQ ((int) json["Content"][0]["CurrentTab"], 1);

    // The written JSON is read into a second tree and written again. Equal text means that nothing
    // was lost, added or reordered on the way.
    const auto text = juce::JSON::toString (json, true);
    TileFixture again (text);
    EXPECT_EQ (juce::JSON::toString (again.tile.getLayoutJson(), true), text);

    auto* tabs = dynamic_cast<FloatingTabComponent*> (childOf (again.tile, 0)->getCurrentContent());
    ASSERT_NE (tabs, nullptr);
    EXPECT_EQ (tabs->getCurrentTabIndex(), 1);
    // Only the current tab's tile is a child component of the tab container. The other tiles are
    // still owned as tabs but have no parent, so code that walks up from a tile cannot count on
    // finding one.
    EXPECT_EQ (tabs->getCurrentContentComponent(), tabs->getComponent (1));
    EXPECT_TRUE (tabs->getComponent (1)->isVisible());
    EXPECT_EQ (tabs->getComponent (1)->getParentComponent(), tabs);
    EXPECT_EQ (tabs->getComponent (0)->getParentComponent(), nullptr);
}

//==============================================================================
TEST (TabContainer, TabBarLayoutNamesAndButtons)
{
    // "ForceShowTitle" 1: no fold button.
    TileFixture f (R"({"Type": "Tabs", "LayoutData": {"ForceShowTitle": 1}, "CurrentTab": 1,
        "Content": [{"Type": "Note", "Title": "Notes"}, {"Type": "Tabs", "Content": []}]})", 400, 200);
    // The names come from the contents' titles, and an inner tab container without a title is
    // listed as "Untitled".
    auto* tabs = dynamic_cast<FloatingTabComponent*> (containerOf (f.tile));
    auto& bar = tabs->getTabbedButtonBar();

    EXPECT_EQ (tabs->getTabBarDepth(), 24);
    // The 24 pixels of the tab bar come off the top, which leaves 200 - 24 = 176 for the current
    // tab.
    EXPECT_EQ (tabs->getContainerBounds(), juce::Rectangle<int> (0, 24, 400, 176));
    EXPECT_EQ (bar.getTabNames(), juce::StringArray ({ "Notes", "Untitled" }));
    EXPECT_EQ (tabs->getCurrentTabIndex(), 1);

    auto* first = bar.getTabButton (0);
    // A tab is as wide as its name in the 14-point bold font plus 48 pixels for the margins and
    // the close button, cut down to whole pixels.
    const auto expectedWidth = (int) (Typefaces::getBoldFont (14.0f).getStringWidthFloat ("Notes") + 48.0f);
    EXPECT_EQ (first->getBestTabLength (24), expectedWidth);
    EXPECT_EQ (first->getWidth(), expectedWidth);

    auto* close = first->getExtraComponent();
    ASSERT_NE (close, nullptr);
    EXPECT_EQ (close->getName(), "Close");
    // The place is relative to the tab button: 16 pixels wide and starting 18 from the right edge,
    // so 2 pixels stay free beside it.
    EXPECT_EQ (close->getBounds(), juce::Rectangle<int> (first->getWidth() - 18, 2, 16, 16));

    auto* last = bar.getTabButton (1);
    // The plus button follows the last tab with a gap of 4 pixels. The bar starts at x 0 here, so
    // the tab's right edge can be used as it is.
    EXPECT_EQ (tabs->getAddButton().getBounds(), juce::Rectangle<int> (last->getRight() + 4, 2, 16, 16));

    // The plus button adds a current "Untitled" tab.
    tabs->getAddButton().triggerClick();
    test::pumpMessages();
    EXPECT_EQ (tabs->getNumComponents(), 3);
    EXPECT_EQ (tabs->getCurrentTabIndex(), 2);
    // The new tab holds an empty placeholder and takes its name from that content.
    EXPECT_EQ (bar.getTabNames()[2], "Empty");
    EXPECT_EQ (tabs->getAddButton().getX(), bar.getTabButton (2)->getRight() + 4);

    // Back and forward wrap around.
    tabs->stepToNeighbourTab (true);
    // There are three tabs and the last one, 2, is current. One step forward wraps to 0, one step
    // back wraps to 2 again, and another one goes to 1.
    EXPECT_EQ (tabs->getCurrentTabIndex(), 0);
    tabs->stepToNeighbourTab (false);
    EXPECT_EQ (tabs->getCurrentTabIndex(), 2);
    tabs->stepToNeighbourTab (false);
    EXPECT_EQ (tabs->getCurrentTabIndex(), 1);

    // With a fold button the bar and the plus button move 16 pixels right.
    TileFixture folding (R"({"Type": "Tabs", "CurrentTab": 0, "Content": [{"Type": "Note"}]})", 400, 200);
    auto* foldTabs = dynamic_cast<FloatingTabComponent*> (containerOf (folding.tile));
    ASSERT_TRUE (folding.tile.canBeFolded());
    EXPECT_EQ (foldTabs->getTabbedButtonBar().getX(), 16);
    // The tab's right edge is measured inside the bar, which itself starts at x 16, so both that
    // offset and the 4-pixel gap have to be added.
    EXPECT_EQ (foldTabs->getAddButton().getX(), 16 + 4 + foldTabs->getTabbedButtonBar().getTabButton (0)->getRight());

    // One tab: nothing to step to.
    foldTabs->stepToNeighbourTab (true);
    // With a single tab the wrapped index is the current one, so the step leaves it as it is.
    EXPECT_EQ (foldTabs->getCurrentTabIndex(), 0);
}

// The one "Dynamic" property governs both ways of changing the tabs: without it a tab has no extra
// component at all, and the plus button exists but is hidden.
TEST (TabContainer, NotDynamicMeansNoCloseOrPlusButtons)
{
    TileFixture f (R"({"Type": "Tabs", "Dynamic": false, "Content": [{"Type": "Note"}, {"Type": "Note"}]})", 400, 200);
    auto* tabs = dynamic_cast<FloatingTabComponent*> (containerOf (f.tile));

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (tabs->getTabbedButtonBar().getTabButton (i)->getExtraComponent(), nullptr) << i;

    EXPECT_FALSE (tabs->getAddButton().isVisible());
}

TEST (TabContainer, TheTabBarIsPaintedInTheContainerColours)
{
    // The single short tab keeps x 390 free of tabs and buttons in a container 400 pixels wide.
    TileFixture f (R"({"Type": "Tabs", "LayoutData": {"ForceShowTitle": 1}, "CurrentTab": 0, "Content": [{"Type": "Note"}]})", 400, 100);
    auto* tabs = dynamic_cast<FloatingTabComponent*> (containerOf (f.tile));
    const auto image = paintInto (*tabs);

    // Right of the tabs and the plus button only the bar and its strip.
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ (image.getPixelAt (390, y).getARGB(), 0xff515151u) << y;

    // The lowest 4 of the bar's 24 pixels form a strip in another colour, the same one that fills
    // the current tab.
    for (int y = 20; y < 24; ++y)
        EXPECT_EQ (image.getPixelAt (390, y).getARGB(), 0xff666666u) << y;

    // The current tab's shape is filled with itemColour1 right of its text.
    EXPECT_EQ (tabs->getCurrentTabIndex(), 0);
    // The close button begins 18 pixels from the tab's right edge, so 21 pixels from it is just
    // left of the button and still right of the name.
    EXPECT_EQ (image.getPixelAt (tabs->getTabbedButtonBar().getTabButton (0)->getRight() - 21, 12).getARGB(), 0xff666666u);
}

// Goes through the tab menu item by item on one set of tabs, so each step starts from what the
// step before has left. The scripted answers are used up in order: first the choice in the menu,
// then the answer to any dialog that follows it.
TEST (TabContainer, TheTabMenuRenamesExportsReplacesAndClosesAll)
{
    // The long fraction in the first tab's size is there for the export check further down, which
    // looks at the number of decimals.
    TileFixture f (R"({"Type": "Tabs", "LayoutData": {"ForceShowTitle": 1},
        "Content": [{"Type": "Note", "Title": "One", "LayoutData": {"Size": -0.333333333333}}, {"Type": "Note", "Title": "Two"}, {"Type": "Spacer"}]})", 400, 200);
    auto* tabs = dynamic_cast<FloatingTabComponent*> (containerOf (f.tile));
    auto& record = *f.answers;

    // The items as a right click shows them.
    record.answers = { ScriptedDialogAnswerer::choose (0) };
    // The menu is answered while messages are pumped. A choice of 0 stands for a menu closed
    // without picking an item, so only the recorded menu is of interest here.
    tabs->popupMenuClickOnTab (1, "Two");
    test::pumpMessages();
    ASSERT_EQ (record.asked.size(), 1u);
    EXPECT_EQ (record.asked[0].kind, DialogService::Kind::Menu);

    std::vector<std::tuple<int, juce::String, bool>> items;

    // The iterator also visits the separator, which shows up as an item with the id 0 and no text.
    for (juce::PopupMenu::MenuItemIterator it (record.asked[0].menu); it.next();)
        items.emplace_back (it.getItem().itemID, it.getItem().text, it.getItem().isEnabled);

    const std::vector<std::tuple<int, juce::String, bool>> expectedItems {
        { 1, "Rename Tab", true }, { 0, "", true }, { 2, "Export Tab as JSON", true },
        { 3, "Replace Tab with JSON in clipboard", true }, { 4, "Close all tabs", true }
    };
    EXPECT_EQ (items, expectedItems);

    // Rename: the prompt's texts; a cancelled prompt changes nothing.
    record.asked.clear();
    // Two answers are queued because renaming asks twice: item 1 in the menu and then the text
    // prompt, which is cancelled.
    record.answers = { ScriptedDialogAnswerer::choose (1), ScriptedDialogAnswerer::cancel() };
    tabs->popupMenuClickOnTab (1, "Two");
    test::pumpMessages();
    ASSERT_EQ (record.asked.size(), 2u);
    EXPECT_EQ (record.asked[1].kind, DialogService::Kind::TextPrompt);
    EXPECT_EQ (record.asked[1].title, "Enter Tab");
    EXPECT_EQ (record.asked[1].message, "Enter the tab name");
    // The prompt offers a fixed text and not the tab's present name.
    EXPECT_EQ (record.asked[1].defaultText, "Tab");
    EXPECT_EQ (tabs->getTabbedButtonBar().getTabNames()[1], "Two");

    record.answers = { ScriptedDialogAnswerer::choose (1), ScriptedDialogAnswerer::ok ("Second") };
    tabs->popupMenuClickOnTab (1, "Two");
    test::pumpMessages();
    EXPECT_EQ (tabs->getTabbedButtonBar().getTabNames()[1], "Second");
    // The new name goes into the content's title as well as the tab button. The title is what gets
    // written into the layout.
    EXPECT_EQ (tabs->getComponent (1)->getCurrentContent()->getTitleProperty(), "Second");

    // Export: the tab's JSON on the clipboard.
    record.answers = { ScriptedDialogAnswerer::choose (2) };
    tabs->popupMenuClickOnTab (0, "One");
    test::pumpMessages();
    juce::var exported;
    // Parsing the clipboard text shows that the export can be read back as a layout.
    ASSERT_TRUE (FloatingTile::parseLayoutJson (f.clipboard.getText(), exported).wasOk());
    EXPECT_EQ (exported["Title"].toString(), "One");
    EXPECT_EQ (exported["Type"].toString(), "Note");
    // A line break tells the indented form from the single-line one.
    EXPECT_TRUE (f.clipboard.getText().contains ("\n"));
    // The size has twelve decimals in the layout text. Finding eight threes but not nine shows
    // that the export writes eight decimals.
    EXPECT_TRUE (f.clipboard.getText().contains ("-0.33333333")) << f.clipboard.getText();
    EXPECT_FALSE (f.clipboard.getText().contains ("-0.333333333"));

    // Replace: valid JSON replaces the tab's content; anything else changes nothing.
    const auto before = juce::JSON::toString (f.tile.getLayoutJson(), true);

    // Valid JSON with too many levels. The loop wraps the note in maxNestingDepth containers, and
    // as the target tab already sits inside a container, the result would go past the limit.
    juce::String tooDeep = R"({"Type": "Note"})";

    for (int i = 0; i < FloatingTileContainer::maxNestingDepth; ++i)
        tooDeep = R"({"Type": "HorizontalTile", "Content": [)" + tooDeep + "]}";

    // Each says why.
    const std::pair<const char*, const char*> refused[] = {
        { "not json", "1:1: error: Expected '{' or '['" },
        { "[1, 2]", "The clipboard holds no JSON object" },
        { "{\"Type\": ", "1:10: error: Syntax error" },
        { "", "The clipboard holds no JSON object" },
        { "[1e2147483648]", "The JSON text holds a number too large to read" },
    };

    // Each text has to leave the layout exactly as it was and produce one message. Lines and
    // columns in the parser's errors count from 1: the cut-off object is nine characters long, so
    // its error is at column 10, just past the end.
    for (const auto& [bad, why] : refused)
    {
        f.clipboard.copyText (bad);
        // The list of asked dialogs grows with each call, so it is emptied before each round to
        // make the count below exact.
        record.asked.clear();
        record.answers = { ScriptedDialogAnswerer::choose (3) };
        tabs->popupMenuClickOnTab (2, "Spacer");
        test::pumpMessages();
        EXPECT_EQ (juce::JSON::toString (f.tile.getLayoutJson(), true), before) << bad;
        // Two entries: the menu itself and the message that explains the refusal.
        ASSERT_EQ (record.asked.size(), 2u) << bad;
        EXPECT_EQ (record.asked[1].title, "JSON Parser Error") << bad;
        EXPECT_EQ (record.asked[1].message, why) << bad;
    }

    // This text parses without error, so the refusal has to come from the depth of the tiles. As
    // before, the whole layout must be unchanged.
    f.clipboard.copyText (tooDeep);
    record.answers = { ScriptedDialogAnswerer::choose (3) };
    tabs->popupMenuClickOnTab (2, "Spacer");
    test::pumpMessages();
    EXPECT_EQ (juce::JSON::toString (f.tile.getLayoutJson(), true), before);

    f.clipboard.copyText (R"({"Type": "Note", "Title": "Pasted"})");
    record.answers = { ScriptedDialogAnswerer::choose (3) };
    tabs->popupMenuClickOnTab (2, "Spacer");
    test::pumpMessages();
    // The pasted content replaces the old one inside the same tab, and the tab's name follows the
    // new title.
    EXPECT_EQ (tabs->getComponent (2)->getCurrentContent()->getTitleProperty(), "Pasted");
    EXPECT_EQ (tabs->getTabbedButtonBar().getTabNames()[2], "Pasted");

    // Close all: no tabs left, the plus button at x 2.
    record.answers = { ScriptedDialogAnswerer::choose (4) };
    tabs->popupMenuClickOnTab (0, "One");
    test::pumpMessages();
    // The container's list of tiles and the bar's list of tabs are kept apart, so both are checked
    // to be empty.
    EXPECT_EQ (tabs->getNumComponents(), 0);
    EXPECT_EQ (tabs->getNumTabs(), 0);
    EXPECT_EQ (tabs->getAddButton().getBounds(), juce::Rectangle<int> (2, 2, 16, 16));

    // Without tabs "Close all tabs" is disabled.
    const auto menuWithoutTabs = tabs->createTabMenu();
    // The iterator reads from the menu it is given, so the menu is kept in a local variable that
    // outlives the loop.
    juce::PopupMenu::MenuItemIterator it (menuWithoutTabs);
    // Starts as true, so the test also fails if the item is not in the menu at all.
    bool closeAllEnabled = true;

    while (it.next())
        if (it.getItem().itemID == FloatingTabComponent::CloseAllTabs)
            closeAllEnabled = it.getItem().isEnabled;

    EXPECT_FALSE (closeAllEnabled);
}

// The tab is removed after the menu was opened but before any message is pumped. Both queued
// answers therefore arrive when their tab is gone, and the new name must not land on the tab that
// is left.
TEST (TabContainer, TheMenuOfATabClosedMeanwhileDoesNothing)
{
    TileFixture f (R"({"Type": "Tabs", "Content": [{"Type": "Note", "Title": "One"}, {"Type": "Note", "Title": "Two"}]})", 400, 200);
    auto* tabs = dynamic_cast<FloatingTabComponent*> (containerOf (f.tile));

    f.answers->answers = { ScriptedDialogAnswerer::choose (1), ScriptedDialogAnswerer::ok ("Renamed") };
    tabs->popupMenuClickOnTab (1, "Two");
    tabs->removeFloatingTile (tabs->getComponent (1));
    test::pumpMessages();

    EXPECT_EQ (tabs->getNumComponents(), 1);
    EXPECT_EQ (tabs->getTabbedButtonBar().getTabNames(), juce::StringArray ({ "One" }));
}

TEST (TabContainer, ClosingATabAsksUnlessItIsEmpty)
{
    TileFixture f (R"({"Type": "Tabs", "Content": [{"Type": "Note", "Title": "Notes"}, {"Type": "Empty"}, {"Type": "Note"}]})", 400, 200);
    auto* tabs = dynamic_cast<FloatingTabComponent*> (containerOf (f.tile));
    auto& record = *f.answers;
    // Looks the button up again at each call, because removing a tab shifts the indices and may
    // replace the buttons.
    auto closeButtonOf = [&] (int i) { return dynamic_cast<juce::Button*> (tabs->getTabbedButtonBar().getTabButton (i)->getExtraComponent()); };

    // The empty placeholder goes at once.
    closeButtonOf (1)->triggerClick();
    test::pumpMessages();
    EXPECT_TRUE (record.asked.empty());
    ASSERT_EQ (tabs->getNumComponents(), 2);

    // Cancel keeps the tab.
    record.answers = { ScriptedDialogAnswerer::cancel() };
    closeButtonOf (0)->triggerClick();
    test::pumpMessages();
    // Just one question: the earlier removal of the empty tab recorded none.
    ASSERT_EQ (record.asked.size(), 1u);
    EXPECT_EQ (record.asked[0].kind, DialogService::Kind::OkCancel);
    EXPECT_EQ (record.asked[0].title, "Delete tab");
    // The question names the panel's own title, not the tab's name.
    EXPECT_EQ (record.asked[0].message, "Do you want to delete the tab Note");
    EXPECT_EQ (record.asked[0].icon, 2);
    EXPECT_EQ (tabs->getNumComponents(), 2);

    // OK removes it.
    record.answers = { ScriptedDialogAnswerer::ok() };
    closeButtonOf (0)->triggerClick();
    test::pumpMessages();
    EXPECT_EQ (tabs->getNumComponents(), 1);
    EXPECT_EQ (tabs->getTabbedButtonBar().getTabNames(), juce::StringArray ({ "Note" }));

    // An OK for a tab that went meanwhile removes nothing else.
    record.answers = { ScriptedDialogAnswerer::ok() };
    auto* remaining = tabs->getComponent (0);
    // Asks about the remaining tab. While that question is pending a new tab is added and the one
    // asked about is removed, so the OK meets a container that has one tab, but another one.
    tabs->closeTab (remaining);
    tabs->addTab();
    tabs->removeFloatingTile (remaining);
    test::pumpMessages();
    // The added tab must survive. Had the answer been applied by position or to the current tab,
    // none would be left.
    EXPECT_EQ (tabs->getNumComponents(), 1);
}

//==============================================================================
TEST (TitleBarButtons, TheCloseButtonsPlaceAndRules)
{
    // In each case the child's close button is compared with the expected state for one root width
    // and one kind of parent.
    struct Case
    {
        const char* name;
        const char* layout;
        int childIndex;
        int width;
        bool shown;
    };

    // The first two cases mark the limit: a tile 35 pixels wide shows the button and one of 34
    // does not. A lone empty tile has none, as closing it would leave the container without any
    // tile, but with a second tile present it can go. Containers, children of tabs and children of
    // a container that is not dynamic show no button either.
    const Case cases[] = {
        { "panel in rows", R"({"Type": "HorizontalTile", "Content": [{"Type": "Note"}, {"Type": "Note"}]})", 0, 35, true },
        { "34 pixels", R"({"Type": "HorizontalTile", "Content": [{"Type": "Note"}, {"Type": "Note"}]})", 0, 34, false },
        { "not dynamic", R"({"Type": "HorizontalTile", "Dynamic": false, "Content": [{"Type": "Note"}, {"Type": "Note"}]})", 0, 200, false },
        { "in tabs", R"({"Type": "Tabs", "Content": [{"Type": "Note"}]})", 0, 200, false },
        { "a container", R"({"Type": "HorizontalTile", "Content": [{"Type": "VerticalTile"}, {"Type": "Note"}]})", 0, 200, false },
        { "the last empty tile", R"({"Type": "HorizontalTile", "Content": [{"Type": "Empty"}]})", 0, 200, false },
        { "an empty tile of two", R"({"Type": "HorizontalTile", "Content": [{"Type": "Empty"}, {"Type": "Note"}]})", 0, 200, true },
        { "folded in rows", R"({"Type": "HorizontalTile", "Content": [{"Type": "Note", "LayoutData": {"Folded": 1}}, {"Type": "Note"}]})", 0, 200, true },
        { "folded in columns", R"({"Type": "VerticalTile", "Content": [{"Type": "Note", "LayoutData": {"Folded": 1}}, {"Type": "Note"}]})", 0, 16, false },
    };

    for (const auto& c : cases)
    {
        TileFixture f (c.layout, c.width, 200);
        auto* t = childOf (f.tile, c.childIndex);

        // Rows span the full width of the root, so there the child's width is the width under
        // test. In columns and tabs this does not have to hold.
        if (juce::String (c.layout).contains ("HorizontalTile"))
        {
            EXPECT_EQ (t->getWidth(), c.width) << c.name;
        }

        EXPECT_EQ (t->getCloseButton().isVisible(), c.shown) << c.name;

        if (c.shown)
        {
            EXPECT_EQ (t->getCloseButton().getBounds(), juce::Rectangle<int> (c.width - 18, 0, 16, 16)) << c.name;
            // The title's right limit is the left edge of the button, so the text cannot run
            // beneath it.
            EXPECT_EQ (t->getRightTitleOffset(), c.width - 18) << c.name;
        }
    }
}

// Closing takes two steps. The first click swaps the content for a placeholder and resets the
// tile's layout data, and the second one, now on an empty tile, removes the tile itself.
TEST (TitleBarButtons, ClosingLeavesAPlaceholderThenRemovesTheTile)
{
    TileFixture f (R"({"Type": "HorizontalTile", "Content": [
        {"Type": "Spacer", "Title": "Notes", "LayoutData": {"ID": "n", "Size": 100}}, {"Type": "Spacer"}]})", 300, 300);
    auto* t = childOf (f.tile, 0);
    EXPECT_EQ (t->getCloseButton().getTooltip(), "Delete Notes");

    t->getCloseButton().triggerClick();
    test::pumpMessages();

    // The tile object must be the same one, with only its content replaced. The test goes on using
    // this pointer for the second click.
    ASSERT_EQ (childOf (f.tile, 0), t);
    EXPECT_NE (dynamic_cast<EmptyComponent*> (t->getCurrentContent()), nullptr);
    // The absolute 100 pixels are gone and the tile is back to the default share, which is what
    // lets both tiles end up equally high.
    EXPECT_EQ (t->getLayoutData().getCurrentSize(), -0.5);
    EXPECT_EQ (t->getLayoutData().getID().toString(), "anonymous");

    // The two tiles share the room again.
    EXPECT_EQ (t->getHeight(), childOf (f.tile, 1)->getHeight());

    // The tile still has its close button because it is not the last one. After this click it is
    // removed, so the pointer must not be used any more.
    t->getCloseButton().triggerClick();
    test::pumpMessages();
    EXPECT_EQ (containerOf (f.tile)->getNumComponents(), 1);
}

TEST (TitleBarButtons, FoldingTogglesPassesUpwardsAndKeepsOneTileOpen)
{
    // Folding the last open relative tile unfolds the first other folded relative one.
    {
        TileFixture f (R"({"Type": "HorizontalTile", "Content": [
            {"Type": "Spacer", "Title": "A", "LayoutData": {"Folded": 1}}, {"Type": "Spacer", "Title": "B"},
            {"Type": "Spacer", "LayoutData": {"Size": 40}}]})", 300, 300);
        // B is the only open tile with a share: A is folded, and the third tile has an absolute
        // size of 40.
        auto* b = childOf (f.tile, 1);
        EXPECT_EQ (b->getFoldButton().getTooltip(), "Fold B");

        // Folding B would leave no open share to fill the room, so A is unfolded in exchange.
        b->getFoldButton().triggerClick();
        test::pumpMessages();

        EXPECT_TRUE (b->getLayoutData().isFolded());
        EXPECT_FALSE (childOf (f.tile, 0)->getLayoutData().isFolded());
        EXPECT_EQ (b->getFoldButton().getTooltip(), "Expand B");
        EXPECT_EQ ((int) f.tile.getLayoutJson()["Content"][1]["LayoutData"]["Folded"], 1);

        // Folding an absolute tile never unfolds another.
        childOf (f.tile, 0)->toggleFold();
        // Before this call A was folded, which opened B in exchange. Folding the absolute tile now
        // changes that tile alone: A stays folded and B stays open.
        childOf (f.tile, 2)->toggleFold();
        EXPECT_TRUE (childOf (f.tile, 2)->getLayoutData().isFolded());
        EXPECT_TRUE (childOf (f.tile, 0)->getLayoutData().isFolded());
        EXPECT_FALSE (childOf (f.tile, 1)->getLayoutData().isFolded());

        // Sizes stay: unfolding gives the tile its old size back.
        EXPECT_EQ (childOf (f.tile, 2)->getLayoutData().getCurrentSize(), 40.0);
    }

    // The only visible tile folds the nearest tile above that can fold.
    {
        TileFixture f (R"({"Type": "VerticalTile", "Content": [
            {"Type": "HorizontalTile", "Content": [{"Type": "Spacer"}, {"Type": "Spacer", "LayoutData": {"Visible": false}}]},
            {"Type": "Spacer"}]})", 400, 300);
        // The inner container has two children, but one is hidden, so the other already fills it
        // and folding it would free no room.
        auto* holder = childOf (f.tile, 0);
        auto* only = childOf (*holder, 0);

        only->toggleFold();
        // A fold moves the tiles by animation. It has to be finished before the width of 16 can be
        // read.
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
        EXPECT_FALSE (only->getLayoutData().isFolded());
        EXPECT_TRUE (holder->getLayoutData().isFolded());
        EXPECT_EQ (holder->getWidth(), 16);

        // A tile that can never fold stops the fold.
        holder->getLayoutData().setFoldState (-1);
        // The holder can no longer fold, so the request ends there. Neither the holder nor the
        // tile that was asked changes its state.
        only->toggleFold();
        EXPECT_EQ (holder->getLayoutData().getFoldState(), -1);
        EXPECT_FALSE (only->getLayoutData().isFolded());
    }

    // Fold button rules: tabs never, "ForceFoldButton" always, "ForceShowTitle" 1 only while folded.
    {
        TileFixture f (R"({"Type": "Tabs", "Content": [{"Type": "Spacer"}, {"Type": "Spacer", "LayoutData": {"ForceFoldButton": true}}]})");
        auto* tabs = dynamic_cast<FloatingTabComponent*> (containerOf (f.tile));
        EXPECT_FALSE (tabs->getComponent (0)->canBeFolded());
        EXPECT_TRUE (tabs->getComponent (1)->canBeFolded());

        TileFixture g (R"({"Type": "VerticalTile", "Content": [{"Type": "Spacer", "LayoutData": {"ForceShowTitle": 1}},
            {"Type": "Spacer", "LayoutData": {"ForceShowTitle": 1, "Folded": 1}}]})");
        // Without a title bar an open tile offers no fold button. A folded one must offer it, or
        // it could not be opened again.
        EXPECT_FALSE (childOf (g.tile, 0)->canBeFolded());
        EXPECT_TRUE (childOf (g.tile, 1)->canBeFolded());
        // In a column the fold button of a folded tile covers all of it: 16 pixels wide and 300 -
        // 20 = 280 high.
        EXPECT_EQ (childOf (g.tile, 1)->getFoldButton().getBounds(), juce::Rectangle<int> (0, 0, 16, 280));
    }
}

TEST (TitleBarButtons, FoldingAnimatesTheNextLayoutOnly)
{
    TileFixture f (R"({"Type": "HorizontalTile", "Content": [{"Type": "Note"}, {"Type": "Note"}]})", 300, 300);
    auto* first = childOf (f.tile, 0);

    first->toggleFold();
    auto& animator = juce::Desktop::getInstance().getAnimator();
    // Folding the first tile moves the second one up, and that move is the animation looked for
    // here.
    EXPECT_TRUE (animator.isAnimating (childOf (f.tile, 1)));

    animator.cancelAllAnimations (true);
    EXPECT_EQ (first->getHeight(), 16);
    // The title bar takes 20 pixels, the folded tile 16 and the bar between them 4, so the second
    // tile starts at 40.
    EXPECT_EQ (childOf (f.tile, 1)->getY(), 20 + 16 + 4);

    // The flag is gone after that pass: a plain refresh moves tiles at once.
    containerOf (f.tile)->refreshLayout();
    EXPECT_FALSE (animator.isAnimating (childOf (f.tile, 1)));
}

//==============================================================================
TEST (VisibilityToggleBar, IconsForSiblingsPlacedByAlignment)
{
    struct Case
    {
        int alignment;
        int firstX;
    };

    // An alignment of 36 centres the icons and 33 starts them at the left edge. The centred start
    // is (200 - 2 * 26) / 2 = 74, so the gap between the icons does not enter into it.
    for (const auto& c : { Case { 36, 74 }, Case { 33, 0 } })
    {
        TileFixture f (R"({"Type": "HorizontalTile", "LayoutData": {"ForceShowTitle": 1}, "Content": [
            {"Type": "VisibilityToggleBar", "Alignment": )" + juce::String (c.alignment) + R"(},
            {"Type": "Note", "Title": "First"}, {"Type": "Spacer"}, {"Type": "Note", "Title": "Second"}, {"Type": "Empty"}]})",
                       200, 300);
        auto* barTile = childOf (f.tile, 0);
        auto* bar = dynamic_cast<VisibilityToggleBar*> (barTile->getCurrentContent());
        ASSERT_NE (bar, nullptr);
        // The bar brings its own fixed size, 26 pixels in a row layout, although the JSON gives
        // none.
        EXPECT_EQ (barTile->getLayoutData().getCurrentSize(), 26.0);
        EXPECT_EQ (barTile->getHeight(), 26);

        // Of the four siblings only the two notes get an icon. The spacer and the empty tile are
        // left out, and so is the bar's own tile.
        ASSERT_EQ (bar->getNumIcons(), 2) << c.alignment;
        EXPECT_EQ (bar->getIcon (0)->getBounds(), juce::Rectangle<int> (c.firstX, 0, 26, 26));
        // Each icon is 26 pixels wide with a gap of 5, so the next one starts 31 further on.
        EXPECT_EQ (bar->getIcon (1)->getBounds(), juce::Rectangle<int> (c.firstX + 31, 0, 26, 26));
        EXPECT_EQ (bar->getIcon (0)->getButton().getBounds(), juce::Rectangle<int> (3, 3, 20, 20));
        EXPECT_EQ (bar->getIcon (0)->getTarget(), childOf (f.tile, 1));
        EXPECT_EQ (bar->getIcon (1)->getTarget(), childOf (f.tile, 3));
    }

    // In a column: fixed width 32, icons run down.
    TileFixture col (R"({"Type": "VerticalTile", "LayoutData": {"ForceShowTitle": 1}, "Content": [
        {"Type": "VisibilityToggleBar", "Alignment": 9}, {"Type": "Note"}, {"Type": "Note"}]})", 300, 300);
    auto* colBar = dynamic_cast<VisibilityToggleBar*> (childOf (col.tile, 0)->getCurrentContent());
    EXPECT_EQ (childOf (col.tile, 0)->getWidth(), 32);
    ASSERT_EQ (colBar->getNumIcons(), 2);
    // In a column the icons are 32 by 32 and placed downwards with the same gap of 5, so the
    // second one starts at y 37.
    EXPECT_EQ (colBar->getIcon (1)->getBounds(), juce::Rectangle<int> (0, 37, 32, 32));

    // Background.
    const auto image = paintInto (*colBar);
    // The second icon ends at 37 + 32 = 69, so y 290 shows nothing but the background.
    EXPECT_EQ (image.getPixelAt (1, 290).getARGB(), 0xff515151u);
}

TEST (VisibilityToggleBar, ClickingAnIconHidesAndShowsItsTile)
{
    TileFixture f (R"({"Type": "HorizontalTile", "LayoutData": {"ForceShowTitle": 1}, "Content": [
        {"Type": "VisibilityToggleBar"}, {"Type": "Note", "Title": "Notes", "LayoutData": {"Visible": false}}, {"Type": "Note"}]})",
                   200, 300);
    auto* bar = dynamic_cast<VisibilityToggleBar*> (childOf (f.tile, 0)->getCurrentContent());
    auto* hidden = childOf (f.tile, 1);
    auto* icon = bar->getIcon (0);

    // The hidden state from the JSON must reach the tile itself, the icon's active flag and its
    // tooltip alike.
    EXPECT_FALSE (hidden->isVisible());
    EXPECT_FALSE (icon->isActive());
    EXPECT_EQ (icon->getButton().getTooltip(), "Show Notes");

    // The faint icon over the bar's background.
    icon->getButton().setShape (juce::Path(), false, true, false);
    // A plain square takes the place of the panel's icon, so the pixel in the centre is sure to be
    // covered by the shape.
    juce::Path square;
    square.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    icon->getButton().setShape (square, false, false, false);
    auto image = paintInto (*bar);
    const auto centre = icon->getBounds().getCentre();
    // An icon for a hidden tile is drawn in translucent white. The expected value is that white
    // laid over the background, with a tolerance of 1 for rounding.
    const auto faint = juce::Colour (0xff515151).overlaidWith (juce::Colour (0x66ffffff));
    EXPECT_NEAR (image.getPixelAt (centre.x, centre.y).getRed(), faint.getRed(), 1);
    EXPECT_NEAR (image.getPixelAt (centre.x, centre.y).getGreen(), faint.getGreen(), 1);

    icon->getButton().triggerClick();
    test::pumpMessages();

    EXPECT_TRUE (hidden->isVisible());
    EXPECT_TRUE (hidden->getLayoutData().isVisible());
    // The click must also change the stored layout, or the tile would be hidden again after the
    // layout is saved and read.
    EXPECT_TRUE ((bool) f.tile.getLayoutJson()["Content"][1]["LayoutData"]["Visible"]);

    // The icons are rebuilt by the layout refresh; the new one is opaque white.
    auto* again = bar->getIcon (0);
    EXPECT_TRUE (again->isActive());
    EXPECT_EQ (again->getButton().getTooltip(), "Hide Notes");
    // The new icon has its own button with the panel's normal shape, so the square has to be set
    // again before painting.
    again->getButton().setShape (square, false, false, false);
    image = paintInto (*bar);
    EXPECT_EQ (image.getPixelAt (centre.x, centre.y).getARGB(), 0xffffffffu);
}

TEST (VisibilityToggleBar, IconIdsResolveOnceEveryTileExists)
{
    // The id "later" belongs to no tile yet, while "a" and the bar's own id do exist. One missing
    // id keeps the whole list waiting, so a partly resolved list is never used.
    TileFixture f (R"({"Type": "HorizontalTile", "LayoutData": {"ForceShowTitle": 1}, "Content": [
        {"Type": "VisibilityToggleBar", "IconIds": ["later", "a", "bar"], "LayoutData": {"ID": "bar"}},
        {"Type": "Note", "LayoutData": {"ID": "a"}}, {"Type": "Note", "LayoutData": {"ID": "b"}}]})", 200, 300);
    auto* barTile = childOf (f.tile, 0);
    auto* bar = dynamic_cast<VisibilityToggleBar*> (barTile->getCurrentContent());

    // Waiting: every sibling gets an icon, and nothing resolved is written.
    EXPECT_EQ (bar->getNumIcons(), 2);
    EXPECT_EQ (f.tile.getLayoutJson()["Content"][0]["IconIds"].size(), 0);
    // The ids stay in the waiting list, which is why they can still be resolved when the missing
    // tile is added.
    EXPECT_EQ (bar->getPendingIds().size(), 3);

    // Reading the ids again replaces what waits instead of adding to it.
    bar->fromDynamicObject (layoutOf (R"({"IconIds": ["later", "a", "bar"], "LayoutData": {"ID": "bar"}})"));
    EXPECT_EQ (bar->getPendingIds().size(), 3);

    // Adding the tile with the missing id makes the bar try again, without any call to the bar
    // itself.
    containerOf (f.tile)->addFloatingTile (new FloatingTile (nullptr, containerOf (f.tile),
                                                              layoutOf (R"({"Type": "Note", "LayoutData": {"ID": "later"}})")));

    // Only the named tiles, in their order, never the bar's own.
    ASSERT_EQ (bar->getNumIcons(), 2);
    // The new tile is the last child but comes first, because the icons follow the list of ids and
    // not the order of the tiles. The tile "b" is not named and has lost its icon.
    EXPECT_EQ (bar->getIcon (0)->getTarget(), childOf (f.tile, 3));
    EXPECT_EQ (bar->getIcon (1)->getTarget(), childOf (f.tile, 1));
    EXPECT_TRUE (bar->getPendingIds().isEmpty());

    const auto written = f.tile.getLayoutJson()["Content"][0];
    // Once resolved, the list is written in full and in its order. The bar's own id is kept there
    // although it gets no icon.
    EXPECT_EQ (juce::JSON::toString (written["IconIds"], true), R"(["later", "a", "bar"])");
    EXPECT_EQ ((int) written["Alignment"], 36);

    // A named tile that goes drops out at the next rebuild (the one during
    // its removal still sees it).
    containerOf (f.tile)->removeFloatingTile (childOf (f.tile, 3));
    // The icon outlives the tile it points to for a while, so code that uses a target must be
    // ready for null.
    EXPECT_EQ (bar->getIcon (0)->getTarget(), nullptr);
    // Triggers the rebuild by hand. The icon without a target is dropped and the one for "a" moves
    // to index 0.
    bar->siblingContentChanged();
    ASSERT_EQ (bar->getNumIcons(), 1);
    EXPECT_EQ (bar->getIcon (0)->getTarget(), childOf (f.tile, 1));
}

TEST (VisibilityToggleBar, ADefaultBarWritesItsDefaults)
{
    TileFixture f (R"({"Type": "HorizontalTile", "Content": [{"Type": "VisibilityToggleBar"}, {"Type": "Note"}]})", 200, 300);
    const auto json = f.tile.getLayoutJson()["Content"][0];
    // The defaults are written out explicitly, even though the layout text named none of them: the
    // centred alignment and an empty list of ids.
    EXPECT_EQ ((int) json["Alignment"], 36);
    EXPECT_TRUE (json["IconIds"].isArray());
    EXPECT_EQ (json["IconIds"].size(), 0);
    // The background colour is the exception. It is left out as long as nobody has set it, so a
    // bar read back still uses the default.
    EXPECT_FALSE (json["ColourData"].hasProperty ("bgColour"));

    // Outside a resizable container icons exist but are not placed.
    TileFixture tabs (R"({"Type": "Tabs", "Content": [{"Type": "VisibilityToggleBar"}, {"Type": "Note"}]})", 200, 300);
    auto* bar = dynamic_cast<VisibilityToggleBar*> (childOf (tabs.tile, 0)->getCurrentContent());
    ASSERT_EQ (bar->getNumIcons(), 1);
    // The icon for the note is created, but without the row or column direction of a resizable
    // container it keeps its empty bounds.
    EXPECT_TRUE (bar->getIcon (0)->getBounds().isEmpty());
}
