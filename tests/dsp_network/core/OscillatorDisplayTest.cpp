/*
 * Checks the curve that the oscillator node offers to its display: a ring buffer whose property
 * object fills the read buffer with 256 points. OscDisplayRig holds a prepared node and a pointer
 * to its buffer; the tests change parameters through the harness, call cycle() to redraw and copy
 * the points, then compare them with computed values. Order matters, because a copy taken before a
 * parameter change keeps the old curve. Some tests go on to build a path from the points or let
 * the buffer's updater do the redraw.
 */
#include "dsp_network/core/OscillatorDisplayObject.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
using MonoOsc = core::oscillator<1>;
using DisplayObject = taiv::OscillatorDisplayProvider::OscillatorDisplayObject;

// The harness is declared before rb, so the pointer is released first on destruction. Because rb
// is a counted pointer, a test can copy it out and keep the buffer after the rig has gone.
struct OscDisplayRig
{
    OscDisplayRig()
    {
        h.prepare (44100.0, 64, 1);
        rb = h.embeddedData<taiv::SimpleRingBuffer>();
    }

    /** The display copy after a read, as a display refresh makes it. */
    std::vector<float> cycle()
    {
        // The transform writes into the buffer it is given, so it has to run before the copy. The
        // returned vector is independent of later redraws, which lets a test hold two curves side
        // by side.
        auto po = rb->getPropertyObject();
        po->transformReadBuffer (rb->getReadBuffer());
        const auto& b = rb->getReadBuffer();
        return std::vector<float> (b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
    }

    NodeHarness h { "core.oscillator" };
    taiv::SimpleRingBuffer::Ptr rb;
};

// Counts steps from below zero to zero or above. The loop looks back one value and so starts at 1:
// a curve that begins at 0 gets no count for its first point, and an empty vector gives 0.
int countRisingZeroCrossings (const std::vector<float>& v)
{
    int n = 0;

    for (size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] < 0.0f && v[i] >= 0.0f)
            ++n;

    return n;
}
} // namespace

TEST (OscillatorDisplay, TheBufferIsOneCycleOf256WhateverIsAsked)
{
    OscDisplayRig rig;
    ASSERT_NE (rig.rb, nullptr);
    ASSERT_NE (dynamic_cast<DisplayObject*> (rig.rb->getPropertyObject().get()), nullptr);
    EXPECT_EQ (rig.rb->getBufferLength(), 256);
    EXPECT_EQ (rig.rb->getNumChannels(), 1);

    struct Row
    {
        const char* property;
        int requested;
    };

    for (const auto& r : { Row { "BufferLength", 1024 }, Row { "NumChannels", 2 }, Row { "BufferLength", 0 } })
    {
        rig.rb->getPropertyObject()->setProperty (r.property, r.requested);
        EXPECT_EQ (rig.rb->getBufferLength(), 256) << r.property;
        EXPECT_EQ (rig.rb->getNumChannels(), 1) << r.property;
    }

    // A property name the object does not restrict is accepted and its value left as it was.
    int v = 7;
    EXPECT_TRUE (rig.rb->getPropertyObject()->validateInt ("Other", v));
    EXPECT_EQ (v, 7);
    EXPECT_FALSE (rig.rb->getPropertyObject()->isPlotterProperty());
}

TEST (OscillatorDisplay, ValuesPerMode)
{
    OscDisplayRig rig;
    const auto pi = juce::MathConstants<double>::pi;

    // Sine at ratio 1: one cycle across the 256 points.
    auto v = rig.cycle();
    ASSERT_EQ (v.size(), 256u);

    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR (v[(size_t) i], std::sin (2.0 * pi * i / 256.0), 1.0e-4) << i;

    // Ratio 3: three cycles.
    rig.h.setParameter ("Freq Ratio", 3.0);
    v = rig.cycle();

    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR (v[(size_t) i], std::sin (2.0 * pi * 3.0 * i / 256.0), 1.0e-4) << i;

    rig.h.setParameter ("Freq Ratio", 1.0);

    // With the ratio back at 1, a point lies at t = index / 256. The saw is 2t - 1, so index 64
    // gives -0.5 and 192 gives 0.5; the triangle at 160 (t = 0.625) is 2 - 4t = -0.5.
    struct Row
    {
        double mode;
        int index;
        float expected;
        float tolerance;
    };

    // Saw rises from -1, triangle starts at 0 and peaks at a quarter, square
    // follows the sign of the saw; the edge corrections only touch the ends.
    const Row rows[] = { { 1.0, 64, -0.5f, 1.0e-4f }, { 1.0, 192, 0.5f, 1.0e-4f }, { 2.0, 32, 0.5f, 1.0e-4f },
                         { 2.0, 64, 1.0f, 0.02f },    { 2.0, 160, -0.5f, 1.0e-4f }, { 3.0, 10, -1.0f, 0.0f },
                         { 3.0, 200, 1.0f, 0.0f },   { 9.0, 10, 0.0f, 0.0f },     { -1.0, 100, 0.0f, 0.0f } };

    for (const auto& r : rows)
    {
        rig.h.setParameter ("Mode", r.mode);
        v = rig.cycle();
        EXPECT_NEAR (v[(size_t) r.index], r.expected, r.tolerance) << r.mode << " " << r.index;
    }

    // Outside 0..4 the whole line is flat.
    rig.h.setParameter ("Mode", 9.0);
    for (auto x : rig.cycle())
        ASSERT_EQ (x, 0.0f);

    // Noise in [-1, 1) and not constant.
    rig.h.setParameter ("Mode", 4.0);
    v = rig.cycle();
    // The limits start crossed over, so the first value replaces both and the spread comes from
    // the noise alone.
    float lo = 1.0f, hi = -1.0f;

    for (auto x : v)
    {
        ASSERT_GE (x, -1.0f);
        ASSERT_LT (x, 1.0f);
        lo = juce::jmin (lo, x);
        hi = juce::jmax (hi, x);
    }

    EXPECT_GT (hi - lo, 0.5f);
}

