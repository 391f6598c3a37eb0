/*
 * Lays out, paints, searches and exports the blocks of a markdown page, from plain text and
 * headlines to tables and the footer. A block is measured for a width first, which lays out its
 * text through the parser and notes where links sit; painting and search reuse that result, so
 * measuring has to come before them. Blocks with live controls also create a component, which they
 * own and hand out as a plain pointer. Style, images and the database are reached through the
 * parent parser, which must still exist when these methods run. Stored layouts are relative to the
 * block, and painting shifts copies of them to their place on the page. HTML export works from the
 * parsed content and needs no layout.
 */
#include "widgets/markdown/MarkdownParser.h"

#include "core/ids/Typefaces.h"
#include "widgets/PathFactory.h"
#include "widgets/markdown/MarkdownCodeComponent.h"
#include "widgets/look_and_feel/PopupLookAndFeel.h"
#include "widgets/markdown/JavascriptTokeniser.h"
#include "widgets/markdown/MarkdownDatabaseHolder.h"

namespace taiv
{

//==============================================================================
MarkdownParser::Element::Element (MarkdownParser* p, int line)
    : hyperLinks (p->currentLinks), parent (p), lineNumber (line)
{
}

// Neither the content nor the attributes are escaped here, so that nested tags can be passed in;
// text from the page must be escaped by the caller. The closing tag is followed by a line break,
// also when the result is nested in another tag.
juce::String MarkdownParser::Element::wrapInTag (const juce::String& content, const juce::String& tag, const juce::String& attributes)
{
    juce::String s;
    s << "<" << tag;

    if (attributes.isNotEmpty())
        s << " " << attributes;

    s << ">" << content << "</" << tag << ">\n";
    return s;
}

// Lays out again only when the width differs from the last one asked for. The width kept here is
// also what searchInContent wraps its text to.
float MarkdownParser::Element::getHeightForWidthCached (float width)
{
    if (width != lastWidth)
    {
        // The width is stored after the layout, so while calculateHeight runs lastWidth still
        // holds the previous width.
        cachedHeight = calculateHeight (width);
        lastWidth = width;
    }

    return cachedHeight;
}

// Turns the block's links into exportable ones in two stages: a lookup in the database, then the
// parser's resolvers. Throws a juce::String when a link stays unresolved; the links before it in
// the list have been replaced by then.
void MarkdownParser::Element::resolveLinks()
{
    for (auto& l : hyperLinks)
    {
        auto resolved = l.url;

        // Without a database the link goes to the resolvers as written. A link that already has a
        // type skips the lookup.
        if (auto* holder = parent->databaseHolder; holder != nullptr && resolved.getType() == DocLink::Unresolved)
            resolved = holder->getDatabase().getLink (l.url.toString (DocLink::PathAndAnchor));

        // The resolvers form a chain: each gets the result of the one before, so their order in
        // the parser matters.
        for (auto* r : parent->linkResolvers)
            resolved = r->resolveForExport (resolved);

        if (resolved.getType() == DocLink::Unresolved)
            throw juce::String ("Can't resolve link `" + l.url.toString (DocLink::PathAndAnchor) + "`");

        l.url = resolved;
    }
}

// Finds matches from left to right without overlap, so "aa" in "aaaa" gives 0 to 2 and 2 to 4. The
// comparison is case-sensitive. The ranges count characters, not bytes, and the flag decides
// whether line breaks between matches count as well.
juce::Array<juce::Range<int>> MarkdownParser::Element::getMatchRanges (const juce::String& text, const juce::String& searchText, bool countLineBreaks)
{
    juce::Array<juce::Range<int>> ranges;
    const int length = searchText.length();

    // Search texts of one character find nothing. The check also keeps out the empty text, which
    // would match at the first position with a length of 0, so the loop below would never move on.
    if (length < 2)
        return ranges;

    int index = 0;
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        if (p.compareUpTo (searchText.getCharPointer(), length) == 0)
        {
            ranges.add ({ index, index + length });
            p += length;
            index += length;
            continue;
        }

        // With line breaks left out, "bc" in "a\nbc" starts at 1, as glyph lists need it; with
        // them counted it starts at 2, as positions in a code document need it.
        if (*p != '\n' || countLineBreaks)
            ++index;

        ++p;
    }

    return ranges;
}

// Finds the text in the content and turns each match into a box relative to the block. The text is
// laid out afresh at lastWidth, so the block must have been measured before a search. Earlier
// results are dropped even when the new text is empty.
void MarkdownParser::Element::searchInContent (const juce::AttributedString& content, const juce::String& text)
{
    searchResults.clear();

    if (text.isEmpty())
        return;

    // Line breaks are not counted, because the ranges are used below as indices into the flow's
    // glyphs.
    const auto ranges = getMatchRanges (content.getText(), text, false);

    if (ranges.isEmpty())
        return;

    MarkdownTextFlow flow (content, true, lastWidth);
    flow.moveDown ((float) getTopMargin());

    for (const auto& r : ranges)
    {
        // Only the bounds are kept: a rectangle list would merge each glyph's
        // box with all before it.
        juce::Rectangle<float> bounds;

        // The upper limit is cut to the number of glyphs, so a range that runs past the laid out
        // text reads nothing beyond the end.
        for (int i = r.getStart(); i < juce::jmin (r.getEnd(), flow.plainGlyphs.getNumGlyphs()); ++i)
        {
            const auto& g = flow.plainGlyphs.getGlyph (i);

            // Glyphs without width or height would add nothing to see, so they are passed over.
            if (g.getRight() != g.getLeft() && g.getBottom() != g.getTop())
            {
                const juce::Rectangle<float> box (juce::jmin (g.getLeft(), g.getRight()), g.getTop(), std::abs (g.getRight() - g.getLeft()),
                                                  g.getBottom() - g.getTop());

                // The boxes grow into one rectangle per match. A match that wraps onto a second
                // line therefore gets a single box that covers both lines.
                if (! box.isEmpty())
                    bounds = bounds.isEmpty() ? box : bounds.getUnion (box);
            }
        }

        searchResults.add (bounds);
    }
}

// Paints the selection and the search hits below the text, so callers draw their text after this
// call. The area's origin must be the one the stored results are relative to.
void MarkdownParser::Element::drawHighlights (juce::Graphics& g, juce::Rectangle<float> area) const
{
    if (selected)
    {
        const auto bg = juce::Colour (parent->styleData.backgroundColour);
        const auto r = bg.getFloatRed(), gr = bg.getFloatGreen(), b = bg.getFloatBlue();
        // The weights add up to 1, so a grey has its own level as brightness. A background of
        // 0xff262626 gives about 0.15, below 0.5, and is tinted with white; a light background is
        // tinted with black.
        const auto brightness = std::sqrt (0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b);
        g.setColour ((brightness >= 0.5f ? juce::Colours::black : juce::Colours::white).withAlpha ((juce::uint8) 0x0d));
        // The tint reaches 6 pixels above and below the area, which is why the height grows by 12.
        g.fillRoundedRectangle ({ area.getX(), area.getY() - 6.0f, juce::jmax (0.0f, area.getWidth()), juce::jmax (0.0f, area.getHeight() + 12.0f) }, 3.0f);
    }

    g.setColour (juce::Colours::red.withAlpha ((juce::uint8) 0x80));

    // Each rectangle is taken by value: the shift to the page position must not change the stored
    // result, or the hits would wander with every repaint.
    for (auto r : searchResults)
    {
        r.translate (area.getX(), area.getY());
        g.fillRoundedRectangle (r, 3.0f);
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
    }
}

