/*
 * Feeds envelope values through a ring buffer into the graph and checks the path, the ball and the
 * pixels that come out. SetUp joins buffer and graph once; after that, new values and positions go
 * to the buffer, and synchronous events carry them to the graph before the next line runs. The 206
 * by 106 component has a drawing area of 200 by 100 that starts at (3, 3), and the expected
 * coordinates build on that.
 */
#include "widgets/data_editors/AhdsrGraph.h"

#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

namespace taiv
{
namespace
{

using EventType = ComplexDataUIUpdaterBase::EventType;

class AhdsrGraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The property object sets the length to nine values, the only length the graph rebuilds
        // from; if the assert fails, the test body does not run.
        rb = new SimpleRingBuffer();
        rb->setPropertyObject (new SizeRulePropertyObject (2002, nullptr));
        ASSERT_EQ (rb->getBufferLength(), 9);
        graph.setSize (206, 106);
        graph.setComplexDataUIBase (rb.get());
    }

    /** attack ms, attack dB, hold ms, decay ms, sustain dB, release ms, curve */
    void send (std::array<float, 7> v)
    {
        // Seven values fill the front of the block and the last two stay 0, so the write covers
        // the nine-value buffer in full.
        float block[9] = {};
        std::copy (v.begin(), v.end(), block);
        const float* channels[] = { block };
        rb->write (channels, 1, 9);
        rb->getUpdater().sendEvent (EventType::ContentEdit, 0, juce::sendNotificationSync, true);
    }

    SimpleRingBuffer::Ptr rb;
    AhdsrGraph graph;
};

TEST_F (AhdsrGraphTest, ZeroTimesGiveStepsAtTheLeftAndAPlateauToTheReleaseStart)
{
    // The sustain level is worked back from the drawn depth: half the depth is -100 * 0.5^2.5,
    // about -17.7 dB, and is drawn at y = 3 + 100 * 0.5 = 53. The points at y 60 and y 45 below
    // lie on either side of that line.
    send ({ 0.0f, 0.0f, 0.0f, 0.0f, -100.0f * std::pow (0.5f, 2.5f), 0.0f, 0.5f });

    const auto b = graph.getEnvelopePath().getBounds();
    EXPECT_FLOAT_EQ (b.getX(), 3.0f);
    EXPECT_FLOAT_EQ (b.getRight(), 0.8f * 200.0f);
    EXPECT_FLOAT_EQ (b.getY(), 3.0f) << "0 dB attack peaks at the top";
    EXPECT_FLOAT_EQ (b.getBottom(), 103.0f);

    // The sustain plateau at half the depth.
    EXPECT_TRUE (graph.getEnvelopePath().contains (100.0f, 60.0f));
    EXPECT_FALSE (graph.getEnvelopePath().contains (100.0f, 45.0f));
}

TEST_F (AhdsrGraphTest, TheLouderOfAttackAndSustainSetsThePeak)
{
    send ({ 100.0f, -60.0f, 100.0f, 100.0f, 0.0f, 100.0f, 0.5f });
    EXPECT_FLOAT_EQ (graph.getEnvelopePath().getBounds().getY(), 3.0f);

    send ({ 100.0f, 0.0f, 100.0f, 100.0f, -100.0f, 100.0f, 0.5f });
    EXPECT_FLOAT_EQ (graph.getEnvelopePath().getBounds().getY(), 3.0f);
    EXPECT_FALSE (graph.getEnvelopePath().contains (150.0f, 100.0f)) << "the sustain sits on the bottom line";
}

