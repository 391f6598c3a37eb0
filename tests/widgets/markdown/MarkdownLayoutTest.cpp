/*
 * Checks the path from markdown text to a laid out page: text flows wrap and group their glyphs,
 * parsed elements turn a width into a height, and the renderer stacks them, places their
 * components and draws them. The later tests build on that with cached layouts, collapsing code
 * blocks, pictures and undoable navigation. Heights and component positions are mostly compared
 * with sums of margins, insets and line heights, so a changed constant in the layout shows up
 * here. Clicks and scroll requests arrive as messages, which is why those tests pump the message
 * loop before they look at the result.
 */
#include "widgets/markdown/MarkdownParser.h"
#include "widgets/markdown/MarkdownCodeComponent.h"

#include "core/ids/Typefaces.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

using P = MarkdownParser;

// Builds a styled string from text and font pairs. The font alone decides how the flow treats a
// run: monospace makes it code and an underline makes it a link, so all runs can share one colour.
juce::AttributedString textOf (std::initializer_list<std::pair<const char*, juce::Font>> runs)
{
    juce::AttributedString s;

    for (const auto& [text, font] : runs)
        s.append (text, font, juce::Colours::white);

    return s;
}

TEST (MarkdownTextFlow, WrapsByTheEnginesRules)
{
    const auto f = Typefaces::getRegularFont (18.0f);

    // The second font is 1 px lower so that the runs stay apart: JUCE merges neighbouring runs of
    // equal font and colour, and a merged run would get the 2 px gap only once.
    MarkdownTextFlow two (textOf ({ { "a", f }, { "b", f.withHeight (17.0f) } }), true, 500.0f);
    ASSERT_EQ (two.plainGlyphs.getNumGlyphs(), 2);
    EXPECT_FLOAT_EQ (two.plainGlyphs.getGlyph (0).getLeft(), 2.0f) << "every run starts 2 px on";
    EXPECT_FLOAT_EQ (two.plainGlyphs.getGlyph (1).getLeft(), two.plainGlyphs.getGlyph (0).getRight() + 2.0f);

    MarkdownTextFlow broken (textOf ({ { "a\nb", f } }), false, 500.0f);
    ASSERT_EQ (broken.plainGlyphs.getNumGlyphs(), 2) << "a line feed adds no glyph";
    // Lines are 1.5 font heights apart and the first baseline is 0, so at a height of 18 the
    // second line sits at 27.
    EXPECT_FLOAT_EQ (broken.plainGlyphs.getGlyph (1).getBaselineY(), 1.5f * f.getHeight());
    EXPECT_FLOAT_EQ (broken.plainGlyphs.getGlyph (1).getLeft(), 2.0f);

    // 26 letters cannot fit into 20 px, yet all of them have to stay on the first baseline and run
    // past the edge.
    MarkdownTextFlow longWord (textOf ({ { "abcdefghijklmnopqrstuvwxyz", f } }), false, 20.0f);
    for (int i = 0; i < longWord.plainGlyphs.getNumGlyphs(); ++i)
        EXPECT_EQ (longWord.plainGlyphs.getGlyph (i).getBaselineY(), 0.0f) << "a word is never split";

    MarkdownTextFlow wrapped (textOf ({ { "word word word word", f } }), false, 60.0f);
    // At 1.5 heights per line, one line stays below this bound, so passing it proves that the text
    // wrapped.
    EXPECT_GT (wrapped.getHeight(), 2.0f * f.getHeight());
    // Glyph 4 is the blank after the first word. It opens the second line at the usual 2 px
    // instead of ending the first.
    EXPECT_TRUE (wrapped.plainGlyphs.getGlyph (4).isWhitespace());
    EXPECT_FLOAT_EQ (wrapped.plainGlyphs.getGlyph (4).getLeft(), 2.0f) << "the blank past the width starts the line";

    // A width of 0 gives an empty flow of no height, even though there is text.
    MarkdownTextFlow empty (textOf ({ { "text", f } }), false, 0.0f);
    EXPECT_EQ (empty.getHeight(), 0.0f);

    auto link = f;
    link.setUnderline (true);
    MarkdownTextFlow groups (textOf ({ { "plain ", f }, { "code", Typefaces::getMonospaceFont (18.0f) }, { "link", link } }), false, 500.0f);
    // Blanks count as glyphs, so "plain " gives 6. The link's range counts characters of the whole
    // string: 6 plain and 4 code ones come before it, hence 10 to 14.
    EXPECT_EQ (groups.plainGlyphs.getNumGlyphs(), 6);
    EXPECT_EQ (groups.codeGlyphs.getNumGlyphs(), 4);
    ASSERT_EQ (groups.linkGlyphs.size(), 1u);
    ASSERT_EQ (groups.linkAreas.size(), 1);
    EXPECT_EQ (groups.linkAreas[0].characterRange, juce::Range<int> (10, 14));
    EXPECT_FALSE (groups.codeBackgrounds.isEmpty());

    // The move is made on a copy, so the original still holds the positions to compare with.
    // Moving has to shift glyphs and link areas alike, or clicks would miss the drawn links; the
    // first glyph goes from 2 to 2 + 5 = 7.
    auto moved = groups;
    moved.moveDown (10.0f);
    moved.moveRight (5.0f);
    EXPECT_FLOAT_EQ (moved.linkAreas[0].bounds.getY(), groups.linkAreas[0].bounds.getY() + 10.0f);
    EXPECT_FLOAT_EQ (moved.plainGlyphs.getGlyph (0).getLeft(), 7.0f);
}

