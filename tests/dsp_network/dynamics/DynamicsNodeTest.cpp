/*
 * Checks the gate, compressor, limiter and envelope follower at two levels. The ChunkwareBlocks
 * tests call the bare gain blocks directly and compare them with rules and formulas written out
 * here. The node tests create a node by its path through NodeHarness, set parameters, prepare,
 * push blocks or frames through it, then read the audio, the inner obj, the modulation target or
 * the ring buffer. Envelope, hold length and buffer writer carry over between calls on one object,
 * so many expectations depend on the order of the steps before them.
 */
#include "dsp_network/dynamics/DynamicsNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace scriptnode;
using namespace scriptnode::test;

TEST (ChunkwareBlocks, ConstructionStateAndTimeRules)
{
    chunkware_simple::SimpleGate gate;
    chunkware_simple::SimpleComp comp;
    chunkware_simple::SimpleLimit limit;

    EXPECT_EQ (gate.getAttack(), 1.0);
    EXPECT_EQ (gate.getRelease(), 100.0);
    EXPECT_EQ (comp.getAttack(), 10.0);
    EXPECT_EQ (limit.getLatency(), 44u);
    EXPECT_EQ (limit.getEnvelope(), 1.0);

    // The gate lifts times of 0 or below to 0.01 ms instead of refusing them.
    gate.setAttack (0.0);
    EXPECT_EQ (gate.getAttack(), 0.01);
    gate.setRelease (-5.0);
    EXPECT_EQ (gate.getRelease(), 0.01);

    struct HoldCase { double rate, attack; unsigned int hold; };
    // The hold is rate * attack / 1000 in whole samples, capped at 4095: 44100 Hz and 1 ms are
    // 44.1, so 44; 96000 Hz and 100 ms would be 9600 and end at the cap. An attack of 0 gives no
    // hold.
    const HoldCase holds[] = { { 44100, 1, 44 }, { 48000, 1, 48 }, { 96000, 100, 4095 }, { 44100, 250, 4095 }, { 44100, 0, 0 } };

    for (auto& h : holds)
    {
        chunkware_simple::SimpleLimit l;
        // The rate has to come before the attack, because setAttack works out the hold from the
        // rate known at that moment.
        l.setSampleRate (h.rate);
        l.setAttack (h.attack);
        EXPECT_EQ (l.getLatency(), h.hold) << h.rate << " " << h.attack;
    }

    // The hold length keeps the rate of the last setAttack.
    chunkware_simple::SimpleLimit l;
    l.setAttack (1.0);
    l.setSampleRate (48000.0);
    EXPECT_EQ (l.getLatency(), 44u);
}

TEST (ChunkwareBlocks, CompressorShortcutsKeepTheFormulas)
{
    // Below the threshold, at ratio 1 and for thresholds under -100 dB the
    // compressor skips work; the gains must stay those of the formulas.
    struct Case { double threshold, slope, level; };
    // Row by row: -26 dB, below the threshold; -14 dB, 6 dB above it; slope 1, which cannot
    // reduce; -140 dB, lifted to the -100 dB floor and so 20 dB above a threshold of -120; -100
    // dB, the same 20 dB without the lift; a level exactly on the threshold; silence with the
    // threshold at the floor.
    const Case cases[] = { { -20.0, 0.25, 0.05 }, { -20.0, 0.25, 0.2 }, { -20.0, 1.0, 0.9 }, { -120.0, 0.5, 1e-7 },
                           { -120.0, 0.5, 1e-5 }, { 0.0, 0.5, 1.0 }, { -100.0, 0.5, 0.0 } };

    for (auto& c : cases)
    {
        chunkware_simple::SimpleComp comp;
        comp.setThreshold (c.threshold);
        // setRatio takes the slope above the threshold, not a figure such as 4: a slope of 0.25 is
        // a 4:1 compression.
        comp.setRatio (c.slope);
        comp.setAttack (1.0);
        comp.resetState();

        // The envelope starts at the same tiny offset that is added to `over` and taken off again
        // before the reduction, so with no overshoot it stays put and the gain is exactly 1.
        double env = 1e-25;
        const double ca = std::exp (-1000.0 / (1.0 * 44100.0));
        // The 100 ms are the compressor's default release, which this test does not set.
        const double cr = std::exp (-1000.0 / (100.0 * 44100.0));

        for (int i = 0; i < 2000; ++i)
        {
            const double leveldB = std::max (-100.0, 20.0 * std::log10 (c.level + 1e-25));
            const double over = std::max (0.0, leveldB - c.threshold) + 1e-25;
            // The smoothing runs on the overshoot in dB, with the attack coefficient while it
            // rises and the release one while it falls. A level of 0.2 over -20 dB settles at 6.02
            // dB; times 0.25 - 1 that is -4.52 dB, a gain of about 0.595.
            env = over + (over > env ? ca : cr) * (env - over);
            const double reduction = (env - 1e-25) * (c.slope - 1.0);
            const double expected = reduction > -100.0 ? std::pow (10.0, reduction / 20.0) : 0.0;
            ASSERT_NEAR (comp.step (c.level), expected, 1e-12) << c.threshold << " " << c.level << " at " << i;
        }
    }
}

