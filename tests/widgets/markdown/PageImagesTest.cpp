#include "widgets/markdown/MarkdownParser.h"

#include "tests/support/CountingAllocator.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

/** A drawing of a red bar as high as it is wide times heightByWidth, in 150 bytes or so. */
juce::String bar (int heightByWidth)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 " + juce::String (heightByWidth)
           + "\"><rect width=\"1\" height=\"" + juce::String (heightByWidth) + "\" fill=\"#ff0000\"/></svg>";
}

struct Page
{
    explicit Page (const juce::File& root, const juce::String& text)
    {
        page.setImageProvider (new MarkdownParser::FileBasedImageProvider (&page, root));
        page.setMarkdownText (text);
    }

    /** The elements laid out at the width that show an image of that height. */
    int numImagesShown (float width, int imageHeight)
    {
        juce::ignoreUnused (page.getHeightForWidth (width));
        int n = 0;

        for (int i = 0; i < page.getNumElements(); ++i)
            n += page.getElement (i)->getHeightForWidthCached (width) >= (float) imageHeight ? 1 : 0;

        return n;
    }

    MarkdownRenderer page { {} };
};

// A page of 1.3 KB with a hundred links to one drawing of 150 bytes held a
// hundred images of it, one decoded and drawn for each link (a hundred times
// 1.4 MB), and so did a table of a hundred cells with it; the links share one
// now.
TEST (MarkdownPageImages, LinksToOneImageShareItsDecode)
{
    PrivateTempFolder temp;
    ASSERT_TRUE (temp.get().getChildFile ("bar.svg").replaceWithText (bar (1)));
    juce::String links, table ("| A |\n|---|\n");

    for (int i = 0; i < 100; ++i)
    {
        links << "![](/bar.svg)\n\n";
        table << "| ![](/bar.svg) |\n";
    }

    const struct
    {
        const char* what;
        juce::String text;
        int shown;
    } pages[] { { "image links", links, 100 }, { "table cells", table, 1 } };

    for (const auto& p : pages)
    {
        SCOPED_TRACE (p.what);
        std::ptrdiff_t most = 0;
        int shown = 0;

        {
            ScopedAllocationCounter counter;
            Page page (temp.get(), p.text);
            shown = page.numImagesShown (600.0f, 500);
            most = counter.getMostBytesHeld();
        }

        EXPECT_EQ (shown, p.shown);
        EXPECT_LT (most, (std::ptrdiff_t) 3 * 600 * 600 * 4) << "each link held its own image";
    }
}

// Images of different files (or of one at different widths) are held within
// the page's bound together, and one past it is left out; each of eight
// drawings of 4000 x 8000 took 128 MB, a page with links to more held them
// all. An image laid out again at another width counts once.
TEST (MarkdownPageImages, APagesImagesAreHeldWithinTheirBoundTogether)
{
    PrivateTempFolder temp;
    juce::String text;

    for (int i = 0; i < 8; ++i)
    {
        ASSERT_TRUE (temp.get().getChildFile ("bar" + juce::String (i) + ".svg").replaceWithText (bar (2)));
        text << "![](/bar" << i << ".svg)\n\n";
    }

    const auto pixelsEach = (juce::int64) 4000 * 8000;
    const auto fit = (int) (MarkdownParser::maxPageImagePixels / pixelsEach);
    ASSERT_GE (fit, 1);
    ASSERT_LT (fit, 8);
    std::ptrdiff_t most = 0;
    int shown = 0;

    {
        ScopedAllocationCounter counter;
        Page page (temp.get(), text);
        shown = page.numImagesShown (4000.0f, 8000);
        most = counter.getMostBytesHeld();
    }

    EXPECT_EQ (shown, fit);
    // The page's bound, and the one image drawn before it was left out.
    EXPECT_LE (most, (std::ptrdiff_t) (4 * (MarkdownParser::maxPageImagePixels + pixelsEach) + (16 << 20)));

    // As many as fit, laid out again at a width a little narrower and again at the first.
    juce::String fitting;

    for (int i = 0; i < fit; ++i)
        fitting << "![](/bar" << i << ".svg)\n\n";

    Page page (temp.get(), fitting);
    EXPECT_EQ (page.numImagesShown (4000.0f, 8000), fit);
    EXPECT_EQ (page.numImagesShown (3990.0f, 7980), fit);
    EXPECT_EQ (page.numImagesShown (4000.0f, 8000), fit);
}

} // namespace
} // namespace taiv::test
