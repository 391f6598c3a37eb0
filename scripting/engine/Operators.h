/*
 * Defines the expression nodes for the script's operators, from arithmetic and comparison to
 * assignment, ?: and the isDefined test. A node can be read as a var, as an Operand that may carry
 * a bare number, or through readNumber, which gives a number or answers false. Most binary
 * operators first try a static compute on two numbers and fall back to dispatch, which picks a
 * virtual operation by the kinds of the values. Operands that are number literals or plain names
 * are found when a node is built or a child is swapped, and are then read without a virtual call.
 * Assignments evaluate their new value first and write the target afterwards.
 */
#pragma once

#include "scripting/engine/UnqualifiedName.h"

#include <limits>

namespace taiv
{

using RO = TaivJavascriptEngine::RootObject;

// A fixed value in the tree. Its numeric form is worked out once, so that arithmetic on it needs
// no look at the var's type at run time.
struct RO::LiteralValue : public Expression
{
    LiteralValue (const SourceLocation& l, const juce::var& v) noexcept : Expression (l), value (v)
    {
        // The value is const, so number and isNumber stay in step with it for the life of the
        // node.
        isNumber = valuekinds::decodeNumber (value, number);
    }

    juce::var evaluate (const ExecutionScope&) const override { return value; }

    void evaluateOperand (const ExecutionScope&, Operand& r) const override
    {
        if (isNumber)
            r.setNumber (number);
        else
            r.value.emplace (value);
    }

    bool isCompileTimeConstant() const override { return true; }
    bool readIsSilent() const override { return true; }

    // n is written even when the answer is false, so a caller must test the return value before it
    // uses n.
    bool readNumber (const ExecutionScope&, valuekinds::Number& n) const override
    {
        n = number;
        return isNumber;
    }

    const juce::var value;
    valuekinds::Number number;   // the value, when it is number-like
    bool isNumber = false;
};

// Owns the two operands and keeps a shortcut beside each. The shortcuts own nothing and point into
// lhs and rhs, so whoever replaces an operand must have them looked up again.
struct RO::BinaryOperatorBase : public Expression
{
    // Moves out of a and b, so both pointers are null in the caller afterwards. Code that still
    // needs an operand has to take its raw pointer first.
    BinaryOperatorBase (const SourceLocation& l, ExpPtr& a, ExpPtr& b, const char* op) noexcept
        : Expression (l), lhs (std::move (a)), rhs (std::move (b)), operation (op)
    {
        findNumberLiterals();
    }

    // Both sides must be constant, for && and || as well, even where the left side alone would
    // decide the result.
    bool isCompileTimeConstant() const override { return lhs->isCompileTimeConstant() && rhs->isCompileTimeConstant(); }
    Statement* childAt (int i) const override { return i == 0 ? lhs.get() : i == 1 ? rhs.get() : nullptr; }
    bool swapChild (StatementPtr& holder, Statement* oldChild) override
    {
        const bool swapped = swapIf (lhs, holder, oldChild) || swapIf (rhs, holder, oldChild);
        // The node that was swapped out may be the one a shortcut points to, and the new one may
        // be of another kind. If a sum on the right gives way to the literal 5, rhsDirect.number
        // has to point to that literal from now on.
        findNumberLiterals();
        return swapped;
    }

    /** An operand that is a number literal or a plain name: read in place,
        without a virtual call. */
    struct DirectOperand
    {
        const LiteralValue* number = nullptr;
        const UnqualifiedName* name = nullptr;

        // At most one pointer ends up set. A string literal sets neither, because its isNumber is
        // false, and is then read through the virtual call like any other expression.
        void find (const ExpPtr& e) noexcept
        {
            auto* l = dynamic_cast<const LiteralValue*> (e.get());
            number = l != nullptr && l->isNumber ? l : nullptr;
            name = dynamic_cast<const UnqualifiedName*> (e.get());
        }
    };

    // e is used when neither shortcut is set, so direct must have been found from the same node as
    // e.
    static forcedinline void evaluateSide (const ExecutionScope& s, const Expression& e, const DirectOperand& direct, Operand& result)
    {
        if (direct.number != nullptr)
            result.setNumber (direct.number->number);
        else if (direct.name != nullptr)
            direct.name->readOperand (s, result);
        else
            e.evaluateOperand (s, result);
    }

