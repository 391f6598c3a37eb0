/*
 * Runs the math operators as blocks, as single frames and with a stream of parameter values, and
 * compares the results with plain C++ expressions. The opCases table pairs an operator and a
 * "Value" with the function it should compute, and expectSameFloats does the exact comparison. Two
 * tests share that table: one checks blocks and frames against it, the other checks that a value
 * stream equals setting the value frame by frame. The rest covers special inputs, defaults, the
 * value kept per voice and heap use.
 */
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/math/MathNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
// The negative inputs make sqrt and pow with 0.5 give NaN, and those beyond 1 reach the limits of
// clip. Nine values also leave one over after two groups of four.
const float inputs[] = { -3.0f, -1.0f, -0.5f, 0.0f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f };
constexpr int numInputs = (int) (sizeof (inputs) / sizeof (inputs[0]));

juce::AudioBuffer<float> inputBuffer (int numChannels)
{
    juce::AudioBuffer<float> b (numChannels, numInputs);

    // Channels after the first carry the inputs with the sign flipped, so an operator that reads
    // the wrong channel is caught.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numInputs; ++i)
            b.setSample (c, i, inputs[i] * (c == 0 ? 1.0f : -1.0f));

    return b;
}

// One operator at one setting. expected is a plain function pointer, so the lambdas in the table
// must not capture anything; the value reaches them as v.
struct OpCase
{
    const char* id;
    float value;
    float (*expected) (float x, float v);
};

// An operator appears again where a value is an edge case: clip, div and tanh at 0 have to give 0
// instead of a division by zero or a leftover signal, and pow has entries for 0 and 1. Where v is
// unnamed, the result doesn't depend on it beyond the value of that row.
const OpCase opCases[] = {
    { "abs", 0.3f, [] (float x, float) { return std::abs (x); } },
    { "add", 0.3f, [] (float x, float v) { return x + v; } },
    { "clear", 0.3f, [] (float, float) { return 0.0f; } },
    { "clip", 1.0f, [] (float x, float v) { return x < -v ? -v : std::min (x, v); } },
    { "clip", 0.0f, [] (float, float) { return 0.0f; } },
    { "div", 0.5f, [] (float x, float) { return x * 2.0f; } },
    { "div", 0.0f, [] (float x, float) { return x * 0.0f; } },
    { "mul", 0.3f, [] (float x, float v) { return x * v; } },
    { "pi", 0.3f, [] (float x, float) { return x * 3.14159274f; } },
    { "pow", 0.0f, [] (float, float) { return 1.0f; } },
    { "pow", 1.0f, [] (float x, float) { return x; } },
    { "pow", 0.5f, [] (float x, float v) { return std::pow (x, v); } },
    { "sig2mod", 0.3f, [] (float x, float) { return x * 0.5f + 0.5f; } },
    { "sin", 0.3f, [] (float x, float) { return std::sin (x); } },
    { "sqrt", 0.3f, [] (float x, float) { return std::sqrt (x); } },
    { "square", 0.3f, [] (float x, float) { return x * x; } },
    { "sub", 0.3f, [] (float x, float v) { return x - v; } },
    { "tanh", 1.0f, [] (float x, float v) { return taiv::dsp::fastTanh (x * v); } },
    { "tanh", 0.0f, [] (float, float) { return 0.0f; } },
};

// NaN is not equal to itself, so it needs its own branch. EXPECT_EQ takes 0.0 and -0.0 as equal,
// which is why the pow test looks at the sign separately.
void expectSameFloats (float actual, float expected, const std::string& where)
{
    if (std::isnan (expected))
        EXPECT_TRUE (std::isnan (actual)) << where;
    else
        EXPECT_EQ (actual, expected) << where;
}
} // namespace

