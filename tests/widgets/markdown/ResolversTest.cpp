#include "widgets/markdown/MarkdownParser.h"

#include "tests/support/AddressSpaceCap.h"
#include "tests/support/ClaimedImages.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "widgets/PathFactory.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

struct SquareFactory : public PathFactory
{
    juce::Path createPath (const juce::String& name) const override
    {
        juce::Path p;

        if (name == "square")
            p.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);

        return p;
    }
};

TEST (MarkdownResolvers, ServeFoldersFilesAndIcons)
{
    PrivateTempFolder temp;
    const auto root = temp.get();
    root.getChildFile ("guide").createDirectory();
    root.getChildFile ("guide/a-page.md").replaceWithText ("---\nkeywords: A Page\n---\nbody\r\n");
    root.getChildFile ("guide/README.MD").createDirectory(); // a folder named like a readme is skipped too
    root.getChildFile ("guide/b.md").replaceWithText ("b");
    root.getChildFile ("with-readme").createDirectory();
    root.getChildFile ("with-readme/Readme.md").replaceWithText ("# Own page");

    MarkdownParser::FolderTocCreator toc (root);
    EXPECT_EQ (toc.getContent (DocLink (root, "guide")), "## Content of Guide  \n[A Page](/guide/a-page)  \n[B](/guide/b)  \n");
    EXPECT_EQ (toc.getContent (DocLink (root, "with-readme")), "# Own page");
    EXPECT_EQ (toc.getContent (DocLink (root, "guide/b")), "") << "pages are not folders";

    MarkdownParser::FileLinkResolver files (root);
    EXPECT_EQ (files.getContent (DocLink ({}, "/guide/a-page")), "---\nkeywords: A Page\n---\nbody\n");
    EXPECT_EQ (files.getContent (DocLink ({}, "/../outside")), "");

    MarkdownParser p ({});
    p.styleData.textColour = 0xff00ff00;
    MarkdownParser::GlobalPathProvider icons (&p);
    EXPECT_FALSE (icons.getImage (DocLink ({}, "/images/icon_square"), 30.0f).isValid()) << "no factories yet";

    MarkdownParser::GlobalPathProvider::addFactory (std::make_unique<SquareFactory>());
    const auto square = icons.getImage (DocLink ({}, "/images/icon_square:50%"), 40.0f);
    ASSERT_TRUE (square.isValid());
    EXPECT_EQ (square.getWidth(), 20);
    EXPECT_EQ (square.getPixelAt (10, 10), juce::Colour (0xff00ff00));
    EXPECT_EQ (icons.getImage (DocLink ({}, "/images/icon_square"), 2.0f).getWidth(), 10) << "never below 10";
    EXPECT_FALSE (icons.getImage (DocLink ({}, "/images/pic.png"), 30.0f).isValid());
    MarkdownParser::GlobalPathProvider::clearFactories();

    const DocLink folder (root, "guide");
    EXPECT_TRUE (DocLink (root, "guide/b").isBelow (folder));
    EXPECT_FALSE (DocLink (root, "with-readme").isBelow (folder));
    EXPECT_FALSE (DocLink (root, "guide/b").isBelow (DocLink (root, "guide/b")));

    auto moved = DocLink ({}, "/guide/b#x");
    moved.note = "kept";
    const auto rooted = moved.withRoot (root);
    EXPECT_EQ (rooted.getType(), DocLink::PageFile);
    EXPECT_EQ (rooted.getAnchor(), "#x");
    EXPECT_EQ (rooted.note, "kept");
}

TEST (MarkdownResolvers, AVectorImageWithAHugeSizeHintIsClampedBeforeItsSizeIsAnInt)
{
    PrivateTempFolder temp;
    temp.get().getChildFile ("wide.svg").replaceWithText (
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 10\" width=\"100\" height=\"10\">"
        "<rect x=\"0\" y=\"0\" width=\"100\" height=\"10\" fill=\"#ff0000\"/></svg>");

    MarkdownParser::FileBasedImageProvider images (nullptr, temp.get());

    struct Case
    {
        const char* link;
        float width;
        int expectedWidth;
    };

    // A percent hint times the width went to an int unclamped; a percentage
    // never widens past the width asked for.
    const Case cases[] = { { "/wide.svg:50%", 300.0f, 150 },
                           { "/wide.svg:99999999999%", 300.0f, 300 },
                           { "/wide.svg:1e300%", std::numeric_limits<float>::max(), 8192 },
                           { "/wide.svg", 1.0e30f, 8192 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.link);
        const auto image = images.getImage (DocLink (temp.get(), c.link), c.width);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.expectedWidth);
        EXPECT_EQ (image.getHeight(), juce::jmax (1, c.expectedWidth / 10)) << "the height follows the clamped width";
    }
}

