/*
 * Pins how a tile turns a JSON description into a content object, a layout and colours, and how it
 * writes them back. Most tests send text through parse and tileFrom, then inspect the objects the
 * tile holds and the result of getLayoutJson, with keysOf comparing key order and oneLine
 * comparing exact text. Order and number formatting are therefore part of the contract: moving a
 * key in the output breaks tests here even when the values stay right. Later tests cover what is
 * refused, such as too much nesting, too many tiles or unacceptable text, and check that a refused
 * description leaves the tile as it was.
 */
#include "tests/support/JuceAssertionTrap.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTileContainer.h"
#include "ui/floating_tiles/PanelTypes.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{

// Uses the tile's own guarded parser, so text it refuses fails the calling test. The check is an
// EXPECT because a fatal gtest assertion cannot be used in a function that returns a value; after
// a failure the caller goes on with whatever result holds.
juce::var parse (const juce::String& text)
{
    juce::var result;
    const auto r = FloatingTile::parseLayoutJson (text, result);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    return result;
}

// A void var builds the tile without any description, which is not the same as passing an empty
// object. The returned pointer owns the tile, so panels and contents looked up through it must not
// be used after it is gone.
std::unique_ptr<FloatingTile> tileFrom (const juce::var& data)
{
    auto tile = std::make_unique<FloatingTile> (nullptr, nullptr, data);
    tile->setSize (300, 200);
    return tile;
}

// JUCE objects keep their properties in insertion order, so comparing this list checks the order
// of writing as well as the presence of keys. A value that is not an object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());

    return keys;
}

// The second argument asks JUCE for the whole value on a single line, so the text can be compared
// with a literal or parsed again.
juce::String oneLine (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}

} // namespace

TEST (TileLayoutJson, ATileMadeWithoutJsonWritesAllSevenLayoutDefaults)
{
    auto tile = tileFrom ({});
    const auto json = tile->getLayoutJson();

    EXPECT_NE (dynamic_cast<EmptyComponent*> (tile->getCurrentFloatingPanel()), nullptr);
    // "Title" is missing because the title is empty; the other keys are written even when nothing
    // was read.
    EXPECT_EQ (keysOf (json), juce::StringArray ({ "Type", "StyleData", "Font", "FontSize", "LayoutData", "ColourData" }));

    const auto layout = json["LayoutData"];
    // With no description at all the layout is a real object holding its defaults, whereas a tile
    // read from "{}" writes null here.
    EXPECT_EQ (keysOf (layout), juce::StringArray ({ "ID", "Size", "Folded", "Visible", "ForceFoldButton", "ForceShowTitle", "MinSize" }));
    EXPECT_EQ (layout["ID"].toString(), "anonymous");
    EXPECT_EQ ((double) layout["Size"], -0.5);
    EXPECT_EQ ((int) layout["Folded"], 0);
    EXPECT_TRUE ((bool) layout["Visible"]);
    EXPECT_EQ ((int) layout["ForceFoldButton"], 0);
    EXPECT_EQ ((int) layout["ForceShowTitle"], 0);
    EXPECT_EQ ((int) layout["MinSize"], -1);

    // Only constructed, never read: the font name is still empty.
    EXPECT_EQ (json["Font"].toString(), "");
    // A void value also converts to an empty text, so the check above could not tell a missing
    // font from an empty one.
    EXPECT_TRUE (json["Font"].isString());
}

TEST (TileLayoutJson, AnEmptyObjectReadsAsAPlaceholderWithEveryDefault)
{
    auto tile = tileFrom (parse ("{}"));
    const auto json = tile->getLayoutJson();

    EXPECT_NE (dynamic_cast<EmptyComponent*> (tile->getCurrentFloatingPanel()), nullptr);
    EXPECT_EQ (keysOf (json), juce::StringArray ({ "Type", "StyleData", "Font", "FontSize", "LayoutData", "ColourData" }));
    // Comparing the full text also fixes the number format: the font size must appear as 14.0, and
    // a void layout as null.
    EXPECT_EQ (oneLine (json),
               R"({"Type": "Empty", "StyleData": {}, "Font": "Oxygen Bold", "FontSize": 14.0, "LayoutData": null, "ColourData": {}})");
    // An int 14 would compare equal to 14.0, so the kind of the value is tested separately.
    EXPECT_TRUE (json["FontSize"].isDouble());

    // No layout object: every layout value reads its default.
    const auto& layout = tile->getLayoutData();
    EXPECT_EQ (layout.getID().toString(), "anonymous");
    EXPECT_EQ (layout.getCurrentSize(), -0.5);
    EXPECT_TRUE (layout.isVisible());
    EXPECT_EQ (layout.getMinSize(), -1);
}