TEST (MarkdownTextFlow, AVeryLongTextLaysOutAsAShortOneDoes)
{
    const auto f = Typefaces::getRegularFont (18.0f);

    // Indexing and measuring once per letter made these quadratic.
    const auto words = juce::String::repeatedString ("word ", 40000);
    // The raw pointer looks into words, which has to live until textOf has appended the text to
    // its own string.
    MarkdownTextFlow many (textOf ({ { words.toRawUTF8(), f } }), false, 300.0f);
    EXPECT_EQ (many.plainGlyphs.getNumGlyphs(), words.length());

    MarkdownTextFlow few (textOf ({ { "word word word word word word word word word word word word", f } }), false, 300.0f);
    const auto lineHeight = 1.5f * f.getHeight();
    // The short text is about 60 characters long, so this divides them by the number of lines:
    // three lines would give 20. A result above 1 shows that the lines are filled and not broken
    // at every letter.
    const auto wordsPerLine = juce::roundToInt (60.0f / (few.getHeight() / lineHeight));
    EXPECT_GT (wordsPerLine, 1);

    // The long text breaks its lines where the short one does.
    for (int i = 0; i < few.plainGlyphs.getNumGlyphs(); ++i)
    {
        // The short text is the beginning of the long one, so glyph i is the same letter in both.
        // The comparison is exact, without a tolerance, as the same steps have to give the same
        // floats.
        EXPECT_EQ (many.plainGlyphs.getGlyph (i).getBaselineY(), few.plainGlyphs.getGlyph (i).getBaselineY()) << i;
        EXPECT_EQ (many.plainGlyphs.getGlyph (i).getLeft(), few.plainGlyphs.getGlyph (i).getLeft()) << i;
    }

    // With no blank to break at, the whole word stays one unit, which is the worst case for code
    // that measures a word again for each letter.
    const auto word = juce::String::repeatedString ("x", 200000);
    MarkdownTextFlow oneWord (textOf ({ { word.toRawUTF8(), f } }), false, 300.0f);
    EXPECT_EQ (oneWord.plainGlyphs.getNumGlyphs(), word.length());
}

/** Whether any two of the rectangles share area. */
bool anyOverlap (const juce::RectangleList<float>& list)
{
    // Starting j after i tries each pair once and never a box with itself. Boxes that only touch
    // at an edge do not count, as intersects asks for a shared area.
    for (int i = 0; i < list.getNumRectangles(); ++i)
        for (int j = i + 1; j < list.getNumRectangles(); ++j)
            if (list.getRectangle (i).intersects (list.getRectangle (j)))
                return true;

    return false;
}

// Adds up the rectangles one by one, so shared area would count twice; it gives the covered area
// only for a list without overlaps.
float areaOf (const juce::RectangleList<float>& list)
{
    float a = 0.0f;

    for (const auto& r : list)
        a += r.getWidth() * r.getHeight();

    return a;
}

TEST (MarkdownTextFlow, CodeAndLinkBoxesCoverTheirGlyphsOnceWhateverTheirPositions)
{
    // A link whose text holds a code span across a line break, then another
    // link: fractional boxes that JUCE's rectangle list never finished merging.
    MarkdownRenderer page ({});
    // The main point is that the layout returns at all; the height check merely uses the result.
    page.setMarkdownText ("[`)\nb]()[e]()");
    EXPECT_GT (page.getHeightForWidth (300.0f), 0.0f);

    const auto f = Typefaces::getRegularFont (17.3f);
    const auto code = Typefaces::getMonospaceFont (17.3f);
    auto link = f;
    link.setUnderline (true);
    // A font that is both monospace and underlined makes its run code and link at once, so it
    // needs a box in both lists.
    auto codeLink = code;
    codeLink.setUnderline (true);

    MarkdownTextFlow spanned (textOf ({ { ")\n b", codeLink }, { "e", link }, { " x ", f }, { "ab", code }, { "cd", code } }), false, 300.0f);
    ASSERT_FALSE (spanned.codeBackgrounds.isEmpty());
    ASSERT_FALSE (spanned.linkBackgrounds.isEmpty());
    EXPECT_FALSE (anyOverlap (spanned.codeBackgrounds)) << "a translucent box drawn twice shows darker";
    EXPECT_FALSE (anyOverlap (spanned.linkBackgrounds));

    // Every code glyph lies inside the boxes: one per line of the spanning
    // run, and one that the two touching code runs share.
    for (const auto& g : spanned.codeGlyphs)
        EXPECT_TRUE (spanned.codeBackgrounds.containsPoint (g.getBounds().getCentre()));

    // The line break splits the first run into two boxes, one for each line, and "ab" with "cd"
    // gives the third.
    EXPECT_EQ (spanned.codeBackgrounds.getNumRectangles(), 3);

    // Thousands of separate spans: each box used to be merged with all before it.
    juce::AttributedString many;

    // Even rounds add a code letter and odd ones a link letter, so 3000 rounds give 1500 of each.
    // The plain words between them keep neighbouring boxes from joining, and a single letter
    // cannot be split over two lines.
    for (int i = 0; i < 3000; ++i)
    {
        many.append ("x", i % 2 == 0 ? code : link, juce::Colours::white);
        many.append (" words in between ", f, juce::Colours::white);
    }

    MarkdownTextFlow spans (many, false, 400.0f);
    EXPECT_EQ (spans.codeBackgrounds.getNumRectangles(), 1500);
    EXPECT_EQ (spans.linkBackgrounds.getNumRectangles(), 1500);
    // The counts alone would also hold for boxes without any size.
    EXPECT_GT (areaOf (spans.codeBackgrounds), 0.0f);
}

