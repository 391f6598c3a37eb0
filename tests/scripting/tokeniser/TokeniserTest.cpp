#include "scripting/engine/Tokeniser.h"

#include <gtest/gtest.h>

#include <limits>

namespace taiv
{
namespace
{

using RO = TaivJavascriptEngine::RootObject;
using TT = TokenTypes;

struct Token
{
    juce::String kind;
    juce::var value;
};

/** Reads every token of a text; kinds are described as in messages. */
std::vector<Token> tokensOf (const juce::String& code)
{
    std::vector<Token> tokens;
    RO::Tokeniser t (code, {});

    while (t.kind != TT::eof)
    {
        const bool hasValue = t.kind == TT::identifier || t.kind == TT::literal;
        tokens.push_back ({ RO::Tokeniser::describe (t.kind), hasValue ? t.value : juce::var() });
        t.advance();
    }

    return tokens;
}

RO::Error errorOf (const juce::String& code)
{
    try
    {
        tokensOf (code);
    }
    catch (const RO::Error& e)
    {
        return e;
    }

    ADD_FAILURE() << "no error for " << code;
    return {};
}

TEST (Tokeniser, EmptyTextAndCommentsGiveEofForever)
{
    for (auto* code : { "", "   \t\n", "// only a comment", "/* block */  // and line" })
    {
        RO::Tokeniser t (code, {});
        EXPECT_EQ (t.kind, TT::eof) << code;
        t.advance();
        t.advance();
        EXPECT_EQ (t.kind, TT::eof) << code;
    }
}

TEST (Tokeniser, KeywordsAreWholeIdentifiersOnly)
{
    const char* keywords[] = { "if", "do", "in", "var", "for", "new", "reg", "else", "null", "true", "case",
                               "while", "break", "false", "const", "local", "return", "typeof", "switch",
                               "inline", "global", "extern", "default", "include", "continue", "function",
                               "readLock", "undefined", "writeLock", "namespace", "isDefined" };

    for (auto* k : keywords)
    {
        auto tokens = tokensOf (k);
        ASSERT_EQ (tokens.size(), 1u);
        EXPECT_EQ (tokens[0].kind, "'" + juce::String (k) + "'");

        auto longer = tokensOf (juce::String (k) + "y");
        ASSERT_EQ (longer.size(), 1u);
        EXPECT_EQ (longer[0].kind, "identifier");
        EXPECT_EQ (longer[0].value.toString(), juce::String (k) + "y");
    }
}

TEST (Tokeniser, KindsAreComparedByIdentity)
{
    RO::Tokeniser t ("if", {});
    EXPECT_EQ (t.kind, TT::if_);
    EXPECT_TRUE (t.kind == static_cast<const char*> (TT::if_));
}

struct NumberCase
{
    const char* code;
    juce::var expected;
    bool isDouble;
};

TEST (Tokeniser, NumberLiterals)
{
    const NumberCase cases[] = {
        { "0", juce::var ((juce::int64) 0), false },
        { "012", juce::var ((juce::int64) 10), false },
        { "42", juce::var ((juce::int64) 42), false },
        { "0xFFFFFFFF", juce::var ((juce::int64) 4294967295LL), false },
        { "0x80000000", juce::var ((juce::int64) 2147483648LL), false },
        { "0x1f", juce::var ((juce::int64) 31), false },
        { "0.5", juce::var (0.5), true },
        { "1.", juce::var (1.0), true },
        { ".5", juce::var (0.5), true },
        { "1e3", juce::var (1000.0), true },
        { "2.5E-1", juce::var (0.25), true },
        { "0777", juce::var ((juce::int64) 511), false },
        { "01777777777777777777777", juce::var ((juce::int64) -1), false },   // all 64 bits
        // Exponents beyond any double give infinity or zero instead of
        // overflowing the reader.
        { "1e99999999999999999999", juce::var (std::numeric_limits<double>::infinity()), true },
        { "1.5e-99999999999", juce::var (0.0), true },
        { "0.0e99999", juce::var (0.0), true },
    };

    for (auto& c : cases)
    {
        auto tokens = tokensOf (c.code);
        ASSERT_EQ (tokens.size(), 1u) << c.code;
        EXPECT_EQ (tokens[0].kind, "literal") << c.code;
        EXPECT_EQ (tokens[0].value.isDouble(), c.isDouble) << c.code;
        EXPECT_EQ (tokens[0].value.isInt64(), ! c.isDouble) << c.code;
        // juce::var compares doubles with a tolerance, which infinity never meets.
        EXPECT_TRUE (tokens[0].value.equals (c.expected) || (double) tokens[0].value == (double) c.expected)
            << c.code << " gave " << tokens[0].value.toString();
    }
}

TEST (Tokeniser, NumbersThatEndEarly)
{
    auto hex = tokensOf ("0xg");
    ASSERT_EQ (hex.size(), 2u);
    EXPECT_TRUE (hex[0].value.equals ((juce::int64) 0));
    EXPECT_EQ (hex[1].kind, "identifier");
    EXPECT_EQ (hex[1].value.toString(), "xg");

    auto exponent = tokensOf ("5e");
    ASSERT_EQ (exponent.size(), 2u);
    EXPECT_TRUE (exponent[0].value.isInt64());
    EXPECT_EQ ((int) exponent[0].value, 5);
    EXPECT_EQ (exponent[1].value.toString(), "e");
}

TEST (Tokeniser, OperatorsTakeTheLongestForm)
{
    struct Case { const char* code; std::vector<const char*> kinds; };

    const Case cases[] = {
        { ">>>=", { "'>>>'", "'='" } },
        { "===", { "'==='" } },
        { "!==", { "'!=='" } },
        { "<<=", { "'<<='" } },
        { "a.b", { "identifier", "'.'", "identifier" } },
        { "x+=++y", { "identifier", "'+='", "'++'", "identifier" } },
        { "#", { "'#'" } },
    };

    for (auto& c : cases)
    {
        auto tokens = tokensOf (c.code);
        ASSERT_EQ (tokens.size(), c.kinds.size()) << c.code;

        for (size_t i = 0; i < tokens.size(); ++i)
            EXPECT_EQ (tokens[i].kind, juce::String (c.kinds[i])) << c.code << " token " << i;
    }
}

TEST (Tokeniser, StringLiterals)
{
    auto tokens = tokensOf ("\"a\\tb\" 'it''s'");
    ASSERT_EQ (tokens.size(), 3u);
    EXPECT_EQ (tokens[0].value.toString(), "a\tb");
    EXPECT_EQ (tokens[1].value.toString(), "it");
    EXPECT_EQ (tokens[2].value.toString(), "s");

    auto mixed = tokensOf ("\"don't\"");
    ASSERT_EQ (mixed.size(), 1u);
    EXPECT_EQ (mixed[0].value.toString(), "don't");
}

TEST (Tokeniser, UnclosedStringReportsTheReadersMessage)
{
    const juce::String code ("\"open");
    auto p = code.getCharPointer();
    juce::var ignored;
    auto expected = juce::JSON::parseQuotedString (p, ignored);
    ASSERT_TRUE (expected.failed());

    auto e = errorOf ("x = " + code);
    EXPECT_EQ (e.message, expected.getErrorMessage());
    EXPECT_EQ (e.columnNumber, 5);
}

TEST (Tokeniser, ValueKeepsTheLastIdentifierOrLiteral)
{
    RO::Tokeniser t ("x = 5;", {});
    t.advance();
    t.advance();
    EXPECT_EQ ((int) t.value, 5);
    t.advance();
    EXPECT_EQ (t.kind, TT::semicolon);
    EXPECT_EQ ((int) t.value, 5);
}

TEST (Tokeniser, DocumentationComments)
{
    RO::Tokeniser documented ("/**   Adds two values.  */ inline", {});
    EXPECT_EQ (documented.kind, TT::inline_);
    EXPECT_EQ (documented.docComment, "Adds two values.");

    RO::Tokeniser cleared ("/** doc */ /* plain */ inline", {});
    EXPECT_EQ (cleared.docComment, "");

    RO::Tokeniser lineKept ("/** doc */ // line\n inline", {});
    EXPECT_EQ (lineKept.docComment, "doc");
}

TEST (Tokeniser, Failures)
{
    struct Case { const char* code; const char* message; int line; int column; };

    const Case cases[] = {
        { "a\n  /* never closed", "Unterminated '/*' comment", 2, 3 },
        { "x = 08", "Decimal digit in octal constant", 1, 5 },
        { "x = 017777777777777777777777", "Octal constant too large", 1, 5 },
        { "x = $y", "Unexpected character '$' in source", 1, 5 },
        { "x = \"\xc3\xa4\" @", "Unexpected character '@' in source", 1, 9 },
    };

    for (auto& c : cases)
    {
        auto e = errorOf (juce::String::fromUTF8 (c.code));
        EXPECT_EQ (e.message, c.message) << c.code;
        EXPECT_EQ (e.lineNumber, c.line) << c.code;
        EXPECT_EQ (e.columnNumber, c.column) << c.code;
    }
}

TEST (Tokeniser, ExpectAndDescribe)
{
    RO::Tokeniser t ("x 1", {});
    EXPECT_TRUE (t.accept (TT::identifier));
    EXPECT_FALSE (t.accept (TT::semicolon));

    try
    {
        t.expect (TT::semicolon);
        FAIL();
    }
    catch (const RO::Error& e)
    {
        EXPECT_EQ (e.message, "Found literal when expecting ';'");
    }

    EXPECT_EQ (RO::Tokeniser::describe (TT::eof), "eof");
    EXPECT_EQ (RO::Tokeniser::describe (TT::identifier), "identifier");
    EXPECT_EQ (RO::Tokeniser::describe (TT::if_), "'if'");
}

} // namespace
} // namespace taiv
