#pragma once

#include "scripting/engine/Statements.h"

namespace taiv
{

using RO = TaivJavascriptEngine::RootObject;

struct RO::BinaryOperatorBase : public Expression
{
    BinaryOperatorBase (const SourceLocation& l, ExpPtr& a, ExpPtr& b, const char* op) noexcept
        : Expression (l), lhs (std::move (a)), rhs (std::move (b)), operation (op) {}

    bool isCompileTimeConstant() const override { return lhs->isCompileTimeConstant() && rhs->isCompileTimeConstant(); }
    Statement* childAt (int i) const override { return i == 0 ? lhs.get() : i == 1 ? rhs.get() : nullptr; }
    bool swapChild (StatementPtr& holder, Statement* oldChild) override
    {
        return swapIf (lhs, holder, oldChild) || swapIf (rhs, holder, oldChild);
    }

    ExpPtr lhs, rhs;
    const char* operation;
};

/** An operator of two operands that dispatches on the kinds of its values. */
struct RO::BinaryOperator : public BinaryOperatorBase
{
    using BinaryOperatorBase::BinaryOperatorBase;

    juce::var evaluate (const ExecutionScope&) const override;

    virtual juce::var evaluateDoubles (double, double) const { return unsupportedOperation ("Double"); }
    virtual juce::var evaluateInts (juce::int64, juce::int64) const = 0;
    virtual juce::var evaluateArrayOrObject (const juce::var& a, const juce::var& b) const
    {
        return evaluateBufferOperands (a, b);
    }

    /** The in-place buffer rules of + - * << >>; any other operator or
        operand fails as unsupported. */
    juce::var evaluateBufferOperands (const juce::var& a, const juce::var& b) const;
    virtual juce::var evaluateStrings (const juce::String&, const juce::String&) const { return unsupportedOperation ("String"); }

    [[noreturn]] juce::var unsupportedOperation (const char* typeName) const;
};

#define TAIV_BINARY_OPERATOR(Name, token) \
    struct RO::Name : public BinaryOperator \
    { \
        Name (const SourceLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, token) {} \
        juce::var evaluateInts (juce::int64, juce::int64) const override; \
        TAIV_OPERATOR_EXTRAS \
    };

#define TAIV_OPERATOR_EXTRAS \
    juce::var evaluateDoubles (double, double) const override; \
    juce::var evaluateArrayOrObject (const juce::var&, const juce::var&) const override; \
    juce::var evaluateStrings (const juce::String&, const juce::String&) const override;
TAIV_BINARY_OPERATOR (AdditionOp, "+")
TAIV_BINARY_OPERATOR (EqualsOp, "==")
TAIV_BINARY_OPERATOR (NotEqualsOp, "!=")
#undef TAIV_OPERATOR_EXTRAS

#define TAIV_OPERATOR_EXTRAS \
    juce::var evaluateDoubles (double, double) const override; \
    juce::var evaluateArrayOrObject (const juce::var&, const juce::var&) const override;
TAIV_BINARY_OPERATOR (SubtractionOp, "-")
TAIV_BINARY_OPERATOR (MultiplyOp, "*")
#undef TAIV_OPERATOR_EXTRAS

#define TAIV_OPERATOR_EXTRAS \
    juce::var evaluateDoubles (double, double) const override;
TAIV_BINARY_OPERATOR (DivideOp, "/")
TAIV_BINARY_OPERATOR (ModuloOp, "%")
#undef TAIV_OPERATOR_EXTRAS

#define TAIV_OPERATOR_EXTRAS \
    juce::var evaluateDoubles (double, double) const override; \
    juce::var evaluateStrings (const juce::String&, const juce::String&) const override;
TAIV_BINARY_OPERATOR (LessThanOp, "<")
TAIV_BINARY_OPERATOR (LessThanOrEqualOp, "<=")
TAIV_BINARY_OPERATOR (GreaterThanOp, ">")
TAIV_BINARY_OPERATOR (GreaterThanOrEqualOp, ">=")
#undef TAIV_OPERATOR_EXTRAS

#define TAIV_OPERATOR_EXTRAS \
    juce::var evaluateArrayOrObject (const juce::var&, const juce::var&) const override;
TAIV_BINARY_OPERATOR (LeftShiftOp, "<<")
TAIV_BINARY_OPERATOR (RightShiftOp, ">>")
#undef TAIV_OPERATOR_EXTRAS

#define TAIV_OPERATOR_EXTRAS
TAIV_BINARY_OPERATOR (BitwiseAndOp, "&")
TAIV_BINARY_OPERATOR (BitwiseOrOp, "|")
TAIV_BINARY_OPERATOR (BitwiseXorOp, "^")
TAIV_BINARY_OPERATOR (RightShiftUnsignedOp, ">>>")
#undef TAIV_OPERATOR_EXTRAS
#undef TAIV_BINARY_OPERATOR

struct RO::LogicalAndOp : public BinaryOperatorBase
{
    LogicalAndOp (const SourceLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperatorBase (l, a, b, "&&") {}
    juce::var evaluate (const ExecutionScope& s) const override { return (bool) lhs->evaluate (s) && (bool) rhs->evaluate (s); }
};

struct RO::LogicalOrOp : public BinaryOperatorBase
{
    LogicalOrOp (const SourceLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperatorBase (l, a, b, "||") {}
    juce::var evaluate (const ExecutionScope& s) const override { return (bool) lhs->evaluate (s) || (bool) rhs->evaluate (s); }
};

struct RO::TypeEqualsOp : public BinaryOperatorBase
{
    TypeEqualsOp (const SourceLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperatorBase (l, a, b, "===") {}
    juce::var evaluate (const ExecutionScope& s) const override;
    static bool areTypeEqual (const juce::var& a, const juce::var& b);
};

struct RO::TypeNotEqualsOp : public BinaryOperatorBase
{
    TypeNotEqualsOp (const SourceLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperatorBase (l, a, b, "!==") {}
    juce::var evaluate (const ExecutionScope& s) const override;
};

struct RO::ConditionalOp : public Expression
{
    ConditionalOp (const SourceLocation& l) noexcept : Expression (l) {}

