// The code editor's document under edit scripts: the bytes before the first
// 0xff are the text (UTF-8), the bytes after it a script of selections, typed
// and pasted pieces, deletion keys, single transactions with their reverse,
// undo and redo, line wrap, navigation, clicks and a whole new text set by
// another panel. A plain-string model says what every step must leave: the text
// and its lines (also where a lone CR and a line feed after it are two breaks),
// each line's layout text, selections inside the text, a reverse transaction
// that restores the text exactly, an undo and redo of everything that restore
// every state on the way, also across another panel's new text, and the
// positions kept in the text (folds' ends, the last completion's end) where the
// code document's plain steps put them.
#include "fuzz/FuzzTarget.h"

#include "core/util/Utf8.h"
#include "widgets/code_editor/TextEditor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace fuzz_code_editor
{
using P = juce::Point<int>;

[[noreturn]] void fail (const juce::String& what)
{
    std::cerr << "code_editor: " << what << std::endl;
    std::abort();
}

void check (bool ok, const juce::String& what)
{
    if (! ok)
        fail (what);
}

juce::String str (P p)
{
    return "(" + juce::String (p.x) + ", " + juce::String (p.y) + ")";
}

/** A text for a failure message: line breaks and tabs visible, cut after 200 characters. */
juce::String escaped (const juce::String& s)
{
    return s.substring (0, 200).replace ("\\", "\\\\").replace ("\r", "\\r").replace ("\n", "\\n").replace ("\t", "\\t");
}

std::u32string toCharacters (const juce::String& s)
{
    std::u32string result;

    for (auto p = s.getCharPointer(); ! p.isEmpty();)
        result.push_back ((char32_t) p.getAndAdvance());

    return result;
}

juce::String toText (const std::u32string& s)
{
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (s.c_str())));
}

bool isBreak (char32_t c) noexcept
{
    return c == U'\r' || c == U'\n';
}

bool isLoneReturn (const std::u32string& t, size_t i) noexcept
{
    return t[i] == U'\r' && (i + 1 == t.size() || t[i + 1] != U'\n');
}

/** A line: where it starts in the text and its length without its line break. */
struct Line
{
    int start, length;

    bool operator== (const Line& o) const noexcept { return start == o.start && length == o.length; }
};

/** The text as the code document holds it: its characters, and the line feeds
    that are a line of their own after a lone CR's line, where the text reads
    as one CR LF. Loaded text has none; an edit makes one where it leaves a CR
    and a line feed side by side that were not one break. */
struct Text
{
    std::u32string chars;
    std::set<int> ownLineFeeds;

    /** Whether the lines are known: another panel's new text is split anew, and an
        undo or redo across it brings the text back exactly, its CR LF pairs that
        were two breaks as the code document splits them then. */
    bool linesKnown = true;

    bool operator== (const Text& o) const { return chars == o.chars && ownLineFeeds == o.ownLineFeeds; }

    bool joinsAt (int i) const
    {
        return i >= 1 && i < (int) chars.size() && chars[(size_t) i - 1] == U'\r' && chars[(size_t) i] == U'\n';
    }

    /** The text with [start, end) replaced: breaks before and after it stay as they
        were, the content's CR LF pairs are one break each, and a CR and a line
        feed that meet at either end of the content are two. */
    Text replaced (int start, int end, const std::u32string& content) const
    {
        Text t;
        t.chars = chars.substr (0, (size_t) start) + content + chars.substr ((size_t) end);
        const auto shift = (int) content.size() - (end - start);

        for (auto x : ownLineFeeds)
        {
            if (x < start)
                t.ownLineFeeds.insert (x);
            else if (x > end)
                t.ownLineFeeds.insert (x + shift);
        }

        for (auto x : { start, start + (int) content.size() })
            if (t.joinsAt (x))
                t.ownLineFeeds.insert (x);

        return t;
    }
};

/** The lines of a text as the code document splits it: at CR LF (unless its line
    feed is one of its own), LF and a lone CR; a text ending in a line break has an
    empty last line, an empty text none. */
