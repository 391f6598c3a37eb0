#pragma once

#include "widgets/code_editor/TextDocument.h"

namespace mcl
{

/** The least code-editor view: a document scrolled vertically through a zoomed row table,
    with a vertical scroll bar. Message thread only. */
class TextEditor : public juce::Component
{
public:
    explicit TextEditor (juce::CodeDocument& doc);

    TextDocument& getTextDocument() noexcept { return document; }
    juce::CodeDocument& getCodeDocument() noexcept { return codeDocument; }
    juce::ScrollBar& getVerticalScrollBar() noexcept { return verticalScrollBar; }

    /** Rebuilds the row table for the row height (the font's height). */
    void updateRows();

    /** The lines [first, last) that the view shows. */
    juce::Range<int> getVisibleLineRange() const;

    /** Replaces every selection with the text (typed, pasted or inserted by
        another panel) as one undoable step of the code document; each selection
        becomes a caret after its new text. Without selections the text goes to
        the document's start. */
    void insert (const juce::String& text);

    /** Scrolls by dy pixels, keeping the document inside the view. */
    void scrollVertically (float dy);

    void resized() override;

    float zoom = 1.0f;
    float verticalScroll = 0.0f;
    float rowHeight = 16.0f;

private:
    juce::CodeDocument& codeDocument;
    TextDocument document;
    juce::ScrollBar verticalScrollBar { true };
};

} // namespace mcl