    /** readNumber of one side, without a virtual call for a literal or a name. */
    static forcedinline bool readSideNumber (const ExecutionScope& s, const Expression& e, const DirectOperand& direct, valuekinds::Number& n)
    {
        if (direct.number != nullptr)
        {
            n = direct.number->number;
            return true;
        }

        // A name answers for itself here: false from readStoredNumber is passed on, with no second
        // try through e.
        if (direct.name != nullptr)
            return direct.name->readStoredNumber (s, n);

        return e.readNumber (s, n);
    }

    ExpPtr lhs, rhs;
    const char* operation;

    DirectOperand lhsDirect, rhsDirect;

private:
    void findNumberLiterals() noexcept
    {
        lhsDirect.find (lhs);
        rhsDirect.find (rhs);
    }
};

/** An operator of two operands that dispatches on the kinds of its values. */
struct RO::BinaryOperator : public BinaryOperatorBase
{
    using BinaryOperatorBase::BinaryOperatorBase;

    juce::var evaluate (const ExecutionScope&) const override;

    // The shift and bitwise operators keep this default. Their compute turns doubles down, so a
    // pair such as 1.5 & 1 leaves the fast path.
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

    // Declared to return a var although it does not return, so that the defaults above can use it
    // in a return statement.
    [[noreturn]] juce::var unsupportedOperation (const char* typeName) const;

    /** The kind dispatch over two evaluated operands, through the virtual
        operations above. */
    juce::var dispatch (Operand&& a, Operand&& b) const;

protected:
    /** The operators' own evaluation: two numbers that `Op::compute` takes
        never reach a var or a virtual call; everything else goes through
        `dispatch`. */
    template <typename Op>
    juce::var evaluateAs (const ExecutionScope& s) const
    {
        // Both sides are evaluated in full, left first, before anything is decided, so side
        // effects in the script keep their order whichever path follows.
        Operand a, b;
        evaluateSide (s, *lhs, lhsDirect, a);
        evaluateSide (s, *rhs, rhsDirect, b);
        valuekinds::Number r;

        // compute may refuse two numbers, as & does for 1.5. It takes them as const, so both
        // operands are still intact when they move on to dispatch.
        if (a.isNumber() && b.isNumber() && Op::compute (a.number, b.number, r))
            return r.toVar();

        return dispatch (std::move (a), std::move (b));
    }

    /** The operators' readNumber: both sides in numbers, left first as in evaluation. */
    template <typename Op>
    bool readNumberAs (const ExecutionScope& s, valuekinds::Number& result) const
    {
        valuekinds::Number a, b;
        // The && chain stops at the first failure: when the left side has no number, the right
        // side is not read at all. The result counts only when both reads and compute succeed.
        return readSideNumber (s, *lhs, lhsDirect, a) && readSideNumber (s, *rhs, rhsDirect, b) && Op::compute (a, b, result);
    }

    template <typename Op>
    void evaluateOperandAs (const ExecutionScope& s, Operand& result) const
    {
        Operand a, b;
        evaluateSide (s, *lhs, lhsDirect, a);
        evaluateSide (s, *rhs, rhsDirect, b);

        // The fast path writes the answer straight into result.number and leaves the value part of
        // result alone. The integer operators return false before they write, so a refused pair
        // has not changed result when setFrom fills it.
        if (a.isNumber() && b.isNumber() && Op::compute (a.number, b.number, result.number))
            return;

        result.setFrom (dispatch (std::move (a), std::move (b)));
    }
};

// Makes one operator type. Each evaluation passes the type itself as Op, so compute is a direct
// call that can be inlined. TAIV_OPERATOR_EXTRAS is expanded where this macro is used, so it has
// to be defined before each group of operators and undefined before the next definition.
#define TAIV_BINARY_OPERATOR(Name, token) \
    struct RO::Name : public BinaryOperator \
    { \
        Name (const SourceLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, token) {} \
        juce::var evaluate (const ExecutionScope& s) const override { return evaluateAs<Name> (s); } \
        void evaluateOperand (const ExecutionScope& s, Operand& r) const override { evaluateOperandAs<Name> (s, r); } \
        bool readNumber (const ExecutionScope& s, valuekinds::Number& n) const override { return readNumberAs<Name> (s, n); } \
        /** The result for two number-like operands; false when the operator does not take them. */ \
        static bool compute (const valuekinds::Number& a, const valuekinds::Number& b, valuekinds::Number& r) noexcept; \
        juce::var evaluateInts (juce::int64, juce::int64) const override; \
        TAIV_OPERATOR_EXTRAS \
    };

// Lists the overrides a group needs besides evaluateInts; what is left out keeps the behaviour of
// BinaryOperator. This group takes doubles, buffers or objects, and strings. Further down, - and *
// drop the strings, / and % keep doubles alone, the orderings take doubles and strings, the shifts
// take buffers, and the last group adds nothing.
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

//==============================================================================
// Arithmetic on two number-like operands: a double on either side computes in
// doubles, otherwise in 64-bit integers that wrap (void, undefined and false
// count as 0, true as 1).
namespace operators
{
    using Number = valuekinds::Number;

