#include "widgets/code_editor/TextEditor.h"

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
