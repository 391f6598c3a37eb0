/*
 * Evaluates script operators on sample buffers and checks the samples, the value of the expression
 * and the error text. The fixture publishes its two vars to the script root, and since vars share
 * the buffer they hold, results written by the script are read back through the same vars.
 * Arithmetic overwrites the left buffer, so successive steps in a test build on earlier results.
 * The last test runs precompiled operators and counts heap calls.
 */
#include "tests/scripting/builtins/BuiltinsHarness.h"
#include "tests/support/CountingAllocator.h"

#include <cmath>

namespace taiv::test
{
namespace
{

juce::var makeBuffer (std::initializer_list<float> samples)
{
    // The returned var takes a reference to the new buffer and so keeps it alive; samples go into
    // channel 0.
    auto* b = new juce::VariantBuffer ((int) samples.size());
    int i = 0;

    for (auto s : samples)
        b->buffer.setSample (0, i++, s);

    return juce::var (b);
}

juce::var makeBuffer (int size, float value)
{
    auto* b = new juce::VariantBuffer (size);

    for (int i = 0; i < size; ++i)
        b->buffer.setSample (0, i, value);

    return juce::var (b);
}

// The var must hold a buffer, because the pointer is used directly.
float sample (const juce::var& b, int i) { return juce::VariantBuffer::fromVar (b)->buffer.getSample (0, i); }

struct BufferFixture : public ::testing::Test
{
    /** Runs `expression` with a and b as root variables. */
    Outcome run (const juce::String& expression)
    {
        // Set again for each run, so that a test can reassign or swap a and b between expressions.
        h.root().setProperty ("a", a);
        h.root().setProperty ("b", b);
        return h.run ("return " + expression + ";");
    }

