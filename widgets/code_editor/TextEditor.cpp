#include "widgets/code_editor/TextEditor.h"

namespace mcl
{

Autocomplete::ParameterSelection::ParameterSelection (juce::CodeDocument& doc, int startOffset, int endOffset)
    : start (doc, juce::jmax (startOffset, 0)), end (doc, juce::jmax (endOffset, 0))
{
    start.setPositionMaintained (true);
    end.setPositionMaintained (true);
    placeholder = doc.getTextBetween (start, end);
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
TextEditor::TextEditor (juce::CodeDocument& doc) : codeDocument (doc), document (doc)
{
    addAndMakeVisible (verticalScrollBar);
    updateRows();
}

TextEditor::~TextEditor()
{
    if (autocompletePopup != nullptr)
        removeKeyListener (autocompletePopup.get());
}

void TextEditor::updateRows()
{
    document.updateRowPositions();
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
    const juce::ScopedValueSetter<bool> svs (busy, true);

    // One undo step per insertion; the parameter changes that a completion makes
    // right after it join the same step.
    codeDocument.newTransaction();

    if (currentParameter == nullptr)
        clearParameterSelections();

    auto& selections = document.selections;

    if (selections.isEmpty())
        selections.add (Selection (0, 0));

    for (int i = 0; i < selections.size(); ++i)
    {
        Transaction t;
        t.selection = selections.getReference (i);
        t.content = text;

        auto undoable = Transaction::makeUndoable (t, document, [this, i] (const Transaction& r)
        {
            auto& sels = document.selections;

            if (! juce::isPositiveAndBelow (i, sels.size()))
                return;

            if (r.direction == Transaction::reverse)
                sels.setUnchecked (i, Selection (r.selection.tail, r.selection.tail));
            else if (r.direction == Transaction::forward)
                sels.setUnchecked (i, r.selection);
            else
                return;

            document.sendSelectionChangeMessage();

            if (r.affectedArea.getWidth() > 0.0f && r.affectedArea.getHeight() > 0.0f)
                repaint();
        });

        undoable->perform();
    }

    updateRows();
    scrollToCaret();
}

void TextEditor::scrollVertically (float dy)
{
    const auto height = document.rowPositions.isEmpty() ? 0.0f : document.rowPositions.getLast() * zoom;
    const auto lowest = juce::jmin (0.0f, (float) getHeight() - height);
    verticalScroll = juce::jlimit (lowest, 0.0f, verticalScroll + dy);
    verticalScrollBar.setRangeLimits (0.0, (double) height, juce::dontSendNotification);
    verticalScrollBar.setCurrentRange (-verticalScroll, getHeight(), juce::dontSendNotification);
    refreshViewLayout();
}

void TextEditor::refreshViewLayout()
{
    closeAutocomplete (true, {}, {});

    const auto shown = getVisibleLineRange();

    if (shown != document.visibleLines)
    {
        document.visibleLines = shown;
        document.sendVisibleLinesChangeMessage (shown);
    }

    const juce::ScopedValueSetter<bool> svs (busy, true);
    repaint();
}

float TextEditor::getGutter() const
{
    return getGutterWidth (document.getNumLines(), document.getCharacterBox(), false, std::abs (zoom));
}

void TextEditor::updateLineWrapWidth()
{
    auto& lines = document.lines;

    if (lineWrap)
    {
        const auto width = (int) (((float) layoutWidth - getGutter()) / zoom);

        if (width == lines.wrapWidth)
            return;

        lines.wrapWidth = width;
    }
    else
    {
        if (lines.wrapWidth == -1)
            return;

        lines.wrapWidth = -1;
    }

    lines.markAllForLayout();
    document.invalidateBounds();
    document.updateRowPositions();
}

void TextEditor::scrollToCaret()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;

    const auto& selections = document.selections;
    const auto caret = selections.isEmpty() ? juce::Point<int>() : selections.getLast().head;

    // Unfolded first, so that the row table the scroll uses shows the caret's line.
    if (document.folding.isHidden (caret.x))
    {
        for (auto* r : document.folding.allRanges)
            if (r->start.getLineNumber() <= caret.x && caret.x <= r->end.getLineNumber())
                r->folded = false;

        document.folding.rebuildHiddenLines (nullptr);
        document.updateRowPositions();
    }

    const auto top = document.getRowTop (caret.x);
    auto* layout = document.lines.layouts.getObjectPointer (caret.x);
    const auto height = layout != nullptr ? layout->height : document.getCharacterBox().getHeight();
    const auto screenTop = top * zoom + verticalScroll;
    const auto screenBottom = (top + document.getHalfGap() + height) * zoom + verticalScroll;

    if (screenTop < 0.0f)
        scrollVertically (-screenTop);
    else if (screenBottom > (float) getHeight())
        scrollVertically ((float) getHeight() - screenBottom);
}

void TextEditor::resized()
{
    verticalScrollBar.setBounds (getLocalBounds().removeFromRight (12));
    layoutWidth = getWidth();
    updateLineWrapWidth();
    scrollVertically (0.0f);
}

//==============================================================================
void TextEditor::closeAutocomplete (bool async, const juce::String& input, juce::Array<juce::Range<int>> ranges)
{
    if (! autocompleteEnabled)
        return;

    if (autocompletePopup != nullptr)
    {
        if (async)
        {
            juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<TextEditor> (this), input, ranges]
            {
                if (editor != nullptr)
                    editor->insertCompletion (input, ranges);
            });
        }
        else
        {
            insertCompletion (input, ranges);
        }
    }

    repaint();
}

