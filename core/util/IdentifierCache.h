#pragma once

#include <juce_core/juce_core.h>

/** Identifiers for names that come again and again: the names of a script
    while it is parsed, the property names of a tree while it is read. JUCE
    pools every identifier in one sorted array and finds a name by a dozen
    text comparisons; this hash map answers a name it has seen with one hash.
    Any thread but the audio thread; names stay for the life of the process,
    as they do in JUCE's pool. */
namespace taiv::IdentifierCache
{

/** The identifier of the UTF-8 text (not zero-terminated); the same object
    juce::Identifier would give. An empty text gives the null identifier. */
juce::Identifier get (const char* utf8, size_t numBytes);

inline juce::Identifier get (juce::StringRef name)
{
    return get (name.text.getAddress(), name.text.sizeInBytes() - 1);
}

} // namespace taiv::IdentifierCache
