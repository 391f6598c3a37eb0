/*
 * Colours script code by letting JUCE's C++ tokeniser split the text and then deciding again, for
 * words only, whether they are keywords. A C++ keyword that the script's list lacks therefore ends
 * up as a plain identifier.
 */
#include "ui/floating_tiles/JavascriptTokeniser.h"

#include "scripting/engine/Tokeniser.h"

namespace taiv
{

bool JavascriptTokeniser::isScriptKeyword (const juce::String& word)
{
    for (auto k : TokenTypes::getKeywords (word.length()))
        if (word == k)
            return true;

    return false;
}

int JavascriptTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    // Copied before the read, which moves source past the token; the copy is what allows the word
    // to be read again.
    auto start = source;
    const auto type = juce::CppTokeniserFunctions::readNextToken (source);

    if (type != tokenType_identifier && type != tokenType_keyword)
        return type;

    // Words are short: read the token again to see whether the script knows it.
    juce::String word;

    while (start.getPosition() < source.getPosition() && word.length() < 16)
        word << juce::String::charToString (start.nextChar());

    return isScriptKeyword (word) ? (int) tokenType_keyword : (int) tokenType_identifier;
}

juce::CodeEditorComponent::ColourScheme JavascriptTokeniser::getDefaultColourScheme()
{
    struct Type
    {
        const char* name;
        juce::uint32 colour;
    };

    // The code editor uses the token type as an index into this list, so the order has to match
    // JUCE's C++ token numbers: tokenType_keyword is 2, hence the third entry.
    const Type types[] = {
        { "Error", 0xffbb3333 },      { "Comment", 0xff77cc77 }, { "Keyword", 0xffbbbbff },
        { "Operator", 0xffcccccc },   { "Identifier", 0xffddddff }, { "Integer", 0xffddaadd },
        { "Float", 0xffeeaa00 },      { "String", 0xffddaaaa },  { "Bracket", 0xffffffff },
        { "Punctuation", 0xffcccccc }, { "Preprocessor Text", 0xffcc7777 }
    };

    juce::CodeEditorComponent::ColourScheme cs;

    for (auto& t : types)
        cs.set (t.name, juce::Colour (t.colour));

    return cs;
}

} // namespace taiv
