/*
 * Draws and edits a code document in a zoomable, scrollable view with folding, several selections,
 * caret blinking, undo and completions with parameter fields. Keys and mouse handlers work out new
 * selections or text and pass them to the document; edits go through insert(), which opens an undo
 * step, applies the text at each selection and lays the rows out afterwards. Changes of scroll or
 * zoom end in scrollVertically(), which clamps both offsets, and then in refreshViewLayout(),
 * which rebuilds viewTransform, the selection outline and the scroll bars. Painting and hit
 * testing read that transform, so it has to be refreshed before either is right again. The busy
 * flag keeps the document's change callback from laying out rows in the middle of an edit that
 * will do so itself.
 */
#include "widgets/code_editor/TextEditor.h"

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace mcl
{

// Negative offsets are raised to 0 before the positions are made. The two positions must be
// initialised before the placeholder is read, because the text is taken from between them.
Autocomplete::ParameterSelection::ParameterSelection (juce::CodeDocument& doc, int startOffset, int endOffset)
    : start (doc, juce::jmax (startOffset, 0)), end (doc, juce::jmax (endOffset, 0))
{
    // Maintained positions move with later edits to the document, so the field still marks its
    // text after something is typed in front of it.
    start.setPositionMaintained (true);
    end.setPositionMaintained (true);
    placeholder = doc.getTextBetween (start, end);
}

// Drops a qualifier that the enclosing range already supplies. With the title "namespace foo", the
// prefix is "foo."; the input "foo.bar(x)" becomes "bar(x)" and the range of x moves from 8..9 to
// 4..5. When the input does not start with the prefix, both arguments stay as they were and the
// result is false.
bool Autocomplete::removeNamespacePrefix (const juce::String& rangeTitle, juce::String& input,
                                          juce::Array<juce::Range<int>>& parameterRanges)
{
    const auto prefix = rangeTitle.replace ("namespace ", "").upToFirstOccurrenceOf ("(", false, false) + ".";

    if (! input.startsWith (prefix))
        return false;

    input = input.fromFirstOccurrenceOf (prefix, false, false);
    const auto n = prefix.length();

    // The ranges are offsets into the input, so they shift by the length removed from its front.
    // An end before its start is lifted to the start, which gives an empty range.
    for (auto& r : parameterRanges)
        r = { r.getStart() - n, juce::jmax (r.getStart(), r.getEnd()) - n };

    return true;
}

//==============================================================================
struct TextEditor::CaretBlinker : public taiv::PooledUIUpdater::SimpleTimer
{
    // The timer starts as soon as it is built, so owning a blinker is the same as blinking. It
    // holds a plain reference to the editor and therefore must be destroyed before the editor's
    // members are.
    CaretBlinker (TextEditor& e, taiv::PooledUIUpdater* updater) : SimpleTimer (updater, false), editor (e) { start(); }
    ~CaretBlinker() override { detach(); }

    void timerCallback() override { editor.blink(); }

    TextEditor& editor;
};

// Wires the editor to its document: default colours, clipboard functions that a caller can
// replace, scroll bar listening, and two callbacks that capture this. The first row table is built
// at the end, so that scrolling and painting have rows to search.
TextEditor::TextEditor (juce::CodeDocument& doc) : codeDocument (doc), document (doc)
{
    setColour (backgroundColourId, juce::Colour (0xff262626));
    setColour (gutterColourId, juce::Colour (0xff303030));
    setColour (lineNumberColourId, juce::Colour (0xff888888));
    setColour (foldMarkerColourId, juce::Colour (0xffaaaaaa));
    setColour (selectionColourId, juce::Colour (0x40ffffff));
    setColour (selectionOutlineColourId, juce::Colour (0x80ffffff));
    setColour (caretColourId, juce::Colour (0xffdddddd));
    setColour (currentLineColourId, juce::Colour (0x12ffffff));
    setColour (defaultTextColourId, juce::Colour (0xffdddddd));

    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::IBeamCursor);

    copyToClipboard = [] (const juce::String& t) { juce::SystemClipboard::copyTextToClipboard (t); };
    readClipboard = [] { return juce::SystemClipboard::getTextFromClipboard(); };

    for (auto* bar : { &verticalScrollBar, &horizontalScrollBar })
    {
        addAndMakeVisible (bar);
        bar->addListener (this);
        bar->setAutoHide (false);
    }

    // An edit from elsewhere (another panel, the code document's own undo) is laid out
    // and shown at once; the editor's own edits do that themselves when they are done.
    document.onLinesChanged = [this]
    {
        // While the editor edits or undoes, each change would otherwise trigger a full row update
        // and scroll of its own. The code that set the flag does both once when it has finished.
        if (busy)
            return;

        updateRows();
        scrollVertically (0.0f);
    };

    // Lets the document ask for positions that this editor holds outside it, including those
    // stored in undo actions. The callback reaches into members of the editor, so the destructor
    // takes it away first.
    document.addOwnersKeptPositions = [this] (juce::Array<juce::CodeDocument::Position*>& kept) { addKeptPositions (kept); };
    updateRows();
}

// Cuts the ties that lead back into the editor while its members still exist: the document's
// callback, the timer, and the popup's registration as a key listener.
TextEditor::~TextEditor()
{
    document.addOwnersKeptPositions = nullptr;
    blinker.reset();

    if (autocompletePopup != nullptr)
        removeKeyListener (autocompletePopup.get());
}

void TextEditor::setTokeniser (juce::CodeTokeniser* t)
{
    tokeniser = t;
    document.setTokeniser (t);

    // Passing null stops tokenising but leaves the last colour scheme in place.
    if (t != nullptr)
        colourScheme = t->getDefaultColourScheme();

    // Cached rows are compared by text and token types, not by colour. Without this, a new scheme
    // would leave old colours on rows whose types came out the same.
    clearRowImages();
    repaint();
}

// The old timer goes before the new one is made, so there is at most one. With a null updater
// there is no blinking, and the caret stays shown because of the restart below.
void TextEditor::setUIUpdater (taiv::PooledUIUpdater* updater)
{
    blinker.reset();

    if (updater != nullptr)
        blinker = std::make_unique<CaretBlinker> (*this, updater);

    restartCaretBlink();
}

// Called after edits and caret moves, so that the caret is visible at its new place for a full
// blink period. It repaints only if the caret was in its hidden phase.
void TextEditor::restartCaretBlink()
{
    blinkTicks = 0;

    if (! caretShown)
    {
        caretShown = true;
        repaint();
    }
}

