#include "widgets/markdown/MarkdownParser.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

/** Serves one solid image of the requested width for every link, and records the links. */
struct SolidImageProvider : public MarkdownParser::ImageProvider
{
    SolidImageProvider (MarkdownParser* p, const char* id, int priority, juce::Colour c)
        : ImageProvider (p), id (id), priority (priority), colour (c) {}

    int getPriority() const override { return priority; }

    juce::Image getImage (const DocLink& link, float width) override
    {
        links.add (link.toString (DocLink::Format::Full));

        if (! serves)
            return {};

        juce::Image image (juce::Image::ARGB, (int) width, 20, true);
        image.clear (image.getBounds(), colour);
        return image;
    }

    ImageProvider* clone (MarkdownParser* p) const override { return new SolidImageProvider (p, id, priority, colour); }
    juce::Identifier getId() const override { return id; }

    const char* id;
    int priority;
    juce::Colour colour;
    bool serves = true;
    juce::StringArray links;
};

TEST (MarkdownParser, ReadsHeadlinesParagraphsAndImages)
{
    MarkdownParser p ("# Title\r\n\r\nfirst line\nsame **paragraph**\n\n## Sub\n![icon](/Images/My Icon.png:50%)\nlast");

    EXPECT_FALSE (p.getMarkdownText().containsChar ('\r'));
    ASSERT_EQ (p.getNumElements(), 5);

    auto* h = dynamic_cast<MarkdownParser::Headline*> (p.getElement (0));
    ASSERT_NE (h, nullptr);
    EXPECT_EQ (h->level, 1);
    EXPECT_EQ (h->text, "Title");

    auto* para = dynamic_cast<MarkdownParser::Paragraph*> (p.getElement (1));
    ASSERT_NE (para, nullptr);
    EXPECT_EQ (para->text, "first line same paragraph");

    EXPECT_EQ (dynamic_cast<MarkdownParser::Headline*> (p.getElement (2))->level, 2);

    auto* image = dynamic_cast<MarkdownParser::ImageElement*> (p.getElement (3));
    ASSERT_NE (image, nullptr);
    EXPECT_EQ (image->link.toString(), "/images/my-icon.png");
    EXPECT_EQ (image->link.getSizeHint(), "50%");

    EXPECT_NE (dynamic_cast<MarkdownParser::Paragraph*> (p.getElement (4)), nullptr);

    p.setMarkdownText ({});
    EXPECT_EQ (p.getNumElements(), 0);
}

TEST (MarkdownParser, SizeHintsLinksAndFileNames)
{
    EXPECT_FLOAT_EQ (MarkdownParser::parseSizeHint ("50%"), -0.5f);
    EXPECT_FLOAT_EQ (MarkdownParser::parseSizeHint ("5px"), 5.0f);
    EXPECT_FLOAT_EQ (MarkdownParser::parseSizeHint ("120"), 120.0f);
    EXPECT_FLOAT_EQ (MarkdownParser::parseSizeHint ("wide"), 0.0f);

    EXPECT_EQ (DocLink::Helpers::getSanitizedFilename ("Low Pass"), "low-pass");
    EXPECT_EQ (DocLink::Helpers::getSanitizedFilename ("What (is) [it]?"), "what-is-it");

    EXPECT_EQ (MarkdownParser::normaliseLinkPath ("icon"), "/icon");
    EXPECT_EQ (MarkdownParser::normaliseLinkPath ("/A Folder/Low Pass.svg:5px"), "/a-folder/low-pass.svg:5px");
    EXPECT_EQ (MarkdownParser::normaliseLinkPath ("https://example.org/x"), "https://example.org/x");

    const DocLink link ({}, "/page#anchor:300px");
    EXPECT_EQ (link.toString(), "/page");
    EXPECT_EQ (link.getAnchor(), "#anchor");
    EXPECT_EQ (link.getSizeHint(), "300px");
    EXPECT_EQ (DocLink ({}, "/a:b").toString(), "/a:b") << "not a size hint";
}

