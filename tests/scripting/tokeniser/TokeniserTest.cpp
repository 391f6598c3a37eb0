/*
 * Checks the script tokeniser: the kinds and values it cuts from a text, the places it reports for
 * errors, and that skimming names or replaying a recorded list agrees with plain reading. A
 * tokeniser holds one current token; its constructor reads the first and advance() the next, until
 * the kind is eof and stays so. tokensOf() walks that loop for tests that compare whole texts, and
 * errorOf() turns a thrown error into a value. Other tests drive tokenisers by hand, some of them
 * two in step over one string.
 */
#include "scripting/engine/Tokeniser.h"
#include "tests/support/WellFormedText.h"

#include <gtest/gtest.h>

#include <limits>

namespace taiv
{
namespace
{

using RO = TaivJavascriptEngine::RootObject;
using TT = TokenTypes;

// One token copied out of the tokeniser. The value is void unless the token is an identifier or a
// literal.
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

    // The constructor has read the first token already, so the loop tests before it advances, and
    // an empty text gives an empty list.
    while (t.kind != TT::eof)
    {
        // For other kinds t.value still holds the last name or literal: in "x = 5;" the semicolon
        // would come out with 5. Such tokens get a void value instead.
        const bool hasValue = t.kind == TT::identifier || t.kind == TT::literal;
        tokens.push_back ({ RO::Tokeniser::describe (t.kind), hasValue ? t.value : juce::var() });
        t.advance();
    }

    return tokens;
}

// Returns the error thrown while code is read. tokensOf() also constructs the tokeniser, so an
// error in the very first token is caught as well. If nothing is thrown, the test is marked as
// failed and a default error is returned, because the caller goes on comparing.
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
        // Advancing at the end of the text is allowed and must leave the kind at eof.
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

        // One more letter makes an ordinary name of a keyword: "iny" is a single identifier, not
        // 'in' followed by "y".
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
    // Checked apart from the expected value, because juce::var::equals() takes the integer 1 and
    // the double 1.0 as equal.
    bool isDouble;
};

TEST (Tokeniser, NumberLiterals)
{
    // A leading 0 means octal: 012 is 8 + 2 = 10 and 0777 is 511. Integers have 64 bits, so
    // 0xFFFFFFFF stays 4294967295 and does not turn negative. A point or an exponent makes a
    // double, even when no digit follows the point as in "1.".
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
    // Without a hex digit after the x the number ends at the 0, and "xg" is read as a name. An e
    // without digits is no exponent either: 5 stays an integer and "e" is the next token.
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

    // The longest operator that fits is cut first. >>>= is not an operator of its own and falls
    // into >>> and =, while <<= is one token. In "x+=++y" the += is taken before the ++.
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
    // In the script text the backslash and the t are two characters, which the reader turns into a
    // tab. Doubling a quote does not escape it: 'it' ends at its second quote and 's' is a literal
    // of its own.
    auto tokens = tokensOf ("\"a\\tb\" 'it''s'");
    ASSERT_EQ (tokens.size(), 3u);
    EXPECT_EQ (tokens[0].value.toString(), "a\tb");
    EXPECT_EQ (tokens[1].value.toString(), "it");
    EXPECT_EQ (tokens[2].value.toString(), "s");

    auto mixed = tokensOf ("\"don't\"");
    ASSERT_EQ (mixed.size(), 1u);
    EXPECT_EQ (mixed[0].value.toString(), "don't");
}

TEST (Tokeniser, StringLiteralsReadAsTheJsonReaderReadsThem)
{
    const char* literals[] = {
        "\"\"", "''", "\"plain text 123 !#$%&()*+,-./:;<=>?@[]^_`{|}~\"", "'say \"hi\"'", "\"it's\"",
        "\"tab\\there\"", "\"\\u00e4\"", "\"\xc3\xa4\xe2\x82\xac\"", "\"a\xc3\xa4z\"", "\"line\nbreak\"",
        "\"back\\\\slash\"", "'\\''",
    };

    for (auto* raw : literals)
    {
        const auto code = juce::String::fromUTF8 (raw);
        // The expected values come from JUCE's own reader, so a literal added to the table needs
        // no value written beside it. The reader moves p through the characters of code, which
        // must stay alive meanwhile.
        auto p = code.getCharPointer();
        juce::var expected;
        ASSERT_TRUE (juce::JSON::parseQuotedString (p, expected).wasOk()) << raw;

        RO::Tokeniser t (code + " x", {});
        EXPECT_EQ (t.kind, TT::literal) << raw;
        EXPECT_TRUE (t.value.equalsWithSameType (expected)) << raw << " gave " << t.value.toString();
        t.advance();
        EXPECT_EQ (t.kind, TT::identifier) << raw; // the cut ends right after the closing quote
    }
}

