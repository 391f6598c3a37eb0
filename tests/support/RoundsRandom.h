#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace taiv::test
{

/** The seed a round's values start from: its own seed mixed (splitmix64), so
    seeds one apart give unrelated sequences. juce::Random keeps a seed as
    given, and the first draws of seeds one apart are nearly the same. */
constexpr juce::int64 mixedSeed (juce::int64 seed) noexcept
{
    auto z = (std::uint64_t) seed + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return (juce::int64) (z ^ (z >> 31));
}

/** A round's values from its seed: fixed for the seed, unrelated to the next one's. */
inline juce::Random roundsRandom (juce::int64 seed) noexcept
{
    return juce::Random (mixedSeed (seed));
}

} // namespace taiv::test
