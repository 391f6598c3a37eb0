#include "widgets/code_editor/TextDocument.h"

#include <algorithm>
#include <cwctype>
#include <limits>

namespace mcl
{

int visualColumnOf (const juce::String& text, int count)
{
    int column = 0, index = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty() && (count < 0 || index < count); ++index)
    {
        const auto c = p.getAndAdvance();
        column = c == '\t' ? (column / 4 + 1) * 4 : column + 1;
    }

    return column;
}

float getGutterWidth (int numLines, juce::Rectangle<float> characterBox, bool extraGutter, float scaleFactor)
{
    const auto digits = numLines <= 0 ? 4 : (int) std::log10 ((double) numLines) + 4;
    return ((float) digits * characterBox.getWidth() + (extraGutter ? characterBox.getHeight() * 0.6f : 0.0f))
           * scaleFactor;
}

namespace
{
bool isSpace (juce::juce_wchar c) noexcept
{
    return c < 128 ? std::isspace ((int) c) != 0 : std::iswspace ((wint_t) c) != 0;
}

bool isAlnum (juce::juce_wchar c) noexcept
{
    return c < 128 ? std::isalnum ((int) c) != 0 : std::iswalnum ((wint_t) c) != 0;
}

bool isOneOf (juce::juce_wchar c, const char* set) noexcept
{
    for (; *set != 0; ++set)
        if ((juce::juce_wchar) (unsigned char) *set == c)
            return true;

    return false;
}

/** The same column of a line whose visual columns are walked one character at a time. */
struct VisualColumnWalker
{
    explicit VisualColumnWalker (const LineLayout& l) : layout (l) {}

    int advanceTo (int index)
    {
        for (; position < index && position < layout.length(); ++position)
            column = layout.charAt (position) == '\t' ? (column / 4 + 1) * 4 : column + 1;

        return column;
    }

    const LineLayout& layout;
    int position = 0, column = 0;
};

const juce::String& emptyText()
{
    static const juce::String empty;
    return empty;
}
} // namespace

//==============================================================================
Selection Selection::extentOf (const juce::String& text)
{
    // The line breaks the code document ends a line at: CR LF, LF and a lone CR.
    int lineBreaks = 0, afterLast = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '\r' && *p == '\n')
            ++p;

        if (c == '\r' || c == '\n')
        {
            ++lineBreaks;
            afterLast = 0;
        }
        else
        {
            ++afterLast;
        }
    }

    return { { 0, 0 }, { lineBreaks, afterLast } };
}

Selection Selection::movedTo (juce::Point<int> p) const
{
    const auto start = getStart();
    const auto dx = p.x - start.x, dy = p.y - start.y;

    auto move = [&] (juce::Point<int> q)
    {
        if (q.x == start.x)
            q.y += dy;

        q.x += dx;
        return q;
    };

    return { move (head), move (tail), tag };
}

std::pair<juce::String, int> FoldableLineRange::getTitle() const
{
    const auto line = start.getLineNumber();
    auto p = start;
    juce::String title;

    while (p.getLineNumber() == line)
    {
        const auto c = p.getCharacter();

        if (c == 0 || c == '\n' || c == '\r')
            break;

        title << juce::String::charToString (c);
        const auto before = p.getPosition();
        p.moveBy (1);

        if (p.getPosition() == before)
            break;
    }

    return { title.trimCharactersAtStart ("#").trim(), line };
}

//==============================================================================
void FoldRangeLists::rebuildHiddenLines (FoldableLineRange* changedRange)
{
    hiddenLines.clear();

    for (auto* r : allRanges)
    {
        if (! r->folded)
            continue;

        const auto first = r->start.getLineNumber(), last = r->end.getLineNumber();

        if (last > first)
            hiddenLines.setRange (first + 1, last - first, true);
    }

    for (auto& l : foldListeners)
        if (auto* listener = l.get())
            listener->foldStateChanged (changedRange);
}

//==============================================================================
bool LineLayout::setText (const juce::String& newText)
{
    if (newText == text)
        return false;

    text = newText;
    characters.clear();
    characters.reserve ((size_t) newText.length());

    for (auto p = newText.getCharPointer(); ! p.isEmpty();)
        characters.push_back ((char32_t) p.getAndAdvance());

    needsLayout = true;
    glyphsBuilt = false;
    return true;
}

void LineLayoutList::updateLayout (int line)
{
    if (! juce::isPositiveAndBelow (line, layouts.size()))
        return;

    auto& l = *layouts.getObjectPointerUnchecked (line);

    if (! l.needsLayout)
        return;

    const auto widestBefore = widestOf (l);
    l.tokenTypes.resize (l.length());
    l.glyphs.clear();
    l.glyphsWithSpace.clear();
    l.rowLengths.clearQuick();
    l.glyphCells.clearQuick();

    // A wrap width that holds no column wraps nothing: a long line would otherwise
    // become one row per character.
    const auto cellWidth = characterBox.getWidth();
    const auto columnsThatFit = cellWidth > 0.0f ? juce::roundToInt ((float) wrapWidth / cellWidth) : 0;
    const auto width = visualColumnOf (l.text, -1);
    l.wrapped = wrapWidth > 0 && cellWidth > 0.0f && columnsThatFit < width;
    l.characterBox = characterBox;

    if (l.wrapped)
    {
        const juce::Justification justification (33);
        l.glyphs.addJustifiedText (layoutFont, l.text, 0.0f, 0.0f, (float) wrapWidth, justification, 0.0f);
        l.glyphsWithSpace.addJustifiedText (layoutFont, l.text + " ", 0.0f, 0.0f, (float) wrapWidth, justification, 0.0f);

        juce::Point<float> origin;

        if (l.glyphsWithSpace.getNumGlyphs() > 0)
        {
            const auto& first = l.glyphsWithSpace.getGlyph (0);

            if (first.getBounds().getWidth() > 0.0f && first.getBounds().getHeight() > 0.0f)
                origin = { first.getLeft(), first.getBaselineY() - layoutFont.getAscent() };
        }

        const auto cellHeight = juce::jmax (characterBox.getHeight(), 1.0f);
        l.glyphCells.ensureStorageAllocated (l.glyphs.getNumGlyphs());

        for (int i = 0; i < l.glyphs.getNumGlyphs(); ++i)
        {
            const auto& g = l.glyphs.getGlyph (i);
            l.glyphCells.add ({ juce::roundToInt ((g.getBounds().getY() - origin.y) / cellHeight),
                                juce::roundToInt ((g.getLeft() - origin.x) / cellWidth) });
        }

        for (auto cell : l.glyphCells)
        {
            if (cell.x < l.rowLengths.size())
            {
                if (cell.x >= 0)
                    l.rowLengths.set (cell.x, juce::jmax (l.rowLengths[cell.x], cell.y + 1));
            }
            else
            {
                l.rowLengths.add (cell.y + 1);
            }
        }

        if (l.rowLengths.isEmpty())
            l.rowLengths.add (0);

        l.glyphsBuilt = true;
    }
    else
    {
        l.rowLengths.add (width);
        l.glyphsBuilt = false;
    }

    l.needsLayout = ! keepLayouts;
    l.height = (float) l.rowLengths.size() * layoutFont.getHeight();

    if (widestRowsCounted)
    {
        countWidest (widestBefore, -1);
        countWidest (widestOf (l), 1);
    }
}