TEST (ChunkwareBlocks, CompressorBlockStepsMatchTheSampleStepsAlsoInPlace)
{
    // The recording path hands the keys in and takes the gains back in one array.
    std::vector<double> keys (150);

    // Twenty keys swing between about 0.05 and 0.95, the next twenty stay close to 0.5, so the -18
    // dB threshold (about 0.126) is crossed in both directions.
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = 0.5 + 0.45 * std::sin ((double) i * 0.3) * (i % 40 < 20 ? 1.0 : 0.01);

    auto make = []
    {
        chunkware_simple::SimpleComp c;
        c.setThreshold (-18.0);
        c.setRatio (0.25);
        c.setAttack (1.0);
        c.setRelease (20.0);
        c.resetState();
        return c;
    };

    // Each step moves the envelope on, so every way of calling needs its own compressor with equal
    // settings.
    auto bySample = make(), separate = make(), inPlace = make();
    std::vector<double> gains (keys.size()), shared = keys;
    separate.stepBlock (keys.data(), gains.data(), (int) keys.size());
    // Keys and gains share one array here, so a key has to be read before its gain overwrites it.
    inPlace.stepBlock (shared.data(), shared.data(), (int) shared.size());

    for (size_t i = 0; i < keys.size(); ++i)
    {
        const double expected = bySample.step (keys[i]);
        // Block and single steps may differ in the last digits, hence the tolerance; working in
        // place may not change a single bit.
        ASSERT_NEAR (gains[i], expected, 1e-12) << i;
        ASSERT_EQ (shared[i], gains[i]) << i;
    }

    EXPECT_EQ (inPlace.getGain(), separate.getGain());
}

