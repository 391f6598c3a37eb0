/*
 * Builds floating tiles from JSON layouts and checks their titles, sizes, mouse handling, painting
 * and lifetime. layoutJson parses the text, the FloatingTile constructor or setContent turns it
 * into a tree of tiles, and child reaches a tile inside a container. Sizes must be set before
 * bounds or pixels are checked, since layout follows from them. The paint tests render one tile
 * into a cleared image with paintTile and compare single pixels. The lifetime tests keep
 * SafePointers to see which components a replacement or a deletion takes away.
 */
#include "ui/interface/ScriptContentComponent.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTileContainer.h"
#include "ui/floating_tiles/FloatingTilePopup.h"
#include "ui/floating_tiles/PanelTypes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace taiv;

namespace
{

// The check is EXPECT and not ASSERT, because an ASSERT returns without a value and does not
// compile in a function that returns one. Text that does not parse fails the test, which then goes
// on with whatever is in result.
juce::var layoutJson (const juce::String& text)
{
    juce::var result;
    EXPECT_TRUE (FloatingTile::parseLayoutJson (text, result).wasOk());
    return result;
}

/** A note that asks for a fixed height or width. */
class FixedNote : public juce::Component,
                  public FloatingTileContent
{
public:
    // The default asks for a height of 72 and a width of 0. A test passes two different numbers,
    // such as 72 and 33, to see which of them the container picks.
    explicit FixedNote (FloatingTile* parent, int h = 72, int w = 0) : FloatingTileContent (parent), height (h), width (w) {}
    TAIV_TILE_TYPE_ID ("FixedNote")
    int getFixedHeight() const override { return height; }
    int getFixedWidth() const override { return width; }

    int height, width;
};

// Returns null when the tile holds no container, so a wrong layout shows up as a failed ASSERT_NE
// in the tests that check the result.
FloatingTile* child (FloatingTile& tile, int index)
{
    auto* container = dynamic_cast<FloatingTileContainer*> (tile.getCurrentContent());
    return container != nullptr ? container->getComponent (index) : nullptr;
}

// Paints the component and its children without its parent, so what shows is what the tile draws
// itself. The image starts cleared, and a pixel nobody paints stays 0.
juce::Image paintTile (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

} // namespace

TEST (FloatingTile, TitleRulesInOrder)
{
    // The forced setting beats the place: 2 shows the title even in tabs and 1 hides it even in
    // rows. Without it a note alone or in tabs has no title, while one in rows has. The fold state
    // matters too: a folded note keeps its title in rows but not in columns, and a container that
    // cannot fold needs a title of its own to show one.
    struct Case
    {
        const char* name;
        const char* json;
        int childIndex; // -1: the root tile itself
        bool shown;
    };

    const Case cases[] = {
        { "root leaf", R"({"Type": "Note"})", -1, false },
        { "root leaf forced on", R"({"Type": "Note", "LayoutData": {"ForceShowTitle": 2}})", -1, true },
        { "root dynamic container", R"({"Type": "HorizontalTile"})", -1, true },
        { "root dynamic container forced off", R"({"Type": "HorizontalTile", "LayoutData": {"ForceShowTitle": 1}})", -1, false },
        { "root fixed container", R"({"Type": "HorizontalTile", "Dynamic": false})", -1, false },
        { "leaf in rows", R"({"Type": "HorizontalTile", "Content": [{"Type": "Note"}]})", 0, true },
        { "forced off in rows", R"({"Type": "HorizontalTile", "Content": [{"Type": "Note", "LayoutData": {"ForceShowTitle": 1}}]})", 0, false },
        { "spacer in rows", R"({"Type": "HorizontalTile", "Content": [{"Type": "Spacer"}]})", 0, false },
        { "leaf in tabs", R"({"Type": "Tabs", "Content": [{"Type": "Note"}]})", 0, false },
        { "forced on in tabs", R"({"Type": "Tabs", "Content": [{"Type": "Note", "LayoutData": {"ForceShowTitle": 2}}]})", 0, true },
        { "fold button forced", R"({"Type": "HorizontalTile", "Content": [{"Type": "Note", "LayoutData": {"ForceFoldButton": 1}}]})", 0, false },
        { "folded in rows", R"({"Type": "HorizontalTile", "Content": [{"Type": "Note", "LayoutData": {"Folded": 1}}]})", 0, true },
        { "folded in columns", R"({"Type": "VerticalTile", "Content": [{"Type": "Note", "LayoutData": {"Folded": 1}}]})", 0, false },
        { "untitled container that cannot fold", R"({"Type": "HorizontalTile", "Content": [{"Type": "VerticalTile", "LayoutData": {"Folded": -1}}]})", 0, false },
        { "titled container that cannot fold", R"({"Type": "HorizontalTile", "Content": [{"Type": "VerticalTile", "Title": "T", "LayoutData": {"Folded": -1}}]})", 0, true },
        { "nested container", R"({"Type": "HorizontalTile", "Content": [{"Type": "VerticalTile"}]})", 0, true },
    };

    for (const auto& c : cases)
    {
        // A new root is built for each case, so no fold state or forced title carries over to the
        // next one.
        FloatingTile root (nullptr, nullptr, layoutJson (c.json));
        root.setSize (400, 300);
        auto* tile = c.childIndex < 0 ? &root : child (root, c.childIndex);
        ASSERT_NE (tile, nullptr) << c.name;
        EXPECT_EQ (tile->showTitle(), c.shown) << c.name;
    }
}

TEST (FloatingTile, ContentBoundsFollowTheTitleAndTheFoldState)
{
    FloatingTile titled (nullptr, nullptr, layoutJson (R"({"Type": "Note", "LayoutData": {"ForceShowTitle": 2}})"));
    titled.setSize (200, 100);
    // The title bar takes the top 18 pixels, which leaves 100 - 18 = 82 for the content.
    EXPECT_EQ (titled.getContentBounds(), juce::Rectangle<int> (0, 18, 200, 82));

    // The content itself always covers the whole tile.
    EXPECT_EQ (titled.getCurrentFloatingPanel()->getBounds(), juce::Rectangle<int> (0, 0, 200, 100));

    FloatingTile plain (nullptr, nullptr, layoutJson (R"({"Type": "Note"})"));
    plain.setSize (200, 100);
    EXPECT_EQ (plain.getContentBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_TRUE (plain.getCurrentFloatingPanel()->isVisible());

    plain.getLayoutData().setFoldState (1);
    // The fold state was changed directly in the layout data, so the layout is run by hand before
    // the bounds are read. Folded, the content area is empty and the panel is hidden.
    plain.resized();
    EXPECT_EQ (plain.getContentBounds(), juce::Rectangle<int>());
    EXPECT_FALSE (plain.getCurrentFloatingPanel()->isVisible());

    // A scaled content is sized so that it still fills the tile.
    plain.getLayoutData().setFoldState (0);
    plain.getCurrentFloatingPanel()->setTransform (juce::AffineTransform::scale (2.0f));
    plain.resized();
    // getBounds leaves the transform out. At a scale of 2 the panel gets half the size of the
    // tile, 200 / 2 = 100 by 100 / 2 = 50, and covers 200 x 100 once it is scaled.
    EXPECT_EQ (plain.getCurrentFloatingPanel()->getBounds().getWidth(), 100);
    EXPECT_EQ (plain.getCurrentFloatingPanel()->getBounds().getHeight(), 50);
}

TEST (FloatingTile, AFixedSizeBecomesTheTilesSizeInAResizableContainer)
{
    // The second tile must have no fixed size of its own (a note is 150 high).
    FloatingTile rows (nullptr, nullptr, layoutJson (R"({"Type": "HorizontalTile", "Content": [{"Type": "Note"}, {"Type": "Empty"}]})"));
    rows.setSize (200, 300);

    auto* first = child (rows, 0);
    // The HorizontalTile stacks its children as rows, so the fixed height of 72 counts here and
    // the width of 33 is ignored. In the VerticalTile below it is the other way round.
    first->setContentComponent (new FixedNote (first, 72, 33));
    EXPECT_EQ (first->getLayoutData().getCurrentSize(), 72.0);

    // Laid out at that height, the other tile takes the rest of the container
    // below the 4-pixel bar.
    auto* container = dynamic_cast<HorizontalTile*> (rows.getCurrentContent());
    const auto area = container->getContainerBounds();
    EXPECT_EQ (first->getHeight(), 72);
    // The second tile starts at 72 + 4 = 76 below the top of the container area and runs to its
    // bottom.
    EXPECT_EQ (child (rows, 1)->getY(), area.getY() + 72 + 4);
    EXPECT_EQ (child (rows, 1)->getBottom(), area.getBottom());

    FloatingTile columns (nullptr, nullptr, layoutJson (R"({"Type": "VerticalTile", "Content": [{"Type": "Note"}]})"));
    auto* inColumn = child (columns, 0);
    inColumn->setContentComponent (new FixedNote (inColumn, 72, 33));
    EXPECT_EQ (inColumn->getLayoutData().getCurrentSize(), 33.0);

    // Outside a resizable container the size stays.
    FloatingTile root (nullptr, nullptr);
    root.setContentComponent (new FixedNote (&root));
    // A negative size is a share of the free length and not a number of pixels. The tile keeps its
    // -0.5 because no resizable container holds it.
    EXPECT_EQ (root.getLayoutData().getCurrentSize(), -0.5);
}

TEST (FloatingTile, RelativeSizesShareTheFreeLength)
{
    FloatingTile rows (nullptr, nullptr, layoutJson (R"({"Type": "VerticalTile", "Dynamic": false, "Content": [
        {"Type": "Note", "LayoutData": {"Size": -1}}, {"Type": "Note", "LayoutData": {"Size": -0.5}},
        {"Type": "Note", "LayoutData": {"Size": 60}}, {"Type": "Note", "LayoutData": {"Visible": false}}]})"));
    rows.setSize (360, 100);

    // Three bars (the last before the hidden tile) leave 360 - 12 - 60 = 288.
    EXPECT_EQ (child (rows, 0)->getWidth(), 192);
    EXPECT_EQ (child (rows, 1)->getBounds(), juce::Rectangle<int> (196, 0, 96, 100));
    EXPECT_EQ (child (rows, 2)->getBounds(), juce::Rectangle<int> (296, 0, 60, 100));
    EXPECT_FALSE (child (rows, 3)->isVisible());
}

TEST (FloatingTile, ClicksGoWhereTheContentWantsThem)
{
    FloatingTile tile (nullptr, nullptr);
    // Both flags are filled in by getInterceptsMouseClicks: the first tells whether the component
    // itself takes clicks, the second whether its children do.
    bool self = false, children = false;

    tile.getInterceptsMouseClicks (self, children);
    // An empty tile takes the clicks itself and keeps them from its placeholder. Once it holds a
    // note this is reversed: the tile lets them through and the note receives them.
    EXPECT_TRUE (self);
    EXPECT_FALSE (children);

    tile.setContent (layoutJson (R"({"Type": "Note"})"));
    tile.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);
    tile.getCurrentFloatingPanel()->getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
    EXPECT_TRUE (children);

