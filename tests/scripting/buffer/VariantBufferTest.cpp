/*
 * Checks script buffers and the factory that makes them by fetching a method as a property, as a
 * native function, and calling it with an explicit this and an argument array. The helpers build a
 * buffer, make such a call, turn a thrown juce::String into a value to compare, and reach the C++
 * object behind a var. The tests up to the fixture cover single buffers: construction,
 * measurements, Base64 text, sample access and copies. The later ones cover the factory, whose
 * views share the samples of a source and come from a stack of 64 made in advance. Buffers live in
 * vars and are reference counted, so when a var is dropped decides when a view becomes free again.
 */
#include "scripting/VariantBuffer.h"
#include "core/util/NumberText.h"
#include "tests/support/CountingAllocator.h"
#include "tests/scripting/ScriptHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

using juce::var;
using juce::VariantBuffer;

namespace
{
// The samples pass through setSample, so a value it replaces, such as NaN, would not arrive as
// written. The returned var takes over the new object by reference count.
var makeBuffer (std::initializer_list<float> samples)
{
    auto* b = new VariantBuffer ((int) samples.size());
    int i = 0;

    for (auto s : samples)
        b->setSample (i++, s);

    return var (b);
}

// Passes the object both as the source of the method and as its this. The property lookup finds an
// object's own property before a shared method of the same name. The object must hold a
// DynamicObject that has the method, as neither is checked here. The arguments are taken by value,
// so their array lives as long as the call.
var call (const var& object, const char* method, std::vector<var> args = {})
{
    auto f = object.getDynamicObject()->getProperty (method).getNativeFunction();
    return f (var::NativeFunctionArgs (object, args.data(), (int) args.size()));
}

// Gives the error text, or a fixed marker when the call returns, so one comparison can expect
// either outcome. An exception of another type passes through and fails the test.
juce::String thrownText (const var& object, const char* method, std::vector<var> args = {})
{
    try
    {
        call (object, method, args);
    }
    catch (const juce::String& s)
    {
        return s;
    }

    return "(nothing thrown)";
}

// The reference is borrowed and lasts only while something holds the buffer. In get (call
// (...)).size the temporary var lives to the end of the full expression, so the size can be read,
// but the reference must not be kept.
VariantBuffer& get (const var& v)
{
    return *VariantBuffer::fromVar (v);
}
} // namespace

TEST (VariantBuffer, ConstructionOwnsZeroedSamplesOrNone)
{
    VariantBuffer b (4);
    EXPECT_EQ (b.size, 4);
    EXPECT_TRUE (b.buffer.hasBeenCleared());
    EXPECT_EQ (b.getSample (3), var (0.0));

    // A size of zero or less gives no channel at all instead of an error.
    for (int n : { 0, -3 })
    {
        VariantBuffer empty (n);
        EXPECT_EQ (empty.size, 0);
        EXPECT_EQ (empty.buffer.getNumChannels(), 0);
    }

    // This constructor refers to the caller's memory instead of copying it, so the write to sample
    // 1 shows up in the array. The array is declared first and therefore outlives the wrapper.
    float outside[3] = { 1.0f, 2.0f, 3.0f };
    VariantBuffer wrapped (outside, 3);
    wrapped.setSample (1, 5.0f);
    EXPECT_EQ (outside[1], 5.0f);

    // Without memory behind it the count of 10 is dropped, so no later access can trust it.
    VariantBuffer null (nullptr, 10);
    EXPECT_EQ (null.size, 0);
}

