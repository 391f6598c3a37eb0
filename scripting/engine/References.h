/*
 * Defines the expression nodes that read and write script storage: callback locals and parameters,
 * globals, registers, constants, array elements and object members. A node is tied to its storage
 * when it is built and then offers several routes to the same value: evaluate returns a var,
 * evaluateOperand fills an Operand, and readNumber decodes straight into a Number. Assignments go
 * the other way through assignValue or assignOperand. Nodes with sub-expressions expose them
 * through childAt and swapChild, which is how an optimisation pass walks and rewrites the tree.
 */
#pragma once

#include "scripting/engine/ControlFlow.h"
#include "script_objects/ScriptingObject.h"

#include <atomic>

namespace taiv
{

// Goes through slot with the callback's set and the name on each access instead of keeping a
// pointer to the value: locals is a growing set, and adding a name can move its storage.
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
        // A local that has not been stored yet leaves result exactly as the caller passed it in.
        if (auto* v = slot.find (callback->locals, name))
            result.setFrom (*v);
    }

    bool readNumber (const ExecutionScope&, valuekinds::Number& n) const override
    {
        if (auto* v = slot.find (callback->locals, name))
            return valuekinds::decodeNumber (*v, n);

        // A local that is not stored yet still counts as a number: the caller gets a default
        // Number and true, while evaluate returns a void var for the same case.
        n = {};
        return true;
    }

    void assignValue (const ExecutionScope&, const juce::var& v) const override { slot.set (callback->locals, name, v); }

    void assignOperand (const ExecutionScope& s, Operand&& v) const override
    {
        // An existing local is overwritten in place, without building a var first. Only the first
        // assignment takes the slower path through assignValue, which adds the name to the set.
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

// Reads through one fixed pointer, with no lookup by name. That works because a callback keeps its
// parameter values in a plain member array, whose addresses stay put for as long as the callback
// lives.
struct RO::CallbackParameterReference : public Expression
{
    CallbackParameterReference (const SourceLocation& l, juce::var* parameterSlot) noexcept
        : Expression (l), slot (parameterSlot) {}

    juce::var evaluate (const ExecutionScope&) const override { return *slot; }
    void evaluateOperand (const ExecutionScope&, Operand& result) const override { result.setFrom (*slot); }
    bool readNumber (const ExecutionScope&, valuekinds::Number& n) const override { return valuekinds::decodeNumber (*slot, n); }
    bool readIsSilent() const override { return true; }
    const juce::var* storedValue (const ExecutionScope&) const override { return slot; }

    // Not owned; the object that holds the value must outlive this node.
    juce::var* slot;
};

struct RO::GlobalReference : public Expression
{
    GlobalReference (const SourceLocation& l, juce::DynamicObject* g, const juce::Identifier& n) noexcept
        : Expression (l), globals (g), name (n) {}

    juce::var evaluate (const ExecutionScope& s) const override;
    void assignValue (const ExecutionScope& s, const juce::var& v) const override;

    // A counted reference, so the globals object stays alive at least as long as this node, unlike
    // the plain pointers in the neighbouring nodes.
    juce::DynamicObject::Ptr globals;
    juce::Identifier name;
};

struct RO::RegisterName : public Expression
{
    // The slot address is resolved once, here. An index outside 0 to 31 is not refused: getSlot
    // answers with the namespace's spare empty var, so for index 32 reads and writes go there and
    // no real register is touched.
    RegisterName (const SourceLocation& l, VarRegister* r, int i, const juce::Identifier& n) noexcept
        : Expression (l), registers (r), index (i), slot (r->getSlot (i)), name (n) {}

    juce::var evaluate (const ExecutionScope&) const override { return *slot; }
    void evaluateOperand (const ExecutionScope&, Operand& result) const override { result.setFrom (*slot); }
    void assignValue (const ExecutionScope&, const juce::var& v) const override { *slot = v; }
    void assignOperand (const ExecutionScope&, Operand&& v) const override { std::move (v).writeTo (*slot); }
    bool readNumber (const ExecutionScope&, valuekinds::Number& n) const override { return valuekinds::decodeNumber (*slot, n); }
    bool readIsSilent() const override { return true; }
    const juce::var* storedValue (const ExecutionScope&) const override { return slot; }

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
    bool readNumber (const ExecutionScope&, valuekinds::Number& n) const override;
    // Constants are refused when the assignment runs, as a script error at this node's position,
    // and the new value is ignored.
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
    // OwnedArray gives null for an index past its end, and that null ends the loops in
    // visitForPass: with two elements, childAt (2) stops the walk.
    Statement* childAt (int i) const override { return values[i]; }
    bool swapChild (StatementPtr& holder, Statement* oldChild) override;

    juce::OwnedArray<Expression> values;
};

struct RO::ObjectDeclaration : public Expression
{
    using Expression::Expression;

    juce::var evaluate (const ExecutionScope& s) const override;
    // Only the values are statements that a pass can replace; the property names are plain
    // identifiers and are not offered.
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
    void evaluateOperand (const ExecutionScope& s, Operand& result) const override;
    void assignValue (const ExecutionScope& s, const juce::var& newValue) const override;
    // Child 0 is the container and child 1 the index expression. A walk stops at the first null,
    // so a missing object would also hide the index.
    Statement* childAt (int i) const override { return i == 0 ? object.get() : i == 1 ? index.get() : nullptr; }
    bool swapChild (StatementPtr& holder, Statement* oldChild) override
    {
        // The second slot is tried only when the first did not hold oldChild, so one call fills
        // one slot at most.
        return swapIf (object, holder, oldChild) || swapIf (index, holder, oldChild);
    }

    ExpPtr object, index;

    /** An assignment to a larger index fails instead of growing the array. */
    static constexpr int MaxArrayIndex = 1 << 22;

    /** Atomic because one tree may run on several threads; every thread
        resolves the same index. */
    mutable std::atomic<int> cachedIndex { -1 };

private:
    // Const because it is needed while the tree is evaluated; cachedIndex is mutable for that
    // reason.
    void fixIndex (const ExecutionScope& s, const AssignableObject& target) const;

    /** The array that the operand names, read in place: only when the
        index cannot run code that changes the operand. Null otherwise. */
    juce::Array<juce::var>* arrayInPlace (const ExecutionScope& s) const;

    void assignToArray (juce::Array<juce::var>& array, int i, const juce::var& newValue) const;
};

/** a.b: members of objects, constants of script objects, length. */
struct RO::DotOperator : public Expression
{
    // Takes the parent by reference and moves out of it, so the caller's pointer is null
    // afterwards.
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
