#pragma once

#include <juce_core/juce_core.h>

/** Numbers in stored texts (attributes of files, metadata of samples) read
    with the meaning of JUCE's getIntValue and getDoubleValue but without
    their faults: JUCE's readers accumulate digits and exponents in an int,
    which overflows on a long text. Any thread. */
namespace taiv::numberText
{

/** The number the text begins with (after whitespace): a sign, digits, a
    fraction and an exponent, or the words "inf" and "nan". A value beyond the
    double range is an infinity (or zero for a tiny one); 0 when none leads. */
double readDouble (const juce::String& text);

/** Whether the whole text, whitespace around it aside, is one number as
    readDouble reads it: a text with anything else in it ("0x10", "5 dB",
    "Release") holds none, though readDouble takes its first digits. */
bool isNumber (const juce::String& text);

/** The whole number the text begins with (after whitespace, with a sign),
    clamped into the int range; 0 when none leads. */
int readInt (const juce::String& text);

/** The whole number a text ends with, as juce::String::getTrailingIntValue
    reads it (the digits at its end, negative after a "-"; 0 when it ends in
    none), but clamped into the int range: JUCE's reader overflows on a run of
    more digits than an int holds ("Sine99999999999"). */
int readTrailingInt (const juce::String& text);

/** As readInt, clamped into the 64-bit range. */
juce::int64 readInt64 (const juce::String& text);

/** Whether JUCE's own readers (getIntValue, getLargeIntValue, getDoubleValue,
    and so a var's conversions of a text) take the text without undefined
    behaviour: they negate a wrapped magnitude, which fails for the lowest
    value, and keep an exponent in an int. Texts from outside are checked with
    this where they enter, as everything downstream converts them freely. */
bool juceReadsSafely (const juce::String& text);

/** A value as its var writes it (var::toString), defined for every double:
    JUCE's writer casts a NaN to int, which is undefined. A NaN writes as
    "nan", as infinities write as "inf" and "-inf"; readDouble reads them back. */
juce::String toText (const juce::var& value);

/** A double with a count of decimal places as juce::String (double, int)
    writes it (a count above 0 gives that many places, trailing zeros
    included; 0 or less the stream's default form), defined for every double
    and count: a non-finite value writes as toText of a var does, and a count
    is kept within what the text can hold (a huge one would make the
    library's formatter request that much stack). */
juce::String toText (double value, int numberOfDecimals);

} // namespace taiv::numberText
