/*
 * Turns text into numbers and back where a plain digit-by-digit sum could overflow. The double
 * reader copies the leading number into a string of its own for std::from_chars, and isNumber
 * walks a similar grammar but demands that nothing is left over. The whole-number readers all end
 * in readInt64, which saturates instead of wrapping. juceReadsSafely returns no number: it repeats
 * the sums of JUCE's readers to see whether they would fail. No state is kept between calls.
 */
#include "core/util/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace taiv::numberText
{

namespace
{
bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// The word must be given in lower case, as only the text is folded. A text that ends early stops
// the walk, because its null differs from the letter due.
bool startsWithWord (juce::String::CharPointerType p, const char* word) noexcept
{
    for (; *word != 0; ++word, ++p)
        if (juce::CharacterFunctions::toLowerCase (*p) != (juce::juce_wchar) *word)
            return false;

    return true;
}
} // namespace

double readDouble (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    if (startsWithWord (p, "nan"))
        return std::numeric_limits<double>::quiet_NaN();

    if (startsWithWord (p, "inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    // The number's characters, and the decimal order of its first significant
    // digit, which tells an overflow from an underflow.
    std::string number;
    // "123" ends with order 3 and "0.001" with -2, as zeros before the first significant digit
    // count only after the point.
    juce::int64 order = 0;
    bool significant = false, anyDigit = false;

    for (; isDigit (*p); ++p)
    {
        anyDigit = true;
        significant = significant || *p != '0';

        if (significant)
            ++order;

        number += (char) *p;
    }

    if (*p == '.')
    {
        number += '.';

        for (++p; isDigit (*p); ++p)
        {
            anyDigit = true;

            if (! significant && *p == '0')
                --order;

            significant = significant || *p != '0';
            number += (char) *p;
        }
    }

    if (! anyDigit)
        return 0.0;

    // The "e" counts only with a digit behind it, so "5e" and "5e+" both read as 5.
    if ((*p == 'e' || *p == 'E') && (isDigit (p[1]) || ((p[1] == '-' || p[1] == '+') && isDigit (p[2]))))
    {
        ++p;
        const bool negativeExponent = *p == '-';

        if (*p == '-' || *p == '+')
            ++p;

        // Far beyond any double's exponent: more digits change nothing.
        juce::int64 exponent = 0;

        for (; isDigit (*p); ++p)
            exponent = juce::jmin ((juce::int64) 1000000, exponent * 10 + (*p - '0'));

        exponent = negativeExponent ? -exponent : exponent;
        order += exponent;
        number += 'e';
        number += std::to_string (exponent);
    }

    double value = 0.0;
    const auto [end, error] = std::from_chars (number.data(), number.data() + number.size(), value);
    juce::ignoreUnused (end);

    // A range error leaves the value unset and does not tell which end was passed. "1e400" has
    // order 401 and becomes infinity; "1e-400" has order -399 and becomes zero.
    if (error == std::errc::result_out_of_range)
        value = significant && order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (error != std::errc())
        value = 0.0;

    // The sign is applied last because from_chars accepts no leading "+"; "-0" gives negative
    // zero.
    return negative ? -value : value;
}

bool isNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();

    if (*p == '-' || *p == '+')
        ++p;

    // The first word that fits decides, so "infinity" must come before "inf", which would find
    // "inity" left over and answer false.
    for (const auto* word : { "nan", "infinity", "inf" })
        if (startsWithWord (p, word))
            return p[(int) std::strlen (word)] == 0;

    bool anyDigit = false;

    for (; isDigit (*p); ++p)
        anyDigit = true;

    if (*p == '.')
        for (++p; isDigit (*p); ++p)
            anyDigit = true;

    if (! anyDigit)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '-' || *p == '+')
            ++p;

        // Stricter than readDouble: "1e" is no number here, though readDouble takes its 1.
        if (! isDigit (*p))
            return false;

        while (isDigit (*p))
            ++p;
    }

    return *p == 0;
}