void TextEditor::blink()
{
    // The pooled timer ticks faster than the caret blinks. The counter lets ticksPerBlink - 1
    // ticks pass and flips the caret on the next one.
    if (++blinkTicks < ticksPerBlink)
        return;

    blinkTicks = 0;
    caretShown = ! caretShown;

    // Only the carets' own pixels.
    for (const auto& s : document.selections)
        repaint (document.getCharacterBounds (s.head, 2).transformedBy (viewTransform).expanded (2.0f).getSmallestIntegerContainer());
}

void TextEditor::updateRows()
{
    document.updateRowPositions();
}

// Wrapped text has no sideways scroll, so the offset is cleared before the layout runs. resized()
// then places the bars for the new mode, sets the wrap width and clamps the scroll.
void TextEditor::setLineWrap (bool shouldWrap)
{
    lineWrap = shouldWrap;

    if (lineWrap)
        horizontalScroll = 0.0f;

    horizontalScrollBar.setVisible (! lineWrap);
    resized();
}

// Limits zoom to 0.25..4. Row images are rendered at one zoom and are dropped, and the wrap width
// is measured in unzoomed units, so it changes even though the component's size does not. The
// final call clamps the scroll for the new text height.
void TextEditor::setZoom (float newZoom)
{
    zoom = juce::jlimit (0.25f, 4.0f, newZoom);
    clearRowImages();
    updateLineWrapWidth();
    scrollVertically (0.0f);
}

void TextEditor::setShowExtraGutter (bool shouldShow)
{
    showExtraGutter = shouldShow;
    updateLineWrapWidth();
    scrollVertically (0.0f);
}

// The visible part of the component in document coordinates, found by running the view transform
// backwards. It includes the strip that the gutter covers.
juce::Rectangle<float> TextEditor::getShownArea() const
{
    return getLocalBounds().toFloat().transformedBy (viewTransform.inverted());
}

juce::Range<int> TextEditor::computeVisibleLines (float shownTop, float shownBottom) const
{
    const auto& rows = document.rowPositions;

    if (rows.isEmpty())
        return {};

    const auto top = (float) juce::jmax (0, (int) shownTop);
    const auto* begin = rows.begin();
    const auto* end = rows.end();
    const auto firstAtOrBelow = (int) (std::lower_bound (begin, end, top) - begin);
    // The line that holds the top edge starts just above it, hence the step back by one. At the
    // very top this gives -1, which is clamped to 0 below; past the last row, the last entry is
    // taken.
    const auto n = firstAtOrBelow == rows.size() ? rows.size() - 1 : firstAtOrBelow - 1;

    // The row table is sorted: the last entry above the bottom is found by bisection.
    const auto firstAtBottom = (int) (std::lower_bound (begin, end, shownBottom) - begin);
    const auto k = firstAtBottom - 1 >= n + 1 ? firstAtBottom - 1 : n;

    // At least one line beyond n is included even when the view is lower than a row. The cap at
    // the number of lines keeps the range usable as line indices, and the first is then held at or
    // below the last.
    const auto last = juce::jmin (juce::jmax (juce::jmax (n + 1, k) + 1, juce::jmax (n, 0)), document.getNumLines());
    const auto first = juce::jmin (juce::jmax (n, 0), last);
    return { first, last };
}

juce::Range<int> TextEditor::getVisibleLineRange() const
{
    const auto shown = getShownArea();
    return computeVisibleLines (shown.getY(), shown.getBottom());
}

float TextEditor::getGutter() const
{
    return getGutterWidth (document.getNumLines(), document.getCharacterBox(), showExtraGutter, std::abs (zoom));
}

// Moves the view by dy pixels and clamps it. Offsets are zero or negative: with a height of 400,
// zoom 2 and a document 300 high, verticalScroll lies in -200..0. Calling it with 0 is how the
// rest of the class clamps again after a change of size, zoom, folding or horizontalScroll.
void TextEditor::scrollVertically (float dy)
{
    scaleFactor = std::abs (zoom);

    // Keeps the text inside the view sideways too: a shorter widest line after an edit
    // would leave the view scrolled into nothing.
    const auto bounds = document.getDocumentBounds();
    const auto textWidth = (float) getWidth() - getGutter() - (float) scrollBarThickness;
    // The same rule sideways: text 800 pixels wide in a space of 500 allows -300..0, and text that
    // fits allows 0 alone.
    horizontalScroll = lineWrap ? 0.0f : juce::jlimit (juce::jmin (0.0f, textWidth - bounds.getWidth() * zoom), 0.0f, horizontalScroll);
    gutterWidth = getGutter() + horizontalScroll;

    const auto lowest = juce::jmin ((float) getHeight() - zoom * bounds.getHeight(), 0.0f);
    verticalScroll = juce::jlimit (lowest, 0.0f, verticalScroll + dy);
    refreshViewLayout();
}

// Rebuilds everything derived from zoom, scroll and selections, without clamping. Callers that
// change a scroll offset go through scrollVertically() instead; callers that changed selections
// can come here directly.
void TextEditor::refreshViewLayout()
{
    // The horizontal scroll stays in the origin: dropping it here would undo every
    // sideways scroll that is smaller than the gutter.
    gutterWidth = getGutter() + horizontalScroll;

    // Empty input means close without inserting. It is deferred to the message loop, so the popup
    // is not destroyed inside the call that led to this refresh.
    closeAutocomplete (true, {}, {});

    // Document to component: x * zoom + gutterWidth and y * zoom + verticalScroll. gutterWidth
    // already contains the horizontal scroll here, which is why getGutter() is used wherever the
    // plain gutter is meant.
    viewTransform = juce::AffineTransform (zoom, 0.0f, gutterWidth, 0.0f, zoom, verticalScroll);
    scaleFactor = (std::abs (viewTransform.mat00) + std::abs (viewTransform.mat11)) * 0.5f;

    highlight.clear();

    for (const auto& s : document.selections)
        highlight.addPath (document.getSelectionOutline (s));

    // The outline is kept in document coordinates. Its pixel bounds are rounded outwards, so that
    // the overlap test in paint() does not miss a partly covered pixel at the edge.
    const auto hb = highlight.getBounds().transformedBy (viewTransform);
    highlightBounds = juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (hb.getX()), (int) std::floor (hb.getY()),
                                                               (int) std::ceil (hb.getRight()), (int) std::ceil (hb.getBottom()));

    const auto shown = getShownArea();

    {
        // Setting a bar's range notifies scrollBarMoved(), which would scroll and come back here.
        // The flag makes that handler ignore changes that the view itself has made.
        const juce::ScopedValueSetter<bool> svs (updatingScrollBars, true);
        const auto bounds = document.getDocumentBounds();

        verticalScrollBar.setRangeLimits (bounds.getY(), bounds.getBottom(), juce::sendNotificationAsync);
        verticalScrollBar.setCurrentRange (shown.getY(), shown.getHeight(), juce::sendNotificationSync);

        if (! lineWrap)
        {
            // The text's part of the view: the gutter covers what lies under it.
            const auto textShown = getLocalBounds().toFloat().withTrimmedLeft (getGutter()).transformedBy (viewTransform.inverted());
            horizontalScrollBar.setRangeLimits (bounds.getX(), bounds.getRight(), juce::sendNotificationAsync);
            horizontalScrollBar.setCurrentRange (textShown.getX(), textShown.getWidth(), juce::sendNotificationSync);
        }
    }

    const auto lines = computeVisibleLines (shown.getY(), shown.getBottom());

    // Listeners hear of the visible lines when the range differs from the stored one. The new
    // range is stored before the message goes out, so a listener that reads it sees the current
    // value.
    if (lines != document.visibleLines)
    {
        document.visibleLines = lines;
        document.sendVisibleLinesChangeMessage (lines);
    }

    const juce::ScopedValueSetter<bool> svs (busy, true);
    repaint();
}

