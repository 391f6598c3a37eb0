/*
 * Gives the script tree its default node behaviour and the shared evaluation of its operators. A
 * binary operator evaluates both operands, then dispatch picks one of four virtual forms by
 * operand kind: doubles, integers, arrays, objects and buffers, or text. The numeric forms go back
 * to the compute function of the operator itself, so a value has the same result whichever way it
 * is reached. Strict equality bypasses dispatch and compares whole values. Nothing here changes a
 * node during a run; only swapIf rearranges the tree.
 */
#include "scripting/engine/FunctionObject.h"
#include "scripting/engine/Operators.h"
#include "scripting/engine/Tokeniser.h"
#include "scripting/engine/ValueKinds.h"

#include "core/util/NumberText.h"
#include "scripting/objects/DspModuleOperator.h"

#include <cmath>
#include <limits>

namespace taiv
{

using namespace valuekinds;

// The base does nothing and leaves the returned value untouched, so a plain Statement node acts as
// an empty statement.
RO::ExecutionResult RO::Statement::execute (const ExecutionScope&, juce::var*) const
{
    return ExecutionResult::Completed;
}

// Refusing is the default, for nodes with no replaceable child; holder keeps what it had.
bool RO::Statement::swapChild (StatementPtr&, Statement*)
{
    return false;
}

// Exchanges ownership between the two pointers, so that the caller ends up owning the old child
// and can put it back with a second swap.
bool RO::Statement::swapIf (ExpPtr& slot, StatementPtr& holder, Statement* oldChild)
{
    if (oldChild == nullptr || slot.get() != oldChild)
        return false;

    // A null holder also ends up here as a null replacement, so it is refused before either
    // pointer has changed.
    auto* replacement = dynamic_cast<Expression*> (holder.get());

    if (replacement == nullptr)
        return false;

    // The order matters: holder must let go of the replacement before it is reset, or the reset
    // would delete the node about to go into the slot. The slot likewise releases the old child
    // before taking the new one.
    holder.release();
    holder.reset (slot.release());
    slot.reset (replacement);
    return true;
}

// Runs an expression for its effects alone; the value is dropped and never becomes the returned
// value.
RO::ExecutionResult RO::Expression::execute (const ExecutionScope& s, juce::var*) const
{
    evaluate (s);
    return ExecutionResult::Completed;
}

juce::var RO::Expression::evaluate (const ExecutionScope&) const
{
    return juce::var::undefined();
}

// Reached by assigning to a node that does not override it; the error carries the location of this
// expression.
void RO::Expression::assignValue (const ExecutionScope&, const juce::var&) const
{
    location.throwError ("Cannot assign to this expression!");
}

// Brings a double into the 32-bit range by wrapping instead of clamping. 4294967297.0 gives 1,
// 2147483648.0 gives -2147483648, and 2.5 gives 2. NaN and infinity return false with result
// untouched.
static bool roundToWrappedInt (double d, int& result)
{
    if (! std::isfinite (d))
        return false;

    auto r = std::nearbyint (d); // halves go to the even neighbour
    // fmod keeps the sign of its first argument, so a negative remainder is moved up by 2^32
    // first: -1 becomes 4294967295, which reads as -1 again once cast to int. The step through a
    // 64-bit integer is needed because such values do not fit an int.
    auto wrapped = std::fmod (r, 4294967296.0);
    result = (int) (juce::uint32) (juce::int64) (wrapped < 0 ? wrapped + 4294967296.0 : wrapped);
    return true;
}

//==============================================================================
juce::var RO::BinaryOperator::evaluate (const ExecutionScope& s) const
{
    // Both sides are evaluated, left before right, whatever the left one gives.
    Operand a, b;
    lhs->evaluateOperand (s, a);
    rhs->evaluateOperand (s, b);
    return dispatch (std::move (a), std::move (b));
}

// Selects the form by the kinds of both operands and consumes them. Numbers are tested first, so
// pure arithmetic makes no var for its operands.
juce::var RO::BinaryOperator::dispatch (Operand&& a, Operand&& b) const
{
    if (a.isNumber() && b.isNumber())
    {
        // One double is enough to make the whole operation a double one: 1 + 2.5 runs as 1.0 +
        // 2.5.
        if (a.number.isDouble() || b.number.isDouble())
            return evaluateDoubles (a.number.toDouble(), b.number.toDouble());

        return evaluateInts (a.number.toInt64(), b.number.toInt64());
    }

    const auto left = std::move (a).toVar();
    const auto right = std::move (b).toVar();

    // The left operand decides here. An array on the right of a number or a string does not count
    // and is compared or joined as text below.
    if (left.isArray() || left.isObject() || isBuffer (left))
        return evaluateArrayOrObject (left, right);

    // A buffer is the one kind that also counts on the right, and only beside a number-like left
    // operand, as in 2 * buffer.
    if (isNumberLike (left) && isBuffer (right))
        return evaluateArrayOrObject (left, right);

    // Any remaining pair is treated as text, which is how a number meets a string.
    return evaluateStrings (numberText::toText (left), numberText::toText (right));
}

// Leaves by exception; the var return type only lets callers write it in a return statement.
juce::var RO::BinaryOperator::unsupportedOperation (const char* typeName) const
{
    location.throwError (Tokeniser::describe (operation) + " is not allowed on the " + typeName + " type");
}

// Asks the target once, when the node is built, whether reading it has an effect. A null target
// counts as not silent.
RO::PostAssignment::PostAssignment (const SourceLocation& l, Expression* dest, ExpPtr& source) noexcept
    : SelfAssignment (l, dest, source)
{
    targetReadIsSilent = dest != nullptr && dest->readIsSilent();
}

// Works on operands rounded to wrapped ints, not on the fractions: 5.5 % 4.0 becomes 6 % 4 and
// gives 2. The result takes the sign of the left operand.
operators::Number operators::moduloOfDoubles (double a, double b) noexcept
{
    int ia = 0, ib = 0;

    // The zero test comes after rounding, so a divisor of 0.4 also counts as zero and gives
    // infinity instead of an integer division by zero.
    if (! roundToWrappedInt (b, ib) || ib == 0)
        return positiveInfinity();

    if (! roundToWrappedInt (a, ia))
        return positiveInfinity();

    // The remainder by -1 is 0 for every integer, but computing it for the smallest int overflows
    // in C++, so it is answered without dividing.
    if (ib == -1)
        return Number::fromInt (0);

    return Number::fromInt (ia % ib);
}

// The virtual forms give what the operators' own arithmetic gives.
namespace
{
    // Wraps the operands and lets compute fill r, so the kind of the result is the operator's
    // choice, not fixed by the operand type.
    template <typename Op>
    juce::var ofInts (juce::int64 a, juce::int64 b)
    {
        valuekinds::Number r;
        Op::compute (valuekinds::Number::fromInt64 (a), valuekinds::Number::fromInt64 (b), r);
        return r.toVar();
    }

