#pragma once

#include <juce_core/juce_core.h>

/** JSON texts from outside read into vars by JUCE's parser, after one pass
    over the text that refuses what JUCE cannot take without harm and bounds
    its work. JUCE places each property by comparing its name with every
    name of its object before it, and makes every name an identifier in one
    sorted pool, which moves the names already there aside for each new
    one: both grow with the square of the names, so a text may hold only so
    many names in one object and so many different names in all.
    Any thread but the audio thread. */
namespace taiv::json
{

struct ParseOptions
{
    /** Objects and arrays nested deeper than this are refused. */
    int maxDepth = 1000;
    /** A text of any one value (a number, a text, true, null ...), not only of
        an object or an array; an empty text is a void value. */
    bool anyValue = false;
    /** Names that one object may hold, a name given again counted again. */
    int maxNamesInAnObject = 10000;
    /** Different names the whole text may hold. */
    int maxDifferentNames = 10000;
};

/** The value of a JSON text, or an error: a syntax error as JUCE gives it
    ("3:7: error: Expected ':'"), a text that is not valid UTF-8, a property
    without a name (JUCE asserts on making its identifier), a number whose
    digits overflow JUCE's sums, a sign without a number, nesting deeper than
    the options allow, or more names than they allow. An escaped surrogate
    pair is the one character it stands for and a lone half is U+FFFD (JUCE
    writes either half as a character, which is no UTF-8). What follows the
    value is not read, as in JUCE's parser. `result` is void when the parse
    fails. */
juce::Result parse (const juce::String& text, juce::var& result, const ParseOptions& options = {});

} // namespace taiv::json