    // Goes through unsigned because signed overflow is undefined in C++. 9223372036854775807 + 1
    // gives -9223372036854775808.
    inline juce::int64 wrapAdd (juce::int64 a, juce::int64 b) noexcept { return (juce::int64) ((juce::uint64) a + (juce::uint64) b); }
    inline juce::int64 wrapSub (juce::int64 a, juce::int64 b) noexcept { return (juce::int64) ((juce::uint64) a - (juce::uint64) b); }
    // The low 64 bits of a product are the same for signed and unsigned factors, so negative
    // numbers come out right: -1 * 5 is computed as (2^64 - 1) * 5, which wraps to 2^64 - 5 and
    // reads back as -5.
    inline juce::int64 wrapMul (juce::int64 a, juce::int64 b) noexcept { return (juce::int64) ((juce::uint64) a * (juce::uint64) b); }

    inline bool eitherIsDouble (const Number& a, const Number& b) noexcept { return a.isDouble() || b.isDouble(); }

    /** The remainder of two doubles rounded to 32-bit integers (infinity for a zero divisor). */
    Number moduloOfDoubles (double a, double b) noexcept;

    // Stands for the result of a zero divisor in both / and %. It is a double even when both
    // operands were integers.
    inline Number positiveInfinity() noexcept { return Number::fromDouble (std::numeric_limits<double>::infinity()); }
}

inline bool RO::AdditionOp::compute (const valuekinds::Number& a, const valuekinds::Number& b, valuekinds::Number& r) noexcept
{
    using namespace operators;
    // One double is enough to switch: 1 + 0.5 gives 1.5. An integer beyond 2^53 can lose its last
    // digits in that case, while two integers stay exact until they wrap.
    r = eitherIsDouble (a, b) ? Number::fromDouble (a.toDouble() + b.toDouble()) : Number::fromInt64 (wrapAdd (a.i, b.i));
    return true;
}

inline bool RO::SubtractionOp::compute (const valuekinds::Number& a, const valuekinds::Number& b, valuekinds::Number& r) noexcept
{
    using namespace operators;
    // Unary minus ends up here as 0 - x. For the smallest 64-bit integer that wraps back to the
    // same number.
    r = eitherIsDouble (a, b) ? Number::fromDouble (a.toDouble() - b.toDouble()) : Number::fromInt64 (wrapSub (a.i, b.i));
    return true;
}

inline bool RO::MultiplyOp::compute (const valuekinds::Number& a, const valuekinds::Number& b, valuekinds::Number& r) noexcept
{
    using namespace operators;
    r = eitherIsDouble (a, b) ? Number::fromDouble (a.toDouble() * b.toDouble()) : Number::fromInt64 (wrapMul (a.i, b.i));
    return true;
}

inline bool RO::DivideOp::compute (const valuekinds::Number& a, const valuekinds::Number& b, valuekinds::Number& r) noexcept
{
    using namespace operators;
    // Integers are divided as doubles too, so 7 / 2 gives 3.5. A divisor of zero gives plus
    // infinity whatever the sign of the dividend, and negative zero counts as zero because it
    // compares equal to 0.0.
    const auto divisor = b.toDouble();
    r = divisor != 0.0 ? Number::fromDouble (a.toDouble() / divisor) : positiveInfinity();
    return true;
}

inline bool RO::ModuloOp::compute (const valuekinds::Number& a, const valuekinds::Number& b, valuekinds::Number& r) noexcept
{
    using namespace operators;

    // The integer divisors 0 and -1 are taken out before the C++ % is reached. Zero is undefined
    // there, and so is the smallest 64-bit integer % -1, since the quotient overflows; the
    // remainder by -1 is 0 for every number. Otherwise the sign follows the dividend: -7 % 3 gives
    // -1.
    if (eitherIsDouble (a, b))
        r = moduloOfDoubles (a.toDouble(), b.toDouble());
    else if (b.i == 0)
        r = positiveInfinity();
    else if (b.i == -1)
        r = Number::fromInt64 (0);
    else
        r = Number::fromInt64 (a.i % b.i);

    return true;
}

// compute for the operators that work on integers alone. A double on either side makes it return
// false with r untouched, which sends the operands to dispatch. The expression is pasted into the
// body, so it has to use the parameter names a and b.
#define TAIV_INTEGER_OPERATOR(Name, expression) \
    inline bool RO::Name::compute (const valuekinds::Number& a, const valuekinds::Number& b, valuekinds::Number& r) noexcept \
    { \
        if (operators::eitherIsDouble (a, b)) \
            return false; \
        r = expression; \
        return true; \
    }

// &, | and ^ keep all 64 bits. The shifts work on the low 32 bits, mask the count to 0..31 and
// give an int: 1 << 33 shifts by 1 and gives 2. >> copies the sign bit and >>> fills with zeros,
// so -8 >> 1 gives -4 while -8 >>> 1 gives 2147483644.
TAIV_INTEGER_OPERATOR (BitwiseAndOp, valuekinds::Number::fromInt64 (a.i & b.i))
TAIV_INTEGER_OPERATOR (BitwiseOrOp, valuekinds::Number::fromInt64 (a.i | b.i))
TAIV_INTEGER_OPERATOR (BitwiseXorOp, valuekinds::Number::fromInt64 (a.i ^ b.i))
TAIV_INTEGER_OPERATOR (LeftShiftOp, valuekinds::Number::fromInt ((int) ((juce::uint32) a.i << (juce::uint32) (b.i & 31))))
TAIV_INTEGER_OPERATOR (RightShiftOp, valuekinds::Number::fromInt ((int) ((juce::int32) (juce::uint32) a.i >> (int) (b.i & 31))))
TAIV_INTEGER_OPERATOR (RightShiftUnsignedOp, valuekinds::Number::fromInt ((int) ((juce::uint32) a.i >> (juce::uint32) (b.i & 31))))
#undef TAIV_INTEGER_OPERATOR

#define TAIV_COMPARISON_OPERATOR(Name, op) \
    inline bool RO::Name::compute (const valuekinds::Number& a, const valuekinds::Number& b, valuekinds::Number& r) noexcept \
    { \
        r = valuekinds::Number::fromBool (operators::eitherIsDouble (a, b) ? (a.toDouble() op b.toDouble()) : (a.i op b.i)); \
        return true; \
    }

TAIV_COMPARISON_OPERATOR (EqualsOp, ==)
TAIV_COMPARISON_OPERATOR (NotEqualsOp, !=)
TAIV_COMPARISON_OPERATOR (LessThanOp, <)
TAIV_COMPARISON_OPERATOR (LessThanOrEqualOp, <=)
TAIV_COMPARISON_OPERATOR (GreaterThanOp, >)
TAIV_COMPARISON_OPERATOR (GreaterThanOrEqualOp, >=)
#undef TAIV_COMPARISON_OPERATOR

struct RO::LogicalAndOp : public BinaryOperatorBase
{
    LogicalAndOp (const SourceLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperatorBase (l, a, b, "&&") {}
    // The right side runs only when the left is true. The result is a truth value and not one of
    // the operands: 5 && 7 gives true, not 7.
    juce::var evaluate (const ExecutionScope& s) const override { return lhs->isTrue (s) && rhs->isTrue (s); }
    void evaluateOperand (const ExecutionScope& s, Operand& r) const override { r.setNumber (valuekinds::Number::fromBool (lhs->isTrue (s) && rhs->isTrue (s))); }

    bool readNumber (const ExecutionScope& s, valuekinds::Number& n) const override
    {
        valuekinds::Number a, b;

        if (! readSideNumber (s, *lhs, lhsDirect, a))
            return false;

        // The right side is not read when the left decides, as in evaluation.
        if (a.toBool() && ! readSideNumber (s, *rhs, rhsDirect, b))
            return false;

        // When a is false, b has not been filled; the && here does not look at it then.
        n = valuekinds::Number::fromBool (a.toBool() && b.toBool());
        return true;
    }
};

struct RO::LogicalOrOp : public BinaryOperatorBase
{
    LogicalOrOp (const SourceLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperatorBase (l, a, b, "||") {}
    // The mirror image of &&: a true left side decides and the right side does not run. 5 || 7
    // gives true, not 5.
    juce::var evaluate (const ExecutionScope& s) const override { return lhs->isTrue (s) || rhs->isTrue (s); }
    void evaluateOperand (const ExecutionScope& s, Operand& r) const override { r.setNumber (valuekinds::Number::fromBool (lhs->isTrue (s) || rhs->isTrue (s))); }

    bool readNumber (const ExecutionScope& s, valuekinds::Number& n) const override
    {
        valuekinds::Number a, b;

        if (! readSideNumber (s, *lhs, lhsDirect, a))
            return false;

        // The right side is needed only when the left is false. For 1 || x the read of x is
        // skipped, so x need not be a number for this to succeed.
        if (! a.toBool() && ! readSideNumber (s, *rhs, rhsDirect, b))
            return false;

        n = valuekinds::Number::fromBool (a.toBool() || b.toBool());
        return true;
    }
};

// Built on BinaryOperatorBase and not on BinaryOperator, so it has no compute and no dispatch by
// kind: its evaluate works on its own terms.
struct RO::TypeEqualsOp : public BinaryOperatorBase
{
    TypeEqualsOp (const SourceLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperatorBase (l, a, b, "===") {}
    juce::var evaluate (const ExecutionScope& s) const override;
    // Static, so that two values can be compared without building a node.
    static bool areTypeEqual (const juce::var& a, const juce::var& b);
};

struct RO::TypeNotEqualsOp : public BinaryOperatorBase
{
    TypeNotEqualsOp (const SourceLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperatorBase (l, a, b, "!==") {}
    juce::var evaluate (const ExecutionScope& s) const override;
};

struct RO::ConditionalOp : public Expression
{
    // Leaves all three parts empty. They have to be filled in before any other method runs,
    // because none of them checks for null.
    ConditionalOp (const SourceLocation& l) noexcept : Expression (l) {}

