#include "core/util/BuildDate.h"

namespace taiv::buildDate
{

juce::String fromCompilerText (const juce::String& compilerDate)
{
    // A one-digit day is padded with a blank, so the words are split on runs
    // of blanks.
    juce::StringArray words;
    words.addTokens (compilerDate, " ", "");
    words.removeEmptyStrings();

    if (words.size() != 3 || ! words[1].containsOnly ("0123456789"))
        return compilerDate;

    return juce::String (words[1].getIntValue()) + " " + words[0] + " " + words[2];
}

juce::String ofThisBuild()
{
    return fromCompilerText (__DATE__);
}

} // namespace taiv::buildDate
