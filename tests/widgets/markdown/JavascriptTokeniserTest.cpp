/*
 * Checks how script text is cut into typed tokens and how those types turn into colours. A helper
 * flattens each token list into one line of type and text pairs, which a table of inputs compares
 * with plain strings; the last checks read the default colour scheme and a highlighted string.
 */
#include "widgets/markdown/JavascriptTokeniser.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

using T = JavascriptTokeniser;

juce::String describe (const juce::String& text)
{
    // Indexed by the token type number, so the order has to follow the tokeniser's types: 2 reads
    // kw, 4 reads id.
    static const char* names[] = { "err", "comment", "kw", "op", "id", "int", "float", "str", "br", "punct", "pre" };
    juce::StringArray s;

    for (const auto& [type, token] : T::tokenise (text))
        s.add (juce::String (names[type]) + ":" + token);

    return s.joinIntoString (" ");
}

TEST (JavascriptTokeniser, SplitsScriptTextIntoTokens)
{
    const struct { const char* text; const char* tokens; } cases[] = {
        { "var x = 10;", "kw:var id:x op:= int:10 punct:;" },
        { "Synth.addNoteOn", "kw:Synth punct:. id:addNoteOn" },
        { "synth", "id:synth" },
        { "x-3", "id:x int:-3" },
        { "a -= b", "id:a op:-= id:b" },
        { "0x1F 017 42u", "int:0x1F int:017 int:42u" },
        { "1.5 .5 1e3 2f", "float:1.5 float:.5 float:1e3 float:2f" },
        { "/* open", "comment:/* open" },
        { "a >>= b", "id:a op:>>= id:b" },
        { "@name", "id:@name" },
        { "abcdefghijklmnopq", "id:abcdefghijklmnopq" },
        { "\"s\\\"q\" 'c'", "str:\"s\\\"q\" str:'c'" },
        { "class Console isDefined", "kw:class kw:Console kw:isDefined" },
        { "auto struct", "id:auto id:struct" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (describe (c.text), c.tokens) << c.text;

    EXPECT_EQ (T().getDefaultColourScheme().types.size(), 11);
    // Index 2 is the kw type above, so the v of var, highlighted below, has to come out in this
    // colour.
    EXPECT_EQ (T().getDefaultColourScheme().types[2].colour, juce::Colour (0xffbbbbff));

    const auto s = T::highlight ("var x", juce::Font (12.0f));
    EXPECT_EQ (s.getText(), "var x");
    EXPECT_EQ (s.getAttribute (0).colour, juce::Colour (0xffbbbbff));
}

} // namespace
} // namespace taiv::test