TEST (TileLayoutJson, TitleIsWrittenOnlyWhenNotEmptyAndValuesConvertLikeVars)
{
    // The values have deliberately mismatched kinds: the number 12 becomes the title "12" and the
    // text "17" becomes the size 17.0.
    auto tile = tileFrom (parse (R"({"Type": "Note", "Title": 12, "FontSize": "17", "Font": "Oxygen", "StyleData": {"a": 1}, "Unknown": true})"));
    auto* note = dynamic_cast<Note*> (tile->getCurrentFloatingPanel());
    ASSERT_NE (note, nullptr);

    EXPECT_EQ (note->getTitleProperty(), "12");
    EXPECT_EQ (note->getFontSize(), 17.0f);
    EXPECT_EQ (note->getFontName(), "Oxygen");

    const auto json = tile->getLayoutJson();
    EXPECT_EQ (keysOf (json), juce::StringArray ({ "Type", "Title", "StyleData", "Font", "FontSize", "LayoutData", "ColourData" }));
    EXPECT_EQ ((int) json["StyleData"]["a"], 1);
    // Keys the content does not know are dropped on reading, so they do not come back when the
    // layout is written.
    EXPECT_FALSE (json.hasProperty ("Unknown"));

    note->setTitleProperty ({});
    EXPECT_FALSE (tile->getLayoutJson().hasProperty ("Title"));
}

TEST (TileLayoutJson, TheLayoutObjectIsAdoptedSoTheCallerSeesFolding)
{
    auto description = parse (R"({"Type": "Note", "LayoutData": {"ID": "notes", "Size": 200}})");
    // Copying a var that holds an object copies a reference, not the object. This handle therefore
    // sees later writes if the tile keeps the same object, and would miss them if the tile made
    // its own copy.
    auto callersLayout = description["LayoutData"];

    auto tile = tileFrom (description);
    EXPECT_EQ (tile->getLayoutData().getID().toString(), "notes");
    EXPECT_EQ (tile->getLayoutData().getCurrentSize(), 200.0);
    // "Folded" was not given, so this 0 is the default. Reading it must not add the key, which the
    // key list further down confirms.
    EXPECT_EQ (tile->getLayoutData().getFoldState(), 0);

    tile->getLayoutData().setFoldState (1);
    EXPECT_EQ ((int) callersLayout["Folded"], 1);

    // Only the keys it was given plus those a change wrote.
    EXPECT_EQ (keysOf (tile->getLayoutJson()["LayoutData"]), juce::StringArray ({ "ID", "Size", "Folded" }));

    // A boolean "Folded" and a numeric "Visible" read as the layout rules say.
    auto other = tileFrom (parse (R"({"Type": "Note", "LayoutData": {"Folded": true, "Visible": 0}})"));
    // The boolean true converts to 1, which counts as folded, and the number 0 converts to false
    // for visibility.
    EXPECT_TRUE (other->getLayoutData().isFolded());
    EXPECT_FALSE (other->getLayoutData().isVisible());
}

TEST (TileLayoutJson, ALayoutChangeOnATileReadWithoutLayoutDataIsKept)
{
    auto tile = tileFrom (parse (R"({"Type": "Note"})"));
    EXPECT_TRUE (tile->getLayoutJson()["LayoutData"].isVoid());

    // No layout object exists yet, so the change has to create one that the tile then holds;
    // otherwise the new state would be missing from the next getLayoutJson.
    tile->getLayoutData().setFoldState (1);
    EXPECT_TRUE (tile->getLayoutData().isFolded());
    // Only the changed key is stored. The other layout values go on reading their defaults.
    EXPECT_EQ (oneLine (tile->getLayoutJson()["LayoutData"]), R"({"Folded": 1})");
}

TEST (TileLayoutJson, VoidDataKeepsTheLayoutOtherValuesGiveAPlaceholder)
{
    auto tile = tileFrom (parse (R"({"Type": "Note", "LayoutData": {"ID": "kept"}})"));
    // Void means "no content given": the content becomes the placeholder while the layout, with
    // its ID, stays.
    tile->setContent ({});

    EXPECT_NE (dynamic_cast<EmptyComponent*> (tile->getCurrentFloatingPanel()), nullptr);
    EXPECT_EQ (tile->getLayoutData().getID().toString(), "kept");

    // These are values that are present but are not objects. Unlike void, they drop the layout
    // too. The first one still finds the ID "kept" in place; the later ones start from the tile
    // that has already been reset.
    for (const auto& notAnObject : { juce::var (5), juce::var ("Note"), parse ("[1, 2]") })
    {
        tile->setContent (notAnObject);
        EXPECT_NE (dynamic_cast<EmptyComponent*> (tile->getCurrentFloatingPanel()), nullptr);
        EXPECT_EQ (tile->getLayoutData().getID().toString(), "anonymous");

        const auto json = tile->getLayoutJson();
        EXPECT_EQ (json["Type"].toString(), "Empty");
        EXPECT_EQ (json["Font"].toString(), "Oxygen Bold");
        EXPECT_TRUE (json["LayoutData"].isVoid());
    }
}