// Finds the link of a laid out area by its character range and stores the area, moved down by dy,
// as the place to click. When several areas share a range, the last one is kept.
void MarkdownParser::Element::copyLinkAreas (const MarkdownTextFlow& flow, float dy)
{
    for (const auto& a : flow.linkAreas)
        for (auto& l : hyperLinks)
            if (l.urlRange == a.characterRange)
                l.area = a.bounds.translated (0.0f, dy);
}

//==============================================================================
MarkdownParser::TextBlock::TextBlock (MarkdownParser* p, int line, const juce::AttributedString& c)
    : Element (p, line), content (c)
{
}

// Keeps a width and height of its own besides the cache in the base class, since draw calls this
// method directly.
float MarkdownParser::TextBlock::calculateHeight (float width)
{
    if (width == lastLayoutWidth)
        return lastLayoutHeight;

    flow = parent->layoutText (content, width);
    flow.moveDown ((float) getTopMargin());
    flow.styleData = parent->styleData;
    copyLinkAreas (flow, (float) getTopMargin());

    lastLayoutWidth = width;
    // The inset is counted twice, once above and once below the text; draw takes the same two
    // strips off again.
    lastLayoutHeight = flow.getHeight() + 2.0f * inset;
    return lastLayoutHeight;
}

// Lays the text out again if the area is not as wide as the last measured width, so the text fits
// the area even without a new measurement.
void MarkdownParser::TextBlock::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (lastLayoutWidth != area.getWidth())
        calculateHeight (area.getWidth());

    area.removeFromTop (juce::jmin (area.getHeight(), inset));
    area.removeFromBottom (juce::jmin (area.getHeight(), inset));
    drawHighlights (g, area);

    // A copy is moved to the page position. Moving the stored flow itself would add the offset
    // again at each repaint.
    auto copy = flow;
    copy.moveDown (area.getY());
    copy.moveRight (area.getX());
    copy.draw (g);
}

juce::String MarkdownParser::TextBlock::toHtml() const
{
    int counter = 0;
    return wrapInTag (inlineTextToHtml (content, counter), "p", {});
}

//==============================================================================
namespace
{
// Builds the anchor that links use to reach a headline: "Getting Started" becomes
// "#getting-started". Only spaces are replaced, other punctuation stays, and two headlines with
// the same text get the same anchor.
juce::String makeAnchor (const juce::String& text)
{
    return "#" + text.toLowerCase().replaceCharacter (' ', '-');
}
} // namespace

MarkdownParser::Headline::Headline (MarkdownParser* p, int line, int l, const juce::String& imageLink,
                                    const juce::AttributedString& c, bool first)
    : Element (p, line), anchor (makeAnchor (c.getText())), content (c), level (l), isFirst (first),
      imageURL (juce::File(), imageLink)
{
}

// Bigger headlines get more room above: at a scale of 1, level 1 gives 30, level 2 gives 25 and
// level 3 gives 20 pixels. The fixed 15 does not scale, and from level 4 on the margin is a flat
// 5.
int MarkdownParser::Headline::getTopMargin() const
{
    if (level >= 4)
        return 5;

    return (int) (getScale() * (float) ((4 - level) * 5)) + 15;
}

// Lays the headline out at every call, with no width check of its own. The icon is resolved after
// the text because its size depends on the text's height.
float MarkdownParser::Headline::calculateHeight (float width)
{
    flow = parent->layoutText (content, width);
    flow.moveDown ((float) getTopMargin());

    // The style is changed in a copy, so that inline code and links within the headline take the
    // headline colour while the rest of the page keeps its own.
    auto s = parent->styleData;
    s.textColour = s.codeColour = s.linkColour = s.headlineColour;
    s.codeBgColour = s.linkBgColour = juce::Colours::white.withAlpha ((juce::uint8) 0x1a).getARGB();
    flow.styleData = s;

    if (imageURL.isValid())
    {
        // The parser's shared text colour is swapped for the headline colour while the icon is
        // resolved, so an image provider that reads the parser's style sees the headline's colour.
        // It has to be put back right after, since the other blocks read the same style.
        const auto textColour = parent->styleData.textColour;
        parent->styleData.textColour = parent->styleData.headlineColour;
        // The page's images count together: the one of the last width goes first.
        icon = {};
        // The size passed is the height of the laid out text, not the page width, which ties the
        // icon to the headline's font size.
        icon = parent->resolveImage (imageURL, flow.getHeight());
        parent->styleData.textColour = textColour;
    }

    return 10.0f * getScale() + getExtraSpace() + flow.getHeight();
}

// Also records the headline's position on the page in anchorY, 15 pixels above the area, so that
// value is only current after a draw at the present layout.
void MarkdownParser::Headline::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    anchorY = area.getY() - 15.0f;
    // This is the extra space that calculateHeight added; the two must stay in step or the text
    // leaves its area.
    area.removeFromTop (juce::jmin (area.getHeight(), getExtraSpace()));

    float ruleOffset = 0.0f;

    if (icon.isValid())
    {
        // With an empty clip region the image is not painted, but the steps below still reserve
        // its room, so the layout is the same either way.
        if (! g.getClipBounds().isEmpty())
            g.drawImageAt (icon, juce::roundToInt (area.getX()) + 5, (int) area.getY());

        // The text moves right by the icon's width plus 5 pixels. For an icon 30 wide, the image
        // covers x + 5 to x + 35 and the text starts at x + 35.
        area.removeFromLeft (juce::jmin (area.getWidth(), (float) icon.getWidth()));
        area.removeFromLeft (juce::jmin (area.getWidth(), 5.0f));
        ruleOffset = 15.0f;
    }

    drawHighlights (g, area);

    // Levels 1 to 3 get a thin rule under the text. The width check keeps the rectangle from
    // getting a negative width when the icon has used up the area.
    if (level <= 3 && area.getWidth() > ruleOffset)
    {
        g.setColour (juce::Colours::grey.withAlpha ((juce::uint8) 0x33));
        // The vertical position is cut to a whole number, so the rule fills one row of pixels
        // rather than blurring over two.
        g.fillRect (juce::Rectangle<float> (area.getX() + ruleOffset, (float) (int) (area.getBottom() - 12.0f * getScale()),
                                            area.getWidth() - ruleOffset, 1.0f));
    }

    auto copy = flow;
    copy.moveDown (area.getY());
    copy.moveRight (area.getX());
    copy.draw (g);
}

// Reports the icon for export with a size of "256px". The size is set on a copy, so the link used
// for the page and for toHtml stays as it was.
void MarkdownParser::Headline::collectLinks (juce::Array<DocLink>& links)
{
    if (! imageURL.isValid())
        return;

    auto l = imageURL;
    l.setExtraText ("256px");
    links.add (l);
}

juce::String MarkdownParser::Headline::toHtml() const
{
    juce::String s;

    if (imageURL.isValid())
        s << wrapInTag ({}, "img", "src=\"" + escapeHtml (imageURL.toString (DocLink::HtmlPath)) + "\"");

    int counter = 0;
    s << inlineTextToHtml (content, counter);
    // The id is the anchor without its leading "#", so a link to "#getting-started" finds id
    // "getting-started".
    return wrapInTag (s, "h" + juce::String (level), "id=\"" + escapeHtml (anchor.substring (1)) + "\"");
}

//==============================================================================
MarkdownParser::Comment::Comment (MarkdownParser* p, int line, const juce::AttributedString& c)
    : Element (p, line), content (c)
{
}

