/*
 * Checks how a filter graph turns the coefficients held by a shared data object into a response
 * curve. Two broadcasters feed the data object, and the graph shows one filter for each, in the
 * order they were added. Curve heights are read from the points of the generated path, mainly with
 * constant-gain filters, whose curve is a level line that can be worked out by hand.
 */
#include "widgets/data_editors/FilterGraph.h"

#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

namespace taiv
{
namespace
{

// Keeps the first point of each path element, so a line made of a start and an end gives two
// entries.
juce::Array<juce::Point<float>> responsePoints (const juce::Path& p)
{
    juce::Array<juce::Point<float>> points;

    for (juce::Path::Iterator it (p); it.next();)
        points.add ({ it.x1, it.y1 });

    return points;
}

/** A "filter" of constant gain: b0 = gain, nothing else. */
FilterDataObject::Coefficients constantGain (float db)
{
    return { juce::Decibels::decibelsToGain (db, -1000.0f), 0.0f, 0.0f, 0.0f, 0.0f };
}

class FilterGraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data = new FilterDataObject();
        data->setSampleRate (48000.0);
        data->addBroadcaster (&first);
        data->addBroadcaster (&second);
    }

    FilterDataObject::Ptr data;
    FilterDataObject::Broadcaster first, second;
    FilterGraph graph;
};

TEST_F (FilterGraphTest, WithoutDataOrBypassedTheLineIsFlat)
{
    graph.setSize (200, 100);

    for (auto p : responsePoints (graph.createResponsePath()))
        EXPECT_FLOAT_EQ (p.y, 50.0f);

    graph.setComplexDataUIBase (data.get());
    data->setCoefficients (&first, constantGain (6.0f));
    EXPECT_NE (responsePoints (graph.createResponsePath())[10].y, 50.0f);

    graph.setBypassed (true);
    for (auto p : responsePoints (graph.createResponsePath()))
        EXPECT_FLOAT_EQ (p.y, 50.0f);
}

TEST_F (FilterGraphTest, TheAxesFollowTheGridLines)
{
    // At 505 px wide, 2.5 px free at each end leaves 500 px for 20 Hz to 20 kHz: 2.5 + 500 * log
    // (50) / log (1000) = 285.7.
    graph.setSize (505, 300);
    EXPECT_NEAR (graph.freqToX (1000.0f), 285.7f, 0.05f);
    EXPECT_NEAR (graph.xToFreq (graph.freqToX (1000.0f)), 1000.0f, 0.01f);

    graph.setComplexDataUIBase (data.get());
    data->setCoefficients (&first, constantGain (18.0f));

    const auto points = responsePoints (graph.createResponsePath());
    EXPECT_NEAR (points[100].y, 39.375f, 1.0e-3f);

    const auto grid = responsePoints (graph.createGrid());
    EXPECT_NEAR (grid[0].y, 39.375f, 1.0e-4f) << "the first horizontal line";
    // The vertical lines are 30 to 100 Hz in tens (8), 200 to 1000 Hz in hundreds (9) and 2 to 10
    // kHz in thousands (9), 26 in all with two points each.
    EXPECT_EQ (grid.size(), 2 * 7 + 2 * 26) << "7 lines and 30 Hz .. 10 kHz";
}

TEST_F (FilterGraphTest, AZeroBandIsLeftOutOfTheCurveButNotTheTooltip)
{
    graph.setSize (505, 300);
    graph.setComplexDataUIBase (data.get());
    data->setCoefficients (&first, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f });
    data->setCoefficients (&second, constantGain (-3.5f));

    ASSERT_EQ (graph.getNumFilters(), 2);
    // All-zero coefficients mark a filter as disabled. Multiplying its zero response in would pull
    // the total down to silence, so the curve is that of the second filter alone.
    EXPECT_FALSE (graph.getFilterInfo (0)->enabled);
    EXPECT_TRUE (graph.getFilterInfo (1)->enabled);

    const auto points = responsePoints (graph.createResponsePath());
    EXPECT_NEAR (points[50].y, 150.0f + 3.5f * graph.getPixelsPerDb(), 1.0e-3f);

    data->setCoefficients (&first, constantGain (0.0f));
    EXPECT_EQ (graph.getTooltipAt (graph.freqToX (1000.0f)), "1000.0Hz, -3.5dB");
}

TEST_F (FilterGraphTest, ResponsesUseTheDataSampleRate)
{
    graph.setComplexDataUIBase (data.get());
    data->setCoefficients (&first, constantGain (0.0f));
    EXPECT_EQ (graph.getSampleRate(), 48000.0);
    EXPECT_EQ (graph.getFilterInfo (0)->sampleRate, 48000.0);

    // A lowpass computed at 48 kHz is -3 dB at its cutoff when evaluated there.
    const auto lp = juce::IIRCoefficients::makeLowPass (48000.0, 1000.0, 1.0 / std::sqrt (2.0));
    data->setCoefficients (&first, { (float) lp.coefficients[0], (float) lp.coefficients[1], (float) lp.coefficients[2],
                                     (float) lp.coefficients[3], (float) lp.coefficients[4] });
    // Evaluated at 44100 instead, the same coefficients would reach -3 dB at 1000 * 44100 / 48000
    // = 919 Hz, and the value at 1000 Hz would miss the tolerance.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (graph.getFilterInfo (0)->getMagnitude (1000.0)), -3.01, 0.05);

    FilterGraph unknownRate;
    FilterDataObject::Ptr fresh (new FilterDataObject());
    unknownRate.setComplexDataUIBase (fresh.get());
    EXPECT_EQ (unknownRate.getSampleRate(), 44100.0);
}

TEST_F (FilterGraphTest, ANotchDoesNotSendThePathToInfinity)
{
    graph.setSize (300, 100);
    graph.setComplexDataUIBase (data.get());
    const auto notch = juce::IIRCoefficients::makeNotchFilter (48000.0, 1000.0, 1.0);
    data->setCoefficients (&first, { (float) notch.coefficients[0], (float) notch.coefficients[1],
                                     (float) notch.coefficients[2], (float) notch.coefficients[3],
                                     (float) notch.coefficients[4] });

    // The response is zero at 1 kHz, which is minus infinity in decibels. The path must stay
    // finite and within twice the component's height.
    const auto b = graph.createResponsePath().getBounds();
    EXPECT_TRUE (std::isfinite (b.getBottom()));
    EXPECT_LE (b.getBottom(), 200.0f);
}

TEST_F (FilterGraphTest, PaintsItsBackgroundAndCurve)
{
    graph.setSize (200, 100);
    graph.setUseComponentColours (true);
    graph.setShowGrid (false);
    graph.setColour (FilterGraph::bgColour, juce::Colours::black);
    graph.setColour (FilterGraph::fillColour, juce::Colours::blue);
    graph.setComplexDataUIBase (data.get());
    data->setCoefficients (&first, constantGain (9.0f));

    const auto image = test::paintComponent (graph);
    // The +9 dB line is about 18 px above the middle at 50, so rows 40 to 47 are inside the fill
    // and rows 5 to 14 are above it.
    EXPECT_TRUE (test::areaIs (image, { 10, 5, 180, 10 }, juce::Colours::black));
    EXPECT_TRUE (test::areaIs (image, { 10, 40, 180, 8 }, juce::Colours::blue));

    graph.addFilter();
    EXPECT_EQ (graph.getNumFilters(), 3);
    EXPECT_EQ (graph.getFilterInfo (2)->getMagnitude (100.0), 0.0) << "a silent placeholder";
}

} // namespace
} // namespace taiv