    EXPECT_EQ (tile.getCloseButton().getTooltip(), "Delete Note");
    EXPECT_EQ (tile.getFoldButton().getTooltip(), "Fold Note");
    EXPECT_FALSE (tile.getCloseButton().isVisible());
    EXPECT_FALSE (tile.getFoldButton().isVisible());

    // The placeholder offers its tooltip and nothing else.
    FloatingTile empty (nullptr, nullptr);
    auto* placeholder = dynamic_cast<EmptyComponent*> (empty.getCurrentFloatingPanel());
    ASSERT_NE (placeholder, nullptr);
    EXPECT_EQ (placeholder->getTooltip(), "Right click to create a Panel");
    // 0x1a is 26 of 255, so the placeholder colour is about a tenth opaque.
    EXPECT_EQ (placeholder->getColour().getAlpha(), 0x1a);
}

TEST (FloatingTile, TheDisplayedTitleFallsBackToTheFirstChild)
{
    FloatingTile rows (nullptr, nullptr, layoutJson (R"({"Type": "HorizontalTile", "Content": [{"Type": "Note", "Title": "Notes"}]})"));
    auto* container = rows.getCurrentContent();
    // The container has no title yet, so it borrows "Notes" from its first child. Its own title
    // property goes before that, and a custom title before both. The note at the end has none of
    // these and shows its type name.
    EXPECT_EQ (container->getDisplayedTitle(), "Notes");

    container->setTitleProperty ("Rows");
    EXPECT_EQ (container->getDisplayedTitle(), "Rows");
    container->setCustomTitle ("Custom");
    EXPECT_EQ (container->getDisplayedTitle(), "Custom");

    FloatingTile note (nullptr, nullptr, layoutJson (R"({"Type": "Note"})"));
    EXPECT_EQ (note.getCurrentContent()->getDisplayedTitle(), "Note");
}

