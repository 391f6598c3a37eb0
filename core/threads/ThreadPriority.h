#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** The engine names thread priorities on the old 0..10 scale (5 normal);
    JUCE only knows a few classes. Keeps the order between the engine's threads:
    sample loading (9) above scripting (6) above background work. */
inline juce::Thread::Priority toThreadPriority (int legacyPriority) noexcept
{
    if (legacyPriority >= 10) return juce::Thread::Priority::highest;
    if (legacyPriority >= 7)  return juce::Thread::Priority::high;
    if (legacyPriority >= 5)  return juce::Thread::Priority::normal;
    if (legacyPriority >= 2)  return juce::Thread::Priority::low;
    return juce::Thread::Priority::background;
}

} // namespace taiv
