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

bool TextDocument::moveBack (juce::Point<int>& p) const
{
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

bool TextDocument::moveForward (juce::Point<int>& p) const
{
    if (p.y < getLine (p.x).length())
    {
        ++p.y;
        return true;
    }

    if (p.x < getNumLines() - 1)
    {
        ++p.x;
        p.y = 0;
        return true;
    }

    return false;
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
