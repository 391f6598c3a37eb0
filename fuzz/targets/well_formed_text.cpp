// Any bytes taken as text, differentially: the engine's well-formed text of
// them (core/util/WellFormedText.h) and every way JUCE makes a text of bytes
// taken as UTF-8 (its fixed copy) against ICU's conversion with U+FFFD for
// each ill-formed piece, and against JUCE's own reading of a file's bytes
// where that gives a well-formed text, which must read byte for byte the
// same. Its check of a sequence agrees with ICU's on which bytes are
// well-formed UTF-8. The bytes as UTF-16 code units escaped in a JSON text,
// read by JUCE's JSON reader with their surrogate pairs joined as ICU joins
// them.
#include "fuzz/FuzzTarget.h"
#include "fuzz/WellFormedText.h"

#include "core/util/Utf8.h"
#include "core/util/WellFormedText.h"

#include <cstring>
#include <string>
#include <vector>

#include <unicode/ustring.h>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_well_formed_text
{
/** ICU's UTF-8 of UTF-16 code units, each lone surrogate U+FFFD. */
std::string utf8OfUnits (const std::u16string& units)
{
    std::vector<char> out (units.size() * 3 + 1);
    int32_t length = 0, substitutions = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8WithSub (out.data(), (int32_t) out.size(), &length, units.data(), (int32_t) units.size(), 0xfffd,
                        &substitutions, &error);

    if (U_FAILURE (error))
        __builtin_trap();

    return std::string (out.data(), (size_t) length);
}

/** ICU's reading of bytes as UTF-8, each ill-formed piece U+FFFD, as UTF-8;
    `wellFormed` says whether it replaced none. */
std::string utf8OfBytes (const char* bytes, size_t n, bool& wellFormed)
{
    std::vector<UChar> units (n + 1);
    int32_t length = 0, substitutions = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8WithSub (units.data(), (int32_t) units.size(), &length, bytes, (int32_t) n, 0xfffd, &substitutions, &error);

    if (U_FAILURE (error))
        __builtin_trap();

    wellFormed = substitutions == 0;
    return utf8OfUnits (std::u16string (units.data(), units.data() + length));
}

std::string bytesOf (const juce::String& text)
{
    return text.toRawUTF8();
}

int run (const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;

    const auto* chars = reinterpret_cast<const char*> (data);
    const std::string bytes (chars, size);

    // A text ends at a zero byte for JUCE and every reader of it.
    const auto visible = strnlen (chars, size);
    bool wellFormed = false;
    const auto icu = utf8OfBytes (chars, visible, wellFormed);

    if (taiv::utf8::isValid (chars, visible) != wellFormed || (wellFormed && icu != std::string (chars, visible)))
        __builtin_trap();

    const auto replaced = taiv::utf8::withReplacements (chars, size);
    taiv::fuzz::requireWellFormed (replaced);

    if (bytesOf (replaced) != icu)
        __builtin_trap();

    // Every way JUCE makes a text of bytes taken as UTF-8 makes ICU's text of
    // them, up to their first zero byte.
    const juce::String made[] = {
        juce::String (juce::CharPointer_UTF8 (chars), juce::CharPointer_UTF8 (chars + size)),
        juce::String (juce::CharPointer_UTF8 (bytes.c_str())),
        juce::String (juce::CharPointer_UTF8 (bytes.c_str()), size),
        juce::String::fromUTF8 (chars, (int) size),
        juce::String (bytes),
        juce::String (juce::StringRef (bytes.c_str())),
        juce::MemoryBlock (data, size).toString(),
        juce::String() + bytes.c_str(),
    };

    for (const auto& text : made)
    {
        taiv::fuzz::requireWellFormed (text);

        if (bytesOf (text) != icu || text.getNumBytesAsUTF8() != icu.size()
            || bytesOf (taiv::utf8::wellFormed (text)) != icu)
            __builtin_trap();
    }

    // A count of characters takes as many of ICU's, a piece replaced one.
    const auto count = size > 0 ? (size_t) data[0] : 0;
    const auto counted = juce::String (juce::CharPointer_UTF8 (bytes.c_str()), count);

    if (counted != juce::String::fromUTF8 (icu.data(), (int) icu.size()).substring (0, (int) count))
        __builtin_trap();

    // Code units as "\\u" escapes of a quoted text, read by JUCE's JSON
    // reader: its pairs of halves joined as ICU joins them, a lone half U+FFFD.
    {
        std::u16string units;
        juce::String quoted ("\"");

        for (size_t i = 0; i + 1 < size; i += 2)
        {
            const auto unit = (char16_t) (data[i] | (data[i + 1] << 8));

            if (unit != 0)
            {
                units += unit;
                quoted << "\\u" << juce::String::toHexString ((int) unit).paddedLeft ('0', 4);
            }
        }

        quoted << "\"";
        auto p = quoted.getCharPointer();
        juce::var read;

        if (juce::JSON::parseQuotedString (p, read).failed())
            __builtin_trap();

        const auto text = read.toString();
        taiv::fuzz::requireWellFormed (text);

        if (bytesOf (text) != utf8OfUnits (units))
            __builtin_trap();
    }

    // The text of a file's bytes: JUCE's where that is well-formed, else
    // ICU's of the UTF-16 units after a mark, or of the UTF-8 after a mark.
    const auto text = taiv::utf8::textOfData (data, size);
    taiv::fuzz::requireWellFormed (text);
    // JUCE reads the byte after a lone byte-order mark: its copy ends in a zero.
    const std::string terminated (chars, size);
    const auto theirs = size > 0 ? juce::String::createStringFromData (terminated.c_str(), (int) size) : juce::String();
    const auto* theirBytes = theirs.toRawUTF8();

    if (taiv::utf8::isValid (theirBytes, std::strlen (theirBytes)))
    {
        if (bytesOf (text) != theirBytes)
            __builtin_trap();

        return 0;
    }

    const bool littleEndian = size >= 2 && data[0] == 0xff && data[1] == 0xfe;
    const bool bigEndian = size >= 2 && data[0] == 0xfe && data[1] == 0xff;

    if (littleEndian || bigEndian)
    {
        std::u16string units;

        for (size_t i = 2; i + 1 < size; i += 2)
        {
            const auto unit = (char16_t) (bigEndian ? (data[i] << 8) | data[i + 1] : data[i] | (data[i + 1] << 8));

            if (unit == 0)
                break;

            units += unit;
        }

        if (bytesOf (text) != utf8OfUnits (units))
            __builtin_trap();

        return 0;
    }

    const auto skip = size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
    const auto afterMark = utf8OfBytes (chars + skip, strnlen (chars + skip, size - (size_t) skip), wellFormed);

    if (bytesOf (text) != afterMark)
        __builtin_trap();

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    const std::pair<const char*, std::string> seeds[] = {
        { "ascii", "plain text" },
        { "utf8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5" },
        { "utf8_mark", "\xef\xbb\xbf" "ok" },
        { "windows_1252", "caf\xe9 \x80" },
        { "overlong_zero", "ab\xc0\x80" "cd" },
        { "overlong_three", "ab\xe0\x80\x80" "cd" },
        { "surrogate", "ab\xed\xa0\x80" "cd" },
        { "overlong_four", "ab\xf0\x80\x80\x80" },
        { "above_the_last", "ab\xf4\x90\x80\x80" },
        { "cut_short", "ab\xe2\x82 cd\xf0\x9f\x8e" },
        { "zero_inside", std::string ("ab\0\xc0\x80", 5) },
        { "utf16_pair", std::string ("\xff\xfe=\xd8\x00\xde!\0", 8) },
        { "utf16_big_endian", std::string ("\xfe\xff\xd8=\xde\x00", 6) },
        { "utf16_lone_halves", std::string ("\xff\xfe\x00\xdc" "a\0\x00\xd8", 8) },
    };

    for (const auto& [name, bytes] : seeds)
        sink (name, juce::MemoryBlock (bytes.data(), bytes.size()));
}

TAIV_FUZZ_TARGET ("well_formed_text", run, writeSeeds)
} // namespace fuzz_well_formed_text