void LineLayoutList::countWidest (int width, int delta)
{
    auto& n = widestRows[width];
    n += delta;

    if (n <= 0)
        widestRows.erase (width);
}

int LineLayoutList::widestOf (const LineLayout& l) noexcept
{
    int w = 0;

    for (auto length : l.rowLengths)
        w = juce::jmax (w, length);

    return w;
}

int LineLayoutList::getWidestRow()
{
    if (! widestRowsCounted)
    {
        widestRows.clear();

        for (auto* l : layouts)
            countWidest (widestOf (*l), 1);

        widestRowsCounted = true;
    }

    return widestRows.empty() ? 0 : widestRows.rbegin()->first;
}

void LineLayoutList::forget (const LineLayout& l)
{
    if (widestRowsCounted)
        countWidest (widestOf (l), -1);
}

void LineLayoutList::buildGlyphs (LineLayout& l) const
{
    if (l.glyphsBuilt)
        return;

    l.glyphs.clear();
    l.glyphsWithSpace.clear();
    l.glyphs.addCurtailedLineOfText (layoutFont, l.text, 0.0f, 0.0f, 1e10f, false);
    l.glyphsWithSpace.addCurtailedLineOfText (layoutFont, l.text, 0.0f, 0.0f, 1e10f, false);
    l.glyphsBuilt = true;
}

void LineLayoutList::markAllForLayout()
{
    for (auto* l : layouts)
        l->needsLayout = true;
}

//==============================================================================
TextDocument::TextDocument (juce::CodeDocument& doc) : codeDocument (&doc)
{
    setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 15.0f, juce::Font::plain));

    for (int i = 0; i < codeDocument->getNumLines(); ++i)
    {
        auto* l = new LineLayout();
        l->setText (codeDocument->getLine (i).trimCharactersAtEnd ("\r\n"));
        lines.layouts.add (l);
    }

    codeDocument->addListener (this);
    updateRowPositions();
}

TextDocument::~TextDocument()
{
    codeDocument->removeListener (this);
}

void TextDocument::sendSelectionChangeMessage()
{
    for (int i = listeners.size(); --i >= 0;)
        if (auto* l = listeners[i].get())
            l->selectionChanged();
}

void TextDocument::sendVisibleLinesChangeMessage (juce::Range<int> range)
{
    for (int i = listeners.size(); --i >= 0;)
        if (auto* l = listeners[i].get())
            l->visibleLinesChanged (range);
}

const juce::String& TextDocument::getLine (int line) const
{
    if (auto* l = lines.layouts.getObjectPointer (line))
        return l->text;

    return emptyText();
}

void TextDocument::setFont (const juce::Font& f)
{
    font = f;
    lines.layoutFont = f;
    lines.characterBox = { 0.0f, 0.0f, f.getStringWidthFloat ("M"), f.getHeight() };
    lines.markAllForLayout();
    cachedBounds = {};
}

void TextDocument::setTokeniser (juce::CodeTokeniser* t)
{
    tokeniser = t;

    for (int i = 0; i < lines.size(); ++i)
        tokenise (i);
}

void TextDocument::tokenise (int line)
{
    auto* l = lines.layouts.getObjectPointer (line);

    if (l == nullptr)
        return;

    l->tokenTypes.resize (l->length());

    if (tokeniser == nullptr || l->length() == 0)
        return;

    // Each line on its own: a comment that spans lines colours its first line only,
    // but a change never tokenises more than the lines it touched.
    juce::CodeDocument::Iterator it (juce::CodeDocument::Position (*codeDocument, line, 0));
    const auto lineStart = it.getPosition();

    while (! it.isEOF() && it.getLine() == line)
    {
        const auto from = it.getPosition() - lineStart;
        const auto type = tokeniser->readNextToken (it);
        const auto to = juce::jmin (it.getPosition() - lineStart, l->length());

        for (int i = juce::jmax (from, 0); i < to; ++i)
            l->tokenTypes.set (i, type);

        if (it.getPosition() - lineStart <= from)
            break;
    }
}

void TextDocument::syncLines (int index)
{
    cachedBounds = {};

    const auto newCount = codeDocument->getNumLines();
    const auto delta = newCount - lines.size();
    const auto first = juce::jlimit (0, juce::jmax (0, newCount - 1),
                                     juce::CodeDocument::Position (*codeDocument, index).getLineNumber());

    if (delta > 0)
    {
        // Built anew in one pass: inserting line by line would move the lines after a
        // large paste once per pasted line.
        const auto insertAt = juce::jmin (first + 1, lines.size());
        juce::ReferenceCountedArray<LineLayout> layouts;
        layouts.ensureStorageAllocated (newCount);
        layouts.addArray (lines.layouts, 0, insertAt);

        for (int i = 0; i < delta; ++i)
            layouts.add (new LineLayout());

        layouts.addArray (lines.layouts, insertAt, lines.size() - insertAt);
        lines.layouts.swapWith (layouts);
    }
    else if (delta < 0)
    {
        const auto removeFrom = juce::jmin (first + 1, lines.size() + delta);

        for (int i = removeFrom; i < removeFrom - delta; ++i)
            lines.forget (*lines.layouts.getObjectPointerUnchecked (i));

        lines.layouts.removeRange (removeFrom, -delta);
    }

    // The line before may have lost or won a carriage return's partner.
    const auto from = juce::jmax (0, first - 1);
    const auto to = juce::jmin (newCount, first + juce::jmax (delta, 0) + 2);

    for (int i = from; i < to; ++i)
        if (lines.layouts.getObjectPointerUnchecked (i)->setText (codeDocument->getLine (i).trimCharactersAtEnd ("\r\n")))
            tokenise (i);

    if (onLinesChanged)
        onLinesChanged();
}

