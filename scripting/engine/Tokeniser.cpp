/*
 * Turns script text into tokens one at a time: each advance() passes blanks and comments, matches
 * the next name, number, string or operator, and leaves the result in the public members for the
 * parser to read. The cursor stands just behind the current token while tokenLocation marks its
 * start, which is where errors are reported. Tokens can also be recorded into a list and replayed
 * by a second tokeniser over the same string, which then need not cut them again. A scan that
 * passes most names by can put off making identifiers until skimming is turned off.
 */
#include "scripting/engine/Tokeniser.h"

#include "core/util/IdentifierCache.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace taiv
{

using Tok = TaivJavascriptEngine::RootObject::Tokeniser;

const juce::Array<TokenTypes::Kind>& TokenTypes::getKeywords (int length)
{
    // Indexed by keyword length, so a keyword belongs in the row of its character count: "while"
    // sits in row 5. A keyword of more than nine characters needs a new row and a higher bound in
    // the return below.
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
    // The first match wins, so a longer operator stands before its own prefixes: with "=" ahead of
    // "===", that text would be cut into three assignments. Operators sharing a first character
    // must also stay together, because matchNextToken stops at the first entry that starts
    // differently.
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
    // Cuts the first token at once, so kind is valid before the first call of advance(); a text
    // whose beginning cannot be cut raises from the constructor.
    advance();
}

void Tok::setSkimNames (bool shouldSkim)
{
    if (! shouldSkim && skimmedName != nullptr)
    {
        identifier = IdentifierCache::get (skimmedName, skimmedNameLength);

        // A literal read after the last skimmed name has already replaced value and must stay:
        // after skimming "gain" and then reading 12, identifier becomes gain while value remains
        // 12.
        if (valueIsSkimmedName)
            value = identifier.toString();
    }

    skimNames = shouldSkim;
    skimmedName = nullptr;
    valueIsSkimmedName = false;
}

juce::String Tok::describe (Kind k)
{
    // Kinds starting with '$' are token classes, not literal text, so "$eof" is shown as eof,
    // while ";" is shown in quotes.
    return k[0] == '$' ? juce::String (k + 1) : ("'" + juce::String (k) + "'");
}

void Tok::advance()
{
    if (replay != nullptr)
    {
        if (replayIndex < replay->size())
        {
            const auto& t = (*replay)[replayIndex++];

            if (t.setsDocComment)
                docComment = t.docComment;

            // Location and cursor move along with the replayed token, so errors point at the right
            // place and cutting can resume from here once the list is used up.
            tokenLocation.location = t.start;
            cursor = t.end;
            kind = t.kind;

            if (kind == TokenTypes::identifier)
                identifier = t.identifier;

            if (kind == TokenTypes::identifier || kind == TokenTypes::literal)
                value = t.value;

            return;
        }

        // Past the list's end (its last token is the end of the text): cut on as usual.
        replay = nullptr;
    }

    // Only the flag is reset. The docComment text itself stays until the next block comment
    // replaces it, so the flag is what tells whether this token brought its own.
    docCommentSet = false;
    skipWhitespaceAndComments();
    tokenLocation.location = cursor;
    kind = matchNextToken();

    if (record != nullptr)
        recordCurrentToken();
}

void Tok::recordTo (CutTokens* list)
{
    record = list;

    // The current token goes in first, because replayFrom() matches the list's first entry against
    // the reader's current token.
    if (record != nullptr)
        recordCurrentToken();
}

void Tok::recordCurrentToken()
{
    auto& t = record->emplace_back();
    t.kind = kind;
    t.start = tokenLocation.location;
    t.end = cursor;

    if (kind == TokenTypes::identifier)
    {
        t.identifier = identifier;
        t.value = value;
    }
    else if (kind == TokenTypes::literal)
    {
        t.value = value;
    }

    if (docCommentSet)
    {
        t.setsDocComment = true;
        t.docComment = docComment;
    }
}

bool Tok::replayFrom (const CutTokens& list)
{
    // Positions are compared as addresses, so both tokenisers have to share the same string data;
    // an equal text in another buffer is refused.
    if (list.empty() || list.front().kind != kind || list.front().start != tokenLocation.location
        || list.front().end != cursor)
        return false;

    replay = &list;
    // Entry 0 is the token already current, so the next advance() takes entry 1.
    replayIndex = 1;
    return true;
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

    // Taken before expect(), which advances and may overwrite identifier with the next name. For
    // any other kind expect() raises, so the empty id is never returned.
    if (kind == TokenTypes::identifier)
        id = identifier;

    expect (TokenTypes::identifier);
    return id;
}

static bool isIdentifierStart (juce::juce_wchar c) noexcept
{
    if (c < 128)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';

    return juce::CharacterFunctions::isLetter (c);
}

static bool isIdentifierBody (juce::juce_wchar c) noexcept
{
    return isIdentifierStart (c) || (c >= '0' && c <= '9');
}

static bool isAsciiIdentifierBody (char c) noexcept
{
    // Any byte of a longer UTF-8 character fails these ranges, whether char is signed or not, so a
    // scan with this test stops right before such a character.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void Tok::skipWhitespaceAndComments()
{
    for (;;)
    {
        {
            // Blanks are ASCII: skipped byte by byte.
            auto* p = cursor.getAddress();

            while ((*p >= 9 && *p <= 13) || *p == ' ')
                ++p;

            cursor = juce::String::CharPointerType (p);
        }

        auto c = *cursor;

        if (c == '/')
        {
            auto next = cursor;
            ++next;

            if (*next == '/')
            {
                // Up to the line break or the end; no byte of a longer UTF-8
                // character is a line break, so the bytes are searched as they are.
                auto* p = cursor.getAddress();

                while (*p != 0 && *p != '\n')
                    ++p;

                cursor = juce::String::CharPointerType (p);
                continue;
            }

            if (*next == '*')
            {
                // Makes an unterminated comment be reported at its opening and not at the token
                // before it.
                tokenLocation.location = cursor;

                // The comment's text up to its first "*/" decides the doc text.
                auto firstClose = juce::CharacterFunctions::find (cursor, juce::CharPointer_ASCII ("*/"));
                const juce::String commentText (cursor, firstClose);
                auto docStart = commentText.indexOf ("/**");
                docComment = docStart >= 0 ? commentText.substring (docStart + 3).trim() : juce::String();
                docCommentSet = true;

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
    // Byte by byte: the token's characters are ASCII, so the text cannot
    // match through a longer character, and a mismatch at the text's end
    // stops the comparison before it.
    auto* text = cursor.getAddress();

    for (size_t i = 0; i < len; ++i)
        if (text[i] != name[i])
            return false;

    cursor = juce::String::CharPointerType (text + len);
    return true;
}

namespace
{
/** For each ASCII character, the index of the first operator that starts
    with it, or -1; the operators of one first character follow each other. */
struct OperatorStarts
{
    OperatorStarts()
    {
        std::fill (std::begin (first), std::end (first), -1);
        auto* ops = TokenTypes::getOperators (numOperators);

        // Runs backwards so that the lowest index is written last and remains: '=' ends up at
        // "===", with "==" and "=" following it.
        for (int i = numOperators; --i >= 0;)
        {
            first[(unsigned char) ops[i][0]] = i;
            lengths[i] = std::strlen (ops[i]);
        }
    }

    int first[128];
    // Has to hold at least as many entries as the operator table.
    size_t lengths[64] {};
    int numOperators = 0;
};

// Filled during static initialisation and only read afterwards, so a tokeniser must not be made
// before that.
const OperatorStarts operatorStarts;
} // namespace

Tok::Kind Tok::matchNextToken()
{
    const auto c = *cursor;

    if (isIdentifierStart (c))
    {
        // ASCII names are scanned byte by byte; a longer character hands
        // over to the character-wise scan.
        auto end = cursor;

        if (c < 128)
        {
            auto* p = cursor.getAddress() + 1;

            while (isAsciiIdentifierBody (*p))
                ++p;

            // Steps back to the last ASCII character so that the pre-increment below decodes the
            // following one whole. In "naïve" the byte scan stops at "ï", end goes back to the
            // "a", and the slower loop carries on through "ï", "v" and "e".
            end = juce::String::CharPointerType (p - 1);

            if ((unsigned char) *p >= 128)
                while (isIdentifierBody (*++end)) {}
            else
                ++end;
        }
        else
        {
            while (isIdentifierBody (*++end)) {}
        }

        const auto len = (int) (end - cursor);
        const auto* text = cursor.getAddress();

        // A keyword is ASCII: an identifier of as many bytes that matches
        // one byte for byte is that keyword.
        for (auto k : TokenTypes::getKeywords (len))
        {
            if (k[0] == text[0] && std::memcmp (text, k, (size_t) len) == 0)
            {
                cursor = end;
                return k;
            }
        }

        if (skimNames)
        {
            // Only the place in the text is kept; identifier and value still hold what an earlier
            // token left there.
            skimmedName = text;
            skimmedNameLength = (size_t) len;
            valueIsSkimmedName = true;
        }
        else
        {
            identifier = IdentifierCache::get (text, (size_t) len);
            value = identifier.toString();
        }

        cursor = end;
        return TokenTypes::identifier;
    }

    if (c >= '0' && c <= '9')
    {
        // The order matters: the octal reader would take just the 0 of "0x1F" or "0.5", so hex and
        // float are tried first. The decimal reader accepts whatever is left.
        if (parseHexLiteral() || parseFloatLiteral() || parseOctalLiteral() || parseDecimalLiteral())
        {
            valueIsSkimmedName = false;
            return TokenTypes::literal;
        }
    }

    if (c == '"' || c == '\'')
    {
        parseStringLiteral (c);
        valueIsSkimmedName = false;
        return TokenTypes::literal;
    }

    // Tried before the operators, so ".5" is a number. Without a digit after the point the reader
    // leaves the cursor alone and the dot operator matches.
    if (c == '.' && parseFloatLiteral())
    {
        valueIsSkimmedName = false;
        return TokenTypes::literal;
    }

    int numOperators = 0;
    auto operators = TokenTypes::getOperators (numOperators);

    // Only the operators that start with this character are compared, in the
    // order they are tried.
    if (c > 0 && c < 128)
        if (auto i = operatorStarts.first[c]; i >= 0)
            for (; i < numOperators && (juce::juce_wchar) operators[i][0] == c; ++i)
                if (matchToken (operators[i], operatorStarts.lengths[i]))
                    return operators[i];

    // The cursor does not move past the end, so further calls give eof again.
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
        // For "0x1F" this gives 1, then 1 * 16 + 15 = 31.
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

    // Plain whole numbers are refused here, so that the octal or decimal reader stores them as
    // integers instead of doubles.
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
        // In "0e999" the first nonzero digit lies behind the "e", so the mantissa counts as zero.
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
            // Checked before multiplying by 8, since a value above this bound would lose its top
            // bits. "017" gives 1, then 1 * 8 + 7 = 15; a lone "0" ends at once with 0.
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

    // Moves the cursor itself and always succeeds, so it relies on the caller having seen a digit
    // and on being tried last.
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

bool Tok::parseStringLiteral (juce::juce_wchar quote)
{
    // A text of plain ASCII up to its closing quote is taken as it stands;
    // escapes, longer characters and a missing end go through the reader.
    auto* start = cursor.getAddress() + 1;
    auto* end = start;

    auto isPlain = [quote] (char c)
    {
        // Compared as unsigned, because with a signed char the bytes of longer characters would be
        // negative and pass the test below 128.
        const auto byte = static_cast<unsigned char> (c);
        return byte != 0 && byte < 128 && byte != (unsigned char) quote && byte != '\\';
    };

    while (isPlain (*end))
        ++end;

    if (*end == (char) quote)
    {
        value = juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (end));
        cursor = juce::String::CharPointerType (end + 1);
        return true;
    }

    // The cursor still stands at the opening quote, so this reader starts over with the whole
    // literal and moves the cursor itself.
    auto r = juce::JSON::parseQuotedString (cursor, value);

    if (r.failed())
        fail (r.getErrorMessage());

    return true;
}

} // namespace taiv