TEST (VariantBuffer, EveryBufferAnswersTheMethodsInOrderFromOneTable)
{
    VariantBuffer b (1);
    // The order counts, since the loop compares each name with the table entry at the same index.
    // A new method needs its place here and a higher count below.
    const char* names[] = { "normalise", "detectPitch", "indexOfPeak", "toBase64",
                            "fromBase64", "getMagnitude", "getRMSLevel", "getPeakRange" };

    auto* table = VariantBuffer::getScriptMethods();
    ASSERT_NE (table, nullptr);
    ASSERT_EQ (table->size(), 8);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (table->getName (i).toString(), names[i]);
        EXPECT_TRUE (b.hasMethod (names[i])) << names[i];
        EXPECT_TRUE (b.getProperty (names[i]).isMethod()) << names[i];
    }

    // No buffer keeps a copy: a stack of views costs only the views.
    EXPECT_EQ (b.getProperties().size(), 0);

    // What one buffer is given of its own shadows the method for it alone.
    VariantBuffer other (2);
    b.setProperty ("normalise", 5);
    EXPECT_EQ ((int) b.getProperty ("normalise"), 5);
    EXPECT_TRUE (other.hasMethod ("normalise"));
    EXPECT_TRUE (b.hasMethod ("getMagnitude"));

    // invokeMethod reaches the table's function with the buffer as this.
    VariantBuffer::BufferPtr held (new VariantBuffer (2));
    // This buffer is on the heap because a var takes part in its reference count; a var around the
    // local b would delete a stack object when it is released. The peak is the -0.5 in sample 1,
    // and the magnitude is its absolute value, 0.5.
    held->setSample (1, -0.5f);
    const var self (held.get());
    const var args[] = { 0, 2 };
    EXPECT_FLOAT_EQ ((float) held->invokeMethod ("getMagnitude", var::NativeFunctionArgs (self, args, 2)), 0.5f);
}

TEST (VariantBuffer, OnlyBuffersCountAsBuffers)
{
    EXPECT_TRUE (VariantBuffer::isBuffer (var (new VariantBuffer (2))));
    EXPECT_FALSE (VariantBuffer::isBuffer (var (new juce::DynamicObject())));
    EXPECT_FALSE (VariantBuffer::isBuffer (var (2)));
    EXPECT_FALSE (VariantBuffer::isBuffer (var()));
}

// The function comes from a real buffer but gets a plain object as this, with no arguments. The
// result is 0 even for detectPitch, which throws on a buffer when its sample rate is missing, so
// this is examined before the arguments are.
TEST (VariantBuffer, MethodsOnOtherValuesDoNothing)
{
    auto buffer = makeBuffer ({ 1.0f });
    juce::DynamicObject::Ptr other = new juce::DynamicObject();
    const var notABuffer (other.get());

    for (auto* name : { "normalise", "detectPitch", "indexOfPeak", "toBase64", "fromBase64",
                        "getMagnitude", "getRMSLevel" })
    {
        auto f = buffer.getDynamicObject()->getProperty (name).getNativeFunction();
        EXPECT_EQ (f (var::NativeFunctionArgs (notABuffer, nullptr, 0)), var (0)) << name;
    }

    // The result keeps its shape of two entries here, so a script can index it without first
    // checking what it got.
    auto f = buffer.getDynamicObject()->getProperty ("getPeakRange").getNativeFunction();
    auto range = f (var::NativeFunctionArgs (notABuffer, nullptr, 0));
    ASSERT_TRUE (range.isArray());
    EXPECT_EQ (range.size(), 2);
    EXPECT_EQ (range[0], var (0));
    EXPECT_EQ (range[1], var (0));
}

TEST (VariantBuffer, Normalise)
{
    // The largest absolute value is 0.5, so both samples are multiplied by 2 and keep their signs:
    // -0.5 becomes -1.0 and 0.25 becomes 0.5.
    auto b = makeBuffer ({ -0.5f, 0.25f });
    EXPECT_EQ (call (b, "normalise"), var (0));
    EXPECT_FLOAT_EQ ((float) get (b).getSample (0), -1.0f);
    EXPECT_FLOAT_EQ ((float) get (b).getSample (1), 0.5f);

    // Silence has a peak of 0, and dividing by it would give samples that are not finite. They
    // must stay 0.
    auto silent = var (new VariantBuffer (3));
    call (silent, "normalise");

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (get (silent).getSample (i), var (0.0));

    call (var (new VariantBuffer (0)), "normalise"); // nothing to scale
}