TEST (MathNodes, EveryOperatorInBlockAndFrameForm)
{
    // One, two and three channels in blocks: some operators take all channels in
    // one call, and two channels of whole fours a shorter way; a block leaves
    // the samples after it alone.
    for (int numChannels : { 1, 2, 3 })
        for (int length : { numInputs, 8, 4 })
            for (bool poly : { false, true })
                for (auto& c : opCases)
                {
                    NodeHarness h (juce::String ("math.") + c.id, poly);
                    h.prepare (44100.0, numInputs, numChannels);
                    h.setParameter ("Value", c.value);

                    auto block = inputBuffer (numChannels);
                    auto frames = inputBuffer (numChannels);
                    // A view on the first samples of block without a copy. With length 4 the
                    // samples from index 4 on must keep their input, which the loop below checks
                    // by expecting x itself there.
                    juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), numChannels, length);
                    h.process (part);
                    h.processFrames (frames);

                    for (int ch = 0; ch < numChannels; ++ch)
                        for (int i = 0; i < numInputs; ++i)
                        {
                            const auto where = std::string (c.id) + " v=" + std::to_string (c.value) + " x=" + std::to_string (inputs[i]) + " ch " + std::to_string (ch) + "/" + std::to_string (numChannels) + ", " + std::to_string (length) + " samples" + (poly ? " poly" : "");
                            // Rebuilds the input that inputBuffer wrote, since the block has been
                            // overwritten by now.
                            const float x = inputs[i] * (ch == 0 ? 1.0f : -1.0f);
                            expectSameFloats (block.getSample (ch, i), i < length ? c.expected (x, c.value) : x, where + " block");

                            // Frames come in one- and two-channel forms only.
                            if (numChannels <= 2)
                                expectSameFloats (frames.getSample (ch, i), c.expected (x, c.value), where + " frame");
                        }
                }
}

