#include "scripting/engine/Tokeniser.h"

#include "core/util/IdentifierCache.h"

#include <charconv>
#include <limits>
#include <string>

namespace taiv
{

using Tok = TaivJavascriptEngine::RootObject::Tokeniser;

const juce::Array<TokenTypes::Kind>& TokenTypes::getKeywords (int length)
{
    static const juce::Array<Kind> byLength[10] = {
        {},
        {},
        { if_, do_, in_ },
        { var_, for_, new_, reg_ },
        { else_, null_, true_, case_ },
        { while_, break_, false_, const_, local_ },
        { return_, typeof_, switch_, inline_, global_, extern_ },
        { default_, include_ },
        { continue_, function_, readLock_ },
        { undefined_, writeLock_, namespace_, isDefined_ }
    };

    static const juce::Array<Kind> none;
    return juce::isPositiveAndBelow (length, 10) ? byLength[length] : none;
}

const TokenTypes::Kind* TokenTypes::getOperators (int& numOperators)
{
    static const Kind operators[] = {
        semicolon, dot, comma, openParen, closeParen, openBrace, closeBrace, openBracket, closeBracket,
        colon, question, typeEquals, equals, assign, typeNotEquals, notEquals, logicalNot,
        plusEquals, plusplus, plus, minusEquals, minusminus, minus, timesEquals, times,
        divideEquals, divide, moduloEquals, modulo, xorEquals, bitwiseXor, andEquals, logicalAnd,
        bitwiseAnd, orEquals, logicalOr, bitwiseOr, leftShiftEquals, lessThanOrEqual, leftShift,
        lessThan, rightShiftUnsigned, rightShiftEquals, rightShift, greaterThanOrEqual, greaterThan, hash
    };

    numOperators = (int) (sizeof (operators) / sizeof (operators[0]));
    return operators;
}

//==============================================================================
Tok::Tokeniser (const juce::String& code, const juce::String& externalFile)
    : tokenLocation (code, externalFile),
      cursor (tokenLocation.program.getCharPointer())
{
    advance();
}

juce::String Tok::describe (Kind k)
{
    return k[0] == '$' ? juce::String (k + 1) : ("'" + juce::String (k) + "'");
}

void Tok::advance()
{
    skipWhitespaceAndComments();
    tokenLocation.location = cursor;
    kind = matchNextToken();
}

void Tok::expect (Kind expected)
{
    if (kind != expected)
        fail ("Found " + describe (kind) + " when expecting " + describe (expected));

    advance();
}

bool Tok::accept (Kind k)
{
    if (kind == k)
    {
        advance();
        return true;
    }

    return false;
}

juce::Identifier Tok::readIdentifier()
{
    juce::Identifier id;

    if (kind == TokenTypes::identifier)
        id = identifier;

    expect (TokenTypes::identifier);
    return id;
}

static bool isIdentifierStart (juce::juce_wchar c) noexcept
{
    if (c == '_')
        return true;

    if (c < 128)
        return juce::CharacterFunctions::isLetter ((char) c);

    return juce::CharacterFunctions::isLetter (c);
}

static bool isIdentifierBody (juce::juce_wchar c) noexcept
{
    return isIdentifierStart (c) || (c >= '0' && c <= '9');
}

void Tok::skipWhitespaceAndComments()
{
    for (;;)
    {
        auto c = *cursor;

        if ((c >= 9 && c <= 13) || c == ' ')
        {
            ++cursor;
            continue;
        }

        if (c == '/')
        {
            auto next = cursor;
            ++next;

            if (*next == '/')
            {
                cursor = juce::CharacterFunctions::find (cursor, (juce::juce_wchar) '\n');
                continue;
            }

            if (*next == '*')
            {
                tokenLocation.location = cursor;

                // The comment's text up to its first "*/" decides the doc text.
                auto firstClose = juce::CharacterFunctions::find (cursor, juce::CharPointer_ASCII ("*/"));
                const juce::String commentText (cursor, firstClose);
                auto docStart = commentText.indexOf ("/**");
                docComment = docStart >= 0 ? commentText.substring (docStart + 3).trim() : juce::String();

                auto searchStart = next;
                ++searchStart;
                auto close = juce::CharacterFunctions::find (searchStart, juce::CharPointer_ASCII ("*/"));

                if (close.isEmpty())
                    fail ("Unterminated '/*' comment");

                cursor = close + 2;
                continue;
            }
        }

        break;
    }
}

bool Tok::matchToken (Kind name, size_t len) noexcept
{
    if (cursor.compareUpTo (juce::CharPointer_ASCII (name), (int) len) != 0)
        return false;

    cursor += (int) len;
    return true;
}

Tok::Kind Tok::matchNextToken()
{
    const auto c = *cursor;

    if (isIdentifierStart (c))
    {
        auto end = cursor;
        while (isIdentifierBody (*++end)) {}

        const auto len = (int) (end - cursor);

        for (auto k : TokenTypes::getKeywords (len))
        {
            if (cursor.compareUpTo (juce::CharPointer_ASCII (k), len) == 0)
            {
                cursor = end;
                return k;
            }
        }

        identifier = IdentifierCache::get (cursor.getAddress(), (size_t) (end.getAddress() - cursor.getAddress()));
        value = identifier.toString();
        cursor = end;
        return TokenTypes::identifier;
    }

    if (c >= '0' && c <= '9')
    {
        if (parseHexLiteral() || parseFloatLiteral() || parseOctalLiteral() || parseDecimalLiteral())
            return TokenTypes::literal;
    }

    if (c == '"' || c == '\'')
    {
        parseStringLiteral (c);
        return TokenTypes::literal;
    }

    if (c == '.' && parseFloatLiteral())
        return TokenTypes::literal;

    int numOperators = 0;
    auto operators = TokenTypes::getOperators (numOperators);

    // Only the operators that start with this character are compared.
    for (int i = 0; i < numOperators; ++i)
        if ((juce::juce_wchar) operators[i][0] == c && matchToken (operators[i], strlen (operators[i])))
            return operators[i];

    if (c == 0)
        return TokenTypes::eof;

    fail ("Unexpected character '" + juce::String::charToString (c) + "' in source");
}

bool Tok::parseHexLiteral()
{
    if (*cursor != '0')
        return false;

    auto t = cursor;
    ++t;

    if (*t != 'x' && *t != 'X')
        return false;

    ++t;
    auto v = juce::CharacterFunctions::getHexDigitValue (*t);

    if (v < 0)
        return false;

    juce::uint64 result = 0;

    for (;;)
    {
        result = result * 16 + (juce::uint64) v;
        v = juce::CharacterFunctions::getHexDigitValue (*++t);

        if (v < 0)
            break;
    }

    value = (juce::int64) result;
    cursor = t;
    return true;
}

bool Tok::parseFloatLiteral()
{
    int numDigits = 0;
    auto t = cursor;

    while (t.isDigit())
    {
        ++t;
        ++numDigits;
    }

    const bool hasPoint = (*t == '.');

    if (hasPoint)
        while ((++t).isDigit())
            ++numDigits;

    if (numDigits == 0)
        return false;

    auto c = *t;
    const bool hasExponent = (c == 'e' || c == 'E');

    if (hasExponent)
    {
        auto e = t;
        ++e;
        c = *e;

        if (c == '+' || c == '-')
            ++e;

        if (! e.isDigit())
            return false;

        while ((++e).isDigit()) {}

        t = e;
    }

    if (! (hasExponent || hasPoint))
        return false;

    // Read from the characters just scanned: JUCE's reader overflows on an
    // exponent of many digits, and from_chars ignores the locale.
    std::string digits;

    for (auto p = cursor; p != t; ++p)
        digits += (char) *p;

    double d = 0.0;
    const auto* first = digits.data();
    const auto* last = first + digits.size();
    const auto [end, error] = std::from_chars (first, last, d);

    if (error == std::errc::result_out_of_range)
    {
        // Too large is infinite, too small is zero, as in other engines.
        const auto e = digits.find_first_of ("eE");
        const bool mantissaIsZero = digits.find_first_of ("123456789") >= e;
        const bool negativeExponent = e != std::string::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        d = (mantissaIsZero || negativeExponent) ? 0.0 : std::numeric_limits<double>::infinity();
    }
    else if (error != std::errc() || end != last)
    {
        return false;
    }

    value = d;
    cursor = t;
    return true;
}

bool Tok::parseOctalLiteral()
{
    auto t = cursor;

    if (*t != '0')
        return false; // first digit of an octal literal is always 0

    juce::uint64 v = 0;

    for (;;)
    {
        auto digit = (int) (*++t - '0');

        if (juce::isPositiveAndBelow (digit, 8))
        {
            if (v > (std::numeric_limits<juce::uint64>::max() >> 3))
                fail ("Octal constant too large");

            v = v * 8 + (juce::uint64) digit;
        }
        else if (juce::isPositiveAndBelow (digit, 10))
            fail ("Decimal digit in octal constant");
        else
            break;
    }

    value = (juce::int64) v;
    cursor = t;
    return true;
}

bool Tok::parseDecimalLiteral()
{
    juce::uint64 v = 0;

    for (;; ++cursor)
    {
        auto digit = (int) (*cursor - '0');

        if (juce::isPositiveAndBelow (digit, 10))
            v = v * 10 + (juce::uint64) digit;
        else
            break;
    }

    value = (juce::int64) v;
    return true;
}

bool Tok::parseStringLiteral (juce::juce_wchar)
{
    auto r = juce::JSON::parseQuotedString (cursor, value);

    if (r.failed())
        fail (r.getErrorMessage());

    return true;
}

} // namespace taiv