    template <typename Op>
    juce::var ofDoubles (double a, double b)
    {
        valuekinds::Number r;
        Op::compute (valuekinds::Number::fromDouble (a), valuekinds::Number::fromDouble (b), r);
        return r.toVar();
    }
}

// The buffer arithmetic of these operators comes with the buffer operators.
juce::var RO::AdditionOp::evaluateDoubles (double a, double b) const { return ofDoubles<AdditionOp> (a, b); }
juce::var RO::AdditionOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<AdditionOp> (a, b); }
juce::var RO::AdditionOp::evaluateArrayOrObject (const juce::var& a, const juce::var& b) const { return BinaryOperator::evaluateArrayOrObject (a, b); }
juce::var RO::AdditionOp::evaluateStrings (const juce::String& a, const juce::String& b) const { return a + b; }

juce::var RO::SubtractionOp::evaluateDoubles (double a, double b) const { return ofDoubles<SubtractionOp> (a, b); }
juce::var RO::SubtractionOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<SubtractionOp> (a, b); }
juce::var RO::SubtractionOp::evaluateArrayOrObject (const juce::var& a, const juce::var& b) const { return BinaryOperator::evaluateArrayOrObject (a, b); }

juce::var RO::MultiplyOp::evaluateDoubles (double a, double b) const { return ofDoubles<MultiplyOp> (a, b); }
juce::var RO::MultiplyOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<MultiplyOp> (a, b); }
juce::var RO::MultiplyOp::evaluateArrayOrObject (const juce::var& a, const juce::var& b) const { return BinaryOperator::evaluateArrayOrObject (a, b); }

juce::var RO::DivideOp::evaluateDoubles (double a, double b) const { return ofDoubles<DivideOp> (a, b); }
juce::var RO::DivideOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<DivideOp> (a, b); }

juce::var RO::ModuloOp::evaluateDoubles (double a, double b) const { return ofDoubles<ModuloOp> (a, b); }
juce::var RO::ModuloOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<ModuloOp> (a, b); }

juce::var RO::BitwiseAndOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<BitwiseAndOp> (a, b); }
juce::var RO::BitwiseOrOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<BitwiseOrOp> (a, b); }
juce::var RO::BitwiseXorOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<BitwiseXorOp> (a, b); }

juce::var RO::LeftShiftOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<LeftShiftOp> (a, b); }
// When the module operator handles the pair, the result is the left operand itself, so a further
// shift can go on from it. Otherwise the base form decides.
juce::var RO::LeftShiftOp::evaluateArrayOrObject (const juce::var& a, const juce::var& b) const
{
    return runDspModuleOperator (a, b) ? a : BinaryOperator::evaluateArrayOrObject (a, b);
}