std::vector<Line> splitLines (const Text& text)
{
    const auto& t = text.chars;
    std::vector<Line> lines;
    const auto n = (int) t.size();
    int start = 0;

    for (int i = 0; i < n; ++i)
    {
        if (! isBreak (t[(size_t) i]))
            continue;

        lines.push_back ({ start, i - start });

        if (t[(size_t) i] == U'\r' && i + 1 < n && t[(size_t) i + 1] == U'\n' && text.ownLineFeeds.count (i + 1) == 0)
            ++i;

        start = i + 1;
    }

    if (n > 0)
        lines.push_back ({ start, n - start });

    return lines;
}

int lengthOf (const std::vector<Line>& lines, int line)
{
    return juce::isPositiveAndBelow (line, (int) lines.size()) ? lines[(size_t) line].length : 0;
}

/** A position clamped into the text as an edit clamps its selection. */
P clampToText (const std::vector<Line>& lines, P p)
{
    const auto n = (int) lines.size();

    if (n == 0 || p.x < 0)
        return {};

    if (p.x >= n)
        return { n - 1, lines.back().length };

    return { p.x, juce::jlimit (0, lines[(size_t) p.x].length, p.y) };
}

int offsetOf (const std::vector<Line>& lines, P p)
{
    p = clampToText (lines, p);
    return lines.empty() ? 0 : lines[(size_t) p.x].start + p.y;
}

P positionOf (const std::vector<Line>& lines, int offset)
{
    auto after = std::upper_bound (lines.begin(), lines.end(), offset, [] (int o, const Line& l) { return o < l.start; });

    if (after == lines.begin())
        return {};

    const auto& l = *(after - 1);
    check (offset - l.start <= l.length, "offset " + juce::String (offset) + " lies inside a line break");
    return { (int) (after - 1 - lines.begin()), offset - l.start };
}

bool isInText (const std::vector<Line>& lines, P p)
{
    if (lines.empty())
        return p == P();

    return juce::isPositiveAndBelow (p.x, (int) lines.size()) && p.y >= 0 && p.y <= lines[(size_t) p.x].length;
}

/** The pieces typed and pasted text is made of. */
const char* const pieces[] = { "a", "b", "x", " ", "\t", "\n", "\r", "\r\n", "\xc3\xa9", "\xf0\x9f\x98\x80", "(", ")",
                               "{", "}", ";", ".", "var", "  ", "\n\r", "\r\r" };

constexpr juce::juce_wchar backspace = mcl::TextDocument::backspaceCharacter;
constexpr juce::juce_wchar forwardDelete = mcl::TextDocument::deleteCharacter;

/** How one step of the code document moves the positions kept in it: the plain two
    steps of an edit (its content inserted at the range's end, then the range
    removed), or another panel's whole text (all of it removed, then the new text
    inserted at the start); forward after the step or its redo, back after its undo. */
struct KeptMove
{
    int start, end, length;
    bool wholeText = false;

    int forward (int p) const noexcept
    {
        if (wholeText)
            return juce::jmax (0, p - end) + length;

        return p < end ? juce::jmin (p, start) : p - (end - start) + length;
    }

    int back (int p) const noexcept
    {
        if (wholeText)
            return juce::jmax (0, p - length) + end;

        return p < start ? p : p == start ? end : juce::jmax (end, p + (end - start) - length);
    }
};

struct Reader
{
    const uint8_t* data;
    size_t size, position = 0;

    bool isDone() const noexcept { return position >= size; }
    int next() noexcept { return position < size ? data[position++] : 0; }
};

/** What one edit must do to the text, found on the model alone. */
struct Edit
{
    int startOffset = 0, endOffset = 0;
    P start;
    std::u32string content, removed;
    Text after;
};

struct Script
{
    explicit Script (const juce::String& text) : model { toCharacters (text), {} }
    {
        code.replaceAllContent (text);
        code.clearUndoHistory();
        editor.setSize (320, 200);
        check (code.getAllContent() == text, "the code document holds the text");
        checkAll ("the start");

        // Folds and a completion's end at places spread over the text, none inside
        // a line break.
        const auto ls = lines();
        auto placeAt = [&ls] (int offset) { return outsideBreaks (ls, offset); };
        const auto n = (int) model.chars.size();

        for (int i = 0; i < 3; ++i)
        {
            auto* r = new mcl::FoldableLineRange (code, 0, 0);
            r->start.setPosition (placeAt (n * i / 3));
            r->end.setPosition (placeAt (n * (i + 1) / 3));
            doc.folding.allRanges.add (r);
        }

        editor.lastCompletionEnd = juce::CodeDocument::Position (code, placeAt (n / 2));
        editor.lastCompletionEnd.setPositionMaintained (true);
        keptModel = keptPlaces();
    }