void TextEditor::insertCompletion (juce::String input, juce::Array<juce::Range<int>> ranges)
{
    if (auto* popup = autocompletePopup.get())
    {
        removeKeyListener (popup);
        juce::Desktop::getInstance().getAnimator().fadeOut (popup, 300);
        popup->setVisible (false);

        if (auto* holder = popup->getParentComponent())
            holder->removeChildComponent (popup);

        autocompletePopup.reset();
    }

    if (input.isEmpty())
    {
        completionSelection = {};
        return;
    }

    const auto folding = document.folding;
    const auto line = completionSelection.head.x;

    for (auto* r : folding.allRanges)
    {
        if (r->start.getLineNumber() <= line && line <= r->end.getLineNumber())
        {
            Autocomplete::removeNamespacePrefix (r->getTitle().first, input, ranges);
            break;
        }
    }

    if (input.containsChar ('\n'))
    {
        auto lineStart = completionSelection.head, firstText = completionSelection.head;
        document.navigate (lineStart, TextDocument::Target::lineEnd, TextDocument::Direction::previousCharacter);
        document.navigate (firstText, TextDocument::Target::firstNonWhitespace, TextDocument::Direction::previousCharacter);
        const auto indentation = document.getSelectedText (Selection (lineStart, firstText));

        if (indentation.isNotEmpty())
        {
            input = input.replace ("\n", "\n" + indentation);
            ranges.clearQuick();
        }
    }

    {
        const juce::ScopedValueSetter<bool> svs (insertingCompletion, true);

        juce::Array<Selection> only;
        only.add (completionSelection);
        document.replaceSelections (only, false);
        insert (input);

        const auto end = document.selections.isEmpty() ? juce::Point<int>() : document.selections.getFirst().getEnd();
        const juce::CodeDocument::Position endPosition (codeDocument, end.x, end.y);
        const auto endOffset = endPosition.getPosition();

        updateLineWrapWidth();
        document.updateRowPositions();
        refreshViewLayout();
        scrollVertically (0.0f);

        const auto length = input.length();

        if (currentParameter == nullptr)
        {
            clearParameterSelections();
            Autocomplete::ParameterSelection::List made;

            for (auto r : ranges)
                made.add (new Autocomplete::ParameterSelection (codeDocument, endOffset + r.getStart() - length,
                                                                endOffset + r.getEnd() - length));

            if (! made.isEmpty())
                setParameterSelections (made, made.getFirst(), true);

            lastCompletionEnd.setPositionMaintained (false);
            lastCompletionEnd = endPosition;
            lastCompletionEnd.setPositionMaintained (true);
        }

        if (currentParameter != nullptr)
            setSelectionToParameter (*currentParameter);
    }

    completionSelection = {};
}

void TextEditor::setSelectionToParameter (const Autocomplete::ParameterSelection& p)
{
    juce::Array<Selection> only;
    only.add (Selection ({ p.start.getLineNumber(), p.start.getIndexInLine() },
                         { p.end.getLineNumber(), p.end.getIndexInLine() }));
    document.replaceSelections (only, false);
}

void TextEditor::setParameterSelections (const Autocomplete::ParameterSelection::List& list,
                                         Autocomplete::ParameterSelection::Ptr current, bool useUndo)
{
    if (useUndo)
    {
        codeDocument.getUndoManager().perform (new Action (*this, list, current));
        return;
    }

    parameterSelections = list;
    currentParameter = current;

    if (currentParameter != nullptr)
        setSelectionToParameter (*currentParameter);

    if (isShowing())
        grabKeyboardFocus();

    repaint();
}

void TextEditor::clearParameterSelections()
{
    setParameterSelections ({}, nullptr, true);
}

bool TextEditor::Action::perform()
{
    if (editor == nullptr)
        return false;

    editor->setParameterSelections (newList, newCurrent, false);
    return true;
}

bool TextEditor::Action::undo()
{
    if (editor == nullptr)
        return false;

    editor->setParameterSelections (oldList, oldCurrent, false);
    return true;
}

} // namespace mcl
