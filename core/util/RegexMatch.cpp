/*
 * Runs a regular expression over the UTF-8 bytes of a text and copies out what matched. Every
 * failure becomes an error text in the result, so regexMatches need only ask whether there are
 * groups.
 */
#include "core/util/RegexMatch.h"
#include "core/platform/SystemNames.h"

#include <regex>

namespace taiv
{

RegexSearch regexSearch (const juce::String& pattern, const juce::String& text)
{
    RegexSearch result;

    // Both limits count characters, not bytes, and are checked before the library compiles or
    // searches anything.
    if (pattern.length() > maxRegexPatternLength)
    {
        result.error = "The pattern is longer than " + juce::String (maxRegexPatternLength) + " characters";
        return result;
    }

    if (text.length() > maxRegexTextLength)
    {
        result.error = "The text is longer than " + juce::String (maxRegexTextLength) + " characters";
        return result;
    }

    try
    {
        const std::regex expression (pattern.toStdString(), std::regex::ECMAScript);
        // Needs a name of its own: the match holds iterators into this string until the groups are
        // copied.
        const auto s = text.toStdString();
        std::smatch m;

        // The expression matches bytes: a group may cut a character in two.
        if (std::regex_search (s, m, expression))
            for (size_t i = 0; i < m.size(); ++i)
                result.groups.add (platform::textOfSystemName (s.data() + (m[i].first - s.cbegin()), (size_t) m[i].length()));
    }
    catch (const std::regex_error& e)
    {
        result.error = e.what();
    }

    return result;
}

bool regexMatches (juce::StringRef pattern, const juce::String& text)
{
    return regexSearch (juce::String (pattern), text).found();
}

} // namespace taiv
