/*
 * Runs look-and-feel functions written in script for the table editor, slider pack, envelope
 * graph, table list and preset browser, and checks both what the functions receive and which
 * pixels change. A test builds its script, often with recordAndFill or recordOnly, compiles it
 * through localLaf, wraps the object in a SLAF::LocalLaf, and then paints a component or calls a
 * draw method directly. Recording functions store their property object in Globals under their own
 * name, where global, globalJson and keysOf read it back, so reading has to follow the draw call.
 * A fill in a known colour shows that a function ran, and untouched pixels show that nothing else
 * was drawn.
 */
#include "tests/scripting/look_and_feel/LafFixture.h"

#include "scripting/api/ScriptTableListModel.h"
#include "scripting/graphics/PathObject.h"
#include "tests/support/MessageLoop.h"
#include "widgets/data_editors/AhdsrGraph.h"
#include "widgets/data_editors/SliderPack.h"
#include "widgets/data_editors/TableEditor.h"

#include <functional>

namespace taiv::test
{
namespace
{
using LafEditors = LafFixture;

/** Registers each name with a function that keeps its property object under
    Globals[name] and fills everything with the colour. */
juce::String recordAndFill (std::initializer_list<const char*> names, const char* colour = "0xffff0000")
{
    juce::String s;

    // The name is pasted in twice, as the registered string and as the Globals property, so it has
    // to be a valid script identifier. "drawTablePath" gives laf.registerFunction("drawTablePath",
    // function(g, obj) { Globals.drawTablePath = obj; g.fillAll(0xffff0000); });
    for (auto* n : names)
        s << "laf.registerFunction(\"" << n << "\", function(g, obj) { Globals." << n << " = obj; g.fillAll(" << colour
          << "); });\n";

    return s;
}

/** Registers each name with a function that only keeps its property object. */
juce::String recordOnly (std::initializer_list<const char*> names)
{
    // Leaving out the fill keeps the pixels as they were, so a test can tell that a registered
    // function stands in for the built-in drawing instead of adding to it.
    juce::String s;

    for (auto* n : names)
        s << "laf.registerFunction(\"" << n << "\", function(g, obj) { Globals." << n << " = obj; });\n";

    return s;
}

// A value that holds no path object gives a rectangle of negative size. An empty path has all-zero
// bounds, so a missing path cannot pass for an empty one in a comparison.
juce::Rectangle<float> pathBoundsOf (const juce::var& v)
{
    if (auto* p = dynamic_cast<ScriptingObjects::PathObject*> (v.getObject()))
        return p->getPath().getBounds();

    return { -1.0f, -1.0f, -1.0f, -1.0f };
}
} // namespace

//==============================================================================
TEST_F (LafEditors, TableEditorDrawsThroughTheScript)
{
    auto* o = localLaf (recordAndFill ({ "drawTableBackground" })
                        + recordOnly ({ "drawTablePath", "drawTablePoint", "drawTableRuler" }));
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    SampleLookupTable::Ptr table (new SampleLookupTable());
    // The type string given here is expected back as parentType, which is why the editor is made a
    // child of the tile before it is painted.
    TestTile tile ("TableEditor");
    TableEditor te (nullptr, table.get());
    te.setName ("T1");
    te.setColour (TableEditor::bgColour, juce::Colour (0xff102030));
    te.setColour (TableEditor::fillColour, juce::Colour (0xff405060));
    tile.addAndMakeVisible (te);
    tile.setSize (200, 100);
    te.setBounds (tile.getLocalBounds());
    te.setSpecialLookAndFeel (&laf, false);
    pumpMessages();

    // The background function fills everything; path, points and ruler draw nothing.
    const auto img = paint (te);
    EXPECT_TRUE (areaIs (img, { 0, 0, 200, 100 }, juce::Colour (0xffff0000)));

    // Joining the names checks their order as well as their presence, so adding, renaming or
    // moving a property fails here.
    EXPECT_EQ (keysOf ("drawTableBackground").joinIntoString (" "),
               "area id position enabled bgColour itemColour itemColour2 textColour parentType parentName");
    const auto bg = global ("drawTableBackground");
    EXPECT_EQ (bg["id"].toString(), "T1");
    // Colours are compared as 64-bit integers because an opaque ARGB value does not fit a signed
    // 32-bit int: 0xff102030 is 4279246896, which would turn negative.
    EXPECT_EQ ((juce::int64) bg["bgColour"], (juce::int64) 0xff102030);
    EXPECT_EQ ((juce::int64) bg["itemColour"], (juce::int64) 0xff405060);

    // A colour the editor does not hold itself arrives as 0.
    for (auto [name, id] : { std::pair<const char*, int> { "itemColour2", TableEditor::lineColour },
                             std::pair<const char*, int> { "textColour", TableEditor::rulerColour } })
    {
        // isColourSpecified looks only at the component itself, while findColour would go on to a
        // look-and-feel. Asking the editor first keeps the expectation right whether or not its
        // constructor sets these two colours.
        const auto expected = te.isColourSpecified (id) ? (juce::int64) te.findColour (id).getARGB() : (juce::int64) 0;
        EXPECT_EQ ((juce::int64) bg[name], expected) << name;
    }
    EXPECT_EQ (bg["parentType"].toString(), "TableEditor");
    EXPECT_TRUE ((bool) bg["enabled"]);

    EXPECT_EQ (keysOf ("drawTablePath").joinIntoString (" "),
               "path area lineThickness enabled bgColour itemColour itemColour2 textColour parentType parentName");
    // The recorded path has to match the editor's own curve in position and size, so a path
    // rescaled or moved on its way to the script would fail.
    EXPECT_EQ (pathBoundsOf (global ("drawTablePath")["path"]), te.getCurvePath().getBounds());
    EXPECT_DOUBLE_EQ ((double) global ("drawTablePath")["lineThickness"], (double) te.getLineThickness());

    EXPECT_EQ (keysOf ("drawTablePoint").joinIntoString (" "),
               "tablePoint isEdge hover clicked enabled bgColour itemColour itemColour2 textColour parentType parentName");
    // A later call overwrites the same Globals entry, so these two lines look at the point painted
    // last.
    EXPECT_TRUE ((bool) global ("drawTablePoint")["isEdge"]);
    EXPECT_FALSE ((bool) global ("drawTablePoint")["clicked"]);

    EXPECT_EQ (keysOf ("drawTableRuler").joinIntoString (" "),
               "area position lineThickness enabled bgColour itemColour itemColour2 textColour parentType parentName");

    // Disabled through its parent.
    tile.setEnabled (false);
    // The editor's own flag is still set, but Component::isEnabled also asks the parents. Painting
    // again is what refreshes the recorded object.
    paint (te);
    EXPECT_FALSE ((bool) global ("drawTableBackground")["enabled"]);

    // Drops the editor's pointer to laf while laf still exists. Both are locals, and a component
    // must not be left pointing at a look-and-feel that has been destroyed.
    te.setSpecialLookAndFeel (nullptr, false);
}

TEST_F (LafEditors, TableEditorWithoutABackgroundFunctionLeavesItUndrawn)
{
    auto* o = localLaf (recordOnly ({ "drawTableRuler" }));
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);
    // Holds even though the script registers only the ruler function and none for the path.
    EXPECT_TRUE (laf.shouldClosePath());

