/*
 * Drives a markdown object through its script methods and checks what its draw action, and the
 * renderer inside that action, hold afterwards. Style, text, bounds and image provider calls end
 * up in one action, which the tests reach with getAction(). The order of calls matters:
 * setTextBounds measures the text and style set before it, and the layout counts as changed until
 * the action has painted.
 */
#include "tests/scripting/graphics/GraphicsFixture.h"

#include "scripting/graphics/MarkdownObject.h"

namespace taiv::test
{
namespace
{

using MarkdownObject = ScriptingObjects::MarkdownObject;

struct MarkdownObjectFixture : public GraphicsFixture
{
    juce::var m (const char* method, std::initializer_list<juce::var> args = {}) { return call (*markdown, method, args); }

    // The Ptr holds a reference for the whole test, so a temporary juce::var around the object can
    // go without deleting it.
    MarkdownObject::Ptr markdown = new MarkdownObject (nullptr);
};

TEST_F (MarkdownObjectFixture, AFreshObjectHasTheDefaultStyleAndAStyleSetResetsMissingKeys)
{
    EXPECT_EQ (markdown->getObjectName().toString(), "MarkdownRenderer");
    EXPECT_EQ (markdown->getDebugName(), "MarkdownRenderer");

    auto style = m ("getStyleData");
    EXPECT_EQ ((double) style["FontSize"], 18.0);
    EXPECT_EQ ((juce::int64) style["bgColour"], (juce::int64) 4281545523);
    EXPECT_EQ (style["UseSpecialBoldFont"], juce::var (false));

    juce::StringArray keys;

    for (auto& p : style.getDynamicObject()->getProperties())
        keys.add (p.name.toString());

    // Joining the keys compares their order as well as their names; a key added to the style has
    // to be added here in its place.
    EXPECT_EQ (keys.joinIntoString (" "), "Font BoldFont FontSize bgColour codeBgColour linkBgColour textColour codeColour "
                                          "linkColour tableHeaderBgColour tableLineColour tableBgColour headlineColour UseSpecialBoldFont");

    auto* changed = new juce::DynamicObject();
    changed->setProperty ("textColour", (juce::int64) 0xFF00FF00);
    changed->setProperty ("UseSpecialBoldFont", true);
    m ("setStyleData", { juce::var (changed) });
    EXPECT_EQ ((juce::int64) m ("getStyleData")["textColour"], (juce::int64) 0xFF00FF00);

    // Only FontSize is given: a new style replaces the previous one instead of being merged into
    // it, so the green text and the bold flag set above must be gone.
    auto* sizeOnly = new juce::DynamicObject();
    sizeOnly->setProperty ("FontSize", 24);
    m ("setStyleData", { juce::var (sizeOnly) });

    style = m ("getStyleData");
    EXPECT_EQ ((double) style["FontSize"], 24.0);
    EXPECT_EQ ((juce::int64) style["textColour"], (juce::int64) 0xFFFFFFFF) << "every colour back to its default";
    EXPECT_EQ ((juce::int64) style["headlineColour"], (juce::int64) 0xFF90FFB1);
    EXPECT_EQ (style["UseSpecialBoldFont"], juce::var (false));
}

TEST_F (MarkdownObjectFixture, TextBoundsGiveTheHeightForTheWidthAndReuseIt)
{
    m ("setText", { "# Headline\n\n" + juce::String::repeatedString ("some words ", 40) });

    const auto height = (double) m ("setTextBounds", { array ({ 0, 0, 300, 0 }) });
    EXPECT_GT (height, 18.0);
    EXPECT_TRUE (markdown->getAction()->renderer.wasLayoutChanged());

    juce::Image image (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (image);
    // Painting clears the changed flag. Without it the flag would still be set from the first
    // bounds, and the check for the same width below could not tell whether a second layout took
    // place.
    markdown->getAction()->perform (g);
    EXPECT_FALSE (markdown->getAction()->renderer.wasLayoutChanged());

    // Position and height differ but the width is 300 again, so the height returned is the earlier
    // one, while the area takes over the four new numbers.
    EXPECT_EQ ((double) m ("setTextBounds", { array ({ 50, 70, 300, 20 }) }), height);
    EXPECT_FALSE (markdown->getAction()->renderer.wasLayoutChanged()) << "same width: no new layout";
    EXPECT_EQ (markdown->getAction()->area, juce::Rectangle<float> (50, 70, 300, 20));

    // A style with a bigger font parses the text again: the page grows.
    auto* big = new juce::DynamicObject();
    big->setProperty ("FontSize", 36);
    m ("setStyleData", { juce::var (big) });
    EXPECT_GT ((double) m ("setTextBounds", { array ({ 0, 0, 300, 0 }) }), height);

    // Three numbers are no rectangle: the area becomes empty and the height is the one for width
    // 0.
    EXPECT_EQ ((double) m ("setTextBounds", { array ({ 0, 0, 300 }) }), (double) markdown->getAction()->renderer.getHeightForWidth (0.0f));
    EXPECT_TRUE (markdown->getAction()->area.isEmpty());
}

TEST_F (MarkdownObjectFixture, APathEntryDrawsItsPathAtTheHintedWidth)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("Type", "Path");
    entry->setProperty ("URL", "/Icons/Star");
    auto* square = new ScriptingObjects::PathObject (nullptr);
    square->getPath().addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    entry->setProperty ("Data", juce::var (square));
    entry->setProperty ("Colour", (juce::int64) 0xFFFF0000);

    auto* other = new juce::DynamicObject(); // an image entry without reference: never an image
    other->setProperty ("URL", "/Icons/Star");

    // The entry without a Type comes first and has the same URL, so the lookup has to go past it
    // to reach the path entry.
    m ("setImageProvider", { array ({ juce::var (other), juce::var (entry) }) });

    auto& renderer = markdown->getAction()->renderer;
    ASSERT_EQ (renderer.getNumImageProviders(), 1);
    auto* provider = dynamic_cast<MarkdownObject::ScriptedImageProvider*> (renderer.getImageProvider (0));
    ASSERT_NE (provider, nullptr);
    EXPECT_EQ (provider->getPriority(), 5);
    EXPECT_EQ (provider->getId().toString(), "ScriptedImageProvider");
    EXPECT_EQ (provider->getNumEntries(), 2);

    // 50% of the 400 given is 200, and the square path keeps its proportions, hence 200 high. The
    // link is in lower case and the entry's URL is not, so the match does not depend on case.
    const auto half = provider->getImage (DocLink ({}, "/icons/star:50%"), 400.0f);
    EXPECT_EQ (half.getWidth(), 200);
    EXPECT_EQ (half.getHeight(), 200);
    EXPECT_EQ (half.getPixelAt (100, 100), juce::Colours::red);

    EXPECT_EQ (provider->getImage (DocLink ({}, "/icons/star:5px"), 400.0f).getWidth(), 10) << "never below 10";
    EXPECT_EQ (provider->getImage (DocLink ({}, "/icons/star:900px"), 400.0f).getWidth(), 400) << "never above the width";
    EXPECT_FALSE (provider->getImage (DocLink ({}, "/icons/moon"), 400.0f).isValid());
    EXPECT_FALSE (provider->getImage (DocLink ({}, "/icons/star:0px"), 400.0f).isValid());

    // The page asks through the provider; a new provider replaces it.
    m ("setText", { "![star](/Icons/Star:50%)" });
    // The hint makes the image 200 high at width 400; the 30 above it gives 230.
    EXPECT_EQ ((double) m ("setTextBounds", { array ({ 0, 0, 400, 400 }) }), 230.0) << "an image keeps 30 above it";

    // The clone belongs to the caller. It is taken before the next call, which replaces the
    // provider that the raw pointer refers to.
    std::unique_ptr<MarkdownParser::ImageProvider> copy (provider->clone (&renderer));
    EXPECT_EQ (dynamic_cast<MarkdownObject::ScriptedImageProvider*> (copy.get())->getNumEntries(), 2);

    // A value that is no array still installs a provider, one without entries, which is then
    // fetched afresh from the renderer.
    m ("setImageProvider", { 5 });
    ASSERT_EQ (renderer.getNumImageProviders(), 1);
    EXPECT_EQ (dynamic_cast<MarkdownObject::ScriptedImageProvider*> (renderer.getImageProvider (0))->getNumEntries(), 0);
}

TEST_F (MarkdownObjectFixture, DrawMarkdownTextRecordsTheObjectsOwnAction)
{
    g ("drawMarkdownText", { juce::var (markdown.get()) });
    g ("drawMarkdownText", { juce::var (markdown.get()) });
    ASSERT_EQ (recorded().size(), 2);
    // Both entries are the object's action itself and not copies, so a later change to that action
    // reaches what is already recorded.
    EXPECT_EQ (recorded()[0].get(), markdown->getAction());
    EXPECT_EQ (recorded()[1].get(), markdown->getAction());
}

} // namespace
} // namespace taiv::test