TEST (VariantBuffer, IndexOfPeak)
{
    struct Case
    {
        std::initializer_list<float> samples;
        std::vector<var> args;
        int expected;
    };

    // The answer is an index into the whole buffer, not an offset from the start argument. In the
    // fourth case, start 1 with 2 samples scans 0.0 and 0.5 and gives 2; the larger 1.0 at index 0
    // lies outside the range.
    const Case cases[] = {
        { { 0.1f, -0.9f, 0.9f }, {}, 1 },        // the first of two equal peaks
        { { 0.0f, 0.0f, 0.0f }, {}, 0 },         // silence gives the start
        { { 0.0f, 0.0f, 0.0f }, { 2 }, 0 },      // the whole buffer is scanned from 0
        { { 1.0f, 0.0f, 0.5f, 0.2f }, { 1, 2 }, 2 },
        { { 1.0f, 0.0f, 0.5f, 0.2f }, { 1, 0 }, 1 }, // no samples to scan
        // start 8 with 4 samples of 10 is lowered to start 6
        { { 0, 0, 0, 0, 0, 0, 0.7f, 0, 0, 0.1f }, { 8, 4 }, 6 },
        { { 0, 0.5f, 0 }, { 0, 100 }, 1 },          // a number beyond the end is clamped
        { { 0, 0.5f, 0 }, { 100 }, 1 },             // a start beyond the end is lowered
    };

    for (const auto& c : cases)
        EXPECT_EQ ((int) call (makeBuffer (c.samples), "indexOfPeak", c.args), c.expected);
}

TEST (VariantBuffer, MeasurementsOfAFreshBufferAreZero)
{
    auto b = var (new VariantBuffer (16));
    EXPECT_EQ (call (b, "getMagnitude"), var (0.0));
    EXPECT_EQ (call (b, "getRMSLevel"), var (0.0));
    auto range = call (b, "getPeakRange");
    EXPECT_EQ (range[0], var (0.0));
    EXPECT_EQ (range[1], var (0.0));
}

TEST (VariantBuffer, MeasurementsOverARange)
{
    auto b = makeBuffer ({ 0.5f, -0.25f, 1.0f, -2.0f });

    EXPECT_DOUBLE_EQ ((double) call (b, "getMagnitude"), 2.0);
    // The two arguments are a start and a number of samples. The first two samples are 0.5 and
    // -0.25, so the -2.0 that decides the line above is left out.
    EXPECT_DOUBLE_EQ ((double) call (b, "getMagnitude", { 0, 2 }), 0.5);
    // The expected value is rounded to float before it is widened again, because the comparison is
    // in double and the unrounded root of 0.15625 would differ from a float result.
    EXPECT_DOUBLE_EQ ((double) call (b, "getRMSLevel", { 0, 2 }),
                      (double) (float) std::sqrt ((0.25 + 0.0625) / 2.0));
    // A mean over no samples would divide by zero, so the level is defined as 0.
    EXPECT_EQ (call (b, "getRMSLevel", { 0, 0 }), var (0.0));

    // Two samples from index 1 are -0.25 and 1.0. Were the second argument an end index, the 1.0
    // would be missed.
    auto range = call (b, "getPeakRange", { 1, 2 });
    EXPECT_DOUBLE_EQ ((double) range[0], -0.25);
    EXPECT_DOUBLE_EQ ((double) range[1], 1.0);
}

// Negative arguments raise an error, whereas those beyond the end are clamped, as the cases of
// IndexOfPeak show.
TEST (VariantBuffer, NegativeRangeArgumentsAreRejected)
{
    auto b = makeBuffer ({ 0.5f, 1.0f });

    for (auto* name : { "indexOfPeak", "getMagnitude", "getRMSLevel", "getPeakRange" })
    {
        EXPECT_EQ (thrownText (b, name, { -1 }), "start must be 0 or more") << name;
        EXPECT_EQ (thrownText (b, name, { 0, -5 }), "number of samples must be 0 or more") << name;
    }

    // The sample rate comes first here, so the start is the second argument.
    EXPECT_EQ (thrownText (b, "detectPitch", { 44100.0, -1 }), "start must be 0 or more");
    EXPECT_FLOAT_EQ ((float) get (b).getSample (1), 1.0f);
}