    SampleLookupTable::Ptr table (new SampleLookupTable());
    TableEditor te (nullptr, table.get());
    te.setSize (200, 100);
    te.setColour (TableEditor::bgColour, juce::Colour (0xff00ff00));
    te.setUseCustomColours (true);

    // The editor's own look fills its background; the scripted one has no default for it.
    auto ownImg = paint (te);
    // Both paints are probed in the same 10 by 10 patch, so the look-and-feel is the only thing
    // that changes between the two results.
    EXPECT_TRUE (areaIs (ownImg, { 20, 2, 10, 10 }, juce::Colour (0xff00ff00)));

    te.setSpecialLookAndFeel (&laf, false);
    const auto img = paint (te);
    EXPECT_TRUE (areaIs (img, { 20, 2, 10, 10 }, juce::Colours::transparentBlack));
    // Proves that the scripted look was in use. Without this, the clear patch above could also
    // come from a paint that never reached the script.
    EXPECT_FALSE (global ("drawTableRuler").isVoid());

    te.setSpecialLookAndFeel (nullptr, false);
}

//==============================================================================
TEST_F (LafEditors, SliderPackDrawsThroughTheScript)
{
    auto* o = localLaf (recordAndFill ({ "drawSliderPackBackground" })
                        + recordOnly ({ "drawSliderPackFlashOverlay", "drawSliderPackRightClickLine",
                                        "drawSliderPackTextPopup", "drawLinearSlider" }));
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    SliderPackData::Ptr data (new SliderPackData());
    data->setNumSliders (4);
    // Bar 2 gets a value of its own so that the flash overlay below can be seen to look it up by
    // index. 0.75 is exact in a float, so it survives the change to double unaltered.
    data->setValue (2, 0.75f, juce::dontSendNotification);
    SliderPack pack (data.get());
    pack.setName ("SP");
    // This colour is expected back as textColour. The other three colours in the expected JSON are
    // not set by the test.
    pack.setColour (juce::Slider::trackColourId, juce::Colour (0xff0000ff));
    pack.setSize (80, 40);
    pack.setSpecialLookAndFeel (&laf, false);

    // Background filled by the script; the bars (drawn by drawLinearSlider) draw nothing.
    const auto img = paint (pack);
    EXPECT_TRUE (areaIs (img, { 0, 0, 80, 40 }, juce::Colour (0xffff0000)));

    // The colours the pack's constructor set count as its own.
    EXPECT_EQ (globalJson ("drawSliderPackBackground"), juce::JSON::toString (juce::JSON::parse (
        juce::String (R"({"id": "SP", "bgColour": )") + juce::String ((juce::int64) 0x22000000)
        + R"(, "itemColour": )" + juce::String ((juce::int64) 0x99ffffff)
        + R"(, "itemColour2": )" + juce::String ((juce::int64) 0x33ffffff)
        + R"(, "textColour": )" + juce::String ((juce::int64) 0xff0000ff)
        + R"(, "numSliders": 4, "displayIndex": -1, "area": [0.0, 0.0, 80.0, 40.0]})"), true));

    data->setDisplayedIndex (3);
    paint (pack);
    // The same property was -1 in the first paint, before any index was displayed.
    EXPECT_EQ ((int) global ("drawSliderPackBackground")["displayIndex"], 3);

    // The image starts cleared and is shared by the three direct calls below, so one check at the
    // end covers them all.
    juce::Image overlay (juce::Image::ARGB, 80, 40, true);
    juce::Graphics g (overlay);

    // The flashing bar's index, not the displayed one; the whole column as area.
    laf.drawSliderPackFlashOverlay (g, pack, 2, { 40, 10, 20, 30 }, 0.5f);
    EXPECT_EQ (keysOf ("drawSliderPackFlashOverlay").joinIntoString (" "),
               "id bgColour itemColour itemColour2 textColour numSliders displayIndex value intensity area");
    const auto flash = global ("drawSliderPackFlashOverlay");
    EXPECT_EQ ((int) flash["displayIndex"], 2);
    EXPECT_DOUBLE_EQ ((double) flash["value"], 0.75);
    EXPECT_DOUBLE_EQ ((double) flash["intensity"], 0.5);
    // x 40 and width 20 come from the area passed in, while its y 10 and height 30 are replaced by
    // 0 and 40, the full height of the pack.
    EXPECT_EQ (juce::JSON::toString (flash["area"], true), "[40.0, 0.0, 20.0, 40.0]");

    laf.drawSliderPackRightClickLine (g, pack, { 1.0f, 2.0f, 30.0f, 40.0f });
    EXPECT_EQ (keysOf ("drawSliderPackRightClickLine").joinIntoString (" "),
               "id bgColour itemColour itemColour2 textColour x1 x2 y1 y2");
    const auto line = global ("drawSliderPackRightClickLine");
    // juce::Line takes start x, start y, end x, end y, but the properties run x1, x2, y1, y2. The
    // 2 and the 30 therefore change places between the call and this list.
    EXPECT_EQ (juce::Array<double> ((double) line["x1"], (double) line["x2"], (double) line["y1"], (double) line["y2"]),
               juce::Array<double> (1.0, 30.0, 2.0, 40.0));

    laf.drawSliderPackTextPopup (g, pack, " #1: 0.50 ");
    EXPECT_EQ (keysOf ("drawSliderPackTextPopup").joinIntoString (" "),
               "id bgColour itemColour itemColour2 textColour index value area text");
    // No bar is touched with the mouse in this test, and the index arrives as -1. The text is
    // passed on unchanged, including its outer spaces.
    EXPECT_EQ ((int) global ("drawSliderPackTextPopup")["index"], -1);
    EXPECT_EQ (global ("drawSliderPackTextPopup")["text"].toString(), " #1: 0.50 ");

    // Nothing recorded drew anything.
    EXPECT_TRUE (areaIs (overlay, { 0, 0, 80, 40 }, juce::Colours::transparentBlack));

    pack.setSpecialLookAndFeel (nullptr, false);
}

