#pragma once

#include "scripting/engine/Statements.h"

#include <atomic>

namespace taiv
{

/** Finding a name in a set of named values, starting where the same node
    found it last: a name node keeps meeting its value at one position, so a
    lookup is one comparison instead of a walk through the set. */
struct NamedSlotLookup
{
    /** The value stored under `name`, or null. */
    forcedinline juce::var* find (juce::NamedValueSet& set, const juce::Identifier& name) const noexcept
    {
        if (auto* v = findAtLastPosition (set, name))
            return v;

        return search (const_cast<juce::NamedValueSet::NamedValue*> (set.begin()),
                       const_cast<juce::NamedValueSet::NamedValue*> (set.end()), name);
    }

    /** The value stored under `name` when it is where this node found it last, or null. */
    forcedinline juce::var* findAtLastPosition (juce::NamedValueSet& set, const juce::Identifier& name) const noexcept
    {
        auto* first = const_cast<juce::NamedValueSet::NamedValue*> (set.begin());
        auto* end = const_cast<juce::NamedValueSet::NamedValue*> (set.end());
        const auto last = (std::ptrdiff_t) lastPosition.load (std::memory_order_relaxed);

        // Compared in bytes: no division to count the values.
        if (last * (std::ptrdiff_t) sizeof (*first) < reinterpret_cast<const char*> (end) - reinterpret_cast<const char*> (first)
            && first[last].name == name)
            return &first[last].value;

        return nullptr;
    }

    /** Replaces the value stored under `name`, or adds it. */
    void set (juce::NamedValueSet& set, const juce::Identifier& name, const juce::var& newValue) const
    {
        if (auto* v = find (set, name))
            *v = newValue;
        else
            set.set (name, newValue);
    }

    // Relaxed: every thread that runs the node stores a valid hint.
    mutable std::atomic<int> lastPosition { 0 };

private:
    /** The walk when the name is not where it was last seen; kept out of line. */
    juce::var* search (juce::NamedValueSet::NamedValue* first, juce::NamedValueSet::NamedValue* end, const juce::Identifier& name) const noexcept;
};

/** A name looked up through the scope chain at run time. */
struct TaivJavascriptEngine::RootObject::UnqualifiedName : public Expression
{
    UnqualifiedName (const SourceLocation& l, const juce::Identifier& n, bool allowNewDefinition) noexcept
        : Expression (l), allowDefinition (allowNewDefinition), name (n) {}

    juce::var evaluate (const ExecutionScope& s) const override;
    void evaluateOperand (const ExecutionScope& s, Operand& result) const override { readOperand (s, result); }
    void assignValue (const ExecutionScope& s, const juce::var& newValue) const override;
    void assignOperand (const ExecutionScope& s, Operand&& newValue) const override { writeOperand (s, std::move (newValue)); }
    bool readIsSilent() const override { return true; }
    const juce::var* storedValue (const ExecutionScope& s) const override { return findInScopes (s); }
    bool readNumber (const ExecutionScope& s, valuekinds::Number& n) const override { return readStoredNumber (s, n); }

    /** readNumber without the virtual call: a name defined nowhere reads as undefined. */
    forcedinline bool readStoredNumber (const ExecutionScope& s, valuekinds::Number& n) const noexcept
    {
        if (auto* v = findInScopes (s))
            return valuekinds::decodeNumber (*v, n);

        n = valuekinds::Number::undefined();
        return true;
    }

    /** The value in the first scope of the chain that holds the name, or null. */
    forcedinline juce::var* findInScopes (const ExecutionScope& s) const noexcept
    {
        // A name held by the innermost scope is found there first, whatever
        // the outer scopes hold; the walk stays out of line.
        if (auto* v = slot.findAtLastPosition (s.scopeObject->getProperties(), name))
            return v;

        return searchScopes (s);
    }

    /** The walk through the whole chain. */
    juce::var* searchScopes (const ExecutionScope& s) const noexcept;

    // The reads and writes of evaluateOperand and assignOperand, for the
    // nodes that call them directly.
    void readOperand (const ExecutionScope& s, Operand& result) const
    {
        if (auto* v = findInScopes (s))
            result.setFrom (*v);
        else
            result.setNumber (valuekinds::Number::undefined());
    }

    void writeOperand (const ExecutionScope& s, Operand&& newValue) const
    {
        if (auto* v = findInScopes (s))
            std::move (newValue).writeTo (*v);
        else
            assignValue (s, std::move (newValue).toVar());
    }

    bool allowDefinition;
    juce::Identifier name;
    NamedSlotLookup slot;
};

} // namespace taiv