TEST (VariantBuffer, DetectPitch)
{
    auto b = var (new VariantBuffer (2048));

    // At 44100 samples a second, 441 Hz has a period of exactly 100 samples, so the buffer holds
    // about 20 periods.
    for (int i = 0; i < 2048; ++i)
        get (b).setSample (i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / 44100.0));

    EXPECT_NEAR ((double) call (b, "detectPitch", { 44100.0 }), 441.0, 0.5);
    // The same samples read at another rate keep their period of 100 samples, so the pitch scales
    // with the rate to 480 Hz. The tolerance grows in about the same proportion, from 0.5 to 0.6.
    EXPECT_NEAR ((double) call (b, "detectPitch", { 48000.0 }), 441.0 * 48000.0 / 44100.0, 0.6);
    EXPECT_EQ (call (var (new VariantBuffer (2048)), "detectPitch", { 44100.0 }), var (0.0));
    EXPECT_EQ (thrownText (b, "detectPitch"), "samplerate expected as first argument");
}

TEST (VariantBuffer, Base64Text)
{
    // The number before the dot counts bytes, not samples: one float gives 4 and an empty buffer
    // gives 0.
    auto one = makeBuffer ({ 1.0f });
    EXPECT_EQ (call (one, "toBase64").toString(), "Buffer4....f+.");
    EXPECT_EQ (call (var (new VariantBuffer (0)), "toBase64").toString(), "Buffer0.");

    auto target = makeBuffer ({ 0.3f, 0.2f, 0.1f });
    EXPECT_EQ (call (target, "fromBase64", { "Buffer4....f+." }), var (true));
    // Decoding replaces the size too: the target had three samples and now has the one in the
    // text.
    EXPECT_EQ (get (target).size, 1);
    EXPECT_EQ (get (target).getSample (0), var (1.0));

    auto many = makeBuffer ({ 0.25f, -0.5f, 0.125f });
    auto copy = var (new VariantBuffer (0));
    EXPECT_EQ (call (copy, "fromBase64", { call (many, "toBase64") }), var (true));
    // The debug text compares only the size and two rounded figures, which is why one sample is
    // also compared exactly below.
    EXPECT_EQ (get (copy).toDebugString(), get (many).toDebugString());
    EXPECT_EQ (get (copy).getSample (2), var (0.125));
}

TEST (VariantBuffer, Base64TextThatIsNotABufferChangesNothing)
{
    auto b = makeBuffer ({ 0.5f });

    // Text of the wrong form answers false, whereas a missing argument throws. The size is checked
    // along with the sample, because a decoder that resized the buffer before it rejected the text
    // would already have lost its content.
    for (auto* text : { "Buffer", "Buffer4", "Image4....f+.", "", "Buffer-4....f+." })
    {
        EXPECT_EQ (call (b, "fromBase64", { text }), var (false)) << text;
        EXPECT_EQ (get (b).size, 1);
        EXPECT_EQ (get (b).getSample (0), var (0.5));
    }

    EXPECT_EQ (thrownText (b, "fromBase64"), "expected string");
}

TEST (VariantBuffer, Base64TextAboveTheLimitIsTooBig)
{
    auto b = makeBuffer ({ 0.5f });
    // One byte above the limit, with nothing after the dot, so the stated count alone must cause
    // the refusal.
    const juce::String limit ("Buffer" + juce::String (VariantBuffer::maxBase64Bytes + 1) + ".");

    EXPECT_EQ (thrownText (b, "fromBase64", { limit }), "Too big");

    // A forged count is refused before anything is sized from it.
    EXPECT_EQ (thrownText (b, "fromBase64", { "Buffer99999999999.A" }), "Too big");
    EXPECT_EQ (get (b).getSample (0), var (0.5));

    // Exactly the limit is still accepted. toBase64Encoding writes the byte count and the dot
    // itself, so only the word has to be put in front. The 44100 samples of the result take 176400
    // bytes.
    juce::MemoryBlock largest;
    largest.setSize (VariantBuffer::maxBase64Bytes, true);
    EXPECT_EQ (call (b, "fromBase64", { "Buffer" + largest.toBase64Encoding() }), var (true));
    EXPECT_EQ (get (b).size, 44100);
}