TEST (MarkdownResolvers, ThePlaceholderIsAGreyPictureThatSaysEmpty)
{
    MarkdownParser::ImageProvider empty (nullptr);
    EXPECT_FALSE (empty.getImage (DocLink ({}, "/anything.png"), 0.0f).isValid());

    const auto image = empty.getImage (DocLink ({}, "/anything.png"), 120.0f);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 120);
    EXPECT_EQ (image.getHeight(), 40);

    // Grey inside, a black outline; the text sits in the middle.
    EXPECT_TRUE (test::areaIs (image, { 2, 2, 20, 36 }, juce::Colour (0xff808080), 0));
    EXPECT_TRUE (test::areaIs (image, { 98, 2, 20, 36 }, juce::Colour (0xff808080), 0));
    EXPECT_TRUE (test::areaIs (image, { 0, 0, 120, 1 }, juce::Colours::black, 0));
    EXPECT_TRUE (test::areaIs (image, { 0, 0, 1, 40 }, juce::Colours::black, 0));
}

TEST (MarkdownResolvers, TheFileProviderFollowsTheSizeRules)
{
    PrivateTempFolder temp;
    temp.get().getChildFile ("wide.svg").replaceWithText (
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 10\" width=\"100\" height=\"10\">"
        "<rect x=\"0\" y=\"0\" width=\"100\" height=\"10\" fill=\"#ff0000\"/></svg>");

    {
        juce::Image picture (juce::Image::ARGB, 300, 100, true);
        picture.clear (picture.getBounds(), juce::Colours::red);
        juce::FileOutputStream out (temp.get().getChildFile ("pic.png"));
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }

    temp.get().getChildFile ("images").createDirectory();
    temp.get().getChildFile ("pic.png").copyFileTo (temp.get().getChildFile ("images/icon_play.png"));

    MarkdownParser::FileBasedImageProvider images (nullptr, temp.get());

    struct Case
    {
        const char* link;
        float width;
        int expectedWidth; // 0: no image
    };

    const Case cases[] = {
        { "/pic.png", 400.0f, 300 },       // narrower than asked: unchanged
        { "/pic.png", 150.0f, 150 },       // scaled down in proportion
        { "/pic.png:50%", 400.0f, 200 },   // half of the width
        { "/pic.png:200%", 200.0f, 200 },  // a percentage never enlarges
        { "/pic.png:0", 400.0f, 0 },       // a hint that reads as 0
        { "/pic.png:none", 400.0f, 0 },
        { "/pic.png", 0.0f, 0 },
        { "/wide.svg", 0.0f, 10 },         // a drawing is at least 10 wide
        { "/wide.svg:0", 300.0f, 10 },
        { "/wide.svg:200%", 120.0f, 120 },
        { "/images/icon_play", 100.0f, 0 }, // icons come from paths, not files
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.link) + " at " + juce::String (c.width));
        const auto image = images.getImage (DocLink (temp.get(), c.link), c.width);
        EXPECT_EQ (image.isValid() ? image.getWidth() : 0, c.expectedWidth);
    }
}