    juce::var evaluate (const ExecutionScope& s) const override { return (condition->evaluate (s) ? trueBranch : falseBranch)->evaluate (s); }
    void assignValue (const ExecutionScope& s, const juce::var& v) const override { (condition->evaluate (s) ? trueBranch : falseBranch)->assignValue (s, v); }
    bool isCompileTimeConstant() const override
    {
        return condition->isCompileTimeConstant() && trueBranch->isCompileTimeConstant() && falseBranch->isCompileTimeConstant();
    }
    Statement* childAt (int i) const override
    {
        return i == 0 ? condition.get() : i == 1 ? trueBranch.get() : i == 2 ? falseBranch.get() : nullptr;
    }
    bool swapChild (StatementPtr& holder, Statement* oldChild) override
    {
        return swapIf (condition, holder, oldChild) || swapIf (trueBranch, holder, oldChild) || swapIf (falseBranch, holder, oldChild);
    }

    ExpPtr condition, trueBranch, falseBranch;
};

struct RO::Assignment : public Expression
{
    Assignment (const SourceLocation& l, ExpPtr& dest, ExpPtr& source) noexcept
        : Expression (l), target (std::move (dest)), newValue (std::move (source)) {}

    juce::var evaluate (const ExecutionScope& s) const override
    {
        auto value = newValue->evaluate (s);
        target->assignValue (s, value);
        return value;
    }

    Statement* childAt (int i) const override { return i == 0 ? target.get() : i == 1 ? newValue.get() : nullptr; }
    bool swapChild (StatementPtr& holder, Statement* oldChild) override { return swapIf (newValue, holder, oldChild); }

    ExpPtr target, newValue;
};

/** x op= y, ++x and --x: `target` is an alias of the operator's left operand. */
struct RO::SelfAssignment : public Expression
{
    SelfAssignment (const SourceLocation& l, Expression* dest, ExpPtr& source) noexcept
        : Expression (l), target (dest), newValue (std::move (source)) {}

    juce::var evaluate (const ExecutionScope& s) const override
    {
        auto value = newValue->evaluate (s);
        target->assignValue (s, value);
        return value;
    }

    Statement* childAt (int i) const override { return i == 0 ? newValue.get() : nullptr; }

    Expression* target;
    ExpPtr newValue;
};

/** x++ and x--: gives the value from before the change. */
struct RO::PostAssignment : public SelfAssignment
{
    using SelfAssignment::SelfAssignment;

    juce::var evaluate (const ExecutionScope& s) const override
    {
        auto oldValue = target->evaluate (s);
        target->assignValue (s, newValue->evaluate (s));
        return oldValue;
    }
};

struct RO::LiteralValue : public Expression
{
    LiteralValue (const SourceLocation& l, const juce::var& v) noexcept : Expression (l), value (v) {}

    juce::var evaluate (const ExecutionScope&) const override { return value; }
    bool isCompileTimeConstant() const override { return true; }

    juce::var value;
};

struct RO::IsDefinedTest : public Expression
{
    IsDefinedTest (const SourceLocation& l, ExpPtr& e) noexcept : Expression (l), operand (std::move (e)) {}

    juce::var evaluate (const ExecutionScope& s) const override
    {
        auto v = operand->evaluate (s);
        return ! (v.isUndefined() || v.isVoid());
    }

    bool isCompileTimeConstant() const override { return operand->isCompileTimeConstant(); }
    Statement* childAt (int i) const override { return i == 0 ? operand.get() : nullptr; }

    ExpPtr operand;
};

} // namespace taiv