TEST (MarkdownRenderer, AVeryLongTextParsesInLinearTime)
{
    // JUCE's text grows by each appended character: collected one by one, a
    // long line copied itself once per character.
    for (const auto& text : { juce::String::repeatedString ("x", 200000),
                              "[" + juce::String::repeatedString ("label", 20000) + "](" + juce::String::repeatedString ("u", 100000) + ")",
                              "```\n" + juce::String::repeatedString ("code ", 40000) + "\n```",
                              "# " + juce::String::repeatedString ("headline ", 20000) })
    {
        // A new renderer for each text, so that every round parses and lays out from nothing. The
        // four texts cover a plain line, a link's label and address, a code block and a headline,
        // which each collect their characters.
        MarkdownRenderer renderer ({});
        renderer.setMarkdownText (text);
        EXPECT_TRUE (renderer.getParseResult().wasOk()) << renderer.getParseResult().getErrorMessage();
        EXPECT_GT (renderer.getHeightForWidth (400.0f), 0.0f);
    }
}

TEST (MarkdownElements, SizesAndMargins)
{
    MarkdownParser p ({});
    p.setMarkdownText ("# One\n\n### Three\n\n#### Four\n\n$[Go](/x)\n\nText");

    // The elements come in the order of the text: three headlines, the button at 3 and the
    // paragraph at 4.
    auto* one = dynamic_cast<P::Headline*> (p.elements[0]);
    auto* three = dynamic_cast<P::Headline*> (p.elements[1]);
    auto* four = dynamic_cast<P::Headline*> (p.elements[2]);
    EXPECT_EQ (one->getTopMargin(), 30);
    EXPECT_EQ (three->getTopMargin(), 20);
    EXPECT_EQ (four->getTopMargin(), 5);
    EXPECT_EQ (one->anchor, "#one");
    EXPECT_NEAR (three->calculateHeight (400.0f) - one->calculateHeight (400.0f), 0.0f, 60.0f);

    auto* button = dynamic_cast<P::ActionButton*> (p.elements[3]);
    // The button's height stays 38 whatever the width; the width only goes into the bounds of its
    // component.
    EXPECT_EQ (button->calculateHeight (500.0f), 38.0f);
    EXPECT_EQ (button->getTopMargin(), 20);
    auto* c = button->createComponent (150);
    EXPECT_EQ (c->getBounds(), juce::Rectangle<int> (0, 0, 150, 38));
    // A later call returns the existing component, even for another width, so pointers to it stay
    // valid.
    EXPECT_EQ (button->createComponent (500), c) << "made once";

    // The default link background is clear: only the hover and press fills show.
    auto* b = dynamic_cast<juce::TextButton*> (c);
    ASSERT_NE (b, nullptr);
    // Paints onto a fresh transparent image each time, so the alpha read back comes from the
    // button's fills alone. The pixel lies 2 px inside the corner, away from the text.
    auto paintButton = [b] (bool over, bool down)
    {
        juce::Image img (juce::Image::ARGB, 150, 38, true);
        juce::Graphics g (img);
        b->getLookAndFeel().drawButtonBackground (g, *b, {}, over, down);
        return img.getPixelAt (2, 2).getAlpha();
    };
    EXPECT_EQ (paintButton (false, false), 0);
    EXPECT_EQ (paintButton (true, false), 0x1a);
    // A second fill of 0x1a over the first adds up to more than one: 26 of 255 becomes about 49.
    EXPECT_GT (paintButton (true, true), 0x1a) << "pressed fills twice";

    EXPECT_GT (p.elements[4]->calculateHeight (300.0f), 10.0f);
    EXPECT_EQ (p.elements[4]->calculateHeight (0.0f), 10.0f) << "only the insets at width 0";
    // Calling calculateHeight directly leaves lastWidth alone. It still holds -1, which no real
    // width can equal, so the first cached request cannot be taken for a repeated one.
    EXPECT_EQ (p.elements[4]->lastWidth, -1.0f) << "a fresh element always lays out first";
}

TEST (MarkdownElements, ListsStackTheirRows)
{
    MarkdownParser p ({});
    // The numbers 3, 7 and 9 are dropped on purpose by the parser's list: rows are counted from 1
    // in the order they appear.
    p.setMarkdownText ("3. a [x](#x)\n7. b [y](#y) [z](#z)\n9. c");
    auto* list = dynamic_cast<P::EnumerationList*> (p.elements[0]);
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getRawText(), "1. a x\n2. b y z\n3. c\n");
    // Links of all rows go into one list: x is 0, y is 1 and z is 2. The placeholders in the HTML
    // below use the same numbers, so they must count on from row to row and not restart.
    ASSERT_EQ (list->hyperLinks.size(), 3) << "in row order before any layout";
    EXPECT_EQ (list->hyperLinks[2].displayString, "z");

    const auto h = list->calculateHeight (300.0f);
    // The list adds 8 px once and 10 px for each row, so three rows take 38 px on top of their
    // text.
    float expected = 8.0f;

    for (const auto& r : list->rows)
        expected += 10.0f + r.flow.getHeight();

    EXPECT_FLOAT_EQ (h, expected);
    EXPECT_EQ (list->toHtml(), "<ol><li>a <a href=\"{LINK0}\">x</a>\n</li>\n<li>b <a href=\"{LINK1}\">y</a>\n <a href=\"{LINK2}\">z</a>\n</li>\n<li>c</li>\n</ol>\n");

    MarkdownParser bullets ({});
    bullets.setMarkdownText ("- a\n- b");
    EXPECT_EQ (bullets.elements[0]->getRawText(), "- a\n- b\n");
}