TEST (FloatingTile, ReplacedContentIsDeletedAndParentTileIsWeak)
{
    // Both variables are declared outside the inner block so that they outlive the tile and can be
    // checked after it is gone.
    juce::Component::SafePointer<juce::Component> old;
    std::unique_ptr<FloatingTileContent> orphan;

    {
        FloatingTile tile (nullptr, nullptr, layoutJson (R"({"Type": "Note"})"));
        old = tile.getCurrentFloatingPanel();
        tile.setContent (layoutJson (R"({"Type": "Spacer"})"));
        EXPECT_EQ (old.getComponent(), nullptr);

        // The factory creates content that knows the tile as its parent but is never put into it.
        // The unique_ptr owns it, so it survives the tile, and its parent has to turn null instead
        // of dangling.
        orphan.reset (tile.getContentFactory().createContent (Note::getPanelId(), &tile));
        EXPECT_EQ (orphan->getParentTile(), &tile);
    }

    EXPECT_EQ (orphan->getParentTile(), nullptr);

    // Without a tile there is no "LayoutData" to write.
    EXPECT_FALSE (orphan->toDynamicObject().hasProperty ("LayoutData"));
}

//==============================================================================
TEST (FloatingTilePaint, BackgroundsByPlace)
{
    struct Case
    {
        const char* name;
        int where; // 0 alone, 1 in a script interface, 2 in a popup
        const char* colourData;
        juce::uint32 expected;
    };

    // The tile's own colour counts in a script interface or a popup and is ignored when the tile
    // stands alone, which gives 0xff666666 in both root cases. In a script interface it must also
    // be fully opaque: with an alpha of 0x80 it is dropped for 0xff222222, the same as no colour
    // at all.
    const Case cases[] = {
        { "root", 0, "{}", 0xff666666 },
        { "root with colour", 0, R"({"bgColour": "ff102030"})", 0xff666666 },
        { "script, opaque colour", 1, R"({"bgColour": "ff102030"})", 0xff102030 },
        { "script, translucent colour", 1, R"({"bgColour": "80ff0000"})", 0xff222222 },
        { "script, no colour", 1, "{}", 0xff222222 },
        { "popup, opaque colour", 2, R"({"bgColour": "ff405060"})", 0xff405060 },
    };

    for (const auto& c : cases)
    {
        // Both hosts are declared before the tile, so the tile is destroyed first and leaves its
        // parent while that still exists.
        ScriptContentComponent script;
        FloatingTilePopup popup (nullptr, nullptr, {});

        FloatingTile tile (nullptr, nullptr, layoutJson (juce::String (R"({"Type": "Note", "ColourData": )") + c.colourData + "}"));
        tile.setBounds (0, 0, 60, 40);

        if (c.where == 1)
            script.addAndMakeVisible (tile);
        else if (c.where == 2)
            popup.addAndMakeVisible (tile);

        const auto image = paintTile (tile);

        // Two opposite corners and the middle of the 60 x 40 tile must have the same colour, so a
        // border or a title bar would be noticed.
        for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (30, 20), juce::Point<int> (59, 39) })
            EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), c.expected) << c.name;
    }

    // A tile in a container draws the darker grey (seen where no child covers it).
    FloatingTile rows (nullptr, nullptr, layoutJson (R"({"Type": "HorizontalTile", "Dynamic": false, "Content": [{"Type": "Note", "LayoutData": {"ForceShowTitle": 1}}]})"));
    rows.setSize (60, 40);
    auto* inner = child (rows, 0);
    ASSERT_NE (inner, nullptr);
    const auto image = paintTile (*inner);
    EXPECT_EQ (image.getPixelAt (30, 20).getARGB(), 0xff414141u);

    // A transparent tile draws no background.
    FloatingTile clear (nullptr, nullptr, layoutJson (R"({"Type": "Note"})"));
    // Nothing is painted over the cleared image, so the pixel stays fully transparent.
    clear.setOpaque (false);
    clear.setSize (20, 20);
    EXPECT_EQ (paintTile (clear).getPixelAt (10, 10).getARGB(), 0u);
}

