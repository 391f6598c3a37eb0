#pragma once

#include <juce_core/juce_core.h>

/** Typed constant values written the way generated code spells them, for
    editors that print a value as it would appear in a network's code
    (1.0 as "1.", a float as "2.5f", a pointer as "0xFF"). Any thread. */
namespace snex
{

/** The type codes of a stored constant: every other code is a 32-bit int. */
enum class LiteralType : juce::uint8
{
    Integer = 64,
    Float = 16,
    Double = 32,
    Block = 128,
    Pointer = 143
};

/** The text of a constant: the type code and its eight-byte payload (a float
    or double's bits, a pointer's address, an int in the low 32 bits). */
juce::String toCodeLiteral (juce::uint8 typeCode, juce::uint64 payload);

juce::String toCodeLiteral (double value);
juce::String toCodeLiteral (float value);
juce::String toCodeLiteral (int value);

} // namespace snex
