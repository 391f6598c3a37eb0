#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace taiv
{

/** Colours script and JSON text in code views and markdown code blocks:
    JUCE's C-like token rules with the script language's keywords. Holds no
    state; one instance serves any number of documents. */
class JavascriptTokeniser : public juce::CodeTokeniser
{
public:
    enum TokenType
    {
        tokenType_error = 0,
        tokenType_comment,
        tokenType_keyword,
        tokenType_operator,
        tokenType_identifier,
        tokenType_integer,
        tokenType_float,
        tokenType_string,
        tokenType_bracket,
        tokenType_punctuation,
        tokenType_preprocessor
    };

    int readNextToken (juce::CodeDocument::Iterator& source) override;
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;

    /** The script language's keywords, compared exactly. */
    static bool isScriptKeyword (const juce::String& word);

    /** The tokens of a text as (type, text) pairs, white space dropped. */
    static std::vector<std::pair<int, juce::String>> tokenise (const juce::String& text);

    /** The text with every token in its scheme colour (white space in the identifier colour). */
    static juce::AttributedString highlight (const juce::String& text, const juce::Font& font);
};

} // namespace taiv
