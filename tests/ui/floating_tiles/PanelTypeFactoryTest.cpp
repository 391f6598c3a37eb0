/*
 * Checks the table that turns panel ids into content objects, icon numbers and icon drawings. A
 * factory starts empty and has to be filled with the full or the frontend set before it can create
 * anything. Ids it does not know then fall back to the empty panel. The last test goes through
 * whole tiles, whose icon is looked up by following their first children down to a leaf.
 */
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTileContainer.h"
#include "ui/floating_tiles/PanelTypes.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{

// Keeps the order of the factory's list, so comparing the result checks the registration order as
// well as the content.
juce::StringArray idTexts (const FloatingTileContent::ContentFactory& f)
{
    juce::StringArray ids;

    for (const auto& id : f.getIdList())
        ids.add (id.toString());

    return ids;
}

// Shared by two tests: it is the whole frontend registration and also the middle block of the full
// one, so a panel added there has to be entered here once, in its place.
const juce::StringArray frontendSet { "Empty", "PresetBrowser", "AboutPagePanel", "Keyboard", "PerformanceLabel",
                                      "MidiOverlayPanel", "ActivityLed", "CustomSettings", "MidiSources",
                                      "MidiChannelList", "TooltipPanel", "MidiLearnPanel", "FrontendMacroPanel",
                                      "AudioAnalyser", "Waveform", "FilterDisplay", "DraggableFilterPanel",
                                      "MPEPanel", "AHDSRGraph", "MarkdownPanel" };

} // namespace

TEST (PanelTypeFactory, TheFullSetInRegistrationOrderWithIcons)
{
    FloatingTileContent::ContentFactory f;
    f.registerAllPanelTypes();

    juce::StringArray expected { "Spacer", "VisibilityToggleBar", "HorizontalTile", "VerticalTile", "Tabs", "Note",
                                 "RLottieDevPanel", "ExpansionEditBar", "ImagePool", "MidiFilePool", "AudioFilePool",
                                 "SampleMapPool" };
    expected.addArray (frontendSet);
    expected.addArray ({ "PopupButton", "InterfacePanel", "SampleMapBrowser", "GlobalConnectorStreamingSampler",
                         "TableEditor", "SliderPackEditor", "Plotter", "Markdown Editor" });

    // An exact comparison of 12 + 20 + 8 = 40 ids; a missing, additional or moved registration
    // fails here.
    EXPECT_EQ (idTexts (f), expected);

    // Numbers are not unique, as MarkdownPanel and Markdown Editor share 62. The last three ids
    // are not registered and give 0: lookup is case-sensitive, and the beginning of a longer id is
    // not a match.
    const std::pair<const char*, int> icons[] = {
        { "Spacer", 2 }, { "VisibilityToggleBar", 3 }, { "HorizontalTile", 5 }, { "VerticalTile", 6 }, { "Tabs", 7 },
        { "Note", 8 }, { "RLottieDevPanel", 32 }, { "ExpansionEditBar", 38 }, { "ImagePool", 42 }, { "MidiFilePool", 46 },
        { "AudioFilePool", 43 }, { "SampleMapPool", 45 }, { "Empty", 1 }, { "PresetBrowser", 15 }, { "AboutPagePanel", 56 },
        { "Keyboard", 12 }, { "PerformanceLabel", 48 }, { "MidiOverlayPanel", 13 }, { "ActivityLed", 49 },
        { "CustomSettings", 52 }, { "MidiSources", 54 }, { "MidiChannelList", 55 }, { "TooltipPanel", 53 },
        { "MidiLearnPanel", 11 }, { "FrontendMacroPanel", 14 }, { "AudioAnalyser", 29 }, { "Waveform", 58 },
        { "FilterDisplay", 63 }, { "DraggableFilterPanel", 64 }, { "MPEPanel", 65 }, { "AHDSRGraph", 59 },
        { "MarkdownPanel", 62 }, { "PopupButton", 47 }, { "InterfacePanel", 25 }, { "SampleMapBrowser", 57 },
        { "GlobalConnectorStreamingSampler", 16 }, { "TableEditor", 26 }, { "SliderPackEditor", 27 }, { "Plotter", 28 },
        { "Markdown Editor", 62 },
        { "NoSuchPanel", 0 }, { "keyboard", 0 }, { "GlobalConnector", 0 },
    };

    for (const auto& [id, icon] : icons)
        EXPECT_EQ (f.getIconNumber (juce::Identifier (id)), icon) << id;

    // Every registered class reports the id it is registered under.
    FloatingTile parent (nullptr, nullptr);

    for (const auto& id : f.getIdList())
    {
        // createContent() hands over a raw pointer that the caller owns, so each content is
        // deleted before the next is made and before the parent tile goes.
        std::unique_ptr<FloatingTileContent> c (f.createContent (id, &parent));
        ASSERT_NE (c, nullptr);
        // If a class reported another id than the one it is registered under, a layout saved with
        // it would come back as a different panel.
        EXPECT_EQ (c->getTypeId(), id);
        EXPECT_EQ (c->getParentTile(), &parent);
        EXPECT_NE (FloatingTileContent::asComponent (c.get()), nullptr);
    }
}