TEST (VariantBuffer, SampleAccess)
{
    auto b = makeBuffer ({ 0.5f, 0.25f });

    EXPECT_EQ (get (b).getSample (1), var (0.25));
    get (b)[0] = 0.75f;
    EXPECT_EQ (get (b).getSample (0), var (0.75));

    // Infinity, NaN, a denormal and negative zero are each stored as positive zero.
    const float notNormal[] = { std::numeric_limits<float>::infinity(), std::nanf (""),
                                std::numeric_limits<float>::denorm_min(), -0.0f };

    for (auto v : notNormal)
    {
        get (b).setSample (1, v);
        EXPECT_EQ (get (b).buffer.getSample (0, 1), 0.0f);
        // Negative zero compares equal to 0.0f, so the line above cannot tell them apart and the
        // sign bit needs its own check.
        EXPECT_FALSE (std::signbit (get (b).buffer.getSample (0, 1)));
    }

    auto expectThrow = [&] (auto&& f, const juce::String& text)
    {
        try
        {
            f();
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const juce::String& s)
        {
            EXPECT_EQ (s, text);
        }
    };

    // Sample 0 is 0.75 and sample 1 was left at 0 by the loop, so the maximum is 0.750 and the RMS
    // is the root of 0.5625 / 2, about 0.530. Changing the samples above changes this text.
    const juce::String prefix ("Buffer (size: 2), Max: 0.750, RMS: 0.530");
    // Index 2 equals the size, the first one out of range.
    expectThrow ([&] { get (b).getSample (2); }, prefix + " Error: Invalid get sample index: 2");
    expectThrow ([&] { get (b).setSample (-1, 1.0f); }, prefix + " Error: Invalid set sample index: -1");
    expectThrow ([&] { get (b)[5]; }, prefix + " Error: Invalid sample index: 5");
}

TEST (VariantBuffer, DebugText)
{
    EXPECT_EQ (VariantBuffer (0).toDebugString(), "Buffer (size: 0)");
    EXPECT_EQ (VariantBuffer (3).toDebugString(), "Buffer (size: 3), Max: 0.000, RMS: 0.000");
}

TEST (VariantBuffer, CloneCopiesAndJsonWritesTheText)
{
    auto b = makeBuffer ({ 1.0f });
    auto copy = b.clone();

    ASSERT_TRUE (VariantBuffer::isBuffer (copy));
    // Two objects could still share their samples, so the copy is also written to and the source
    // read afterwards.
    EXPECT_NE (copy.getObject(), b.getObject());
    get (copy).setSample (0, 0.5f);
    EXPECT_EQ (get (b).getSample (0), var (1.0));

    EXPECT_EQ (juce::JSON::toString (b, true), "\"Buffer4....f+.\"");
}

//==============================================================================

namespace
{
// The test framework builds a new fixture for each test, so views held in one test do not use up
// the stack of the next.
struct FactoryTest : public ::testing::Test
{
    var factory { new VariantBuffer::Factory() };
};
} // namespace

TEST_F (FactoryTest, Create)
{
    auto b = call (factory, "create", { 5 });
    ASSERT_TRUE (VariantBuffer::isBuffer (b));
    EXPECT_EQ (get (b).size, 5);

    // A count of arguments other than one gives an empty buffer, not an error, and the second
    // argument is not ignored.
    EXPECT_EQ (get (call (factory, "create", { 5, 6 })).size, 0);
    EXPECT_EQ (get (call (factory, "create")).size, 0);
}