    // The condition is evaluated once and then just the chosen branch, so side effects of the
    // other branch do not happen.
    juce::var evaluate (const ExecutionScope& s) const override { return (condition->isTrue (s) ? trueBranch : falseBranch)->evaluate (s); }
    void evaluateOperand (const ExecutionScope& s, Operand& r) const override { (condition->isTrue (s) ? trueBranch : falseBranch)->evaluateOperand (s, r); }
    // The same choice picks where to store: (a ? b : c) = 1 writes to b or to c.
    void assignValue (const ExecutionScope& s, const juce::var& v) const override { (condition->isTrue (s) ? trueBranch : falseBranch)->assignValue (s, v); }
    bool isCompileTimeConstant() const override
    {
        // The branch that would not be taken counts too, so a constant condition with one variable
        // branch is not a constant.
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
    // targetName is looked up through target and not through dest, which is null once it has been
    // moved from.
    Assignment (const SourceLocation& l, ExpPtr& dest, ExpPtr& source) noexcept
        : Expression (l), target (std::move (dest)), newValue (std::move (source)),
          targetName (dynamic_cast<const UnqualifiedName*> (target.get())) {}

    juce::var evaluate (const ExecutionScope& s) const override
    {
        // The new value is computed before the target is touched, so anything the target has to
        // evaluate for the write comes after it.
        auto value = newValue->evaluate (s);
        target->assignValue (s, value);
        return value;
    }

    /** As a statement the value is not wanted afterwards: no copy is kept. */
    ExecutionResult execute (const ExecutionScope& s, juce::var*) const override
    {
        Operand value;
        newValue->evaluateInto (s, value);
        assignOperandTo (s, *target, targetName, std::move (value));
        return ExecutionResult::Completed;
    }

    Statement* childAt (int i) const override { return i == 0 ? target.get() : i == 1 ? newValue.get() : nullptr; }
    // Only the new value can be swapped. The target stays in place, which keeps targetName, set
    // once in the constructor, pointing to a live node.
    bool swapChild (StatementPtr& holder, Statement* oldChild) override { return swapIf (newValue, holder, oldChild); }

    /** Stores into a target; a plain name is written without a virtual call. */
    static void assignOperandTo (const ExecutionScope& s, const Expression& target, const UnqualifiedName* targetName, Operand&& value)
    {
        // targetName must be null or point to the same node as target. The operand is handed over
        // as an rvalue, so callers must not use it afterwards.
        if (targetName != nullptr)
            targetName->writeOperand (s, std::move (value));
        else
            target.assignOperand (s, std::move (value));
    }

    // target has to be declared before targetName: members are initialised in the order of
    // declaration, and targetName is found from target.
    ExpPtr target, newValue;
    const UnqualifiedName* targetName;   // the target when it is a plain name
};

/** x op= y, ++x and --x: `target` is an alias of the operator's left operand. */
struct RO::SelfAssignment : public Expression
{
    SelfAssignment (const SourceLocation& l, Expression* dest, ExpPtr& source) noexcept
        : Expression (l), target (dest), newValue (std::move (source)),
          targetName (dynamic_cast<const UnqualifiedName*> (dest)) {}