    /** An offset, or the end of its line's text when it lies in the line's break. */
    static int outsideBreaks (const std::vector<Line>& ls, int offset)
    {
        auto after = std::upper_bound (ls.begin(), ls.end(), offset, [] (int o, const Line& l) { return o < l.start; });
        return after == ls.begin() ? 0 : juce::jmin (offset, (after - 1)->start + (after - 1)->length);
    }

    std::vector<Line> lines() const { return splitLines (model); }

    void moveBack (const std::vector<Line>& ls, P& p) const
    {
        if (p.y >= 1)
            --p.y;
        else if (p.x >= 1)
            p = { p.x - 1, lengthOf (ls, p.x - 1) };
    }

    void moveForward (const std::vector<Line>& ls, P& p) const
    {
        if (p.y < lengthOf (ls, p.x))
            ++p.y;
        else if (p.x < (int) ls.size())
            p = { p.x + 1, 0 };
    }

    Edit modelEdit (mcl::Selection s, const std::u32string& typed) const
    {
        const auto ls = lines();
        Edit e;
        e.content = typed;

        if (! typed.empty() && (typed.back() == (char32_t) backspace || typed.back() == (char32_t) forwardDelete))
        {
            if (s.isSingular())
            {
                if (typed.back() == (char32_t) backspace)
                    moveBack (ls, s.head);
                else
                    moveForward (ls, s.head);
            }

            e.content.clear();
        }

        // A typed lone CR enters as a line feed.
        for (size_t i = 0; i < e.content.size(); ++i)
            if (isLoneReturn (e.content, i))
                e.content[i] = U'\n';

        e.start = clampToText (ls, s.getStart());
        e.startOffset = offsetOf (ls, s.getStart());
        e.endOffset = offsetOf (ls, s.getEnd());
        e.removed = model.chars.substr ((size_t) e.startOffset, (size_t) (e.endOffset - e.startOffset));
        e.after = model.replaced (e.startOffset, e.endOffset, e.content);
        return e;
    }

    /** Where a point of another selection goes: before the edit it stays, inside
        the removed text it goes to its start, after it it moves with the text. */
    static int shiftedOffset (int o, const Edit& e)
    {
        if (o < e.startOffset)
            return o;

        if (o < e.endOffset)
            return e.startOffset;

        return o + (int) e.content.size() - (e.endOffset - e.startOffset);
    }

    /** The model's selections after an edit, in the text after it. */
    juce::Array<mcl::Selection> shifted (const juce::Array<mcl::Selection>& selections, const Edit& e,
                                         const std::vector<Line>& before, const std::vector<Line>& after) const
    {
        juce::Array<mcl::Selection> result;

        for (auto s : selections)
            result.add ({ positionOf (after, shiftedOffset (offsetOf (before, s.head), e)),
                          positionOf (after, shiftedOffset (offsetOf (before, s.tail), e)), s.tag });

        return result;
    }

    std::u32string typedText (Reader& in, bool allowKeys) const
    {
        std::u32string t;

        for (int n = in.next() % 8; --n >= 0;)
            t += toCharacters (juce::String (juce::CharPointer_UTF8 (pieces[(size_t) in.next() % std::size (pieces)])));

        if (allowKeys && in.next() % 4 == 0)
            t.push_back ((char32_t) (in.next() % 2 == 0 ? backspace : forwardDelete));

        return t;
    }

    P positionInText (Reader& in, const std::vector<Line>& ls) const
    {
        if (ls.empty())
            return {};

        const auto line = in.next() % (int) ls.size();
        return { line, in.next() % (ls[(size_t) line].length + 1) };
    }

    //==============================================================================
    void select (Reader& in)
    {
        const auto ls = lines();
        juce::Array<mcl::Selection> s;

        for (int n = 1 + in.next() % 4; --n >= 0;)
        {
            const auto head = positionInText (in, ls);
            s.add ({ head, in.next() % 2 == 0 ? head : positionInText (in, ls) });
        }

        doc.replaceSelections (s, in.next() % 2 == 0);
        selections = s;
    }