TEST (TileLayoutJson, TypeIdsChooseTheContentClass)
{
    struct Case
    {
        const char* json;
        const char* expectedType;
    };

    // A missing or empty type gives "Empty", while a type that is not empty but unknown gives
    // "Spacer". Ids must match whole and in case, so "keyboard" and "GlobalConnector" are unknown.
    // The number 7 is read as the text "7", which is unknown as well.
    const Case cases[] = {
        { R"({"Type": ""})", "Empty" },
        { R"({"Title": "no type"})", "Empty" },
        { R"({"Type": "Empty"})", "Empty" },
        { R"({"Type": "NoSuchPanel"})", "Spacer" },
        { R"({"Type": "keyboard"})", "Spacer" },
        { R"({"Type": "Keyboard"})", "Keyboard" },
        { R"({"Type": "GlobalConnector"})", "Spacer" },
        { R"({"Type": "GlobalConnectorStreamingSampler"})", "GlobalConnectorStreamingSampler" },
        { R"({"Type": "Tabs"})", "Tabs" },
        { R"({"Type": "InterfacePanel"})", "InterfacePanel" },
        { R"({"Type": "AHDSRGraph"})", "AHDSRGraph" },
        { R"({"Type": "MidiFilePool"})", "MidiFilePool" },
        { R"({"Type": 7})", "Spacer" },
    };

    for (const auto& c : cases)
    {
        auto tile = tileFrom (parse (c.json));
        auto* content = tile->getCurrentContent();
        ASSERT_NE (content, nullptr) << c.json;
        EXPECT_EQ (content->getTypeId().toString(), c.expectedType) << c.json;
        // An unknown id is not remembered: a tile read with "NoSuchPanel" writes "Spacer".
        EXPECT_EQ (tile->getLayoutJson()["Type"].toString(), c.expectedType) << c.json;
        EXPECT_EQ (tile->getCurrentFloatingPanel()->getParentComponent(), tile.get());
    }

    // The id text alone does not prove which class was made, so the class is checked too. Each
    // tile is a temporary that dies with the expression, so its panel must not be kept.
    EXPECT_NE (dynamic_cast<MidiKeyboardPanel*> (tileFrom (parse (R"({"Type": "Keyboard"})"))->getCurrentFloatingPanel()), nullptr);
    EXPECT_NE (dynamic_cast<FloatingTabComponent*> (tileFrom (parse (R"({"Type": "Tabs"})"))->getCurrentFloatingPanel()), nullptr);
    EXPECT_NE (dynamic_cast<SpacerPanel*> (tileFrom (parse (R"({"Type": "keyboard"})"))->getCurrentFloatingPanel()), nullptr);
}

//==============================================================================
TEST (TileLayoutJson, ColoursAreWrittenAsHexadecimalText)
{
    struct Case
    {
        juce::uint32 argb;
        const char* text;
    };

    // The "0x" prefix appears when the hexadecimal text has several digits and no letter, because
    // such text would be read back as decimal. 0x00000010 would be "10", meaning ten, so it
    // becomes "0x10"; "99ffffff" has letters and needs no prefix, and a single digit such as "9"
    // means the same either way.
    for (const auto& c : { Case { 0x00000000, "0" }, Case { 0x99ffffff, "99ffffff" }, Case { 0xff202020, "ff202020" },
                           Case { 0x0000000a, "a" }, Case { 0x00000009, "9" }, Case { 0x00123456, "0x123456" },
                           Case { 0x12345678, "0x12345678" }, Case { 0x00000010, "0x10" } })
        EXPECT_EQ (FloatingTileContent::ColourHolder::colourToText (juce::Colour (c.argb)), c.text) << c.text;
}

