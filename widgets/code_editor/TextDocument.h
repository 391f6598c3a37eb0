#pragma once

// The code editor's text model: positions, selections, line layouts, geometry,
// navigation, folding and undoable transactions. Message thread only.

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace mcl
{

class TextDocument;

/** The visual column after the first count characters (tab stops every 4 columns);
    -1 measures the whole text, and the count stops at the text's end. */
int visualColumnOf (const juce::String& text, int count);

/** The line-number gutter: one cell per digit of the line count plus three (four
    when there are no lines), wider by 0.6 rows with the extra column, scaled. */
float getGutterWidth (int numLines, juce::Rectangle<float> characterBox, bool extraGutter, float scaleFactor);

/** A selection: head moves, tail stays; both are (line, column). The tag rides along
    uninterpreted. */
struct Selection
{
    Selection() = default;
    Selection (juce::Point<int> h, juce::Point<int> t, int tagToUse = 0) : head (h), tail (t), tag (tagToUse) {}
    Selection (int line, int column) : head (line, column), tail (line, column) {}

    /** A caret: both ends at the same line and column. */
    bool isSingular() const noexcept { return head == tail; }

    juce::Point<int> getStart() const noexcept { return isOrdered (head, tail) ? head : tail; }
    juce::Point<int> getEnd() const noexcept { return isOrdered (head, tail) ? tail : head; }

    static bool isOrdered (juce::Point<int> a, juce::Point<int> b) noexcept
    {
        return a.x < b.x || (a.x == b.x && a.y <= b.y);
    }

    /** From (0, 0) to where the text ends: its line breaks (CR LF, LF or a lone CR, as
        the code document counts them) and the characters after the last. */
    static Selection extentOf (const juce::String& text);

    /** A copy moved so that its start lies at p: points on the start's line shift their
        column, every point shifts its line. */
    Selection movedTo (juce::Point<int> p) const;

    bool operator== (const Selection& o) const noexcept { return head == o.head && tail == o.tail && tag == o.tag; }
    bool operator!= (const Selection& o) const noexcept { return ! (*this == o); }

    juce::Point<int> head, tail;
    int tag = 0;
};

/** A range of lines that can be folded: its first line stays visible. The ends follow
    the text as it changes. */
struct FoldableLineRange : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<FoldableLineRange>;

    FoldableLineRange (juce::CodeDocument& doc, int startLine, int endLine)
        : start (doc, startLine, 0), end (doc, endLine, 0)
    {
        start.setPositionMaintained (true);
        end.setPositionMaintained (true);
    }

    /** The start line from the range's start on, without leading "#" and trimmed, with
        the start line's index. */
    std::pair<juce::String, int> getTitle() const;

    juce::CodeDocument::Position start, end;
    bool folded = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FoldableLineRange)
};

/** The folding state of a document: its ranges and the lines they hide. */
struct FoldRangeLists
{
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void foldStateChanged (FoldableLineRange* changedRange) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Every folded range hides the lines after its first, up to its last. */
    void rebuildHiddenLines (FoldableLineRange* changedRange);

    bool isHidden (int line) const noexcept
    {
        return line >= 0 && line <= hiddenLines.getHighestBit() && hiddenLines[line];
    }

    juce::int64 owner = 0;
    juce::BigInteger hiddenLines;
    juce::Array<juce::WeakReference<Listener>> foldListeners;
    juce::ReferenceCountedArray<FoldableLineRange> allRanges;
    juce::ReferenceCountedArray<FoldableLineRange> otherRanges;
};

/** One line laid out: its glyphs, its visual rows when wrapped, and a token type per
    character. */
struct LineLayout : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<LineLayout>;

    /** Takes a new text and asks for a layout; returns false when the text was the same. */
    bool setText (const juce::String& newText);

    int length() const noexcept { return (int) characters.size(); }

    /** Constant time, so that walking a long line stays linear. */
    juce::juce_wchar charAt (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, length()) ? (juce::juce_wchar) characters[(size_t) index] : 0;
    }

    int getNumRows() const noexcept { return rowLengths.size(); }

    juce::String text;
    juce::GlyphArrangement glyphsWithSpace;
    juce::GlyphArrangement glyphs;
    juce::Array<int> tokenTypes;
    bool needsLayout = true;
    bool wrapped = false;
    juce::Array<juce::Point<int>> glyphCells; // (row, column)
    bool glyphsBuilt = false;
    juce::Rectangle<float> characterBox;
    juce::Array<int> rowLengths;
    float height = 0.0f;
    std::u32string characters;
};

/** The layouts of every line of a document, and what they are laid out with. */
struct LineLayoutList
{
    /** Lays a line out when it is marked; wraps at wrapWidth (-1: no wrapping). */
    void updateLayout (int line);