    juce::var evaluate (const ExecutionScope& s) const override
    {
        // For x += 2 the new value is the node x + 2, which reads x itself, so nothing but the
        // write is left to do here.
        auto value = newValue->evaluate (s);
        target->assignValue (s, value);
        return value;
    }

    ExecutionResult execute (const ExecutionScope& s, juce::var*) const override
    {
        Operand value;
        newValue->evaluateInto (s, value);
        Assignment::assignOperandTo (s, *target, targetName, std::move (value));
        return ExecutionResult::Completed;
    }

    // The target is not listed as a child, because it is already reached through newValue and
    // would be visited twice.
    Statement* childAt (int i) const override { return i == 0 ? newValue.get() : nullptr; }

    // Not owned. It lives inside newValue as the left operand of the operator and is valid only as
    // long as that operator keeps it.
    Expression* target;
    ExpPtr newValue;
    const UnqualifiedName* targetName;   // the target when it is a plain name
};

/** x++ and x--: gives the value from before the change. */
struct RO::PostAssignment : public SelfAssignment
{

    PostAssignment (const SourceLocation& l, Expression* dest, ExpPtr& source) noexcept;

    juce::var evaluate (const ExecutionScope& s) const override
    {
        // With x at 5, x++ reads 5 here, then newValue reads x again and gives 6, which is stored,
        // and the caller gets 5. The old value has to be taken before the write.
        auto oldValue = target->evaluate (s);
        target->assignValue (s, newValue->evaluate (s));
        return oldValue;
    }

    /** As a statement the old value is not wanted: a target whose read has
        no effect is not read for it. */
    ExecutionResult execute (const ExecutionScope& s, juce::var*) const override
    {
        // A read that may have an effect must not be dropped, so the shortcut is given up and the
        // base class carries out the statement.
        if (! targetReadIsSilent)
            return Expression::execute (s, nullptr);

        Operand value;
        newValue->evaluateInto (s, value);
        Assignment::assignOperandTo (s, *target, targetName, std::move (value));
        return ExecutionResult::Completed;
    }

    bool targetReadIsSilent = false;
};


struct RO::IsDefinedTest : public Expression
{
    IsDefinedTest (const SourceLocation& l, ExpPtr& e) noexcept : Expression (l), operand (std::move (e)) {}

    juce::var evaluate (const ExecutionScope& s) const override
    {
        auto v = operand->evaluate (s);
        // Tests for the absence of a value, not for truth: 0 and an empty string both count as
        // defined.
        return ! (v.isUndefined() || v.isVoid());
    }

    bool isCompileTimeConstant() const override { return operand->isCompileTimeConstant(); }
    Statement* childAt (int i) const override { return i == 0 ? operand.get() : nullptr; }

    ExpPtr operand;
};

} // namespace taiv
