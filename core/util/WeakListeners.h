#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** Adds a listener to a list of weak references once, dropping the entries of
    listeners that have gone: views of a long-lived object come and go (an
    editor opened again and again) without always removing themselves. */
template <typename Listener>
void addWeakListener (juce::Array<juce::WeakReference<Listener>>& list, Listener* l)
{
    list.removeIf ([] (const juce::WeakReference<Listener>& existing) { return existing.get() == nullptr; });

    if (l != nullptr)
        list.addIfNotAlreadyThere (l);
}

} // namespace taiv
