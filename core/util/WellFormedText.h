#pragma once

#include "core/util/Utf8Sequence.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <limits>
#include <string>

/** JUCE makes a text of bytes with a length (String::fromUTF8, the readers
    of streams, files and chunks) by copying the bytes as they are, and later
    copies of such a text count the characters they decode and then copy
    every byte: an overlong form or a byte that continues nothing decodes
    short, and the copy writes past the new text. Bytes from outside that are
    taken as text become one here: well-formed UTF-8 as JUCE makes it, each
    piece of no well-formed sequence as U+FFFD. Header-only, for JUCE's fixed
    copies too; any thread but the audio thread. */
namespace taiv::utf8
{

namespace replacement
{
/** The bytes with each piece of no well-formed sequence as U+FFFD in `out`;
    false (and `out` untouched) when they are well-formed. */
inline bool replaceIllFormed (const char* bytes, size_t numBytes, std::string& out)
{
    const auto* s = reinterpret_cast<const uint8_t*> (bytes);
    size_t copied = 0; // the bytes before it are in out already
    bool replaced = false;

    for (size_t i = 0; i < numBytes;)
    {
        if (const auto length = sequenceLength (s + i, numBytes - i); length != 0)
        {
            i += length;
            continue;
        }

        if (! replaced)
            out.reserve (numBytes + 8);

        out.append (bytes + copied, i - copied);
        out.append ("\xef\xbf\xbd");
        i += maximalSubpartLength (s + i, numBytes - i);
        copied = i;
        replaced = true;
    }

    if (replaced)
        out.append (bytes + copied, numBytes - copied);

    return replaced;
}

inline juce::String fromUTF8 (const char* bytes, size_t numBytes)
{
    return juce::String::fromUTF8 (bytes, (int) juce::jmin (numBytes, (size_t) std::numeric_limits<int>::max()));
}
} // namespace replacement

/** The text of the bytes: well-formed UTF-8 exactly as String::fromUTF8
    makes it, each piece of no well-formed sequence as one U+FFFD (a sequence
    cut short is one, an overlong form or a surrogate one for each byte). */
inline juce::String withReplacements (const char* bytes, size_t numBytes)
{
    if (bytes == nullptr)
        return {};

    std::string replaced;

    if (replacement::replaceIllFormed (bytes, numBytes, replaced))
        return replacement::fromUTF8 (replaced.data(), replaced.size());

    return replacement::fromUTF8 (bytes, numBytes);
}

/** A text JUCE made of outside bytes: itself when it is well-formed, else
    with its ill-formed pieces replaced as above. */
inline juce::String wellFormed (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    std::string replaced;

    if (replacement::replaceIllFormed (raw, std::strlen (raw), replaced))
        return replacement::fromUTF8 (replaced.data(), replaced.size());

    return text;
}

namespace replacement
{
inline void appendUtf8 (std::string& text, juce::juce_wchar c)
{
    char bytes[4] {};
    juce::CharPointer_UTF8 p (bytes);
    p.write (c);
    text.append (bytes, (size_t) (p.getAddress() - bytes));
}

/** UTF-16 code units as JUCE reads them after a byte-order mark, up to the
    first zero unit (where JUCE's text ends), a pair of surrogates as the
    character it stands for and a lone half as U+FFFD. */
inline juce::String textOfUtf16 (const uint8_t* units, size_t numUnits, bool bigEndian)
{
    std::string text;
    text.reserve (numUnits);

    const auto unitAt = [&] (size_t i) -> juce::juce_wchar
    {
        const auto* u = units + 2 * i;
        return bigEndian ? (juce::juce_wchar) ((u[0] << 8) | u[1]) : (juce::juce_wchar) (u[0] | (u[1] << 8));
    };

    for (size_t i = 0; i < numUnits; ++i)
    {
        auto c = unitAt (i);

        if (c == 0)
            break;

        if (c >= 0xd800 && c <= 0xdfff)
        {
            const auto low = i + 1 < numUnits ? unitAt (i + 1) : 0;

            if (c <= 0xdbff && low >= 0xdc00 && low <= 0xdfff)
            {
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                ++i;
            }
            else
            {
                c = 0xfffd;
            }
        }

        appendUtf8 (text, c);
    }

    return fromUTF8 (text.data(), text.size());
}
} // namespace replacement

/** The text of a file's, a stream's or a chunk's bytes, read as
    String::createStringFromData reads them (UTF-16 after its byte-order
    mark, else UTF-8 after an optional mark, else Windows-1252 where JUCE
    finds no UTF-8) but always well-formed: every text JUCE reads
    well-formed reads the same, a UTF-16 surrogate pair is the character it
    stands for, and a lone half, like each piece JUCE takes as UTF-8 though
    it is none (an overlong form, a surrogate), is U+FFFD. */
inline juce::String textOfData (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const uint8_t*> (data);

    if (bytes == nullptr || numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max())
        return {};

    // One byte is one character of Latin-1, as JUCE reads it.
    if (numBytes == 1)
        return juce::String::createStringFromData (data, 1);

    const bool bigEndian = juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes);

    if (bigEndian || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
        return replacement::textOfUtf16 (bytes + 2, numBytes / 2 - 1, bigEndian);

    const auto* start = reinterpret_cast<const char*> (bytes);
    auto size = numBytes;

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        start += 3;
        size -= 3;
    }

    if (juce::CharPointer_UTF8::isValidString (start, (int) size))
        return withReplacements (start, size);

    // JUCE's Windows-1252, which gives a character for every byte.
    return juce::String::createStringFromData (data, (int) numBytes);
}

/** The text of a block's bytes (MemoryBlock::toString, well-formed). */
inline juce::String withReplacements (const juce::MemoryBlock& block)
{
    return withReplacements (static_cast<const char*> (block.getData()), block.getSize());
}

} // namespace taiv::utf8