// A vector image link's file is read as SVG text, or as an image through the
// check: JUCE's drawable loader tried every image reader on it first, so a
// GIF of 35 bytes named ".svg" asked for 17 GB. An SVG's own raster images
// are left out: its parser decodes them with those readers and scales them to
// whatever size the file gives. A bitmap link takes the check as well. The
// child's address space leaves far less than any of these.
TEST (MarkdownResolvers, AnImageLinksFileIsDecodedOnlyWithinTheBounds)
{
    PrivateTempFolder temp;
    const auto write = [&temp] (const char* name, const juce::MemoryBlock& bytes)
    {
        EXPECT_TRUE (temp.get().getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()));
    };
    const auto text = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };

    juce::Image picture (juce::Image::ARGB, 30, 20, true);
    picture.clear (picture.getBounds(), juce::Colours::blue);
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));

    write ("huge.svg", ClaimedImages::gif (65535, 65535));
    write ("wide.svg", ClaimedImages::jpeg (65500, 8196));
    write ("wide.jpg", ClaimedImages::jpeg (65500, 8196));
    write ("holds.svg", text (ClaimedImages::svgHolding (ClaimedImages::gif (65535, 65535))));
    write ("scaled.svg", text (ClaimedImages::svgHolding (png.getMemoryBlock(), 60000, 60000)));
    write ("picture.svg", png.getMemoryBlock());
    write ("marked.svg", text (juce::String::charToString ((juce::juce_wchar) 0xfeff)
                               + ClaimedImages::svgHolding (ClaimedImages::gif (65535, 65535))));

    const struct
    {
        const char* link;
        juce::String logged; // empty: a drawing of the red bar
    } cases[] = {
        { "/huge.svg", ClaimedImages::pastThePixelBound (65535, 65535) },
        { "/wide.svg", ClaimedImages::pastThePixelBound (65500, 8196) },
        { "/wide.jpg", ClaimedImages::pastThePixelBound (65500, 8196) },
        { "/holds.svg", {} },
        { "/scaled.svg", {} },
        { "/marked.svg", {} }, // after a byte order mark
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.link);

        expectInCappedChild (256 << 20, [&temp, &c]
        {
            LogCapture log;
            MarkdownParser::FileBasedImageProvider images (nullptr, temp.get());
            const auto image = images.getImage (DocLink (temp.get(), c.link), 300.0f);

            if (c.logged.isNotEmpty())
                return ! image.isValid() && log.lines == juce::StringArray ("The image of \"" + juce::String (c.link) + "\" " + c.logged);

            return image.getWidth() == 300 && image.getPixelAt (150, 15) == juce::Colours::red && log.lines.isEmpty();
        });
    }

    // An image file under a vector image's name is drawn as before.
    MarkdownParser::FileBasedImageProvider images (nullptr, temp.get());
    const auto drawn = images.getImage (DocLink (temp.get(), "/picture.svg"), 90.0f);
    ASSERT_TRUE (drawn.isValid());
    EXPECT_EQ (drawn.getWidth(), 90);
    EXPECT_EQ (drawn.getPixelAt (45, drawn.getHeight() / 2), juce::Colours::blue);
}

// A drawing whose links lead back to themselves is drawn without them: JUCE's
// SVG parser followed them until the stack overflowed (the child ended in
// SIGSEGV). A use that names a shape, through another use or not, and a clip
// path of shapes still draw.
TEST (MarkdownResolvers, AVectorImageWhoseLinksLeadBackIsDrawnWithoutThem)
{
    PrivateTempFolder temp;
    const auto write = [&temp] (const juce::String& name, const juce::String& svg)
    {
        EXPECT_TRUE (temp.get().getChildFile (name).replaceWithText (svg));
    };

    const auto drawings = ClaimedImages::drawingsWhoseLinksLeadBack();

    for (size_t i = 0; i < drawings.size(); ++i)
    {
        SCOPED_TRACE (drawings[i].what);
        const auto link = "/loop" + juce::String ((int) i) + ".svg";
        write (link.substring (1), drawings[i].svg);

        expectInCappedChild (256 << 20, [&temp, link]
        {
            MarkdownParser::FileBasedImageProvider images (nullptr, temp.get());
            const auto image = images.getImage (DocLink (temp.get(), link), 300.0f);
            return image.getWidth() == 300 && image.getPixelAt (150, 15) == juce::Colours::red;
        });
    }

    // What the links draw where they lead somewhere: a square of blue through
    // two uses at the bar's right end, the bar's left half clipped to a square
    // of green through a use.
    write ("kept.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 100 10\""
                       " width=\"100\" height=\"10\"><defs><rect id=\"s\" x=\"90\" y=\"0\" width=\"10\" height=\"10\"/>"
                       "<clipPath id=\"c\"><use xlink:href=\"#s2\"/></clipPath></defs>"
                       "<rect id=\"s2\" x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#00ff00\"/>"
                       "<rect x=\"0\" y=\"0\" width=\"50\" height=\"10\" fill=\"#ff0000\" clip-path=\"url(#c)\"/>"
                       "<use id=\"u1\" xlink:href=\"#s\"/><use xlink:href=\"#u1\" fill=\"#0000ff\"/></svg>");

    MarkdownParser::FileBasedImageProvider images (nullptr, temp.get());
    const auto kept = images.getImage (DocLink (temp.get(), "/kept.svg"), 100.0f);
    ASSERT_EQ (kept.getWidth(), 100);
    EXPECT_EQ (kept.getPixelAt (95, 5), juce::Colours::blue);
    EXPECT_EQ (kept.getPixelAt (5, 5), juce::Colours::red);
    EXPECT_EQ (kept.getPixelAt (30, 5).getAlpha(), 0);
}

} // namespace
} // namespace taiv::test
