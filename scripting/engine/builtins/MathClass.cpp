/*
 * Implements the functions and constants of the script's Math object. Each script function is a
 * free function taking its arguments as script values; several keep integers as integers, while
 * the macro-made ones work in double. Range conversions first reduce the script's range object to
 * a plain struct. The random functions draw from one locked generator. The constructor registers
 * the functions on the first Math object only, and each object, the first included, then takes
 * over that shared table and stores its own constants.
 */
#include "scripting/engine/builtins/MathClass.h"
#include "scripting/engine/builtins/NativeArgs.h"

#include <cmath>
#include <cstring>

namespace taiv
{

using RO = TaivJavascriptEngine::RootObject;

namespace
{
using V = const juce::var&;

// Script integer literals are 64-bit, so both integer kinds count as ints;
// results go back as 32-bit ints whenever they fit.
bool isInt (V v) { return v.isInt() || v.isInt64(); }

// Both ends of the int range count as fitting: 2147483647 goes back as an int, 2147483648 as a
// 64-bit integer.
juce::var intResult (juce::int64 x)
{
    if (x >= std::numeric_limits<int>::min() && x <= std::numeric_limits<int>::max())
        return (int) x;

    return x;
}

// The defaults form the plain 0 to 1 range, which maps a value to itself. An interval of 0 means
// no steps, and a skew of 1 means a straight line.
struct RangeSpec
{
    double start = 0.0, end = 1.0, interval = 0.0, skew = 1.0;
    bool inverted = false;
};

// Accepts three spellings of a range object, told apart by "MaxValue", "max" or "Start", tested in
// that order; the first one found decides which keys are read. A value without a dynamic object,
// or an object with none of these keys, keeps the default limits. "Inverted" is read for every
// spelling.
RangeSpec readRange (V r)
{
    RangeSpec s;
    auto* o = r.getDynamicObject();

    if (o == nullptr)
        return s;

    auto& p = o->getProperties();
    auto get = [&] (const char* name, double def) { auto* v = p.getVarPointer (name); return v != nullptr ? (double) *v : def; };

    s.inverted = (bool) o->getProperty ("Inverted");

    if (p.contains ("MaxValue"))
    {
        s.start = get ("MinValue", 0.0);
        s.end = get ("MaxValue", 1.0);
        s.interval = get ("StepSize", 0.0);
        s.skew = get ("SkewFactor", 1.0);
    }
    else if (p.contains ("max"))
    {
        s.start = get ("min", 0.0);
        s.end = get ("max", 1.0);
        s.interval = get ("stepSize", 0.0);

        // Picks the skew that puts middlePosition at 0.5. With min 0, max 100 and middle 25 it is
        // log (0.5) / log (0.25) = 0.5, and to0To1 then gives 0.25 ^ 0.5 = 0.5 for 25. The middle
        // must lie strictly between the limits for the logarithm to be finite and non-zero.
        if (p.contains ("middlePosition"))
            s.skew = std::log (0.5) / std::log ((get ("middlePosition", 0.0) - s.start) / (s.end - s.start));
    }
    else if (p.contains ("Start"))
    {
        s.start = get ("Start", 0.0);
        s.end = get ("End", 1.0);
        s.interval = get ("StepSize", 0.0);
        s.skew = get ("Skew", 1.0);
    }

    return s;
}

// Integers are negated in unsigned arithmetic, where wrapping is defined. An input of -2147483648
// gives 2147483648, which intResult returns as a 64-bit integer.
juce::var abs_ (ApiClass*, V v)
{
    if (isInt (v))
    {
        // The most negative integer has no positive twin: it stays as it is.
        const auto i = (juce::int64) v;
        return intResult (i < 0 ? (juce::int64) (0ull - (juce::uint64) i) : i);
    }

    return std::fabs ((double) v);
}

juce::var round_ (ApiClass*, V v)
{
    if (isInt (v))
        return intResult ((juce::int64) v);

    // The constant is 2^52 + 2^51. At that size a double has no fraction bits left, so the
    // addition itself rounds to a whole number, ties to even: 2.5 gives 2 and 3.5 gives 4. The low
    // 32 bits of the sum then hold the result in two's complement, which also covers negative
    // values within the int range.
    const double shifted = (double) v + 6755399441055744.0;
    juce::uint64 bits;
    std::memcpy (&bits, &shifted, sizeof (bits));
    return (int) (juce::uint32) (bits & 0xffffffffu);
}

// Scales by 2^-32, so the result runs from 0 up to, but not including, 1.
juce::var random_ (ApiClass*) { return (double) RO::MathClass::nextRandom() * (1.0 / 4294967296.0); }

// Draws from low up to, but not including, high; if high is not above low, the result is low.
juce::var randInt_ (ApiClass*, V low, V high)
{
    const auto lo = (juce::int64) checkedInt (low, 0);
    const auto hi = (juce::int64) checkedInt (high, 0);
    const auto length = (juce::uint64) (juce::jmax (hi, lo) - lo);
    const auto r = (juce::uint64) RO::MathClass::nextRandom();
    // Multiplying and shifting scales the draw to the length without a division. For 3 to 7 the
    // length is 4, and a draw of 2147483648 gives 2, so 5. Both factors are below 2^32, so the
    // product fits 64 bits.
    return (int) (lo + (juce::int64) ((r * length) >> 32));
}

juce::var min_ (ApiClass*, V a, V b)
{
    if (isInt (a) && isInt (b))
        return intResult (juce::jmin ((juce::int64) a, (juce::int64) b));

    // One non-integer argument is enough to compare both as doubles. If either is NaN the
    // comparison is false and the first argument is returned; max_ does the same.
    const double x = a, y = b;
    return y < x ? y : x;
}

juce::var max_ (ApiClass*, V a, V b)
{
    if (isInt (a) && isInt (b))
        return intResult (juce::jmax ((juce::int64) a, (juce::int64) b));

    const double x = a, y = b;
    return y > x ? y : x;
}

// The type of the value alone selects the arithmetic: an integer value has its limits read as ints
// too, even where they are doubles.
juce::var range_ (ApiClass*, V value, V lower, V upper)
{
    if (isInt (value))
    {
        const auto v = (juce::int64) value;
        const auto lo = (juce::int64) checkedInt (lower, 0), hi = (juce::int64) checkedInt (upper, 0);
        return intResult (v < lo ? lo : (hi < v ? hi : v));
    }

    const double v = value, lo = lower, hi = upper;
    return v < lo ? lo : (hi < v ? hi : v);
}

// The result keeps the kind of its argument, int for integers and double otherwise. NaN passes
// neither comparison and gives 0.0.
juce::var sign_ (ApiClass*, V v)
{
    if (isInt (v))
    {
        const auto i = (juce::int64) v;
        return i > 0 ? 1 : (i < 0 ? -1 : 0);
    }

    const double d = v;
    return d > 0.0 ? 1.0 : (d < 0.0 ? -1.0 : 0.0);
}

// Defines one function of one argument, which always returns a double, even for an integer
// argument. The underscore added to the name keeps it apart from the C library function of that
// name.
#define TAIV_MATH_1(name, expression) \
    juce::var name##_ (ApiClass*, V v) { const double x = v; return (double) (expression); }

TAIV_MATH_1 (toDegrees, x * 57.29577951308232)
TAIV_MATH_1 (toRadians, x * 0.017453292519943295)
TAIV_MATH_1 (sin, std::sin (x))
TAIV_MATH_1 (asin, std::asin (x))
TAIV_MATH_1 (sinh, std::sinh (x))
TAIV_MATH_1 (asinh, std::asinh (x))
TAIV_MATH_1 (cos, std::cos (x))
TAIV_MATH_1 (acos, std::acos (x))
TAIV_MATH_1 (cosh, std::cosh (x))
TAIV_MATH_1 (acosh, std::acosh (x))
TAIV_MATH_1 (tan, std::tan (x))
TAIV_MATH_1 (atan, std::atan (x))
TAIV_MATH_1 (tanh, std::tanh (x))
TAIV_MATH_1 (atanh, std::atanh (x))
TAIV_MATH_1 (log, std::log (x))
TAIV_MATH_1 (log10, std::log10 (x))
TAIV_MATH_1 (exp, std::exp (x))
TAIV_MATH_1 (sqr, x * x)
TAIV_MATH_1 (sqrt, std::sqrt (x))
TAIV_MATH_1 (ceil, std::ceil (x))
TAIV_MATH_1 (floor, std::floor (x))
#undef TAIV_MATH_1

juce::var pow_ (ApiClass*, V a, V b) { return std::pow ((double) a, (double) b); }
juce::var fmod_ (ApiClass*, V a, V b) { return std::fmod ((double) a, (double) b); }

// Brings negative values into the range from 0 up to the limit. With limit 4, -1 becomes 4 - 1 =
// 3; -4 becomes 4 - 0 = 4, which the last fmod turns into 0.
juce::var wrap_ (ApiClass*, V value, V limit)
{
    const double v = value, l = limit;
    const double x = v >= 0.0 ? v : l - std::fmod (-v, l);
    return std::fmod (x, l);
}

// Inversion is applied to the proportion before it is mapped, whereas to0To1_ applies it last, so
// that the two undo each other: in an inverted 0 to 10 range, 0.2 gives 8 and 8 gives 0.2.
juce::var from0To1_ (ApiClass*, V value, V range)
{
    const auto r = readRange (range);
    const double p = value;
    const double q = r.inverted ? 1.0 - p : p;

    // Computes q ^ (1 / skew) through the logarithm. For a positive skew, q = 0 gives log =
    // -infinity and exp = 0, hence the start of the range.
    if (! (r.skew == 1.0))
        return r.start + (r.end - r.start) * std::exp (std::log (q) / r.skew);

    double v = r.start + (r.end - r.start) * q;

    // Steps are counted from zero, not from the start: with interval 2, 5.5 loses 1.5 and becomes
    // 4.
    if (r.interval != 0.0)
        v -= std::fmod (v, r.interval);

    return v;
}

juce::var to0To1_ (ApiClass*, V value, V range)
{
    const auto r = readRange (range);
    const double v = value;
    double q;

    if (! (r.skew == 1.0))
        q = std::pow ((v - r.start) / (r.end - r.start), r.skew);
    else if (r.interval != 0.0)
        q = ((v - std::fmod (v, r.interval)) - r.start) / (r.end - r.start);
    else
        q = (v - r.start) / (r.end - r.start);

    return r.inverted ? 1.0 - q : q;
}

} // namespace

// The signed draw is reinterpreted as unsigned, so all 32 bits count and callers get 0 to
// 4294967295.
juce::uint32 RO::MathClass::nextRandom()
{
    // Timers, the script thread and the audio thread may all draw at once.
    static juce::SpinLock lock;
    const juce::SpinLock::ScopedLockType sl (lock);
    return (juce::uint32) juce::Random::getSystemRandom().nextInt();
}

namespace
{
/** Math's names, pooled once: every engine makes a Math object, and pooling
    its 42 names again for each costs more than the rest of its set-up. */
struct MathNames
{
    // Members are initialised in declaration order, and the array of pure names copies these, so
    // they must stay declared above it.
    const juce::Identifier abs { "abs" }, round { "round" }, random { "random" }, randInt { "randInt" }, min { "min" },
        max { "max" }, range { "range" }, sign { "sign" }, toDegrees { "toDegrees" }, toRadians { "toRadians" },
        sin { "sin" }, asin { "asin" }, sinh { "sinh" }, asinh { "asinh" }, cos { "cos" }, acos { "acos" },
        cosh { "cosh" }, acosh { "acosh" }, tan { "tan" }, atan { "atan" }, tanh { "tanh" }, atanh { "atanh" },
        log { "log" }, log10 { "log10" }, exp { "exp" }, pow { "pow" }, sqr { "sqr" }, sqrt { "sqrt" },
        ceil { "ceil" }, floor { "floor" }, fmod { "fmod" }, wrap { "wrap" }, from0To1 { "from0To1" },
        to0To1 { "to0To1" };