//==============================================================================
void TextDocument::updateRowPositions()
{
    // Run after every edit over every line: only marked lines are laid out, and the
    // walk itself touches nothing but the heights.
    const auto numLayouts = lines.size();
    rowPositions.resize (numLayouts + 1);
    auto* rows = rowPositions.getRawDataPointer();
    rows[0] = 0.0f;

    const auto halfGap = (lineSpacing - 1.0f) * lines.characterBox.getHeight() * 0.5f;
    const auto highestHidden = folding.hiddenLines.getHighestBit();
    auto* const* layouts = lines.layouts.begin();
    float y = 0.0f;

    for (int i = 0; i < numLayouts; ++i)
    {
        if (layouts[i]->needsLayout)
            lines.updateLayout (i);

        if (i > highestHidden || ! folding.hiddenLines[i])
            y += layouts[i]->height + halfGap;

        rows[i + 1] = y;
    }
}

float TextDocument::getRowTop (int line) const
{
    if (rowPositions.isEmpty())
        return 0.0f;

    return rowPositions[juce::jlimit (0, rowPositions.size() - 1, juce::jmin (line, lines.size()))];
}

int TextDocument::getNumRows (int line) const
{
    auto* l = lines.layouts.getObjectPointer (line);

    if (l == nullptr || font.getHeight() <= 0.0f)
        return 1;

    return juce::roundToInt (l->height / font.getHeight());
}

juce::Rectangle<float> TextDocument::getDocumentBounds()
{
    if (cachedBounds.getWidth() > 0.0f && cachedBounds.getHeight() > 0.0f)
        return cachedBounds;

    const auto widest = lines.getWidestRow();

    const auto lastTop = rowPositions.isEmpty() ? 0.0f
                                                : rowPositions[juce::jmin (juce::jmax (lines.size() - 1, 0), rowPositions.size() - 1)];
    const auto lastHeight = lines.size() > 0 ? lines.layouts.getLast()->height : lines.characterBox.getHeight();

    cachedBounds = { 0.0f, 0.0f, (float) widest * lines.characterBox.getWidth() + leftMargin,
                     lastTop + getHalfGap() + lastHeight };
    return cachedBounds;
}

juce::RectangleList<float> TextDocument::getColumnRangeBounds (int line, juce::Range<int> columns, PlacementMode mode) const
{
    juce::RectangleList<float> result;
    const auto t = getRowTop (juce::jmax (line, 0));
    const auto fontHeight = font.getHeight();
    const auto rowHeight = fontHeight * lineSpacing;

    if (line >= getNumLines() || lines.layouts.getObjectPointer (juce::jmax (line, 0)) == nullptr)
    {
        result.add ({ leftMargin, t, lines.characterBox.getWidth(), rowHeight });
        return result;
    }

    const auto& l = *lines.layouts.getObjectPointer (juce::jmax (line, 0));
    auto w = l.characterBox.getWidth(), h = l.characterBox.getHeight();
    auto xOffset = l.characterBox.getX(), yOffset = l.characterBox.getY();

    if (w <= 0.0f || h <= 0.0f)
    {
        w = font.getStringWidthFloat (" ");
        h = fontHeight;
        xOffset = yOffset = 0.0f;
    }

    const auto a = juce::jmax (columns.getStart(), 0);
    const auto b = juce::jmax (a, columns.getEnd());
    const auto numRows = l.rowLengths.size();

    if (numRows == 1)
    {
        VisualColumnWalker walker (l);
        const auto va = walker.advanceTo (a);
        const auto vb = walker.advanceTo (b);
        const auto width = vb == va ? w : w * (float) (vb - va);
        result.add ({ leftMargin + w * (float) va, t, width, rowHeight });
        return result;
    }

    if (columns.getStart() <= 0 && mode == 2 && b == l.length() && numRows > 1)
    {
        for (int k = 0; k < numRows; ++k)
            result.add ({ leftMargin, t + (float) k * rowHeight, (float) l.rowLengths[k] * w, rowHeight });

        return result;
    }

    const auto lastRow = numRows - 1;
    const auto lastLength = numRows > 0 ? l.rowLengths[lastRow] : 0;
    VisualColumnWalker walker (l);

    for (int j = a; j < b; ++j)
    {
        int c = 0, r = 0;

        if (! l.wrapped)
        {
            c = walker.advanceTo (j);
        }
        else if (j < l.glyphCells.size())
        {
            c = l.glyphCells[j].y;
            r = l.glyphCells[j].x;
        }
        else if (numRows == 0 && (mode == 1 || mode == 2))
        {
            c = r = 0;
        }
        else if (mode == 0)
        {
            r = numRows;
        }
        else if (mode == 1)
        {
            c = juce::jmax (lastLength - 1, 0);
            r = lastRow;
        }
        else if (mode == 2)
        {
            c = lastLength;
            r = lastRow;

            if (l.charAt (j - 1) == '\t' && c % 4 != 0)
                c = (c / 4 + 1) * 4;
        }
        else if (mode != 3)
        {
            c = lastLength;
            r = juce::jmax (lastRow, 0);

            if (j < l.length())
            {
                auto rest = j;

                for (int k = 0; k < numRows; ++k)
                {
                    if (rest < l.rowLengths[k])
                    {
                        c = rest;
                        r = k;
                        break;
                    }

                    rest -= l.rowLengths[k];
                }
            }
        }

        juce::Rectangle<float> box ((float) c * w + leftMargin + xOffset, (float) r * h + t + yOffset, w, h);

        if (r == lastRow)
            box.setHeight (juce::jmax (rowHeight - fontHeight + h, 0.0f));

        if (l.charAt (j) == '\t')
            box.setWidth ((float) (4 - c % 4) * w);

        result.add (box);
    }

    result.consolidate();
    return result;
}

juce::Rectangle<float> TextDocument::getCharacterBounds (juce::Point<int> p, PlacementMode mode) const
{
    const auto line = juce::jlimit (0, juce::jmax (lines.size() - 1, 0), p.x);
    const auto column = juce::jlimit (0, lines.layouts.getObjectPointer (line) != nullptr ? lines.layouts.getObjectPointer (line)->length() : 0, p.y);
    const auto boxes = getColumnRangeBounds (line, { column, column + 1 }, mode);
    return boxes.isEmpty() ? juce::Rectangle<float>() : boxes.getRectangle (0);
}