TEST (MarkdownElements, TablesShareTheirWidthByWeight)
{
    MarkdownParser p ({});
    // The separator has 3 and 6 dashes, so 300 px are shared out as 100 and 200. The last line
    // comes after a body row and is therefore a row itself; it does not set the widths again.
    p.setMarkdownText ("| A | B |\n|---|------|\n| [x](#a) | y |\n|200:--|\n");
    auto* t = dynamic_cast<P::MarkdownTable*> (p.elements[0]);
    ASSERT_NE (t, nullptr);

    const auto h = t->calculateHeight (300.0f);
    EXPECT_FLOAT_EQ (t->header.cells[0].area.getWidth(), 100.0f);
    EXPECT_FLOAT_EQ (t->header.cells[1].area.getWidth(), 200.0f);
    EXPECT_FLOAT_EQ (t->rows[0].cells[1].area.getX(), 100.0f);
    // 20 px surround the rows, 10 of them above the header, as the drawn pixels below show.
    EXPECT_FLOAT_EQ (h, 20.0f + t->header.height + t->rows[0].height + t->rows[1].height);
    EXPECT_EQ (t->getRawText(), "Table");

    // The link sits in a body cell, but its area is kept relative to the whole table, so it has to
    // include the header's height.
    ASSERT_EQ (t->hyperLinks.size(), 1);
    EXPECT_GT (t->hyperLinks[0].area.getY(), t->header.height) << "below the header";

    juce::Image image (juce::Image::ARGB, 300, (int) h + 10, true);
    juce::Graphics g (image);
    t->draw (g, { 0.0f, 0.0f, 300.0f, h });
    EXPECT_EQ (image.getPixelAt (150, 5).getAlpha(), 0) << "10 free above the body";
    EXPECT_GT (image.getPixelAt (150, 12).getAlpha(), 0);
}

TEST (MarkdownElements, SearchesWithAtLeastTwoCharacters)
{
    // The matches start at 0, 2 and 5. A single character finds nothing, although it occurs three
    // times.
    EXPECT_EQ (P::Element::getMatchRanges ("abab ab", "ab", false).size(), 3);
    EXPECT_TRUE (P::Element::getMatchRanges ("abab ab", "a", false).isEmpty());
    // The last argument tells whether line breaks count as positions. Without them the range
    // matches glyph indices, as a line feed has no glyph; with them it matches indices into the
    // text.
    EXPECT_EQ (P::Element::getMatchRanges ("x\nab", "ab", false)[0], juce::Range<int> (1, 3));
    EXPECT_EQ (P::Element::getMatchRanges ("x\nab", "ab", true)[0], juce::Range<int> (2, 4));

    MarkdownParser p ({});
    p.setMarkdownText ("find the word here");
    auto* e = p.elements[0];
    // A layout comes first, as the box of a match depends on where its word falls at this width.
    e->getHeightForWidthCached (400.0f);
    e->searchText ("word");
    EXPECT_EQ (e->searchResults.getNumRectangles(), 1);
    e->searchText ({});
    EXPECT_TRUE (e->searchResults.isEmpty());
}

// Writes a fenced block with exactly numLines lines of code, such as "var x0 = 0;". The word
// follows the fence directly, where the parser looks for the syntax.
juce::String codeFence (const juce::String& word, int numLines)
{
    juce::String text ("```" + word + "\n");

    for (int i = 0; i < numLines; ++i)
        text << "var x" << i << " = " << i << ";\n";

    return text + "```\n";
}

TEST (MarkdownRendererLayoutCache, APageShownAgainReusesItsLayouts)
{
    const juce::String page ("# Title\n\nSome **bold** text that wraps over a line or two.\n\n- one\n- two\n\n|a|b|\n|--|--|\n|c|d|\n\n> quoted");

    // Held by pointer so that the test can destroy it while the renderers that use it are still
    // alive.
    auto cache = std::make_unique<MarkdownRenderer::LayoutCache>();
    MarkdownRenderer plain ({});
    plain.setMarkdownText (page);
    const auto expected = plain.getHeightForWidth (300.0f);

    MarkdownRenderer first ({}, *cache);
    first.setMarkdownText (page);
    EXPECT_FLOAT_EQ (first.getHeightForWidth (300.0f), expected) << "the cache changes nothing on screen";
    const auto n = cache->getNumLayouts();
    // The page has nine pieces of text: title, paragraph, two list rows, four cells and the quote.
    // The bound leaves room for pieces that are not cached one by one.
    EXPECT_GE (n, 6);

    MarkdownRenderer again ({}, *cache);
    again.setMarkdownText (page);
    EXPECT_FLOAT_EQ (again.getHeightForWidth (300.0f), expected);
    EXPECT_EQ (cache->getNumLayouts(), n) << "nothing laid out twice";

    // Only the paragraph's text differs, so its layout is added and the others are found again.
    // The old paragraph stays in the cache too, which makes the count n + 1 and not n.
    again.setMarkdownText (page.replace ("bold", "BOLD"));
    again.getHeightForWidth (300.0f);
    EXPECT_EQ (cache->getNumLayouts(), n + 1) << "only the changed text";
    again.getHeightForWidth (500.0f);
    EXPECT_GT (cache->getNumLayouts(), n + 1) << "another width is another layout";

    // The renderer holds the cache weakly and goes on without it.
    cache.reset();
    // Setting the text again forces a new parse and layout, which now has to work without the
    // cache.
    first.setMarkdownText (page);
    EXPECT_FLOAT_EQ (first.getHeightForWidth (300.0f), expected);
}

