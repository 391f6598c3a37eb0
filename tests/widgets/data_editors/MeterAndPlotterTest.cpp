/*
 * Tests a level meter and a scrolling plotter. One meter test swaps in a look and feel that
 * records which drawing was asked for and with what levels. In the plotter, values go into a
 * fixed-size queue, the timer callback moves them into the display buffer and the path, and
 * painting shows the result; several tests stop the timer and call the callback by hand to control
 * when this happens. One of them does so while a second thread keeps pushing.
 */
#include "widgets/data_editors/Plotter.h"
#include "widgets/data_editors/VuMeter.h"

#include "tests/support/CountingAllocator.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace taiv
{
namespace
{

struct RecordingMeterLookAndFeel : public juce::LookAndFeel_V4, public VuMeter::LookAndFeelMethods
{
    void drawMonoMeter (juce::Graphics&, VuMeter&, int type, float level) override
    {
        ++calls;
        lastType = type;
        levels = { level };
    }

    void drawStereoMeter (juce::Graphics&, VuMeter&, int type, float l, float r) override
    {
        ++calls;
        lastType = type;
        levels = { l, r };
    }

    int calls = 0, lastType = -1;
    juce::Array<float> levels;
};

TEST (VuMeterTest, TheTypePicksTheDrawingAndDecibelsBecomeLevels)
{
    RecordingMeterLookAndFeel laf;

    struct Case
    {
        int type;
        float left, right;
        int calls;
        juce::Array<float> levels;
    };

    // Types 0 and 1 draw the left value alone, as a gain held to 0..1. Types 2 and 3 take decibels
    // as 1 + dB / 100, so -50 gives 0.5; +6 dB is cut to 1, but -120 passes through as -0.2. Other
    // numbers, here 4 and 7, draw nothing.
    for (const auto& c : { Case { 2, -100.0f, 6.0f, 1, { 0.0f, 1.0f } }, Case { 3, -120.0f, -50.0f, 1, { -0.2f, 0.5f } },
                           Case { 0, 1.5f, 0.0f, 1, { 1.0f } }, Case { 1, -0.5f, 0.0f, 1, { 0.0f } },
                           Case { 7, 0.5f, 0.5f, 0, {} }, Case { 4, 0.5f, 0.5f, 0, {} } })
    {
        VuMeter meter (c.type);
        meter.setLookAndFeel (&laf);
        meter.setSize (100, 20);
        meter.setPeak (c.left, c.right);
        laf.calls = 0;
        laf.levels.clear();
        test::paintComponent (meter);

        EXPECT_EQ (laf.calls, c.calls) << c.type;
        ASSERT_EQ (laf.levels.size(), c.levels.size()) << c.type;

        for (int i = 0; i < c.levels.size(); ++i)
            EXPECT_NEAR (laf.levels[i], c.levels[i], 1.0e-5f) << c.type;

        meter.setLookAndFeel (nullptr);
    }
}

TEST (VuMeterTest, TheDefaultStereoMeterFillsWithItsLevel)
{
    VuMeter meter (VuMeter::StereoHorizontal);
    meter.setSize (100, 20);
    meter.setColour (VuMeter::ledColour, juce::Colours::green);

    meter.setPeak (-100.0f, -100.0f);
    const auto silent = test::paintComponent (meter);
    meter.setPeak (0.0f, 0.0f);
    const auto loud = test::paintComponent (meter);

    EXPECT_TRUE (test::areaIs (silent, { 0, 0, 100, 1 }, juce::Colours::black));
    EXPECT_FALSE (test::sameImages (silent, loud));
    EXPECT_TRUE (test::closeTo (loud.getPixelAt (92, 5), juce::Colours::green.withMultipliedSaturation (1.4f), 60))
        << "a full meter reaches the right end";
}

//==============================================================================
TEST (PlotterTest, StartsEmptyRunningAndSized)
{
    Plotter p;
    EXPECT_EQ (p.getName(), "Plotter");
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 380, 200));
    EXPECT_TRUE (p.isTimerRunning());
    EXPECT_EQ (p.getDisplayLength(), 44100);
    EXPECT_TRUE (p.getDisplayBuffer().hasBeenCleared());
    EXPECT_EQ (p.getQueue().getNumAvailable(), 0);
    EXPECT_EQ (PlotterQueue::capacity, 8192);
}

TEST (PlotterTest, ModesMapValuesOntoTheHeight)
{
    Plotter p;

    struct Case
    {
        int mode;
        float value, expected;
    };

    // Mode 2 maps -1..1 as (v + 1) / 2. The mode 1 values follow (log2 (v) + 1) / 2, so 0.5, 1 and
    // 2 give 0, 0.5 and 1, and zero gives 0 instead of minus infinity. Mode 0 clamps to 0..1, and
    // a NaN becomes 0.
    for (const auto& c : { Case { 2, -1.0f, 0.0f }, Case { 2, 1.0f, 1.0f }, Case { 2, 0.0f, 0.5f },
                           Case { 1, 0.5f, 0.0f }, Case { 1, 2.0f, 1.0f }, Case { 1, 1.0f, 0.5f },
                           Case { 0, 0.25f, 0.25f }, Case { 0, 3.0f, 1.0f },
                           Case { 0, std::numeric_limits<float>::quiet_NaN(), 0.0f }, Case { 1, 0.0f, 0.0f } })
    {
        p.getQueue().setDisplayMode (c.mode);
        EXPECT_FLOAT_EQ (p.mapValue (c.value), c.expected) << c.mode << " " << c.value;
    }
}