TEST_F (AhdsrGraphTest, TheBallFollowsThePosition)
{
    send ({ 0.0f, 0.0f, 0.0f, 0.0f, -100.0f * std::pow (0.5f, 2.5f), 20000.0f, 0.5f });
    const auto yS = 3.0f + 100.0f * 0.5f;

    struct Case
    {
        float position;
        bool hasBall;
        float x, y;
    };

    // With no attack, hold or decay time the decay starts at x 3 and the plateau ends at 160, so
    // position 2.5 sits halfway at 81.5 and 3.0 at the far end.
    for (const auto& c : { Case { 2.5f, true, (3.0f + 160.0f) / 2.0f, yS }, Case { 3.0f, true, 160.0f, yS },
                           Case { 4.0f, false, 0, 0 }, Case { 6.0f, false, 0, 0 }, Case { -1.0f, false, 0, 0 } })
    {
        rb->getUpdater().sendEvent (EventType::DisplayValue, c.position, juce::sendNotificationSync, true);
        EXPECT_FLOAT_EQ (graph.getBallPosition(), c.position);

        const auto ball = graph.getBallPoint();
        ASSERT_EQ (ball.has_value(), c.hasBall) << c.position;

        if (c.hasBall)
        {
            EXPECT_NEAR (ball->x, c.x, 0.01f) << c.position;
            EXPECT_NEAR (ball->y, c.y, 0.5f) << c.position;
        }
    }

    // The whole part of a position picks the path, and 5 shares the one of 3; 4 has none, in line
    // with its missing ball above.
    EXPECT_EQ (graph.getStatePath (2.5f), graph.getStatePath (2.0f));
    EXPECT_EQ (graph.getStatePath (3.0f), graph.getStatePath (5.9f));
    EXPECT_EQ (graph.getStatePath (4.0f), nullptr);
}

TEST_F (AhdsrGraphTest, OnlyANineValueBufferWithNewValuesRebuilds)
{
    send ({ 10.0f, 0.0f, 10.0f, 10.0f, -6.0f, 10.0f, 0.5f });
    const auto rebuilds = graph.getNumRebuilds();
    send ({ 10.0f, 0.0f, 10.0f, 10.0f, -6.0f, 10.0f, 0.5f });
    EXPECT_EQ (graph.getNumRebuilds(), rebuilds) << "the same values rebuild nothing";

    const auto before = graph.getEnvelopePath();
    rb->setPropertyObject (new SizeRulePropertyObject (2001, nullptr));
    ASSERT_EQ (rb->getBufferLength(), 1024);
    // A buffer of 1024 values is no envelope, so its event must leave both the rebuild count and
    // the old path as they were.
    rb->getUpdater().sendEvent (EventType::ContentEdit, 0, juce::sendNotificationSync, true);
    EXPECT_EQ (graph.getNumRebuilds(), rebuilds);
    EXPECT_EQ (graph.getEnvelopePath(), before);
}

TEST_F (AhdsrGraphTest, CorruptValuesStayInsideTheComponent)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // NaN, infinity, a negative time, a level above 0 dB and a huge time arrive together, and the
    // bounds must still lie within the component.
    send ({ nan, 50.0f, -1.0f, 1.0e9f, nan, std::numeric_limits<float>::infinity(), nan });

    const auto b = graph.getEnvelopePath().getBounds();
    EXPECT_TRUE (graph.getLocalBounds().toFloat().contains (b)) << b.toString();
}

TEST_F (AhdsrGraphTest, PaintsTheActiveSegmentAndTheBall)
{
    send ({ 0.0f, 0.0f, 0.0f, 0.0f, -100.0f * std::pow (0.5f, 2.5f), 20000.0f, 0.5f });
    graph.setUseComponentColours (true);
    graph.setColour (AhdsrGraph::bgColour, juce::Colours::black);
    graph.setColour (AhdsrGraph::fillColour, juce::Colours::blue);
    graph.setColour (AhdsrGraph::lineColour, juce::Colours::red);

    const auto idle = test::paintComponent (graph);
    // The plateau is at y 53: rows 70 to 90 lie under it and show the fill, rows 10 to 30 lie over
    // it and keep the background.
    EXPECT_TRUE (test::areaIs (idle, { 40, 70, 40, 20 }, juce::Colours::blue));
    EXPECT_TRUE (test::areaIs (idle, { 40, 10, 40, 20 }, juce::Colours::black));

    rb->getUpdater().sendEvent (EventType::DisplayValue, 2.5f, juce::sendNotificationSync, true);
    const auto active = test::paintComponent (graph);
    EXPECT_FALSE (test::closeTo (active.getPixelAt (60, 80), juce::Colours::blue)) << "the decay drawn active";
    EXPECT_TRUE (test::closeTo (active.getPixelAt (81, 53), juce::Colours::red, 10)) << "the ball";
}

} // namespace
} // namespace taiv