void TextEditor::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (updatingScrollBars)
        return;

    if (bar == &verticalScrollBar)
    {
        // The bar works in document units and the scroll in pixels with the opposite sign: a start
        // of 100 at zoom 2 becomes -200.
        verticalScroll = (float) -newRangeStart * zoom;
    }
    else
    {
        const auto textShown = getLocalBounds().toFloat().withTrimmedLeft (getGutter()).transformedBy (viewTransform.inverted());
        // Applied as a difference from what is shown now. At zoom 2 with a scroll of -20, the text
        // starts at 10; a new start of 50 adds (10 - 50) * 2 = -80, which gives -100.
        horizontalScroll += (textShown.getX() - (float) newRangeStart) * zoom;
    }

    scrollVertically (0.0f);
}

// Brings the wrap width into line with the view and lays out all lines again if it changed.
// Returning early matters, since resizing and zooming both come here and a full layout is costly
// on a long document.
void TextEditor::updateLineWrapWidth()
{
    auto& lines = document.lines;

    if (lineWrap)
    {
        // Wrapping happens in unzoomed units: a layout width of 820, a gutter of 60 and zoom 2
        // give 380. The value -1 stands for no wrapping.
        const auto width = (int) (((float) layoutWidth - getGutter()) / zoom);

        if (width == lines.wrapWidth)
            return;

        lines.wrapWidth = width;
    }
    else
    {
        if (lines.wrapWidth == -1)
            return;

        lines.wrapWidth = -1;
    }

    // The order counts: lines are marked, then the cached bounds are dropped, and then the row
    // table is built from the new heights. Callers scroll afterwards, because clamping needs those
    // bounds.
    lines.markAllForLayout();
    document.invalidateBounds();
    document.updateRowPositions();
}

// Brings the head of the last selection into view: first by opening folds, then sideways, then up
// or down. Without a selection, the start of the document is used. A component with no size yet is
// skipped, since there is nothing to scroll within.
void TextEditor::scrollToCaret()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;

    const auto& selections = document.selections;
    const auto caret = selections.isEmpty() ? juce::Point<int>() : selections.getLast().head;

    // Unfolded first, so that the row table the scroll uses shows the caret's line.
    if (document.folding.isHidden (caret.x))
    {
        // Each range around the line is opened, because one folded outer range would be enough to
        // keep the caret hidden.
        for (auto* r : document.folding.allRanges)
            if (r->start.getLineNumber() <= caret.x && caret.x <= r->end.getLineNumber())
                r->folded = false;

        document.folding.rebuildHiddenLines (nullptr);
        document.invalidateBounds();
        document.updateRowPositions();
    }

    const auto box = document.getCharacterBounds (caret, 2).transformedBy (viewTransform);
    const auto gutter = getGutter();
    const auto textRight = (float) (getWidth() - scrollBarThickness);

    if (! lineWrap && box.getRight() > textRight)
    {
        horizontalScroll -= box.getRight() - textRight;
        scrollVertically (0.0f);
    }
    else if (gutter > 0.0f && box.getX() < gutter)
    {
        // The text's left margin comes into view with the caret.
        horizontalScroll = juce::jmin (0.0f, horizontalScroll + gutter - box.getX() + TextDocument::leftMargin * zoom);
        scrollVertically (0.0f);
    }

    const auto top = document.getRowTop (caret.x);
    auto* layout = document.lines.layouts.getObjectPointer (caret.x);
    const auto height = layout != nullptr ? layout->height : document.getCharacterBox().getHeight();
    // The transform is read here, after the sideways step, because scrollVertically() may have
    // replaced it. The row table is not touched by that step, so the top found above still holds.
    const auto screenTop = top * viewTransform.mat11 + viewTransform.mat12;
    const auto screenBottom = (top + document.getHalfGap() + height) * viewTransform.mat11 + viewTransform.mat12;

    // The top edge is tested first, so a wrapped line taller than the view shows its beginning.
    if (screenTop < 0.0f)
        scrollVertically (-screenTop);
    else if (screenBottom > (float) getHeight())
        scrollVertically ((float) getHeight() - screenBottom);
}

// The vertical bar takes its strip first, so the horizontal one ends beside it. layoutWidth must
// be set before the wrap width is computed from it, and the scroll is clamped last, against the
// new layout.
void TextEditor::resized()
{
    auto area = getLocalBounds();
    verticalScrollBar.setBounds (area.removeFromRight (scrollBarThickness));

    if (! lineWrap)
        horizontalScrollBar.setBounds (area.removeFromBottom (scrollBarThickness));

    layoutWidth = getWidth() - scrollBarThickness;
    updateLineWrapWidth();
    scrollVertically (0.0f);
}

//==============================================================================
void TextEditor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (backgroundColourId));

    const auto lines = getVisibleLineRange();
    const auto gutter = getGutter();

    {
        juce::Graphics::ScopedSaveState state (g);
        // Text scrolled sideways reaches under the gutter, so the clip keeps it out. The gutter is
        // painted after this scope, once the clip has been restored.
        g.reduceClipRegion (getLocalBounds().withTrimmedLeft ((int) gutter));

        // Row images are opaque, so the text has to come first. The line band or the selections
        // would vanish beneath the images if they were drawn before them.
        paintText (g, lines);

        // The current line and the selections: translucent, over the text.
        if (! document.selections.isEmpty())
        {
            const auto line = document.selections.getLast().head.x;

            if (lines.contains (line) && ! document.folding.isHidden (line))
            {
                const auto top = document.getRowTop (line);
                // A strip one unit wide is transformed to get the height and vertical place of the
                // row; x and width are then replaced, so the band spans the view whatever the
                // sideways scroll. The next line's top is used, so all rows of a wrapped line are
                // covered.
                const auto band = juce::Rectangle<float> (0.0f, top, 1.0f, document.getRowTop (line + 1) - top).transformedBy (viewTransform);
                g.setColour (findColour (currentLineColourId));
                g.fillRect (band.withX (0.0f).withWidth ((float) getWidth()));
            }
        }

        if (! highlight.isEmpty() && g.getClipBounds().intersects (highlightBounds))
        {
            g.setColour (findColour (selectionColourId));
            g.fillPath (highlight, viewTransform);
            g.setColour (findColour (selectionOutlineColourId));
            // The stroke is scaled along with the path. Dividing by the scale keeps the outline
            // about one pixel wide at each zoom, and the lower limit prevents a division by zero.
            g.strokePath (highlight, juce::PathStrokeType (1.0f / juce::jmax (scaleFactor, 0.01f)), viewTransform);
        }

        paintCarets (g);
    }

    paintGutter (g, lines);
}