TEST (TileLayoutJson, ColourValuesReadByTheirKind)
{
    struct Case
    {
        juce::var value;
        bool read;
        juce::uint32 argb;
    };

    // Text of digits only is decimal, so "12345678" gives 0x00bc614e, while letters or "0x" make
    // it hexadecimal. Larger numbers keep their low 32 bits: 99999999999 gives 1215752191, and the
    // 64-bit 0x1ff202020 gives 0xff202020. Among number kinds only the 64-bit integer is read; an
    // int, a double and a bool are turned down.
    const Case cases[] = {
        { "ff202020", true, 0xff202020 },
        { "FF202020", true, 0xff202020 },
        { "12345678", true, 0x00bc614e },
        { "0x12345678", true, 0x12345678 },
        { "  -1", true, 0xffffffff },
        { "+42", true, 42 },
        { "99999999999", true, (juce::uint32) (99999999999ull & 0xffffffffull) },
        { "", true, 0 },
        { juce::var ((juce::int64) 0x1ff202020ll), true, 0xff202020 },
        { juce::var (0x12345678), false, 0 },
        { juce::var (1.5), false, 0 },
        { juce::var (true), false, 0 },
    };

    for (const auto& c : cases)
    {
        // The starting colour is one that none of the cases yields, so the check shows that a
        // value which is not read leaves the output argument untouched.
        juce::Colour colour (0xff010203);
        EXPECT_EQ (FloatingTileContent::ColourHolder::textToColour (c.value, colour), c.read) << c.value.toString();
        EXPECT_EQ (colour.getARGB(), c.read ? c.argb : 0xff010203) << c.value.toString();
    }
}

TEST (TileLayoutJson, ColourDataSetsWhatItHoldsAndDefaultsTheRest)
{
    auto tile = tileFrom (parse (R"({"Type": "Note", "ColourData": {"bgColour": "ff202020"}})"));
    const auto& colours = tile->getCurrentContent()->getColourHolder();

    EXPECT_EQ (colours.getColour (0).getARGB(), 0xff202020u);
    EXPECT_EQ (colours.getColour (1).getARGB(), 0u);
    EXPECT_EQ (colours.getColour (4).getARGB(), 0x99ffffffu);
    // Colours still at their defaults are left out, although getColour reports them.
    EXPECT_EQ (oneLine (tile->getLayoutJson()["ColourData"]), R"({"bgColour": "ff202020"})");

    // A JSON number that fits 32 bits carries no colour: the value stays.
    tile->setContent (parse (R"({"Type": "Note", "ColourData": {"bgColour": 4278190080, "textColour": 16777215}})"));
    // 4278190080 is 0xff000000. It is beyond the signed 32-bit range, so JUCE parses it as a
    // 64-bit integer and it is read as a colour. 16777215 fits an int, so colour 1 keeps its
    // default 0.
    EXPECT_EQ (tile->getCurrentContent()->getColourHolder().getColour (0).getARGB(), 0xff000000u);
    EXPECT_EQ (tile->getCurrentContent()->getColourHolder().getColour (1).getARGB(), 0u);
}

TEST (TileLayoutJson, EveryColourSurvivesARoundTrip)
{
    // The list mixes values written with and without the "0x" prefix. Without the prefix
    // 0x12345678 would return as 0x00bc614e. It also holds values equal to a default, such as
    // 0x99ffffff for id 4, which must survive whether or not their key is written.
    const juce::uint32 values[] = { 0x00000000, 0x00000005, 0x00000010, 0x00123456, 0x12345678,
                                    0x99ffffff, 0xff202020, 0xffffffff, 0x80ff0000, 0x00abcdef };

    for (int id = 0; id < FloatingTileContent::ColourHolder::numColourIds; ++id)
    {
        for (auto argb : values)
        {
            auto first = tileFrom (parse (R"({"Type": "Note"})"));
            first->getCurrentContent()->getColourHolder().setColour (id, juce::Colour (argb));

            const auto text = oneLine (first->getLayoutJson());
            auto second = tileFrom (parse (text));
            EXPECT_EQ (second->getCurrentContent()->getColourHolder().getColour (id).getARGB(), argb) << id << " " << text;
            // Writing the second tile must give the same text, so repeated saving and loading does
            // not make a layout drift.
            EXPECT_EQ (oneLine (second->getLayoutJson()), text);
        }
    }
}

TEST (TileLayoutJson, MissingColourDataKeepsTheColoursNonObjectResetsThem)
{
    auto tile = tileFrom (parse (R"({"Type": "Note"})"));
    auto* content = tile->getCurrentContent();
    content->getColourHolder().setColour (0, juce::Colour (0xff123456));

    // Reads into the existing content object. With no "ColourData" key the colours set before are
    // left alone.
    content->fromDynamicObject (parse (R"({"Title": "x"})"));
    EXPECT_EQ (content->getColourHolder().getColour (0).getARGB(), 0xff123456u);

    // Here the key is present but holds an array, which counts as colour data without any colours,
    // so each colour returns to its default.
    content->fromDynamicObject (parse (R"({"ColourData": [1]})"));
    EXPECT_EQ (content->getColourHolder().getColour (0).getARGB(), 0u);
}