TEST (FloatingTilePaint, TheTitleBarGradientAndOutline)
{
    // "Folded" -1 keeps the fold button out of the bar.
    FloatingTile tile (nullptr, nullptr, layoutJson (R"({"Type": "Note", "LayoutData": {"ForceShowTitle": 2, "Folded": -1}})"));
    tile.setSize (40, 60);
    const auto image = paintTile (tile);

    // Row 0 starts the gradient, row 15 is close to its end (seen left of the
    // outline); below the bar the background.
    const auto row0 = image.getPixelAt (1, 0);
    // The gradient gets darker downwards, from about 0x21 to about 0x16. The small ranges leave
    // room for rounding.
    EXPECT_GE (row0.getRed(), 0x21);
    EXPECT_LE (row0.getRed(), 0x22);
    // Equal red and blue show that the bar is a plain grey.
    EXPECT_EQ (row0.getRed(), row0.getBlue());

    const auto row15 = image.getPixelAt (1, 15);
    EXPECT_GE (row15.getRed(), 0x15);
    EXPECT_LE (row15.getRed(), 0x17);
    EXPECT_EQ (row15.getAlpha(), 0xff);
    EXPECT_EQ (image.getPixelAt (20, 30).getARGB(), 0xff666666u);

    // The faint outline runs around (2, 2, width - 4, 14); inside it the gradient.
    for (int y : { 5, 8, 12 })
    {
        // The rectangle starts at x = 2 and is 40 - 4 = 36 wide, so its side lines are columns 2
        // and 37. Both must be brighter than the pixel next to them on the inside.
        EXPECT_GT (image.getPixelAt (2, y).getRed(), image.getPixelAt (3, y).getRed()) << y;
        EXPECT_GT (image.getPixelAt (37, y).getRed(), image.getPixelAt (36, y).getRed()) << y;
        // Column 3 lies inside the outline and column 0 outside it. Equal colours mean that the
        // outline is a line and does not fill the bar.
        EXPECT_EQ (image.getPixelAt (3, y).getARGB(), image.getPixelAt (0, y).getARGB()) << y;
    }

    EXPECT_GT (image.getPixelAt (20, 2).getRed(), image.getPixelAt (20, 3).getRed());
    // The bottom line is row 2 + 14 - 1 = 15, compared with column 1 of the same row, which is
    // left of the outline. Row 16 is already below it, so there both columns match again.
    EXPECT_GT (image.getPixelAt (20, 15).getRed(), image.getPixelAt (1, 15).getRed());
    EXPECT_EQ (image.getPixelAt (20, 16).getARGB(), image.getPixelAt (1, 16).getARGB());

    // Forty pixels are too few for a title: each row of the bar is one colour off the outline.
    for (int y : { 6, 9, 12 })
        for (int x = 3; x < 37; ++x)
            EXPECT_EQ (image.getPixelAt (x, y).getARGB(), image.getPixelAt (0, y).getARGB()) << x << "," << y;

    // A bar on a tile lower than 18 pixels takes the whole tile.
    tile.setSize (40, 10);
    const auto low = paintTile (tile);
    EXPECT_LE (low.getPixelAt (1, 0).getRed(), 0x22);
    // Row 9 is the last row of the tile. It must not show the background, since the bar is cut to
    // the 10 pixels there are.
    EXPECT_NE (low.getPixelAt (20, 9).getARGB(), 0xff666666u);
}

