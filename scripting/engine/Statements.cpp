#include "scripting/engine/Operators.h"
#include "scripting/engine/Tokeniser.h"
#include "scripting/engine/ValueKinds.h"

#include <cmath>
#include <limits>

namespace taiv
{

using namespace valuekinds;

RO::ExecutionResult RO::Statement::execute (const ExecutionScope&, juce::var*) const
{
    return ExecutionResult::Completed;
}

bool RO::Statement::swapChild (StatementPtr&, Statement*)
{
    return false;
}

bool RO::Statement::swapIf (ExpPtr& slot, StatementPtr& holder, Statement* oldChild)
{
    if (oldChild == nullptr || slot.get() != oldChild)
        return false;

    auto* replacement = dynamic_cast<Expression*> (holder.get());

    if (replacement == nullptr)
        return false;

    holder.release();
    holder.reset (slot.release());
    slot.reset (replacement);
    return true;
}

RO::ExecutionResult RO::Expression::execute (const ExecutionScope& s, juce::var*) const
{
    evaluate (s);
    return ExecutionResult::Completed;
}

juce::var RO::Expression::evaluate (const ExecutionScope&) const
{
    return juce::var::undefined();
}

void RO::Expression::assignValue (const ExecutionScope&, const juce::var&) const
{
    location.throwError ("Cannot assign to this expression!");
}

//==============================================================================
juce::var RO::BinaryOperator::evaluate (const ExecutionScope& s) const
{
    auto a = lhs->evaluate (s);
    auto b = rhs->evaluate (s);

    if (isNumberLike (a) && isNumberLike (b))
    {
        if (a.isDouble() || b.isDouble())
            return evaluateDoubles ((double) a, (double) b);

        return evaluateInts ((juce::int64) a, (juce::int64) b);
    }

    if (a.isArray() || a.isObject() || isBuffer (a))
        return evaluateArrayOrObject (a, b);

    if (isNumberLike (a) && isBuffer (b))
        return evaluateArrayOrObject (a, b);

    return evaluateStrings (a.toString(), b.toString());
}

juce::var RO::BinaryOperator::unsupportedOperation (const char* typeName) const
{
    location.throwError (Tokeniser::describe (operation) + " is not allowed on the " + typeName + " type");
}

static juce::var positiveInfinity() { return std::numeric_limits<double>::infinity(); }

static juce::int64 wrapAdd (juce::int64 a, juce::int64 b) { return (juce::int64) ((juce::uint64) a + (juce::uint64) b); }
static juce::int64 wrapSub (juce::int64 a, juce::int64 b) { return (juce::int64) ((juce::uint64) a - (juce::uint64) b); }
static juce::int64 wrapMul (juce::int64 a, juce::int64 b) { return (juce::int64) ((juce::uint64) a * (juce::uint64) b); }

// The buffer arithmetic of these operators comes with the buffer operators;
// until then a buffer operand fails like any other object.
juce::var RO::AdditionOp::evaluateDoubles (double a, double b) const { return a + b; }
juce::var RO::AdditionOp::evaluateInts (juce::int64 a, juce::int64 b) const { return wrapAdd (a, b); }
juce::var RO::AdditionOp::evaluateArrayOrObject (const juce::var& a, const juce::var& b) const { return BinaryOperator::evaluateArrayOrObject (a, b); }
juce::var RO::AdditionOp::evaluateStrings (const juce::String& a, const juce::String& b) const { return a + b; }

juce::var RO::SubtractionOp::evaluateDoubles (double a, double b) const { return a - b; }
juce::var RO::SubtractionOp::evaluateInts (juce::int64 a, juce::int64 b) const { return wrapSub (a, b); }
juce::var RO::SubtractionOp::evaluateArrayOrObject (const juce::var& a, const juce::var& b) const { return BinaryOperator::evaluateArrayOrObject (a, b); }

juce::var RO::MultiplyOp::evaluateDoubles (double a, double b) const { return a * b; }
juce::var RO::MultiplyOp::evaluateInts (juce::int64 a, juce::int64 b) const { return wrapMul (a, b); }
juce::var RO::MultiplyOp::evaluateArrayOrObject (const juce::var& a, const juce::var& b) const { return BinaryOperator::evaluateArrayOrObject (a, b); }

juce::var RO::DivideOp::evaluateDoubles (double a, double b) const { return b != 0.0 ? juce::var (a / b) : positiveInfinity(); }
juce::var RO::DivideOp::evaluateInts (juce::int64 a, juce::int64 b) const { return b != 0 ? juce::var ((double) a / (double) b) : positiveInfinity(); }

static bool roundToWrappedInt (double d, int& result)
{
    if (! std::isfinite (d))
        return false;

    auto r = std::nearbyint (d); // halves go to the even neighbour
    auto wrapped = std::fmod (r, 4294967296.0);
    result = (int) (juce::uint32) (juce::int64) (wrapped < 0 ? wrapped + 4294967296.0 : wrapped);
    return true;
}

juce::var RO::ModuloOp::evaluateDoubles (double a, double b) const
{
    int ia = 0, ib = 0;

    if (! roundToWrappedInt (b, ib) || ib == 0)
        return positiveInfinity();

    if (! roundToWrappedInt (a, ia))
        return positiveInfinity();

    if (ib == -1)
        return 0;

    return ia % ib;
}

juce::var RO::ModuloOp::evaluateInts (juce::int64 a, juce::int64 b) const
{
    if (b == 0)
        return positiveInfinity();

    if (b == -1)
        return (juce::int64) 0;

    return a % b;
}

juce::var RO::BitwiseAndOp::evaluateInts (juce::int64 a, juce::int64 b) const { return a & b; }
juce::var RO::BitwiseOrOp::evaluateInts (juce::int64 a, juce::int64 b) const { return a | b; }
juce::var RO::BitwiseXorOp::evaluateInts (juce::int64 a, juce::int64 b) const { return a ^ b; }

juce::var RO::LeftShiftOp::evaluateInts (juce::int64 a, juce::int64 b) const
{
    return (int) ((juce::uint32) a << (juce::uint32) (b & 31));
}

juce::var RO::LeftShiftOp::evaluateArrayOrObject (const juce::var& a, const juce::var& b) const { return BinaryOperator::evaluateArrayOrObject (a, b); }

juce::var RO::RightShiftOp::evaluateInts (juce::int64 a, juce::int64 b) const
{
    return (int) ((juce::int32) (juce::uint32) a >> (int) (b & 31));
}

juce::var RO::RightShiftOp::evaluateArrayOrObject (const juce::var& a, const juce::var& b) const { return BinaryOperator::evaluateArrayOrObject (a, b); }

juce::var RO::RightShiftUnsignedOp::evaluateInts (juce::int64 a, juce::int64 b) const
{
    return (int) ((juce::uint32) a >> (juce::uint32) (b & 31));
}

juce::var RO::EqualsOp::evaluateDoubles (double a, double b) const { return a == b; }
juce::var RO::EqualsOp::evaluateInts (juce::int64 a, juce::int64 b) const { return a == b; }
juce::var RO::EqualsOp::evaluateArrayOrObject (const juce::var& a, const juce::var& b) const { return a.equals (b); }
juce::var RO::EqualsOp::evaluateStrings (const juce::String& a, const juce::String& b) const { return a == b; }

juce::var RO::NotEqualsOp::evaluateDoubles (double a, double b) const { return a != b; }
juce::var RO::NotEqualsOp::evaluateInts (juce::int64 a, juce::int64 b) const { return a != b; }
juce::var RO::NotEqualsOp::evaluateArrayOrObject (const juce::var& a, const juce::var& b) const { return ! a.equals (b); }
juce::var RO::NotEqualsOp::evaluateStrings (const juce::String& a, const juce::String& b) const { return a != b; }

juce::var RO::LessThanOp::evaluateDoubles (double a, double b) const { return a < b; }
juce::var RO::LessThanOp::evaluateInts (juce::int64 a, juce::int64 b) const { return a < b; }
juce::var RO::LessThanOp::evaluateStrings (const juce::String& a, const juce::String& b) const { return a.compare (b) < 0; }

juce::var RO::LessThanOrEqualOp::evaluateDoubles (double a, double b) const { return a <= b; }
juce::var RO::LessThanOrEqualOp::evaluateInts (juce::int64 a, juce::int64 b) const { return a <= b; }
juce::var RO::LessThanOrEqualOp::evaluateStrings (const juce::String& a, const juce::String& b) const { return a.compare (b) <= 0; }

juce::var RO::GreaterThanOp::evaluateDoubles (double a, double b) const { return a > b; }
juce::var RO::GreaterThanOp::evaluateInts (juce::int64 a, juce::int64 b) const { return a > b; }
juce::var RO::GreaterThanOp::evaluateStrings (const juce::String& a, const juce::String& b) const { return a.compare (b) > 0; }

juce::var RO::GreaterThanOrEqualOp::evaluateDoubles (double a, double b) const { return a >= b; }
juce::var RO::GreaterThanOrEqualOp::evaluateInts (juce::int64 a, juce::int64 b) const { return a >= b; }
juce::var RO::GreaterThanOrEqualOp::evaluateStrings (const juce::String& a, const juce::String& b) const { return a.compare (b) >= 0; }

//==============================================================================
static bool isScriptFunction (const juce::var&) noexcept
{
    // Script function objects come with the function-call layer; until then
    // no value is one.
    return false;
}

bool RO::TypeEqualsOp::areTypeEqual (const juce::var& a, const juce::var& b)
{
    if (getKind (a) != getKind (b))
        return false;

    if (isScriptFunction (a) != isScriptFunction (b))
        return false;

    return (a.isUndefined() && b.isUndefined()) || (a.isVoid() && b.isVoid()) || a.equals (b);
}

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