//==============================================================================
TEST (TileLayoutJson, ContainersWriteTheirChildrenInOrder)
{
    auto tile = tileFrom (parse (R"({"Type": "HorizontalTile", "Content": [
        {"Type": "Note", "Title": "first", "LayoutData": {"Size": 72}},
        {"Type": "Spacer"},
        {"Type": "VerticalTile", "Dynamic": false, "Content": []}]})"));

    auto* container = dynamic_cast<HorizontalTile*> (tile->getCurrentFloatingPanel());
    ASSERT_NE (container, nullptr);
    ASSERT_EQ (container->getNumComponents(), 3);
    EXPECT_EQ (container->getComponent (0)->getCurrentContent()->getTitleProperty(), "first");
    EXPECT_NE (dynamic_cast<SpacerPanel*> (container->getComponent (1)->getCurrentFloatingPanel()), nullptr);
    // The child reaches its container through this link, which must be set while the children are
    // being read.
    EXPECT_EQ (container->getComponent (0)->getParentContainer(), container);

    // Children are components of the container, in list order.
    EXPECT_EQ (container->getIndexOfChildComponent (container->getComponent (0)), 0);
    EXPECT_EQ (container->getIndexOfChildComponent (container->getComponent (2)), 2);

    const auto json = tile->getLayoutJson();
    // The outer tile was given no "Dynamic" and omits it, and "Content" follows the keys shared
    // with plain contents.
    EXPECT_FALSE (json.hasProperty ("Dynamic"));
    EXPECT_EQ (keysOf (json).joinIntoString (","), "Type,StyleData,Font,FontSize,LayoutData,ColourData,Content");
    EXPECT_EQ (oneLine (json["ColourData"]), "{}");

    const auto nested = json["Content"][2];
    EXPECT_FALSE ((bool) nested["Dynamic"]);
    EXPECT_EQ (nested["Content"].size(), 0);
    // size() is also 0 for a value that is not an array, so the kind is checked to show that an
    // empty list is written as "[]".
    EXPECT_TRUE (nested["Content"].isArray());

    const auto text = oneLine (json);
    auto again = tileFrom (parse (text));
    EXPECT_EQ (oneLine (again->getLayoutJson()), text);
}

TEST (TileLayoutJson, ANewContainerStartsWithOneEmptyTileReadingReplacesIt)
{
    auto tile = tileFrom ({});
    // Creates the content through the factory and installs it by hand, so no description is read
    // and the container keeps its starting state.
    auto* created = tile->getContentFactory().createContent (VerticalTile::getPanelId(), tile.get());
    tile->setContentComponent (FloatingTileContent::asComponent (created));

    auto* container = dynamic_cast<VerticalTile*> (tile->getCurrentFloatingPanel());
    ASSERT_NE (container, nullptr);
    EXPECT_EQ (container->getNumComponents(), 1);
    // A container installed this way reports -1, unlike the 0 that a plain content reads by
    // default.
    EXPECT_EQ (tile->getLayoutData().getFoldState(), -1);

    // Reading replaces the children even when the description has no "Content" key, so the
    // starting tile goes and nothing takes its place.
    container->fromDynamicObject (parse (R"({"Type": "VerticalTile"})"));
    EXPECT_EQ (container->getNumComponents(), 0);
    EXPECT_EQ (oneLine (tile->getLayoutJson()["Content"]), "[]");
}

TEST (TileLayoutJson, TabsWriteTheCurrentTabAfterTheContent)
{
    auto tile = tileFrom (parse (R"({"Type": "Tabs", "Content": [{"Type": "Note"}, {"Type": "Note"}, {"Type": "Spacer"}], "CurrentTab": 1})"));
    auto* tabs = dynamic_cast<FloatingTabComponent*> (tile->getCurrentFloatingPanel());
    ASSERT_NE (tabs, nullptr);
    EXPECT_EQ (tabs->getCurrentTabIndex(), 1);
    // Only the current tab's child is visible; the other children stay in the container but
    // hidden.
    EXPECT_TRUE (tabs->getComponent (1)->isVisible());
    EXPECT_FALSE (tabs->getComponent (0)->isVisible());

    const auto json = tile->getLayoutJson();
    EXPECT_EQ (keysOf (json).joinIntoString (","), "Type,StyleData,Font,FontSize,LayoutData,ColourData,Content,CurrentTab");
    EXPECT_EQ ((int) json["CurrentTab"], 1);

    // Index 5 does not exist with a single tab. The result is no selection, -1, rather than the
    // nearest tab, and that -1 is also what gets written.
    tabs->fromDynamicObject (parse (R"({"Content": [{"Type": "Note"}], "CurrentTab": 5})"));
    EXPECT_EQ (tabs->getCurrentTabIndex(), -1);
    EXPECT_EQ ((int) tile->getLayoutJson()["CurrentTab"], -1);

    // Numbers far outside the int range are clamped, not cast.
    tabs->fromDynamicObject (parse (R"({"Content": [{"Type": "Note"}], "CurrentTab": 1e300})"));
    // Clamping turns 1e300 into the largest int, which is past the only tab, so no tab is
    // selected. A plain cast of a double that int cannot hold is undefined in C++.
    EXPECT_EQ (tabs->getCurrentTabIndex(), -1);
}

