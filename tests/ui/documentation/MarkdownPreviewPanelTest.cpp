/*
 * Checks a documentation panel that lives in a floating tile and is set up from a property object:
 * its property table, what it writes back, and how the values reach the viewer it contains. Tests
 * go through makePanel(), which builds the panel, gives it a size, reads the properties and pumps
 * messages, and then look at the viewer or at the object written out. A server address takes a
 * longer way: it reaches the controller's shared documentation holder when the panel is shown and
 * starts an update there. That test replaces the updater's fetch functions, so no request leaves
 * the process.
 */
#include "controller/MainController.h"
#include "ui/InterfaceHooks.h"
#include "ui/ProjectDocDatabaseHolder.h"
#include "ui/documentation/DocUpdater.h"
#include "ui/documentation/MarkdownPreviewPanel.h"
#include "ui/floating_tiles/FloatingTile.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <limits>

namespace taiv::test
{
namespace
{

// The properties keep the order of the list. An empty list gives an object without properties, not
// a void value, so reading it still counts as a read in which every property takes its default.
juce::var objectWith (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();

    for (const auto& [key, value] : properties)
        o->setProperty (key, value);

    return juce::var (o);
}

/** A controller whose interface makes the project's documentation, and a tile for the panel. */
struct PanelFixture : public ::testing::Test
{
    PanelFixture()
    {
        registerInterfaceHooks();
        root.setSize (1000, 600);
    }

    // Panels made by a test are gone by now. What they left on the message loop is delivered while
    // the controller and the tile still exist.
    ~PanelFixture() override { pumpMessages(); }

    // Reading the properties comes before the pump, and the first read is the one that shapes the
    // viewer. A second fromDynamicObject() alters what is written out but leaves the viewer as it
    // is. The caller owns the panel and must release it before the fixture ends, as it refers to
    // the root tile.
    std::unique_ptr<MarkdownPreviewPanel> makePanel (const juce::var& properties)
    {
        auto panel = std::make_unique<MarkdownPreviewPanel> (&root);
        panel->setSize (1000, 600);
        panel->fromDynamicObject (properties);
        pumpMessages();
        return panel;
    }

