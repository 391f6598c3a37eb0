#pragma once

#include "scripting/engine/RootObject.h"
#include "scripting/engine/ValueKinds.h"

#include <optional>

namespace taiv
{

/** A node of the script tree. Nodes own their children and keep no state
    between runs (except the few that say so), so one tree may run on several
    threads at once, each with its own scope. */
struct TaivJavascriptEngine::RootObject::Statement
{
    explicit Statement (const SourceLocation& l) noexcept : location (l) {}
    virtual ~Statement() = default;

    virtual ExecutionResult execute (const ExecutionScope&, juce::var* returnedValue) const;
    virtual bool isCompileTimeConstant() const { return false; }
    virtual Statement* childAt (int) const { return nullptr; }

    /** Puts the statement held by `holder` in place of `oldChild`; `holder`
        receives the old child. False (and nothing changes) when `oldChild`
        is not a replaceable child. */
    virtual bool swapChild (StatementPtr& holder, Statement* oldChild);

    /** Swaps `holder` with `slot` when `slot` holds `oldChild` and `holder`
        holds an expression. */
    static bool swapIf (ExpPtr& slot, StatementPtr& holder, Statement* oldChild);

    SourceLocation location;

    JUCE_DECLARE_NON_COPYABLE (Statement)
};

/** The value of an operand: a number-like value kept outside a var, or any
    other value as a var. Lets operators and conditions work on numbers
    without a var being made, copied or destroyed. */
struct TaivJavascriptEngine::RootObject::Operand
{
    valuekinds::Number number;
    std::optional<juce::var> value;   // holds the value when it is not number-like

    bool isNumber() const noexcept { return ! value.has_value(); }

    void setNumber (const valuekinds::Number& n) noexcept { number = n; }

    /** Takes a stored value: numbers are decoded, anything else is copied. */
    void setFrom (const juce::var& v)
    {
        if (! valuekinds::decodeNumber (v, number))
            value.emplace (v);
    }

    void setFrom (juce::var&& v)
    {
        if (! valuekinds::decodeNumber (v, number))
            value.emplace (std::move (v));
    }

    /** Stores the value into `target` with no var made on the way. */
    void writeTo (juce::var& target) &&
    {
        if (value.has_value())
        {
            target = std::move (*value);
            return;
        }

        if (valuekinds::overwriteNumber (target, number))
            return;

        switch (number.kind)
        {
            case valuekinds::Kind::Int:       target = (int) number.i; break;
            case valuekinds::Kind::Int64:     target = number.i; break;
            case valuekinds::Kind::Double:    target = number.d; break;
            case valuekinds::Kind::Bool:      target = number.i != 0; break;
            case valuekinds::Kind::Undefined: target = juce::var::undefined(); break;
            default:                          target = juce::var(); break;
        }
    }

    juce::var toVar() &&
    {
        return value.has_value() ? std::move (*value) : number.toVar();
    }

    bool toBool() const noexcept
    {
        return value.has_value() ? (bool) *value : number.toBool();
    }
};

/** A statement with a value. The base evaluates to undefined and cannot be
    assigned to. */
struct TaivJavascriptEngine::RootObject::Expression : public Statement
{
    using Statement::Statement;

    ExecutionResult execute (const ExecutionScope& s, juce::var*) const override;
    virtual juce::var evaluate (const ExecutionScope&) const;
    virtual void assignValue (const ExecutionScope&, const juce::var& newValue) const;

    /** Evaluates once into `result`, which must be empty. Nodes that read
        storage or compute numbers override it to skip the var; the value
        is always the one `evaluate` gives. */
    virtual void evaluateOperand (const ExecutionScope& s, Operand& result) const
    {
        result.setFrom (evaluate (s));
    }

    /** Assigns an evaluated operand; the same as `assignValue` of its value. */
    virtual void assignOperand (const ExecutionScope& s, Operand&& newValue) const
    {
        assignValue (s, std::move (newValue).toVar());
    }

    /** The stored value that the expression names, for reading it in
        place; null when it names none (the value must then be evaluated).
        Valid until script code runs again. */
    virtual const juce::var* storedValue (const ExecutionScope&) const { return nullptr; }

    /** True when evaluating has no effect besides giving the value (a
        read of a variable or a literal), so a read whose value is not
        wanted may be left out. */
    virtual bool readIsSilent() const { return false; }

    /** The value as a number, when it is number-like and computing it has
        no effect: literals, reads of stored values and the arithmetic of
        operators on them. False (and `n` unspecified) otherwise, with
        nothing done, so the caller evaluates the expression as usual. Lets
        a statement compute a whole arithmetic tree without an operand per
        node. */
    virtual bool readNumber (const ExecutionScope&, valuekinds::Number&) const { return false; }

    /** Evaluates into an empty operand, computing in numbers where it can. */
    void evaluateInto (const ExecutionScope& s, Operand& result) const
    {
        valuekinds::Number n;

        if (readNumber (s, n))
            result.setNumber (n);
        else
            evaluateOperand (s, result);
    }

    /** The truth of the value, as a condition sees it. */
    bool isTrue (const ExecutionScope& s) const
    {
        valuekinds::Number n;

        if (readNumber (s, n))
            return n.toBool();

        Operand o;
        evaluateOperand (s, o);
        return o.toBool();
    }
};

} // namespace taiv