TEST (TileLayoutJson, LayoutNumbersOfAnyKindReadAsWholeNumbers)
{
    auto tile = tileFrom (parse (R"({"Type": "Note", "LayoutData": {"Folded": 1e300, "ForceShowTitle": "2", "MinSize": "nan"}})"));
    const auto& layout = tile->getLayoutData();
    EXPECT_TRUE (layout.isFolded());
    // 1e300 saturates at the largest int and, not being zero, still counts as folded.
    EXPECT_EQ (layout.getFoldState(), std::numeric_limits<int>::max());
    EXPECT_EQ (layout.getForceShowTitle(), 2);
    // The text "nan" is present but holds no usable number, so it reads as 0, not as the default
    // -1 that a missing key gives.
    EXPECT_EQ (layout.getMinSize(), 0);

    tile->setContent (parse (R"({"Type": "Note", "LayoutData": {"Folded": -1e300, "Size": "200"}})"));
    EXPECT_EQ (tile->getLayoutData().getFoldState(), std::numeric_limits<int>::min());
    EXPECT_EQ (tile->getLayoutData().getCurrentSize(), 200.0);
}

TEST (TileLayoutJson, ToggleBarKeepsItsAlignment)
{
    auto tile = tileFrom (parse (R"({"Type": "VisibilityToggleBar", "Alignment": 33, "IconIds": ["a", "b"]})"));
    const auto json = tile->getLayoutJson();
    // The panel's own keys come after the shared ones, in this order whatever their order in the
    // description.
    EXPECT_EQ (keysOf (json).joinIntoString (","), "Type,StyleData,Font,FontSize,LayoutData,ColourData,IconIds,Alignment");
    EXPECT_EQ ((int) json["Alignment"], 33);
    // The key is written even though the list is empty; the ids from the description are not
    // echoed.
    EXPECT_EQ (json["IconIds"].size(), 0);
}

