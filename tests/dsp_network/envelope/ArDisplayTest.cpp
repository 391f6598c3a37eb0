/*
 * Checks the curve drawn for the attack/release envelope and the value buffer of the AHDSR node.
 * The first tests call the static simulation directly, with no node, and compare chosen samples
 * with hand-computed ones. The node test then takes such a simulated curve as the reference for
 * what the property object writes into the ring buffer. That object and the buffer are reference
 * counted and outlive the node, so the test can also look at them after the node is destroyed.
 */
#include "dsp_network/envelope/SimpleArNode.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

#include <vector>

using namespace scriptnode;
using namespace scriptnode::test;
using ArProperties = envelope::pimpl::simple_ar_base::PropertyObject;

namespace
{
std::vector<float> simulated (float a, float r, float curve)
{
    std::vector<float> v (1024);
    ArProperties::simulate (a, r, curve, v.data(), (int) v.size());
    return v;
}
} // namespace

// Both expected rates are 512 samples divided by a duration: 512 / 0.1 s = 5120 for zero times,
// and 512 / 0.3 s = 1706.6667 for 100 ms + 100 ms. The two cases thus differ by exactly the attack
// plus the release, on top of 100 ms that remain when both are zero.
TEST (ArDisplay, TheDisplayRateFitsTheNoteInto512Samples)
{
    EXPECT_DOUBLE_EQ (ArProperties::getDisplaySampleRate (0.0f, 0.0f), 5120.0);
    EXPECT_NEAR (ArProperties::getDisplaySampleRate (100.0f, 100.0f), 1706.6667, 1.0e-3);
}

TEST (ArDisplay, ZeroTimesRiseAndFallInOneStep)
{
    const auto v = simulated (0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (v[0], 1.0f);
    EXPECT_FLOAT_EQ (v[1], 1.0f) << "the held sample";
    EXPECT_FLOAT_EQ (v[2], 0.0f);

    for (size_t i = 2; i < v.size(); ++i)
        ASSERT_FLOAT_EQ (v[i], 0.0f) << i;
}

TEST (ArDisplay, ALinearCurveRisesWithin171SamplesAndHoldsUntilTheFollowerSettles)
{
    // 100 ms at the display rate of 1706.6667 Hz are 170.6667 samples. A linear rise adds 1 /
    // 170.6667 per sample, so index 169 holds 170 / 170.6667, just below 1, and index 170 is the
    // first to reach the top.
    const auto v = simulated (100.0f, 100.0f, 0.5f);

    EXPECT_LT (v[169], 1.0f);
    EXPECT_NEAR (v[85], 86.0f / 170.6667f, 1.0e-3f) << "linear";
    EXPECT_FLOAT_EQ (v[170], 1.0f) << "the 171st sample";

    // Held while the follower settles (about twice the attack), then the release.
    int releaseStart = -1;

    for (int i = 171; i < 1024; ++i)
    {
        if (v[(size_t) i] < 1.0f)
        {
            releaseStart = i;
            break;
        }
    }

    // After twice the attack time a follower that covers 99 % per attack has 0.01 * 0.01 = 0.0001
    // of its way left, at about sample 341. The tolerance of 3 leaves room for the exact settling
    // test.
    EXPECT_NEAR (releaseStart, 343, 3);
    EXPECT_NEAR (v[(size_t) releaseStart], 1.0f - 0.9f / 170.6667f, 1.0e-3f);
    EXPECT_FLOAT_EQ (v[1023], 0.0f);
}

TEST (ArDisplay, TheNodeBufferIs1024ByOneAndFollowsTheParameters)
{
    // Declared outside the inner block so that both references survive the harness and its node.
    taiv::SimpleRingBuffer::Ptr rb;
    taiv::SimpleRingBuffer::PropertyObject::Ptr po;
    const auto expected = simulated (100.0f, 100.0f, 0.5f);

    {
        NodeHarness h ("envelope.simple_ar");
        h.prepare (44100.0, 512, 2);
        rb = h.embeddedData<taiv::SimpleRingBuffer>();
        ASSERT_NE (rb, nullptr);

        po = rb->getPropertyObject();
        ASSERT_NE (dynamic_cast<ArProperties*> (po.get()), nullptr);
        EXPECT_EQ (po->getClassIndex(), 2001);
        EXPECT_EQ (rb->getBufferLength(), 1024);
        EXPECT_EQ (rb->getNumChannels(), 1);

        for (auto* id : { "BufferLength", "NumChannels" })
        {
            // Writing 2 to either property must leave the size alone: the display has a fixed
            // length and a single channel.
            po->setProperty (id, 2);
            EXPECT_EQ (rb->getBufferLength(), 1024) << id;
            EXPECT_EQ (rb->getNumChannels(), 1) << id;
        }

        h.setParameter ("Attack", 100.0);
        h.setParameter ("Release", 100.0);
        h.setParameter ("AttackCurve", 0.5);
        po->transformReadBuffer (rb->getReadBuffer());

        for (int i = 0; i < 1024; ++i)
            ASSERT_FLOAT_EQ (rb->getReadBuffer().getSample (0, i), expected[(size_t) i]) << i;
    }

    // Once the node is gone the copy stays as it was.
    EXPECT_EQ (dynamic_cast<ArProperties*> (po.get())->getModel(), nullptr);
    // A marker value: the simulated curve starts at 1 / 170.6667, about 0.006, so a curve written
    // again would replace 0.25. With no model left, the transform has to return without touching
    // the buffer.
    rb->getReadBuffer().setSample (0, 0, 0.25f);
    po->transformReadBuffer (rb->getReadBuffer());
    EXPECT_FLOAT_EQ (rb->getReadBuffer().getSample (0, 0), 0.25f);
    EXPECT_FLOAT_EQ (rb->getReadBuffer().getSample (0, 500), expected[500]);
}

TEST (AhdsrNodeDisplay, TheGraphBufferReadsTheNodesNineValues)
{
    using AhdsrProperties = envelope::pimpl::ahdsr_base::AhdsrRingBufferProperties;

    NodeHarness h ("envelope.ahdsr");
    h.prepare (44100.0, 512, 2);
    taiv::SimpleRingBuffer::Ptr rb (h.embeddedData<taiv::SimpleRingBuffer>());
    ASSERT_NE (rb, nullptr);

    auto po = rb->getPropertyObject();
    ASSERT_NE (dynamic_cast<AhdsrProperties*> (po.get()), nullptr);
    EXPECT_EQ (rb->getBufferLength(), 9);
    EXPECT_EQ (rb->getNumChannels(), 1);

    h.setParameter ("Attack", 250.0);
    h.setParameter ("Sustain", 0.5);
    po->transformReadBuffer (rb->getReadBuffer());

    EXPECT_FLOAT_EQ (rb->getReadBuffer().getSample (0, 0), 250.0f);
    // Index 4 is the sustain level, converted from gain: 20 * log10 (0.5) = -6.0206 dB.
    EXPECT_NEAR (rb->getReadBuffer().getSample (0, 4), -6.0206f, 1.0e-3f) << "levels in dB";
    EXPECT_FALSE (po->createPath ({ 0, 9 }, { 0.0f, 1.0f }, { 0.0f, 0.0f, 200.0f, 100.0f }).isEmpty());
}