    /** Typed or pasted text through the editor: one transaction per selection, each
        caret after its text. */
    void type (const std::u32string& text, const juce::String& what)
    {
        if (selections.isEmpty())
            selections.add ({ 0, 0 });

        const auto before = model;
        std::vector<Edit> edits;
        std::vector<std::vector<Line>> linesBefore;

        for (int i = 0; i < selections.size(); ++i)
        {
            linesBefore.push_back (lines());
            edits.push_back (modelEdit (selections[i], text));
            follow (edits.back(), linesBefore.back(), i);
        }

        std::vector<KeptMove> moves;

        for (const auto& e : edits)
            moves.push_back ({ e.startOffset, e.endOffset, (int) e.content.size() });

        beginStep();
        editor.insert (toText (text));
        endStep (before, moves);
        checkAll (what);
        checkSelections (what);
        checkKept (what);
    }

    /** The model takes an edit of selection i: the text, every selection moved with
        it, and selection i a caret after the inserted text. */
    void follow (const Edit& e, const std::vector<Line>& before, int i)
    {
        model = e.after;
        const auto after = lines();
        selections = shifted (selections, e, before, after);
        const auto caret = positionOf (after, e.startOffset + (int) e.content.size());
        selections.set (i, { caret, caret });
    }

    /** One transaction on the document, at any selection (also outside the text),
        then its reverse and the reverse's reverse. */
    void applyOne (Reader& in)
    {
        const auto ls = lines();
        const auto n = (int) ls.size();
        auto raw = [&in, &ls, n]
        {
            const auto line = in.next() % (n + 3) - 1;
            return P (line, in.next() % (lengthOf (ls, line) + 4) - 1);
        };

        const auto head = raw();
        const auto tail = in.next() % 2 == 0 ? head : raw();
        const auto typed = typedText (in, true);
        const auto what = "a transaction of " + str (head) + str (tail);

        mcl::Transaction t;
        t.selection = { head, tail };
        t.content = toText (typed);
        const auto e = modelEdit (t.selection, typed);
        const auto before = model;

        const auto length = (int) e.content.size(), removedLength = e.endOffset - e.startOffset;
        const std::vector<KeptMove> moves { { e.startOffset, e.endOffset, length },
                                            { e.startOffset, e.startOffset + length, removedLength },
                                            { e.startOffset, e.endOffset, length } };

        beginStep();
        const auto r = doc.apply (t);
        model = e.after;
        move (moves[0]);
        checkKept (what);
        const auto after = lines();
        selections = shifted (selections, e, ls, after);
        checkAll (what);
        checkSelections (what);

        const auto insertedEnd = positionOf (after, e.startOffset + (int) e.content.size());
        check (r.selection.head == e.start && r.selection.tail == insertedEnd,
               what + ": the reverse selects " + str (r.selection.head) + str (r.selection.tail) + ", not " + str (e.start)
                   + str (insertedEnd));
        check (r.content == toText (e.removed), what + ": the reverse does not hold the removed text");
        check (r.direction == mcl::Transaction::reverse, what + ": the reverse's direction");

        // The reverse puts the removed text back as it was, a lone CR at its end
        // before a line feed of its own included; CR LF pairs inside it are one
        // break each, whatever they were.
        const auto forward = doc.apply (r);
        model = model.replaced (e.startOffset, e.startOffset + (int) e.content.size(), e.removed);
        move (moves[1]);
        checkKept (what + ", reversed");
        check (model.chars == before.chars, what + ": the model's reverse");
        checkAll (what + ", reversed");

        const auto removedEnd = positionOf (lines(), e.endOffset);
        check (forward.selection.head == e.start && forward.selection.tail == removedEnd,
               what + ": the reverse's reverse selects " + str (forward.selection.head) + str (forward.selection.tail)
                   + ", not " + str (e.start) + str (removedEnd));
        check (forward.content == toText (e.content), what + ": the reverse's reverse does not hold the inserted text");

        doc.apply (forward);
        model = model.replaced (e.startOffset, e.endOffset, e.content);
        move (moves[2]);
        check (model == e.after, what + ": the model's reverse's reverse");
        checkAll (what + ", reversed and done again");
        checkKept (what + ", reversed and done again");
        endStep (before, moves, false);

        // The two reverses moved the selections on their way; where they were after
        // the edit is where they belong.
        doc.replaceSelections (selections, false);
    }

