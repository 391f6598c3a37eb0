#pragma once

#include <juce_core/juce_core.h>

namespace taiv::test
{

/** A file name as long as many a user's: 83 Japanese characters of three
    bytes each and a four-byte extension, 253 bytes in all, which every file
    system takes (255 at the most). */
inline juce::String japaneseNameOf253Bytes (const juce::String& extension)
{
    jassert (extension.getNumBytesAsUTF8() == 4);
    juce::String name;

    for (int i = 0; i < 83; ++i)
        name << juce::String::charToString ((juce::juce_wchar) (0x3042 + i % 80));

    return name + extension;
}

} // namespace taiv::test
