#pragma once

#include "scripting/engine/ControlFlow.h"
#include "scripting/objects/ScriptingObject.h"

#include <atomic>

namespace taiv
{

/** Finding a name in a set of named values, starting where the same node
    found it last: a name node keeps meeting its value at one position, so a
    lookup is one comparison instead of a walk through the set. */
struct NamedSlotLookup
{
    /** The value stored under `name`, or null. */
    juce::var* find (juce::NamedValueSet& set, const juce::Identifier& name) const noexcept
    {
        auto* first = const_cast<juce::NamedValueSet::NamedValue*> (set.begin());
        const int size = (int) (set.end() - first);
        const int last = lastPosition.load (std::memory_order_relaxed);

        if (last < size && first[last].name == name)
            return &first[last].value;

        for (int i = 0; i < size; ++i)
        {
            if (first[i].name == name)
            {
                lastPosition.store (i, std::memory_order_relaxed);
                return &first[i].value;
            }
        }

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
};

/** A name looked up through the scope chain at run time. */
struct RO::UnqualifiedName : public Expression
{
    UnqualifiedName (const SourceLocation& l, const juce::Identifier& n, bool allowNewDefinition) noexcept
        : Expression (l), allowDefinition (allowNewDefinition), name (n) {}

    juce::var evaluate (const ExecutionScope& s) const override;
    void evaluateOperand (const ExecutionScope& s, Operand& result) const override;
    void assignValue (const ExecutionScope& s, const juce::var& newValue) const override;
    void assignOperand (const ExecutionScope& s, Operand&& newValue) const override;
    bool readIsSilent() const override { return true; }

    /** The value in the first scope of the chain that holds the name, or null. */
    juce::var* findInScopes (const ExecutionScope& s) const noexcept;

    bool allowDefinition;
    juce::Identifier name;
    NamedSlotLookup slot;
};

struct RO::CallbackLocalReference : public Expression
{
    CallbackLocalReference (const SourceLocation& l, Callback* c, const juce::Identifier& n) noexcept
        : Expression (l), callback (c), name (n) {}

    juce::var evaluate (const ExecutionScope&) const override
    {
        if (auto* v = slot.find (callback->locals, name))
            return *v;

        return {};
    }

    void evaluateOperand (const ExecutionScope&, Operand& result) const override
    {
        if (auto* v = slot.find (callback->locals, name))
            result.setFrom (*v);
    }

    void assignValue (const ExecutionScope&, const juce::var& v) const override { slot.set (callback->locals, name, v); }

    void assignOperand (const ExecutionScope& s, Operand&& v) const override
    {
        if (auto* stored = slot.find (callback->locals, name))
            std::move (v).writeTo (*stored);
        else
            assignValue (s, std::move (v).toVar());
    }

    bool readIsSilent() const override { return true; }

    Callback* callback;
    juce::Identifier name;
    NamedSlotLookup slot;
};

struct RO::CallbackParameterReference : public Expression
{
    CallbackParameterReference (const SourceLocation& l, juce::var* parameterSlot) noexcept
        : Expression (l), slot (parameterSlot) {}

    juce::var evaluate (const ExecutionScope&) const override { return *slot; }
    void evaluateOperand (const ExecutionScope&, Operand& result) const override { result.setFrom (*slot); }
    bool readIsSilent() const override { return true; }

    juce::var* slot;
};

struct RO::GlobalReference : public Expression
{
    GlobalReference (const SourceLocation& l, juce::DynamicObject* g, const juce::Identifier& n) noexcept
        : Expression (l), globals (g), name (n) {}

    juce::var evaluate (const ExecutionScope& s) const override;
    void assignValue (const ExecutionScope& s, const juce::var& v) const override;

    juce::DynamicObject::Ptr globals;
    juce::Identifier name;
};

struct RO::RegisterName : public Expression
{
    RegisterName (const SourceLocation& l, VarRegister* r, int i, const juce::Identifier& n) noexcept
        : Expression (l), registers (r), index (i), slot (r->getSlot (i)), name (n) {}

    juce::var evaluate (const ExecutionScope&) const override { return *slot; }
    void evaluateOperand (const ExecutionScope&, Operand& result) const override { result.setFrom (*slot); }
    void assignValue (const ExecutionScope&, const juce::var& v) const override { *slot = v; }
    void assignOperand (const ExecutionScope&, Operand&& v) const override { std::move (v).writeTo (*slot); }
    bool readIsSilent() const override { return true; }

    VarRegister* registers;
    int index;
    juce::var* slot;
    juce::Identifier name;
};

struct RO::ConstReference : public Expression
{
    ConstReference (const SourceLocation& l, JavascriptNamespace* n, int i) noexcept
        : Expression (l), ns (n), index (i) {}

    juce::var evaluate (const ExecutionScope&) const override;
    void evaluateOperand (const ExecutionScope&, Operand& result) const override;
    void assignValue (const ExecutionScope&, const juce::var&) const override { location.throwError ("Can't assign to this expression!"); }
    bool isCompileTimeConstant() const override;
    bool readIsSilent() const override { return true; }

    JavascriptNamespace* ns;
    int index;
};

struct RO::ArrayDeclaration : public Expression
{
    using Expression::Expression;

    juce::var evaluate (const ExecutionScope& s) const override;
    Statement* childAt (int i) const override { return values[i]; }
    bool swapChild (StatementPtr& holder, Statement* oldChild) override;

    juce::OwnedArray<Expression> values;
};

struct RO::ObjectDeclaration : public Expression
{
    using Expression::Expression;

    juce::var evaluate (const ExecutionScope& s) const override;
    Statement* childAt (int i) const override { return values[i]; }
    bool swapChild (StatementPtr& holder, Statement* oldChild) override;

    juce::Array<juce::Identifier> names;
    juce::OwnedArray<Expression> values;
};

/** a[i]: arrays, buffers, objects and indexed script objects. The index of
    an indexed object is resolved once and kept. */
struct RO::ArraySubscript : public Expression
{
    using Expression::Expression;

    juce::var evaluate (const ExecutionScope& s) const override;
    void assignValue (const ExecutionScope& s, const juce::var& newValue) const override;
    Statement* childAt (int i) const override { return i == 0 ? object.get() : i == 1 ? index.get() : nullptr; }
    bool swapChild (StatementPtr& holder, Statement* oldChild) override
    {
        return swapIf (object, holder, oldChild) || swapIf (index, holder, oldChild);
    }

    ExpPtr object, index;

    /** An assignment to a larger index fails instead of growing the array. */
    static constexpr int MaxArrayIndex = 1 << 22;

    /** Atomic because one tree may run on several threads; every thread
        resolves the same index. */
    mutable std::atomic<int> cachedIndex { -1 };

private:
    void fixIndex (const ExecutionScope& s, const AssignableObject& target) const;
};

/** a.b: members of objects, constants of script objects, length. */
struct RO::DotOperator : public Expression
{
    DotOperator (const SourceLocation& l, ExpPtr& p, const juce::Identifier& c) noexcept
        : Expression (l), parent (std::move (p)), child (c) {}

    juce::var evaluate (const ExecutionScope& s) const override;
    void assignValue (const ExecutionScope& s, const juce::var& newValue) const override;
    bool isCompileTimeConstant() const override;
    Statement* childAt (int i) const override { return i == 0 ? parent.get() : nullptr; }

    ExpPtr parent;
    juce::Identifier child;
};

} // namespace taiv