    //==============================================================================
    void beginStep()
    {
        code.newTransaction();
    }

    /** An edit that left an undo step: the state before it goes on the undo stack,
        with the moves of its steps; the kept places take them unless they already have. */
    void endStep (const Text& before, const std::vector<KeptMove>& moves, bool movePlaces = true)
    {
        if (movePlaces)
            for (const auto& m : moves)
                move (m);

        if (code.getUndoManager().getNumActionsInCurrentTransaction() > 0)
        {
            undoStates.push_back (before);
            undoMoves.push_back (moves);
            redoStates.clear();
            redoMoves.clear();
        }
    }

    void move (const KeptMove& m)
    {
        for (auto& p : keptModel)
            p = m.forward (p);
    }

    /** Where the folds' ends and the last completion's end are. */
    std::vector<int> keptPlaces() const
    {
        std::vector<int> places;

        for (auto* r : doc.folding.allRanges)
        {
            places.push_back (r->start.getPosition());
            places.push_back (r->end.getPosition());
        }

        places.push_back (editor.lastCompletionEnd.getPosition());
        return places;
    }

    /** Each kept position lies where the plain steps of every edit, undo and redo so
        far put it. */
    void checkKept (const juce::String& what)
    {
        const auto places = keptPlaces();

        for (size_t i = 0; i < places.size(); ++i)
            check (places[i] == keptModel[i], what + ": kept position " + juce::String ((int) i) + " is at "
                                                  + juce::String (places[i]) + ", not " + juce::String (keptModel[i]));
    }

    /** The code document's own undo or redo: the text and its lines as they were. */
    void undoOrRedo (bool redo)
    {
        auto& from = redo ? redoStates : undoStates;
        auto& to = redo ? undoStates : redoStates;

        if (from.empty())
        {
            if (redo)
                check (! code.getUndoManager().canRedo(), "a redo with nothing to redo");
            else
                check (! code.getUndoManager().canUndo(), "an undo with nothing to undo");

            return;
        }

        // Once another panel has set the text, a state left here may come back with
        // its lines split otherwise: the steps after it made them, the steps before.
        to.push_back (model);
        to.back().linesKnown = ! otherPanelsText;
        model = from.back();
        from.pop_back();

        auto& movesFrom = redo ? redoMoves : undoMoves;
        auto& movesTo = redo ? undoMoves : redoMoves;
        const auto moves = movesFrom.back();
        movesFrom.pop_back();
        movesTo.push_back (moves);

        if (redo)
        {
            code.redo();

            for (const auto& m : moves)
                move (m);
        }
        else
        {
            code.undo();

            for (auto m = moves.rbegin(); m != moves.rend(); ++m)
                for (auto& p : keptModel)
                    p = m->back (p);
        }

        const auto what = redo ? "a redo" : "an undo";

        if (! model.linesKnown)
        {
            if (code.getAllContent() != toText (model.chars))
                fail (juce::String (what) + ": the text is \"" + escaped (code.getAllContent()) + "\", the model's \""
                      + escaped (toText (model.chars)) + "\"");

            model = { model.chars, ownLineFeedsOf (code), true };
        }

        checkAll (what);
        checkKept (what);
        clampSelections();
    }

    /** The line feeds the code document holds as lines of their own after a lone
        CR's line. */
    static std::set<int> ownLineFeedsOf (const juce::CodeDocument& code)
    {
        std::set<int> result;

        for (int i = 1; i < code.getNumLines(); ++i)
            if (code.getLine (i) == "\n" && code.getLine (i - 1).endsWithChar ('\r'))
                result.insert (juce::CodeDocument::Position (code, i, 0).getPosition());

        return result;
    }

    /** The editor's undo keeps the selections as they were, and another panel's text
        leaves them; they are clamped into the text as the next edit would clamp them. */
    void clampSelections()
    {
        const auto ls = lines();

        for (auto& s : selections)
            s = { clampToText (ls, s.head), clampToText (ls, s.tail), s.tag };

        doc.replaceSelections (selections, false);
    }