    MainController mc;
    FloatingTile root { &mc, nullptr };
};

} // namespace

TEST_F (PanelFixture, PropertyIdsAndDefaultsByIndex)
{
    MarkdownPreviewPanel panel (&root);

    // Index 15 is one past the end: with 15 properties the last valid index is 14. It must give an
    // empty id and a void value instead of failing. The indexes below 7 are not covered here.
    const struct
    {
        int index;
        const char* id;
        juce::var defaultValue;
    } cases[] = {
        { 7, "ShowToc", true },
        { 8, "ShowSearch", true },
        { 9, "ShowBack", true },
        { 10, "BoldFontName", "" },
        { 11, "FixTocWidth", -1 },
        { 12, "StartURL", "/" },
        { 13, "ServerUpdateURL", "" },
        { 14, "CustomContent", "" },
        { 15, "", {} },
    };

    EXPECT_EQ (panel.getNumDefaultableProperties(), 15);
    EXPECT_EQ (panel.getTypeId().toString(), "MarkdownPanel");

    for (const auto& c : cases)
    {
        EXPECT_EQ (panel.getDefaultablePropertyId (c.index).toString(), c.id) << c.index;
        // Values are compared as text, so true is compared as "1" and -1 as "-1".
        EXPECT_EQ (panel.getDefaultProperty (c.index).toString(), c.defaultValue.toString()) << c.index;
    }
}

TEST_F (PanelFixture, WritesAllEightPanelKeysInOrderEvenAtTheirDefaults)
{
    {
        // The default "/" is applied by reading an object, not by the constructor, so a panel that
        // never read one writes an empty start page.
        MarkdownPreviewPanel unread (&root);
        EXPECT_EQ (unread.toDynamicObject()["StartURL"].toString(), "") << "never read: an empty start";
    }

    auto panel = makePanel (objectWith ({}));
    const auto object = panel->toDynamicObject();
    auto* o = object.getDynamicObject();
    ASSERT_NE (o, nullptr);

    juce::StringArray keys;

    for (const auto& p : o->getProperties())
        keys.add (p.name.toString());

    const juce::StringArray panelKeys { "ShowBack", "ShowSearch", "ShowToc", "BoldFontName",
                                        "FixTocWidth", "StartURL", "ServerUpdateURL", "CustomContent" };
    // Other keys may stand in front, so the panel's own are compared from the end. With ten keys
    // in all, the first of these eight would be at index 2.
    ASSERT_GE (keys.size(), panelKeys.size());

    for (int i = 0; i < panelKeys.size(); ++i)
        EXPECT_EQ (keys[keys.size() - panelKeys.size() + i], panelKeys[i]);

    EXPECT_EQ (object["StartURL"].toString(), "/");
    EXPECT_EQ ((int) object["FixTocWidth"], -1);
    EXPECT_TRUE ((bool) object["ShowToc"]);
    EXPECT_FALSE (o->hasProperty ("Title")) << "the tile content's own defaults are left out";
}

TEST_F (PanelFixture, ViewOptionsFollowTheThreeFlags)
{
    // The cases show how the number is put together: 8 is there in all of them, search adds 4,
    // back adds 2 and the tree adds 64. Search or back alone is enough for 128. With all three
    // flags that is 8 + 4 + 2 + 64 + 128 = 206.
    const struct
    {
        bool search, back, toc;
        int expected;
    } cases[] = {
        { true, true, true, 206 },
        { false, false, false, 8 },
        { true, false, false, 8 | 4 | 128 },
        { false, true, false, 8 | 2 | 128 },
        { false, false, true, 8 | 64 },
    };

    for (const auto& c : cases)
    {
        auto panel = makePanel (objectWith ({ { "ShowSearch", c.search }, { "ShowBack", c.back }, { "ShowToc", c.toc } }));
        ASSERT_NE (panel->getPreview(), nullptr);
        EXPECT_EQ (panel->getPreview()->viewOptions, c.expected);
    }
}

TEST_F (PanelFixture, TheViewerTakesTheTilesColoursTreeWidthAndCustomText)
{
    auto panel = makePanel (objectWith ({ { "FixTocWidth", 120 }, { "CustomContent", "# Hello\nCustom words" },
                                          { "StartURL", "/elsewhere" } }));
    auto* preview = panel->getPreview();
    ASSERT_NE (preview, nullptr);

    EXPECT_EQ (preview->toc.fixedWidth, 120);
    EXPECT_EQ (preview->toc.bgColour.getARGB(), 0xff222222u);
    EXPECT_EQ (preview->internalComponent.styleData.headlineColour, 0xff90ffb1u);
    EXPECT_EQ (preview->internalComponent.styleData.linkColour, 0xff708090u);
    EXPECT_EQ (preview->renderer.getMarkdownText(), "# Hello\nCustom words");
    // The custom text and a start page are both given; the text wins and no link is followed.
    EXPECT_FALSE (preview->renderer.getLastLink().isValid()) << "custom content: the start page is not used";
    EXPECT_EQ (preview->toc.getBounds().getWidth(), 120);
    EXPECT_EQ (preview->getBounds(), root.getContentBounds());

    // Reading again changes what is written, not the viewer shown.
    panel->fromDynamicObject (objectWith ({ { "FixTocWidth", 50 } }));
    // The same viewer object is kept, so pointers to it stay valid across a second read.
    EXPECT_EQ (panel->getPreview(), preview);
    EXPECT_EQ (preview->toc.fixedWidth, 120);
    EXPECT_EQ ((int) panel->toDynamicObject()["FixTocWidth"], 50);

    // The panel fills with its (transparent) background; the viewer paints over it.
    juce::Image image (juce::Image::ARGB, 1000, 600, true);
    {
        // The block ends the Graphics object before the pixels are read.
        juce::Graphics g (image);
        panel->paintEntireComponent (g, false);
    }
    // The tree is 120 pixels wide, so x = 5 lies inside it, and y = 300 is well below the top bar.
    EXPECT_EQ (image.getPixelAt (5, 300).getARGB(), 0xff222222u) << "the contents tree";
}

TEST_F (PanelFixture, ATreeWidthThatIsNoIntIsAutomaticOrClamped)
{
    // Converting such a double straight to int is undefined, so the value has to be checked first.
    // 2147483648 is one more than the largest int and is clamped; -2147483649 is one less than the
    // smallest and becomes automatic, like the other negative values here. Infinity is automatic
    // with either sign, unlike a huge finite width. A fraction is cut off: 140.5 gives 140.
    const struct { double width; int expected; } cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), -1 },
        { std::numeric_limits<double>::infinity(), -1 },
        { -std::numeric_limits<double>::infinity(), -1 },
        { 1.0e300, largestLayoutPixels },
        { -1.0e300, -1 },
        { 2147483648.0, largestLayoutPixels },
        { -2147483649.0, -1 },
        { 140.5, 140 },
    };

    for (const auto& c : cases)
    {
        auto panel = makePanel (objectWith ({ { "FixTocWidth", c.width } }));
        EXPECT_EQ (panel->getFixTocWidth(), c.expected) << c.width;
    }
}

