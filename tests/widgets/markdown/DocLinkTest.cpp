/*
 * Checks how a link text is split into type, url, anchor and extra text, and how the result is
 * resolved against a root folder on disk. The first test uses an empty root, so types follow from
 * the text alone. The second builds a small folder tree and reads pages through it, including
 * links that try to climb out of the root. The last measures how the allocations of reading a page
 * grow with its length.
 */
#include "widgets/markdown/MarkdownParser.h"

#include "tests/support/LinearWork.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace taiv::test
{
namespace
{

TEST (DocLink, ClassifiesAndSplitsLinkTexts)
{
    // Page urls are lower-cased, get dashes for spaces and a leading slash, and lose ".md":
    // "Getting Started/01 Intro.md#My Section" becomes "/getting-started/01-intro" with
    // "#my-section". An anchor that stands alone keeps its case and spaces. A colon splits off the
    // extra text, which for a web address takes the port with it. The scheme is matched in lower
    // case, so "HTTPS:" is split at its colon like a page name.
    const struct { const char* text; DocLink::LinkType type; const char* url; const char* anchor; const char* extra; } cases[] = {
        { "", DocLink::NoLink, "", "", "" },
        { "#Intro Part", DocLink::LocalAnchor, "", "#Intro Part", "" },
        { "Getting Started/01 Intro.md#My Section", DocLink::Unresolved, "/getting-started/01-intro", "#my-section", "" },
        { "scriptnode/list/core/gain/", DocLink::Unresolved, "/scriptnode/list/core/gain", "", "" },
        { "/page:some extra", DocLink::Unresolved, "/page", "", "some extra" },
        { "https://example.org:8080/x", DocLink::WebAddress, "https://example.org", "", "8080/x" },
        { "https://example.org/a#b", DocLink::WebAddress, "https://example.org/a#b", "", "" },
        { "HTTPS://Example.org", DocLink::Unresolved, "/https", "", "//Example.org" },
        { "/images/icon_play", DocLink::IconRef, "/images/icon_play", "", "" },
        { "Pic.PNG", DocLink::BitmapImage, "/pic.png", "", "" },
        { "/a/b.svg:50%", DocLink::VectorImage, "/a/b.svg", "", "50%" },
        { "a//", DocLink::Unresolved, "/a", "", "" },
    };

    for (const auto& c : cases)
    {
        const DocLink l ({}, c.text);
        EXPECT_EQ (l.getType(), c.type) << c.text;
        EXPECT_EQ (l.toString (DocLink::PathOnly), c.url) << c.text;
        EXPECT_EQ (l.getAnchor(), c.anchor) << c.text;
        EXPECT_EQ (l.getExtraText(), c.extra) << c.text;
    }

    EXPECT_EQ (DocLink ({}, "/page:some extra").toString (DocLink::Complete), "/page:some extra");
    EXPECT_EQ (DocLink ({}, "#Intro Part").toString (DocLink::AnchorName), "Intro Part");
    // A local anchor has no page, so its HTML path is the bare anchor name.
    EXPECT_EQ (DocLink ({}, "#Intro Part").toString (DocLink::HtmlPath), "Intro Part");
    EXPECT_EQ (DocLink ({}, "/images/icon_play").toString (DocLink::IconName), "play");
    EXPECT_EQ (DocLink ({}, "/images/icon_play").toString (DocLink::HtmlPath), "images/icon_play.png");
    EXPECT_EQ (DocLink ({}, "/a/getting-started").titleFromPath(), "Getting Started");
    EXPECT_EQ (DocLink::Helpers::prettifyName ("my_page"), "My_page");
    // One call takes off one trailing slash, while a link made from the same text ends up as "/a"
    // in the table above.
    EXPECT_EQ (DocLink::Helpers::getSanitizedFilename ("a//"), "a/");
    EXPECT_EQ (DocLink::Helpers::getSanitizedFilename ("What (is) [it]?"), "what-is-it");
    EXPECT_EQ (MarkdownParser::normaliseLinkPath ("Low Pass"), "/low-pass");

    const DocLink l ({}, "/x");
    // withAnchor returns a changed copy and leaves l alone, so the three checks do not depend on
    // each other. A "#" is added when it is not there, and an empty anchor removes the old one.
    EXPECT_EQ (l.withAnchor ("members").getAnchor(), "#members");
    EXPECT_EQ (l.withAnchor ("#x").getAnchor(), "#x");
    EXPECT_EQ (l.withAnchor ("#x").withAnchor ({}).getAnchor(), "");

    // The sign carries the unit: pixels are positive and percentages become negative fractions, so
    // 50% is -0.5. Sizes are limited to 1e6 before that conversion, so "-1e300%" becomes -1e6 /
    // -100 = 1e4. Values that are not finite count as 0.
    EXPECT_FLOAT_EQ (MarkdownParser::parseSizeHint ("50%"), -0.5f);
    EXPECT_FLOAT_EQ (MarkdownParser::parseSizeHint ("5px"), 5.0f);
    EXPECT_FLOAT_EQ (MarkdownParser::parseSizeHint ("120"), 120.0f);
    EXPECT_FLOAT_EQ (MarkdownParser::parseSizeHint ("1e99999px"), 0.0f) << "an infinity is no size";
    EXPECT_FLOAT_EQ (MarkdownParser::parseSizeHint ("1e300"), 1.0e6f);
    EXPECT_FLOAT_EQ (MarkdownParser::parseSizeHint ("-1e300%"), 1.0e4f);
    EXPECT_FLOAT_EQ (MarkdownParser::parseSizeHint ("nan"), 0.0f);
}

TEST (DocLink, ResolvesBelowItsRootIgnoringCaseAndNeverOutside)
{
    PrivateTempFolder temp;
    const auto root = temp.get().getChildFile ("docs");
    // Urls are lower case; the files on disk need not be.
    root.getChildFile ("Getting-Started").createDirectory();
    root.getChildFile ("Getting-Started/Readme.md").replaceWithText ("---\nkeywords: Start here\n---\nbody");
    root.getChildFile ("Getting-Started/Intro.md").replaceWithText ("intro\r\n");
    root.getChildFile ("scripting/api").createDirectory();
    root.getChildFile ("scripting/api.md").replaceWithText ("a\n---\nb\n---\nc");
    root.getChildFile ("Notes.MD").replaceWithText ("notes");
    root.getChildFile ("empty").createDirectory();
    // This file really exists one level above the root, so a link that got out would return
    // "outside" and not just an empty text.
    temp.get().getChildFile ("secret.md").replaceWithText ("outside");

    const DocLink folder (root, "Getting Started");
    EXPECT_EQ (folder.getType(), DocLink::PageFolder);
    EXPECT_EQ (folder.toString (DocLink::HtmlPath), "getting-started/index.html");
    // The folder's text comes from its Readme.md, and the body starts after the header block. The
    // header's keywords serve as the link text below.
    EXPECT_EQ (folder.toString (DocLink::FileBody), "body");
    EXPECT_EQ (folder.toString (DocLink::MarkdownLinkText), "[Start here](/getting-started)");

    const DocLink page (root, "Getting Started/Intro#Part One");
    EXPECT_EQ (page.getType(), DocLink::PageFile);
    EXPECT_EQ (page.toString (DocLink::HtmlPath), "getting-started/intro.html#part-one");
    // Windows line ends are turned into "\n" on reading.
    EXPECT_EQ (page.toString (DocLink::FileContent), "intro\n");

    const DocLink api (root, "/scripting/api.md");
    EXPECT_EQ (api.getType(), DocLink::PageFolder) << "the folder wins over its file";
    EXPECT_EQ (DocLink (root.getChildFile ("scripting"), "api").toString (DocLink::FileBody), "") << "a folder without readme";

    const DocLink notes (root, "Notes.MD");
    EXPECT_EQ (notes.getType(), DocLink::PageFile);
    EXPECT_EQ (notes.toString (DocLink::HtmlPath), "notes.html") << "the second sanitising drops the lowered \".md\"";
    EXPECT_TRUE (notes.fileExists());

    const DocLink empty (root, "empty");
    EXPECT_EQ (empty.getType(), DocLink::PageFolder);
    // The readme's path is given even though the file does not exist; reading it then yields an
    // empty text.
    EXPECT_EQ (empty.toFile (DocLink::MarkdownSource), root.getChildFile ("empty/Readme.md"));
    EXPECT_EQ (empty.toString (DocLink::FileContent), "");

    // The image is not on disk either: the name is extended with ".png" without looking for the
    // file.
    EXPECT_EQ (DocLink (root, "/images/icon_play").toFile (DocLink::ImageSource), root.getChildFile ("images/icon_play.png"));

    // A link that climbs out of its root is unresolved and reads nothing.
    for (const auto* text : { "../secret", "/a/../../secret", "..", "Getting Started/../../secret.md" })
    {
        // The four texts climb directly, through a folder that does not exist, to the parent
        // itself, and through one that does exist.
        const DocLink outside (root, text);
        EXPECT_EQ (outside.getType(), DocLink::Unresolved) << text;
        EXPECT_EQ (outside.toString (DocLink::FileContent), "") << text;
        EXPECT_FALSE (outside.fileExists()) << text;
        // Both directions are covered: neither the place to write the HTML nor the source to read
        // may be derived from such a link.
        EXPECT_EQ (outside.toFile (DocLink::HtmlExport, root), juce::File()) << text;
        EXPECT_EQ (outside.toFile (DocLink::MarkdownSource), juce::File()) << text;
    }
}

// A linked page's Windows line ends became "\n" one at a time, a copy of the
// whole text for each.
TEST (DocLink, APagesContentIsReadInWorkInLineWithItsLength)
{
    PrivateTempFolder temp;

    // For eight times the input, linear work gives a ratio near 8, while a copy of the whole text
    // per line would push it towards 64.
    const auto ratio = allocationRatioForEightTimesTheInput ([&] (int scale) -> std::function<void()>
    {
        const auto root = temp.get().getChildFile ("docs" + juce::String (scale));
        root.createDirectory();
        root.getChildFile ("Long.md").replaceWithText (juce::String::repeatedString ("A line of the page\r\n", 300 * scale));

        // The file is written and the link resolved before this function is returned, so it holds
        // just the read. It owns a copy of the link, as the locals around it are gone by the time
        // it runs.
        return [link = DocLink (root, "Long"), scale]
        {
            // A line has 18 characters and two for its end; one of those is dropped, which leaves
            // 19. At scale 1 that makes 19 * 300 = 5700.
            EXPECT_EQ (link.toString (DocLink::FileContent).length(), 19 * 300 * scale);
        };
    });

    EXPECT_LT (ratio, linearWorkBound);
}

} // namespace
} // namespace taiv::test