// The cache is keyed by the width less two margins, while the text wraps at the width less three.
// With a margin of 10 and a width of 400 the key is 380 and the lines are 370 wide. The inner
// width is held at 0 or more for very narrow pages.
float MarkdownParser::Comment::calculateHeight (float width)
{
    const auto m = getMargin();
    const auto w = width - 2.0f * m;

    if (w == lastLayoutWidth)
        return lastLayoutHeight;

    lastLayoutWidth = w;
    flow = parent->layoutText (content, juce::jmax (0.0f, width - 3.0f * m));
    flow.moveDown ((float) getTopMargin() + m);
    flow.moveRight (m);
    flow.styleData = parent->styleData;
    copyLinkAreas (flow, (float) getTopMargin());

    // Of these three margins draw leaves two below the box. Text 50 high with a margin of 10 makes
    // a block of 80, of which the shaded box takes 60.
    lastLayoutHeight = 3.0f * m + flow.getHeight();
    return lastLayoutHeight;
}

// Uses the flow as it was last measured and does not lay out again, so the area must have the
// measured width.
void MarkdownParser::Comment::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto m = getMargin();
    area.removeFromBottom (juce::jmin (area.getHeight(), 2.0f * m));

    drawHighlights (g, area);
    g.setColour (juce::Colour (0x33808080));
    // The shaded box comes first, then a narrow stripe in the same translucent colour over its
    // left edge, which appears stronger because the two add up.
    g.fillRect (area);
    g.fillRect (area.withWidth (juce::jmax (0.0f, getScale() * 3.0f)));

    auto copy = flow;
    copy.moveDown (area.getY());
    copy.moveRight (area.getX());
    copy.draw (g);
}

// The base search only accounts for the top margin, so the results are moved by the comment's own
// margin in both directions, as calculateHeight does with the text.
void MarkdownParser::Comment::searchText (const juce::String& text)
{
    searchInContent (content, text);
    searchResults.offsetAll (getMargin(), getMargin());
}

juce::String MarkdownParser::Comment::toHtml() const
{
    int counter = 0;
    return wrapInTag (inlineTextToHtml (content, counter), "p", "class=\"comment\"");
}

//==============================================================================
MarkdownParser::BulletPointList::BulletPointList (MarkdownParser* p, int line, const juce::Array<juce::AttributedString>& items,
                                                  const juce::Array<juce::Array<HyperLink>>& itemLinks)
    : Element (p, line)
{
    // The base class has copied the parser's current links. A list takes the links that came with
    // its items instead, so the copies are removed first.
    hyperLinks.clearQuick();

    for (int i = 0; i < items.size(); ++i)
    {
        Row r;
        r.content = items[i];
        // An index past the end of the array yields an empty list, so an item without a matching
        // entry has no links.
        r.links = itemLinks[i];
        hyperLinks.addArray (r.links);
        rows.push_back (std::move (r));
    }
}

// Lays the rows out below each other, with a gap before each row. The total is the row heights,
// one gap per row and one outer inset. An unchanged width returns the stored height.
float MarkdownParser::BulletPointList::calculateHeight (float width)
{
    if (width == lastLayoutWidth)
        return lastLayoutHeight;

    lastLayoutWidth = width;
    float height = 0.0f;
    // The clickable areas are set on the rows' own links. The block's list holds copies of them,
    // so it is emptied here and filled again in row order.
    hyperLinks.clearQuick();
    const auto indent = getIndent();

    for (auto& r : rows)
    {
        // The text gets the width that is left after the indent and is then moved right by it,
        // which leaves room for the bullet or number.
        r.flow = parent->layoutText (r.content, width - indent);
        r.flow.moveRight (indent);
        r.flow.styleData = parent->styleData;

        height += rowGap;
        const auto y = height;

        for (const auto& a : r.flow.linkAreas)
            for (auto& l : r.links)
                if (l.urlRange == a.characterRange)
                    l.area = a.bounds.translated (0.0f, y + (float) getTopMargin() + outerInset);

        height += r.flow.getHeight();
        hyperLinks.addArray (r.links);
    }

    lastLayoutHeight = height + outerInset;
    return lastLayoutHeight;
}

void MarkdownParser::BulletPointList::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    drawHighlights (g, area);

    if (rows.empty())
        return;

    // The row flows must match the area's width, since their heights decide below where the next
    // row starts.
    if (lastLayoutWidth != area.getWidth())
        calculateHeight (area.getWidth());

    area.removeFromTop (juce::jmin (area.getHeight(), outerInset));
    const auto& style = parent->styleData;
    int number = 1;

    for (const auto& r : rows)
    {
        // The same gap that calculateHeight put before the row. It is cut to what is left, so an
        // area that is too short leaves no negative height.
        const auto gap = juce::jmin (area.getHeight(), rowGap);
        const auto rowHeight = r.flow.getHeight();
        area.removeFromTop (gap);
        const auto top = area.getY();

        if (isNumbered())
        {
            // Numbers are bold and a little fainter than the text: a full alpha of 255 becomes
            // 204.
            const auto f = getBoldFontOf (style, style.fontSize);
            const auto c = juce::Colour (style.textColour);
            g.setFont (f);
            g.setColour (c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (c.getAlpha() * 0.8f))));
            g.drawText (juce::String (number++) + ".", juce::Rectangle<float> (area.getX() + 5.0f, top + 3.0f - f.getHeight(), area.getWidth(), juce::jmin (area.getHeight(), rowHeight)),
                        juce::Justification::topLeft, true);
        }
        else
        {
            // The bullet is given as UTF-8 bytes, so it does not depend on the encoding the source
            // is read in, and it is built once for all lists.
            static const juce::String bullet (juce::CharPointer_UTF8 (" \xe2\x80\xa2 "));
            const auto f = style.f.withHeight (style.fontSize);
            g.setFont (f);
            g.setColour (juce::Colour (style.textColour));
            g.drawText (bullet, juce::Rectangle<float> (area.getX(), top - f.getHeight(), area.getWidth(), juce::jmin (area.getHeight(), rowHeight)),
                        juce::Justification::topLeft, true);
        }

        auto copy = r.flow;
        copy.moveDown (top);
        copy.moveRight (area.getX());
        copy.draw (g);
        area.removeFromTop (juce::jmin (area.getHeight(), rowHeight));
    }
}

// Searches row by row and moves each row's hits to the row's place. The offsets come from the flow
// heights of the last layout, so the list must have been measured.
void MarkdownParser::BulletPointList::searchText (const juce::String& text)
{
    const auto indent = getIndent();
    float y = rowGap;
    juce::RectangleList<float> all;

    for (const auto& r : rows)
    {
        // This call clears searchResults at its start, which is why the hits of the earlier rows
        // are gathered in a separate list.
        searchInContent (r.content, text);
        searchResults.offsetAll (indent, y);
        // The next row starts after this row's height and one gap, in step with calculateHeight.
        y += r.flow.getHeight() + rowGap;
        all.add (searchResults);
    }

    searchResults = all;
}

// Gives the list back as markdown-like text, one row per line: "1. " and upwards for a numbered
// list, "- " for a plain one.
juce::String MarkdownParser::BulletPointList::getRawText() const
{
    juce::String s;
    int n = 1;

    for (const auto& r : rows)
        s << (isNumbered() ? juce::String (n++) + ". " : juce::String ("- ")) << r.content.getText() << "\n";

    return s;
}

