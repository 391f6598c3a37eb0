#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace taiv
{

/** Colours script and JSON text for code editors: C-like tokens, with the
    script language's own keywords as keywords. Least version: the token rules
    are JUCE's C++ ones; the markdown engine grows it into the full tokeniser. */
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

    static bool isScriptKeyword (const juce::String& word);
};

} // namespace taiv