TEST (CompressorNode, RecordingIsTheBlockStepsAppliedBitForBit)
{
    // A per-sample container records the compressor's ducking instead of sending
    // it. Its vectors of four and the one-by-one rest must give exactly what the
    // block steps give for the louder channel's keys, for one and two channels,
    // any length and across the 64-value chunks, with the state carried on: from
    // a quiet start (no reduction at all) to loud parts, and past the -100 dB
    // floor (a gain of 0) with a signal far above full scale.
    struct Settings { double threshold, ratio, amplitude; };

    // A peak of 8.0 is about +18 dB, some 118 dB above the threshold of -100 dB, which is what
    // drives the gain to 0.
    for (auto settings : { Settings { -30.0, 8.0, 0.9 }, Settings { -100.0, 32.0, 8.0 } })
    for (int numChannels : { 1, 2 })
        for (int length : { 1, 3, 4, 5, 16, 17, 63, 64, 65, 130 })
        {
            NodeHarness h ("dynamics.comp");
            h.setParameter ("Threshhold", settings.threshold);
            h.setParameter ("Attack", 1.0);
            h.setParameter ("Release", 20.0);
            h.setParameter ("Ratio", settings.ratio);
            h.prepare (48000.0, 512, numChannels);
            auto* c = h.object<dynamics::comp>();
            ASSERT_NE (c, nullptr);
            // The copy is taken after the parameters and the prepare, so it has the node's
            // settings and rate. It lives outside the block loop so that its state carries on as
            // the node's does.
            auto reference = c->obj;

            for (int block = 0; block < 2; ++block)
            {
                juce::AudioBuffer<float> audio (numChannels, length);

                for (int ch = 0; ch < numChannels; ++ch)
                    for (int i = 0; i < length; ++i)
                    {
                        const double t = (double) (block * length + i);
                        // The dips at i = 4, 13, 22 and 31 fall on places 0, 1, 2 and 3 of a group
                        // of four, so in the longer blocks each place gets a quiet key among loud
                        // ones.
                        const double level = t < 6.0 ? 0.001 : (i % 9 == 4 ? 0.01 : 1.0);
                        // The channel number shifts the phase, so the louder channel can change
                        // within a block.
                        audio.setSample (ch, i, (float) (settings.amplitude * level * std::sin (t * 0.05 + ch + 1.0)));
                    }

                // processRecording works in place, so the input is copied before the call, for the
                // keys as well as for the expected samples.
                auto expected = audio;
                std::vector<double> keys ((size_t) length), gains ((size_t) length);

                for (int i = 0; i < length; ++i)
                {
                    const double left = std::abs ((double) expected.getSample (0, i));
                    keys[(size_t) i] = numChannels == 2 ? juce::jmax (left, std::abs ((double) expected.getSample (1, i))) : juce::jmax (left, 0.0);
                }

                reference.stepBlock (keys.data(), gains.data(), length);

                std::vector<double> values ((size_t) length);
                std::vector<uint8_t> sent ((size_t) length);
                ProcessBlockData d;
                d.channels = const_cast<float**> (audio.getArrayOfWritePointers());
                d.numChannels = numChannels;
                d.numSamples = length;
                c->processRecording (d, values.data(), sent.data());

                const auto where = std::to_string (settings.threshold) + " dB, " + std::to_string (numChannels) + " channels, "
                                   + std::to_string (length) + " samples, block " + std::to_string (block);

                for (int i = 0; i < length; ++i)
                {
                    const double g = gains[(size_t) i];

                    // The product is formed in double and rounded to float once; rounding the gain
                    // first could break the exact match.
                    for (int ch = 0; ch < numChannels; ++ch)
                        ASSERT_EQ (audio.getSample (ch, i), (float) ((double) expected.getSample (ch, i) * g)) << where << ", channel " << ch << " at " << i;

                    // What is recorded is the ducking, not the gain: a gain of 0.25 is stored as
                    // 0.75.
                    ASSERT_EQ (values[(size_t) i], juce::jlimit (0.0, 1.0, 1.0 - g)) << where << " at " << i;
                    ASSERT_EQ (sent[(size_t) i], 1) << where << " at " << i;
                }

                // The next block starts from this state, so it has to match exactly too.
                EXPECT_EQ (c->obj.getGain(), reference.getGain()) << where;
                EXPECT_EQ (c->obj.getEnvelope(), reference.getEnvelope()) << where;
            }
        }
}

TEST (GateNode, OpensStrictlyAboveTheThresholdAndClosesTowardsZero)
{
    NodeHarness h ("dynamics.gate");
    h.setParameter ("Threshhold", -100.0); // linear 0
    h.setParameter ("Attack", 0.0);
    h.setParameter ("Release", 0.0);
    h.prepare (44100.0, 1, 1);
    auto* g = h.object<dynamics::gate>();

    struct Edge { float x; bool open; };
    // With a threshold of linear 0 a sample of 0 is not above it and closes the gate, while 1e-6
    // opens it. The -0.3 opens it as well, because the magnitude counts.
    const Edge edges[] = { { 0.0f, false }, { 1e-6f, true }, { 0.0f, false }, { -0.3f, true } };

    // The shortest times (0.01 ms) still glide for a few samples.
    for (auto& e : edges)
    {
        for (int i = 0; i < 20; ++i)
        {
            // Loaded anew for every frame, as the node writes its result back into s.
            float s = e.x;
            FrameData f { &s, 1 };
            h.node()->processFrame (f);
        }

        EXPECT_NEAR (g->obj.getGain(), e.open ? 1.0 : 0.0, 1e-6) << e.x;
    }

    // Equal to the threshold counts as closed.
    NodeHarness eq ("dynamics.gate");
    eq.setParameter ("Threshhold", -6.0);
    eq.prepare (44100.0, 512, 1);
    auto b = constantBuffer (1, 44100, (float) std::pow (10.0, -6.0 / 20.0));
    eq.process (b);
    EXPECT_LT (eq.object<dynamics::gate>()->obj.getGain(), 1e-6);

    juce::ReferenceCountedObjectPtr<CapturingTarget> t (new CapturingTarget());
    eq.connectModulationOutput (t.get());
    eq.node()->reset();
    // The modulation output carries 1 minus the gain, so a closed gate reads as 1 after the reset.
    EXPECT_NEAR (t->last(), 1.0, 1e-6);
}