    /** Builds the glyphs of an unwrapped line on first use. */
    void buildGlyphs (LineLayout& layout) const;

    void markAllForLayout();

    int size() const noexcept { return layouts.size(); }

    /** The most visual columns on any row, kept up as lines are laid out, so that an
        edit does not measure every line again. */
    int getWidestRow();

    /** A layout leaves the list: the widest row is measured again if it was there. */
    void forget (const LineLayout& l);

    juce::ReferenceCountedArray<LineLayout> layouts;
    juce::Rectangle<float> characterBox;
    int wrapWidth = -1;
    juce::Font layoutFont;
    bool keepLayouts = true;

private:
    static int widestOf (const LineLayout& l) noexcept;

    void countWidest (int width, int delta);

    // How many layouts have their widest row at each width; built on first use.
    std::map<int, int> widestRows;
    bool widestRowsCounted = false;
};

/** A text change: the selection that the content replaces. A forward content ending in
    127 deletes backwards, one ending in 63272 forwards. Applying one returns its reverse. */
struct Transaction
{
    enum Direction
    {
        forward = 0,
        reverse = 1
    };

    using Callback = std::function<void (const Transaction&)>;

    struct Undoable;

    static std::unique_ptr<Undoable> makeUndoable (const Transaction& t, TextDocument& doc, Callback callback);

    Selection selection;
    juce::String content;
    juce::Rectangle<float> affectedArea;
    int direction = forward;
};

/** Performs a transaction through a document and undoes it by its reverse; the
    callback hears each applied one. */
struct Transaction::Undoable : public juce::UndoableAction
{
    Undoable (TextDocument& d, Callback cb, const Transaction& t) : document (&d), callback (std::move (cb)), forwardTransaction (t) {}

    bool perform() override;
    bool undo() override;

    TextDocument* document;
    Callback callback;
    Transaction forwardTransaction, reverseTransaction;
};

/** The text (in a juce::CodeDocument it follows), the line layouts, the selections and
    the folding of one editor. */
class TextDocument : private juce::CodeDocument::Listener
{
public:
    explicit TextDocument (juce::CodeDocument& doc);
    ~TextDocument() override;

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void selectionChanged() {}
        virtual void visibleLinesChanged (juce::Range<int>) {}

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    void addSelectionListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeSelectionListener (Listener* l) { listeners.removeAllInstancesOf (l); }
    void sendSelectionChangeMessage();
    void sendVisibleLinesChangeMessage (juce::Range<int> lines);

    juce::CodeDocument& getCodeDocument() const noexcept { return *codeDocument; }
    int getNumLines() const { return codeDocument->getNumLines(); }

    /** The line's text without its line break; empty past the last line. */
    const juce::String& getLine (int line) const;

    /** The font rows and glyphs are placed with; lays every line out again. */
    void setFont (const juce::Font& f);
    const juce::Font& getFont() const noexcept { return font; }
    juce::Rectangle<float> getCharacterBox() const noexcept { return lines.characterBox; }

    /** Fills the token types of every line that changes from now on (and of all now). */
    void setTokeniser (juce::CodeTokeniser* t);

    /** Where a position at the end of a wrapped row is placed (0 to 3), and at which
        height a selection span lies. */
    using PlacementMode = int;

    enum class Direction
    {
        nextRow = 0,
        previousRow,
        nextCharacter,
        previousCharacter
    };

    enum class Target
    {
        nextWhitespace = 0,
        nextPunctuation,
        character,
        identifier,
        expression,
        word,
        dottedIdentifier,
        skipWhitespace,
        firstNonWhitespace,
        rowStart,
        token,
        lineEnd,
        rowEnd,
        paragraph,
        none,
        document
    };

    //==============================================================================
    /** Row tops of every line and the total height: a hidden line adds nothing. */
    void updateRowPositions();

    juce::Rectangle<float> getDocumentBounds();
    juce::RectangleList<float> getColumnRangeBounds (int line, juce::Range<int> columns, PlacementMode mode) const;
    juce::Rectangle<float> getCharacterBounds (juce::Point<int> p, PlacementMode mode) const;
    juce::GlyphArrangement getRowGlyphs (int line, int tokenType, bool withTrailingSpace, juce::Range<float> verticalRange);
    juce::Array<std::pair<juce::Point<float>, juce::Point<float>>> getSelectionRowSpans (const Selection& s, PlacementMode mode) const;
    juce::Path getSelectionOutline (const Selection& s) const;

    /** The number of visual rows of a line (1 without layout). */
    int getNumRows (int line) const;

    /** The top of a line in document coordinates. */
    float getRowTop (int line) const;

    float getHalfGap() const noexcept { return (lineSpacing - 1.0f) * font.getHeight() * 0.5f; }

