#pragma once

#include "scripting/engine/Statements.h"

#include <atomic>

namespace taiv::selfcontained
{

/** Code that runs nothing but itself: no call of any kind, no write outside
    the scope object of its own function call. While such code runs, every
    value the caller holds stays where it is, so a call of a self-contained
    function may borrow the function and its caller's scope instead of
    counting references to them. */

/** True when evaluating `e` only reads: literals, names, members,
    subscripts and operators, nothing that writes or calls. */
bool readsOnly (const TaivJavascriptEngine::RootObject::Statement* e);

/** What a function body does, as far as a call of it cares. */
struct BodyTraits
{
    bool selfContained = false;   // runs nothing else, writes only its parameters and own variables
    bool namesThis = false;       // reads the name `this` (only meaningful when self-contained)
    bool plainBlock = false;      // the body is a block without locks
};

BodyTraits examineBody (const TaivJavascriptEngine::RootObject::Statement* body, const juce::Array<juce::Identifier>& parameters);

/** Counts changes of parsed trees (optimisation passes); a result of the
    examinations above holds only for the count it was made at. Starts
    above the zero of a result never made. */
inline std::atomic<juce::uint32> treeChanges { 1 };

inline juce::uint32 treeGeneration() noexcept { return treeChanges.load (std::memory_order_relaxed); }
inline void noteTreeChanged() noexcept { treeChanges.fetch_add (1, std::memory_order_relaxed); }

/** One examination result kept with the count it was made at; read and
    written from any thread that runs the code. */
struct CachedTraits
{
    /** The kept bits, or -1 when they were made before the trees last changed. */
    int get() const noexcept
    {
        const auto v = packed.load (std::memory_order_relaxed);
        return (juce::uint32) (v >> 8) == treeGeneration() ? (int) (v & 0xff) : -1;
    }

    void set (int bits) const noexcept
    {
        packed.store (((juce::uint64) treeGeneration() << 8) | (juce::uint64) (bits & 0xff), std::memory_order_relaxed);
    }

    mutable std::atomic<juce::uint64> packed { 0 };
};

} // namespace taiv::selfcontained