juce::GlyphArrangement TextDocument::getRowGlyphs (int line, int tokenType, bool withTrailingSpace, juce::Range<float> verticalRange)
{
    juce::GlyphArrangement result;
    const auto baseline = getRowTop (juce::jmax (line, 0)) + getHalfGap() + font.getAscent();

    if (! juce::isPositiveAndBelow (line, lines.size()))
    {
        if (withTrailingSpace && line >= lines.size())
            result.addLineOfText (font, " ", leftMargin, baseline);

        return result;
    }

    // Laid out before the glyphs are built: a layout that was still marked would clear
    // glyphs built first.
    lines.updateLayout (line);
    auto& l = *lines.layouts.getObjectPointerUnchecked (line);
    lines.buildGlyphs (l);

    auto& source = withTrailingSpace ? l.glyphsWithSpace : l.glyphs;

    for (int i = 0; i < source.getNumGlyphs(); ++i)
    {
        if (tokenType != -1 && l.tokenTypes[i] != tokenType)
            continue;

        auto g = source.getGlyph (i);
        g.moveBy (leftMargin, baseline);

        if (! verticalRange.isEmpty())
        {
            const auto top = g.getBounds().getY(), bottom = g.getBounds().getBottom();

            if (bottom < verticalRange.getStart() || top >= verticalRange.getEnd())
                continue;
        }

        result.addGlyph (g);
    }

    return result;
}