juce::int64 readInt64 (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    // The magnitude saturates one past the positive range, where the negative one ends.
    constexpr auto limit = (juce::uint64) std::numeric_limits<juce::int64>::max() + 1;
    juce::uint64 magnitude = 0;

    for (; isDigit (*p); ++p)
    {
        const auto digit = (juce::uint64) (*p - '0');
        // The test comes before the multiplication, so the sum cannot wrap. After
        // 922337203685477580 a digit 8 gives exactly the limit and a 9 is set to it; once there,
        // further digits keep it there.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }

    // The lowest value is returned directly, since its magnitude has no positive int64 to negate.
    if (negative)
        return magnitude >= limit ? std::numeric_limits<juce::int64>::min() : -(juce::int64) magnitude;

    return magnitude >= limit ? std::numeric_limits<juce::int64>::max() : (juce::int64) magnitude;
}

int readInt (const juce::String& text)
{
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(), readInt64 (text));
}

int readTrailingInt (const juce::String& text)
{
    const auto begin = text.getCharPointer();
    const auto end = begin.findTerminatingNull();
    auto start = end;

    // Stepping back before reading skips the terminating null, and reaching the beginning ends the
    // walk for a text of digits alone.
    for (auto p = end; p > begin;)
    {
        if (! isDigit (*--p))
            break;

        start = p;
    }

    if (start == end)
        return 0;

    // The check against the beginning keeps the step back inside the text. "A-5" gives -5.
    if (auto before = start; start > begin && *--before == '-')
        start = before;

    return readInt (juce::String (start, end));
}

bool juceReadsSafely (const juce::String& text)
{
    const auto start = text.getCharPointer().findEndOfWhitespace();

    // The int readers negate the wrapped magnitude of a negative text: the
    // lowest int (or int64) cannot be negated.
    if (*start == '-')
    {
        juce::uint32 low = 0;
        juce::uint64 wide = 0;

        for (auto p = start + 1; isDigit (*p); ++p)
        {
            // Unsigned sums wrap as defined, so longer texts that wrap onto the lowest value are
            // caught too: "-6442450944" leaves 0x80000000 in the 32-bit sum.
            low = low * 10 + (juce::uint32) (*p - '0');
            wide = wide * 10 + (juce::uint64) (*p - '0');
        }

        if (low == 0x80000000u || wide == 0x8000000000000000ull)
            return false;
    }

    // The double reader keeps the exponent in an int: ten significant digits can overflow it.
    auto p = start;

    if (*p == '-' || *p == '+')
        ++p;

    bool anyDigit = false, point = false;

    for (;; ++p)
    {
        if (isDigit (*p))
            anyDigit = true;
        else if (*p == '.' && ! point)
            point = true;
        else
            break;
    }

    if (! anyDigit || (*p != 'e' && *p != 'E'))
        return true;

    ++p;

    if (*p == '-' || *p == '+')
        ++p;

    // Leading zeros add nothing to the exponent's sum, so "1e0000000005" counts one digit.
    while (*p == '0')
        ++p;

    int numDigits = 0;

    for (; isDigit (*p); ++p)
        ++numDigits;

    // Nine digits reach at most 999999999, which fits an int. Ten are refused even where they
    // would fit, as in 1000000000.
    return numDigits < 10;
}

juce::String toText (const juce::var& value)
{
    if (value.isDouble() && std::isnan ((double) value))
        return "nan";

    return value.toString();
}

juce::String toText (double value, int numberOfDecimals)
{
    if (std::isnan (value))
        return "nan";

    // Must precede the formatting below, which is left with finite values only.
    if (std::isinf (value))
        return value < 0 ? "-inf" : "inf";

    // JUCE writes into a 48-character buffer: more places than it holds never show.
    constexpr int mostDecimals = 48;
    return juce::String (value, juce::jlimit (0, mostDecimals, numberOfDecimals));
}

} // namespace taiv::numberText