TEST_F (PanelFixture, OnlyAWebsiteLikeServerAddressReachesTheHolder)
{
    auto* holder = mc.getProjectDocHolder();
    ASSERT_NE (holder, nullptr);
    const auto before = holder->getBaseURL();

    // The fast update a new address starts asks this instead of the network.
    auto asked = std::make_shared<juce::StringArray>();
    // The lambdas are stored in the holder, so they share ownership of the list instead of
    // referring to a local variable.
    holder->prepareUpdater = [asked] (DocUpdater& u)
    {
        // An empty answer and a failed download let the update come to its end without any data.
        u.fetchText = [asked] (const juce::URL& url) { asked->add (url.toString (false)); return juce::String(); };
        u.fetchFile = [] (const juce::URL&, const juce::File&) { return false; };
    };

    auto ignored = makePanel (objectWith ({ { "ServerUpdateURL", "not a site" } }));
    // Hiding first makes sure that the next call is a real change of visibility, because
    // setVisible() does nothing when the state stays the same.
    ignored->setVisible (false);
    ignored->setVisible (true);
    EXPECT_EQ (holder->getBaseURL().toString (true), before.toString (true));

    auto used = makePanel (objectWith ({ { "ServerUpdateURL", "https://docs.example.com/" } }));
    EXPECT_EQ (holder->getBaseURL().toString (true), before.toString (true)) << "not shown yet";
    // The address is handed over here, not while the properties are read. A panel that is never
    // shown leaves the shared holder alone.
    used->setVisible (true);
    EXPECT_EQ (holder->getBaseURL().toString (false), "https://docs.example.com/");
    // False means that nothing changed, so no second update is started. The single request checked
    // at the end depends on this.
    EXPECT_FALSE (holder->setServerUpdateURL (juce::URL ("https://docs.example.com/"))) << "the same address again";

    // The address started one fast update, which asked the server for its hashes.
    const Watchdog watchdog ("the fast update's end", 60);

    // The updater takes itself out of the holder, which may need both its own thread and the
    // message loop, so the wait serves the two in turn.
    while (holder->getFastUpdater() != nullptr)
    {
        pumpMessages();
        juce::Thread::yield();
    }

    EXPECT_EQ (holder->getFastUpdater(), nullptr) << "it deletes itself when done";
    // The request is the base address with "cache/hash.json" added. One entry means that nothing
    // else was asked for after the empty answer.
    EXPECT_EQ (asked->joinIntoString (","), "https://docs.example.com/cache/hash.json");
}

} // namespace taiv::test