juce::Array<std::pair<juce::Point<float>, juce::Point<float>>> TextDocument::getSelectionRowSpans (const Selection& s, PlacementMode mode) const
{
    juce::Array<std::pair<juce::Point<float>, juce::Point<float>>> spans;
    const auto start = s.getStart(), end = s.getEnd();
    const auto fontHeight = font.getHeight();

    const auto offset = mode == 0                ? 0.0f
                        : (mode == 1 || mode == 2) ? (fontHeight * lineSpacing + fontHeight) * 0.5f + 2.0f
                        : mode == 3              ? fontHeight * lineSpacing
                                                 : 0.0f;

    for (int line = juce::jmax (start.x, 0); line <= end.x && line < lines.size(); ++line)
    {
        if (folding.isHidden (line))
            continue;

        const auto& l = *lines.layouts.getObjectPointerUnchecked (line);
        auto box = l.characterBox;

        if (box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
            box = lines.characterBox;

        const auto w = box.getWidth(), h = box.getHeight();
        const auto first = juce::jlimit (0, l.length(), line == start.x ? start.y : 0);
        const auto last = juce::jlimit (first, l.length(), line == end.x ? end.y : l.length());
        const auto firstSpan = spans.size();

        if (l.length() == 0)
        {
            if (! s.isSingular())
                spans.add ({ { 0.0f, 0.0f }, { (box.getX() + w) * 0.5f, 0.0f } });
        }
        else if (! l.wrapped)
        {
            VisualColumnWalker walker (l);
            const auto a = (float) walker.advanceTo (first) * w;
            const auto b = (float) walker.advanceTo (last) * w;
            spans.add ({ { a, 0.0f }, { b, 0.0f } });
        }
        else
        {
            const auto lastRow = juce::jmax (l.rowLengths.size() - 1, 0);
            const juce::Point<int> lastCell (lastRow, juce::jmax (l.rowLengths[lastRow] - 1, 0));
            int row = -1;

            for (int j = first; j < last; ++j)
            {
                const auto cell = j < l.glyphCells.size() ? l.glyphCells[j] : lastCell;
                const auto left = (float) cell.y * w + box.getX();
                const auto right = left + w;

                if (cell.x != row)
                {
                    row = cell.x;
                    const auto y = (float) row * h + box.getY();
                    spans.add ({ { left, y }, { right, y } });
                }
                else
                {
                    auto& span = spans.getReference (spans.size() - 1);
                    span.first.x = juce::jmin (span.first.x, left);
                    span.second.x = juce::jmax (span.second.x, right);
                }
            }
        }

        const juce::Point<float> move (leftMargin, getRowTop (line) + offset);

        for (int i = firstSpan; i < spans.size(); ++i)
        {
            auto& span = spans.getReference (i);
            span.first += move;
            span.second += move;
        }
    }

    return spans;
}

juce::Path TextDocument::getSelectionOutline (const Selection& s) const
{
    juce::Path p;

    if (s.isSingular())
        return p;

    const auto top = getSelectionRowSpans (s, 0);
    const auto bottom = getSelectionRowSpans (s, 2);
    const auto n = juce::jmin (top.size(), bottom.size());

    if (n == 0)
        return p;

    float y = juce::jmax (top[0].second.y - 1.0f, 0.0f);
    p.startNewSubPath (top[0].second.x, y);

    for (int i = 0; i < n; ++i)
    {
        y = juce::jmax (top[i].second.y - 1.0f, y);
        p.lineTo (top[i].second.x, y);
        y = juce::jmax (bottom[i].second.y - 1.0f, y);
        p.lineTo (bottom[i].second.x, y);
    }

    for (int i = n; --i >= 0;)
    {
        y = juce::jmin (bottom[i].first.y - 1.0f, y);
        p.lineTo (bottom[i].first.x, y);
        y = juce::jmin (top[i].first.y - 1.0f, y);
        p.lineTo (top[i].first.x, y);
    }

    p.closeSubPath();
    return p.createPathWithRoundedCorners (2.0f);
}

//==============================================================================
juce::juce_wchar TextDocument::characterAt (juce::Point<int> p) const
{
    if (p.x < 0 || p.y < 0)
        return 0;

    if (p.y == 0 && p.x == getNumLines())
        return '\n';

    auto* l = lines.layouts.getObjectPointer (p.x);

    if (l == nullptr || p.y >= l->length())
        return '\n';

    return l->charAt (p.y);
}

int TextDocument::tokenTypeAt (juce::Point<int> p) const
{
    auto* l = lines.layouts.getObjectPointer (p.x);

    if (l == nullptr)
        return -1;

    return juce::isPositiveAndBelow (p.y, l->tokenTypes.size()) ? l->tokenTypes[p.y] : 0;
}

bool TextDocument::moveBack (juce::Point<int>& p)
{
    rememberedColumn = -1;

    if (p.y >= 1)
    {
        --p.y;
        return true;
    }

    if (p.x >= 1)
    {
        --p.x;
        p.y = getLine (p.x).isEmpty() ? 0 : lines.layouts.getObjectPointer (p.x)->length();
        return true;
    }

    return false;
}

bool TextDocument::moveForward (juce::Point<int>& p)
{
    rememberedColumn = -1;
    auto* l = lines.layouts.getObjectPointer (p.x);

    if (p.y < (l != nullptr ? l->length() : 0))
    {
        ++p.y;
        return true;
    }

    if (p.x < getNumLines())
    {
        ++p.x;
        p.y = 0;
        return true;
    }

    return false;
}

void TextDocument::navigate (juce::Point<int>& p, Target target, Direction direction)
{
    const auto lineLength = [this] (int line)
    {
        auto* l = lines.layouts.getObjectPointer (line);
        return l != nullptr ? l->length() : 0;
    };

    const auto readBefore = [this] (juce::Point<int> q)
    {
        rememberedColumn = -1;

        if (q.y >= 1)
            return characterAt ({ q.x, q.y - 1 });

        return q.x >= 1 ? (juce::juce_wchar) '\n' : characterAt (q);
    };

    std::function<bool()> step;
    std::function<juce::juce_wchar()> read;

    switch (direction)
    {
        case Direction::nextRow:
            step = [&]
            {
                const auto line = p.x;

                while (moveByRow (p, true) && folding.isHidden (p.x)) {}

                return p.x != line;
            };
            read = [&] { return characterAt (p); };
            break;
        case Direction::previousRow:
            step = [&]
            {
                auto moved = moveByRow (p, false);

                while (moved && folding.isHidden (p.x))
                    moved = moveByRow (p, false);

                return moved;
            };
            read = [&] { return readBefore (p); };
            break;
        case Direction::nextCharacter:
            step = [&] { return moveForward (p); };
            read = [&] { return characterAt (p); };
            break;
        case Direction::previousCharacter:
            step = [&] { return moveBack (p); };
            read = [&] { return readBefore (p); };
            break;
        default:
            return;
    }

    const auto backward = direction == Direction::previousCharacter;

    switch (target)
    {
        case Target::nextWhitespace:
            while (! isSpace (read()) && step()) {}
            break;
        case Target::nextPunctuation:
            while (! isOneOf (read(), "{}<>()[],.;:") && step()) {}
            break;
        case Target::character:
            step();
            break;
        case Target::identifier:
            for (auto c = read(); (isAlnum (c) || c == '_') && step(); c = read()) {}
            break;
        case Target::dottedIdentifier:
            for (auto c = read(); (isAlnum (c) || c == '_' || c == '.') && step(); c = read()) {}
            break;
        case Target::skipWhitespace:
            while (isSpace (read()) && step()) {}
            break;
        case Target::lineEnd:
            while (read() != '\n' && step()) {}
            break;
        case Target::paragraph:
            while (lineLength (p.x) > 0 && step()) {}
            break;
        case Target::none:
            break;
        case Target::document:
            if (direction == Direction::nextRow || direction == Direction::nextCharacter)
                p = { juce::jmax (getNumLines() - 1, 0), lineLength (getNumLines() - 1) };
            else
                p = {};
            break;
        case Target::expression:
        {
            auto stepUntil = [&] (const char* stops)
            {
                while (step())
                    if (isOneOf (read(), stops))
                        break;
            };

            for (;;)
            {
                const auto c = read();

                if (isOneOf (c, "\t\n (+,-;<=?{}"))
                    return;

                if (c == ')')
                    stepUntil ("\n(;");
                else if (c == '>')
                    stepUntil ("\n;<");
                else if (c == ']')
                    stepUntil ("\n;[");
                else if (c == ':')
                {
                    const juce::Point<int> left (p.x, p.y - 1);
                    const auto readsBefore = backward || direction == Direction::previousRow;

                    if ((readsBefore ? readBefore (left) : characterAt (left)) != ':')
                        return;

                    step();
                }

                if (! step())
                    return;
            }
        }
        case Target::word:
        {
            const auto startLine = p.x;
            auto before = [&] { return characterAt ({ p.x, p.y - 1 }); };

            if (backward && before() == ';')
                step();

            while (backward ? isOneOf (before(), ")]}\"") : isOneOf (characterAt (p), "([{\""))
                if (! step())
                    break;

            if (p.x != startLine)
                return;

            step();

            while (isSpace (characterAt (p)) && p.x == startLine && step()) {}

            bool crossed = false;

            if (isAlnum (characterAt (p)) && p.x == startLine)
            {
                crossed = true;
                while (isAlnum (characterAt (p)) && p.x == startLine && step()) {}
            }

            if (! backward)
                return;

            while (isSpace (characterAt (p)) && p.x == startLine && moveForward (p)) {}

            if (crossed && ! isAlnum (characterAt (p)))
                moveForward (p);

            break;
        }
        case Target::rowStart:
            if (lines.layouts.getObjectPointer (p.x) != nullptr && getNumRows (p.x) > 1)
            {
                const auto y0 = getCharacterBounds (p, 1).getY();

                for (;;)
                {
                    if (! moveBack (p))
                        return;

                    if (getCharacterBounds (p, 1).getY() != y0)
                        break;
                }

                moveForward (p);
                break;
            }
            [[fallthrough]];
        case Target::firstNonWhitespace:
        {
            if (direction == Direction::nextCharacter)
            {
                while (isSpace (characterAt (p)) && moveForward (p)) {}
                break;
            }

            if (p.y != 0 && readBefore (p) == '\n')
                moveBack (p);

            bool crossedNonBlank = false;

            while (read() != '\n')
            {
                if (! moveBack (p))
                    break;

                if (! isSpace (read()))
                    crossedNonBlank = true;
            }

            if (crossedNonBlank)
            {
                while (isSpace (read()) && moveForward (p)) {}
                moveBack (p);
            }

            break;
        }
        case Target::token:
        {
            const auto t0 = tokenTypeAt (p);

            while (step())
            {
                auto* l = lines.layouts.getObjectPointer (p.x);
                const auto t = l == nullptr || l->length() == 0 ? t0 : tokenTypeAt (p);

                if (t != t0)
                    break;
            }

            break;
        }
        case Target::rowEnd:
            if (auto* l = lines.layouts.getObjectPointer (p.x); l != nullptr && l->wrapped)
            {
                const auto y0 = getCharacterBounds (p, 1).getY();
                const auto startLine = p.x;

                while (read() != '\n' && step())
                {
                    // A row step can leave the line from its last row: that row ends
                    // where the line does.
                    if (p.x != startLine)
                    {
                        p = { startLine, l->length() };
                        break;
                    }

                    if (getCharacterBounds (p, 2).getY() > y0)
                    {
                        p.y = juce::jmax (p.y - 1, 0);
                        break;
                    }
                }

                break;
            }

            while (read() != '\n' && step()) {}
            break;
    }
}

bool TextDocument::moveByRow (juce::Point<int>& p, bool down)
{
    const auto start = p;
    const auto numLines = getNumLines();
    const auto rows = getNumRows (p.x);
    const auto canLeave = down ? p.x < numLines - 1 : p.x > 0;
    const auto fontHeight = font.getHeight();
    const auto cellWidth = juce::jmax (lines.characterBox.getWidth(), 1.0f);

    if (rows < 2 && ! canLeave)
        return false;

    // Going up, the probe lies half a row into the row above: the box's top less a row
    // plus the box's height would be the caret's own row again.
    if (rows > 1)
    {
        const auto b = getCharacterBounds (p, 2);
        const auto probe = down ? juce::Point<float> (b.getX(), b.getY() + fontHeight * lineSpacing)
                                : juce::Point<float> (b.getX(), b.getCentreY() - fontHeight * lineSpacing);
        const auto found = findPositionAt (probe);

        if (found.x == p.x && found.y < getLine (p.x).length() && found != p)
        {
            p = found;
            return true;
        }

        // On the first or last row of the first or last line there is nowhere to go:
        // reporting a move would keep every loop over rows going.
        if (! canLeave)
            return false;
    }

    if (rememberedColumn == -1)
    {
        if (rows > 1)
            rememberedColumn = juce::roundToInt ((getColumnRangeBounds (p.x, { p.y, p.y + 1 }, 2).getBounds().getX() - leftMargin) / cellWidth);
        else
            rememberedColumn = visualColumnOf (getLine (p.x), juce::jmax (p.y, 0));
    }
    else
    {
        p.y = rememberedColumn;
    }

    if (! down && p.x > 0 && getNumRows (p.x - 1) > 1)
    {
        // From the row the caret is on: the remembered column, taken as a column of a
        // wrapped line, may lie on a row below it.
        const auto b = getCharacterBounds (start, 2);
        const auto remembered = rememberedColumn;
        p = findPositionAt ({ (float) rememberedColumn * cellWidth + leftMargin, b.getCentreY() - fontHeight * lineSpacing });
        rememberedColumn = remembered;

        // A move that found its own place again is none: a loop over rows would not end.
        return p != start;
    }

    p.x = juce::jlimit (0, juce::jmax (numLines - 1, 0), p.x + (down ? 1 : -1));
    p.y = juce::jlimit (0, juce::jmax (p.y, 0), lines.layouts.getObjectPointer (p.x) != nullptr ? lines.layouts.getObjectPointer (p.x)->length() : 0);

    if (auto* l = lines.layouts.getObjectPointer (p.x))
    {
        VisualColumnWalker walker (*l);

        for (int j = 0; j <= l->length(); ++j)
        {
            if (walker.advanceTo (j) >= rememberedColumn)
            {
                p.y = j;
                break;
            }
        }
    }

    return true;
}

juce::Point<int> TextDocument::findPositionAt (juce::Point<float> point)
{
    const auto fontHeight = font.getHeight();
    const auto gap = (lineSpacing * fontHeight - fontHeight) * 0.5f;
    const auto x = juce::jmax (point.x + lines.characterBox.getWidth() * 0.5f, leftMargin);
    const auto y = point.y;

    if (! rowPositions.isEmpty() && y > rowPositions.getLast() && lines.size() > 0)
        return { lines.size() - 1, lines.layouts.getLast()->length() };

    if (getNumLines() == 0)
        return {};

    // With a current row table the band of line j is [row j, row j + 1 + gap): the
    // first band that reaches below y is found by bisection, so that moving through a
    // long wrapped text stays linear.
    int firstLine = 0;
    float t = gap;

    if (rowPositions.size() == lines.size() + 1)
    {
        const auto* rows = rowPositions.begin();
        firstLine = (int) (std::upper_bound (rows + 1, rows + rowPositions.size(), y - gap) - (rows + 1));

        while (firstLine < lines.size() && folding.isHidden (firstLine))
            ++firstLine;

        if (firstLine < lines.size())
            t = rowPositions[firstLine] + gap;
    }

    for (int j = firstLine; j < lines.size(); ++j)
    {
        if (folding.isHidden (j))
            continue;

        const auto height = lines.layouts.getObjectPointerUnchecked (j)->height;

        if (y >= t - gap && y < t + height + gap)
        {
            auto glyphs = getRowGlyphs (j, -1, true, {});

            // The glyph tops are a baseline less the ascent, a hair off the row tops: the
            // bands shift by that hair so that a row's top belongs to the row.
            constexpr float hair = 1.0e-3f;

            // The last glyph of the first row at the point's height.
            int rowEnd = -1;

            for (int k = 0; k < glyphs.getNumGlyphs(); ++k)
            {
                const auto& g = glyphs.getGlyph (k);
                const auto top = g.getBaselineY() - font.getAscent() - hair;

                if (top - gap <= y && y < top + fontHeight + gap)
                {
                    if (g.getLeft() <= x && x < g.getLeft() + g.getBounds().getWidth())
                        return { j, k };

                    if (rowEnd == -1 || rowEnd == k - 1)
                        rowEnd = k;
                }
            }

            // Right of a wrapped row that is not the last: that row's last character,
            // so that the caret stays on the row (a row move up lands there). Right of
            // the last row: the line's end, not the column of the trailing space's end.
            const auto numGlyphs = glyphs.getNumGlyphs();

            if (rowEnd >= 0 && rowEnd < numGlyphs - 1)
                return { j, rowEnd };

            return { j, juce::jmin (numGlyphs, lines.layouts.getObjectPointerUnchecked (j)->length()) };
        }

        t += height + gap;
    }

    return {};
}

juce::String TextDocument::getSelectedText (const Selection& s) const
{
    const auto start = s.getStart(), end = s.getEnd();

    auto part = [this] (int line, int from, int to)
    {
        auto* l = lines.layouts.getObjectPointer (line);

        if (l == nullptr)
            return juce::String();

        from = juce::jlimit (0, l->length(), from);
        to = juce::jlimit (from, l->length(), to);
        return l->text.substring (from, to);
    };

    if (start.x == end.x)
        return part (start.x, start.y, end.y);

    juce::StringArray parts;
    parts.add (part (start.x, juce::jmax (start.y, 0), std::numeric_limits<int>::max()));

    for (int line = juce::jmax (start.x + 1, 0); line < end.x && line < lines.size(); ++line)
        parts.add (lines.layouts.getObjectPointerUnchecked (line)->text);

    parts.add (end.y < 1 ? juce::String() : part (end.x, 0, end.y));
    return parts.joinIntoString ("\n");
}

void TextDocument::replaceSelections (const juce::Array<Selection>& newSelections, bool useUndo)
{
    rememberedColumn = -1;

    if (useUndo)
    {
        selectionUndo.perform (new SelectionAction (*this, selections, newSelections));
        return;
    }

    if (&newSelections != &selections)
        selections = newSelections;

    sendSelectionChangeMessage();
}

//==============================================================================
juce::Point<int> TextDocument::clampToText (juce::Point<int> p) const
{
    const auto numLines = getNumLines();

    if (numLines == 0 || p.x < 0)
        return {};

    if (p.x >= numLines)
        return { numLines - 1, lines.layouts.getObjectPointer (numLines - 1) != nullptr ? lines.layouts.getObjectPointer (numLines - 1)->length() : 0 };

    const auto length = lines.layouts.getObjectPointer (p.x) != nullptr ? lines.layouts.getObjectPointer (p.x)->length() : 0;
    return { p.x, juce::jlimit (0, length, p.y) };
}

void TextDocument::shiftSelections (juce::Point<int> start, juce::Point<int> end, juce::Point<int> newEnd)
{
    // A point after the removed range keeps its place relative to the text after it;
    // one inside it goes to the range's start.
    auto shift = [&] (juce::Point<int>& q)
    {
        if (Selection::isOrdered (q, start) && q != start)
            return;

        if (! Selection::isOrdered (end, q))
        {
            q = start;
            return;
        }

        if (q.x == end.x)
            q = { newEnd.x, newEnd.y + (q.y - end.y) };
        else
            q.x += newEnd.x - end.x;
    };

    for (auto& s : selections)
    {
        shift (s.head);
        shift (s.tail);
    }
}

juce::String TextDocument::withValidCharacters (const juce::String& text)
{
    // Malformed UTF-8 counts differently character by character than as a whole, and
    // the code document's offsets would part from its text: such text is rebuilt from
    // its characters, with a replacement for what is no character at all.
    std::u32string characters;
    bool rebuild = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = (char32_t) p.getAndAdvance();

        // A stray continuation byte decodes as 0 before the text's end.
        if (c == 0 || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        {
            c = 0xfffd;
            rebuild = true;
        }

        characters.push_back (c);
    }

    if (! rebuild && (int) characters.size() == text.length()
        && juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()))
        return text;

    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (characters.c_str())));
}