    /** Another panel sets the whole text (a markdown preview, a JSON editor, a
        script processor do): a part of the text replaced by pieces, lone CRs as they
        come, or the same text again. The code document splits it anew, so the CR LF
        pairs it held as two breaks are one each from here, and each state before it
        comes back with its lines as the code document then splits them. */
    void setWholeText (Reader& in)
    {
        const auto n = (int) model.chars.size();
        const auto from = in.next() % (n + 1);
        const auto to = from + in.next() % (n - from + 1);
        const auto chars = model.chars.substr (0, (size_t) from) + typedText (in, false) + model.chars.substr ((size_t) to);
        const auto before = model;

        beginStep();
        code.replaceAllContent (toText (chars));
        model = { chars, {} };

        // Its undo sets the text before it anew, split as a loaded text is.
        for (auto& state : undoStates)
            state.linesKnown = false;

        endStep ({ before.chars, {} }, { { 0, n, (int) chars.size(), true } });
        otherPanelsText = true;
        const auto what = "another panel's text \"" + escaped (toText (chars)) + "\"";
        checkAll (what);
        checkKept (what);
        clampSelections();
    }

    void wrap (Reader& in)
    {
        const auto columns = in.next() % 24;
        doc.lines.wrapWidth = columns == 0 ? -1 : (int) ((float) columns * doc.getCharacterBox().getWidth());
        doc.lines.markAllForLayout();
        doc.invalidateBounds();
        checkAll ("a wrap width of " + juce::String (columns) + " columns");
    }

    void navigate (Reader& in)
    {
        if (selections.isEmpty())
            return;

        const auto ls = lines();
        const auto index = in.next() % selections.size();
        const auto target = (mcl::TextDocument::Target) (in.next() % 16);
        const auto direction = (mcl::TextDocument::Direction) (in.next() % 4);
        auto p = selections[index].head;
        const auto from = p;
        doc.navigate (p, target, direction);

        const auto what = "navigating from " + str (from) + " to target " + juce::String ((int) target) + " in direction "
                          + juce::String ((int) direction) + " gave " + str (p);
        check (isInText (ls, p) || p == P ((int) ls.size(), 0), what + ": a position outside the text");

        p = clampToText (ls, p);
        selections.set (index, { p, p });
        doc.replaceSelections (selections, false);
    }

    void click (Reader& in)
    {
        const auto ls = lines();
        const auto box = doc.getCharacterBox();
        const juce::Point<float> point ((float) (in.next() - 16) * box.getWidth() * 0.5f,
                                        (float) (in.next() - 16) * box.getHeight() * 0.5f);
        const auto p = doc.findPositionAt (point);
        check (isInText (ls, p), "a click at " + juce::String (point.x) + ", " + juce::String (point.y) + " found " + str (p)
                                     + ", outside the text");
    }

    //==============================================================================
    void checkAll (const juce::String& what)
    {
        if (code.getAllContent() != toText (model.chars))
            fail (what + ": the text is \"" + escaped (code.getAllContent()) + "\", the model's \"" + escaped (toText (model.chars)) + "\"");

        doc.updateRowPositions();
        const auto ls = lines();
        check (doc.getNumLines() == (int) ls.size() && doc.lines.size() == (int) ls.size(),
               what + ": " + juce::String (doc.lines.size()) + " layouts for " + juce::String ((int) ls.size()) + " lines");

        const auto fontHeight = doc.getFont().getHeight();
        float top = 0.0f;

        for (int i = 0; i < (int) ls.size(); ++i)
        {
            const auto& l = *doc.lines.layouts[i];
            const auto& line = ls[(size_t) i];
            check (l.text == toText (model.chars.substr ((size_t) line.start, (size_t) line.length)), what + ": line " + juce::String (i));
            check (juce::CodeDocument::Position (code, i, 0).getPosition() == line.start, what + ": the start of line " + juce::String (i));
            check (l.getNumRows() >= 1 && l.tokenTypes.size() == l.length(), what + ": the layout of line " + juce::String (i));
            check (l.height == (float) l.getNumRows() * fontHeight, what + ": the height of line " + juce::String (i));
            check (doc.rowPositions[i] == top, what + ": the top of line " + juce::String (i));
            top += l.height;
        }

        check (doc.rowPositions.size() == (int) ls.size() + 1 && doc.rowPositions.getLast() == top, what + ": the row positions");
    }

