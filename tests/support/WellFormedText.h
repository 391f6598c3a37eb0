#pragma once

#include "core/util/Utf8.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace taiv::test
{

/** Bytes from outside that are no UTF-8, as a reader meets them: an overlong
    zero (C0 80, which JUCE decodes as the end of the text), an overlong
    three-byte zero, a surrogate half (ED A0 80), a four-byte overlong and a
    sequence cut short inside the text. Each is followed by a long run of
    ASCII, which a copy that counted only up to the bad bytes writes past its
    block. */
struct IllFormedBytes
{
    const char* what;
    std::string bytes;
};

inline std::vector<IllFormedBytes> illFormedBytes()
{
    const std::string tail (300, 'x');

    return {
        { "an overlong zero (C0 80)", "Pad \xc0\x80" + tail },
        { "an overlong three-byte zero (E0 80 80)", "Pad \xe0\x80\x80" + tail },
        { "a surrogate half (ED A0 80)", "Pad \xed\xa0\x80" + tail },
        { "a four-byte overlong (F0 80 80 80)", "Pad \xf0\x80\x80\x80" + tail },
        { "a sequence cut short (E2 82)", "Pad \xe2\x82 " + tail },
    };
}

/** The text JUCE makes of bytes taken as UTF-8 (String::fromUTF8): in its
    fixed copy well-formed, each piece of no UTF-8 U+FFFD. */
inline juce::String textAsJuceMakesIt (const std::string& bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
}

/** A text that is no UTF-8, as JUCE still makes one of characters (never of
    bytes): a lone surrogate half between the two texts, written as its three
    bytes (ED A0 80). */
inline juce::String textWithASurrogateHalf (const juce::String& before, const juce::String& after)
{
    const std::u32string half (1, (char32_t) 0xd800);
    return before + juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (half.c_str()))) + after;
}

/** Whether the text's bytes, up to its terminator, are well-formed UTF-8 (its
    size in bytes as JUCE counts it stops at an overlong zero). */
inline bool isWellFormed (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    return utf8::isValid (raw, std::strlen (raw));
}

/** The text of characters given as UTF-32. */
inline juce::String textOfCharacters (const std::u32string& characters)
{
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (characters.c_str())));
}

/** Copies each text as JUCE copies a text it takes as a StringRef, in a child
    process: a copy of bytes that are no UTF-8 counts their characters by
    decoding and then copies every byte, past the block it made. The child
    must end with every copy equal to its text, without the process's static
    destructors (std::_Exit), as every child of the tests. */
inline void expectCopiedSafely (const std::vector<juce::String>& texts)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
        {
            bool same = true;

            for (const auto& text : texts)
            {
                const juce::String copy (juce::StringRef { text });
                same = same && copy == text;
            }

            std::_Exit (same ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

} // namespace taiv::test