juce::String TextDocument::withLineFeedsForLoneReturns (const juce::String& text)
{
    if (! text.containsChar ('\r'))
        return text;

    std::u32string characters;
    characters.reserve ((size_t) text.length());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (char32_t) p.getAndAdvance();
        characters.push_back (c == U'\r' && *p != '\n' ? U'\n' : c);
    }

    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (characters.c_str())));
}

namespace
{
/** Stands between a CR and a line feed while the code document splits their line. */
constexpr const char* spacer = " ";

/** Whether a line is only a line feed after a line that a lone CR ends: the text
    reads as one CR LF there, the document holds two breaks. */
bool holdsLineFeedOfItsOwn (const juce::CodeDocument& code, int line)
{
    return line > 0 && code.getLine (line) == "\n" && code.getLine (line - 1).endsWithChar ('\r');
}

/** The character at an offset of the code document (0 outside it), also the line
    feed of a CR LF break, which no position reaches. */
juce::juce_wchar codeCharacterAt (const juce::CodeDocument& code, int offset)
{
    if (offset < 0)
        return 0;

    const juce::CodeDocument::Position p (code, offset);
    const auto index = offset - (p.getPosition() - p.getIndexInLine());
    const auto line = code.getLine (p.getLineNumber());
    return index < line.length() ? line[index] : code.getLine (p.getLineNumber() + 1)[0];
}

/** The steps that replace [start, end) of the code document by a content through
    its undo manager: the content goes in at the end first and the range goes after
    it, so that a position kept at the start stays before the new text.

    The code document reaches no offset between a CR and a line feed that one of its
    lines holds as one break, and every insert, its own undo's included, splits the
    line it lands in anew, which joins a CR and a line feed put side by side; another
    panel that sets the text splits it all anew. So no step here uses an offset
    between a CR and a line feed unless the steps before it, done or undone, have
    just made that place a line start:
    - a CR before the start that the new text would put before a line feed, and a
      line feed after the end that a CR ending the new text would follow, go out and
      come back with the new text;
    - a CR and a line feed that must stay two breaks (inside the removed text, at
      its end before the new text, where the new text meets what it was widened by)
      have a spacer between them while the code document splits their line, taken
      out again by a step of its own.
    Such steps move a kept position otherwise than the plain two would: the edit
    then puts the positions kept in the text back where the plain two put them. */
struct CodeDocumentSteps
{
    CodeDocumentSteps (const juce::CodeDocument& code, int startOffset, int endOffset, const juce::String& content)
        : start (startOffset), end (endOffset), s (startOffset), e (endOffset), inserted (content)
    {
        constexpr juce::juce_wchar cr = '\r', lf = '\n';

        if (start >= end && content.isEmpty())
            return;

        any = true;
        auto text = content;

        if (codeCharacterAt (code, s - 1) == cr && (content.isNotEmpty() ? content[0] : codeCharacterAt (code, e)) == lf)
        {
            --s;
            text = juce::String::charToString (cr) + text;
        }

        if (text.getLastCharacter() == cr && codeCharacterAt (code, e) == lf)
        {
            ++e;
            text += juce::String::charToString (lf);
        }

        // Where the content meets the CR or the line feed it was widened by.
        for (auto j : { start - s, start - s + content.length() })
            if (j > 0 && j < text.length() && text[j - 1] == cr && text[j] == lf && ! joints.contains (j))
                joints.add (j);

        inserted = text;

        for (int i = joints.size(); --i >= 0;)
            inserted = inserted.substring (0, joints[i]) + spacer + inserted.substring (joints[i]);

        // The removed text's breaks of their own come back as two with the delete's undo.
        const auto firstLine = juce::CodeDocument::Position (code, s).getLineNumber();
        const auto lastLine = juce::CodeDocument::Position (code, e).getLineNumber();
        const auto afterEnd = inserted.isNotEmpty() ? inserted[0] : codeCharacterAt (code, e);

        for (int line = firstLine; line <= lastLine; ++line)
        {
            const auto q = juce::CodeDocument::Position (code, line, 0).getPosition();

            if (q > s && (q < e ? holdsLineFeedOfItsOwn (code, line) : q == e && codeCharacterAt (code, e - 1) == cr && afterEnd == lf))
                spacedBreaks.add (q);
        }
    }