    void checkSelections (const juce::String& what)
    {
        const auto ls = lines();
        check (doc.selections.size() == selections.size(), what + ": the number of selections");

        for (int i = 0; i < selections.size(); ++i)
        {
            const auto& s = doc.selections.getReference (i);
            check (isInText (ls, s.head) && isInText (ls, s.tail), what + ": selection " + juce::String (i) + " " + str (s.head)
                                                                       + str (s.tail) + " lies outside the text");
            check (s.head == selections[i].head && s.tail == selections[i].tail,
                   what + ": selection " + juce::String (i) + " is " + str (s.head) + str (s.tail) + ", not "
                       + str (selections[i].head) + str (selections[i].tail));
        }
    }

    /** Undoes every step back to the text at the start, then redoes them all. */
    void undoAndRedoEverything()
    {
        while (! redoStates.empty())
            undoOrRedo (true);

        const auto numSteps = undoStates.size();

        while (! undoStates.empty())
            undoOrRedo (false);

        for (size_t i = 0; i < numSteps; ++i)
            undoOrRedo (true);
    }

    Text model;
    juce::CodeDocument code;
    mcl::TextEditor editor { code };
    mcl::TextDocument& doc = editor.getTextDocument();
    juce::Array<mcl::Selection> selections;
    std::vector<Text> undoStates, redoStates;
    std::vector<std::vector<KeptMove>> undoMoves, redoMoves;
    std::vector<int> keptModel;
    bool otherPanelsText = false;
};

constexpr uint8_t textEnd = 0xff;
constexpr size_t maxTextBytes = 4096;
constexpr int maxSteps = 96;

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    const auto* end = std::find (data, data + size, textEnd);
    const auto textBytes = (size_t) (end - data);
    juce::String text;

    if (textBytes > maxTextBytes || ! taiv::utf8::toString (data, textBytes, text))
        return 0;

    {
        Script script (text);
        Reader in { end, size - textBytes, 1 };

        for (int step = 0; step < maxSteps && ! in.isDone(); ++step)
        {
            switch (in.next() % 10)
            {
                case 0: script.select (in); break;
                case 1: script.type (script.typedText (in, true), "typed text"); break;
                case 2: script.applyOne (in); break;
                case 3: script.type ({ (char32_t) (in.next() % 2 == 0 ? backspace : forwardDelete) }, "a deletion key"); break;
                case 4: script.undoOrRedo (false); break;
                case 5: script.undoOrRedo (true); break;
                case 6: script.wrap (in); break;
                case 7: script.navigate (in); break;
                case 8: script.click (in); break;
                default: script.setWholeText (in); break;
            }
        }

        script.undoAndRedoEverything();
        taiv::fuzz::deliverPostedMessages();
    }

    taiv::fuzz::deliverPostedMessages();
    return 0;
}

//==============================================================================
/** Writes a script: a text, 0xff, then the step bytes. */
struct SeedBuilder
{
    explicit SeedBuilder (const char* text) { bytes.append (text, std::strlen (text)); bytes.append (&textEnd, 1); }

    SeedBuilder& operator() (std::initializer_list<int> steps)
    {
        for (auto b : steps)
        {
            const auto byte = (uint8_t) b;
            bytes.append (&byte, 1);
        }

        return *this;
    }

    juce::MemoryBlock bytes;
};