TEST (LimiterNode, DelaysByTheHoldAndSettlesAtTheThreshold)
{
    NodeHarness h ("dynamics.limiter");
    h.setParameter ("Threshhold", 0.0);
    h.setParameter ("Attack", 1.0);
    h.setParameter ("Release", 10.0);
    h.prepare (44100.0, 512, 1);
    auto* l = h.object<dynamics::limiter>();
    EXPECT_EQ (l->obj.getLatency(), 44u);

    // An impulse below the threshold comes out 44 samples later, unchanged.
    juce::AudioBuffer<float> b (1, 128);
    // The constructor leaves the samples uninitialised, and the check for exact zero at sample 43
    // needs real silence.
    b.clear();
    b.setSample (0, 0, 0.5f);
    h.process (b);
    EXPECT_EQ (b.getSample (0, 43), 0.0f);
    EXPECT_FLOAT_EQ (b.getSample (0, 44), 0.5f);

    auto loud = constantBuffer (1, 44100, 2.0f);
    h.process (loud);
    // An input of 2.0 over a threshold of 0 dB (1.0) needs a gain of 0.5. The last sample is read
    // because one second is far longer than the 1 ms attack and the 10 ms release.
    EXPECT_NEAR (loud.getSample (0, 44099), 1.0f, 1e-4f);
    EXPECT_NEAR (l->obj.getGain(), 0.5, 1e-4);

    // Hold 0 (attack 0): no delay at all.
    NodeHarness z ("dynamics.limiter");
    z.setParameter ("Attack", 0.0);
    z.prepare (44100.0, 16, 1);
    EXPECT_EQ (z.object<dynamics::limiter>()->obj.getLatency(), 0u);
    auto impulse = constantBuffer (1, 4, 0.0f);
    impulse.setSample (0, 0, 0.5f);
    z.process (impulse);
    EXPECT_FLOAT_EQ (impulse.getSample (0, 0), 0.5f);

    // The hold stays at its 44.1 kHz value after a prepare at 48 kHz.
    h.prepare (48000.0, 512, 1);
    EXPECT_EQ (l->obj.getLatency(), 44u);
    h.setParameter ("Attack", 2.0);
    // Setting the attack again picks up the new rate: 2 ms at 48 kHz are 96 samples.
    EXPECT_EQ (l->obj.getLatency(), 96u);
}

TEST (LimiterNode, ThresholdAtMinus100OnSilenceGivesZeroNotNaN)
{
    // The threshold is linear 0 and so is the key, so a plain quotient of the two would be 0 / 0.
    // A NaN would fail the exact comparisons below, since it equals nothing.
    NodeHarness h ("dynamics.limiter");
    h.setParameter ("Threshhold", -100.0);
    h.prepare (44100.0, 512, 2);
    auto b = constantBuffer (2, 4096, 0.0f);
    h.process (b);
    EXPECT_EQ (h.object<dynamics::limiter>()->obj.getGain(), 0.0);

    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (b.getSample (0, i), 0.0f);

    juce::ReferenceCountedObjectPtr<CapturingTarget> t (new CapturingTarget());
    h.connectModulationOutput (t.get());
    h.process (b);
    EXPECT_EQ (t->last(), 1.0);
}

