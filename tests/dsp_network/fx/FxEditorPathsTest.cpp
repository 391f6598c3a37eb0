/*
 * Turns the curves drawn for the effect editors into lists of points and compares them with the
 * shared 100-step sine table or with steps worked out by hand. The y axis points down and the
 * curves are centred on y = 1, so a signal value v is drawn at 1 - v and a lower signal has a
 * larger y.
 */
#include "dsp_network/fx/FxEditorPaths.h"

#include <gtest/gtest.h>

#include <set>

using namespace scriptnode::fx;

namespace
{
// Keeps one point per startNewSubPath or lineTo, in drawing order, so the tests can use the index
// as the step along the curve. Curve segments and close markers give no point.
juce::Array<juce::Point<float>> pointsOf (const juce::Path& p)
{
    juce::Array<juce::Point<float>> points;
    juce::Path::Iterator it (p);

    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.add ({ it.x1, it.y1 });

    return points;
}
} // namespace

TEST (FxEditorPaths, PhaseDelayShift)
{
    struct Case { double frequency; int k; };
    // The shift grows with the frequency and stops at 49: 20 kHz and 1 MHz give the same result.
    for (auto c : { Case { 20.0, 0 }, Case { 400.0, 23 }, Case { 500.0, 24 }, Case { 1000.0, 28 }, Case { 20000.0, 49 }, Case { 1.0e6, 49 } })
        EXPECT_EQ (EditorPaths::getPhaseShift (c.frequency), c.k) << c.frequency;

    const auto* sine = EditorPaths::getSineTable();
    // A quarter of 100 steps is the positive peak and three quarters the negative one.
    EXPECT_EQ (sine[25], 1.0f);
    EXPECT_EQ (sine[75], -1.0f);

    // At 20 Hz the curve is the reference sine inverted.
    juce::Path main, reference;
    EditorPaths::createPhaseDelayPaths (20.0, main, reference);
    auto m = pointsOf (main), r = pointsOf (reference);
    ASSERT_EQ (m.size(), 100);
    ASSERT_EQ (r.size(), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_NEAR (m[i].y - 1.0f, -(r[i].y - 1.0f), 1.0e-5f) << i;
}

TEST (FxEditorPaths, BitcrushStaircase)
{
    auto levels = [] (const juce::Path& p)
    {
        std::set<float> ys;
        for (auto pt : pointsOf (p))
            ys.insert (pt.y);
        return ys;
    };

    auto bipolar = levels (EditorPaths::createBitcrushPath (4.0, 1.0));
    auto dc = levels (EditorPaths::createBitcrushPath (4.0, 0.0));
    EXPECT_EQ (bipolar.size(), 4u);
    EXPECT_EQ (dc.size(), 4u);

    // DC is lower by half a step: larger y.
    const float halfStep = 0.5f / std::pow (2.0f, 4.0f / 2.5f);
    // A set is sorted, so begin() is the smallest y, the highest level drawn. Here 2^(4 / 2.5) is
    // about 3.03 steps per unit, which makes half a step about 0.165.
    EXPECT_NEAR (*dc.begin() - *bipolar.begin(), halfStep, 1.0e-4f);
    EXPECT_GT (levels (EditorPaths::createBitcrushPath (16.0, 1.0)).size(), 60u);
}

TEST (FxEditorPaths, SampleAndHoldAndReverb)
{
    const auto* sine = EditorPaths::getSineTable();
    auto plain = pointsOf (EditorPaths::createSampleAndHoldPath (9.0));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (plain[i].y, 1.0f - sine[i]) << i;

    // c = 6: six held zeros, the capture at 6, then it repeats six times.
    auto held = pointsOf (EditorPaths::createSampleAndHoldPath (64.0));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (held[i].y, 1.0f) << i;
    EXPECT_EQ (held[6].y, 1.0f - sine[6]);
    for (int i = 7; i < 13; ++i)
        EXPECT_EQ (held[i].y, 1.0f - sine[6]) << i;

    auto reverb = EditorPaths::createReverbPath (0.5, 0.5, 0.5);
    EXPECT_EQ (reverb.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 1.0f, 1.0f));

    // Width 0: every rectangle is a vertical line at the centre.
    for (auto pt : pointsOf (EditorPaths::createReverbPath (0.5, 0.0, 1.0)))
        if (! ((pt.x == 0.0f && pt.y == 0.0f) || (pt.x == 1.0f && pt.y == 1.0f)))
        {
            // Points at (0, 0) and (1, 1) are exempt, as they may lie off the centre line at width
            // 0 too.
            EXPECT_EQ (pt.x, 0.5f);
        }
}