TEST (FloatingTilePaint, WideTitleBarsCarryTheirText)
{
    FloatingTile tile (nullptr, nullptr, layoutJson (R"({"Type": "Note", "Title": "Notes", "LayoutData": {"ForceShowTitle": 2}})"));
    tile.setSize (200, 60);

    // The fold button takes the first 16 pixels.
    EXPECT_EQ (tile.getRightTitleOffset() - tile.getLeftTitleOffset(), 184);

    const auto image = paintTile (tile);
    bool anyBright = false;

    // The scan covers the middle 80 columns of the bar. The gradient stays near 0x22 or below, so
    // a red value above 0x40 comes from the text and not from the bar.
    for (int x = 60; x < 140; ++x)
        for (int y = 4; y < 14; ++y)
            anyBright = anyBright || image.getPixelAt (x, y).getRed() > 0x40;

    EXPECT_TRUE (anyBright);
}

TEST (FloatingTilePaint, AFoldedTileInColumnsDrawsItsIcon)
{
    FloatingTile columns (nullptr, nullptr, layoutJson (R"({"Type": "VerticalTile", "Dynamic": false, "Content": [
        {"Type": "Tabs", "LayoutData": {"Folded": 1}}, {"Type": "Note"}]})"));
    columns.setSize (200, 100);

    auto* folded = child (columns, 0);
    ASSERT_NE (folded, nullptr);
    // Folded in columns, the tile shrinks to a strip 16 wide, too narrow for a title, and shows an
    // icon in its place.
    EXPECT_EQ (folded->getWidth(), 16);
    EXPECT_FALSE (folded->showTitle());

    const auto image = paintTile (*folded);

    // The icon lies inside (1, 19, 14, 14), the fold triangle above it; below
    // them only the background.
    bool iconDrawn = false;

    for (int y = 19; y < 33; ++y)
        for (int x = 1; x < 15; ++x)
            iconDrawn = iconDrawn || image.getPixelAt (x, y).getARGB() != 0xff414141u;

    EXPECT_TRUE (iconDrawn);

    // Row 18 lies just above the icon area, which covers rows 19 to 32, and rows 34 and 90 lie
    // below it. Background there means that the icon stays inside its square.
    for (int y : { 18, 34, 90 })
        EXPECT_EQ (image.getPixelAt (8, y).getARGB(), 0xff414141u) << y;

    bool triangleDrawn = false;

    for (int y = 1; y < 17; ++y)
        for (int x = 1; x < 17; ++x)
            triangleDrawn = triangleDrawn || image.getPixelAt (x, y).getARGB() != 0xff414141u;

    EXPECT_TRUE (triangleDrawn);
}

