#pragma once

#include <juce_core/juce_core.h>

namespace taiv::fuzz
{

/** A zip archive of the named entries, as JUCE's writer makes it, each
    holding "content of <name>" that many times. */
inline juce::MemoryBlock zipOf (const juce::StringArray& names, int compression, int repeats = 1)
{
    juce::ZipFile::Builder builder;

    for (const auto& name : names)
    {
        const auto content = juce::String::repeatedString ("content of " + name, repeats);
        builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), compression, name, {});
    }

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

} // namespace taiv::fuzz
