#include "widgets/code_editor/TextEditor.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace mcl
{

TextEditor::TextEditor (juce::CodeDocument& doc) : codeDocument (doc), document (doc)
{
    addAndMakeVisible (verticalScrollBar);
    updateRows();
}

void TextEditor::updateRows()
{
    document.updateRowPositions (rowHeight);
}

juce::Range<int> TextEditor::getVisibleLineRange() const
{
    const auto& rows = document.rowPositions;
    const auto top = -verticalScroll / zoom;
    const auto bottom = top + (float) getHeight() / zoom;
    int first = 0, last = 0;

    for (int i = 0; i + 1 < rows.size(); ++i)
    {
        if (rows[i + 1] <= top)
            first = i + 1;

        if (rows[i] < bottom)
            last = i + 1;
    }

    return { first, juce::jmax (first, last) };
}

void TextEditor::insert (const juce::String& text)
{
    auto& selections = document.selections;

    if (selections.isEmpty())
        selections.add (Selection (0, 0));

    // From the last selection to the first, so that each edit leaves the places
    // still to be edited alone; the carets already made move with the text.
    juce::Array<int> order;

    for (int i = 0; i < selections.size(); ++i)
        order.add (i);

    std::stable_sort (order.begin(), order.end(), [&] (int a, int b)
    {
        const auto sa = selections.getReference (a).getStart(), sb = selections.getReference (b).getStart();
        return sa != sb && Selection::isOrdered (sb, sa);
    });

    std::vector<std::unique_ptr<juce::CodeDocument::Position>> carets ((size_t) selections.size());
    codeDocument.newTransaction();

    for (auto i : order)
    {
        const auto caret = document.apply (selections.getReference (i), text);
        auto p = std::make_unique<juce::CodeDocument::Position> (codeDocument, caret.head.x, caret.head.y);
        p->setPositionMaintained (true);
        carets[(size_t) i] = std::move (p);
    }

    for (int i = 0; i < selections.size(); ++i)
    {
        const auto& p = *carets[(size_t) i];
        selections.setUnchecked (i, Selection (p.getLineNumber(), p.getIndexInLine()));
    }

    codeDocument.newTransaction();
    updateRows();
    repaint();
}

void TextEditor::scrollVertically (float dy)
{
    const auto height = document.rowPositions.isEmpty() ? 0.0f : document.rowPositions.getLast() * zoom;
    const auto lowest = juce::jmin (0.0f, (float) getHeight() - height);
    verticalScroll = juce::jlimit (lowest, 0.0f, verticalScroll + dy);
    verticalScrollBar.setRangeLimits (0.0, (double) height, juce::dontSendNotification);
    verticalScrollBar.setCurrentRange (-verticalScroll, getHeight(), juce::dontSendNotification);
    repaint();
}

void TextEditor::resized()
{
    verticalScrollBar.setBounds (getLocalBounds().removeFromRight (12));
    scrollVertically (0.0f);
}

} // namespace mcl