TEST_F (FactoryTest, ViewSharesTheSourceSamples)
{
    auto source = var (new VariantBuffer (100));

    for (int i = 0; i < 100; ++i)
        get (source).setSample (i, (float) i);

    // Offset 10 with 20 samples covers source samples 10 to 29, so index 0 of the view is source
    // index 10. The sharing works both ways, as the write below shows.
    auto view = call (factory, "referTo", { source, 10, 20 });
    EXPECT_EQ (get (view).size, 20);
    EXPECT_EQ (get (view).getSample (0), var (10.0));

    get (view).setSample (0, -1.0f);
    EXPECT_EQ (get (source).getSample (10), var (-1.0));

    EXPECT_EQ (get (call (factory, "referTo", { source })).size, 100);
}

TEST_F (FactoryTest, ViewKeepsItsSourceAlive)
{
    auto source = var (new VariantBuffer (4));
    get (source).setSample (3, 0.5f);
    auto view = call (factory, "referTo", { source });
    // The test gives up its own reference here, so from now on the view has to keep the source's
    // memory valid.
    source = var();

    EXPECT_EQ (get (view).getSample (3), var (0.5));
}

TEST_F (FactoryTest, ViewsStayInsideTheSource)
{
    auto source = var (new VariantBuffer (100));

    struct Case
    {
        std::vector<var> args;
        int expectedSize;
    };

    // Each list holds what follows the source in the call: the offset, then the count. With offset
    // 90 and count 20, only 100 - 90 = 10 samples are left.
    const Case cases[] = {
        { { 10 }, 90 },       // offset without a count: the rest of the source
        { { 90, 20 }, 10 },   // count clamped to what is left
        { { 150 }, 0 },       // offset beyond the end
        { { 150, 5 }, 0 },
        { { 100, 0 }, 0 },
    };

    for (const auto& c : cases)
    {
        std::vector<var> args { source };
        args.insert (args.end(), c.args.begin(), c.args.end());
        auto view = call (factory, "referTo", args);
        EXPECT_EQ (get (view).size, c.expectedSize);
    }

    EXPECT_EQ (thrownText (factory, "referTo", { source, -1 }), "offset must be 0 or more");
    EXPECT_EQ (thrownText (factory, "referTo", { source, 0, -2 }), "number of samples must be 0 or more");

    auto empty = var (new VariantBuffer (0));
    EXPECT_EQ (get (call (factory, "referTo", { empty, 0, 8 })).size, 0);
}

TEST_F (FactoryTest, Errors)
{
    auto source = var (new VariantBuffer (4));

    EXPECT_EQ (thrownText (factory, "referTo", { 3 }), "Referenced object is not a buffer");
    EXPECT_EQ (thrownText (factory, "referTo"), "Referenced object is not a buffer");

    // The helper call passes the object it took the method from as this, so the mismatch has to be
    // built by hand. The argument is a valid buffer, which leaves the wrong this as the only cause
    // of the error.
    auto f = factory.getDynamicObject()->getProperty ("referTo").getNativeFunction();
    var args[] = { source };

    try
    {
        f (var::NativeFunctionArgs (source, args, 1));
        ADD_FAILURE();
    }
    catch (const juce::String& s)
    {
        EXPECT_EQ (s, "Factory Object is wrong");
    }
}

TEST_F (FactoryTest, StackOfSixtyFourViews)
{
    auto source = var (new VariantBuffer (8));
    std::vector<var> held;

    // Keeping each view in the vector makes it busy; a view can be handed out again once nothing
    // outside the stack refers to it.
    for (int i = 0; i < 64; ++i)
        held.push_back (call (factory, "referTo", { source }));

    EXPECT_EQ (thrownText (factory, "referTo", { source }), "Buffer stack size reached!");

    // The address is read before the reference goes, as it is needed only for comparison. Slot 17
    // lies in the middle of the stack, so a free view must be found wherever it is.
    auto* released = held[17].getObject();
    held[17] = var();
    auto next = call (factory, "referTo", { source, 2 });
    EXPECT_EQ (next.getObject(), released);
    // Offset 2 of 8 samples leaves 6, so the reused view took its new range and not the 8 samples
    // it covered before.
    EXPECT_EQ (get (next).size, 6);

    // The views made in advance answer the buffer methods too.
    for (auto* name : { "normalise", "getMagnitude", "getPeakRange" })
        EXPECT_TRUE (next.getDynamicObject()->hasMethod (name)) << name;
}

