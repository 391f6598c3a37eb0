#pragma once

#include "widgets/code_editor/TextDocument.h"

namespace mcl
{

/** The completion popup of the code editor, and what a chosen completion leaves behind:
    parameter ranges that the user fills one after the other. Message thread only. */
class Autocomplete : public juce::Component,
                     public juce::KeyListener
{
public:
    /** One parameter of an inserted completion; its ends follow the text. */
    struct ParameterSelection : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<ParameterSelection>;
        using List = juce::ReferenceCountedArray<ParameterSelection>;

        ParameterSelection (juce::CodeDocument& doc, int startOffset, int endOffset);

        juce::StringArray options;
        float lastX = 0.0f, lastY = 0.0f;
        int numUses = 1;
        juce::CodeDocument::Position start, end;
        juce::String placeholder;
    };

    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }

    /** Inside a range titled "namespace Console" an input "Console.print(value)" is
        inserted as "print(value)": the namespace prefix goes, and the parameter ranges move
        left by its length. Returns whether the prefix was removed. */
    static bool removeNamespacePrefix (const juce::String& rangeTitle, juce::String& input,
                                       juce::Array<juce::Range<int>>& parameterRanges);
};

/** The code editor's text view over a document it does not own: typed and pasted text
    becomes one transaction per selection, chosen completions are inserted with their
    parameter selections. Scrolls vertically through a zoomed row table. Message thread
    only. */
class TextEditor : public juce::Component
{
public:
    explicit TextEditor (juce::CodeDocument& doc);
    ~TextEditor() override;

    TextDocument& getTextDocument() noexcept { return document; }
    juce::CodeDocument& getCodeDocument() noexcept { return codeDocument; }
    juce::ScrollBar& getVerticalScrollBar() noexcept { return verticalScrollBar; }

    /** Lays out the marked lines and rebuilds the row table. */
    void updateRows();

    /** The lines [first, last) that the view shows. */
    juce::Range<int> getVisibleLineRange() const;

    /** Replaces every selection with the text (typed, pasted or inserted by another
        panel): one transaction per selection, all in one undo step of the code
        document; each selection becomes a caret after its new text. Without selections
        the text goes to the document's start. */
    void insert (const juce::String& text);

    /** Scrolls by dy pixels, keeping the document inside the view. */
    void scrollVertically (float dy);

    /** Tells the document's listeners when the shown lines changed, and repaints. */
    void refreshViewLayout();

    /** Wraps lines at the editor's width when lineWrap is on; lays out again only when
        the width changed. */
    void updateLineWrapWidth();

    /** Scrolls so that the last selection's head is shown, unfolding what hides it. */
    void scrollToCaret();

    /** Removes the popup and inserts the input (when not empty) at completionSelection:
        without a namespace prefix that the enclosing range gives, with continuation lines
        indented as the caret's line, and with the ranges as parameter selections. */
    void closeAutocomplete (bool async, const juce::String& input, juce::Array<juce::Range<int>> ranges);

    void setParameterSelections (const Autocomplete::ParameterSelection::List& list,
                                 Autocomplete::ParameterSelection::Ptr current, bool useUndo);
    void clearParameterSelections();

    void resized() override;

    /** A change of the parameter selections, undone with the text edits around it. */
    struct Action : public juce::UndoableAction
    {
        Action (TextEditor& e, const Autocomplete::ParameterSelection::List& list, Autocomplete::ParameterSelection::Ptr current)
            : editor (&e), oldList (e.parameterSelections), newList (list),
              oldCurrent (e.currentParameter), newCurrent (current) {}

        bool perform() override;
        bool undo() override;

        juce::Component::SafePointer<TextEditor> editor;
        Autocomplete::ParameterSelection::List oldList, newList;
        Autocomplete::ParameterSelection::Ptr oldCurrent, newCurrent;
    };

    float zoom = 1.0f;
    float verticalScroll = 0.0f;
    float horizontalScroll = 0.0f;
    bool lineWrap = false;
    int layoutWidth = 0;

    std::unique_ptr<Autocomplete> autocompletePopup;
    Selection completionSelection;
    bool insertingCompletion = false;
    bool autocompleteEnabled = true;
    Autocomplete::ParameterSelection::List parameterSelections;
    Autocomplete::ParameterSelection::Ptr currentParameter;
    juce::CodeDocument::Position lastCompletionEnd;

private:
    void insertCompletion (juce::String input, juce::Array<juce::Range<int>> ranges);
    void setSelectionToParameter (const Autocomplete::ParameterSelection& p);
    float getGutter() const;

    juce::CodeDocument& codeDocument;
    TextDocument document;
    juce::ScrollBar verticalScrollBar { true };
    bool busy = false;

    JUCE_DECLARE_NON_COPYABLE (TextEditor)
};

} // namespace mcl
