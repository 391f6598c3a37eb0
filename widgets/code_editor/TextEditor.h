#pragma once

#include "core/threads/PooledUIUpdater.h"
#include "widgets/code_editor/TextDocument.h"

#include <functional>
#include <map>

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
    parameter selections. Shows the document through a view transform of zoom, gutter
    and scroll offsets; paints only the rows in view. The caret blinks on the engine's
    pooled interface timer when one is given. Message thread only. */
class TextEditor : public juce::Component,
                   private juce::ScrollBar::Listener
{
public:
    enum ColourIds
    {
        backgroundColourId = 0x7c01000,
        gutterColourId,
        lineNumberColourId,
        foldMarkerColourId,
        selectionColourId,
        selectionOutlineColourId,
        caretColourId,
        currentLineColourId,
        defaultTextColourId
    };

    explicit TextEditor (juce::CodeDocument& doc);
    ~TextEditor() override;

    TextDocument& getTextDocument() noexcept { return document; }
    juce::CodeDocument& getCodeDocument() noexcept { return codeDocument; }
    juce::ScrollBar& getVerticalScrollBar() noexcept { return verticalScrollBar; }
    juce::ScrollBar& getHorizontalScrollBar() noexcept { return horizontalScrollBar; }

    /** Colours the text by the tokeniser's types in its default scheme (not owned). */
    void setTokeniser (juce::CodeTokeniser* t);
    void setColourScheme (const juce::CodeEditorComponent::ColourScheme& s) { colourScheme = s; clearRowImages(); repaint(); }

    /** Blinks the caret on the pooled timer; without one the caret stays lit. */
    void setUIUpdater (taiv::PooledUIUpdater* updater);
    bool isCaretShown() const noexcept { return caretShown; }

    /** Lays out the marked lines and rebuilds the row table. */
    void updateRows();

    void setLineWrap (bool shouldWrap);
    void setZoom (float newZoom);
    void setShowExtraGutter (bool shouldShow);

    /** The lines [first, end) in view: a line whose bottom is the view's top counts,
        rows are read from the row table. */
    juce::Range<int> getVisibleLineRange() const;

    /** Replaces every selection with the text (typed, pasted or inserted by another
        panel): one transaction per selection, all in one undo step of the code
        document; each selection becomes a caret after its new text. Without selections
        the text goes to the document's start. */
    void insert (const juce::String& text);

    /** Scrolls by dy pixels, keeping the document inside the view. */
    void scrollVertically (float dy);

    /** Rebuilds the view transform and what hangs on it: the selection highlight, the
        scroll bars and the shown lines, which the document's listeners hear of. */
    void refreshViewLayout();

    /** Wraps lines at the editor's width when lineWrap is on; lays out again only when
        the width changed. */
    void updateLineWrapWidth();

    /** Scrolls so that the last selection's head is shown, unfolding what hides it. */
    void scrollToCaret();

    /** The gutter width at the current zoom. */
    float getGutter() const;

    /** Removes the popup and inserts the input (when not empty) at completionSelection:
        without a namespace prefix that the enclosing range gives, with continuation lines
        indented as the caret's line, and with the ranges as parameter selections. */
    void closeAutocomplete (bool async, const juce::String& input, juce::Array<juce::Range<int>> ranges);

    void setParameterSelections (const Autocomplete::ParameterSelection::List& list,
                                 Autocomplete::ParameterSelection::Ptr current, bool useUndo);
    void clearParameterSelections();

    //==============================================================================
    /** The selected texts, one a line, in selection order. */
    juce::String getSelectedTexts() const;

    /** Indents (or unindents) every line that a selection touches by one tab. */
    void indentSelectedLines (bool unindent);

    /** A position in component coordinates as a document position. */
    juce::Point<int> getPositionAt (juce::Point<float> componentPosition);

    void resized() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void colourChanged() override { clearRowImages(); }
    void focusGained (FocusChangeType) override { restartCaretBlink(); }
    void focusLost (FocusChangeType) override { restartCaretBlink(); }

    /** A change of the parameter selections, undone with the text edits around it. The
        editor knows every action alive, for the positions its lists keep in the text. */
    struct Action : public juce::UndoableAction
    {
        Action (TextEditor& e, const Autocomplete::ParameterSelection::List& list, Autocomplete::ParameterSelection::Ptr current);
        ~Action() override;

        bool perform() override;
        bool undo() override;

        juce::Component::SafePointer<TextEditor> editor;
        Autocomplete::ParameterSelection::List oldList, newList;
        Autocomplete::ParameterSelection::Ptr oldCurrent, newCurrent;
    };

    float zoom = 1.0f;
    float gutterWidth = 0.0f;
    float verticalScroll = 0.0f;
    float horizontalScroll = 0.0f;
    bool lineWrap = false;
    bool showExtraGutter = false;
    float scaleFactor = 1.0f;
    int layoutWidth = 0;
    juce::AffineTransform viewTransform;

    /** The selections' outlines in document coordinates, and the pixels they cover. */
    juce::Path highlight;
    juce::Rectangle<int> highlightBounds;

    /** The clipboard that copy, cut and paste use: the system's unless replaced. */
    std::function<void (const juce::String&)> copyToClipboard;
    std::function<juce::String()> readClipboard;

    std::unique_ptr<Autocomplete> autocompletePopup;
    Selection completionSelection;
    bool insertingCompletion = false;
    bool autocompleteEnabled = true;
    Autocomplete::ParameterSelection::List parameterSelections;
    Autocomplete::ParameterSelection::Ptr currentParameter;
    juce::CodeDocument::Position lastCompletionEnd;

    static constexpr int scrollBarThickness = 12;
    static constexpr int ticksPerBlink = 17; // of the 30 ms pooled tick: about half a second

private:
    struct CaretBlinker;

    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void insertCompletion (juce::String input, juce::Array<juce::Range<int>> ranges);
    void setSelectionToParameter (const Autocomplete::ParameterSelection& p);
    juce::Range<int> computeVisibleLines (float top, float bottom) const;
    juce::Rectangle<float> getShownArea() const;

    /** Moves every selection's head; without extend the tail follows. */
    void moveSelections (TextDocument::Target target, TextDocument::Direction direction, bool extend);
    void moveByRows (int rows, bool extend);
    void deleteAtSelections (bool forward, bool byWord);
    void selectionsChanged();
    void restartCaretBlink();
    void blink();
    bool toggleFoldAt (float y);

    void paintGutter (juce::Graphics& g, juce::Range<int> lines);
    void paintText (juce::Graphics& g, juce::Range<int> lines);
    void paintCarets (juce::Graphics& g);

    /** Adds the ends of every parameter the editor keeps: listed now or by an action
        in the undo history; and the last completion's end once there is one. */
    void addKeptPositions (juce::Array<juce::CodeDocument::Position*>& kept);

    juce::CodeDocument& codeDocument;
    TextDocument document;
    juce::Array<Action*> actions;
    juce::ScrollBar verticalScrollBar { true }, horizontalScrollBar { false };
    bool updatingScrollBars = false;
    bool busy = false;

    /** A line's glyphs drawn once in their colours at the current zoom, blitted while the
        line keeps its text and tokens: rasterising every glyph on every paint costs more
        than the whole rest of a frame. */
    struct RowImage
    {
        LineLayout::Ptr layout;
        juce::String text;
        juce::Array<int> tokenTypes;
        juce::Image image;
        juce::uint32 lastUsed = 0;
    };

    /** The line's image, or none for a line too large to hold as one. */
    const juce::Image* getRowImage (LineLayout& layout);
    void drawLineGlyphs (juce::Graphics& g, LineLayout& layout, juce::AffineTransform toTarget, juce::Range<float> rows);
    static constexpr juce::int64 maxRowImagePixels = 4096 * 256;
    void clearRowImages() { rowImages.clear(); }

    std::map<const LineLayout*, RowImage> rowImages;
    juce::uint32 paintCount = 0;

    juce::CodeTokeniser* tokeniser = nullptr;
    juce::CodeEditorComponent::ColourScheme colourScheme;
    std::unique_ptr<CaretBlinker> blinker;
    bool caretShown = true;
    int blinkTicks = 0;

    JUCE_DECLARE_NON_COPYABLE (TextEditor)
};

} // namespace mcl