TEST_F (LafEditors, SliderPackWithoutFunctionsDrawsItsDefaults)
{
    auto* o = localLaf ("");
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    // This pack is built without slider data, so the default flash has to work from the area and
    // intensity alone.
    SliderPack pack;
    pack.setSize (80, 40);

    // The default flash: the value area in white at the intensity.
    juce::Image img (juce::Image::ARGB, 80, 40, true);
    {
        juce::Graphics g (img);
        // Full intensity makes the expected pixels exactly opaque white, so they can be compared
        // without allowing for blending.
        laf.drawSliderPackFlashOverlay (g, pack, 0, { 10, 20, 10, 20 }, 1.0f);
    }
    EXPECT_TRUE (areaIs (img, { 10, 20, 10, 20 }, juce::Colours::white));
    // The strip to the left of the bar, x 0 to 9, must stay clear over the full height.
    EXPECT_TRUE (areaIs (img, { 0, 0, 10, 40 }, juce::Colours::transparentBlack));
}
} // namespace taiv::test

namespace taiv::test
{
//==============================================================================
TEST_F (LafEditors, EnvelopeGraphAreasAndStates)
{
    auto* o = localLaf (recordAndFill ({ "drawAhdsrBackground" }) + recordOnly ({ "drawAhdsrPath", "drawAhdsrBall" }));
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    juce::Component parent;
    parent.setSize (200, 100);
    AhdsrGraph graph;
    // The colour stored under id 2 is expected back as itemColour2.
    graph.setColour (2, juce::Colour (0xff00ff00));
    parent.addAndMakeVisible (graph);
    // The offset of 10, 20 tells the two coordinate systems apart: the background's area is given
    // relative to the parent, as [10, 20, 120, 60], and the ball's relative to the graph, as [0,
    // 0, 120, 60]. At 0, 0 both would look the same.
    graph.setBounds (10, 20, 120, 60);
    graph.setSpecialLookAndFeel (&laf, false);

    // Before the first position: the whole envelope only, with state -1.
    const auto img = paint (graph);
    EXPECT_TRUE (areaIs (img, { 0, 0, 120, 60 }, juce::Colour (0xffff0000)));
    EXPECT_EQ (keysOf ("drawAhdsrBackground").joinIntoString (" "),
               "enabled area bgColour itemColour itemColour2 itemColour3 parentName");
    EXPECT_EQ (juce::JSON::toString (global ("drawAhdsrBackground")["area"], true), "[10.0, 20.0, 120.0, 60.0]");
    EXPECT_EQ ((juce::int64) global ("drawAhdsrBackground")["itemColour2"], (juce::int64) 0xff00ff00);
    EXPECT_EQ (keysOf ("drawAhdsrPath").joinIntoString (" "),
               "enabled isActive path currentState area bgColour itemColour itemColour2 itemColour3 parentName");
    EXPECT_FALSE ((bool) global ("drawAhdsrPath")["isActive"]);
    EXPECT_EQ ((int) global ("drawAhdsrPath")["currentState"], -1);
    EXPECT_EQ (pathBoundsOf (global ("drawAhdsrPath")["path"]), graph.getEnvelopePath().getBounds());
    // A void entry means the ball function has not run at all, so no ball is painted at this
    // stage.
    EXPECT_TRUE (global ("drawAhdsrBall").isVoid());

    // Straight calls: the ball's area is the graph's own, the state truncated.
    graph.setBallPosition (2.75f);
    juce::Image ballImg (juce::Image::ARGB, 120, 60, true);
    juce::Graphics g (ballImg);
    laf.drawAhdsrBall (g, graph, { 30.0f, 40.0f });
    EXPECT_EQ (keysOf ("drawAhdsrBall").joinIntoString (" "),
               "area position currentState enabled bgColour itemColour itemColour2 itemColour3 parentName");
    EXPECT_EQ (juce::JSON::toString (global ("drawAhdsrBall")["area"], true), "[0.0, 0.0, 120.0, 60.0]");
    EXPECT_EQ (juce::JSON::toString (global ("drawAhdsrBall")["position"], true), "[30.0, 40.0]");
    EXPECT_EQ ((int) global ("drawAhdsrBall")["currentState"], 2);

    graph.setSpecialLookAndFeel (nullptr, false);
}

//==============================================================================
TEST_F (LafEditors, TableListRowsAndCells)
{
    auto* o = localLaf (recordAndFill ({ "drawTableRowBackground" }, "0xff0000ff") + recordOnly ({ "drawTableCell" }));
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    ScriptTableListModel::LookAndFeelData data;
    data.bgColour = juce::Colour (0xff112233);
    data.itemColour1 = juce::Colour (0xff445566);
    data.itemColour2 = juce::Colour (0xff778899);
    data.textColour = juce::Colour (0xffaabbcc);

    juce::Image img (juce::Image::ARGB, 100, 20, true);
    juce::Graphics g (img);
    // Calling through the interface type checks that LocalLaf overrides these methods and does not
    // merely offer ones with the same name.
    ScriptTableListModel::LookAndFeelMethods& methods = laf;

    // The method takes only a width and a height, so the script's area starts at 0, 0: 100 and 20
    // become [0, 0, 100, 20].
    methods.drawTableRowBackground (g, data, 4, 100, 20, true);
    EXPECT_TRUE (areaIs (img, { 0, 0, 100, 20 }, juce::Colour (0xff0000ff)));
    EXPECT_EQ (globalJson ("drawTableRowBackground"), juce::JSON::toString (juce::JSON::parse (
        juce::String ("{\"bgColour\": ") + juce::String ((juce::int64) 0xff112233) + ", \"itemColour\": "
        + juce::String ((juce::int64) 0xff445566) + ", \"itemColour2\": " + juce::String ((juce::int64) 0xff778899)
        + ", \"textColour\": " + juce::String ((juce::int64) 0xffaabbcc)
        + ", \"rowIndex\": 4, \"selected\": true, \"area\": [0.0, 0.0, 100.0, 20.0]}"), true));

    // The first column is 0.
    methods.drawTableCell (g, data, "Cell", 2, 0, 60, 20, false, true, false);
    EXPECT_EQ (keysOf ("drawTableCell").joinIntoString (" "),
               "bgColour itemColour itemColour2 textColour text rowIndex columnIndex selected clicked hover area");
    const auto cell = global ("drawTableCell");
    EXPECT_EQ ((int) cell["columnIndex"], 0);
    EXPECT_EQ ((int) cell["rowIndex"], 2);
    EXPECT_TRUE ((bool) cell["clicked"]);
    EXPECT_FALSE ((bool) cell["hover"]);
    EXPECT_EQ (cell["text"].toString(), "Cell");
}

TEST_F (LafEditors, TableListRowWithoutAFunctionIsTheDefault)
{
    auto* o = localLaf ("");
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    ScriptTableListModel::LookAndFeelData data;
    data.bgColour = juce::Colour (0xff000000);

    juce::Image mine (juce::Image::ARGB, 50, 10, true), expected (juce::Image::ARGB, 50, 10, true);
    {
        juce::Graphics g (mine);
        static_cast<ScriptTableListModel::LookAndFeelMethods&> (laf).drawTableRowBackground (g, data, 1, 50, 10, false);
        juce::Graphics e (expected);
        // A plain instance of the base class draws the reference row with the same arguments, so
        // the test does not repeat the default drawing itself.
        ScriptTableListModel::LookAndFeelMethods defaults;
        defaults.drawTableRowBackground (e, data, 1, 50, 10, false);
    }

    // One reference pixel is enough only as long as the default row is a single flat colour. A
    // default with a border or gradient would need a comparison pixel by pixel.
    EXPECT_TRUE (areaIs (mine, { 0, 0, 50, 10 }, expected.getPixelAt (0, 0)));
    // Ties the reference to bgColour. Otherwise two images left blank would match each other and
    // the test would pass without any drawing.
    EXPECT_EQ (expected.getPixelAt (0, 0).getARGB(), 0xff000000u);
}
} // namespace taiv::test