//==============================================================================
TEST (TileLayoutJson, DeepTreesAreReadOnceAndTooDeepOrLargeOnesAreRefused)
{
    // Each container refreshes only the containers right below it; before, a
    // refresh ran once per container above, which doubled with every level.
    auto chain = [] (int depth)
    {
        // Builds the text from the inside out. A depth of 0 is just the note, and a depth of 2 is
        // a HorizontalTile holding a VerticalTile that holds the note, so depth equals the number
        // of containers.
        juce::String text = R"({"Type": "Note"})";

        for (int i = 0; i < depth; ++i)
            text = R"({"Type": ")" + juce::String (i % 2 == 0 ? "VerticalTile" : "HorizontalTile") + R"(", "Content": [)" + text + "]}";

        return text;
    };

    auto countContainers = [] (FloatingTile& root)
    {
        int n = 0;

        // Follows only the first child at each level, which is enough for the single-child chains
        // built above. The loop has no step of its own: the body moves t on, and the walk ends at
        // a content that is no container or at a container without children.
        for (auto* t = &root; t != nullptr;)
        {
            auto* c = dynamic_cast<FloatingTileContainer*> (t->getCurrentContent());

            if (c == nullptr)
                break;

            ++n;
            t = c->getNumComponents() > 0 ? c->getComponent (0) : nullptr;
        }

        return n;
    };

    // A chain exactly at the limit must be accepted, both by the text parser and by the tile.
    auto deep = tileFrom (parse (chain (FloatingTileContainer::maxNestingDepth)));
    EXPECT_EQ (countContainers (*deep), FloatingTileContainer::maxNestingDepth);

    // One level more is refused whole (a description held in memory can nest
    // deeper than text may): the tile keeps what it had.
    auto tooDeep = tileFrom (juce::JSON::parse (chain (40)));
    // A constructor has no result to return, so the refusal shows as a new tile that holds the
    // placeholder instead of a partly built tree.
    EXPECT_EQ (countContainers (*tooDeep), 0);
    EXPECT_NE (dynamic_cast<EmptyComponent*> (tooDeep->getCurrentContent()), nullptr);

    // The text is taken before the refused call, so comparing it afterwards shows that the depth
    // was checked before anything was replaced.
    const auto before = juce::JSON::toString (deep->getLayoutJson(), true);
    EXPECT_TRUE (deep->setContent (juce::JSON::parse (chain (FloatingTileContainer::maxNestingDepth + 1))).failed());
    EXPECT_EQ (juce::JSON::toString (deep->getLayoutJson(), true), before);

    // The limit counts the containers above the tile too.
    auto* inner = deep.get();

    // Each step goes from a tile to the first child of its container, so after ten steps inner has
    // ten containers above it.
    for (int i = 0; i < 10; ++i)
        inner = dynamic_cast<FloatingTileContainer*> (inner->getCurrentContent())->getComponent (0);

    // Ten containers above plus maxNestingDepth - 10 in the description is exactly the limit, so
    // this is accepted.
    EXPECT_TRUE (inner->setContent (juce::JSON::parse (chain (FloatingTileContainer::maxNestingDepth - 10))).wasOk());
    // This tile has one container above it, so a description of the full depth comes to one over
    // the limit.
    inner = dynamic_cast<FloatingTileContainer*> (deep->getCurrentContent())->getComponent (0);
    EXPECT_TRUE (inner->setContent (juce::JSON::parse (chain (FloatingTileContainer::maxNestingDepth))).failed());

    // More than a thousand tiles in one description are refused too, also
    // when a container reads them directly.
    juce::String wide = R"({"Type": "HorizontalTile", "Content": [)";

    // The notes alone number maxTilesPerDescription, and the HorizontalTile around them is a tile
    // as well, so the description is one over.
    for (int i = 0; i < FloatingTile::maxTilesPerDescription; ++i)
        wide << (i > 0 ? "," : "") << R"({"Type": "Note"})";

    wide << "]}";
    auto large = tileFrom (parse (R"({"Type": "VerticalTile", "Content": [{"Type": "Note"}]})"));
    // The text itself passes parse: the number of tiles is checked when the description is
    // applied, not when it is parsed.
    EXPECT_TRUE (large->setContent (parse (wide)).failed());

    auto* columns = dynamic_cast<VerticalTile*> (large->getCurrentContent());
    ASSERT_NE (columns, nullptr);
    // This path returns no result, so the refusal can only be seen in the one child that is still
    // there.
    columns->fromDynamicObject (parse (wide));
    EXPECT_EQ (columns->getNumComponents(), 1);
}

TEST (TileLayoutJson, TextFromOutsideIsGuardedBeforeParsing)
{
    struct Case
    {
        juce::String text;
        bool ok;
    };

    // The cases sit on both sides of each limit: a whole number may have 19 digits but not 20, an
    // exponent 10 but not 11, and arrays may nest 100 deep but not 101. Digits inside quoted text
    // do not count, even after an escaped quote. JUCE's parser calls itself for each nested array,
    // so the 100000 brackets must be turned away before it runs.
    const Case cases[] = {
        { R"({"Size": 123456789012345678})", true },
        { R"({"Size": 1234567890123456789})", true },
        { R"({"Size": 12345678901234567890})", false },
        { R"({"Size": -99999999999999999999999})", false },
        { R"({"Size": 1.5e123456789})", true },
        { R"({"Size": 1.5e1234567890})", true },
        { R"({"Size": 1.5e12345678901})", false },
        { R"({"Size": 1.5E-12345678901})", false },
        { R"({"Title": "12345678901234567890123456789"})", true },
        { R"({"Title": "\"1234567890123456789012345"})", true },
        { R"({'a': 1})", false },
        { "{\"a\": '123456789012345678901234\\'5'}", true },
        { juce::String::repeatedString ("[", 100) + juce::String::repeatedString ("]", 100), true },
        { juce::String::repeatedString ("[", 101) + juce::String::repeatedString ("]", 101), false },
        { juce::String::repeatedString ("[", 100000), false },
        { "\"" + juce::String::repeatedString ("[", 1000) + "\"", false },
        { "", true },
    };

    for (const auto& c : cases)
    {
        juce::var result;
        // Only the start of the text goes into the failure message, since one case is 100000
        // characters long.
        EXPECT_EQ (FloatingTile::parseLayoutJson (c.text, result).wasOk(), c.ok) << c.text.substring (0, 60);
    }
}