// Draws the glyphs of one line through the given transform, for a row image as well as directly on
// the view. The rows are in the layout's own coordinates; an empty range means no culling,
// otherwise glyphs above or below it are skipped, which saves time on long wrapped lines.
void TextEditor::drawLineGlyphs (juce::Graphics& g, LineLayout& layout, juce::AffineTransform toTarget, juce::Range<float> rows)
{
    document.lines.buildGlyphs (layout);
    const auto& font = document.getFont();
    const auto numTypes = colourScheme.types.size();
    const auto defaultColour = findColour (defaultTextColourId);
    auto& glyphs = layout.glyphs;
    // A start value that no token type uses makes the first visible glyph set a colour, even if
    // its type is -1.
    int currentType = std::numeric_limits<int>::min();

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);

        if (glyph.isWhitespace())
            continue;

        if (! rows.isEmpty())
        {
            const auto glyphTop = glyph.getBaselineY() - font.getAscent();

            if (glyphTop > rows.getEnd() || glyphTop + font.getHeight() < rows.getStart())
                continue;
        }

        // Token types are matched to glyphs by index. A glyph beyond the end of the types, or with
        // a type the scheme does not list, gets the default text colour.
        const auto type = juce::isPositiveAndBelow (i, layout.tokenTypes.size()) ? layout.tokenTypes.getUnchecked (i) : -1;

        if (type != currentType)
        {
            currentType = type;
            g.setColour (juce::isPositiveAndBelow (type, numTypes) ? colourScheme.types.getReference (type).colour : defaultColour);
        }

        glyph.draw (g, toTarget);
    }
}

// Returns the cached picture of a line, rendering it when needed, or null when the caller has to
// draw the glyphs itself. The pointer refers to the cache entry, so it must be used before entries
// are erased.
const juce::Image* TextEditor::getRowImage (LineLayout& layout)
{
    document.lines.buildGlyphs (layout);
    auto& glyphs = layout.glyphs;
    const auto right = glyphs.getNumGlyphs() > 0 ? glyphs.getBoundingBox (0, -1, true).getRight() : 0.0f;
    const auto width = juce::jmax (1, (int) std::ceil ((right + TextDocument::leftMargin + 2.0f) * zoom));
    // With a layout height of 20, a half gap of 2 and zoom 1.5, this is 36 + 1 = 37. The
    // additional pixel overlaps the next row, so that rounding row positions to whole pixels
    // leaves no gap between them.
    const auto height = juce::jmax (1, (int) std::ceil ((layout.height + 2.0f * document.getHalfGap()) * zoom) + 1);

    // A very long line is drawn glyph by glyph: its image would not fit in memory.
    if ((juce::int64) width * height > maxRowImagePixels)
    {
        rowImages.erase (&layout);
        return nullptr;
    }

    auto& entry = rowImages[&layout];
    entry.lastUsed = paintCount;

    // The layout's address is not enough as a key: the text or its token types can change while
    // the layout object stays. Size is compared too, because it follows from zoom and wrapping.
    if (entry.image.isValid() && entry.image.getHeight() == height && entry.image.getWidth() == width
        && entry.layout.get() == &layout && entry.text == layout.text && entry.tokenTypes == layout.tokenTypes)
        return &entry.image;

    entry.layout = &layout;
    entry.text = layout.text;
    entry.tokenTypes = layout.tokenTypes;

    // Opaque on the background: copied, not blended, when drawn.
    entry.image = juce::Image (juce::Image::RGB, width, height, false);
    juce::Graphics g (entry.image);
    g.fillAll (findColour (backgroundColourId));

    const auto& font = document.getFont();
    drawLineGlyphs (g, layout, juce::AffineTransform::translation (TextDocument::leftMargin, document.getHalfGap() + font.getAscent()).scaled (zoom), {});
    return &entry.image;
}

// Draws the visible lines that touch the clip area, from images where possible. The clip is turned
// into document coordinates once, so that rows can be compared with it without transforming each
// of them.
void TextEditor::paintText (juce::Graphics& g, juce::Range<int> lines)
{
    const auto clip = g.getClipBounds().toFloat().transformedBy (viewTransform.inverted());
    auto& layouts = document.lines;
    ++paintCount;

    for (int line = lines.getStart(); line < lines.getEnd(); ++line)
    {
        if (document.folding.isHidden (line))
            continue;

        const auto top = document.getRowTop (line), bottom = document.getRowTop (line + 1);

        if (bottom < clip.getY() || top > clip.getBottom() || ! juce::isPositiveAndBelow (line, layouts.size()))
            continue;

        // Layouts are brought up to date on demand here, just before drawing, so lines outside the
        // clip cost nothing in this pass.
        layouts.updateLayout (line);
        auto& layout = *layouts.layouts.getObjectPointerUnchecked (line);

        if (auto* image = getRowImage (layout))
        {
            const auto origin = juce::Point<float> (0.0f, top).transformedBy (viewTransform);
            // Placed on whole pixels, so the picture is copied without resampling and the text
            // stays sharp.
            g.drawImageAt (*image, juce::roundToInt (origin.x), juce::roundToInt (origin.y));
            continue;
        }

        const auto baseline = top + document.getHalfGap() + document.getFont().getAscent();
        // The glyph coordinates start at the first baseline, so the clip is shifted by it: a clip
        // of 100..200 with a baseline at 80 gives 20..120.
        drawLineGlyphs (g, layout, juce::AffineTransform::translation (TextDocument::leftMargin, baseline).followedBy (viewTransform),
                        { clip.getY() - baseline, clip.getBottom() - baseline });
    }

    // The images of lines long out of view go; a scroll back draws them again.
    if (rowImages.size() > (size_t) juce::jmax (64, lines.getLength() * 4))
    {
        for (auto it = rowImages.begin(); it != rowImages.end();)
            it = paintCount - it->second.lastUsed > 1 ? rowImages.erase (it) : std::next (it);
    }
}