TEST (PanelTypeFactory, TheFrontendSetAloneFallsBackToEmpty)
{
    FloatingTileContent::ContentFactory f;
    f.registerFrontendPanelTypes();
    EXPECT_EQ (idTexts (f), frontendSet);

    FloatingTile parent (nullptr, nullptr);

    // Tabs and Spacer exist in the full set only, so here they are treated like an id that no set
    // has.
    for (const auto* id : { "NoSuchPanel", "Tabs", "Spacer" })
    {
        std::unique_ptr<FloatingTileContent> c (f.createContent (juce::Identifier (id), &parent));
        EXPECT_NE (dynamic_cast<EmptyComponent*> (c.get()), nullptr) << id;
    }

    // An empty factory creates nothing.
    FloatingTileContent::ContentFactory none;
    // The fallback is itself a registered type. Without any registration even asking for Empty
    // gives null, so callers cannot count on getting a content.
    EXPECT_EQ (none.createContent (juce::Identifier ("Empty"), &parent), nullptr);
}

TEST (PanelTypeFactory, IconPathsExistForTheDrawnMotifsOnly)
{
    for (int icon : { 2, 3, 5, 6, 7, 8, 15, 16, 26, 27, 28, 62 })
    {
        const auto p = FloatingTileContent::ContentFactory::getIconPath (icon);
        EXPECT_FALSE (p.isEmpty()) << icon;
        // Drawings are made for a 24 x 24 area; one unit of overhang is allowed on each side, so
        // bounds may run from -1 to 25.
        EXPECT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, 24.0f, 24.0f).expanded (1.0f).contains (p.getBounds())) << icon;
    }

    // Having an icon number does not mean having a drawing: Keyboard uses 12, which is in this
    // list. Such numbers, like negative or far too large ones, give an empty path instead of
    // failing.
    for (int icon : { -1, 0, 1, 4, 11, 12, 13, 14, 25, 29, 32, 38, 42, 43, 45, 46, 47, 48, 49, 52, 53, 54, 55, 56,
                      57, 58, 59, 63, 64, 65, 66, 1000 })
        EXPECT_TRUE (FloatingTileContent::ContentFactory::getIconPath (icon).isEmpty()) << icon;

    // Each motif is its own drawing.
    EXPECT_NE (FloatingTileContent::ContentFactory::getIconPath (5).toString(),
               FloatingTileContent::ContentFactory::getIconPath (6).toString());
}

TEST (PanelTypeFactory, TheIconOfATileIsThatOfItsFirstLeaf)
{
    // Paths are compared through their text form, which is equal for the same drawing.
    auto iconText = [] (int number) { return FloatingTileContent::ContentFactory::getIconPath (number).toString(); };

    juce::var description;
    ASSERT_TRUE (FloatingTile::parseLayoutJson (R"({"Type": "VerticalTile", "Content": [
        {"Type": "HorizontalTile", "Content": [{"Type": "Note"}, {"Type": "Spacer"}]},
        {"Type": "Keyboard"}]})", description).wasOk());

    FloatingTile tile (nullptr, nullptr, description);
    // The search goes from the VerticalTile to its first child, the HorizontalTile, and on to that
    // one's first child, the Note. The result is icon 8, not 6 or 5 of the containers.
    EXPECT_EQ (tile.getContentFactory().getIconOfTile (tile).toString(), iconText (8));

    FloatingTile emptyColumns (nullptr, nullptr, juce::JSON::parse (R"({"Type": "VerticalTile"})"));
    // A container without children counts as the leaf itself and shows its own icon, 6.
    EXPECT_EQ (emptyColumns.getContentFactory().getIconOfTile (emptyColumns).toString(), iconText (6));

    FloatingTile keyboard (nullptr, nullptr, juce::JSON::parse (R"({"Type": "Keyboard"})"));
    // The leaf is found, but its number 12 has no drawing, so the path is empty.
    EXPECT_TRUE (keyboard.getContentFactory().getIconOfTile (keyboard).isEmpty());

    FloatingTile placeholder (nullptr, nullptr);
    EXPECT_TRUE (placeholder.getContentFactory().getIconOfTile (placeholder).isEmpty());
}