TEST (MathNodes, AValueStreamGivesWhatSettingTheValueBeforeEachFrameGives)
{
    // Values before some frames only (a source that sends when it changes), before
    // every frame (a compressor: taken without per-frame checks), before all but
    // one frame late in the block, and before none; the first frames keep the
    // value set before the block.
    constexpr int numFrames = 37;
    // Some values lie outside the 0 to 1 range of "Value", such as 1.5, 2.0 and -0.4, and 0.0 hits
    // the special case of div.
    const double streamValues[] = { 0.9, 0.2, 0.0, 0.7, 0.7, 1.5, 0.3, 0.1, 2.0, -0.4, 0.55 };
    double stream[numFrames];

    // The small rise per frame makes repeats distinct: frames 3 and 4 both start from 0.7 but
    // become 0.703 and 0.704. Taking the value of a neighbouring frame therefore shows.
    for (int i = 0; i < numFrames; ++i)
        stream[i] = streamValues[i % 11] + 0.001 * i;

    struct Pattern { const char* name; std::function<bool (int)> sends; };
    // The first pattern skips frames 0, 3, 4, 6 and so on, so a value has to hold for one frame or
    // for two. The gap at frame 21 comes after a long run of sent values, where a check of just
    // the first frames would miss it.
    const Pattern patterns[] = {
        { "some frames", [] (int i) { return i % 3 != 0 && i != 4; } },
        { "every frame", [] (int) { return true; } },
        { "every frame but one after the first sixteen", [] (int i) { return i != 21; } },
        { "every frame but the last", [] (int i) { return i != numFrames - 1; } },
        { "no frame", [] (int) { return false; } },
    };

    auto makeBlock = [] (int numChannels)
    {
        juce::AudioBuffer<float> b (numChannels, numFrames);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numFrames; ++i)
                b.setSample (c, i, inputs[i % numInputs] * (c == 0 ? 1.0f : -1.0f) * (1.0f + 0.01f * (float) i));

        return b;
    };

    for (int numChannels : { 1, 2, 3 })
        for (const auto& pattern : patterns)
        {
            uint8_t sent[numFrames];

            for (int i = 0; i < numFrames; ++i)
                sent[i] = pattern.sends (i) ? 1 : 0;

            juce::StringArray seen;

            for (auto& c : opCases)
            {
                // The table lists some operators more than once; the first row is enough here,
                // because the stream brings its own values. Its value is the one in force until
                // the first sent frame.
                if (! seen.addIfNotAlreadyThere (c.id))
                    continue;

                NodeHarness streamed (juce::String ("math.") + c.id, false);
                streamed.prepare (44100.0, numFrames, numChannels);
                streamed.setParameter ("Value", c.value);

                auto* node = dynamic_cast<InterpretedNode*> (streamed.node());
                ASSERT_NE (node, nullptr) << c.id;
                // These operators have one parameter, so index 0 takes a stream and index 1 must
                // be refused.
                ASSERT_TRUE (node->canProcessParameterStream (0)) << c.id;
                EXPECT_FALSE (node->canProcessParameterStream (1)) << c.id;

                auto block = makeBlock (numChannels);
                ProcessBlockData d { const_cast<float**> (block.getArrayOfWritePointers()), nullptr, numFrames, 0, numChannels };
                // sent tells for each frame whether its entry in stream counts; where it is 0, the
                // previous value stays in force.
                node->processParameterStream (d, stream, sent);

                // Each channel as the one channel of frames of its own (frames come in
                // one- and two-channel forms only).
                auto frames = makeBlock (numChannels);

                for (int ch = 0; ch < numChannels; ++ch)
                {
                    // Each channel gets a new node. With a shared one, the last value of one
                    // channel would still be set at the first frames of the next.
                    NodeHarness framed (juce::String ("math.") + c.id, false);
                    framed.prepare (44100.0, numFrames, 1);
                    framed.setParameter ("Value", c.value);

                    for (int i = 0; i < numFrames; ++i)
                    {
                        if (sent[i] != 0)
                            framed.setParameter ("Value", stream[i]);

                        // A view of one sample in one channel, so the result is written back into
                        // frames for the comparison below.
                        juce::AudioBuffer<float> one (frames.getArrayOfWritePointers() + ch, 1, i, 1);
                        framed.processFrames (one);
                    }
                }

                for (int ch = 0; ch < numChannels; ++ch)
                    for (int i = 0; i < numFrames; ++i)
                        expectSameFloats (block.getSample (ch, i), frames.getSample (ch, i),
                                          std::string (pattern.name) + ", " + c.id + ", " + std::to_string (numChannels) + " channels, sample " + std::to_string (i) + " ch " + std::to_string (ch));
            }
        }

    // The polyphonic form keeps a value per voice: it takes no stream.
    NodeHarness poly ("math.mul", true);
    poly.prepare (44100.0, 64, 2);
    // This assertion guards the next line, which uses the cast pointer directly.
    ASSERT_NE (dynamic_cast<InterpretedNode*> (poly.node()), nullptr);
    EXPECT_FALSE (dynamic_cast<InterpretedNode*> (poly.node())->canProcessParameterStream (0));
}

// The exponents 0, 1 and 2 can be computed without std::pow, but must agree with it: anything to
// the power 0 is 1, even NaN, and infinities and zeros keep the library's signs.
TEST (MathNodes, PowShortcutsGiveTheLibraryResultForSpecialInputs)
{
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), -0.0f, 0.0f, -2.5f };

    for (float v : { 0.0f, 1.0f, 2.0f })
    {
        NodeHarness h ("math.pow");
        h.prepare (44100.0, 6, 1);
        h.setParameter ("Value", v);

        auto block = constantBuffer (1, 6, 0.0f);
        auto frames = constantBuffer (1, 6, 0.0f);

        for (int i = 0; i < 6; ++i)
            block.setSample (0, i, specials[i]), frames.setSample (0, i, specials[i]);

        h.process (block);
        h.processFrames (frames);

        for (int i = 0; i < 6; ++i)
        {
            const auto where = "v=" + std::to_string (v) + " x=" + std::to_string (specials[i]);
            const auto expected = std::pow (specials[i], v);
            expectSameFloats (block.getSample (0, i), expected, where + " block");
            expectSameFloats (frames.getSample (0, i), expected, where + " frame");
            // -0.0 stays -0.0 with exponent 1 and becomes 0.0 with exponent 2; only the sign bit
            // tells these apart.
            EXPECT_EQ (std::signbit (block.getSample (0, i)), std::signbit (expected)) << where;
        }
    }
}