juce::String MarkdownParser::BulletPointList::toHtml() const
{
    // One counter is passed to all rows and not restarted, in line with hyperLinks, which also
    // holds the links of all rows in one sequence.
    int counter = 0;
    juce::String items;

    for (const auto& r : rows)
        items << wrapInTag (inlineTextToHtml (r.content, counter), "li", {});

    return wrapInTag (items, getListTag(), {});
}

//==============================================================================
MarkdownParser::CodeBlock::CodeBlock (MarkdownParser* p, int line, const juce::String& c, int l)
    : Element (p, line), code (c), language (l)
{
    // Counted as the code view counts them, so heights agree before it exists.
    juce::CodeDocument d;
    d.replaceAllContent (code);
    numLines = d.getNumLines();
}

// Defined here, where the code component's full type is known, because the owning pointer needs it
// to delete the component.
MarkdownParser::CodeBlock::~CodeBlock() = default;

std::unique_ptr<MarkdownCodeComponentBase> MarkdownParser::CodeBlock::createCodeComponent() const
{
    auto c = std::make_unique<MarkdownCodeComponentBase> (parent->styleData.fontSize, language, code, parent);
    c->initialiseEditor();
    c->addChildComponents();
    return c;
}

// Once the component exists its state decides, as the reader may have expanded the code. Before
// that the line count does: exactly maxLinesShown lines are still shown in full, one more
// collapses the block.
bool MarkdownParser::CodeBlock::isCollapsed() const
{
    if (component != nullptr)
        return component->isCollapsed();

    return numLines > maxLinesShown;
}

// Makes the component at the first call and returns the same one later, so an expanded state is
// kept. The block owns it; callers must not delete it.
juce::Component* MarkdownParser::CodeBlock::createComponent (int maxWidth)
{
    if (component == nullptr)
        component = createCodeComponent();

    component->setSize (juce::jmax (0, maxWidth), component->getPreferredHeight());
    // setSize only triggers resized when the size really changes. The direct call lays out the
    // children also when the size is the same as before.
    component->resized();
    return component.get();
}

juce::Font MarkdownParser::CodeBlock::getCodeFont() const
{
    return Typefaces::getMonospaceFont (parent->styleData.fontSize);
}

// The height follows from the font size, the line count and the collapsed state. Expanding the
// code therefore changes it although the width stays the same.
float MarkdownParser::CodeBlock::calculateHeight (float width)
{
    juce::ignoreUnused (width);

    // The component takes its size from this at placement; measuring needs no
    // component, so pages laid out off the message thread stay off it.
    return (float) MarkdownCodeComponentBase::getPreferredHeightFor (parent->styleData.fontSize, numLines, isCollapsed()) + 20.0f;
}

// Paints a plain version of the code for the case where no component sits on a page, with the same
// line height and collapsing as the code view.
void MarkdownParser::CodeBlock::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    // On a page the code view draws the block.
    if (component != nullptr && component->getParentComponent() != nullptr)
        return;

    g.setColour (juce::Colour (0xff262626));
    g.fillRect (area);

    const auto f = getCodeFont();
    const auto lineHeight = (float) MarkdownCodeComponentBase::getLineHeightFor (parent->styleData.fontSize);
    g.setFont (f);

    auto lines = juce::StringArray::fromLines (code);
    // A collapsed block shows its first two lines, or fewer if the code is shorter.
    const auto shown = isCollapsed() ? juce::jmin (2, lines.size()) : lines.size();
    // The languages listed here are painted in one grey; any other value goes through the
    // Javascript highlighter.
    const bool coloured = language != Cpp && language != Xml && language != Undefined && language != Snippet;
    // The code starts one line height below the top edge, so the line with index 0 is not squeezed
    // against it.
    auto y = area.getY() + lineHeight;

    for (int i = 0; i < shown; ++i, y += lineHeight)
    {
        // 35 pixels are kept free on the left and 5 on the right, hence the 40 less in width.
        const juce::Rectangle<float> lineArea (area.getX() + 35.0f, y, juce::jmax (0.0f, area.getWidth() - 40.0f), lineHeight);

        if (coloured)
        {
            auto s = JavascriptTokeniser::highlight (lines[i], f);
            s.setWordWrap (juce::AttributedString::none);
            s.setJustification (juce::Justification::centredLeft);
            s.draw (g, lineArea);
        }
        else
        {
            g.setColour (juce::Colour (0xffcccccc));
            g.drawText (lines[i], lineArea, juce::Justification::centredLeft, false);
        }
    }
}

// Works out the boxes by arithmetic instead of asking the editor, so a search needs no component.
// Hits are relative to the block and are computed for the full code, whether it is collapsed or
// not.
void MarkdownParser::CodeBlock::searchText (const juce::String& text)
{
    searchResults.clear();

    if (text.isEmpty() || ! code.contains (text))
        return;

    // Character boxes as the code view places them: gutter, then fixed-width
    // columns with tab stops every four.
    const auto f = getCodeFont();
    // In a fixed-width font one digit gives the width of any column.
    const auto charWidth = f.getStringWidthFloat ("0");
    const auto lineHeight = (float) MarkdownCodeComponentBase::getLineHeightFor (parent->styleData.fontSize);
    const auto gutter = (float) MarkdownCodeComponentBase::gutterWidth;
    juce::CodeDocument d;
    d.replaceAllContent (code);

    // Here line breaks count, because the indices are handed to positions in the code document,
    // which includes them.
    for (const auto& range : getMatchRanges (code, text, true))
    {
        // Only the bounds are kept: a rectangle list would merge each
        // character's box with all before it.
        juce::Rectangle<float> bounds;

        for (int i = range.getStart(); i < range.getEnd(); ++i)
        {
            const juce::CodeDocument::Position pos (d, i);
            const auto line = pos.getLineNumber();
            const auto lineText = d.getLine (line);
            int column = 0;

            // The column is counted from the start of the line because tabs have no fixed width. A
            // tab at column 5 leads to (5 / 4 + 1) * 4 = 8, and one at column 4 also leads to 8.
            for (int j = 0; j < pos.getIndexInLine(); ++j)
                column = lineText[j] == '\t' ? (column / 4 + 1) * 4 : column + 1;

            // Left edge and width are rounded to whole pixels. With a gutter of 35, column 8 and a
            // character width of 7.2, the left edge is 92.6 and becomes 93.
            const juce::Rectangle<float> box ((float) juce::roundToInt (gutter + (float) column * charWidth), (float) line * lineHeight,
                                              (float) juce::roundToInt (charWidth), lineHeight);

            if (! box.isEmpty())
                bounds = bounds.isEmpty() ? box : bounds.getUnion (box);
        }

        if (! bounds.isEmpty())
            searchResults.add (bounds);
    }

    // Moves the hits down by half of the 20 pixels that calculateHeight adds to the code's own
    // height.
    searchResults.offsetAll (0.0f, 10.0f);
}

juce::String MarkdownParser::CodeBlock::toHtml() const
{
    return MarkdownCodeComponentBase::createHtml (language, code);
}

//==============================================================================
MarkdownParser::ImageElement::ImageElement (MarkdownParser* p, int line, const juce::String& name, const juce::String& url)
    : Element (p, line), imageName (name), imageURL (juce::File(), url)
{
    // The image's address is added to the block's links, so resolveLinks resolves it for export
    // like a link in a text.
    HyperLink l;
    l.valid = true;
    l.url = imageURL;
    l.displayString = name;
    hyperLinks.add (l);
}

