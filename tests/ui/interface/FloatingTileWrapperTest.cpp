/*
 * Shows one script floating tile in a live interface, changes its properties from the script side,
 * ticks the dispatcher by hand and looks at the panel the tile then holds. A rebuild is seen
 * through a SafePointer to the old panel, which turns null when that panel is deleted and stays
 * set when the change left it alone. The fixture's helpers look up wrapper, tile and panel anew on
 * each call, so they follow a rebuild, but they need show() to have run first.
 */
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
#include "tests/ui/interface/LiveInterfaceFixture.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "ui/interface/FloatingTileWrapper.h"

namespace taiv::test
{
namespace
{

using FloatingTileWrapper = ScriptCreatedComponentWrappers::FloatingTileWrapper;

/** A floating tile "T" shown live. */
struct FloatingTileWrapperFixture : public LiveInterfaceFixture
{
    FloatingTileWrapper* wrapper() { return dynamic_cast<FloatingTileWrapper*> (live->getWrapperFor ("T")); }
    FloatingTile* tile() { return dynamic_cast<FloatingTile*> (liveComponent ("T")); }
    juce::Component* panel() { return tile() != nullptr ? tile()->getCurrentFloatingPanel() : nullptr; }
    FloatingTileContent* content_() { return dynamic_cast<FloatingTileContent*> (panel()); }

    ScriptingApi::Content::ScriptFloatingTile* scriptTile()
    {
        return dynamic_cast<ScriptingApi::Content::ScriptFloatingTile*> (sc ("T"));
    }

    // Without content this is an empty string, so a missing panel fails a comparison with a type
    // name and is not dereferenced.
    juce::String panelType() { return content_() != nullptr ? content_()->getTypeId().toString() : juce::String(); }
};

TEST_F (FloatingTileWrapperFixture, TheTileIsBuiltFromTheContentDataAndRebuiltOnAType)
{
    show ("const t = Content.addFloatingTile(\"T\", 10, 10);\nt.set(\"ContentType\", \"Keyboard\");");
    EXPECT_TRUE (ScriptCreatedComponentWrapper::hasWrapperForType ("ScriptFloatingTile"));
    ASSERT_NE (tile(), nullptr);
    EXPECT_EQ (tile()->getName(), "T");
    EXPECT_FALSE (tile()->isOpaque());
    EXPECT_EQ (panelType(), "Keyboard");

    set ("T", "ContentType", "PresetBrowser");
    tick();
    EXPECT_EQ (panelType(), "PresetBrowser");

    // An unknown name gives the framework's fallback panel, not a crash.
    set ("T", "ContentType", "NoSuchPanel");
    tick();
    EXPECT_NE (content_(), nullptr);
}

TEST_F (FloatingTileWrapperFixture, ColoursRebuildButItemColour3AloneDoesNot)
{
    show ("const t = Content.addFloatingTile(\"T\", 0, 0);\nt.set(\"ContentType\", \"Keyboard\");");
    juce::Component::SafePointer<juce::Component> before (panel());

    // 0xff123456 is above the largest signed 32-bit int, so the cast to int64 keeps the ARGB value
    // positive.
    set ("T", "itemColour3", (juce::int64) 0xff123456);
    tick();
    EXPECT_NE (before.getComponent(), nullptr);

    set ("T", "bgColour", (juce::int64) 0xff00ff00);
    tick();
    EXPECT_EQ (before.getComponent(), nullptr);
    ASSERT_NE (content_(), nullptr);
    EXPECT_EQ (content_()->getStyleColour (FloatingTileContent::ColourHolder::bgColour), juce::Colour (0xff00ff00));
    EXPECT_EQ (content_()->getStyleColour (FloatingTileContent::ColourHolder::itemColour3), juce::Colour (0xff123456))
        << "the rebuild shows the colour that came alone before";
}

TEST_F (FloatingTileWrapperFixture, DataAndFontRebuildThePanel)
{
    show ("const t = Content.addFloatingTile(\"T\", 0, 0);\nt.set(\"ContentType\", \"Keyboard\");");

    for (auto* c : { "Data", "Font", "FontSize" })
    {
        // Taken anew in each pass, since the panel of the pass before is deleted by then.
        juce::Component::SafePointer<juce::Component> before (panel());
        set ("T", c, juce::String (c) == "Data" ? juce::var ("{\"Type\": \"AboutPagePanel\"}")
                                               : (juce::String (c) == "Font" ? juce::var ("Oxygen") : juce::var (20)));
        tick();
        EXPECT_EQ (before.getComponent(), nullptr) << c;
    }

    // The type in the JSON of "Data" wins over the "ContentType" of Keyboard, and the two font
    // rebuilds that follow keep it.
    EXPECT_EQ (panelType(), "AboutPagePanel");
}

TEST_F (FloatingTileWrapperFixture, TheValueRebuildsOnlyWithUpdateAfterInit)
{
    show ("const t = Content.addFloatingTile(\"T\", 0, 0);\nt.set(\"ContentType\", \"Keyboard\");");
    juce::Component::SafePointer<juce::Component> before (panel());
    // Called on the wrapper directly, so no tick is needed. "updateAfterInit" still has its
    // default here, which lets the value rebuild the panel.
    wrapper()->updateValue (1);
    EXPECT_EQ (before.getComponent(), nullptr);

    set ("T", "updateAfterInit", false);
    tick();
    // The pointer is null after the first rebuild. It is set again after the tick, so that
    // whatever the property change itself does to the panel is over.
    before = panel();
    wrapper()->updateValue (2);
    EXPECT_NE (before.getComponent(), nullptr);
}

TEST_F (FloatingTileWrapperFixture, ALocalLookAndFeelDrawsTheTileAndItsPanel)
{
    show ("const laf = Content.createLocalLookAndFeel();\n"
          "const t = Content.addFloatingTile(\"T\", 0, 0);\nt.set(\"ContentType\", \"Keyboard\");\n"
          "t.setLocalLookAndFeel(laf);");
    ASSERT_NE (panel(), nullptr);
    auto* laf = &tile()->getLookAndFeel();
    EXPECT_NE (dynamic_cast<ScriptingObjects::ScriptedLookAndFeel::LocalLaf*> (laf), nullptr);
    // The addresses are compared: the panel has to be drawn by the very object the tile uses, not
    // by a second one of the same type.
    EXPECT_EQ (&panel()->getLookAndFeel(), laf);

    live = nullptr; // the look-and-feel goes after the components that use it
}

TEST_F (FloatingTileWrapperFixture, PaintsOffTheDesktop)
{
    auto& cc = show ("const t = Content.addFloatingTile(\"T\", 0, 0);\nt.set(\"ContentType\", \"Keyboard\");");
    const auto image = paintComponent (cc);
    EXPECT_EQ (image.getWidth(), cc.getWidth());
    EXPECT_EQ (tile()->getParentComponent(), &cc);
}

} // namespace
} // namespace taiv::test