TEST (MathNodes, SpotValues)
{
    // These results are written out as numbers, so they don't share a formula with opCases. For
    // example, sig2mod maps -1, 0 and 1 to 0, 0.5 and 1.
    struct Spot { const char* id; float value; float x; float expected; };
    const Spot spots[] = {
        { "clip", 1.0f, 1.5f, 1.0f }, { "clip", 1.0f, -3.0f, -1.0f }, { "pow", 0.0f, 0.0f, 1.0f },
        { "div", 0.0f, 5.0f, 0.0f }, { "sig2mod", 0.0f, -1.0f, 0.0f }, { "sig2mod", 0.0f, 0.0f, 0.5f },
        { "sig2mod", 0.0f, 1.0f, 1.0f }, { "tanh", 1.0f, 1.0f, 0.7615942f },
    };

    for (auto& s : spots)
    {
        NodeHarness h (juce::String ("math.") + s.id);
        h.prepare (44100.0, 1, 1);
        h.setParameter ("Value", s.value);
        auto b = constantBuffer (1, 1, s.x);
        h.process (b);
        EXPECT_NEAR (b.getSample (0, 0), s.expected, 1e-6f) << s.id << " " << s.x;
    }
}

TEST (MathNodes, PiAndSinIgnoreValueAndEmptyBlocksAreLeftAlone)
{
    for (auto id : { "pi", "sin" })
    {
        NodeHarness h (juce::String ("math.") + id);
        h.prepare (44100.0, 4, 1);
        auto a = constantBuffer (1, 4, 0.3f);
        auto b = constantBuffer (1, 4, 0.3f);
        h.process (a);
        // The first block ran with the default value, so an equal second block shows that the new
        // value had no effect.
        h.setParameter ("Value", 0.9);
        h.process (b);
        EXPECT_EQ (a.getSample (0, 3), b.getSample (0, 3)) << id;
    }

    NodeHarness h ("math.clear");
    h.prepare (44100.0, 4, 1);
    float sample = 0.7f;
    float* channels[] = { &sample };
    // The block has one channel with a valid pointer but zero samples. Clearing even one sample
    // would turn 0.7 into 0.
    ProcessBlockData empty { channels, nullptr, 0, 0, 1 };
    h.node()->process (empty);
    EXPECT_EQ (sample, 0.7f);
}

TEST (MathNodes, FactoryListsAndDefaults)
{
    NodeHarness h ("math.add");
    EXPECT_EQ (h.factoryItemIds ("math", false), "abs,add,clear,clip,div,mul,pi,pow,sig2mod,sin,sqrt,square,sub,tanh");
    EXPECT_EQ (h.factoryItemIds ("math", true), "add,clip,div,mul,pow,sqrt,square,sub,tanh");

    struct Default { const char* id; float value; };
    // pi and sin have a default of 2 although the range checked below ends at 1, so defaults must
    // not be limited to the range.
    const Default defaults[] = { { "pow", 1 }, { "sqrt", 1 }, { "square", 1 }, { "abs", 0 }, { "sig2mod", 0 }, { "pi", 2 },
                                 { "sin", 2 }, { "clear", 0 }, { "clip", 1 }, { "div", 1 }, { "sub", 0 }, { "mul", 1 },
                                 { "tanh", 1 }, { "add", 0 } };

    for (auto& d : defaults)
    {
        NodeHarness n (juce::String ("math.") + d.id);
        auto specs = n.node()->getParameterDescriptions();
        ASSERT_EQ (specs.size(), 1) << d.id;
        EXPECT_EQ (specs[0].getId(), "Value");
        EXPECT_EQ (specs[0].defaultValue, d.value) << d.id;
        EXPECT_EQ (specs[0].start, 0.0f);
        EXPECT_EQ (specs[0].end, 1.0f);
        EXPECT_EQ (n.node()->getNodeDescription(), "A math operator on the input signal");
        // The flag is set for each operator, including those such as abs that the polyphonic list
        // above leaves out.
        EXPECT_TRUE (NodeFlagRegistry::hasFlag (d.id, "IsPolyphonic")) << d.id;
    }
}