    /** Whether there is anything to do, and whether it is the plain two steps. */
    bool changesText() const noexcept { return any; }
    bool arePlain() const noexcept { return s == start && e == end && spacedBreaks.isEmpty(); }

    void perform (juce::CodeDocument& code) const
    {
        if (! any)
            return;

        for (int i = spacedBreaks.size(); --i >= 0;)
            code.insertText (spacedBreaks[i], spacer);

        const auto insertAt = e + spacedBreaks.size();

        if (inserted.isNotEmpty())
        {
            code.insertText (insertAt, inserted);

            for (int i = joints.size(); --i >= 0;)
                code.deleteSection (insertAt + joints[i] + i, insertAt + joints[i] + i + 1);
        }

        if (s < insertAt)
            code.deleteSection (s, insertAt);
    }

    const int start, end;
    int s, e;
    juce::String inserted;
    juce::Array<int> joints, spacedBreaks;
    bool any = false;
};
} // namespace

/** Puts the positions kept in the text where the plain two steps of an edit (insert
    at the range's end, then remove the range) put them, when the edit took other
    steps. A pair stands around those steps in the code document's undo history:
    before a perform or a redo the opening one takes each position's place and the
    closing one puts it where the plain steps put it from there; before an undo the
    closing one takes the places and the opening one puts each where the plain steps'
    undo puts it. A position made or let go in between is left as the steps moved it. */