    const juce::Identifier pi { "PI" }, e { "E" }, sqrt2 { "SQRT2" }, sqrt1_2 { "SQRT1_2" }, ln2 { "LN2" },
        ln10 { "LN10" }, log2e { "LOG2E" }, log10e { "LOG10E" };

    // Every method but the random ones.
    const juce::Array<juce::Identifier> pure { abs, round, min, max, range, sign, toDegrees, toRadians, sin, asin, sinh,
                                               asinh, cos, acos, cosh, acosh, tan, atan, tanh, atanh, log, log10, exp,
                                               pow, sqr, sqrt, ceil, floor, fmod, wrap, from0To1, to0To1 };
};
} // namespace

// A new function needs a name in MathNames and an addFunction call inside the lambda, which runs
// once per process. Only a function whose result depends on its arguments alone belongs in the
// pure list as well.
RO::MathClass::MathClass() : ApiClass (8)
{
    static const MathNames n;

    // Every Math object has the same methods: their table is made once, from the first.
    static const auto methods = [this]
    {
        addFunction (n.abs, abs_);
        addFunction (n.round, round_);
        addFunction (n.random, random_);
        addFunction (n.randInt, randInt_);
        addFunction (n.min, min_);
        addFunction (n.max, max_);
        addFunction (n.range, range_);
        addFunction (n.sign, sign_);
        addFunction (n.toDegrees, toDegrees_);
        addFunction (n.toRadians, toRadians_);
        addFunction (n.sin, sin_);
        addFunction (n.asin, asin_);
        addFunction (n.sinh, sinh_);
        addFunction (n.asinh, asinh_);
        addFunction (n.cos, cos_);
        addFunction (n.acos, acos_);
        addFunction (n.cosh, cosh_);
        addFunction (n.acosh, acosh_);
        addFunction (n.tan, tan_);
        addFunction (n.atan, atan_);
        addFunction (n.tanh, tanh_);
        addFunction (n.atanh, atanh_);
        addFunction (n.log, log_);
        addFunction (n.log10, log10_);
        addFunction (n.exp, exp_);
        addFunction (n.pow, pow_);
        addFunction (n.sqr, sqr_);
        addFunction (n.sqrt, sqrt_);
        addFunction (n.ceil, ceil_);
        addFunction (n.floor, floor_);
        addFunction (n.fmod, fmod_);
        addFunction (n.wrap, wrap_);
        addFunction (n.from0To1, from0To1_);
        addFunction (n.to0To1, to0To1_);

        return copyMethods();
    }();

    // Runs for the first object too, so that it uses the same table as later ones.
    useMethods (methods);

    storeConstant (n.pi, 3.141592653589793);
    storeConstant (n.e, std::exp (1.0));
    storeConstant (n.sqrt2, std::sqrt (2.0));
    storeConstant (n.sqrt1_2, std::sqrt (0.5));
    storeConstant (n.ln2, std::log (2.0));
    storeConstant (n.ln10, std::log (10.0));
    storeConstant (n.log2e, std::log2 (std::exp (1.0)));
    storeConstant (n.log10e, std::log10 (std::exp (1.0)));

    pureFunctions = n.pure;
}

} // namespace taiv