// The face of a GIF on the page: a grey veil with a round play symbol. It paints only and holds no
// animation.
struct MarkdownParser::ImageElement::GifPlayer : public juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::grey.withAlpha (0.3f));
        const auto r = getLocalBounds().toFloat().withSizeKeepingCentre (40.0f, 40.0f);
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.drawEllipse (r.reduced (2.0f), 2.0f);
        juce::Path play;
        // Within the 40 by 40 box the triangle has its corners at 15/11, 15/29 and 29/20, which
        // puts its tip to the right at half height.
        play.addTriangle (r.getX() + 15.0f, r.getY() + 11.0f, r.getX() + 15.0f, r.getBottom() - 11.0f, r.getRight() - 11.0f, r.getCentreY());
        g.fillPath (play);
    }
};

// Must stand after GifPlayer's definition, since deleting the player through the owning pointer
// needs the complete type.
MarkdownParser::ImageElement::~ImageElement() = default;

// Returns null for still images, which draw paints itself. Whether the image is a GIF is found out
// in calculateHeight, so that has to run first.
juce::Component* MarkdownParser::ImageElement::createComponent (int maxWidth)
{
    juce::ignoreUnused (maxWidth);

    if (isGif && gifPlayer == nullptr)
        gifPlayer = std::make_unique<GifPlayer>();

    if (gifPlayer == nullptr)
        return nullptr;

    // The 50 pixels of extra height match what calculateHeight adds for a GIF: an image of 200 by
    // 100 gets a player of 200 by 150. Without an image the player is 50 by 50.
    if (img.isValid())
        gifPlayer->setSize (juce::jmax (img.getWidth(), 50), img.getHeight() > 0 ? img.getHeight() + 50 : 50);
    else
        gifPlayer->setSize (50, 50);

    return gifPlayer.get();
}

float MarkdownParser::ImageElement::calculateHeight (float width)
{
    if (imageURL.toString (DocLink::LastSegment).endsWith ("gif"))
        isGif = true;

    // A valid image is kept until the width changes. An image that could not be resolved is asked
    // for again at every call, so one that becomes available later still appears.
    if (! img.isValid() || width != lastImageWidth)
    {
        lastImageWidth = width;
        // The old image is let go before the new one is requested, for the same reason as the
        // headline's icon.
        img = {};
        img = parent->resolveImage (imageURL, width);
    }

    // An image that does not resolve takes no room on the page.
    if (! img.isValid())
        return 0.0f;

    return (float) img.getHeight() + (isGif ? 50.0f : 0.0f);
}

void MarkdownParser::ImageElement::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Images are drawn with the context's current opacity, which a translucent colour set for an
    // earlier block may have lowered.
    g.setOpacity (1.0f);

    if (img.isValid())
        g.drawImageAt (img, (int) area.getX(), (int) area.getY() - 15);
}

// Translates the size hint into a max-width style. 2000 stands for no limit: it is the start value
// and the cap, and no style is written for it.
juce::String MarkdownParser::ImageElement::toHtml() const
{
    const auto sizeText = imageURL.getExtraText();
    float w = 2000.0f;

    if (sizeText.isNotEmpty())
    {
        auto f = parseSizeHint (sizeText);

        // A negative hint is a fraction of 2000 pixels: -0.5 becomes 1000.
        if (f <= 0.0f)
            f *= -2000.0f;

        w = juce::jmin (f, 2000.0f);
    }

    juce::String attributes;

    // Values up to 1 are written as a percentage and larger ones as pixels, so 0.5 gives "50%" and
    // 300 gives "300px".
    if (w != 2000.0f)
        attributes << "style=\"max-width:" << (w <= 1.0f ? juce::String (juce::roundToInt (w * 100.0f)) + "%;" : juce::String (juce::roundToInt (w)) + "px;")
                   << "\" ";

    // The address is written as a placeholder, unlike the headline's icon, whose address goes
    // straight into its tag.
    attributes << "src=\"{LINK0}\"";
    return wrapInTag ({}, "img", attributes);
}

//==============================================================================
MarkdownParser::ActionButton::ActionButton (MarkdownParser* p, int line, const juce::String& t, const juce::String& u)
    : Element (p, line), text (t), url (juce::File(), u)
{
}

MarkdownParser::ActionButton::~ActionButton()
{
    // The button goes before its look-and-feel.
    button.reset();
}

void MarkdownParser::ActionButton::ButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&,
                                                                          bool over, bool down)
{
    g.fillAll (juce::Colour (parser.styleData.linkBgColour));

    // A pressed button passes this test and the next one, so it gets two dark layers, together
    // about 19 percent black, while hovering gives one of about 10.
    if (over || down)
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x1a));

    if (down)
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x1a));

    juce::ignoreUnused (b);
}

void MarkdownParser::ActionButton::ButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    g.setFont (parser.styleData.f.withHeight (parser.styleData.fontSize));
    g.setColour (juce::Colour (parser.styleData.textColour));
    g.drawText (b.getButtonText(), b.getLocalBounds(), juce::Justification::centred, true);
}

float MarkdownParser::ActionButton::calculateHeight (float width)
{
    juce::ignoreUnused (width);
    return getButtonHeight();
}

void MarkdownParser::ActionButton::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Nothing to paint: the button is a component and draws itself.
    juce::ignoreUnused (g, area);
}

// The button is made once, at most 200 pixels wide. Later calls return it as it is, whatever width
// they pass.
juce::Component* MarkdownParser::ActionButton::createComponent (int maxWidth)
{
    if (button != nullptr)
        return button.get();

    button = std::make_unique<juce::TextButton> (text);
    // The button keeps a plain pointer to the look-and-feel, which is a member of this block, so
    // the button must never outlive the block.
    button->setLookAndFeel (&laf);
    button->setSize (juce::jmin (maxWidth, 200), (int) getButtonHeight());
    button->onClick = [this] { buttonClicked(); };
    return button.get();
}

void MarkdownParser::ActionButton::buttonClicked()
{
    // The page changes later: this element goes with the old page.
    juce::WeakReference<MarkdownParser> weakParser (parent);
    const auto target = url.getSourceText();

    // Captures the weak parser and a copy of the target, never this block. If the parser has gone
    // by the time the message arrives, nothing happens.
    juce::MessageManager::callAsync ([weakParser, target]
    {
        if (auto* p = weakParser.get())
            p->navigateToLink (DocLink (juce::File(), target));
    });
}

//==============================================================================
MarkdownParser::MarkdownTable::MarkdownTable (MarkdownParser* p, int line, const std::vector<TableCell>& headerCells,
                                              const juce::Array<int>& columnWidths, const std::vector<std::vector<TableCell>>& tableRows)
    : Element (p, line), styleData (p->styleData)
{
    // Copies parsed cells into a row and numbers them from 0. The number is what Row::layout later
    // uses to look up the column's width.
    auto convert = [&] (const std::vector<TableCell>& source, Row& target)
    {
        int column = 0;

        for (const auto& c : source)
        {
            Cell cell;
            cell.content = c.content;
            cell.imageLink = c.imageLink;
            cell.links = c.links;
            cell.column = column;
            // An index beyond the given widths yields 0, so surplus cells in a row get no weight.
            cell.widthValue = columnWidths[column];
            // In cell order from the start, so an export without layout finds them too.
            hyperLinks.addArray (c.links);
            target.cells.push_back (std::move (cell));
            ++column;
        }
    };

    hyperLinks.clearQuick(); // the cells bring their own
    convert (headerCells, header);

    for (const auto& r : tableRows)
    {
        Row row;
        convert (r, row);
        rows.push_back (std::move (row));
    }
}

