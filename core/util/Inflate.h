#pragma once

#include <juce_core/juce_core.h>

/** A gzip or zlib stream inflated in bounded steps: a few bytes from outside
    may unpack to any size, so the output is capped before it is written. */
namespace taiv::inflate
{

/** False (and `result` untouched) when the stream inflates to more than
    maxBytes; a damaged stream ends where it stops decoding. */
bool inflateBounded (const void* data, size_t numBytes, juce::MemoryBlock& result, size_t maxBytes);

} // namespace taiv::inflate