TEST (EnvelopeFollower, TimesSwitchAndEmptyBlocks)
{
    NodeHarness h ("dynamics.envelope_follower");
    EXPECT_EQ (h.node()->getNodeDescription(), "");
    h.setParameter ("Attack", 20.0);
    h.prepare (44100.0, 882, 1);
    juce::ReferenceCountedObjectPtr<CapturingTarget> t (new CapturingTarget());
    h.connectModulationOutput (t.get());
    // Drops anything sent while connecting, so the count below belongs to the block alone.
    t->values.clear();

    auto b = constantBuffer (1, 882, 1.0f);
    h.process (b);
    // 882 samples are exactly 20 ms, and the envelope has covered 99 percent of the step by then.
    // The compressor formula above reaches only about 63 percent in its attack time.
    EXPECT_NEAR (h.object<dynamics::envelope_follower>()->getEnvelope(), 0.99, 1e-9);
    EXPECT_FLOAT_EQ (b.getSample (0, 881), 1.0f); // the switch is off
    ASSERT_EQ (t->values.size(), 1u);
    EXPECT_NEAR (t->last(), 0.99, 1e-6);

    // An empty block reports nothing.
    float s = 0.0f;
    float* channels[] = { &s };
    ProcessBlockData empty { channels, nullptr, 0, 0, 1 };
    h.node()->process (empty);
    EXPECT_EQ (t->values.size(), 1u);

    struct SwitchCase { double v; bool on; };

    // The switch turns on strictly above 0.5.
    for (auto c : { SwitchCase { 0.5, false }, SwitchCase { 0.51, true } })
    {
        h.setParameter ("ProcessSignal", c.v);
        h.setParameter ("Attack", 0.0);
        h.setParameter ("Release", 0.0);
        // The key is the larger magnitude, 0.7 from the negative channel. Switched on, the
        // envelope replaces both channels; switched off, even the sign survives.
        float frame[2] = { 0.2f, -0.7f };
        FrameData f { frame, 2 };
        h.node()->processFrame (f);
        EXPECT_FLOAT_EQ (frame[0], c.on ? 0.7f : 0.2f) << c.v;
        EXPECT_FLOAT_EQ (frame[1], c.on ? 0.7f : -0.7f) << c.v;
    }
}

TEST (IllegalPolyphony, DynamicsNodesRefuseAPolyphonicNetwork)
{
    for (auto id : { "dynamics.gate", "dynamics.comp", "dynamics.limiter" })
    {
        NodeHarness h (id, true);
        EXPECT_EQ (h.node()->getNodeDescription(), "(not available in a poly network)");
        EXPECT_EQ (h.node()->getParameterDescriptions().size(), 4);
        h.setParameter ("Threshhold", -40.0);
        h.prepare (44100.0, 64, 2);

        auto errors = h.network().getErrorList().getErrorText (h.node());
        EXPECT_TRUE (errors.contains ("Can't use this node in a polyphonic network")) << id << ": " << errors;

        juce::ReferenceCountedObjectPtr<CapturingTarget> t (new CapturingTarget());
        h.connectModulationOutput (t.get());
        t->values.clear();
        auto b = constantBuffer (2, 64, 1.0f);
        h.process (b);
        // The refused node still exists with its four parameters, but it passes audio through
        // unchanged and sends no modulation.
        EXPECT_EQ (b.getSample (1, 63), 1.0f) << id;
        EXPECT_TRUE (t->values.empty()) << id;
    }

    // A ring buffer given to an illegal gate gets its writer, never a value.
    NodeHarness gate ("dynamics.gate", true);
    gate.prepare (44100.0, 64, 2);
    taiv::SimpleRingBuffer::Ptr rb (new taiv::SimpleRingBuffer());
    // In a polyphonic network the object is a wrapper with the gate inside as obj, and it is the
    // inner gate that registers as the writer.
    auto* illegal = gate.object<dynamics::illegal_poly<dynamics::gate>>();
    illegal->attachExternalData (rb.get(), 0);
    EXPECT_TRUE (rb->isCurrentWriter (&illegal->obj));
    auto b = constantBuffer (2, 64, 1.0f);
    gate.process (b);
    EXPECT_EQ (rb->getNumAvailable(), 0);

    // The envelope follower is allowed in a polyphonic network: no error and no notice in its
    // description.
    NodeHarness follower ("dynamics.envelope_follower", true);
    follower.prepare (44100.0, 64, 2);
    EXPECT_TRUE (follower.network().getErrorList().getErrorText (follower.node()).isEmpty());
    EXPECT_EQ (follower.node()->getNodeDescription(), "");
}

