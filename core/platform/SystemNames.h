#pragma once

#include "core/util/Utf8Sequence.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <string>

/** Names the system hands over (a file's name, a link's target, a real path,
    the environment, a program's arguments) are bytes, and need not be UTF-8:
    a file copied from an older system may carry a Latin-1 name. JUCE makes a
    text of a bare pointer by counting the characters it decodes and then
    copying every byte, so a byte that begins no sequence overflows the text.

    Here every name becomes a well-formed text, and the text back into the same
    bytes, so a file with any name is listed, opened, renamed and deleted: UTF-8
    reads as it is, and each byte of no well-formed sequence stands as the
    private-use character U+10FF00 + byte (U+10FF80 to U+10FFFF; a Latin-1 "à",
    byte E0, reads as U+10FFE0, which no font draws). A name that holds one of
    those characters itself has each byte of it taken so too, so that no two
    names read alike. The other way, a text whose characters that stand for
    bytes make, with the rest, bytes that read as another text (U+10FFC3
    U+10FFA9 make "\xc3\xa9", "é") is the text of no name: it is handed to
    the system as a path no call finds, so that each name is one file and
    each file one name.
    JUCE's file functions (compiled from fixed copies that use this) and the
    engine's own calls of the system turn such text back into its bytes.
    Header-only, for those copies; any thread but the audio thread. */
namespace taiv::platform
{

namespace systemNames
{
/** Whether the sequence of `length` bytes at s is one of the characters
    that stand for bytes (F4 8F BE/BF xx). */
inline bool standsForAByte (const uint8_t* s, size_t length) noexcept
{
    return length == 4 && s[0] == 0xf4 && s[1] == 0x8f && (s[2] & 0xfe) == 0xbe && (s[3] & 0xc0) == 0x80;
}
} // namespace systemNames

/** The text of a name of up to numBytes bytes; it ends at a zero byte. */
inline juce::String textOfSystemName (const char* bytes, size_t numBytes)
{
    if (bytes == nullptr)
        return {};

    numBytes = ::strnlen (bytes, numBytes);
    const auto* s = reinterpret_cast<const uint8_t*> (bytes);
    std::string text;
    size_t copied = 0; // the bytes before it are in text already

    for (size_t i = 0; i < numBytes;)
    {
        const auto length = utf8::sequenceLength (s + i, numBytes - i);

        if (length != 0 && ! systemNames::standsForAByte (s + i, length))
        {
            i += length;
            continue;
        }

        text.append (bytes + copied, i - copied);

        for (const auto end = i + (length == 0 ? 1 : length); i < end; ++i)
        {
            // U+10FF00 + byte, written as UTF-8.
            const auto b = s[i];
            const char character[] { (char) 0xf4, (char) 0x8f, (char) (0xbc | (b >> 6)), (char) (0x80 | (b & 0x3f)) };
            text.append (character, sizeof (character));
        }

        copied = i;
    }

    if (copied == 0)
        return juce::String::fromUTF8 (bytes, (int) juce::jmin (numBytes, (size_t) std::numeric_limits<int>::max()));

    text.append (bytes + copied, numBytes - copied);
    return juce::String::fromUTF8 (text.data(), (int) juce::jmin (text.size(), (size_t) std::numeric_limits<int>::max()));
}

/** The text of a zero-terminated name; empty for none. */
inline juce::String textOfSystemName (const char* zeroTerminated)
{
    return zeroTerminated != nullptr ? textOfSystemName (zeroTerminated, std::strlen (zeroTerminated)) : juce::String();
}

/** The text of a name given with its bytes %-escaped (a file's URI in the
    list another program hands over with a drop, "/Samples%E9" after its
    "file://"): each "%XX" the byte it stands for, the rest its own bytes,
    read as any other name. Defined below SystemName. */
inline juce::String textOfEscapedSystemName (const juce::String& escaped);

/** The bytes a text names on the system, zero-terminated, held while this
    lives: it stands where a path's UTF-8 is handed to the system, as
    `open (SystemName (path), ...)`. A text without the characters that stand
    for bytes is handed over as it is, without a copy; one that is the text of
    no name (above) as a path whose first level is longer than any file
    system takes, which every call refuses (a loader takes an empty name for
    the program itself). */
class SystemName
{
public:
    explicit SystemName (const juce::String& text)
        : original (text)
    {
        const auto* s = reinterpret_cast<const uint8_t*> (text.toRawUTF8());
        const auto numBytes = text.getNumBytesAsUTF8();

        if (std::memchr (s, 0xf4, numBytes) == nullptr)
            return;

        converted = true;
        bytes.reserve (numBytes);

        for (size_t i = 0; i < numBytes;)
        {
            if (s[i] == 0xf4 && numBytes - i >= 4 && systemNames::standsForAByte (s + i, 4))
            {
                bytes.push_back ((char) (0x80 | ((s[i + 2] & 1) << 6) | (s[i + 3] & 0x3f)));
                i += 4;
            }
            else
            {
                bytes.push_back ((char) s[i++]);
            }
        }

        if (textOfSystemName (bytes.data(), bytes.size()) != original)
        {
            bytes = "/" + std::string (256, '?');
            named = false;
        }
    }

    const char* get() const noexcept { return converted ? bytes.c_str() : original.toRawUTF8(); }
    operator const char*() const noexcept { return get(); }

    /** The length in bytes, without the terminator. */
    size_t size() const noexcept { return converted ? bytes.size() : original.getNumBytesAsUTF8(); }

    /** False for the text of no name, which names nothing on the system. */
    bool namesAFile() const noexcept { return named; }

private:
    juce::String original;
    std::string bytes;
    bool converted = false;
    bool named = true;
};

inline juce::String textOfEscapedSystemName (const juce::String& escaped)
{
    const SystemName raw (escaped);
    const auto* s = raw.get();
    const auto size = raw.size();
    std::string bytes;
    bytes.reserve (size);

    const auto digit = [] (char c) { return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (uint8_t) c); };

    for (size_t i = 0; i < size; ++i)
    {
        if (s[i] == '%' && i + 2 < size && digit (s[i + 1]) >= 0 && digit (s[i + 2]) >= 0)
        {
            bytes += (char) ((digit (s[i + 1]) << 4) | digit (s[i + 2]));
            i += 2;
        }
        else
        {
            bytes += s[i];
        }
    }

    return textOfSystemName (bytes.data(), bytes.size());
}

} // namespace taiv::platform