// Places the cells of one row side by side and sets the row's height to that of its tallest cell.
// On entry y is the row's top within the table, on return the top of the next row. A row without
// cells has height 0 and leaves y alone.
void MarkdownParser::MarkdownTable::Row::layout (float& y, MarkdownParser& parser, float width)
{
    height = 0.0f;
    totalWeight = 0;

    if (cells.empty())
        return;

    // Values up to 100000 are weights and are summed; larger ones are fixed widths and stay out of
    // the sum.
    for (const auto& c : cells)
        if (c.widthValue <= 100000)
            totalWeight += c.widthValue;

    const auto p = inset;
    float x = 0.0f;

    for (auto& c : cells)
    {
        const auto value = juce::isPositiveAndBelow (c.column, (int) cells.size()) ? cells[(size_t) c.column].widthValue : 0;
        // A value of 100150 means 150 pixels. Weights share the table's whole width: 1 and 3 at a
        // width of 400 give 100 and 300. With a weight sum of 0 the width is 0, which also avoids
        // a division by zero.
        const auto w = value > 100000 ? (float) (value - 100000) : (totalWeight > 0 ? (float) value / (float) totalWeight * width : 0.0f);
        const auto inner = w - 2.0f * p;

        c.textFlow = parser.layoutText (c.content, inner);
        c.textFlow.styleData = parser.styleData;

        float cellHeight;

        // A cell counts as an image cell only if it has no text. The image must fit the inner
        // width less 4 pixels; when nothing is left of that, no image is requested.
        if (c.content.getText().isEmpty())
        {
            c.image = {};
            c.image = c.imageLink.isValid() && inner - 4.0f > 0.0f ? parser.resolveImage (c.imageLink, inner - 4.0f) : juce::Image();
            cellHeight = c.image.isValid() ? (float) c.image.getHeight() : 0.0f;
        }
        else
        {
            cellHeight = c.textFlow.getHeight();
        }

        // The padding is counted above and below the content.
        height = juce::jmax (height, cellHeight + 2.0f * p);

        c.textFlow.moveDown (2.0f * p + 10.0f);
        c.textFlow.moveRight (p + x);

        for (const auto& a : c.textFlow.linkAreas)
        {
            for (auto& l : c.links)
            {
                if (l.urlRange == a.characterRange)
                {
                    // y still holds the top of this row, because it is moved on only after the
                    // loop. That makes the link's area relative to the table and not to the row.
                    l.area = a.bounds.translated (0.0f, 2.0f * p + y);
                    break;
                }
            }
        }

        // The height stored here is the tallest cell so far, not yet that of the finished row, so
        // drawCells centres images on the row's rectangle instead.
        c.area = { x, 0.0f, w, height };
        x += w;
    }

    y += height;
}

float MarkdownParser::MarkdownTable::calculateHeight (float width)
{
    if (width == lastTableWidth)
        return tableHeight;

    lastTableWidth = width;
    // Starts with 10 pixels above and 10 below the table, which draw trims off again.
    tableHeight = 20.0f;
    float y = 0.0f;
    // The link areas were set anew on the cells, so the table's list is rebuilt from them in the
    // constructor's order: header first, then row by row.
    hyperLinks.clearQuick();

    header.layout (y, *parent, width);

    for (const auto& c : header.cells)
        hyperLinks.addArray (c.links);

    tableHeight += juce::jmax (0.0f, header.height);

    for (auto& r : rows)
    {
        r.layout (y, *parent, width);

        for (const auto& c : r.cells)
            hyperLinks.addArray (c.links);

        tableHeight += r.height;
    }

    return tableHeight;
}

// Paints one row, given its rectangle on the page. Text flows carry their column position already
// and are raised by the offset; images are centred in their cell.
void MarkdownParser::MarkdownTable::drawCells (const std::vector<Cell>& cells, juce::Graphics& g, juce::Rectangle<float> r, float offset) const
{
    for (const auto& c : cells)
    {
        if (! c.image.isValid())
        {
            auto copy = c.textFlow;
            copy.moveDown (r.getY() - offset);
            copy.moveRight (r.getX());
            copy.draw (g);
        }
        else
        {
            g.setOpacity (1.0f);
            // An image 40 wide in a cell of 100 starts 30 pixels from the cell's left edge.
            g.drawImageAt (c.image, (int) (r.getX() + c.area.getX() + (c.area.getWidth() - (float) c.image.getWidth()) / 2.0f),
                           (int) (r.getY() + c.area.getY() + (r.getHeight() - (float) c.image.getHeight()) / 2.0f));
        }
    }
}

// Relies on the cell areas and row heights from calculateHeight and does not measure again, so the
// area must have the measured width.
void MarkdownParser::MarkdownTable::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    auto r = area;
    r.removeFromTop (juce::jmin (r.getHeight(), 10.0f));
    r.removeFromBottom (juce::jmin (r.getHeight(), 10.0f));

    g.setColour (juce::Colour (styleData.tableBgColour));
    g.fillRect (r);

    // Cuts the header off the top; what remains in r is the grid for the body rows.
    const auto h = r.removeFromTop (juce::jmin (r.getHeight(), juce::jmax (0.0f, header.height)));
    auto grid = r;

    g.setColour (juce::Colour (styleData.tableHeaderBgColour));
    g.fillRect (h.reduced (1.0f));
    g.setColour (juce::Colour (styleData.tableLineColour));
    g.drawRect (h, 1.0f);

    if (grid.getY() < grid.getBottom())
    {
        const auto x0 = area.getX();
        g.fillRect (juce::Rectangle<float> ((float) (int) x0, grid.getY(), 1.0f, grid.getHeight()));

        // A line goes after each header cell but the last, whose right side is covered by the
        // table's outer line. Column lines therefore follow the header's cells, not those of the
        // rows.
        for (const auto& c : header.cells)
            if (c.column != header.cells.back().column)
                g.fillRect (juce::Rectangle<float> ((float) (int) (x0 + c.area.getRight()), grid.getY(), 1.0f, grid.getHeight()));

        // Drawn one pixel inside: for a table from 0 to 400 the line fills pixel 399 and is not
        // cut off at the edge.
        g.fillRect (juce::Rectangle<float> ((float) ((int) (x0 + area.getWidth()) - 1), grid.getY(), 1.0f, grid.getHeight()));
    }

    // Makes up for part of the fixed shift that Row::layout gives the text. With a font size of 14
    // the text is raised by 6 pixels.
    const auto offset = 20.0f - styleData.fontSize;
    drawCells (header.cells, g, h, offset);

    // Without a header there is no frame to close the table at the top, so a line is drawn there.
    if (header.cells.empty())
    {
        g.setColour (juce::Colour (styleData.tableLineColour));
        g.fillRect (juce::Rectangle<float> (area.getX(), (float) (int) grid.getY(), area.getWidth(), 1.0f));
    }

    for (const auto& row : rows)
    {
        // Each row takes its measured height off the remaining grid, cut to what is left.
        const auto rowArea = grid.removeFromTop (juce::jmin (grid.getHeight(), juce::jmax (0.0f, row.height)));
        drawCells (row.cells, g, rowArea, offset);
        g.setColour (juce::Colour (styleData.tableLineColour));
        g.fillRect (juce::Rectangle<float> (area.getX(), (float) (int) rowArea.getBottom(), area.getWidth(), 1.0f));
    }
}

