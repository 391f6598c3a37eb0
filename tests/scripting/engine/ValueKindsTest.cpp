/*
 * Checks two things about numbers held in a juce::var: that decodeNumber reads them as the var's
 * own conversions do, and that overwriteNumber replaces a value in place when the kinds match. The
 * first test takes each value through the fast reading, the slow reading and back to a var, so the
 * three have to agree on kind and value. The second test changes the same few vars step by step,
 * so its last checks depend on the earlier writes.
 */
#include "scripting/engine/ValueKinds.h"

#include <gtest/gtest.h>

#include <limits>

namespace taiv::test
{
namespace
{

using valuekinds::Kind;
using valuekinds::Number;

TEST (ValueKinds, NumbersAreReadAsJuceReadsThem)
{
    // The fast reading must be in use on this platform, and agree with the
    // var's own answers for every number-like kind.
    EXPECT_TRUE (valuekinds::detail::typeTags.valid);

    struct Case { juce::var v; Kind kind; };
    // The cast binds before the shift, so 1 << 40 is computed in 64 bits and gives a value no
    // 32-bit int can hold. Void and undefined count as number-like here too. -0.0 compares equal
    // to 0.0, so its sign is not checked.
    const Case cases[] = {
        { juce::var(), Kind::Void },
        { juce::var::undefined(), Kind::Undefined },
        { juce::var (-7), Kind::Int },
        { juce::var (std::numeric_limits<int>::min()), Kind::Int },
        { juce::var ((juce::int64) 1 << 40), Kind::Int64 },
        { juce::var (true), Kind::Bool },
        { juce::var (false), Kind::Bool },
        { juce::var (2.5), Kind::Double },
        { juce::var (-0.0), Kind::Double },
    };

    for (auto& c : cases)
    {
        Number n;
        ASSERT_TRUE (valuekinds::decodeNumber (c.v, n)) << c.v.toString();
        EXPECT_EQ (n.kind, c.kind) << c.v.toString();
        EXPECT_EQ (n.toBool(), (bool) c.v) << c.v.toString();
        EXPECT_EQ (n.toDouble(), (double) c.v) << c.v.toString();
        EXPECT_EQ (valuekinds::isTrue (c.v), (bool) c.v) << c.v.toString();

        // The reading used where the fast one is not available agrees.
        Number slow;
        ASSERT_TRUE (valuekinds::detail::decodeSlowly (c.v, slow)) << c.v.toString();
        EXPECT_EQ (slow.kind, n.kind) << c.v.toString();
        EXPECT_EQ (slow.toDouble(), n.toDouble()) << c.v.toString();

        // Back to a var: the same kind and value.
        const auto back = n.toVar();
        EXPECT_EQ (valuekinds::getKind (back), valuekinds::getKind (c.v)) << c.v.toString();
        EXPECT_TRUE (back.equals (c.v) || (c.v.isUndefined() && back.isUndefined())) << c.v.toString();
    }

    juce::DynamicObject::Ptr o (new juce::DynamicObject());

    // The string "1" would convert to a number, yet both readings must refuse it: the kind the var
    // holds decides, not whether a conversion exists.
    for (auto& other : { juce::var ("1"), juce::var (juce::Array<juce::var> { 1 }), juce::var (o.get()) })
    {
        Number n;
        EXPECT_FALSE (valuekinds::decodeNumber (other, n)) << other.toString();
        EXPECT_FALSE (valuekinds::detail::decodeSlowly (other, n)) << other.toString();
    }
}

TEST (ValueKinds, NumbersOverwriteOnlyTheSameKind)
{
    juce::var i (3), i64 ((juce::int64) 4), d (0.5), s ("text");

    EXPECT_TRUE (valuekinds::overwriteNumber (i, Number::fromInt (-9)));
    EXPECT_TRUE (i.isInt());
    EXPECT_EQ ((int) i, -9);

    EXPECT_TRUE (valuekinds::overwriteNumber (i64, Number::fromInt64 ((juce::int64) 1 << 50)));
    EXPECT_TRUE (i64.isInt64());
    EXPECT_EQ ((juce::int64) i64, (juce::int64) 1 << 50);

    EXPECT_TRUE (valuekinds::overwriteNumber (d, Number::fromDouble (1.25)));
    EXPECT_TRUE (d.isDouble());
    EXPECT_EQ ((double) d, 1.25);

    // Another kind is left for a real assignment.
    EXPECT_FALSE (valuekinds::overwriteNumber (i, Number::fromDouble (1.0)));
    // The value 1 would fit a double exactly, but the kinds differ, so the call returns false and
    // writes nothing.
    EXPECT_FALSE (valuekinds::overwriteNumber (d, Number::fromInt64 (1)));
    EXPECT_FALSE (valuekinds::overwriteNumber (s, Number::fromInt (1)));
    EXPECT_EQ (s.toString(), "text");
    // Still -9 from the first overwrite: the refused double 1.0 did not touch it.
    EXPECT_EQ ((int) i, -9);
}

} // namespace
} // namespace taiv::test
