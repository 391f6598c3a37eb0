/*
 * Keeps a text view filling its wrapper component, and routes text from a caller that holds only
 * some nearby component to that view.
 */
#include "widgets/code_editor/FullEditor.h"

namespace mcl
{

FullEditor::FullEditor (juce::CodeDocument& doc) : editor (doc)
{
    addAndMakeVisible (editor);
}

void FullEditor::resized()
{
    editor.setBounds (getLocalBounds());
}

} // namespace mcl

namespace taiv
{

void insertIntoCodeEditor (juce::Component* c, const juce::String& text)
{
    if (c == nullptr)
        return;

    auto* target = dynamic_cast<mcl::FullEditor*> (c);

    // This search starts at c's parent, which is why c itself is cast first.
    if (target == nullptr)
        target = c->findParentComponentOfClass<mcl::FullEditor>();

    // Testing target in the condition stops at the first match; otherwise a later child would
    // overwrite it, even with null.
    for (int i = 0; target == nullptr && i < c->getNumChildComponents(); ++i)
        target = dynamic_cast<mcl::FullEditor*> (c->getChildComponent (i));

    if (target != nullptr)
        target->getEditor().insert (text);
}

} // namespace taiv
