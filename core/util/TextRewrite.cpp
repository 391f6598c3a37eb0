/*
 * Replaces text in a single forward pass over its bytes, appending unchanged stretches and
 * replacements to one buffer.
 */
#include "core/util/TextRewrite.h"

#include <cstring>
#include <string_view>

namespace taiv::textRewrite
{

juce::String replaceAll (const juce::String& text, juce::StringRef what, juce::StringRef with)
{
    // UTF-8 never holds one character's bytes inside another's, so a match of
    // the bytes is a match of the characters.
    const std::string_view all (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const std::string_view from (what.text.getAddress(), std::strlen (what.text.getAddress()));
    const std::string_view to (with.text.getAddress(), std::strlen (with.text.getAddress()));

    // An empty search text would match at every position without moving the loop on.
    if (from.empty())
        return text;

    auto match = all.find (from);

    if (match == std::string_view::npos)
        return text;

    juce::MemoryOutputStream out (all.size() + 16);
    size_t done = 0;

    for (; match != std::string_view::npos; match = all.find (from, done))
    {
        out.write (all.data() + done, match - done);
        out.write (to.data(), to.size());
        // The search resumes behind the match in the source, so inserted text is never searched:
        // "aa" in "aaa" is replaced once, and the last "a" stays.
        done = match + from.size();
    }

    out.write (all.data() + done, all.size() - done);
    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
}

juce::String withLineFeeds (const juce::String& text)
{
    // One pass only: "\r\r\n" becomes "\r\n".
    return replaceAll (text, "\r\n", "\n");
}

} // namespace taiv::textRewrite