TEST (MarkdownParser, ProvidersAreOrderedByPriorityAndUniqueById)
{
    MarkdownParser p ("![x](/x.png)");
    auto* low = new SolidImageProvider (&p, "low", 1, juce::Colours::red);
    auto* high = new SolidImageProvider (&p, "high", 9, juce::Colours::blue);
    p.setImageProvider (low);
    p.setImageProvider (high);
    p.setImageProvider (new SolidImageProvider (&p, "low", 50, juce::Colours::green));

    ASSERT_EQ (p.getNumImageProviders(), 2);
    EXPECT_EQ (p.getImageProvider (0), high);

    EXPECT_EQ (p.resolveImage (DocLink ({}, "/x.png"), 30.0f).getPixelAt (0, 0), juce::Colours::blue);
    high->serves = false;
    EXPECT_EQ (p.resolveImage (DocLink ({}, "/x.png"), 30.0f).getPixelAt (0, 0), juce::Colours::red);

    p.setLinkResolver (new MarkdownParser::DefaultLinkResolver (&p));
    p.clearResolvers();
    EXPECT_EQ (p.getNumImageProviders(), 0);
    EXPECT_EQ (p.getNumLinkResolvers(), 0);
}

TEST (MarkdownRenderer, LaysOutByWidthAndCachesTheHeight)
{
    MarkdownRenderer r ("# Headline\n\n" + juce::String::repeatedString ("word ", 60) + "\n\n## Second\n\nEnd.");

    const auto wide = r.getHeightForWidth (600.0f);
    EXPECT_TRUE (r.wasLayoutChanged());
    const auto narrow = r.getHeightForWidth (150.0f);
    EXPECT_GT (wide, 0.0f);
    EXPECT_GT (narrow, wide) << "a narrower page wraps into more lines";

    // The second headline's anchor is the running height before it.
    auto* first = dynamic_cast<MarkdownParser::Headline*> (r.getElement (0));
    auto* second = dynamic_cast<MarkdownParser::Headline*> (r.getElement (2));
    EXPECT_EQ (first->anchorY, 0.0f);
    EXPECT_FLOAT_EQ (second->anchorY, (float) first->getTopMargin() + first->cachedHeight + (float) r.getElement (1)->getTopMargin()
                                          + r.getElement (1)->cachedHeight);

    // The same width again is the cached height; drawing clears the flag.
    juce::Image image (juce::Image::ARGB, 150, 40, true);
    juce::Graphics g (image);
    r.draw (g, { 0.0f, 0.0f, 150.0f, 40.0f });
    EXPECT_FALSE (r.wasLayoutChanged());
    EXPECT_EQ (r.getHeightForWidth (150.0f), narrow);
    EXPECT_FALSE (r.wasLayoutChanged());

    EXPECT_EQ (r.getHeightForWidth (0.0f), (float) (first->getTopMargin() + r.getElement (1)->getTopMargin()
                                                    + second->getTopMargin() + r.getElement (3)->getTopMargin()));
}

TEST (MarkdownRenderer, ImagesComeFromTheProvidersAndElementsThatDoNotFitGetNoHeight)
{
    MarkdownRenderer r ("![a](/a.png)\n\n![b](/b.png)");
    auto* provider = new SolidImageProvider (&r, "solid", 0, juce::Colours::red);
    r.setImageProvider (provider);

    EXPECT_EQ (r.getHeightForWidth (40.0f), 50.0f) << "two images 20 high, each 5 below the one before";
    EXPECT_EQ (provider->links.joinIntoString (" "), "/a.png /b.png");

    juce::Image image (juce::Image::ARGB, 40, 30, true);
    juce::Graphics g (image);
    r.draw (g, { 0.0f, 0.0f, 40.0f, 30.0f });
    EXPECT_EQ (image.getPixelAt (0, 4).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (0, 5), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (0, 24), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (0, 29).getAlpha(), 0) << "the second image has only a slice of 0 rows";
}

} // namespace
} // namespace taiv::test