// Reports the images of the cells, header first. Links within the text are not added here, as they
// are in hyperLinks.
void MarkdownParser::MarkdownTable::collectLinks (juce::Array<DocLink>& links)
{
    for (const auto& c : header.cells)
        if (c.imageLink.isValid())
            links.add (c.imageLink);

    for (const auto& r : rows)
        for (const auto& c : r.cells)
            if (c.imageLink.isValid())
                links.add (c.imageLink);
}

juce::String MarkdownParser::MarkdownTable::toHtml() const
{
    // One counter runs through header and rows in the order in which hyperLinks was filled.
    int counter = 0;
    juce::String head;

    for (const auto& c : header.cells)
        head << wrapInTag (inlineTextToHtml (c.content, counter), "td", {});

    juce::String body = wrapInTag (head, "thead", {});

    for (const auto& r : rows)
    {
        juce::String row;

        for (const auto& c : r.cells)
        {
            // A valid image link takes precedence over the cell's text. Such a cell does not touch
            // the counter.
            const auto cell = c.imageLink.isValid() ? wrapInTag ({}, "img", "src=\"" + escapeHtml (c.imageLink.toString (DocLink::HtmlPath)) + "\"")
                                                    : inlineTextToHtml (c.content, counter);
            row << wrapInTag (cell, "td", {});
        }

        body << wrapInTag (row, "tr", {});
    }

    return wrapInTag (body, "table", {});
}

//==============================================================================
namespace
{
// The footer's icons as path data: an arrow for the next page and two speech
// bubbles for the discussion.
const unsigned char nextIconData[] = {
    110, 109, 0, 0, 0, 0, 92, 143, 194, 62, 108, 184, 30, 5, 63, 92, 143, 194, 62, 108, 184, 30, 5, 63, 143, 194,
    245, 61, 108, 0, 0, 128, 63, 0, 0, 0, 63, 108, 184, 30, 5, 63, 174, 71, 97, 63, 108, 184, 30, 5, 63, 82, 184,
    30, 63, 108, 0, 0, 0, 0, 82, 184, 30, 63, 99
};

const unsigned char discussionIconData[] = {
    110, 109, 205, 204, 204, 62, 0, 0, 0, 0, 108, 102, 102, 102, 63, 0, 0, 0, 0, 113, 0, 0, 128, 63, 0, 0, 0, 0,
    0, 0, 128, 63, 205, 204, 204, 61, 108, 0, 0, 128, 63, 205, 204, 204, 62, 113, 0, 0, 128, 63, 0, 0, 0, 63, 102,
    102, 102, 63, 0, 0, 0, 63, 108, 154, 153, 89, 63, 0, 0, 0, 63, 108, 174, 71, 97, 63, 123, 20, 46, 63, 108, 51,
    51, 51, 63, 0, 0, 0, 63, 108, 205, 204, 204, 62, 0, 0, 0, 63, 113, 154, 153, 153, 62, 0, 0, 0, 63, 154, 153,
    153, 62, 205, 204, 204, 62, 108, 154, 153, 153, 62, 205, 204, 204, 61, 113, 154, 153, 153, 62, 0, 0, 0, 0,
    205, 204, 204, 62, 0, 0, 0, 0, 99, 109, 205, 204, 204, 61, 0, 0, 128, 62, 108, 225, 122, 20, 63, 0, 0, 128,
    62, 113, 123, 20, 46, 63, 0, 0, 128, 62, 123, 20, 46, 63, 51, 51, 179, 62, 108, 123, 20, 46, 63, 102, 102, 38,
    63, 113, 123, 20, 46, 63, 0, 0, 64, 63, 225, 122, 20, 63, 0, 0, 64, 63, 108, 51, 51, 179, 62, 0, 0, 64, 63,
    108, 143, 194, 245, 61, 51, 51, 115, 63, 108, 154, 153, 25, 62, 0, 0, 64, 63, 108, 205, 204, 204, 61, 0, 0,
    64, 63, 113, 0, 0, 0, 0, 0, 0, 64, 63, 0, 0, 0, 0, 102, 102, 38, 63, 108, 0, 0, 0, 0, 51, 51, 179, 62, 113, 0,
    0, 0, 0, 0, 0, 128, 62, 205, 204, 204, 61, 0, 0, 128, 62, 99
};

/** The footer's two icons. */
struct FooterFactory : public PathFactory
{
    juce::String getId() const override { return "FooterFactory"; }

    // Returns an empty path for a name it does not know. The comparison is made on the sanitised
    // name, as callers pass button texts such as "Next".
    juce::Path createPath (const juce::String& name) const override
    {
        const auto n = DocLink::Helpers::getSanitizedFilename (name);
        knownNames.addIfNotAlreadyThere ("next");
        knownNames.addIfNotAlreadyThere ("discussion");

        juce::Path p;

        if (n == "next")
            p.loadPathFromData (nextIconData, sizeof (nextIconData));
        else if (n == "discussion")
            p.loadPathFromData (discussionIconData, sizeof (discussionIconData));

        return p;
    }

    mutable juce::StringArray knownNames;
};
} // namespace

// The live part of the footer: two buttons, a rule and the author text. It refers back to the
// footer that owns it and reads its style, size and text from there.
struct MarkdownParser::ContentFooter::Content : public juce::Component
{
    // Serves both buttons and tells them apart by their text, so "Discussion" here must stay the
    // same as the text given to the button below.
    struct ButtonLookAndFeel : public juce::LookAndFeel_V3
    {
        void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool over, bool down) override
        {
            g.setColour (juce::Colour (0xff808080).withAlpha ((juce::uint8) 0x1a));

            // Hovering and pressing each add a layer of the same faint grey, so a pressed button
            // under the mouse is the stronger of the two.
            if (over)
                g.fillAll();

            if (down)
                g.fillAll();

            const auto s = juce::jmin (iconSize, b.getWidth());
            const auto m = b.getHeight() / 8;
            const bool isDiscussion = b.getButtonText() == "Discussion";
            // The icon sits at the left for the discussion and at the right for the next page. In
            // a button of 200 by 40 with an icon size of 40 the margin is 5, and the boxes start
            // at 5 and 165, each 30 by 30.
            const juce::Rectangle<int> box (isDiscussion ? m : m + b.getWidth() - s, m, juce::jmax (0, s - 2 * m), juce::jmax (0, b.getHeight() - 2 * m));

            auto p = factory.createPath (b.getButtonText());
            p.scaleToFit ((float) box.getX(), (float) box.getY(), (float) box.getWidth(), (float) box.getHeight(), true);
            g.setColour (textColour.withAlpha ((juce::uint8) (b.isEnabled() ? 0xff : 0x1a)));
            g.fillPath (p);
        }