namespace taiv::test
{
//==============================================================================
TEST_F (LafEditors, PresetBrowserItems)
{
    auto* o = localLaf (recordAndFill ({ "drawPresetBrowserTag", "drawPresetBrowserDialog", "drawPresetBrowserListItem" }));
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    // One row per function: name serves as both Globals key and trace label, and keys is the
    // expected property order. The calls capture laf by reference, so the table must not outlive
    // it.
    struct Case
    {
        const char* name;
        std::function<void (juce::Graphics&)> call;
        const char* keys;
    };

    const Case cases[] = {
        { "drawPresetBrowserTag", [&] (juce::Graphics& g) { laf.drawPresetBrowserTag (g, true, false, true, "Bass", { 1, 2, 30, 10 }); },
          "area text blinking value selected bgColour itemColour itemColour2 textColour" },
        { "drawPresetBrowserDialog", [&] (juce::Graphics& g) { laf.drawPresetBrowserDialog (g, { 0, 0, 40, 20 }, {}, "Title", "Msg"); },
          "area labelArea title text bgColour itemColour itemColour2 textColour" },
        { "drawPresetBrowserListItem", [&] (juce::Graphics& g) { laf.drawPresetBrowserListItem (g, 2, 5, "Item", true, { 0, 1, 40, 18 }, true, false); },
          "area columnIndex rowIndex text selected hover bgColour itemColour itemColour2 textColour" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Image img (juce::Image::ARGB, 40, 20, true);
        {
            juce::Graphics g (img);
            c.call (g);
        }

        // fillAll covers the whole clip region and not the area passed to the script, so all 40 by
        // 20 pixels turn red even though the tag's area is only 30 by 10.
        EXPECT_TRUE (areaIs (img, { 0, 0, 40, 20 }, juce::Colour (0xffff0000)));
        EXPECT_EQ (keysOf (c.name).joinIntoString (" "), c.keys);
    }

    EXPECT_EQ (global ("drawPresetBrowserTag")["text"].toString(), "Bass");
    EXPECT_TRUE ((bool) global ("drawPresetBrowserTag")["blinking"]);
    // The empty rectangle passed as the second area still arrives as four zeros and not as a
    // missing property.
    EXPECT_EQ (juce::JSON::toString (global ("drawPresetBrowserDialog")["labelArea"], true), "[0.0, 0.0, 0.0, 0.0]");
    // The call passes 2 and then 5, so the column comes before the row.
    EXPECT_EQ ((int) global ("drawPresetBrowserListItem")["columnIndex"], 2);
    EXPECT_EQ ((int) global ("drawPresetBrowserListItem")["rowIndex"], 5);
    // Nothing in this test sets an item colour, so this is the value a script gets by default.
    EXPECT_EQ ((juce::int64) global ("drawPresetBrowserListItem")["itemColour"], (juce::int64) 0xffffa8a8);

    // The search bar gets the magnifier, fitted into its icon box.
    {
        // Compiling again puts a new object into Globals.laf, so the search bar needs a LocalLaf
        // of its own around that object.
        o = localLaf (recordOnly ({ "drawPresetBrowserSearchBar" }));
        ASSERT_NE (o, nullptr);
        SLAF::LocalLaf searchLaf (*o);
        juce::Image img (juce::Image::ARGB, 40, 30, true);
        juce::Graphics g (img);
        searchLaf.drawPresetBrowserSearchBar (g, { 0, 0, 40, 30 });

        EXPECT_EQ (keysOf ("drawPresetBrowserSearchBar").joinIntoString (" "),
                   "area bgColour itemColour itemColour2 textColour icon");
        const auto icon = pathBoundsOf (global ("drawPresetBrowserSearchBar")["icon"]);
        // The icon box is 6, 5, 18, 18, widened by 0.01 on each side for float rounding. A missing
        // icon gives -1 bounds and falls outside it.
        EXPECT_TRUE (juce::Rectangle<float> (5.99f, 4.99f, 18.02f, 18.02f).contains (icon)) << icon.toString();
        // The longer side has to fill the 18 pixels, so an icon that is merely small enough to fit
        // does not pass.
        EXPECT_NEAR (juce::jmax (icon.getWidth(), icon.getHeight()), 18.0f, 0.01f);
        EXPECT_EQ (icon, SLAF::Laf::createSearchBarIcon().getBounds());
    }
}
} // namespace taiv::test