    ScriptHarness h;
    juce::var a, b;
};

TEST_F (BufferFixture, ArithmeticWithBuffers)
{
    // The right buffer may be longer; just the left one's four samples are computed. They go from
    // 1 to 3 with the addition, back to 1, then to 2.
    a = makeBuffer (4, 1.0f);
    b = makeBuffer (8, 2.0f);
    auto o = run ("a + b");
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_EQ (o.value.getObject(), a.getObject());
    EXPECT_EQ (sample (a, 3), 3.0f);

    ASSERT_FALSE (run ("a - b").failed);
    EXPECT_EQ (sample (a, 0), 1.0f);
    ASSERT_FALSE (run ("a * b").failed);
    EXPECT_EQ (sample (a, 0), 2.0f);

    // Now the left buffer has 8 samples and the right one 4. Addition and subtraction report the
    // size needed, 8, while multiplication reports the size found, 4. The failed calls leave the
    // samples at 2.
    std::swap (a, b);
    EXPECT_TRUE (run ("a + b").error.contains ("second buffer too small: 8"));
    EXPECT_TRUE (run ("a - b").error.contains ("second buffer too small: 8"));
    EXPECT_TRUE (run ("a * b").error.contains ("second buffer too small: 4"));
    EXPECT_EQ (sample (a, 0), 2.0f);
}

TEST_F (BufferFixture, NumbersAreSanitised)
{
    a = makeBuffer ({ 1.0f, std::nanf (""), 2.0f });
    // 1e39 lies beyond the float range and is added as zero.
    ASSERT_FALSE (run ("a + 1e39").failed);
    EXPECT_EQ (sample (a, 0), 1.0f);
    ASSERT_FALSE (run ("a + 0.5").failed);
    EXPECT_EQ (sample (a, 2), 2.5f);
    ASSERT_FALSE (run ("a - 0.5").failed);
    EXPECT_EQ (sample (a, 2), 2.0f);

    ASSERT_FALSE (run ("a * 1").failed);
    EXPECT_TRUE (std::isnan (sample (a, 1)));
    // Multiplying by zero clears the buffer, even the NaN sample that an ordinary product would
    // keep.
    ASSERT_FALSE (run ("a * 0").failed);
    EXPECT_EQ (sample (a, 1), 0.0f);
    EXPECT_EQ (sample (a, 2), 0.0f);
}

TEST_F (BufferFixture, FillAndCopy)
{
    b = makeBuffer (3, 0.0f);
    auto o = run ("0.5 >> b");
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_TRUE (sameValue (o.value, 0.5));
    EXPECT_EQ (sample (b, 2), 0.5f);

    // The fill directions differ: nan >> b stores the NaN, while a << nan stores zero. After a = b
    // both names mean one buffer, so the second fill replaces the first one's NaN samples.
    h.root().setProperty ("nan", std::nan (""));
    ASSERT_FALSE (run ("nan >> b").failed);
    EXPECT_TRUE (std::isnan (sample (b, 0)));
    a = b;
    ASSERT_FALSE (run ("a << nan").failed);
    EXPECT_EQ (sample (a, 0), 0.0f);

    a = makeBuffer (4, 1.0f);
    b = makeBuffer (2, 7.0f);
    EXPECT_TRUE (run ("a >> b").error.contains ("destination buffer too small: 4"));
    EXPECT_EQ (sample (b, 0), 7.0f);
    EXPECT_TRUE (run ("a << b").error.contains ("second buffer too small: 4"));
    EXPECT_EQ (sample (a, 0), 1.0f);

    a = makeBuffer ({ 1.0f, 2.0f });
    b = makeBuffer ({ 9.0f, 9.0f, std::nanf ("") });
    // Two samples are copied and the rest of the longer destination is cleared, which turns its
    // NaN into 0.
    ASSERT_FALSE (run ("a >> b").failed);
    EXPECT_EQ (sample (b, 1), 2.0f);
    EXPECT_EQ (sample (b, 2), 0.0f);

    a = makeBuffer ({ 0.0f, 0.0f });
    b = makeBuffer ({ 3.0f, 4.0f, 5.0f });
    ASSERT_FALSE (run ("a << b").failed);
    EXPECT_EQ (sample (a, 1), 4.0f);
}

TEST_F (BufferFixture, UnsupportedOperands)
{
    b = makeBuffer (2, 1.0f);
    // A buffer operand is reported as an Object, an array as an Array.
    EXPECT_TRUE (run ("5 + b").error.contains ("is not allowed on the Object type"));
    a = makeArray ({ 1 });
    EXPECT_TRUE (run ("a + 1").error.contains ("is not allowed on the Array type"));
    a = makeBuffer (2, 1.0f);
    EXPECT_TRUE (run ("a / 2").error.contains ("is not allowed on the Object type"));

    // Shifts without a rule leave everything as it is.
    a = makeArray ({ 1 });
    auto o = run ("a << 3");
    EXPECT_FALSE (o.failed) << o.error;
}

TEST_F (BufferFixture, ResultIsTheSameBuffer)
{
    a = makeBuffer (2, 1.0f);
    h.root().setProperty ("a", a);
    // c and a are one buffer, so the write through c shows in a[0].
    auto o = h.run ("var c = a + 1; c[0] = 5; return a[0];");
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_TRUE (sameValue (o.value, 5.0));
}

TEST_F (BufferFixture, InPlaceOperatorsDoNotAllocate)
{
    a = makeBuffer (512, 1.0f);
    b = makeBuffer (512, 0.5f);
    h.root().setProperty ("a", a);
    h.root().setProperty ("b", b);
    ASSERT_TRUE (h.compile ("a + b; a * 0.5; a - 0.25; a << b; 0.5 >> b;").wasOk());
    // A first run outside the count lets one-time allocations happen before measuring.
    h.engine->runCallbackByIndex (1, nullptr);

    ScopedAllocationCounter counter;
    h.engine->runCallbackByIndex (1, nullptr);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

} // namespace
} // namespace taiv::test