TEST (MarkdownCodeBlock, LongCodeCollapsesUntilExpanded)
{
    const auto L = MarkdownCodeComponentBase::getLineHeightFor (18.0f);
    ASSERT_GT (L, 0);

    MarkdownParser p ({});
    // 20 and 21 lines stand on both sides of the limit: a block collapses only above 20.
    p.setMarkdownText (codeFence ("javascript", 20) + "\n" + codeFence ("javascript", 21));

    auto* whole = dynamic_cast<P::CodeBlock*> (p.elements[0]);
    auto* big = dynamic_cast<P::CodeBlock*> (p.elements[1]);
    ASSERT_NE (big, nullptr);
    ASSERT_NE (whole, nullptr);
    EXPECT_FALSE (whole->isCollapsed()) << "20 lines show whole";
    EXPECT_TRUE (big->isCollapsed());
    // A block takes two lines more than its code plus 20 px of margin: 20 lines give 22 * L + 20.
    // A collapsed one counts just two lines, however long its code is.
    EXPECT_FLOAT_EQ (whole->calculateHeight (400.0f), (float) (22 * L + 20));
    EXPECT_FLOAT_EQ (big->calculateHeight (400.0f), (float) (2 * L + 20)) << "measured before any component exists";
    EXPECT_EQ (big->getCodeComponent(), nullptr);

    auto* c = dynamic_cast<MarkdownCodeComponentBase*> (big->createComponent (300));
    ASSERT_NE (c, nullptr);
    // The component leaves out the 20 px, which belong to the element around it.
    EXPECT_EQ (c->getBounds(), juce::Rectangle<int> (0, 0, 300, 2 * L));
    EXPECT_EQ (c->getEditor()->getLineHeight(), L);
    EXPECT_TRUE (c->getEditor()->isReadOnly());
    EXPECT_EQ (big->createComponent (200), c) << "one component for the element's life";

    c->setSize (300, 2 * L);
    EXPECT_TRUE (c->getOverlay().isVisible());
    // The cover leaves the first 35 px free and takes the remaining 265.
    EXPECT_EQ (c->getOverlay().getBounds(), juce::Rectangle<int> (35, 0, 265, 2 * L));
    ASSERT_NE (c->getExpandButton(), nullptr);
    EXPECT_EQ (c->getExpandButton()->getButtonText(), "Expand this code");
    // The button is centred in the cover, not in the component: (265 - 130) / 2 is 67 in whole
    // pixels, and 35 + 67 gives 102.
    EXPECT_EQ (c->getExpandButton()->getBounds(), juce::Rectangle<int> (102, (2 * L - L) / 2, 130, L));

    // The cover is translucent dark grey over the code.
    juce::Image img (juce::Image::ARGB, 300, 2 * L, true);
    {
        // The cover paints in its own coordinates here, so its left edge is at 0 and the pixel at
        // 5 lies inside it.
        juce::Graphics g (img);
        c->getOverlay().paintEntireComponent (g, false);
    }
    const auto cover = img.getPixelAt (5, 1);
    EXPECT_EQ (cover.getAlpha(), 0xaa);
    EXPECT_NEAR (cover.getRed(), 0x26, 1) << "premultiplied storage rounds";

    // A parser that is no renderer only remembers the click.
    c->getExpandButton()->triggerClick();
    // triggerClick only posts a message, so nothing has changed until the loop has run.
    pumpMessages();
    EXPECT_FALSE (big->isCollapsed());
    // 21 lines of code and the two extra ones.
    EXPECT_EQ (c->getPreferredHeight(), 23 * L);
    EXPECT_FLOAT_EQ (big->calculateHeight (300.0f), (float) (23 * L + 20));
    // Called by hand because nothing here gives the component its new size. The cover and the
    // button are hidden when it lays itself out, not at the click.
    c->resized();
    EXPECT_FALSE (c->getOverlay().isVisible());
    EXPECT_FALSE (c->getExpandButton()->isVisible());
}

TEST (MarkdownCodeBlock, ExpandingInARendererGrowsThePage)
{
    const auto L = MarkdownCodeComponentBase::getLineHeightFor (18.0f);

    MarkdownRenderer r ({});
    r.setMarkdownText (codeFence ("javascript", 30) + "\nafter");
    juce::Component target;
    r.setTargetComponent (&target);
    // The layout creates the component and adds it to the target, so the child can only be looked
    // up after this call.
    const auto before = r.getHeightForWidth (400.0f);
    ASSERT_EQ (target.getNumChildComponents(), 1);
    auto* c = dynamic_cast<MarkdownCodeComponentBase*> (target.getChildComponent (0));
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getBounds(), juce::Rectangle<int> (0, 20, 400, 2 * L)) << "placed below its top margin";

    c->getExpandButton()->triggerClick();
    pumpMessages();
    // The block grows from 2 to 32 lines and the margins stay, so the page gains exactly 30 lines.
    // The click has already laid the page out again; no new height is requested here.
    EXPECT_FLOAT_EQ (r.getLastHeight(), before + 30.0f * (float) L);
    EXPECT_EQ (c->getHeight(), 32 * L);
    EXPECT_FALSE (c->getExpandButton()->isVisible());
}