// Whatever the script, and however it reaches referTo (a name built at run
// time included, which no parser sees), the views are there before its first
// call, which may run in an audio callback.
TEST_F (FactoryTest, ViewsAreMadeWithTheFactory)
{
    auto* f = dynamic_cast<VariantBuffer::Factory*> (factory.getDynamicObject());
    EXPECT_EQ (f->bufferStack.size(), 64);

    struct Case
    {
        const char* name;
        const char* function;
        bool returnsView;
    };

    const Case cases[] = {
        { "no view asked for", "function later(b) { return Buffer.create(3); }", false },
        { "by name", "function later(b) { return Buffer.referTo(b, 1); }", true },
        { "through a constant", "const var f = Buffer; function later(b) { return f.referTo(b, 1); }", true },
        { "by a name built at run time",
          "function later(b) { Buffer.r = Buffer[\"refer\" + \"To\"]; return Buffer.r(b, 1); }", true },
    };

    const auto addressesOf = [] (const VariantBuffer::Factory& factoryObject)
    {
        // By address: a counted copy would keep every view busy.
        return juce::Array<VariantBuffer*> (factoryObject.bufferStack.begin(), factoryObject.bufferStack.size());
    };

    for (const auto& c : cases)
    {
        taiv::test::ParserHarness h;
        var scriptFactory (new VariantBuffer::Factory());
        auto* sf = dynamic_cast<VariantBuffer::Factory*> (scriptFactory.getDynamicObject());
        h.root().setProperty ("Buffer", scriptFactory);

        // This only defines the function. The second compile on the same harness calls it, so the
        // list of views taken in between shows the stack before any request.
        auto r = h.compile (c.function);
        ASSERT_FALSE (r.failed) << c.name << ": " << r.error;
        const auto views = addressesOf (*sf);
        EXPECT_EQ (views.size(), 64) << c.name << ": before the first call";

        r = h.compile ("var v = later(Buffer.create(4));");
        ASSERT_FALSE (r.failed) << c.name << ": " << r.error;
        // The same addresses in the same order mean that the call neither added nor replaced a
        // view.
        EXPECT_EQ (addressesOf (*sf), views) << c.name;

        auto* v = VariantBuffer::fromVar (h.root().getProperty ("v"));
        ASSERT_NE (v, nullptr) << c.name;
        EXPECT_EQ (views.contains (v), c.returnsView) << c.name;
        // Both kinds of case end with 3 samples, by create(3) or by offset 1 into 4, so it is the
        // line above that tells a view from a buffer of its own.
        EXPECT_EQ (v->size, 3) << c.name;
    }
}

TEST_F (FactoryTest, ReferToAllocatesNothing)
{
    // The source and the factory pointer are obtained before counting starts. The loop uses
    // referTo directly because the helper call builds a vector of arguments, which would itself
    // allocate.
    auto source = var (new VariantBuffer (512));
    auto* f = dynamic_cast<VariantBuffer::Factory*> (factory.getDynamicObject());

    // The first view too: the stack was made with the factory.
    taiv::test::ScopedAllocationCounter allocations;

    for (int i = 0; i < 10; ++i)
    {
        // The view is released at the end of each turn, so the loop holds one view at a time and
        // does not run the stack down.
        auto view = f->referTo (source, i, 64);
        EXPECT_EQ (get (view).size, 64);
    }

    EXPECT_EQ (allocations.getNumHeapCalls(), 0u);
}

TEST_F (FactoryTest, Base64IntoAViewWritesTheSource)
{
    auto source = makeBuffer ({ 0.0f, 0.0f, 0.0f });
    // The view covers one sample and the text holds one, so the decoded 1.0 must land at index 1
    // of the source and not in separate memory.
    auto view = call (factory, "referTo", { source, 1, 1 });

    EXPECT_EQ (call (view, "fromBase64", { "Buffer4....f+." }), var (true));
    EXPECT_EQ (get (source).getSample (1), var (1.0));
}