    /** The text or the wrap width changed: the size is measured again on the next ask. */
    void invalidateBounds() noexcept { cachedBounds = {}; }

    //==============================================================================
    /** The character at a position: 0 before the document, a newline at and past a
        line's end (and at the start of the line after the last). */
    juce::juce_wchar characterAt (juce::Point<int> p) const;

    /** The token type of the character at a position: 0 past the line's end, -1 for a
        line without layout. */
    int tokenTypeAt (juce::Point<int> p) const;

    void navigate (juce::Point<int>& p, Target target, Direction direction);

    /** One visual row down or up with the remembered column; false at the document's edge. */
    bool moveByRow (juce::Point<int>& p, bool down);

    /** One character back: to the previous line's end from column 0, not at all from (0, 0). */
    bool moveBack (juce::Point<int>& p);

    /** One character forward: to the next line's start from a line's end (the start of
        the line after the last can be reached). */
    bool moveForward (juce::Point<int>& p);

    /** The position under a point; right of a wrapped row that is not the line's last,
        that row's last character, right of a line's text its end. */
    juce::Point<int> findPositionAt (juce::Point<float> p);

    juce::String getSelectedText (const Selection& s) const;

    /** Replaces the selection list, as an undoable step of selectionUndo with undo. */
    void replaceSelections (const juce::Array<Selection>& newSelections, bool useUndo);

    /** Replaces the selected text and returns the reverse transaction. A forward
        transaction's lone CRs enter as line feeds, and a deletion key ends its content;
        a reverse's content enters as it is. The new text goes in at the end of the
        range before the range goes, so a position kept at its start stays before the
        new text; each step undoes to its text exactly, whatever another panel set in
        between. */
    Transaction apply (const Transaction& t);

    /** The text as valid characters: malformed UTF-8 from outside (a paste, another
        panel) is rebuilt, with U+FFFD for what decodes to no character. */
    static juce::String withValidCharacters (const juce::String& text);

    /** The text with every CR that no LF follows turned into an LF. */
    static juce::String withLineFeedsForLoneReturns (const juce::String& text);

    /** A selection change that undoes to the list before it. */
    struct SelectionAction : public juce::UndoableAction
    {
        SelectionAction (TextDocument& d, const juce::Array<Selection>& before, const juce::Array<Selection>& after)
            : document (&d), oldSelections (before), newSelections (after) {}

        bool perform() override
        {
            document->replaceSelections (newSelections, false);
            return true;
        }

        bool undo() override
        {
            document->replaceSelections (oldSelections, false);
            return true;
        }

        TextDocument* document;
        juce::Array<Selection> oldSelections, newSelections;
    };

    static constexpr juce::juce_wchar backspaceCharacter = 127;
    static constexpr juce::juce_wchar deleteCharacter = 63272;
    static constexpr float leftMargin = 6.0f;

    int rememberedColumn = -1;
    juce::UndoManager selectionUndo;
    FoldRangeLists folding;
    juce::Range<int> visibleLines;
    juce::Array<float> rowPositions;
    bool applyingTransaction = false;
    juce::String pendingText;
    float lineSpacing = 1.0f;

    /** Called once the layouts follow a change of the code document (the view's cue to
        lay out and redraw an edit it did not make itself). */
    std::function<void()> onLinesChanged;

    /** Adds the positions that the document's owner keeps in the text (parameters, a
        completion's end) to a list; the document adds the folds' ends itself. */
    std::function<void (juce::Array<juce::CodeDocument::Position*>&)> addOwnersKeptPositions;

    /** Every position kept in the text: the folds' ends and the owner's, each once. An
        edit puts each where inserting at the range's end and then removing the range
        puts it, also when the code document undoes and redoes the edit. */
    juce::Array<juce::CodeDocument::Position*> getKeptPositions();

private:
    struct KeptPlaces;

    void codeDocumentTextInserted (const juce::String&, int insertIndex) override { syncLines (insertIndex); }
    void codeDocumentTextDeleted (int startIndex, int) override { syncLines (startIndex); }

    /** Brings the layouts in step with the code document after a change at index: the
        lines around it take their new text, the rest keep their layouts. */
    void syncLines (int index);
    void tokenise (int line);

    juce::Point<int> clampToText (juce::Point<int> p) const;
    void shiftSelections (juce::Point<int> start, juce::Point<int> end, juce::Point<int> newEnd);

    juce::CodeDocument* codeDocument;
    juce::Rectangle<float> cachedBounds;

public:
    LineLayoutList lines;

private:
    juce::Font font;
    juce::Array<juce::WeakReference<Listener>> listeners;
    juce::CodeTokeniser* tokeniser = nullptr;

public:
    juce::Array<Selection> selections;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TextDocument)
    JUCE_DECLARE_NON_COPYABLE (TextDocument)
};

} // namespace mcl