TEST (MarkdownCodeBlock, FenceWordsChooseSyntaxTokeniserAndHtml)
{
    struct Case
    {
        const char* fence;
        const char* body;
        int syntax;
        const char* code;
        const char* htmlClass;
        bool hasTokeniser;
    };

    // A known syntax is matched as a prefix and cut off: "cppfoo" is C++ and leaves "foo" as the
    // first line of code. An unknown word such as "text" is kept whole as a line of code, so no
    // text is lost, and it gets the JavaScript class but no tokeniser.
    const Case cases[] = {
        { "cpp", "int x;", P::CodeBlock::Cpp, "int x;", "language-clike", true },
        { "cppfoo", "int x;", P::CodeBlock::Cpp, "foo\nint x;", "language-clike", true },
        { "xml", "<a/>", P::CodeBlock::Xml, "<a/>", "language-xml", true },
        { "snippet", "a{b", P::CodeBlock::Snippet, "a{b", "language-javascript", true },
        { "scriptcontent", "x", P::CodeBlock::ScriptContent, "x", "language-javascript", true },
        { "text", "x", P::CodeBlock::Undefined, "text\nx", "language-javascript", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fence);
        MarkdownParser p ({});
        p.setMarkdownText (juce::String ("```") + c.fence + "\n" + c.body + "\n```");
        auto* block = dynamic_cast<P::CodeBlock*> (p.elements[0]);
        ASSERT_NE (block, nullptr);
        EXPECT_EQ (block->language, c.syntax);
        EXPECT_EQ (block->code, juce::String (c.code));
        EXPECT_TRUE (block->toHtml().startsWith ("<pre><code class=\"" + juce::String (c.htmlClass) + " line-numbers\">"));
        EXPECT_EQ (MarkdownCodeComponentBase::createTokeniser (c.syntax) != nullptr, c.hasTokeniser);
    }

    // The code is escaped, or a "<" in it would open a tag on the page.
    EXPECT_EQ (MarkdownCodeComponentBase::createCodeHtml (P::CodeBlock::Cpp, "a<b"),
               "<pre><code class=\"language-clike line-numbers\">a&lt;b</code></pre>\n");
    // A floating tile is exported as an image in a paragraph and not as a code block.
    EXPECT_EQ (MarkdownCodeComponentBase::createHtml (P::CodeBlock::FloatingTile, "{}"), "<p><img src=\"\"></img>\n</p>\n");

    // C++ code takes its own colours.
    MarkdownParser p ({});
    p.setMarkdownText ("```cpp\nint x;\n```");
    auto* c = dynamic_cast<MarkdownCodeComponentBase*> (p.elements[0]->createComponent (300));
    ASSERT_NE (c, nullptr);
    const auto scheme = c->getEditor()->getColourScheme();
    // Looked up by name, as the position of a type differs between colour schemes.
    const auto keyword = std::find_if (scheme.types.begin(), scheme.types.end(), [] (auto& t) { return t.name == "Keyword"; });
    ASSERT_NE (keyword, scheme.types.end());
    EXPECT_EQ (keyword->colour.getARGB(), 0xffbbbbffu);
    EXPECT_EQ (c->toHtml(), "<pre><code class=\"language-clike line-numbers\">int x;</code></pre>\n");
}

TEST (MarkdownCodeBlock, SnippetTokeniserGreysFromTheBraceToTheLineEnd)
{
    juce::CodeDocument doc;
    doc.replaceAllContent ("ab{cd\nx");
    juce::CodeDocument::Iterator it (doc);
    P::SnippetTokeniser t;

    std::vector<std::pair<int, int>> tokens; // type, end position
    // The loop ends only if each call moves the iterator on by at least one character.
    while (! it.isEOF())
    {
        const auto type = t.readNextToken (it);
        tokens.push_back ({ type, it.getPosition() });
    }

    // Plain characters come out one by one, ending at 1 and 2. The brace then takes "{cd" and the
    // line break in one token up to 6, after which x is plain again.
    const std::vector<std::pair<int, int>> expected { { 0, 1 }, { 0, 2 }, { 1, 6 }, { 0, 7 } };
    EXPECT_EQ (tokens, expected) << "the line break goes with the content token";

    const auto scheme = t.getDefaultColourScheme();
    ASSERT_EQ (scheme.types.size(), 2);
    EXPECT_EQ (scheme.types[0].name, "normal");
    EXPECT_EQ (scheme.types[0].colour.getARGB(), 0xffaaaaaau);
    EXPECT_EQ (scheme.types[1].name, "content");
    EXPECT_EQ (scheme.types[1].colour.getARGB(), 0xff555555u);
}

