#pragma once

// The code editor's text model: positions, selections, folding and the deletion keys.
// Message thread only.

#include <juce_gui_extra/juce_gui_extra.h>

namespace mcl
{

/** The visual column after the first count characters (tab stops every 4 columns);
    -1 measures the whole text, and the count stops at the text's end. */
int visualColumnOf (const juce::String& text, int count);

/** The line-number gutter: one cell per digit of the line count plus three (four
    when there are no lines), wider by 0.6 rows with the extra column, scaled. */
float getGutterWidth (int numLines, juce::Rectangle<float> characterBox, bool extraGutter, float scaleFactor);

/** A selection: head moves, tail stays; both are (line, column). */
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

    bool operator== (const Selection& o) const noexcept { return head == o.head && tail == o.tail && tag == o.tag; }

    juce::Point<int> head, tail;
    int tag = 0;
};

/** A range of lines that can be folded: its first line stays visible. */
struct FoldableLineRange : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<FoldableLineRange>;

    FoldableLineRange (juce::CodeDocument& doc, int startLine, int endLine)
        : start (doc, startLine, 0), end (doc, endLine, 0)
    {
        start.setPositionMaintained (true);
        end.setPositionMaintained (true);
    }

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

    juce::BigInteger hiddenLines;
    juce::Array<juce::WeakReference<Listener>> foldListeners;
    juce::ReferenceCountedArray<FoldableLineRange> allRanges;
};

/** What the autocomplete popup inserts. */
struct Autocomplete
{
    /** Inside a range titled "namespace Console" an input "Console.print(value)" is
        inserted as "print(value)": the namespace prefix goes, and the parameter ranges move
        left by its length. Returns whether the prefix was removed. */
    static bool removeNamespacePrefix (const juce::String& rangeTitle, juce::String& input,
                                       juce::Array<juce::Range<int>>& parameterRanges);
};

/** The text (in a juce::CodeDocument), the selections and the folding of one editor. */
class TextDocument
{
public:
    explicit TextDocument (juce::CodeDocument& doc) : codeDocument (&doc) {}

    int getNumLines() const { return codeDocument->getNumLines(); }

    /** The line's text without its line break; empty past the last line. */
    juce::String getLine (int line) const;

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

    /** The character at a position: 0 before the document, a newline at and past a
        line's end (and at the start of the line after the last). */
    juce::juce_wchar characterAt (juce::Point<int> p) const;

    /** Moves a position by a target along a character direction. The row directions and
        the row, token, expression and smart-line-start targets are not handled here yet:
        they leave the position alone. */
    void navigate (juce::Point<int>& p, Target target, Direction direction);

    /** Moves a position one character back: to the previous line's end from column 0,
        not at all from (0, 0). Returns whether it moved. */
    bool moveBack (juce::Point<int>& p);

    /** Moves a position one character forward: to the next line's start from a line's
        end (the start of the line after the last can be reached). Returns whether it moved. */
    bool moveForward (juce::Point<int>& p);

    /** The selection a deletion key acts on. A content ending in 127 (Backspace) widens
        a caret one character back, one ending in 63272 (Delete) one forward, and is
        emptied; anything else is left. A selection counts as a caret only when both ends
        share line and column. */
    Selection prepareDeletion (Selection s, juce::String& content);

    /** Replaces the selected text with content (after the deletion keys are applied) and
        returns the caret after the new text. */
    Selection apply (Selection s, juce::String content);

    /** Row tops of every line and the total height: a hidden line adds nothing. */
    void updateRowPositions (float rowHeight);

    static constexpr juce::juce_wchar backspaceCharacter = 127;
    static constexpr juce::juce_wchar deleteCharacter = 63272;

    int rememberedColumn = -1;
    FoldRangeLists folding;
    juce::Array<float> rowPositions;
    juce::Array<Selection> selections;
    float lineSpacing = 1.0f;

private:
    juce::CodeDocument* codeDocument;
};

} // namespace mcl
