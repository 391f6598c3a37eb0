/*
 * Splits script text with JUCE's C++ token reader and then decides anew which words are keywords.
 * readNextToken is the core: code editors call it through the tokeniser interface, and tokenise
 * and highlight run it over a temporary document. The type it returns is also an index into the
 * colour scheme, so the TokenType values, the scheme's order and the numbers from JUCE's reader
 * must agree.
 */
#include "widgets/markdown/JavascriptTokeniser.h"

namespace taiv
{

bool JavascriptTokeniser::isScriptKeyword (const juce::String& word)
{
    static const char* const keywords[] = {
        "if", "in", "do", "or",
        "for", "reg", "let", "int", "new", "try", "var", "NaN",
        "void", "this", "true", "long", "else", "char", "enum", "case", "goto", "byte", "eval", "null", "with",
        "Synth", "float", "const", "while", "break", "false", "catch", "class", "final", "yield", "Array", "local",
        "Engine", "return", "delete", "double", "export", "public", "static", "switch", "global", "typeof", "inline",
        "Message", "Console", "Content", "default", "finally", "private",
        "continue", "protected", "volatile", "undefined", "function", "readLock", "writeLock", "namespace", "isDefined",
    };

    // Rejects words by length before the list is searched. The comparison is case-sensitive:
    // "Engine" is a keyword, "engine" is not.
    if (word.length() < 2 || word.length() > 16)
        return false;

    for (auto* k : keywords)
        if (word == k)
            return true;

    return false;
}

int JavascriptTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    // A copy of the position, since JUCE's reader moves the source past the token and the word has
    // to be read again.
    auto start = source;
    const auto type = juce::CppTokeniserFunctions::readNextToken (source);

    if (type != tokenType_identifier && type != tokenType_keyword)
        return type;

    // Only the script's own words are keywords, not C++'s.
    start.skipWhitespace();
    juce::String word;

    // Stops after 17 characters, one more than isScriptKeyword accepts, so a long identifier is
    // cut short yet still rejected by its length. A C++ word missing from the list, such as
    // "template", comes back as an identifier.
    while (start.getPosition() < source.getPosition() && word.length() <= 16)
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

    // The order must match TokenType, because new entries are appended and later found by index:
    // "Identifier" is the fifth entry, index 4, which is tokenType_identifier.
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

// For example, "var x" gives (2, "var") and (4, "x").
std::vector<std::pair<int, juce::String>> JavascriptTokeniser::tokenise (const juce::String& text)
{
    juce::CodeDocument doc;
    doc.replaceAllContent (text);

    JavascriptTokeniser t;
    juce::CodeDocument::Iterator it (doc);
    std::vector<std::pair<int, juce::String>> tokens;

    for (;;)
    {
        it.skipWhitespace();

        if (it.isEOF())
            break;

        const auto start = it.getPosition();
        const auto type = t.readNextToken (it);

        // A reader that did not move would keep this loop running forever, so one character is
        // skipped by force.
        if (it.getPosition() == start)
            it.skip();

        tokens.emplace_back (type, doc.getTextBetween (juce::CodeDocument::Position (doc, start), juce::CodeDocument::Position (doc, it.getPosition())));
    }

    return tokens;
}

juce::AttributedString JavascriptTokeniser::highlight (const juce::String& text, const juce::Font& font)
{
    juce::CodeDocument doc;
    doc.replaceAllContent (text);

    JavascriptTokeniser t;
    const auto scheme = t.getDefaultColourScheme();
    juce::CodeDocument::Iterator it (doc);
    juce::AttributedString s;
    int last = 0;

    auto textBetween = [&doc] (int a, int b)
    {
        return doc.getTextBetween (juce::CodeDocument::Position (doc, a), juce::CodeDocument::Position (doc, b));
    };

    for (;;)
    {
        it.skipWhitespace();
        const auto start = it.getPosition();

        // Appends the white space since the last token, before the end check so that trailing
        // space is kept too. In "a  b" the second token starts at 3 while last is 1, so characters
        // 1 to 3 go in first and the pieces add up to the whole text.
        if (start > last)
            s.append (textBetween (last, start), font, scheme.types[tokenType_identifier].colour);

        if (it.isEOF())
            break;

        auto type = t.readNextToken (it);

        if (it.getPosition() == start)
        {
            it.skip();
            type = tokenType_error;
        }

        // The clamp keeps a type outside the scheme from indexing past its ends.
        s.append (textBetween (start, it.getPosition()), font, scheme.types[juce::jlimit (0, scheme.types.size() - 1, type)].colour);
        last = it.getPosition();
    }

    return s;
}

} // namespace taiv