TEST (MarkdownCodeBlock, SearchMarksCharacterBoxesAcrossLines)
{
    const auto L = (float) MarkdownCodeComponentBase::getLineHeightFor (18.0f);
    const auto charWidth = Typefaces::getMonospaceFont (18.0f).getStringWidthFloat ("0");

    MarkdownParser p ({});
    p.setMarkdownText ("```javascript\nabcd\nefgh\n```");
    auto* block = p.elements[0];

    // No layout is needed before the search: with a fixed character width and line height, a box
    // follows from its line and column.
    block->searchText ("zz");
    EXPECT_TRUE (block->searchResults.isEmpty());

    block->searchText ("bc");
    ASSERT_EQ (block->searchResults.getNumRectangles(), 1);
    const auto one = block->searchResults.getRectangle (0);
    // "bc" starts at column 1, one character width past the 35 px at the left, and the edge is
    // rounded to a whole pixel. The 10 px above are half of the block's 20.
    EXPECT_FLOAT_EQ (one.getX(), (float) juce::roundToInt (35.0f + charWidth));
    EXPECT_FLOAT_EQ (one.getY(), 10.0f);
    EXPECT_FLOAT_EQ (one.getHeight(), L);

    // The search text contains the line break itself, so positions in code have to count line
    // breaks, unlike those in glyphs.
    block->searchText ("d\ne");
    ASSERT_EQ (block->searchResults.getNumRectangles(), 1) << "one box over both lines";
    const auto both = block->searchResults.getRectangle (0);
    EXPECT_FLOAT_EQ (both.getY(), 10.0f);
    EXPECT_FLOAT_EQ (both.getHeight(), 2.0f * L);
}

//==============================================================================
struct SolidImageProvider : public MarkdownParser::ImageProvider
{
    SolidImageProvider (MarkdownParser* p, juce::Colour c) : ImageProvider (p), colour (c) {}
    int getPriority() const override { return 10; }
    juce::Identifier getId() const override { return "Solid"; }

    juce::Image getImage (const DocLink& link, float width) override
    {
        links.add (link.toString (DocLink::Complete));
        // A link ending in ":50%" at a width of 40 gives 20 px. The lower bound of 1 keeps the
        // image valid when the width rounds down to 0.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, (int) getMaxWidthFromLink (link, width)), 20, true);
        image.clear (image.getBounds(), colour);
        return image;
    }

    juce::Colour colour;
    juce::StringArray links;
};

TEST (MarkdownRenderer, LaysOutByWidthAndDrawsImages)
{
    MarkdownRenderer r ("# Headline\n\n" + juce::String::repeatedString ("word ", 60) + "\n\n## Second\n\nEnd.");

    const auto wide = r.getHeightForWidth (600.0f);
    EXPECT_TRUE (r.wasLayoutChanged());
    const auto narrow = r.getHeightForWidth (150.0f);
    EXPECT_GT (narrow, wide) << "a narrower page wraps into more lines";

    auto* second = dynamic_cast<P::Headline*> (r.elements[2]);
    // The anchor is the sum of the margins and heights of the elements before it. The headline's
    // own top margin is left out, so a jump shows that space above it.
    EXPECT_FLOAT_EQ (second->anchorY, (float) r.elements[0]->getTopMargin() + r.elements[0]->cachedHeight
                                          + (float) r.elements[1]->getTopMargin() + r.elements[1]->cachedHeight);

    juce::Image image (juce::Image::ARGB, 150, 40, true);
    juce::Graphics g (image);
    // Drawing at the width of the last layout uses that layout again, so the change flag has to be
    // off afterwards.
    r.draw (g, { 0.0f, 0.0f, 150.0f, 40.0f });
    EXPECT_FALSE (r.wasLayoutChanged());
    EXPECT_EQ (r.getHeightForWidth (150.0f), narrow);

    MarkdownRenderer pictures ("![a](/a.png:50%)");
    // Passed on as a raw pointer and not deleted here; the test reads its links only while
    // pictures is alive.
    auto* provider = new SolidImageProvider (&pictures, juce::Colours::red);
    pictures.setImageProvider (provider);
    EXPECT_EQ (pictures.getHeightForWidth (40.0f), 50.0f) << "30 above the 20 high picture";
    // One entry means that the picture was requested once for this layout, with its size still in
    // the link.
    EXPECT_EQ (provider->links.joinIntoString (","), "/a.png:50%");

    juce::Image canvas (juce::Image::ARGB, 40, 60, true);
    {
        juce::Graphics cg (canvas);
        pictures.draw (cg, { 0.0f, 0.0f, 40.0f, 60.0f });
    }
    // Half of the 30 px margin puts the picture at rows 15 to 34 and columns 0 to 19. The checks
    // take its first and last row, and a column just past its right edge.
    EXPECT_EQ (canvas.getPixelAt (0, 15), juce::Colours::red) << "drawn half its margin up";
    EXPECT_EQ (canvas.getPixelAt (19, 34), juce::Colours::red);
    EXPECT_EQ (canvas.getPixelAt (21, 20).getAlpha(), 0) << "half the width";
}

TEST (MarkdownRenderer, GifImagesGetAnOverlay)
{
    MarkdownRenderer r ("![a](/anim.gif)\n\n![b](/still.png)\n\n![c](/anim.GIF)");
    r.clearResolvers();
    r.setImageProvider (new SolidImageProvider (&r, juce::Colours::red));

    const auto h = r.getHeightForWidth (100.0f);
    // Three pictures take 30 + 20 px each and the two gifs another 50, which makes 250. The third
    // counts as a gif although its ending is written in capitals.
    EXPECT_EQ (h, 3.0f * 30.0f + 3.0f * 20.0f + 2.0f * 50.0f) << "a gif is 50 taller (urls are lower case)";

    auto* gif = r.elements[0]->createComponent (100);
    ASSERT_NE (gif, nullptr);
    EXPECT_EQ (gif->getBounds(), juce::Rectangle<int> (0, 0, 100, 70));
    EXPECT_EQ (r.elements[1]->createComponent (100), nullptr);
    EXPECT_NE (r.elements[2]->createComponent (100), nullptr);

    MarkdownRenderer missing ("![a](/anim.gif)");
    missing.clearResolvers();
    missing.getHeightForWidth (100.0f);
    // Without a picture there is no size to follow, so the component falls back to 50 by 50.
    EXPECT_EQ (missing.elements[0]->createComponent (100)->getBounds(), juce::Rectangle<int> (0, 0, 50, 50));
}

