#pragma once

#include "widgets/code_editor/TextEditor.h"

namespace mcl
{

/** The code editor as panels place it: the text view over a document it does
    not own. Message thread only. */
class FullEditor : public juce::Component
{
public:
    explicit FullEditor (juce::CodeDocument& doc);

    TextEditor& getEditor() noexcept { return editor; }

    void resized() override;

private:
    TextEditor editor;

    JUCE_DECLARE_NON_COPYABLE (FullEditor)
};

} // namespace mcl

namespace taiv
{

/** Inserts a text into the first code editor found: the component itself,
    then its parents from the nearest up, then its direct children in order.
    Nothing happens when there is none (or no component). */
void insertIntoCodeEditor (juce::Component* c, const juce::String& text);

} // namespace taiv