TEST (MathNodes, PolyphonicFormsAndMonophonicFallbacks)
{
    // Asking for a polyphonic node is no error for an operator without that form: abs, clear and
    // sin come up as monophonic nodes.
    const struct { const char* id; bool polyForm; } forms[] = { { "mul", true }, { "tanh", true }, { "abs", false }, { "clear", false }, { "sin", false } };

    for (auto& f : forms)
    {
        NodeHarness h (juce::String ("math.") + f.id, true);
        EXPECT_EQ (h.node()->isPolyphonic(), f.polyForm) << f.id;
    }
}

// The polyphonic form has one value for each of 256 voices. Which of them a call writes or reads
// depends on the voice set around it.
TEST (MathNodes, PolyphonicValueSlots)
{
    NodeHarness h ("math.mul", true);
    using Poly = math::OpNode<math::Operations::mul, 256>;
    auto* obj = h.object<Poly>();
    ASSERT_NE (obj, nullptr);

    // Before prepare there is no voice source: every slot is written, slot 0 read.
    h.setParameter ("Value", 0.25);

    for (auto v : obj->values)
        ASSERT_EQ (v, 0.25f);

    h.prepare (44100.0, 4, 1);

    {
        // Inside voice 3 the write goes to slot 3 alone, and lastVoiceIndex records which slot was
        // used. Slot 5 keeps the earlier 0.25.
        NodeHarness::ScopedVoice voice (h, 3);
        obj->setValue (0.5);
        EXPECT_EQ (obj->lastVoiceIndex, 3);
    }

    EXPECT_EQ (obj->values[3], 0.5f);
    EXPECT_EQ (obj->values[5], 0.25f);

    // The input is 1.0 and the operator is mul, so the output is the value of the slot that was
    // read. Voice -1 reads slot 0.
    auto readAs = [&] (int voice)
    {
        NodeHarness::ScopedVoice v (h, voice);
        auto b = constantBuffer (1, 4, 1.0f);
        h.process (b);
        return b.getSample (0, 3);
    };

    EXPECT_EQ (readAs (3), 0.5f);
    EXPECT_EQ (readAs (5), 0.25f);
    EXPECT_EQ (readAs (-1), 0.25f);

    {
        // The all-voices scope wins over the voice set inside it: the value lands in each slot,
        // not just in slot 7.
        NodeHarness::ScopedAllVoices all (&h.voices());
        NodeHarness::ScopedVoice voice (h, 7);
        obj->setValue (0.75);
    }

    for (auto v : obj->values)
        ASSERT_EQ (v, 0.75f);
}

TEST (MathNodes, ProcessingAllocatesNothing)
{
    for (auto id : { "tanh", "clear", "mul", "pow" })
    {
        NodeHarness h (juce::String ("math.") + id);
        h.prepare (48000.0, 512, 2);
        auto b = constantBuffer (2, 512, 0.5f);

        // The node, its prepare and the buffer come before the counter, so that just the block and
        // frame calls are measured.
        taiv::test::ScopedAllocationCounter counter;
        h.process (b);
        h.processFrames (b);
        EXPECT_EQ (counter.getNumAllocations(), 0) << id;
    }
}