TEST (OscillatorDisplay, PhaseShiftsTheSawByHalfACycle)
{
    OscDisplayRig rig;
    rig.h.setParameter ("Mode", 1.0);
    const auto plain = rig.cycle();

    rig.h.setParameter ("Phase", 0.5);
    const auto shifted = rig.cycle();

    // Half a cycle is 128 points, so shifted[64] must equal plain[192], which is 0.5. The range
    // stays clear of the jump, at index 128 in the shifted curve and at the ends of the plain one,
    // where the edge correction would upset the comparison.
    for (int i = 8; i < 120; ++i)
        EXPECT_NEAR (shifted[(size_t) i], plain[(size_t) i + 128], 1.0e-4) << i;
}

TEST (OscillatorDisplay, GainZeroStillDrawsFullHeight)
{
    OscDisplayRig rig;
    rig.h.setParameter ("Gain", 0.0);
    // A gain change still asks for a redraw, although the height of the curve does not depend on
    // it.
    EXPECT_EQ (rig.rb->getUpdater().getPendingEvent(), taiv::ComplexDataUIUpdaterBase::EventType::DisplayValue);

    const auto v = rig.cycle();
    EXPECT_NEAR (*std::max_element (v.begin(), v.end()), 1.0f, 1.0e-3f);

    const auto p = rig.rb->getPropertyObject()->createPath ({ 0, 256 }, { -1.0f, 1.0f }, { 60.0f, 3.0f, 180.0f, 54.0f });
    EXPECT_EQ (p.getBounds(), juce::Rectangle<float> (60.0f, 3.0f, 180.0f, 54.0f));
}

TEST (OscillatorDisplay, SilentPathIsNotScaled)
{
    OscDisplayRig rig;
    rig.h.setParameter ("Mode", 9.0);
    // Called for its side effect: it puts the flat line into the read buffer that the path is then
    // built from.
    rig.cycle();

    const auto p = rig.rb->getPropertyObject()->createPath ({ 0, 256 }, { -1.0f, 1.0f }, { 60.0f, 3.0f, 180.0f, 54.0f });
    EXPECT_FLOAT_EQ (p.getBounds().getHeight(), 0.0f);
    // The points sit at x = 0 to 255, so the unscaled width is 255 and not the 180 of the target
    // rectangle.
    EXPECT_FLOAT_EQ (p.getBounds().getWidth(), 255.0f);
}

TEST (OscillatorDisplay, ADeletedProviderKeepsTheLastCycle)
{
    taiv::SimpleRingBuffer::Ptr rb;
    DisplayObject::Ptr po;
    std::vector<float> before;

    {
        OscDisplayRig rig;
        // A saw differs from the default sine, so a redraw from default settings would show up in
        // the comparison below.
        rig.h.setParameter ("Mode", 1.0);
        before = rig.cycle();
        rb = rig.rb;
        po = rb->getPropertyObject();
    }

    auto* object = dynamic_cast<DisplayObject*> (po.get());
    ASSERT_NE (object, nullptr);
    EXPECT_EQ (object->getProvider(), nullptr);

    // Without a provider the transform must leave the buffer alone, hence the exact comparison
    // with the earlier copy.
    po->transformReadBuffer (rb->getReadBuffer());

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (rb->getReadBuffer().getSample (0, i), before[(size_t) i]);
}

TEST (OscillatorDisplay, ARefreshReadsThroughTheBuffersEvent)
{
    OscDisplayRig rig;
    rig.h.setParameter ("Freq Ratio", 2.0);
    // Delivering the event is what redraws the buffer here; the transform is not called directly.
    rig.rb->getUpdater().deliverPendingEvent();

    const auto& b = rig.rb->getReadBuffer();
    std::vector<float> v (b.getReadPointer (0), b.getReadPointer (0) + 256);
    EXPECT_EQ (countRisingZeroCrossings (v), 1) << "two cycles: one rising crossing inside, one at the start";
    // At ratio 2 the first peak comes after an eighth of the points: sin (2 pi * 2 * 32 / 256) =
    // 1.
    EXPECT_NEAR (v[32], 1.0f, 1.0e-3f);
}
