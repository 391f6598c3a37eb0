#include "widgets/code_editor/TextDocument.h"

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

bool Autocomplete::removeNamespacePrefix (const juce::String& rangeTitle, juce::String& input,
                                          juce::Array<juce::Range<int>>& parameterRanges)
{
    const auto prefix = rangeTitle.replace ("namespace ", "").upToFirstOccurrenceOf ("(", false, false) + ".";

    if (! input.startsWith (prefix))
        return false;

    input = input.fromFirstOccurrenceOf (prefix, false, false);
    const auto n = prefix.length();

    for (auto& r : parameterRanges)
        r = { r.getStart() - n, juce::jmax (r.getStart(), r.getEnd()) - n };

    return true;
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
juce::String TextDocument::getLine (int line) const
{
    if (! juce::isPositiveAndBelow (line, getNumLines()))
        return {};

    return codeDocument->getLine (line).trimCharactersAtEnd ("\r\n");
}

bool TextDocument::moveBack (juce::Point<int>& p)
{
    rememberedColumn = -1;

    if (p.y > 0)
    {
        p.y = juce::jmin (p.y, getLine (p.x).length()) - 1;
        return true;
    }

    if (p.x > 0)
    {
        --p.x;
        p.y = getLine (p.x).length();
        return true;
    }

    return false;
}

bool TextDocument::moveForward (juce::Point<int>& p)
{
    rememberedColumn = -1;

    if (p.y < getLine (p.x).length())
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

juce::juce_wchar TextDocument::characterAt (juce::Point<int> p) const
{
    if (p.x < 0 || p.y < 0)
        return 0;

    const auto text = getLine (p.x);

    if (p.y >= text.length())
        return '\n';

    return text[p.y];
}

void TextDocument::navigate (juce::Point<int>& p, Target target, Direction direction)
{
    const bool forward = direction == Direction::nextCharacter;

    if (direction != Direction::nextCharacter && direction != Direction::previousCharacter)
        return;

    auto step = [&] { return forward ? moveForward (p) : moveBack (p); };
    auto read = [&]
    {
        if (forward)
            return characterAt (p);

        rememberedColumn = -1;

        if (p.y >= 1)
            return characterAt ({ p.x, p.y - 1 });

        return p.x >= 1 ? (juce::juce_wchar) '\n' : characterAt (p);
    };

    auto isSpace = [] (juce::juce_wchar c) { return juce::CharacterFunctions::isWhitespace (c); };
    auto isAlnum = [] (juce::juce_wchar c) { return juce::CharacterFunctions::isLetterOrDigit (c); };
    auto isOneOf = [] (juce::juce_wchar c, const char* set) { return c != 0 && juce::String (set).containsChar (c); };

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
            while ((isAlnum (read()) || read() == '_') && step()) {}
            break;
        case Target::dottedIdentifier:
            while ((isAlnum (read()) || read() == '_' || read() == '.') && step()) {}
            break;
        case Target::skipWhitespace:
            while (isSpace (read()) && step()) {}
            break;
        case Target::lineEnd:
            while (read() != '\n' && step()) {}
            break;
        case Target::paragraph:
            while (getLine (p.x).isNotEmpty() && step()) {}
            break;
        case Target::document:
            p = forward ? juce::Point<int> (getNumLines() - 1, getLine (getNumLines() - 1).length()) : juce::Point<int>();
            break;
        case Target::word:
        {
            const auto startLine = p.x;
            auto before = [&] { return characterAt ({ p.x, p.y - 1 }); };

            if (! forward && isOneOf (before(), ";,"))
                step();

            while (forward ? isOneOf (characterAt (p), "([{\"") : isOneOf (before(), ")]}\""))
            {
                if (! step())
                    break;
            }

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

            if (forward)
                return;

            while (isSpace (characterAt (p)) && p.x == startLine && moveForward (p)) {}

            if (crossed && ! isAlnum (characterAt (p)))
                moveForward (p);

            break;
        }
        case Target::expression:
        case Target::firstNonWhitespace:
        case Target::rowStart:
        case Target::token:
        case Target::rowEnd:
        case Target::none:
            break;
    }
}

Selection TextDocument::prepareDeletion (Selection s, juce::String& content)
{
    if (content.isEmpty())
        return s;

    const auto last = content.getLastCharacter();

    if (last != backspaceCharacter && last != deleteCharacter)
        return s;

    // Both ends are compared: a multi-line selection whose ends share a column is not a
    // caret, and must not lose one more character.
    if (s.isSingular())
    {
        rememberedColumn = -1;

        if (last == backspaceCharacter)
            moveBack (s.head);
        else
            moveForward (s.head);
    }

    content = {};
    return s;
}

Selection TextDocument::apply (Selection s, juce::String content)
{
    s = prepareDeletion (s, content);

    const auto start = s.getStart(), end = s.getEnd();
    const juce::CodeDocument::Position a (*codeDocument, start.x, start.y), b (*codeDocument, end.x, end.y);

    if (b.getPosition() > a.getPosition())
        codeDocument->deleteSection (a, b);

    codeDocument->insertText (a, content);

    const juce::CodeDocument::Position after (*codeDocument, a.getPosition() + content.length());
    return Selection (after.getLineNumber(), after.getIndexInLine());
}

void TextDocument::updateRowPositions (float rowHeight)
{
    rowPositions.clearQuick();
    rowPositions.add (0.0f);

    const auto halfGap = (lineSpacing - 1.0f) * rowHeight * 0.5f;
    float y = 0.0f;

    for (int i = 0; i < getNumLines(); ++i)
    {
        if (! folding.isHidden (i))
            y += rowHeight + halfGap;

        rowPositions.add (y);
    }
}

} // namespace mcl