// A string literal's escaped surrogate pair is the character it stands for,
// a lone half U+FFFD: JUCE's reader wrote each half as a character of its
// own, which is no UTF-8.
TEST (Tokeniser, EscapedSurrogatesReadAsWellFormedText)
{
    // For the first pair, 0xd83d - 0xd800 = 0x3d, times 0x400 is 0xf400; adding 0x200 from the
    // second half and 0x10000 gives U+1F600. Halves in the wrong order do not pair and give two
    // U+FFFD. What follows a lone half is kept, whether escaped or written out. U+FFFF is no
    // surrogate and passes unchanged.
    const struct { const char* literal; std::u32string text; } cases[] = {
        { "\"\\ud83d\\ude00\"", U"\U0001f600" },
        { "'a\\uD83D\\uDE00b'", U"a\U0001f600b" },
        { "\"\\ud800\"", U"\ufffd" },
        { "\"\\udc00\\ud800x\"", U"\ufffd\ufffdx" },
        { "\"\\ud83d\\u0041\"", U"\ufffdA" },
        { "\"\\ud83d\xc3\xa4\"", U"\ufffd\u00e4" },
        { "\"\\u00e4\\uffff\"", U"\u00e4\uffff" },
    };

    for (const auto& c : cases)
    {
        RO::Tokeniser t (juce::String::fromUTF8 (c.literal), {});
        ASSERT_EQ (t.kind, TT::literal) << c.literal;
        const auto text = t.value.toString();
        EXPECT_EQ (text, test::textOfCharacters (c.text)) << c.literal;
        EXPECT_TRUE (test::isWellFormed (text)) << c.literal;
    }
}

TEST (Tokeniser, UnclosedStringReportsTheReadersMessage)
{
    const juce::String code ("\"open");
    auto p = code.getCharPointer();
    juce::var ignored;
    auto expected = juce::JSON::parseQuotedString (p, ignored);
    ASSERT_TRUE (expected.failed());

    // Column 5 is where the opening quote stands after "x = ", not the end of the text, where the
    // closing one is missed.
    auto e = errorOf ("x = " + code);
    EXPECT_EQ (e.message, expected.getErrorMessage());
    EXPECT_EQ (e.columnNumber, 5);
}

TEST (Tokeniser, ValueKeepsTheLastIdentifierOrLiteral)
{
    RO::Tokeniser t ("x = 5;", {});
    // The constructor has read x, so the two advances pass the = and land on the 5.
    t.advance();
    t.advance();
    EXPECT_EQ ((int) t.value, 5);
    t.advance();
    EXPECT_EQ (t.kind, TT::semicolon);
    EXPECT_EQ ((int) t.value, 5);
}