//==============================================================================
namespace
{
// The last two lie one above and one below the 32-bit integer range, and the cast keeps them
// integers instead of doubles. The next test refers to these entries by index, so their order must
// stay.
const var hostileNumbers[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1e300, -1e300,
                               (juce::int64) 2147483648LL, (juce::int64) -2147483649LL };
} // namespace

TEST_F (FactoryTest, HostileSizesGiveAnEmptyBufferOrAnErrorWithoutAllocating)
{
    const juce::String tooBig ("Buffer size must be at most 536870912 samples");

    struct Case
    {
        var count;
        const char* error; // nullptr: an empty buffer
    };

    // NaN, both infinities and negative numbers give an empty buffer, while a finite count above
    // the limit is an error. 2147483648 cut to 32 bits would turn negative and pass as empty, so
    // its error shows that the full value is compared. 536870913 is the first count above the
    // limit.
    const Case cases[] = {
        { hostileNumbers[0], nullptr },       { hostileNumbers[1], nullptr },
        { hostileNumbers[2], nullptr },       { hostileNumbers[3], tooBig.toRawUTF8() },
        { hostileNumbers[4], nullptr },       { hostileNumbers[5], tooBig.toRawUTF8() },
        { hostileNumbers[6], nullptr },       { (juce::int64) 536870913LL, tooBig.toRawUTF8() },
        { -1, nullptr },
    };

    for (auto& c : cases)
    {
        if (c.error != nullptr)
        {
            EXPECT_EQ (thrownText (factory, "create", { c.count }), juce::String (c.error)) << taiv::numberText::toText (c.count);
            continue;
        }

        const auto b = call (factory, "create", { c.count });
        ASSERT_NE (VariantBuffer::fromVar (b), nullptr);
        EXPECT_EQ (get (b).size, 0) << taiv::numberText::toText (c.count);
    }
}

TEST_F (FactoryTest, HostileRangesAndOffsetsAreRefusedOrClamped)
{
    auto b = makeBuffer ({ 0.5f, 1.0f, -2.0f });

    for (auto& v : hostileNumbers)
    {
        const auto text = taiv::numberText::toText (v);
        // No finite number is refused as a negative one is.
        const auto isNegativeOrNaN = v.isInt64() ? (juce::int64) v < 0 : ! (std::isfinite ((double) v) && (double) v >= 0.0);

        for (auto* name : { "indexOfPeak", "getMagnitude", "getRMSLevel", "getPeakRange" })
        {
            if (isNegativeOrNaN)
            {
                EXPECT_EQ (thrownText (b, name, { v }), "start must be 0 or more") << name << " " << text;
                EXPECT_EQ (thrownText (b, name, { 0, v }), "number of samples must be 0 or more") << name << " " << text;
            }
            else
            {
                EXPECT_EQ (thrownText (b, name, { v }), "(nothing thrown)") << name << " " << text;
                EXPECT_EQ (thrownText (b, name, { 0, v }), "(nothing thrown)") << name << " " << text;
            }
        }

        // Here the value is the sample rate, not a position, and none of them raises an error.
        EXPECT_EQ (thrownText (b, "detectPitch", { v }), "(nothing thrown)") << text;

        if (isNegativeOrNaN)
        {
            EXPECT_EQ (thrownText (factory, "referTo", { b, v }), "offset must be 0 or more") << text;
            EXPECT_EQ (thrownText (factory, "referTo", { b, 0, v }), "number of samples must be 0 or more") << text;
        }
        else
        {
            // An accepted value is far beyond the 3 samples, so nothing is left for the view
            // whatever the count.
            const auto view = call (factory, "referTo", { b, v, v });
            EXPECT_EQ (get (view).size, 0) << text;
        }
    }

    // After all these calls the buffer still has its last sample.
    EXPECT_FLOAT_EQ ((float) get (b).getSample (2), -2.0f);
}
