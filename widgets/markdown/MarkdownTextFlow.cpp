/*
 * Lays an attributed text out into positioned glyphs by its own word wrap, and works out the boxes
 * painted behind code and links. The constructor does all the layout in one pass over the
 * attributes: x, y and the permission to break carry over from run to run, while glyphs and boxes
 * are gathered run by run and sorted into groups at the run's end. The boxes are then merged into
 * rectangles that do not overlap. Afterwards a flow is only measured, shifted as a whole or drawn,
 * so a new width needs a new flow.
 */
#include "widgets/markdown/MarkdownTextFlow.h"

#include "core/ids/Typefaces.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace taiv
{

namespace
{
juce::Rectangle<float> glyphBox (const juce::PositionedGlyph& g)
{
    return g.getBounds();
}

// Blank glyphs count too, so trailing spaces widen the result. An arrangement without glyphs gives
// an empty rectangle at the origin, which getHeight can include without effect.
juce::Rectangle<float> boundsOf (const juce::GlyphArrangement& a)
{
    juce::Rectangle<float> r;
    bool first = true;

    for (const auto& g : a)
    {
        const auto b = glyphBox (g);
        r = first ? b : r.getUnion (b);
        first = false;
    }

    return r;
}

// A count of -1 means up to the last glyph. Empty arrangements do occur here: the constructor adds
// one per link when the text order is kept.
void moveArrangement (juce::GlyphArrangement& a, float dx, float dy)
{
    if (a.getNumGlyphs() > 0)
        a.moveRangeOfGlyphs (0, -1, dx, dy);
}

/** The area the boxes cover, as rectangles that do not overlap (a translucent
    background would show twice where they did). Swept band by band between
    the boxes' own edges, so every coordinate is one of theirs: JUCE's
    rectangle list merges by subtracting, which on fractional glyph boxes may
    never settle, and merges each box with all before it. */
juce::RectangleList<float> unionOf (std::vector<juce::Rectangle<float>> boxes)
{
    // A rectangle still growing downwards: left and right stay fixed while bottom moves on with
    // each band that repeats them.
    struct Span
    {
        float left, right, top, bottom;
    };

    auto isDrawn = [] (const juce::Rectangle<float>& b)
    {
        return b.getWidth() > 0.0f && b.getHeight() > 0.0f && std::isfinite (b.getX()) && std::isfinite (b.getY())
               && std::isfinite (b.getRight()) && std::isfinite (b.getBottom());
    };

    // Boxes without area or with a coordinate that is not finite go first. The constructor relies
    // on this, as it may push empty boxes, and a NaN would break the ordering the sorts need.
    boxes.erase (std::remove_if (boxes.begin(), boxes.end(), [&] (const auto& b) { return ! isDrawn (b); }), boxes.end());
    std::sort (boxes.begin(), boxes.end(), [] (const auto& a, const auto& b) { return a.getY() < b.getY(); });

    // The distinct top and bottom edges cut the area into bands within which the set of covering
    // boxes cannot change. Boxes (0,0)-(10,10) and (5,5)-(15,15) give the edges 0, 5, 10, 15 and
    // three spans: x 0 to 10, then 0 to 15, then 5 to 15.
    std::vector<float> edges;
    edges.reserve (boxes.size() * 2);

    for (const auto& b : boxes)
    {
        edges.push_back (b.getY());
        edges.push_back (b.getBottom());
    }

    std::sort (edges.begin(), edges.end());
    edges.erase (std::unique (edges.begin(), edges.end()), edges.end());

    juce::RectangleList<float> result;
    // Points into boxes, which must not be resized or reordered from here on.
    std::vector<const juce::Rectangle<float>*> active;
    std::vector<std::pair<float, float>> intervals;
    std::vector<Span> open, continued;
    size_t next = 0;

    auto emit = [&result] (const Span& s)
    {
        result.addWithoutMerging (juce::Rectangle<float>::leftTopRightBottom (s.left, s.top, s.right, s.bottom));
    };

    for (size_t e = 0; e + 1 < edges.size(); ++e)
    {
        const auto top = edges[e], bottom = edges[e + 1];

        // The boxes are sorted by top, so next only moves forward and each box becomes active
        // once.
        while (next < boxes.size() && boxes[next].getY() <= top)
            active.push_back (&boxes[next++]);

        active.erase (std::remove_if (active.begin(), active.end(), [top] (const auto* b) { return b->getBottom() <= top; }),
                      active.end());

        intervals.clear();

        for (const auto* b : active)
            intervals.emplace_back (b->getX(), b->getRight());

        std::sort (intervals.begin(), intervals.end());
        continued.clear();

        // Both lists run left to right without overlaps: one walk pairs them.
        size_t above = 0;

        for (size_t i = 0; i < intervals.size();)
        {
            auto left = intervals[i].first, right = intervals[i].second;

            // Touching intervals join as well as overlapping ones, so neighbouring glyph boxes
            // become one span without a seam.
            for (++i; i < intervals.size() && intervals[i].first <= right; ++i)
                right = juce::jmax (right, intervals[i].second);

            // Spans of the band above that start further left can match nothing that follows,
            // since the new spans come left to right; they are finished.
            while (above < open.size() && open[above].left < left)
                emit (open[above++]);

            // The same span in the band above grows down instead of starting anew.
            if (above < open.size() && open[above].left == left && open[above].right == right && open[above].bottom == top)
                continued.push_back ({ left, right, open[above++].top, bottom });
            else
                continued.push_back ({ left, right, top, bottom });
        }

        while (above < open.size())
            emit (open[above++]);

        // The spans of this band become the ones above for the next; the old list is cleared there
        // before it is used again.
        std::swap (open, continued);
    }

    // Spans that reach the last edge have no band below to close them.
    for (const auto& s : open)
        emit (s);

    return result;
}
} // namespace

bool MarkdownTextFlow::isCodeFont (const juce::Font& f)
{
    // Only the face name is compared, so the size asked for here has no influence. It is looked up
    // once and kept.
    static const auto family = Typefaces::getMonospaceFont (12.0f).getTypefaceName();
    return f.getTypefaceName() == family;
}

MarkdownTextFlow::MarkdownTextFlow() = default;

MarkdownTextFlow::MarkdownTextFlow (const juce::AttributedString& text, bool keepTextOrder, float width)
    : MarkdownTextFlow()
{
    // No width gives an empty flow: no glyphs, no link areas and a height of 0.
    if (width <= 0.0f)
        return;

    // One pixel of tolerance: at width 100 a word ending at x 101 stays on the line, one ending at
    // 101.5 wraps.
    const float maxWidth = width + 1.0f;
    float x = 0.0f, y = 0.0f;
    // Set by whitespace and cleared by a break. It outlives the run, so a space ending one run
    // lets the first word of the next one wrap.
    bool mayBreak = false;
    const auto allText = text.getText();
    std::vector<juce::Rectangle<float>> codeBoxes, linkBoxes;

    for (int a = 0; a < text.getNumAttributes(); ++a)
    {
        const auto& attribute = text.getAttribute (a);
        const auto& f = attribute.font;
        const auto range = attribute.range;

        x += 2.0f;
        juce::GlyphArrangement runGlyphs;
        const auto s = allText.substring (range.getStart(), range.getEnd());

        if (s.isNotEmpty())
        {
            juce::Array<int> glyphNumbers;
            juce::Array<float> offsets;
            // Offsets hold one entry more than the glyph numbers, so the width of glyph i is the
            // difference between entries i and i + 1.
            f.getGlyphPositions (s, glyphNumbers, offsets);

            // Indexing a text is linear in the index, so the run is read once
            // into code points, with the end of the word at each of them: a
            // long text lays out in time proportional to its length.
            std::u32string chars;
            chars.reserve ((size_t) s.length());

            for (auto p = s.getCharPointer(); ! p.isEmpty();)
                chars.push_back ((char32_t) p.getAndAdvance());

            const int numChars = (int) chars.size();
            // For "ab cd" this becomes 2, 2, 2, 5, 5, 5. The extra last entry lets the loop below
            // look at i + 1 for the last character too.
            std::vector<int> wordEnd ((size_t) numChars + 1, numChars);

            for (int i = numChars - 1; i >= 0; --i)
            {
                const auto isBreak = juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) chars[(size_t) i]);
                wordEnd[(size_t) i] = isBreak ? i : wordEnd[(size_t) i + 1];
            }

            // A word that fits where a break may come fits to its end: it is
            // measured once, not again at each of its letters.
            int fittedEnd = -1;

            // The loop stops at the shortest of the three lists, as a font need not return one
            // glyph per code point.
            for (int i = 0; i < numChars && i < glyphNumbers.size() && i + 1 < offsets.size(); ++i)
            {
                const auto c = (juce::juce_wchar) chars[(size_t) i];

                if (juce::CharacterFunctions::isWhitespace (c))
                    mayBreak = true;

                // A newline is whitespace and has just set mayBreak, so it breaks the line in any
                // case.
                bool breakHere = mayBreak && c == '\n';

                if (mayBreak && ! breakHere)
                {
                    // Looking from i + 1 makes a space measure itself plus the word after it: in
                    // "ab cd" the space at 2 measures " cd", and if that fits, c and d are not
                    // measured again.
                    const int end = wordEnd[(size_t) i + 1];

                    if (end != fittedEnd)
                    {
                        const juce::String word (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (chars.data()) + i),
                                                 (size_t) (end - i));

                        if (x + f.getStringWidthFloat (word) > maxWidth)
                            breakHere = true;
                        else
                            fittedEnd = end;
                    }
                }

                if (breakHere)
                {
                    y += 1.5f * f.getHeight();
                    x = 2.0f;
                    // No further break until the next whitespace, so a word wider than the line
                    // runs over the edge instead of being split or moved down again and again.
                    mayBreak = false;

                    if (c == '\n')
                        continue;
                }

                const auto w = offsets[i + 1] - offsets[i];
                const bool isBlank = c == ' ' || (c >= 9 && c <= 13);
                runGlyphs.addGlyph (juce::PositionedGlyph (f, c, glyphNumbers[i], x, y, w, isBlank));
                x += w;
            }
        }

        // A run can be both. It then gets both kinds of box, but its glyphs go to the links.
        const bool isLink = f.isUnderlined();
        const bool isCode = isCodeFont (f);

        if (isCode)
        {
            // One box per line of the run, the union of its glyphs' boxes (the
            // same area): adding every glyph's box merges it with all before it.
            juce::Rectangle<float> line;

            for (int i = 0; i < runGlyphs.getNumGlyphs(); ++i)
            {
                const auto b = glyphBox (runGlyphs.getGlyph (i));
                const juce::Rectangle<float> r (b.getX() - 2.0f, b.getY(), juce::jmax (0.0f, b.getWidth() + 4.0f), juce::jmax (0.0f, b.getHeight()));

                // All glyphs of a run share one font, so a different top means a new line. Each
                // box reaches 2 px beyond its glyph on both sides: a glyph at x 10, 8 wide, covers
                // 8 to 20.
                if (! line.isEmpty() && r.getY() != line.getY())
                {
                    codeBoxes.push_back (line);
                    line = {};
                }

                if (! r.isEmpty())
                    line = line.isEmpty() ? r : line.getUnion (r);
            }

            codeBoxes.push_back (line);
        }

        if (isLink)
        {
            // The bounds of the glyph boxes, gathered directly: a rectangle
            // list merges each box with all before it, quadratic in a long link.
            juce::Rectangle<float> box;

            for (int i = 0; i < runGlyphs.getNumGlyphs(); ++i)
            {
                const auto b = glyphBox (runGlyphs.getGlyph (i));
                const juce::Rectangle<float> r (b.getX() - 2.0f, b.getY(), juce::jmax (0.0f, b.getWidth() + 4.0f), juce::jmax (0.0f, b.getHeight()));

                if (! r.isEmpty())
                    box = box.isEmpty() ? r : box.getUnion (r);
            }

            // A link that wraps has a single box around all its lines. The area is added even when
            // the box is empty, so there is one per link run.
            linkBoxes.push_back (box);
            linkAreas.add ({ range, box });
        }

        // In text order every glyph goes to the plain group, and draw then paints links and code
        // in the text colour.
        if (keepTextOrder || (! isLink && ! isCode))
            plainGlyphs.addGlyphArrangement (runGlyphs);
        else if (isLink)
            linkGlyphs.push_back (std::move (runGlyphs));
        else
            codeGlyphs.addGlyphArrangement (runGlyphs);

        if (keepTextOrder && isLink)
            linkGlyphs.emplace_back();
    }

    codeBackgrounds = unionOf (std::move (codeBoxes));
    linkBackgrounds = unionOf (std::move (linkBoxes));
}