/** The index of a piece, for writing typed text into a seed. */
int piece (const char* p)
{
    for (size_t i = 0; i < std::size (pieces); ++i)
        if (std::strcmp (pieces[i], p) == 0)
            return (int) i;

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    enum { select = 0, type, applyOne, deletionKey, undo, redo, wrap, navigate, click, setWholeText };

    // "a", select it, type CR and "b": the reverse must give "a" back.
    sink ("lone_cr_over_a_selection", SeedBuilder ("a") ({ select, 0, 0, 0, 1, 0, 0, 0, type, 2, piece ("\r"), piece ("b"), 1,
                                                           undo, redo, undo })
                                          .bytes);

    // A paste with old-style line ends at two carets, then a CR before a line feed.
    sink ("old_style_paste", SeedBuilder ("one\ntwo\nthree")
                                 ({ select, 1, 0, 1, 0, 2, 2, 0, type, 5, piece ("x"), piece ("\r"), piece ("y"), piece ("\r"),
                                    piece ("\r"), 1, applyOne, 1, 4, 1, 4, 1, piece ("\r"), 1, undo, undo, redo })
                                 .bytes);

    // Wrapped lines: clicks right of the text and rows up and down into them.
    sink ("wrapped_clicks", SeedBuilder ("aaaa bbbb cccc dddd\nabc\tx\nshort")
                                ({ wrap, 5, click, 80, 17, click, 80, 21, click, 200, 30, select, 0, 1, 5, 0,
                                   navigate, 0, 2, 1, navigate, 0, 2, 0, navigate, 0, 12, 2, navigate, 0, 9, 3 })
                                .bytes);

    // Deletion keys across CR LF and lone CR line ends of the text.
    sink ("mixed_line_ends", SeedBuilder ("one\r\ntwo\rthree\nfour\r\n\r\nfive\r")
                                 ({ select, 0, 1, 0, 0, 0, deletionKey, 0, deletionKey, 1, select, 0, 2, 0, 0, 0,
                                    deletionKey, 0, applyOne, 0, 0, 5, 9, 0, 1, undo, redo }).bytes);

    // "a\rb": "a\r" replaced by Enter, then undone: the CR comes back before "b".
    sink ("enter_over_a_lone_cr", SeedBuilder ("a\rb") ({ select, 0, 0, 0, 1, 1, 0, 0, type, 1, piece ("\n"), 1,
                                                          undo, redo, undo }).bytes);

    // "a\rX\nb" without its X holds the CR and the line feed as two breaks; the CR
    // removed, put back by the reverse and removed again, then all undone.
    sink ("lone_cr_before_a_line_feed_of_its_own", SeedBuilder ("a\rX\nb")
                                                       ({ select, 0, 1, 1, 1, 1, 0, 0, deletionKey, 0,
                                                          applyOne, 1, 2, 1, 2, 1, 0, 1, undo, redo, undo, undo }).bytes);

    // "a\rb": Enter after the CR, the same text set again by another panel, then
    // both undone: the CR comes back alone before "b".
    sink ("enter_after_a_lone_cr_then_another_panels_text",
          SeedBuilder ("a\rb") ({ select, 0, 1, 0, 0, 1, type, 1, piece ("\n"), 1, setWholeText, 0, 0, 0,
                                  undo, undo, redo, redo, undo, undo }).bytes);

    // Breaks of their own inside removed text and where new text meets a lone CR,
    // a new text from another panel in between, all undone and redone.
    sink ("breaks_of_their_own_across_another_panels_text",
          SeedBuilder ("a\rX\nb\r\nc\rd")
              ({ select, 0, 1, 0, 1, 1, 1, 0, deletionKey, 0, select, 0, 0, 1, 1, 2, 0, 1, type, 2, piece ("\n"), piece ("x"), 1,
                 setWholeText, 3, 0, 1, piece ("\r"), undo, undo, undo, redo, redo, setWholeText, 0, 0, 0, undo, undo, undo }).bytes);

    // "a\rbc\n" with kept places before and after the CR and inside "bc": Enter over
    // "bc" takes the CR out and back, the places stay where the plain steps put them.
    sink ("enter_over_the_text_after_a_lone_cr", SeedBuilder ("a\rbc\n")
                                                      ({ select, 0, 1, 0, 1, 1, 2, 1, type, 1, piece ("\n"), 1,
                                                         undo, redo, undo }).bytes);

    sink ("empty", SeedBuilder ("") ({ type, 3, piece ("\r"), piece ("\r\n"), piece ("\xf0\x9f\x98\x80"), 0,
                                      deletionKey, 0, undo, redo, wrap, 1, click, 16, 16 }).bytes);
}

TAIV_FUZZ_TARGET ("code_editor", run, writeSeeds)
} // namespace fuzz_code_editor