TEST (DisplayBufferBase, AttachingPreparingAndWriting)
{
    NodeHarness h ("dynamics.comp");
    auto* c = h.object<dynamics::comp>();
    taiv::SimpleRingBuffer::Ptr early (new taiv::SimpleRingBuffer());
    c->attachExternalData (early.get(), 0);
    EXPECT_TRUE (early->isCurrentWriter (c));
    EXPECT_EQ (early->getRequestedClassIndex(), 1000);
    EXPECT_EQ (early->getNumChannels(), 0); // sized at the first prepare

    h.prepare (48000.0, 256, 2);
    EXPECT_EQ (early->getNumChannels(), 2);
    EXPECT_EQ (early->getSamplerate(), 48000.0);

    // A buffer attached after the prepare is sized at once; the old one loses its writer.
    taiv::SimpleRingBuffer::Ptr late (new taiv::SimpleRingBuffer());
    late->createPropertyObjectForType();
    c->attachExternalData (late.get(), 0);
    EXPECT_FALSE (early->isCurrentWriter (c));
    EXPECT_EQ (late->getNumChannels(), 2);
    late->createPropertyObjectForType();
    EXPECT_EQ (late->getBufferLength(), 65536);

    // Ducking written once per block sample; single values gathered in runs.
    auto b = constantBuffer (2, 256, 1.0f);
    h.process (b);
    EXPECT_EQ (late->getNumAvailable(), 256);

    // Each frame yields one value, and the loop runs for exactly one full run, so the count
    // afterwards is exact.
    for (int i = 0; i < dynamics::comp::NumGatheredValues; ++i)
    {
        float frame[2] = { 1.0f, 1.0f };
        FrameData f { frame, 2 };
        h.node()->processFrame (f);
    }

    EXPECT_EQ (late->getNumAvailable(), 256 + dynamics::comp::NumGatheredValues);

    // An inactive buffer still takes the values of its current writer, not of others.
    late->setActive (false);
    h.process (b);
    EXPECT_EQ (late->getNumAvailable(), 2 * 256 + dynamics::comp::NumGatheredValues);

    NodeHarness other ("dynamics.gate");
    other.prepare (48000.0, 256, 2);
    auto* g = other.object<dynamics::gate>();
    // The latest attach decides who writes. The gate is given the buffer first and then loses the
    // role, so its block adds nothing to the count.
    g->attachExternalData (late.get(), 0);
    c->attachExternalData (late.get(), 0); // c is the writer again
    other.process (b);
    EXPECT_EQ (late->getNumAvailable(), 2 * 256 + dynamics::comp::NumGatheredValues);

    // A destroyed node leaves no writer behind.
    taiv::SimpleRingBuffer::Ptr kept;
    {
        NodeHarness gone ("dynamics.comp");
        kept = new taiv::SimpleRingBuffer();
        // `kept` holds its own reference, so the buffer outlives the node and can be asked for its
        // writer after the scope.
        gone.object<dynamics::comp>()->attachExternalData (kept.get(), 0);
        EXPECT_NE (kept->getCurrentWriter(), nullptr);
    }
    EXPECT_EQ (kept->getCurrentWriter(), nullptr);

    // Anything other than a ring buffer detaches.
    c->attachExternalData (nullptr, -1);
    EXPECT_EQ (c->getRingBuffer(), nullptr);
    // Nothing is compared here; the block just has to run with no buffer attached.
    h.process (b);
}

TEST (DynamicsNodes, FactoryOrderAndSkews)
{
    NodeHarness h ("dynamics.comp");
    EXPECT_EQ (h.factoryItemIds ("dynamics", false), "gate,comp,limiter,envelope_follower");
    // The follower is missing from this list, yet the test above creates it in a polyphonic
    // network, so the list does not limit what can be created.
    EXPECT_EQ (h.factoryItemIds ("dynamics", true), "gate,comp,limiter");

    ParameterSpec p (0, "Freq", 20.0f, 20000.0f, 1000.0f);
    p.setSkewForCentre (1000.0f);
    // The skew is ln 0.5 / ln ((1000 - 20) / (20000 - 20)) = -0.6931 / -3.0149.
    EXPECT_NEAR (p.skew, 0.22990456f, 1e-6f);

    // A centre on or beyond the range ends has no usable logarithm and resets the skew to 1. The
    // first pass proves the reset, as p still has 0.2299 from above.
    for (float outside : { 20.0f, 20000.0f, 5.0f, 30000.0f })
    {
        p.setSkewForCentre (outside);
        EXPECT_EQ (p.skew, 1.0f) << outside;
    }
}

TEST (DynamicsNodes, ProcessingAllocatesNothing)
{
    for (auto id : { "dynamics.gate", "dynamics.limiter", "dynamics.envelope_follower" })
    {
        NodeHarness h (id);
        h.prepare (48000.0, 512, 2);
        auto b = constantBuffer (2, 512, 0.5f);

        // Counting starts after the prepare and the buffer are done, since both may allocate.
        taiv::test::ScopedAllocationCounter counter;
        h.process (b);
        h.processFrames (b);
        EXPECT_EQ (counter.getNumAllocations(), 0) << id;
    }
}