        void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool) override
        {
            g.setFont (font);
            g.setColour (textColour.withAlpha ((juce::uint8) (b.isEnabled() ? 0xff : 0x1a)));
            const auto s = juce::jmin (iconSize, b.getWidth());
            const bool isDiscussion = b.getButtonText() == "Discussion";
            // The text gets the part of the button that the icon leaves free.
            auto area = isDiscussion ? juce::Rectangle<int> (s, 0, b.getWidth() - s, b.getHeight()) : juce::Rectangle<int> (0, 0, b.getWidth() - s, b.getHeight());
            area = area.reduced (5);
            g.drawText (isDiscussion ? juce::String ("Read the discussion") : "Next: " + nextTitle, area,
                        isDiscussion ? juce::Justification::centredLeft : juce::Justification::centredRight, true);
        }

        int iconSize = 0;
        juce::Colour textColour;
        juce::Font font;
        FooterFactory factory;
        juce::String nextTitle;
    };

    Content (ContentFooter& f, const FooterLinks& links)
        : footer (f), discussion (links.discussion), nextTitle (links.nextTitle), thisPage (links.thisPage), nextPage (links.nextPage)
    {
        for (auto* b : { &discussionButton, &nextButton })
        {
            addAndMakeVisible (b);
            b->setLookAndFeel (&laf);
        }

        // A link of type NoLink disables its button, which then appears at about a tenth of its
        // opacity.
        nextButton.setEnabled (nextPage.getType() != DocLink::NoLink);
        discussionButton.setEnabled (discussion.getType() != DocLink::NoLink);

        const auto& style = footer.parent->styleData;
        laf.textColour = juce::Colour (style.textColour);
        laf.nextTitle = nextTitle;
        laf.font = style.f.withHeight (style.fontSize);

        nextButton.onClick = [this]
        {
            // The page changes later: this footer goes with the old page.
            juce::WeakReference<MarkdownParser> weakParser (footer.parent);
            // The target is copied because the message may arrive after this component is gone.
            const auto target = nextPage;

            juce::MessageManager::callAsync ([weakParser, target]
            {
                if (auto* p = weakParser.get())
                    p->navigateToLink (target);
            });
        };

        discussionButton.onClick = [this]
        {
            if (discussion.getType() != DocLink::NoLink)
                if (auto& launch = DefaultLinkResolver::getBrowserLauncher())
                    launch (juce::URL (discussion.toString (DocLink::PathAndAnchor)));
        };
    }

    ~Content() override
    {
        // The look-and-feel is a member of this component, so the buttons give up their pointers
        // to it before it is destroyed.
        discussionButton.setLookAndFeel (nullptr);
        nextButton.setLookAndFeel (nullptr);
    }

    void resized() override
    {
        const auto H = footer.getH();
        // Drawing needs the icon size, and it is set here only, so the buttons depend on this
        // component having been given a size.
        laf.iconSize = 2 * H;
        const auto b = juce::jmin (2 * H, getHeight());
        discussionButton.setBounds (0, 0, getWidth() / 4, b);
        // The next button is as wide as its title plus six units, but leaves the left quarter to
        // the discussion. At a width of 800, a unit of 20 and a title of 100, it is 220 wide and
        // starts at 580.
        const auto n = juce::jmin ((int) std::ceil (laf.font.getStringWidthFloat (nextTitle)) + 6 * H, getWidth() - getWidth() / 4);
        nextButton.setBounds (getWidth() - n, 0, n, b);
    }

    // Keeps clear of the buttons' strip and works downwards. With a unit of 20 the footer is 160
    // high, the rule lies at 50 to 52 and the text runs from 68 to 150.
    void paint (juce::Graphics& g) override
    {
        const auto H = footer.getH();
        auto area = getLocalBounds();
        area.removeFromTop (juce::jmin (2 * H, area.getHeight()));
        area.removeFromTop (juce::jmin (10, area.getHeight()));
        g.setColour (juce::Colour (footer.parent->styleData.textColour).withAlpha ((juce::uint8) 0x33));
        g.fillRect (area.removeFromTop (juce::jmin (2, area.getHeight())));
        area.removeFromTop (juce::jmin (6, area.getHeight()));
        footer.text.draw (g, area.reduced (10).toFloat());
    }

    ButtonLookAndFeel laf;
    juce::TextButton discussionButton { "Discussion" }, nextButton { "Next" };
    ContentFooter& footer;
    DocLink discussion;
    juce::String nextTitle;
    DocLink thisPage, nextPage;
};

// Looks up the page after the current one and the current page's discussion. Without a database,
// only thisPage is set.
MarkdownParser::ContentFooter::FooterLinks::FooterLinks (MarkdownParser& p)
{
    thisPage = p.lastLink.withAnchor ({});

    auto* holder = p.databaseHolder;

    if (holder == nullptr)
        return;

    auto& db = holder->getDatabase();

    // A rebuild empties the flat list, so it is filled when first needed and then kept in the
    // database for later footers.
    if (db.flatList.isEmpty())
        db.rootItem.collectFlatList (db.flatList);

    // A copy is walked, so the indices hold even if the database's own list changes during the
    // lookup.
    const auto flat = db.flatList;
    const auto page = thisPage.toString (DocLink::Complete);

    for (int i = 0; i < flat.size(); ++i)
    {
        if (flat.getReference (i).url.toString (DocLink::Complete) != page)
            continue;

        // The entry after the match; headline entries of the same page are skipped.
        for (int j = i + 1; j < flat.size(); ++j)
        {
            const auto& e = flat.getReference (j);

            if (e.url.withAnchor ({}).toString (DocLink::Complete) == page)
                continue;

            nextPage = db.getLink (e.url.withAnchor ({}).toString (DocLink::PathAndAnchor));
            nextTitle = e.tocString;
            break;
        }

        break;
    }

    // The loop does not stop at a hit, so the last of several entries for the page is the one
    // used.
    for (const auto& d : db.discussionLinks)
        if (d.page.toString (DocLink::Complete) == thisPage.toString (DocLink::Complete))
            discussion = d.discussion;
}

juce::Path MarkdownParser::ContentFooter::createIcon (const juce::String& name)
{
    return FooterFactory().createPath (name);
}

MarkdownParser::ContentFooter::ContentFooter (MarkdownParser* p, int line)
    : Element (p, line)
{
    // Author and date are read from the page header once, when the footer is made.
    const juce::Colour grey (0xff808080);
    text.append ("Author: " + p->getHeaderValue ("author") + "\n", grey);
    text.append ("Modified: " + p->getHeaderValue ("modified"), grey);
}

MarkdownParser::ContentFooter::~ContentFooter() = default;

// Measuring creates the component as well, unlike the code block, whose height needs none.
float MarkdownParser::ContentFooter::calculateHeight (float width)
{
    createComponent ((int) width);
    return (float) (8 * getH());
}

juce::Component* MarkdownParser::ContentFooter::createComponent (int maxWidth)
{
    // The links are looked up when the component is first made and stay as they are for this
    // footer's lifetime.
    if (content == nullptr)
        content = std::make_unique<Content> (*this, FooterLinks (*parent));

    content->setSize (maxWidth, 8 * getH());
    return content.get();
}

juce::String MarkdownParser::ContentFooter::toHtml() const
{
    // The export looks the links up by itself and does not need the component.
    FooterLinks links (*parent);

    const auto join = wrapInTag ("Join Discussion", "a", "href=\"" + escapeHtml (links.discussion.toString (DocLink::HtmlPath)) + "\"");
    const auto next = "Next: " + wrapInTag (escapeHtml (links.nextTitle), "a", "href=\"" + escapeHtml (links.nextPage.toString (DocLink::HtmlPath)) + "\"");

    auto body = wrapInTag (join, "span", "class=\"content-footer-left\"") + "\n" + wrapInTag (next, "span", "class=\"content-footer-right\"") + "\n";
    // The header values come from the page's text, so they are escaped before they join the
    // markup.
    const auto meta = escapeHtml (parent->getHeaderValue ("author")) + "<br>" + escapeHtml (parent->getHeaderValue ("modified")) + "<br>";
    body += wrapInTag (meta, "p", "class=\"content-footer-metadata\"");
    return wrapInTag (body, "div", "class=\"content-footer\"");
}

} // namespace taiv