/** Serves pages by path and counts the scroll requests it hears. */
struct Pages : public MarkdownParser::LinkResolver, public MarkdownRenderer::Listener
{
    juce::Identifier getId() const override { return "Pages"; }
    // Looking up an unknown path adds it with an empty text, so a missing page reads as empty
    // instead of failing.
    juce::String getContent (const DocLink& link) override { return contents[link.toString()]; }

    void newTextParsed (juce::Result) override { ++parsed; }
    void scrollRequested (float y) override { scrolls.add (y); }

    std::map<juce::String, juce::String> contents;
    int parsed = 0;
    juce::Array<float> scrolls;
};

TEST (MarkdownRenderer, NavigationIsUndoableAndBackRestoresTheScroll)
{
    auto* pages = new Pages();
    // A second instance only listens. It is declared before the renderer and so outlives it, while
    // the one above is handed over to serve the pages.
    Pages listener;
    pages->contents["/a"] = "# Page A\n\ntext";
    pages->contents["/b"] = "# Page B\n\n" + juce::String::repeatedString ("line  ", 80) + "\n\n## Target\n\nend";

    MarkdownRenderer r ({}, pages);
    r.addListener (&listener);
    r.getHeightForWidth (300.0f);

    r.navigateToLink (DocLink ({}, "/a"));
    EXPECT_TRUE (r.getMarkdownText().startsWith ("# Page A"));
    EXPECT_EQ (r.getUndoManager().getUndoDescription(), "New Link");
    r.getHeightForWidth (300.0f);
    // Tells the renderer that the view stands at 500 on page A; this is the position that undo has
    // to bring back.
    r.visibleAreaScrolled ({ 0, 500, 300, 200 });

    r.navigateToLink (DocLink ({}, "/b#target"));
    // The target's position is known only after a layout at this width, so the jump has to come
    // after it.
    r.getHeightForWidth (300.0f);
    r.jumpToCurrentAnchor();
    pumpMessages();
    ASSERT_FALSE (listener.scrolls.isEmpty());
    EXPECT_GT (listener.scrolls.getLast(), 100.0f) << "scrolled to the headline";

    // Cleared so that the last entry below can only come from the undo.
    listener.scrolls.clear();
    EXPECT_TRUE (r.getUndoManager().undo());
    pumpMessages();
    EXPECT_TRUE (r.getMarkdownText().startsWith ("# Page A"));
    ASSERT_FALSE (listener.scrolls.isEmpty());
    EXPECT_EQ (listener.scrolls.getLast(), 500.0f) << "back shows the page where it was";

    EXPECT_TRUE (r.getUndoManager().redo());
    EXPECT_TRUE (r.getMarkdownText().startsWith ("# Page B"));
    // Opening both pages, the undo and the redo each parse a text, which makes at least four.
    EXPECT_GT (listener.parsed, 3);

    // A scroll request posted just before the renderer goes is dropped.
    {
        MarkdownRenderer shortLived ({});
        shortLived.addListener (&listener);
        listener.scrolls.clear();
        shortLived.scrollToY (42.0f);
    }
    pumpMessages();
    EXPECT_TRUE (listener.scrolls.isEmpty());

    r.suspendScrolling = true;
    // With scrolling suspended the request is ignored at once, so the current position can be
    // checked without pumping messages.
    r.scrollToY (7.0f);
    EXPECT_NE (r.getCurrentY(), 7.0f);
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{
TEST (MarkdownRenderer, PlacesTheComponentsOfItsElementsInItsTarget)
{
    juce::Component target, other;
    MarkdownRenderer r ("Text\n\n$[Go](/x)\n\n$[Again](/y)");
    r.setTargetComponent (&target);
    EXPECT_EQ (target.getNumChildComponents(), 0) << "nothing before a layout";

    r.getHeightForWidth (300.0f);
    ASSERT_EQ (target.getNumChildComponents(), 2);
    auto* first = target.getChildComponent (0);
    auto* second = target.getChildComponent (1);
    // The button starts below the paragraph and its own top margin, rounded to whole pixels
    // because components have integer bounds.
    EXPECT_EQ (first->getY(), juce::roundToInt (r.elements[0]->getTopMargin() + r.elements[0]->cachedHeight + r.elements[1]->getTopMargin()) / 1);
    EXPECT_GT (second->getY(), first->getBottom());
    EXPECT_TRUE (first->isVisible());

    // The components move to the new target at once, without another layout.
    r.setTargetComponent (&other);
    EXPECT_EQ (target.getNumChildComponents(), 0);
    EXPECT_EQ (other.getNumChildComponents(), 2);

    r.setMarkdownText ("no buttons");
    r.getHeightForWidth (300.0f);
    EXPECT_EQ (other.getNumChildComponents(), 0) << "the old page's buttons went with it";

    // The styles' defaults.
    const MarkdownStyleData style;
    // The code block tests take their line height at a font size of 18, so their sums depend on
    // this default.
    EXPECT_EQ (style.fontSize, 18.0f);
    EXPECT_EQ (style.linkColour, 0xffaaaaffu);
    EXPECT_EQ (style.headlineColour, 0xff90ffb1u);
}
} // namespace
} // namespace taiv::test