// The range starts from 0, so the space above a flow moved down counts. Glyphs from -10 to 25 give
// 35, still 35 after moveDown (10), but 55 after moveDown (30). The first baseline lies at y 0,
// which puts the first line's ascent above zero.
float MarkdownTextFlow::getHeight() const
{
    float top = 0.0f, bottom = 0.0f;

    auto include = [&] (const juce::GlyphArrangement& a)
    {
        const auto b = boundsOf (a);
        top = juce::jmin (top, b.getY());
        bottom = juce::jmax (bottom, b.getBottom());
    };

    include (plainGlyphs);
    include (codeGlyphs);

    for (const auto& l : linkGlyphs)
        include (l);

    return bottom - top;
}

// Glyphs, backgrounds and link areas have to shift together, or the boxes and the clickable bounds
// would part from the text. Moves add up.
void MarkdownTextFlow::moveDown (float dy)
{
    if (dy == 0.0f)
        return;

    moveArrangement (plainGlyphs, 0.0f, dy);
    moveArrangement (codeGlyphs, 0.0f, dy);

    for (auto& l : linkGlyphs)
        moveArrangement (l, 0.0f, dy);

    codeBackgrounds.offsetAll (0.0f, dy);
    linkBackgrounds.offsetAll (0.0f, dy);

    for (auto& l : linkAreas)
        l.bounds.translate (0.0f, dy);
}