void TextEditor::paintCarets (juce::Graphics& g)
{
    if (! caretShown)
        return;

    g.setColour (findColour (caretColourId));

    for (const auto& s : document.selections)
    {
        if (document.folding.isHidden (s.head.x))
            continue;

        const auto box = document.getCharacterBounds (s.head, 2).transformedBy (viewTransform);
        // The bar is two pixels wide at each zoom and centred on the character's left edge.
        // blink() repaints the character box grown by two pixels, which covers the part that
        // sticks out to the left.
        g.fillRect (box.withWidth (2.0f).withX (box.getX() - 1.0f));
    }
}

// Draws line numbers and fold markers in component pixels, using zoom and verticalScroll directly,
// so the gutter follows the text vertically but not sideways. It does nothing when the clip begins
// to the right of the gutter, as in a small repaint for the caret.
void TextEditor::paintGutter (juce::Graphics& g, juce::Range<int> lines)
{
    const auto gutter = getGutter();
    const auto box = document.getCharacterBox();
    const auto clip = g.getClipBounds();

    if (clip.getX() >= (int) std::ceil (gutter))
        return;

    g.setColour (findColour (gutterColourId));
    g.fillRect (0.0f, 0.0f, gutter, (float) getHeight());

    g.setFont (document.getFont().withHeight (document.getFont().getHeight() * zoom * 0.85f));

    const auto marker = box.getWidth() * zoom;
    std::map<int, const FoldableLineRange*> rangesByLine;

    for (auto* r : document.folding.allRanges)
        if (lines.contains (r->start.getLineNumber()))
            rangesByLine.emplace (r->start.getLineNumber(), r);

    for (int line = lines.getStart(); line < lines.getEnd(); ++line)
    {
        if (document.folding.isHidden (line))
            continue;

        const auto top = document.getRowTop (line) * zoom + verticalScroll;
        // The height of a single row, not of the whole line, so the number of a wrapped line
        // stands beside its first row.
        const auto rowHeight = (box.getHeight() + 2.0f * document.getHalfGap()) * zoom;

        if (top > (float) clip.getBottom() || top + rowHeight < (float) clip.getY())
            continue;
        // One and a half character widths stay free on the right for the fold triangle, which is
        // drawn within that space.
        const juce::Rectangle<float> cell (0.0f, top, gutter - marker * 1.5f, rowHeight);

        g.setColour (findColour (lineNumberColourId));
        g.drawText (juce::String (line + 1), cell, juce::Justification::centredRight, false);

        if (auto it = rangesByLine.find (line); it != rangesByLine.end())
        {
            // A triangle: pointing right while folded, down while open.
            const auto c = juce::Rectangle<float> (gutter - marker * 1.25f, top, marker, rowHeight).reduced (marker * 0.15f).withSizeKeepingCentre (marker * 0.7f, marker * 0.7f);
            juce::Path p;

            if (it->second->folded)
                p.addTriangle (c.getTopLeft(), c.getBottomLeft(), { c.getRight(), c.getCentreY() });
            else
                p.addTriangle (c.getTopLeft(), c.getTopRight(), { c.getCentreX(), c.getBottom() });

            g.setColour (findColour (foldMarkerColourId));
            g.fillPath (p);
        }
    }
}

//==============================================================================
juce::Point<int> TextEditor::getPositionAt (juce::Point<float> componentPosition)
{
    return document.findPositionAt (componentPosition.transformedBy (viewTransform.inverted()));
}

juce::String TextEditor::getSelectedTexts() const
{
    juce::StringArray parts;

    for (const auto& s : document.selections)
        parts.add (document.getSelectedText (s));

    return parts.joinIntoString ("\n");
}

// The common last step after a selection change. Scrolling to the caret may open folds and move
// rows, so the outline is rebuilt afterwards; that is also needed when the caret was in view
// already and nothing scrolled.
void TextEditor::selectionsChanged()
{
    restartCaretBlink();
    scrollToCaret();
    refreshViewLayout();
}

// Moves the head of each selection; with extend the tail stays, otherwise it follows. The work is
// done on a copy, which replaces the document's selections in one go.
void TextEditor::moveSelections (TextDocument::Target target, TextDocument::Direction direction, bool extend)
{
    auto selections = document.selections;
    const auto remembered = document.rememberedColumn;
    const auto byRow = direction == TextDocument::Direction::nextRow || direction == TextDocument::Direction::previousRow;

    for (auto& s : selections)
    {
        // A selection left or right by a character without shift ends at its own edge.
        if (! extend && ! s.isSingular() && target == TextDocument::Target::character && ! byRow)
        {
            // With columns 3 to 8 selected, right puts the caret at 8 and left puts it at 3. Word,
            // line and document moves start from the head instead.
            const auto edge = direction == TextDocument::Direction::nextCharacter ? s.getEnd() : s.getStart();
            s = Selection (edge, edge);
            continue;
        }

        // Each caret starts a row move from the same remembered column, so one caret's result does
        // not leak into the next. Sideways moves reset it to -1, meaning there is no column to
        // return to.
        document.rememberedColumn = byRow ? remembered : -1;
        document.navigate (s.head, target, direction);

        if (! extend)
            s.tail = s.head;
    }

    const auto keep = byRow ? document.rememberedColumn : -1;
    document.replaceSelections (selections, false);
    // Set after the selections are replaced, so that the value for the next row move holds
    // whatever that call does to it.
    document.rememberedColumn = keep;
    selectionsChanged();
}

// The larger of rows and -rows is the distance, and the sign gives the direction; 0 does nothing.
// Going step by step lets the document's navigation deal with each row in turn.
void TextEditor::moveByRows (int rows, bool extend)
{
    for (int i = 0; i < juce::jmax (rows, -rows); ++i)
        moveSelections (TextDocument::Target::character,
                        rows > 0 ? TextDocument::Direction::nextRow : TextDocument::Direction::previousRow, extend);
}

// By word, each bare caret is first stretched over the word beside it, and existing ranges stay as
// they are. Carets that could not move, and deletion by character, are handled by sending a
// special character that the document's edit code recognises.
void TextEditor::deleteAtSelections (bool forward, bool byWord)
{
    if (byWord)
    {
        auto selections = document.selections;

        for (auto& s : selections)
            if (s.isSingular())
                document.navigate (s.head, TextDocument::Target::word,
                                   forward ? TextDocument::Direction::nextCharacter : TextDocument::Direction::previousCharacter);

        document.replaceSelections (selections, false);
    }

    bool anyRange = false;

    for (const auto& s : document.selections)
        anyRange = anyRange || ! s.isSingular();

    // A range is removed as it is; carets take the character beside them.
    if (anyRange)
        insert ({});
    else
        insert (juce::String::charToString (forward ? TextDocument::deleteCharacter : TextDocument::backspaceCharacter));
}

