#pragma once

#include <juce_core/juce_core.h>

/** JSON texts from outside read into vars, as JUCE's parser reads them: the
    same values, the same errors, properties in the order of the text, and a
    name given twice keeps its first place and takes its last value. Unlike
    JUCE's parser it takes time and memory in proportion to the text: JUCE
    compares each new name with every name of its object before it, and makes
    the names into identifiers in the order of the text, which JUCE's pool of
    identifiers (one sorted array) takes in a time that grows with every name
    already in it. Here each name is made an identifier once, all of them in
    sorted order, and each object is filled in one pass.
    Any thread but the audio thread. */
namespace taiv::json
{

/** The work a parse did, counted for the tests that hold it to the size of the text. */
struct ParseWork
{
    /** Names compared, or looked up, to find a property's place in its object. */
    juce::int64 nameComparisons = 0;
    /** Distinct names made into identifiers. */
    juce::int64 namesMade = 0;
};

struct ParseOptions
{
    /** Objects and arrays nested deeper than this are refused. */
    int maxDepth = 1000;
    /** A text of any one value (a number, a text, true, null ...), not only of
        an object or an array; an empty text is a void value. */
    bool anyValue = false;
    /** When set, the work of the parse is added to it. */
    ParseWork* work = nullptr;
};

/** The value of a JSON text, or an error: a syntax error as JUCE describes it
    ("3:7: error: Expected ':'"), a text that is not valid UTF-8, a property
    without a name (JUCE asserts on making its identifier), a run of more than
    18 digits in a number (9 in an exponent: JUCE adds them up unchecked), a
    sign without a number, or nesting deeper than the options allow. What
    follows the value is not read, as in JUCE's parser. `result` is void
    when the parse fails. */
juce::Result parse (const juce::String& text, juce::var& result, const ParseOptions& options = {});

} // namespace taiv::json