struct TextDocument::KeptPlaces : public juce::UndoableAction
{
    struct Edit
    {
        Edit (TextDocument& d, int startOffset, int endOffset, int contentLength)
            : document (&d), start (startOffset), end (endOffset), length (contentLength) {}

        /** Where the plain steps put a place, and where their undo puts one. */
        int afterPerform (int p) const noexcept { return p < end ? juce::jmin (p, start) : p - (end - start) + length; }
        int afterUndo (int p) const noexcept { return p < start ? p : p == start ? end : juce::jmax (end, p + (end - start) - length); }

        juce::WeakReference<TextDocument> document;
        const int start, end, length;
        std::map<juce::CodeDocument::Position*, int> taken;
    };

    KeptPlaces (std::shared_ptr<Edit> e, bool opening) : edit (std::move (e)), opens (opening) {}

    bool perform() override
    {
        opens ? take() : put (&Edit::afterPerform);
        return true;
    }

    bool undo() override
    {
        opens ? put (&Edit::afterUndo) : take();
        return true;
    }

    void take()
    {
        edit->taken.clear();

        if (auto* d = edit->document.get())
            for (auto* p : d->getKeptPositions())
                edit->taken[p] = p->getPosition();
    }

    void put (int (Edit::*place) (int) const noexcept)
    {
        if (auto* d = edit->document.get())
        {
            for (auto* p : d->getKeptPositions())
            {
                const auto taken = edit->taken.find (p);

                if (taken != edit->taken.end())
                    p->setPosition (((*edit).*place) (taken->second));
            }
        }

        edit->taken.clear();
    }

    std::shared_ptr<Edit> edit;
    const bool opens;
};

juce::Array<juce::CodeDocument::Position*> TextDocument::getKeptPositions()
{
    juce::Array<juce::CodeDocument::Position*> kept;

    for (auto* ranges : { &folding.allRanges, &folding.otherRanges })
    {
        for (auto* r : *ranges)
        {
            kept.add (&r->start);
            kept.add (&r->end);
        }
    }

    if (addOwnersKeptPositions != nullptr)
        addOwnersKeptPositions (kept);

    // A range may stand in both lists, a parameter in several.
    std::sort (kept.begin(), kept.end(), std::less<juce::CodeDocument::Position*>());
    juce::Array<juce::CodeDocument::Position*> result;

    for (int i = 0; i < kept.size(); ++i)
        if ((i == 0 || kept[i] != kept[i - 1]) && kept[i] != nullptr)
            result.add (kept[i]);

    return result;
}

Transaction TextDocument::apply (const Transaction& transaction)
{
    auto t = transaction;
    t.content = withValidCharacters (t.content);
    cachedBounds = {};

    // Typed or pasted text brings its lone CRs as line feeds: the code document joins
    // a CR inserted before a line feed into one CR LF break, so its end would lie
    // inside a line break. A reverse puts back what the document held, as it was,
    // also a text that ends in a deletion key's character.
    const auto typed = t.direction == Transaction::forward;

    if (typed)
        t.content = withLineFeedsForLoneReturns (t.content);

    if (typed && t.content.isNotEmpty())
    {
        const auto last = t.content.getLastCharacter();

        // A deletion key widens a caret by one character. Both ends are compared: a
        // selection over lines whose ends share a column is no caret, and must not lose
        // one more character.
        if (last == backspaceCharacter || last == deleteCharacter)
        {
            if (t.selection.isSingular())
            {
                rememberedColumn = -1;

                if (last == backspaceCharacter)
                    moveBack (t.selection.head);
                else
                    moveForward (t.selection.head);
            }

            t.content = {};
        }
    }

    const auto start = clampToText (t.selection.getStart());
    const auto end = clampToText (t.selection.getEnd());

    const auto touched = getSelectedText (Selection ({ start.x, 0 }, { end.x, getLine (end.x).length() }));
    const auto lastNewline = touched.lastIndexOfChar ('\n');
    const auto endIndex = lastNewline + 1 + end.y;

    pendingText = (start.y > 0 ? touched.substring (0, start.y) : juce::String())
                  + t.content
                  + (endIndex > 0 ? touched.substring (endIndex) : touched);

    const auto extent = Selection::extentOf (t.content).movedTo (start);
    shiftSelections (start, end, extent.tail);

    const auto startOffset = juce::CodeDocument::Position (*codeDocument, start.x, start.y).getPosition();
    const auto endOffset = juce::CodeDocument::Position (*codeDocument, end.x, end.y).getPosition();

    // The removed text comes from the code document itself, so that a CR LF pair
    // comes back as it was.
    Transaction r;
    r.selection = extent;
    r.content = codeDocument->getTextBetween (juce::CodeDocument::Position (*codeDocument, startOffset),
                                              juce::CodeDocument::Position (*codeDocument, endOffset));
    r.affectedArea = { 0.0f, 0.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::max() };
    r.direction = t.direction == Transaction::forward ? Transaction::reverse : Transaction::forward;

    {
        const juce::ScopedValueSetter<bool> svs (applyingTransaction, true);
        const CodeDocumentSteps steps (*codeDocument, startOffset, endOffset, t.content);
        auto& undo = codeDocument->getUndoManager();
        std::shared_ptr<KeptPlaces::Edit> edit;

        if (steps.changesText() && ! steps.arePlain())
        {
            edit = std::make_shared<KeptPlaces::Edit> (*this, startOffset, endOffset, t.content.length());
            undo.perform (new KeptPlaces (edit, true));
        }

        steps.perform (*codeDocument);

        if (edit != nullptr)
            undo.perform (new KeptPlaces (edit, false));
    }

    return r;
}

//==============================================================================
bool Transaction::Undoable::perform()
{
    reverseTransaction = document->apply (forwardTransaction);
    callback (reverseTransaction);
    return true;
}

bool Transaction::Undoable::undo()
{
    forwardTransaction = document->apply (reverseTransaction);
    callback (forwardTransaction);
    return true;
}

std::unique_ptr<Transaction::Undoable> Transaction::makeUndoable (const Transaction& t, TextDocument& doc, Callback callback)
{
    jassert (callback != nullptr);
    return std::make_unique<Undoable> (doc, std::move (callback), t);
}

} // namespace mcl