// Adds a tab to, or takes one level of indentation from, each line that the selections touch, as a
// single insert() with one selection per line. Afterwards one selection spans all the lines, which
// lets the command be repeated.
void TextEditor::indentSelectedLines (bool unindent)
{
    const auto before = document.selections;

    if (before.isEmpty())
        return;

    juce::SparseSet<int> lines;

    for (const auto& s : before)
    {
        // A selection that ends at a line's start leaves that line alone.
        const auto endLine = s.getEnd().y == 0 && s.getEnd().x > s.getStart().x ? s.getEnd().x - 1 : s.getEnd().x;
        lines.addRange ({ s.getStart().x, endLine + 1 });
    }

    juce::Array<Selection> edits;

    // From the bottom up, so an edit does not disturb the positions of those still to come.
    for (int i = lines.size(); --i >= 0;)
    {
        const auto line = lines[i];

        if (! unindent)
        {
            edits.add (Selection (line, 0));
            continue;
        }

        const auto& text = document.getLine (line);
        int n = 0;

        // One level is a leading tab or up to four spaces: "  x" loses two characters and "
        // x" loses four. Reading past the end of a short line gives 0, which ends the loop. Lines
        // without indentation get no edit.
        if (text.startsWithChar ('\t'))
            n = 1;
        else
            while (n < 4 && text[n] == ' ')
                ++n;

        if (n > 0)
            edits.add (Selection ({ line, n }, { line, 0 }));
    }

    if (edits.isEmpty())
        return;

    document.replaceSelections (edits, false);
    insert (unindent ? juce::String() : juce::String ("\t"));

    const auto first = lines[0], last = lines[lines.size() - 1];
    juce::Array<Selection> after;
    after.add (Selection ({ last, document.getLine (last).length() }, { first, 0 }));
    document.replaceSelections (after, false);
    selectionsChanged();
}

// Returns true when the key was used and false to let it travel on to other components. Control
// and Command are treated alike. The order matters: navigation and editing keys are taken first,
// then shortcuts, then plain text.
bool TextEditor::keyPressed (const juce::KeyPress& key)
{
    using Target = TextDocument::Target;
    using Direction = TextDocument::Direction;

    const auto mods = key.getModifiers();
    const auto shift = mods.isShiftDown();
    const auto ctrl = mods.isCommandDown() || mods.isCtrlDown();
    const auto code = key.getKeyCode();

    // The branches below read the first or last selection, so there has to be one.
    if (document.selections.isEmpty())
        document.selections.add (Selection (0, 0));

    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        const auto direction = code == juce::KeyPress::leftKey ? Direction::previousCharacter : Direction::nextCharacter;
        moveSelections (ctrl ? Target::word : Target::character, direction, shift);
        return true;
    }

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        moveByRows (code == juce::KeyPress::upKey ? -1 : 1, shift);
        return true;
    }

    if (code == juce::KeyPress::homeKey || code == juce::KeyPress::endKey)
    {
        const auto direction = code == juce::KeyPress::homeKey ? Direction::previousCharacter : Direction::nextCharacter;
        moveSelections (ctrl ? Target::document : (code == juce::KeyPress::homeKey ? Target::firstNonWhitespace : Target::lineEnd),
                        direction, shift);
        return true;
    }

    if (code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey)
    {
        const auto rowHeight = juce::jmax (1.0f, (document.getCharacterBox().getHeight() + 2.0f * document.getHalfGap()) * zoom);
        // A page is one row less than fits, so a row of context remains: a height of 400 with rows
        // of 20 moves 19 rows. A very low view still moves by one.
        const auto rows = juce::jmax (1, (int) ((float) getHeight() / rowHeight) - 1);
        moveByRows (code == juce::KeyPress::pageUpKey ? -rows : rows, shift);
        return true;
    }

    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        deleteAtSelections (code == juce::KeyPress::deleteKey, ctrl);
        return true;
    }

    if (code == juce::KeyPress::tabKey)
    {
        bool spansLines = false;

        for (const auto& s : document.selections)
            spansLines = spansLines || s.getStart().x != s.getEnd().x;

        // Shift+Tab unindents even with a bare caret. Without shift, a selection within one line
        // is replaced by a tab, and one across lines is indented as a block.
        if (shift || spansLines)
            indentSelectedLines (shift);
        else
            insert ("\t");
        return true;
    }

    if (code == juce::KeyPress::returnKey)
    {
        // A new line starts where the caret's line starts its text.
        juce::String indentation;

        if (document.selections.size() == 1)
        {
            const auto caret = document.selections.getFirst().getStart();
            const auto& text = document.getLine (caret.x);
            int n = 0;

            // Whitespace is copied no further than the caret: with the caret at column 2 of a line
            // indented by four spaces, the new line gets two. With several selections no
            // indentation is added, as one text goes to all of them.
            while (n < caret.y && (text[n] == ' ' || text[n] == '\t'))
                ++n;

            indentation = text.substring (0, n);
        }

        insert ("\n" + indentation);
        return true;
    }

    if (code == juce::KeyPress::escapeKey)
    {
        juce::Array<Selection> one;
        one.add (Selection (document.selections.getLast().head, document.selections.getLast().head));
        document.replaceSelections (one, false);
        selectionsChanged();
        return true;
    }

    // Alt is left out because some keyboard layouts use Control with Alt to type characters.
    if (ctrl && ! mods.isAltDown())
    {
        // The key code is preferred to the text, which may be a control character while Control is
        // held. Codes for letters can be upper case, hence the conversion.
        const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (code < 128 ? code : key.getTextCharacter()));

        switch (letter)
        {
            case 'z':
            case 'y':
            {
                auto& undo = codeDocument.getUndoManager();

                {
                    // Laid out once below, not once for each selection's edit.
                    const juce::ScopedValueSetter<bool> svs (busy, true);

                    if (letter == 'y' || shift)
                        undo.redo();
                    else
                        undo.undo();
                }

                updateRows();
                selectionsChanged();
                return true;
            }
            case 'c':
            case 'x':
            {
                const auto text = getSelectedTexts();

                if (text.isNotEmpty() && copyToClipboard)
                    copyToClipboard (text);

                if (letter == 'x')
                {
                    insert ({});
                }

                return true;
            }
            case 'v':
            {
                if (readClipboard)
                    insert (TextDocument::withValidCharacters (readClipboard()));
                return true;
            }
            case 'a':
            {
                juce::Point<int> end;
                // Navigating from the origin finds the end of the text. The head is placed there,
                // so the view scrolls to the end.
                document.navigate (end, Target::document, Direction::nextCharacter);
                juce::Array<Selection> all;
                all.add (Selection (end, {}));
                document.replaceSelections (all, false);
                selectionsChanged();
                return true;
            }
            default: return false;
        }
    }

    const auto c = key.getTextCharacter();

    if (c >= ' ' && c != 127 && ! mods.isCtrlDown() && ! mods.isCommandDown())
    {
        insert (juce::String::charToString (c));
        return true;
    }

    return false;
}