TEST (Tokeniser, DocumentationComments)
{
    // The text is trimmed at both ends and kept for the token after the comment. A plain block
    // comment in between drops it, a line comment does not.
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

TEST (Tokeniser, EveryOperatorIsCutAloneAndBeforeAName)
{
    int numOperators = 0;
    auto operators = TT::getOperators (numOperators);
    // Keeps the loop from passing on an empty or nearly empty list. The operators come from the
    // tokeniser's own table, so one added there is covered here without a change.
    ASSERT_GT (numOperators, 40);

    for (int i = 0; i < numOperators; ++i)
    {
        const auto op = juce::String (operators[i]);
        RO::Tokeniser alone (op, {});
        EXPECT_EQ (alone.kind, operators[i]) << op;
        alone.advance();
        EXPECT_EQ (alone.kind, TT::eof) << op;

        // A name right after it, and the operator at the very end of the text.
        RO::Tokeniser followed (op + "z", {});
        EXPECT_EQ (followed.kind, operators[i]) << op;
        followed.advance();
        EXPECT_EQ (followed.kind, TT::identifier) << op;

        RO::Tokeniser last ("z" + op, {});
        last.advance();
        EXPECT_EQ (last.kind, operators[i]) << op;
    }
}

TEST (Tokeniser, LineCommentsWithCharactersBeyondAscii)
{
    struct Case { const char* code; size_t numTokens; };

    // The first text holds a two-byte and a three-byte character before the newline. If skipping
    // the comment lost its place among them, the b on the next line would not be the second token.
    const Case cases[] = {
        { "a // \xc3\xa4\xe2\x82\xac\nb", 2 },
        { "a // \xc3\xa4", 1 },
        { "// \xf0\x9f\x8e\xb5\n// x\n", 0 },
    };

    for (auto& c : cases)
        EXPECT_EQ (tokensOf (juce::String::fromUTF8 (c.code)).size(), c.numTokens) << c.code;
}

TEST (Tokeniser, NamesWithLettersBeyondAscii)
{
    // Letters beyond ASCII are the C library's: these cases need it to class them as letters.
    if (! juce::CharacterFunctions::isLetter ((juce::juce_wchar) 0xe4) || ! juce::CharacterFunctions::isLetter ((juce::juce_wchar) 0x3b1))
        GTEST_SKIP() << "the C library does not class these characters as letters";

    struct Case { const char* code; std::vector<const char*> names; };

    // Some literals are split after \xa4 because a C++ hex escape takes in every hex digit that
    // follows: written together, the letters b and c would become part of the escape.
    const Case cases[] = {
        { "\xc3\xa4" "bc", { "\xc3\xa4" "bc" } },                       // starts with one
        { "ab\xc3\xa4" "c1 d", { "ab\xc3\xa4" "c1", "d" } },            // one in the middle
        { "if\xc3\xa4", { "if\xc3\xa4" } },                             // a keyword and more is a name
        { "x_\xce\xb1\xce\xb2;y", { "x_\xce\xb1\xce\xb2", "y" } },      // two-byte letters at the end
        { "a // \xc3\xa4\xe2\x82\xac\nb", { "a", "b" } },               // a line comment with them
        { "a // \xc3\xa4", { "a" } },                                   // and one that ends the text
    };

    for (auto& c : cases)
    {
        auto tokens = tokensOf (juce::String::fromUTF8 (c.code));
        ASSERT_EQ (tokens.size(), c.names.size()) << c.code;

        size_t n = 0;

        for (auto& t : tokens)
        {
            if (t.kind != "identifier")
                continue;

            EXPECT_EQ (t.value.toString(), juce::String::fromUTF8 (c.names[n])) << c.code;
            ++n;
        }

        EXPECT_EQ (n, c.names.size()) << c.code;
    }
}

TEST (Tokeniser, SkimmingNamesLeavesWhatReadingThemWould)
{
    // After skimming part of a text and turning it off, the identifier and
    // value are those a tokeniser that read every name holds at that token.
    const char* texts[] = {
        "a b c",
        "a 1 b",
        "a b 1",
        "a \"s\" if",
        "x; const var if = 1",
        "1.5 abc .25",
        "first 0x1F second 07 if",
        "b \"t\xc3\xa4\" c",
    };

    for (auto* raw : texts)
    {
        const auto code = juce::String::fromUTF8 (raw);

        // Stops after one to six steps, so that skimming is turned off at names, literals,
        // keywords and the end of a text. A shorter text ends the inner loop at eof.
        for (int stopAt = 1; stopAt <= 6; ++stopAt)
        {
            RO::Tokeniser reading (code, {});
            RO::Tokeniser skimming (code, {});
            // Both tokenisers have read the first token by now, so skimming begins with the
            // second.
            skimming.setSkimNames (true);

            for (int i = 0; i < stopAt && reading.kind != TT::eof; ++i)
            {
                reading.advance();
                skimming.advance();
                // While names are skimmed only the kinds have to agree; identifier and value are
                // compared after skimming is turned off.
                EXPECT_EQ (skimming.kind, reading.kind) << raw;
            }

            // Has to come before the comparisons, which expect the state of full reading again. In
            // "a 1 b" stopped at b, the value must be b and not the 1 before it; in "a b 1"
            // stopped at the 1, it must be 1.
            skimming.setSkimNames (false);
            EXPECT_EQ (skimming.identifier, reading.identifier) << raw << " at " << stopAt;
            EXPECT_TRUE (skimming.value.equalsWithSameType (reading.value)) << raw << " at " << stopAt;
            EXPECT_EQ (skimming.currentIdentifier(), reading.currentIdentifier()) << raw << " at " << stopAt;

            // Reading on from there gives the same tokens.
            while (reading.kind != TT::eof)
            {
                reading.advance();
                skimming.advance();
                EXPECT_EQ (skimming.kind, reading.kind) << raw;
                EXPECT_TRUE (skimming.value.equalsWithSameType (reading.value)) << raw;
            }
        }
    }
}

TEST (Tokeniser, ATokenListReadsAgainAsTheTextItWasCutFrom)
{
    const char* texts[] = {
        "",
        "x",
        "/** doc */ inline function f(a) { return a * 2; } // end",
        "const var k = \"k\\n\"; /* plain */ var y = 0x10 + 1.5e3 - .5; /** last */",
        "namespace N { reg r = 'a'; }\n\tif (x >= 2 && y !== 3) { z <<= 1; }",
        "a b \"\xc3\xb6\" 017",
    };

    for (auto* raw : texts)
    {
        const auto code = juce::String::fromUTF8 (raw);

        // Declared before the tokeniser that records into it, so it outlives that tokeniser. The
        // reading below goes on to eof, so that the list covers the whole text.
        RO::Tokeniser::CutTokens list;
        RO::Tokeniser recording (code, "file");
        recording.recordTo (&list);

        while (recording.kind != TT::eof)
            recording.advance();

        RO::Tokeniser cutting (code, "file");
        // Both tokenisers read the same string object, so their locations and cursors point into
        // the same characters and can be compared directly.
        RO::Tokeniser replaying (code, "file");
        ASSERT_TRUE (replaying.replayFrom (list)) << raw;

        // The count is just a bound in case eof never comes; the loop is normally left by the
        // break at the end of the text.
        for (int i = 0; i < 200; ++i)
        {
            EXPECT_EQ (replaying.kind, cutting.kind) << raw << " token " << i;
            EXPECT_EQ (replaying.tokenLocation.location, cutting.tokenLocation.location) << raw << " token " << i;
            EXPECT_EQ (replaying.cursor, cutting.cursor) << raw << " token " << i;
            EXPECT_TRUE (replaying.value.equalsWithSameType (cutting.value)) << raw << " token " << i;
            EXPECT_EQ (replaying.identifier, cutting.identifier) << raw << " token " << i;
            EXPECT_EQ (replaying.docComment, cutting.docComment) << raw << " token " << i;

            if (cutting.kind == TT::eof)
                break;

            // The parser clears the doc text once it took it: the list must not bring it back.
            if (i == 1)
                cutting.docComment = replaying.docComment = {};

            cutting.advance();
            replaying.advance();
        }

        // Past the list's end the reading goes on as cutting would.
        replaying.advance();
        EXPECT_EQ (replaying.kind, TT::eof) << raw;
    }
}

TEST (Tokeniser, AListOfAnotherTextOrPlaceIsRefused)
{
    const juce::String code ("a b c");
    RO::Tokeniser::CutTokens list;
    RO::Tokeniser recording (code, {});
    recording.recordTo (&list);

    while (recording.kind != TT::eof)
        recording.advance();

    // The same characters in another string are another text.
    const juce::String copy (code.toRawUTF8());
    RO::Tokeniser other (copy, {});
    EXPECT_FALSE (other.replayFrom (list));

    RO::Tokeniser moved (code, {});
    // After one step the tokeniser no longer stands at the start of the text. Being refused leaves
    // it as it was: it is still on b and cuts c from the text next.
    moved.advance();
    EXPECT_FALSE (moved.replayFrom (list));
    EXPECT_EQ (moved.identifier.toString(), "b");
    moved.advance();
    EXPECT_EQ (moved.identifier.toString(), "c");

    // An empty list is refused too, even by a tokeniser that stands at its first token.
    EXPECT_FALSE (RO::Tokeniser (code, {}).replayFrom ({}));
}

TEST (Tokeniser, ExpectAndDescribe)
{
    RO::Tokeniser t ("x 1", {});
    // accept() moves on when the kind matches and stays where it is when it does not. After x is
    // accepted the current token is the 1, and the failed call leaves it there, so expect() names
    // a literal in its message.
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

    // Classes of tokens are described by a bare word, while a fixed word or operator is put in
    // single quotes.
    EXPECT_EQ (RO::Tokeniser::describe (TT::eof), "eof");
    EXPECT_EQ (RO::Tokeniser::describe (TT::identifier), "identifier");
    EXPECT_EQ (RO::Tokeniser::describe (TT::if_), "'if'");
}

} // namespace
} // namespace taiv