juce::var RO::RightShiftOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<RightShiftOp> (a, b); }
juce::var RO::RightShiftOp::evaluateArrayOrObject (const juce::var& a, const juce::var& b) const
{
    return runDspModuleOperator (a, b) ? a : BinaryOperator::evaluateArrayOrObject (a, b);
}

juce::var RO::RightShiftUnsignedOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<RightShiftUnsignedOp> (a, b); }

juce::var RO::EqualsOp::evaluateDoubles (double a, double b) const { return ofDoubles<EqualsOp> (a, b); }
juce::var RO::EqualsOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<EqualsOp> (a, b); }
// Reached by the left operand's kind, so swapping the sides can change the comparison: an array on
// the left uses equals, while a number on the left of an array compares texts.
juce::var RO::EqualsOp::evaluateArrayOrObject (const juce::var& a, const juce::var& b) const { return a.equals (b); }
juce::var RO::EqualsOp::evaluateStrings (const juce::String& a, const juce::String& b) const { return a == b; }

juce::var RO::NotEqualsOp::evaluateDoubles (double a, double b) const { return ofDoubles<NotEqualsOp> (a, b); }
juce::var RO::NotEqualsOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<NotEqualsOp> (a, b); }
juce::var RO::NotEqualsOp::evaluateArrayOrObject (const juce::var& a, const juce::var& b) const { return ! a.equals (b); }
juce::var RO::NotEqualsOp::evaluateStrings (const juce::String& a, const juce::String& b) const { return a != b; }

juce::var RO::LessThanOp::evaluateDoubles (double a, double b) const { return ofDoubles<LessThanOp> (a, b); }
juce::var RO::LessThanOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<LessThanOp> (a, b); }
// Text order, not numeric order: 10 < "9" is true, because one string operand turns both into text
// and '1' sorts before '9'.
juce::var RO::LessThanOp::evaluateStrings (const juce::String& a, const juce::String& b) const { return a.compare (b) < 0; }

juce::var RO::LessThanOrEqualOp::evaluateDoubles (double a, double b) const { return ofDoubles<LessThanOrEqualOp> (a, b); }
juce::var RO::LessThanOrEqualOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<LessThanOrEqualOp> (a, b); }
juce::var RO::LessThanOrEqualOp::evaluateStrings (const juce::String& a, const juce::String& b) const { return a.compare (b) <= 0; }

juce::var RO::GreaterThanOp::evaluateDoubles (double a, double b) const { return ofDoubles<GreaterThanOp> (a, b); }
juce::var RO::GreaterThanOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<GreaterThanOp> (a, b); }
juce::var RO::GreaterThanOp::evaluateStrings (const juce::String& a, const juce::String& b) const { return a.compare (b) > 0; }

juce::var RO::GreaterThanOrEqualOp::evaluateDoubles (double a, double b) const { return ofDoubles<GreaterThanOrEqualOp> (a, b); }
juce::var RO::GreaterThanOrEqualOp::evaluateInts (juce::int64 a, juce::int64 b) const { return ofInts<GreaterThanOrEqualOp> (a, b); }
juce::var RO::GreaterThanOrEqualOp::evaluateStrings (const juce::String& a, const juce::String& b) const { return a.compare (b) >= 0; }

//==============================================================================
static bool isScriptFunction (const juce::var& v) noexcept
{
    return RO::FunctionObject::fromVar (v) != nullptr;
}

// Compares without converting: 1 === "1" fails on the kinds, where the plain == would compare the
// texts.
bool RO::TypeEqualsOp::areTypeEqual (const juce::var& a, const juce::var& b)
{
    // 32- and 64-bit integers are different kinds: Math.round(3) === 3 is
    // false, as the literal is 64 bits wide (and so are true and false).
    if (getKind (a) != getKind (b))
        return false;

    // Values of the same kind can still differ in being a script function, and that alone makes
    // them unequal.
    if (isScriptFunction (a) != isScriptFunction (b))
        return false;

    return (a.isUndefined() && b.isUndefined()) || (a.isVoid() && b.isVoid()) || a.equals (b);
}

// Takes whole vars from both sides instead of operands, since the exact kind of each value is what
// gets compared.
juce::var RO::TypeEqualsOp::evaluate (const ExecutionScope& s) const
{
    auto a = lhs->evaluate (s);
    auto b = rhs->evaluate (s);
    return areTypeEqual (a, b);
}

juce::var RO::TypeNotEqualsOp::evaluate (const ExecutionScope& s) const
{
    auto a = lhs->evaluate (s);
    auto b = rhs->evaluate (s);
    return ! TypeEqualsOp::areTypeEqual (a, b);
}

} // namespace taiv