void MarkdownTextFlow::moveRight (float dx)
{
    if (dx == 0.0f)
        return;

    moveArrangement (plainGlyphs, dx, 0.0f);
    moveArrangement (codeGlyphs, dx, 0.0f);

    for (auto& l : linkGlyphs)
        moveArrangement (l, dx, 0.0f);

    codeBackgrounds.offsetAll (dx, 0.0f);
    linkBackgrounds.offsetAll (dx, 0.0f);

    for (auto& l : linkAreas)
        l.bounds.translate (dx, 0.0f);
}

// Backgrounds come first so that the text lies on top. The colours are read here and not during
// layout, so changing styleData needs no new flow.
void MarkdownTextFlow::draw (juce::Graphics& g) const
{
    g.setColour (juce::Colour (styleData.codeBgColour));

    for (const auto& r : codeBackgrounds)
        g.fillRoundedRectangle (r, 2.0f);

    g.setColour (juce::Colour (styleData.linkBgColour));

    for (const auto& r : linkBackgrounds)
        g.fillRoundedRectangle (r, 2.0f);

    g.setColour (juce::Colour (styleData.textColour));
    plainGlyphs.draw (g);

    g.setColour (juce::Colour (styleData.codeColour));
    codeGlyphs.draw (g);

    g.setColour (juce::Colour (styleData.linkColour));

    for (const auto& l : linkGlyphs)
        l.draw (g);
}

} // namespace taiv
