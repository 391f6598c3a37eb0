/*
 * Shows a code block in a read-only editor, collapsed behind an overlay and a button when it is
 * long, and writes the same code as HTML. The constructor only fills the document and picks a
 * tokeniser; initialiseEditor must run before addChildComponents, which dereferences the editor.
 * The expanded flag and the line count decide through isCollapsed both the preferred height and
 * what resized shows. A click sets the flag and asks the renderer to update its height.
 */
#include "widgets/markdown/MarkdownCodeComponent.h"

#include "core/ids/Typefaces.h"
#include "widgets/look_and_feel/PopupLookAndFeel.h"
#include "widgets/markdown/JavascriptTokeniser.h"

namespace taiv
{

// Consumes at least one character per call. "ab{c}" followed by a line break gives two normal
// tokens of one character each and then one content token that includes the break. A zero
// character, which the iterator returns at the end of the document, also ends the content.
int MarkdownParser::SnippetTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    // Everything from a "{" to the line's end is the snippet's content.
    if (source.nextChar() == '{')
    {
        for (;;)
        {
            const auto c = source.nextChar();

            if (c == 0 || c == '\n')
                break;
        }

        return content;
    }

    return normal;
}

juce::CodeEditorComponent::ColourScheme MarkdownParser::SnippetTokeniser::getDefaultColourScheme()
{
    juce::CodeEditorComponent::ColourScheme scheme;
    // The order of these calls sets each entry's index, which has to match the values
    // readNextToken returns.
    scheme.set ("normal", juce::Colour (0xffaaaaaa));
    scheme.set ("content", juce::Colour (0xff555555));
    return scheme;
}

//==============================================================================
MarkdownCodeComponentBase::MarkdownCodeComponentBase (float size, SyntaxType s, const juce::String& code, MarkdownParser* p)
    : syntax (s), fontSize (size), document (std::make_unique<juce::CodeDocument>()), parser (p)
{
    document->replaceAllContent (code);
    tokeniser = createTokeniser (syntax);
}

// Resetting these by hand makes the teardown independent of the order in which the members are
// declared.
MarkdownCodeComponentBase::~MarkdownCodeComponentBase()
{
    // The editor reads the document and tokeniser; the button its look.
    editor.reset();
    expandButton.reset();
}

std::unique_ptr<juce::CodeTokeniser> MarkdownCodeComponentBase::createTokeniser (SyntaxType s)
{
    using CB = MarkdownParser::CodeBlock;

    switch (s)
    {
        case CB::Cpp: return std::make_unique<juce::CPlusPlusCodeTokeniser>();
        case CB::Xml: return std::make_unique<juce::XmlTokeniser>();
        case CB::Snippet: return std::make_unique<MarkdownParser::SnippetTokeniser>();
        case CB::Javascript:
        case CB::LiveJavascript:
        case CB::LiveJavascriptWithInterface:
        case CB::FloatingTile:
        case CB::ScriptContent: return std::make_unique<JavascriptTokeniser>();
        // Other types get no tokeniser; the editor accepts null and shows plain text in its
        // default colour.
        default: return {};
    }
}

int MarkdownCodeComponentBase::getLineHeightFor (float size)
{
    // What the code editor takes from its font.
    return juce::roundToInt (Typefaces::getMonospaceFont (size).getHeight());
}

int MarkdownCodeComponentBase::getPreferredHeightFor (float size, int numLines, bool collapsed)
{
    // Two lines are added to the code's own. With a line height of 20, ten lines need 240 pixels,
    // while a collapsed block takes 40 however long its code is.
    return (collapsed ? 2 : numLines + 2) * getLineHeightFor (size);
}

void MarkdownCodeComponentBase::initialiseEditor()
{
    // The editor keeps a reference to the document and a raw pointer to the tokeniser, so both
    // must outlive it.
    editor = std::make_unique<juce::CodeEditorComponent> (*document, tokeniser.get());

    // JUCE's C++ tokeniser brings its own colours, replaced here by those of JavascriptTokeniser.
    // Setting an existing name changes it in place, so the indices stay valid.
    if (syntax == MarkdownParser::CodeBlock::Cpp)
    {
        auto scheme = editor->getColourScheme();
        scheme.set ("Error", juce::Colour (0xffbb3333));
        scheme.set ("Comment", juce::Colour (0xff77cc77));
        scheme.set ("Keyword", juce::Colour (0xffbbbbff));
        scheme.set ("Operator", juce::Colour (0xffcccccc));
        scheme.set ("Identifier", juce::Colour (0xffddddff));
        scheme.set ("Integer", juce::Colour (0xffddaadd));
        scheme.set ("Float", juce::Colour (0xffeeaa00));
        scheme.set ("String", juce::Colour (0xffddaaaa));
        scheme.set ("Bracket", juce::Colour (0xffffffff));
        scheme.set ("Punctuation", juce::Colour (0xffcccccc));
        scheme.set ("Preprocessor Text", juce::Colour (0xffcc7777));
        editor->setColourScheme (scheme);
    }

    editor->setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xff262626));
    editor->setColour (juce::CodeEditorComponent::defaultTextColourId, juce::Colour (0xffcccccc));
    editor->setColour (juce::CodeEditorComponent::lineNumberTextId, juce::Colour (0xffcccccc));
    editor->setColour (juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour (0xff363636));
    editor->setColour (juce::CodeEditorComponent::highlightColourId, juce::Colour (0xff666666));
    editor->setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffdddddd));
    editor->setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x3dffffff));

    editor->setFont (Typefaces::getMonospaceFont (fontSize));
    editor->setReadOnly (true);
}

