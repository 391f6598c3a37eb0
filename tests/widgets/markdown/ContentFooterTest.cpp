/*
 * Runs a markdown parser over a tiny page database and checks the footer it appends, as a
 * component, as HTML and when clicked. The parser finds the current page through lastLink and the
 * following one through databaseHolder, so both have to be set before the text is parsed. The
 * footer is the last entry in the parser's elements, and a new text replaces it, so the test
 * fetches it afresh after each parse. Clicks are delivered through the message queue and take
 * effect once pumpMessages has run.
 */
#include "widgets/markdown/MarkdownDatabaseHolder.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

/** A database of three pages in a row, no folders. */
struct ThreePages : public MarkdownDatabaseHolder
{
    ThreePages()
    {
        db.rootItem.url = DocLink ({}, "/");

        for (const auto* name : { "first", "second", "third" })
        {
            MarkdownDataBase::Item i;
            i.url = DocLink ({}, juce::String ("/") + name);
            // The link has no root folder to look in, so the type cannot be found from disk and is
            // set by hand.
            i.url.setType (DocLink::PageFile);
            // The upper-case title differs from the url, so a check can tell which of the two the
            // footer shows.
            i.tocString = juce::String (name).toUpperCase();
            db.rootItem.children.push_back (i);
        }
    }

    // These overrides exist to make the struct concrete. The test reads pages from db alone, so no
    // processors, generators or folders are needed.
    void registerContentProcessor (MarkdownContentProcessor*) override {}
    void registerItemGenerators() override {}
    juce::File getCachedDocFolder() const override { return {}; }
    juce::File getDatabaseRootDirectory() const override { return {}; }
};

TEST (ContentFooter, LinksTheNextPageOnScreenAndInHtml)
{
    ThreePages holder;
    auto parser = std::make_unique<MarkdownParser> (juce::String());
    parser->databaseHolder = &holder;
    parser->createFooter = true;
    // The anchor must not get in the way of finding the page: "/first#part" still counts as the
    // first page, and its successor is "/second".
    parser->lastLink = DocLink ({}, "/first#part");
    parser->setMarkdownText ("---\nauthor: Ann\nmodified: today\n---\nText");

    auto* footer = dynamic_cast<MarkdownParser::ContentFooter*> (parser->elements.getLast());
    ASSERT_NE (footer, nullptr);
    // The entries of the header block become lines with capitalised keys, while the values stay as
    // written.
    EXPECT_EQ (footer->getRawText(), "Author: Ann\nModified: today");
    EXPECT_EQ (footer->calculateHeight (400.0f), 144.0f);
    EXPECT_EQ (footer->getTopMargin(), 30);

    auto* c = footer->createComponent (400);
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getHeight(), 144);
    ASSERT_EQ (c->getNumChildComponents(), 2);
    auto* discussion = dynamic_cast<juce::Button*> (c->getChildComponent (0));
    auto* next = dynamic_cast<juce::Button*> (c->getChildComponent (1));
    EXPECT_EQ (discussion->getBounds(), juce::Rectangle<int> (0, 0, 100, 36));
    EXPECT_FALSE (discussion->isEnabled()) << "no discussion links";
    EXPECT_TRUE (next->isEnabled());
    EXPECT_EQ (next->getRight(), 400);

    juce::Image image (juce::Image::ARGB, 400, 144, true);
    {
        juce::Graphics g (image);
        c->paintEntireComponent (g, false);
    }
    // The separator is a faint line below the 36 pixel high buttons. A few rows further down the
    // image is clear again, as the footer has no background of its own.
    EXPECT_EQ (image.getPixelAt (200, 46).getAlpha(), 0x33) << "the separator";
    EXPECT_EQ (image.getPixelAt (200, 50).getAlpha(), 0);

    const auto html = footer->toHtml();
    // The link in the HTML is relative, so "/second" turns into "second.html" without the leading
    // slash. The metadata paragraph lists the values without their keys.
    EXPECT_TRUE (html.contains ("<a href=\"second.html\">SECOND</a>")) << html;
    EXPECT_TRUE (html.contains ("<p class=\"content-footer-metadata\">Ann<br>today<br></p>"));
    EXPECT_TRUE (html.startsWith ("<div class=\"content-footer\">"));

    // The click navigates later, and not at all once the parser is gone.
    next->triggerClick();
    // triggerClick merely posts a message, so nothing has happened until the queue is pumped.
    pumpMessages();
    EXPECT_EQ (parser->lastLink.toString(), "/second");

    parser->lastLink = DocLink ({}, "/third");
    parser->setMarkdownText ("last page");
    // Parsing has rebuilt the elements, so the earlier footer and button pointers must not be used
    // any more.
    auto* lastFooter = dynamic_cast<MarkdownParser::ContentFooter*> (parser->elements.getLast());
    auto* lastNext = dynamic_cast<juce::Button*> (lastFooter->createComponent (400)->getChildComponent (1));
    EXPECT_FALSE (lastNext->isEnabled()) << "the last page has no next";

    parser->lastLink = DocLink ({}, "/first");
    parser->setMarkdownText ("again");
    auto* button = dynamic_cast<juce::Button*> (parser->elements.getLast()->createComponent (400)->getChildComponent (1));
    button->triggerClick();
    // The click is still waiting in the queue when the parser goes away. Pumping afterwards has to
    // get through without touching the deleted parser.
    parser.reset();
    pumpMessages();
}


TEST (ContentFooter, IconsComeFromTheirPathDataByAnyCase)
{
    const auto next = MarkdownParser::ContentFooter::createIcon ("Next");
    const auto discussion = MarkdownParser::ContentFooter::createIcon ("DISCUSSION");

    EXPECT_FALSE (next.isEmpty());
    EXPECT_FALSE (discussion.isEmpty());
    // Paths have no comparison that suits this check, so they are compared by their text form.
    EXPECT_EQ (next.toString(), MarkdownParser::ContentFooter::createIcon ("next").toString());
    EXPECT_NE (next.toString(), discussion.toString());
    EXPECT_TRUE (MarkdownParser::ContentFooter::createIcon ("other").isEmpty());

    // Both fit the unit square, so scaling them into a button box keeps them whole.
    for (const auto& p : { next, discussion })
    {
        const auto b = p.getBounds();
        EXPECT_GE (b.getX(), 0.0f);
        EXPECT_GE (b.getY(), 0.0f);
        EXPECT_LE (b.getRight(), 1.0f);
        EXPECT_LE (b.getBottom(), 1.0f);
        // An icon squeezed into a thin line would also fit the unit square, so its bounds have to
        // cover at least a quarter of it.
        EXPECT_GT (b.getWidth() * b.getHeight(), 0.25f);
    }

    // The arrow points right: its tip is the right edge's middle.
    EXPECT_TRUE (next.contains (0.95f, 0.5f));
    EXPECT_FALSE (next.contains (0.95f, 0.1f));
}

} // namespace
} // namespace taiv::test