TEST (PlotterTest, QueuedValuesScrollInFromTheRight)
{
    Plotter p;
    p.stopTimer();
    p.setSize (100, 100);
    // Length and width are both 100, so one sample takes one pixel and the 50 ones fill x from
    // about 50 on. In mode 2 an empty sample sits at half height, y = 50, and a one at the top.
    p.setDisplayLength (100);
    p.getQueue().setDisplayMode (2);

    float ones[50];
    std::fill (std::begin (ones), std::end (ones), 1.0f);
    p.addValues (ones, 50);
    p.timerCallback();

    // The oldest sample sits at the left: the left half is the empty (0 → mid) part, the right half +1.
    EXPECT_TRUE (p.getPath().contains (20.0f, 60.0f));
    EXPECT_FALSE (p.getPath().contains (20.0f, 40.0f));
    EXPECT_TRUE (p.getPath().contains (80.0f, 10.0f));
    EXPECT_EQ (p.getQueue().getNumAvailable(), 0);
}

TEST (PlotterTest, TheQueueKeepsOneSlotFreeAndDropsTheRest)
{
    PlotterQueue q;
    std::vector<float> values (10000, 0.5f);
    // A full ring and an empty one would look alike, so 8192 slots hold 8191 values; push returns
    // how many it took.
    EXPECT_EQ (q.push (values.data(), 10000), 8191);
    EXPECT_EQ (q.push (values.data(), 1), 0);

    std::vector<float> out (8192);
    EXPECT_EQ (q.pop (out.data(), 100), 100);
    EXPECT_EQ (q.push (values.data(), 200), 100) << "wraps around the end";
    EXPECT_EQ (q.pop (out.data(), 8192), 8191);
}

TEST (PlotterTest, FeedingFromTheAudioThreadNeverAllocatesOrWaits)
{
    Plotter p;
    p.stopTimer();
    p.setSize (200, 100);

    std::atomic<bool> done { false };
    // Starts at a nonzero count so that the final check fails if the thread never stores its
    // result.
    std::atomic<size_t> heapCalls { 1000 };
    std::atomic<long> pushed { 0 };

    std::thread audio ([&]
    {
        float block[64];

        for (int i = 0; i < 64; ++i)
            block[i] = (float) i / 64.0f;

        test::ScopedAllocationCounter counter;

        // These are 320000 values, about 39 queue loads, so the queue may well fill up while the
        // main loop paints. Pushing then has to drop values instead of waiting.
        for (int i = 0; i < 5000; ++i)
        {
            p.addValues (block, 64);
            pushed += 64;
        }

        heapCalls = counter.getNumHeapCalls();
        done = true;
    });

    while (! done)
    {
        p.timerCallback();
        test::paintComponent (p);
    }

    audio.join();
    p.timerCallback();
    EXPECT_EQ (heapCalls.load(), 0u);
}

TEST (PlotterTest, TheMenuFreezesAndSetsTheLength)
{
    Plotter p;

    auto ticked = [&p] (int id)
    {
        // Builds a new menu per call, so the ticks show the plotter's present state.
        const auto menu = p.createMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isTicked;

        ADD_FAILURE() << "no item " << id;
        return false;
    };

    EXPECT_FALSE (ticked (Plotter::Freeze));
    EXPECT_TRUE (ticked (Plotter::OneSecond));

    p.performMenuItem (Plotter::Freeze);
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_TRUE (ticked (Plotter::Freeze));
    p.performMenuItem (Plotter::Freeze);
    EXPECT_TRUE (p.isTimerRunning());
    EXPECT_FALSE (ticked (Plotter::Freeze));

    // A value has to reach the display buffer first, or the cleared check below would pass without
    // any clearing.
    float v = 0.7f;
    p.addValues (&v, 1);
    p.timerCallback();

    for (int i = 0; i < 2; ++i)
    {
        p.performMenuItem (Plotter::TwoSeconds);
        EXPECT_EQ (p.getDisplayLength(), 88200);
        EXPECT_TRUE (p.getDisplayBuffer().hasBeenCleared());
        EXPECT_TRUE (ticked (Plotter::TwoSeconds));
    }

    p.performMenuItem (Plotter::FourSeconds);
    EXPECT_EQ (p.getDisplayLength(), 176400);
}

TEST (PlotterTest, TheHoverLabelFollowsTheMouseUnlessHeld)
{
    Plotter p;
    p.stopTimer();
    p.setColour (Plotter::pathColour1, juce::Colours::red);
    const auto plain = test::paintComponent (p);

    p.mouseMove (test::mouseEventAt (p, { 100.0f, 100.0f }, {}));
    EXPECT_EQ (p.getMousePosition(), juce::Point<int> (100, 100));
    const auto labelled = test::paintComponent (p);
    // The label is drawn above the pointer: this pixel is 25 px higher than the mouse.
    EXPECT_TRUE (test::closeTo (labelled.getPixelAt (100, 75), juce::Colours::red, 10)) << "the label box";
    EXPECT_FALSE (test::closeTo (plain.getPixelAt (100, 75), juce::Colours::red, 10));

    // A click toggles holding: while held, leaving the component keeps the position, and after the
    // second click leaving resets it to the origin.
    p.mouseDown (test::mouseEventAt (p, { 100.0f, 100.0f }));
    EXPECT_TRUE (p.isHolding());
    p.mouseExit (test::mouseEventAt (p, { 400.0f, 100.0f }, {}));
    EXPECT_EQ (p.getMousePosition(), juce::Point<int> (100, 100));

    p.mouseDown (test::mouseEventAt (p, { 100.0f, 100.0f }));
    p.mouseExit (test::mouseEventAt (p, { 400.0f, 100.0f }, {}));
    EXPECT_TRUE (p.getMousePosition().isOrigin());
}

} // namespace
} // namespace taiv
