#pragma once

#include <juce_core/juce_core.h>

/** JSON texts from outside read into vars by JUCE's parser, after one pass
    over the text that refuses what JUCE cannot take without harm and bounds
    its work. JUCE's parser (the fixed copy built with the engine) finds each
    object's names in a table, so a name costs the same however many its
    object holds; it makes every name an identifier in one sorted pool,
    which moves the names already there aside for each new one, so a text
    may hold only so many different names (and one object so many names).
    Names that values no longer hold are dropped from the pool before a text
    of many new ones.
    Any thread but the audio thread. */
namespace taiv::json
{

/** An object that JUCE's writer writes as no JSON (a script's function,
    written as its source text, or one it does not write at all): write()
    refuses a value that holds one. */
struct HasNoJsonText
{
    virtual ~HasNoJsonText() = default;
};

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
    writes either half as a character, which is no UTF-8); a syntax error is
    placed where JUCE places it in the text as given. What follows the value
    is not read, as in JUCE's parser. `result` is void when the parse fails. */
juce::Result parse (const juce::String& text, juce::var& result, const ParseOptions& options = {});

/** Why JUCE's writer must not be given the value: one that holds itself (an
    object or an array inside itself), which it writes for ever until the
    stack runs out, or one nested deeper than maxDepth, which would exhaust
    the stack before any text was checked. Ok for any other. Every writer of
    a value (write() and what uses it) asks this before JUCE writes a thing. */
juce::Result checkBeforeWriting (const juce::var& value, int maxDepth);

/** JUCE's JSON text of a value (juce::JSON::toString), or why parse() with the
    same options would not read it back: one of its refusals, or a value JSON
    has no text for (undefined, a function, an object of the engine), which
    JUCE writes as no JSON. A writer of a text the engine reads again writes
    only what this gives. Nothing is written of a value checkBeforeWriting()
    refuses. */
juce::Result write (const juce::var& value, juce::String& text, bool allOnOneLine, int maximumDecimalPlaces,
                    const ParseOptions& options = {});

} // namespace taiv::json