TEST (FloatingTile, ReplacingOrDeletingATreeDeletesEveryTileBelow)
{
    // The layout makes six tiles: the root, the column tile with a note and a tab tile holding a
    // spacer, and the last note.
    const auto tree = layoutJson (R"({"Type": "HorizontalTile", "Content": [
        {"Type": "VerticalTile", "Content": [{"Type": "Note"}, {"Type": "Tabs", "Content": [{"Type": "Spacer"}]}]},
        {"Type": "Note"}]})");

    auto collect = [] (FloatingTile& root)
    {
        juce::Array<juce::Component::SafePointer<juce::Component>> tiles;
        // The walk calls itself, which a lambda held in auto cannot do by name, hence the
        // std::function. It goes depth first and adds a tile before its children, so index 0 is
        // the root.
        std::function<void (FloatingTile&)> walk = [&] (FloatingTile& t)
        {
            tiles.add (&t);

            if (auto* c = dynamic_cast<FloatingTileContainer*> (t.getCurrentContent()))
                for (int i = 0; i < c->getNumComponents(); ++i)
                    walk (*c->getComponent (i));
        };
        walk (root);
        return tiles;
    };

    auto root = std::make_unique<FloatingTile> (nullptr, nullptr, tree);
    root->setSize (300, 200);
    auto below = collect (*root);
    ASSERT_EQ (below.size(), 6);

    // The same layout is set again, but the tiles are built anew. The root itself stays, so the
    // check starts at index 1.
    root->setContent (tree);
    for (int i = 1; i < below.size(); ++i)
        EXPECT_EQ (below[i].getComponent(), nullptr) << i;

    // The old pointers are all null except the root's, so the new tree is collected before the
    // next steps.
    below = collect (*root);
    ASSERT_EQ (below.size(), 6);

    // Taking one child out of the middle keeps the order of the others.
    auto* rows = dynamic_cast<FloatingTileContainer*> (root->getCurrentContent());
    // The pointer is taken before the removal to prove that the same tile moves from index 1 to
    // index 0 and is not rebuilt.
    auto* last = rows->getComponent (1);
    rows->removeFloatingTile (rows->getComponent (0));
    EXPECT_EQ (rows->getNumComponents(), 1);
    EXPECT_EQ (rows->getComponent (0), last);

    // Some of the collected tiles went with the removed child and the rest go with the root, so in
    // the end every pointer must be null.
    root.reset();
    for (const auto& t : below)
        EXPECT_EQ (t.getComponent(), nullptr);
}
