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

juce::var intResult (juce::int64 x)
{
    if (x >= std::numeric_limits<int>::min() && x <= std::numeric_limits<int>::max())
        return (int) x;

    return x;
}

struct RangeSpec
{
    double start = 0.0, end = 1.0, interval = 0.0, skew = 1.0;
    bool inverted = false;
};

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

    const double shifted = (double) v + 6755399441055744.0;
    juce::uint64 bits;
    std::memcpy (&bits, &shifted, sizeof (bits));
    return (int) (juce::uint32) (bits & 0xffffffffu);
}

juce::var random_ (ApiClass*) { return (double) RO::MathClass::nextRandom() * (1.0 / 4294967296.0); }

juce::var randInt_ (ApiClass*, V low, V high)
{
    const auto lo = (juce::int64) builtins::toIntSaturating (low);
    const auto hi = (juce::int64) builtins::toIntSaturating (high);
    const auto length = (juce::uint64) (juce::jmax (hi, lo) - lo);
    const auto r = (juce::uint64) RO::MathClass::nextRandom();
    return (int) (lo + (juce::int64) ((r * length) >> 32));
}

juce::var min_ (ApiClass*, V a, V b)
{
    if (isInt (a) && isInt (b))
        return intResult (juce::jmin ((juce::int64) a, (juce::int64) b));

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

juce::var range_ (ApiClass*, V value, V lower, V upper)
{
    if (isInt (value))
    {
        const auto v = (juce::int64) value;
        const auto lo = (juce::int64) builtins::toIntSaturating (lower), hi = (juce::int64) builtins::toIntSaturating (upper);
        return intResult (v < lo ? lo : (hi < v ? hi : v));
    }

    const double v = value, lo = lower, hi = upper;
    return v < lo ? lo : (hi < v ? hi : v);
}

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

juce::var wrap_ (ApiClass*, V value, V limit)
{
    const double v = value, l = limit;
    const double x = v >= 0.0 ? v : l - std::fmod (-v, l);
    return std::fmod (x, l);
}

juce::var from0To1_ (ApiClass*, V value, V range)
{
    const auto r = readRange (range);
    const double p = value;
    const double q = r.inverted ? 1.0 - p : p;

    if (! (r.skew == 1.0))
        return r.start + (r.end - r.start) * std::exp (std::log (q) / r.skew);

    double v = r.start + (r.end - r.start) * q;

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

juce::uint32 RO::MathClass::nextRandom()
{
    // Timers, the script thread and the audio thread may all draw at once.
    static juce::SpinLock lock;
    const juce::SpinLock::ScopedLockType sl (lock);
    return (juce::uint32) juce::Random::getSystemRandom().nextInt();
}

RO::MathClass::MathClass() : ApiClass (8)
{
    addFunction ("abs", abs_);
    addFunction ("round", round_);
    addFunction ("random", random_);
    addFunction ("randInt", randInt_);
    addFunction ("min", min_);
    addFunction ("max", max_);
    addFunction ("range", range_);
    addFunction ("sign", sign_);
    addFunction ("toDegrees", toDegrees_);
    addFunction ("toRadians", toRadians_);
    addFunction ("sin", sin_);
    addFunction ("asin", asin_);
    addFunction ("sinh", sinh_);
    addFunction ("asinh", asinh_);
    addFunction ("cos", cos_);
    addFunction ("acos", acos_);
    addFunction ("cosh", cosh_);
    addFunction ("acosh", acosh_);
    addFunction ("tan", tan_);
    addFunction ("atan", atan_);
    addFunction ("tanh", tanh_);
    addFunction ("atanh", atanh_);
    addFunction ("log", log_);
    addFunction ("log10", log10_);
    addFunction ("exp", exp_);
    addFunction ("pow", pow_);
    addFunction ("sqr", sqr_);
    addFunction ("sqrt", sqrt_);
    addFunction ("ceil", ceil_);
    addFunction ("floor", floor_);
    addFunction ("fmod", fmod_);
    addFunction ("wrap", wrap_);
    addFunction ("from0To1", from0To1_);
    addFunction ("to0To1", to0To1_);

    storeConstant ("PI", 3.141592653589793);
    storeConstant ("E", std::exp (1.0));
    storeConstant ("SQRT2", std::sqrt (2.0));
    storeConstant ("SQRT1_2", std::sqrt (0.5));
    storeConstant ("LN2", std::log (2.0));
    storeConstant ("LN10", std::log (10.0));
    storeConstant ("LOG2E", std::log2 (std::exp (1.0)));
    storeConstant ("LOG10E", std::log10 (std::exp (1.0)));

    for (auto* name : { "abs", "round", "min", "max", "range", "sign", "toDegrees", "toRadians", "sin", "asin", "sinh",
                        "asinh", "cos", "acos", "cosh", "acosh", "tan", "atan", "tanh", "atanh", "log", "log10", "exp",
                        "pow", "sqr", "sqrt", "ceil", "floor", "fmod", "wrap", "from0To1", "to0To1" })
        pureFunctions.add (name);
}

} // namespace taiv
