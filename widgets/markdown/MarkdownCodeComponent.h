#pragma once

#include "widgets/markdown/MarkdownParser.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace taiv
{

/** Greys a project snippet: each line up to its first "{" in one shade, the
    rest of the line in a darker one. Stateless. */
class MarkdownParser::SnippetTokeniser : public juce::CodeTokeniser
{
public:
    enum TokenType
    {
        normal = 0,
        content
    };

    int readNextToken (juce::CodeDocument::Iterator& source) override;
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
};

/** The read-only code view of a code block, coloured by the fence's language.
    Code over 20 lines starts collapsed to two lines under a translucent cover
    with an "Expand this code" button; expanding lays the page out again when
    the parser is a renderer. Message thread. */
class MarkdownCodeComponentBase : public juce::Component,
                                  public juce::Button::Listener
{
public:
    using SyntaxType = int; // MarkdownParser::CodeBlock::LanguageType

    struct Overlay : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xaa262626)); }
    };

    MarkdownCodeComponentBase (float fontSize, SyntaxType syntax, const juce::String& code, MarkdownParser* parser);
    ~MarkdownCodeComponentBase() override;

    void resized() override;

    virtual void addImageLinks (juce::Array<DocLink>& links) { juce::ignoreUnused (links); }
    virtual juce::String toHtml() const;
    virtual void initialiseEditor();
    virtual int getPreferredHeight() const;
    virtual bool isCollapsed() const;
    void buttonClicked (juce::Button* b) override;

    void addChildComponents();

    /** The editor's line height for a font size: what the layout uses before
        any component exists. */
    static int getLineHeightFor (float fontSize);

    static int getPreferredHeightFor (float fontSize, int numLines, bool collapsed);

    /** Collapsed code: more than this many lines, until expanded. */
    static constexpr int maxLinesShown = 20;
    static constexpr int expandButtonWidth = 130;
    static constexpr int gutterWidth = 35;

    static juce::String createHtml (SyntaxType syntax, const juce::String& code);
    static juce::String createCodeHtml (SyntaxType syntax, const juce::String& code);

    /** The tokeniser of a syntax; none for plain code. */
    static std::unique_ptr<juce::CodeTokeniser> createTokeniser (SyntaxType syntax);

    juce::CodeEditorComponent* getEditor() const noexcept { return editor.get(); }
    juce::Button* getExpandButton() const noexcept { return expandButton.get(); }
    Overlay& getOverlay() noexcept { return overlay; }
    const juce::CodeDocument& getDocument() const noexcept { return *document; }

    bool expanded = false;

private:
    Overlay overlay;
    const SyntaxType syntax;
    const float fontSize;
    std::unique_ptr<juce::CodeDocument> document;
    std::unique_ptr<juce::CodeTokeniser> tokeniser;
    std::unique_ptr<juce::CodeEditorComponent> editor;
    std::unique_ptr<juce::LookAndFeel> buttonLook;
    std::unique_ptr<juce::TextButton> expandButton;
    juce::WeakReference<MarkdownParser> parser;

    JUCE_DECLARE_NON_COPYABLE (MarkdownCodeComponentBase)
};

} // namespace taiv