//==============================================================================
bool TextEditor::toggleFoldAt (float y)
{
    // Just right of the gutter, so that the ordinary hit test can turn the height into a line; the
    // column it returns is not used.
    const auto line = getPositionAt ({ getGutter() + 1.0f, y }).x;

    for (auto* r : document.folding.allRanges)
    {
        if (r->start.getLineNumber() != line)
            continue;

        r->folded = ! r->folded;
        // The hidden lines come first, then the bounds and the row table that depend on them, and
        // last the scroll, which may have to be clamped if the text became shorter.
        document.folding.rebuildHiddenLines (r);
        document.invalidateBounds();
        document.updateRowPositions();
        scrollVertically (0.0f);
        return true;
    }

    return false;
}

// A press in the gutter toggles a fold and leaves the selections alone. In the text, shift moves
// the head of the last selection while its tail and the other selections stay; a plain press
// replaces all of them with one caret.
void TextEditor::mouseDown (const juce::MouseEvent& e)
{
    if (isShowing())
        grabKeyboardFocus();

    const auto p = e.position;

    if (p.x < getGutter())
    {
        toggleFoldAt (p.y);
        return;
    }

    const auto position = getPositionAt (p);
    auto selections = document.selections;

    if (e.mods.isShiftDown() && ! selections.isEmpty())
    {
        selections.getReference (selections.size() - 1).head = position;
    }
    else
    {
        selections.clearQuick();
        selections.add (Selection (position, position));
    }

    document.replaceSelections (selections, false);
    selectionsChanged();
}

void TextEditor::mouseDrag (const juce::MouseEvent& e)
{
    // The point where the press began decides, so a drag that starts in the gutter selects
    // nothing, while one that starts in the text may pass over the gutter.
    if (e.mouseDownPosition.x < getGutter() || document.selections.isEmpty())
        return;

    auto selections = document.selections;
    selections.getReference (selections.size() - 1).head = getPositionAt (e.position);
    document.replaceSelections (selections, false);
    selectionsChanged();
}

void TextEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.position.x < getGutter())
        return;

    // Both ends start at the click and walk outwards to the edges of the identifier. The head goes
    // to the right edge, so extending with shift continues from there.
    auto start = getPositionAt (e.position), end = start;
    document.navigate (start, TextDocument::Target::identifier, TextDocument::Direction::previousCharacter);
    document.navigate (end, TextDocument::Target::identifier, TextDocument::Direction::nextCharacter);

    juce::Array<Selection> word;
    word.add (Selection (end, start));
    document.replaceSelections (word, false);
    selectionsChanged();
}

void TextEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCtrlDown() || e.mods.isCommandDown())
    {
        setZoom (zoom * (wheel.deltaY > 0.0f ? 1.1f : 1.0f / 1.1f));
        return;
    }

    // One notch of a common wheel (0.0625..0.125) moves about three rows.
    constexpr float pixelsPerUnit = 400.0f;
    const auto sign = wheel.isReversed ? -1.0f : 1.0f;
    // With 400 pixels per unit, a notch of 0.125 scrolls by 50. Offsets may leave their range
    // here, as scrollVertically() clamps both.
    auto dx = wheel.deltaX * pixelsPerUnit * sign, dy = wheel.deltaY * pixelsPerUnit * sign;

    if (e.mods.isShiftDown() && dx == 0.0f)
        std::swap (dx, dy);

    if (! lineWrap)
        horizontalScroll += dx;

    scrollVertically (dy);
}

// Replaces each selection with the text, or performs a deletion when given one of the document's
// special characters. Empty text removes the selected ranges. Typing, pasting, indenting and
// completing all come through here, which is what gives them the same undo steps and layout.
void TextEditor::insert (const juce::String& text)
{
    const juce::ScopedValueSetter<bool> svs (busy, true);

    // One undo step per insertion; the parameter changes that a completion makes
    // right after it join the same step.
    codeDocument.newTransaction();

    // While a parameter is being filled in, its fields must survive the typing. Otherwise leftover
    // fields are cleared, inside the transaction just begun, so undo brings them back along with
    // the text.
    if (currentParameter == nullptr)
        clearParameterSelections();

    auto& selections = document.selections;

    if (selections.isEmpty())
        selections.add (Selection (0, 0));

    // By index, with the selection read again on each turn, because the callback below writes to
    // the same array during the edit.
    for (int i = 0; i < selections.size(); ++i)
    {
        Transaction t;
        t.selection = selections.getReference (i);
        t.content = text;

        auto undoable = Transaction::makeUndoable (t, document, [this, i] (const Transaction& r)
        {
            auto& sels = document.selections;

            // The callback holds an index, not a selection, and the list may have become shorter
            // than it was when the callback was made.
            if (! juce::isPositiveAndBelow (i, sels.size()))
                return;

            // An edit taken back leaves a caret at the selection's tail; an edit carried out
            // leaves the selection the transaction reports.
            if (r.direction == Transaction::reverse)
                sels.setUnchecked (i, Selection (r.selection.tail, r.selection.tail));
            else if (r.direction == Transaction::forward)
                sels.setUnchecked (i, r.selection);
            else
                return;

            document.sendSelectionChangeMessage();

            if (r.affectedArea.getWidth() > 0.0f && r.affectedArea.getHeight() > 0.0f)
                repaint();
        });

        undoable->perform();
    }

    // busy is still set here, so this is the one layout for all edits above. The rows must be
    // current before the caret is located and scrolled to.
    updateRows();
    restartCaretBlink();
    scrollToCaret();
    refreshViewLayout();
}

//==============================================================================
void TextEditor::closeAutocomplete (bool async, const juce::String& input, juce::Array<juce::Range<int>> ranges)
{
    if (! autocompleteEnabled)
        return;

    if (autocompletePopup != nullptr)
    {
        if (async)
        {
            // The editor may be deleted before the message arrives, so it is held by a safe
            // pointer and tested. Input and ranges are captured by value for the same reason.
            juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<TextEditor> (this), input, ranges]
            {
                if (editor != nullptr)
                    editor->insertCompletion (input, ranges);
            });
        }
        else
        {
            insertCompletion (input, ranges);
        }
    }

    repaint();
}