// A property named by an empty text has no identifier: JUCE's parser asserted
// on making one, as soon as it had read the name, whatever came after it.
// Such a layout is refused with a reason; empty texts as values, and names of
// blanks, are read as before.
TEST (TileLayoutJson, APropertyWithoutANameIsRefusedWithoutAssertion)
{
    // An empty name is refused whether a colon follows at once, after blanks or a line break, or
    // not at all. Escaped quotes within a value, as in "\"\":", must not be mistaken for one.
    const struct
    {
        const char* text;
        bool ok;
    } cases[] = {
        { R"({"": 1})", false },
        { R"({"Type": "Note", "" : "x"})", false },
        { R"({"Type": "Note", "LayoutData": {"ID": "n", "":
            2}})", false },
        { R"({"Content": [{"Type": "Note"}, {"": {}}]})", false },
        { R"({"Type": "Note", "" })", false },
        { R"({"Type": "Note", "", "Title": "x"})", false },
        { R"({"Content": [{"" "Note"}]})", false },
        { R"({"")", false },
        { R"({"Title": "", "Type": "Note"})", true },
        { R"({"Title": "\"\":", "StyleData": {"a": ["", ""]}})", true },
        { R"({" ": 1})", true },
    };

    for (const auto& c : cases)
    {
        // Must exist before the parse call to catch what that call raises. A new one for each case
        // keeps an assertion from being blamed on a later text.
        test::JuceAssertionTrap assertions;
        juce::var result;
        const auto r = FloatingTile::parseLayoutJson (c.text, result);
        EXPECT_EQ (r.wasOk(), c.ok) << c.text;

        // Fixing the message shows that the text was refused for its empty name and not for some
        // other syntax error.
        if (! c.ok)
            EXPECT_EQ (r.getErrorMessage(), "The JSON text holds a property without a name") << c.text;

        const auto fired = assertions.takeFired();
        EXPECT_TRUE (fired.isEmpty()) << c.text << ": " << fired.joinIntoString (", ");
    }
}

TEST (TileLayoutJson, PropertyTablesByIndex)
{
    auto tile = tileFrom ({});
    auto* content = tile->getCurrentContent();

    // The position in this list is the index used by the property functions. It differs from the
    // order of writing, where the font keys come before the layout and the colours.
    const juce::StringArray contentIds { "Type", "Title", "StyleData", "ColourData", "LayoutData", "Font", "FontSize" };
    const juce::StringArray layoutIds { "ID", "Size", "Folded", "Visible", "ForceFoldButton", "ForceShowTitle", "MinSize" };
    // These positions are also the colour ids: 0 is "bgColour" and 4 is "itemColour3".
    const juce::StringArray colourIds { "bgColour", "textColour", "itemColour1", "itemColour2", "itemColour3" };

    // Taking the common base class lets the same walk read the tables of the content, its layout
    // and its colours.
    auto idsOf = [] (const ObjectWithDefaultProperties& p)
    {
        juce::StringArray ids;

        for (int i = 0; i < p.getNumDefaultableProperties(); ++i)
            ids.add (p.getDefaultablePropertyId (i).toString());

        return ids;
    };

    EXPECT_EQ (idsOf (*content), contentIds);
    EXPECT_EQ (idsOf (tile->getLayoutData()), layoutIds);
    EXPECT_EQ (idsOf (content->getColourHolder()), colourIds);

    EXPECT_TRUE (content->getDefaultProperty (FloatingTileContent::Type).isVoid());
    EXPECT_TRUE (content->getDefaultProperty (FloatingTileContent::LayoutData).isVoid());
    EXPECT_EQ (content->getDefaultProperty (FloatingTileContent::Font).toString(), "Oxygen Bold");
    EXPECT_TRUE (content->getDefaultProperty (FloatingTileContent::FontSize).isDouble());
    // Index 7 is one past the last entry. Both lookups must tolerate it and answer with a void
    // value and an invalid id.
    EXPECT_TRUE (content->getDefaultProperty (7).isVoid());
    EXPECT_FALSE (content->getDefaultablePropertyId (7).isValid());
    // The default is held as text in the form a layout uses, not as a number.
    EXPECT_EQ (content->getColourHolder().getDefaultProperty (4).toString(), "99ffffff");

    FloatingTile rows (nullptr, nullptr, parse (R"({"Type": "HorizontalTile"})"));
    auto* container = rows.getCurrentContent();
    // A container adds its own entries after the seven shared ones, so the shared indices keep
    // their meaning. Index 7, invalid for a plain content, is "Dynamic" here, and the first
    // invalid index moves to 9.
    EXPECT_EQ (container->getNumDefaultableProperties(), 9);
    EXPECT_EQ (container->getDefaultablePropertyId (7).toString(), "Dynamic");
    EXPECT_EQ (container->getDefaultablePropertyId (8).toString(), "Content");
    EXPECT_FALSE (container->getDefaultablePropertyId (9).isValid());
}