void MarkdownCodeComponentBase::addChildComponents()
{
    // Later children lie on top: the overlay covers the editor, and the button stays clickable
    // above the overlay.
    addAndMakeVisible (*editor);
    addAndMakeVisible (overlay);

    buttonLook = std::make_unique<PopupLookAndFeel>();
    expandButton = std::make_unique<juce::TextButton> ("Expand this code");
    addAndMakeVisible (*expandButton);
    // setLookAndFeel does not take ownership, so buttonLook has to live as long as the button uses
    // it.
    expandButton->setLookAndFeel (buttonLook.get());
    expandButton->addListener (this);
}

bool MarkdownCodeComponentBase::isCollapsed() const
{
    // A block with exactly maxLinesShown lines is shown in full; one more line collapses it until
    // the button is clicked.
    return ! expanded && document->getNumLines() > maxLinesShown;
}

int MarkdownCodeComponentBase::getPreferredHeight() const
{
    return getPreferredHeightFor (fontSize, document->getNumLines(), isCollapsed());
}

void MarkdownCodeComponentBase::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // Sizes may arrive before initialiseEditor has run, when there is nothing to lay out.
    if (editor == nullptr)
        return;

    editor->setBounds (0, 0, w, h);
    // Returns to the first line, so a collapsed block shows the start of its code.
    editor->scrollToLine (0);

    // The editor shows line numbers, which take a 35-pixel gutter.
    const auto g = juce::jmin (w, gutterWidth);
    const auto lineHeight = editor->getLineHeight();
    const bool collapsed = isCollapsed();

    overlay.setVisible (collapsed);

    if (expandButton != nullptr)
        expandButton->setVisible (collapsed);

    if (! collapsed)
        return;

    // The overlay leaves the line numbers uncovered, and the button is centred over the code area
    // alone. With a height of 40 and a line height of 20, the button's top is at 10.
    overlay.setBounds (g, 0, w - g, h);

    if (expandButton != nullptr)
        expandButton->setBounds (g + (w - g - expandButtonWidth) / 2, (h - lineHeight) / 2, expandButtonWidth, juce::jmax (0, lineHeight));
}

void MarkdownCodeComponentBase::buttonClicked (juce::Button* b)
{
    if (b != expandButton.get())
        return;

    // Set before the renderer is told, since getPreferredHeight depends on it. If the parser is
    // null or not a renderer, only the flag changes.
    expanded = true;

    if (auto* r = dynamic_cast<MarkdownRenderer*> (parser.get()))
        r->updateHeight();
}

juce::String MarkdownCodeComponentBase::createCodeHtml (SyntaxType s, const juce::String& code)
{
    using CB = MarkdownParser::CodeBlock;
    // Everything that is neither C++ nor XML is labelled as JavaScript, snippets included.
    const auto languageName = s == CB::Cpp ? "language-clike" : (s == CB::Xml ? "language-xml" : "language-javascript");

    // Code may hold "<" and "&": escaped, or a browser reads it as markup.
    return "<pre><code class=\"" + juce::String (languageName) + " line-numbers\">" + MarkdownParser::escapeHtml (code)
           + "</code></pre>\n";
}

juce::String MarkdownCodeComponentBase::createHtml (SyntaxType s, const juce::String& code)
{
    // A floating tile is written as an image tag with an empty source inside a paragraph, and its
    // code is left out.
    if (s == MarkdownParser::CodeBlock::FloatingTile)
        return MarkdownParser::Element::wrapInTag (MarkdownParser::Element::wrapInTag ({}, "img", "src=\"\""), "p", {});

    return createCodeHtml (s, code);
}

juce::String MarkdownCodeComponentBase::toHtml() const
{
    // Skips createHtml's floating tile case, so here the code is written for every syntax type.
    return createCodeHtml (syntax, document->getAllContent());
}

} // namespace taiv
