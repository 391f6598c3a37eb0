#include "core/util/RegexMatch.h"

#include <regex>

namespace taiv
{

bool regexMatches (juce::StringRef pattern, const juce::String& text)
{
    if (text.length() > maxRegexTextLength)
        return false;

    try
    {
        const std::regex expression (pattern.text.getAddress(), std::regex::ECMAScript);
        return std::regex_search (text.toStdString(), expression);
    }
    catch (const std::regex_error&)
    {
        return false;
    }
}

} // namespace taiv