void TextEditor::insertCompletion (juce::String input, juce::Array<juce::Range<int>> ranges)
{
    if (auto* popup = autocompletePopup.get())
    {
        removeKeyListener (popup);
        juce::Desktop::getInstance().getAnimator().fadeOut (popup, 300);
        popup->setVisible (false);

        if (auto* holder = popup->getParentComponent())
            holder->removeChildComponent (popup);

        autocompletePopup.reset();
    }

    if (input.isEmpty())
    {
        completionSelection = {};
        return;
    }

    // The first range that contains the line supplies the title, and the search stops there
    // whether or not its prefix was removed.
    const auto folding = document.folding;
    const auto line = completionSelection.head.x;

    for (auto* r : folding.allRanges)
    {
        if (r->start.getLineNumber() <= line && line <= r->end.getLineNumber())
        {
            Autocomplete::removeNamespacePrefix (r->getTitle().first, input, ranges);
            break;
        }
    }

    if (input.containsChar ('\n'))
    {
        // The text between the line's start and its first non-blank character is repeated after
        // each line break, so a completion of several lines lines up with the line it is inserted
        // in.
        auto lineStart = completionSelection.head, firstText = completionSelection.head;
        document.navigate (lineStart, TextDocument::Target::lineEnd, TextDocument::Direction::previousCharacter);
        document.navigate (firstText, TextDocument::Target::firstNonWhitespace, TextDocument::Direction::previousCharacter);
        const auto indentation = document.getSelectedText (Selection (lineStart, firstText));

        if (indentation.isNotEmpty())
        {
            input = input.replace ("\n", "\n" + indentation);
            // The added indentation moves everything after the first break, so the offsets no
            // longer fit the text. No parameter fields are made in this case.
            ranges.clearQuick();
        }
    }

    {
        const juce::ScopedValueSetter<bool> svs (insertingCompletion, true);

        juce::Array<Selection> only;
        only.add (completionSelection);
        document.replaceSelections (only, false);
        insert (input);

        const auto end = document.selections.isEmpty() ? juce::Point<int>() : document.selections.getFirst().getEnd();
        const juce::CodeDocument::Position endPosition (codeDocument, end.x, end.y);
        // Ranges count from the start of the input, but the known place is its end. For "f(a, b)",
        // 7 characters ending at offset 107, the range 2..3 becomes 102..103.
        const auto endOffset = endPosition.getPosition();

        updateLineWrapWidth();
        document.updateRowPositions();
        refreshViewLayout();
        scrollVertically (0.0f);

        const auto length = input.length();

        // A completion made inside a parameter keeps the existing fields and makes none of its
        // own; the current parameter is selected again below.
        if (currentParameter == nullptr)
        {
            clearParameterSelections();
            Autocomplete::ParameterSelection::List made;

            for (auto r : ranges)
                made.add (new Autocomplete::ParameterSelection (codeDocument, endOffset + r.getStart() - length,
                                                                endOffset + r.getEnd() - length));

            if (! made.isEmpty())
                setParameterSelections (made, made.getFirst(), true);

            lastCompletionEnd.setPositionMaintained (false);
            lastCompletionEnd = endPosition;
            // Maintained again after the assignment, so that this position follows later edits.
            lastCompletionEnd.setPositionMaintained (true);
        }

        if (currentParameter != nullptr)
            setSelectionToParameter (*currentParameter);
    }

    completionSelection = {};
}

void TextEditor::setSelectionToParameter (const Autocomplete::ParameterSelection& p)
{
    juce::Array<Selection> only;
    only.add (Selection ({ p.start.getLineNumber(), p.start.getIndexInLine() },
                         { p.end.getLineNumber(), p.end.getIndexInLine() }));
    document.replaceSelections (only, false);
}

// Either records the change or carries it out. With useUndo, an action is given to the undo
// manager, which owns it and performs it at once; that calls back here with useUndo false, and the
// fields are set below.
void TextEditor::setParameterSelections (const Autocomplete::ParameterSelection::List& list,
                                         Autocomplete::ParameterSelection::Ptr current, bool useUndo)
{
    if (useUndo)
    {
        codeDocument.getUndoManager().perform (new Action (*this, list, current));
        return;
    }

    parameterSelections = list;
    currentParameter = current;

    if (currentParameter != nullptr)
        setSelectionToParameter (*currentParameter);

    if (isShowing())
        grabKeyboardFocus();

    repaint();
}

void TextEditor::clearParameterSelections()
{
    setParameterSelections ({}, nullptr, true);
}

// Takes the old values from the editor, so it must be created before the fields change. It
// registers itself with the editor so that addKeptPositions() can find the positions it stores.
TextEditor::Action::Action (TextEditor& e, const Autocomplete::ParameterSelection::List& list,
                            Autocomplete::ParameterSelection::Ptr current)
    : editor (&e), oldList (e.parameterSelections), newList (list), oldCurrent (e.currentParameter), newCurrent (current)
{
    e.actions.add (this);
}

TextEditor::Action::~Action()
{
    // The undo history belongs to the code document and can outlive the editor, so the pointer is
    // checked before unregistering.
    if (auto* e = editor.getComponent())
        e->actions.removeFirstMatchingValue (this);
}

// Hands the document each position that must follow its edits: the current fields, those held by
// undo actions for a later undo or redo, and the end of the last completion. The current parameter
// is usually in the list too, so a position can appear twice.
void TextEditor::addKeptPositions (juce::Array<juce::CodeDocument::Position*>& kept)
{
    auto add = [&kept] (Autocomplete::ParameterSelection* p)
    {
        if (p != nullptr)
        {
            kept.add (&p->start);
            kept.add (&p->end);
        }
    };

    auto addAll = [&add] (const Autocomplete::ParameterSelection::List& list)
    {
        for (auto* p : list)
            add (p);
    };

    addAll (parameterSelections);
    add (currentParameter.get());

    for (auto* a : actions)
    {
        addAll (a->oldList);
        addAll (a->newList);
        add (a->oldCurrent.get());
        add (a->newCurrent.get());
    }

    // A default position belongs to no document; this one is added once a completion has set it.
    if (lastCompletionEnd != juce::CodeDocument::Position())
        kept.add (&lastCompletionEnd);
}

bool TextEditor::Action::perform()
{
    if (editor == nullptr)
        return false;

    // useUndo must be false, here and in undo(), or carrying out an action would record another
    // one without end.
    editor->setParameterSelections (newList, newCurrent, false);
    return true;
}

bool TextEditor::Action::undo()
{
    // With the editor gone there is nothing to restore, and false tells the undo manager that the
    // step failed.
    if (editor == nullptr)
        return false;

    editor->setParameterSelections (oldList, oldCurrent, false);
    return true;
}

} // namespace mcl
