#include "widgets/data_editors/SliderPack.h"

#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace taiv
{
namespace
{

struct PackEventCounter : public ComplexDataUIUpdaterBase::EventListener
{
    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var& v) override
    {
        if (t == ComplexDataUIUpdaterBase::EventType::ContentEdit)
        {
            ++contentEdits;
            lastValue = (int) v;
        }
    }

    int contentEdits = 0;
    int lastValue = 0;
};

class SliderPackTest : public ::testing::Test
{
protected:
    void make (int numValues, int w, int h)
    {
        data = new SliderPackData();
        data->setNumSliders (numValues);
        pack = std::make_unique<SliderPack> (data.get());
        pack->setSize (w, h);
    }

    void TearDown() override
    {
        pack.reset();
        test::pumpMessages();
    }

    juce::MouseEvent at (juce::Point<float> p, juce::ModifierKeys mods = test::leftButton)
    {
        return test::mouseEventAt (*pack, p, mods, downAt);
    }

    void press (juce::Point<float> p, juce::ModifierKeys mods = test::leftButton)
    {
        downAt = p;
        pack->mouseDown (at (p, mods));
    }

    void drag (juce::Point<float> p, juce::ModifierKeys mods = test::leftButton) { pack->mouseDrag (at (p, mods)); }
    void release (juce::Point<float> p) { pack->mouseUp (at (p, {})); }

    SliderPackData::Ptr data;
    std::unique_ptr<SliderPack> pack;
    juce::Point<float> downAt;
};

TEST_F (SliderPackTest, WithoutDataItShows128BarsOfOne)
{
    SliderPack own;
    own.setSize (256, 50);
    ASSERT_EQ (own.getNumSliders(), 128);

    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (own.getSlider (i)->getValue(), 1.0) << i;

    EXPECT_EQ (own.getSlider (0)->getBounds(), juce::Rectangle<int> (0, 0, 1, 50));
    EXPECT_EQ (own.getSlider (1)->getX(), 2);
}

TEST_F (SliderPackTest, AClickOnTheTopRowSetsTheMaximumAndReportsTheIndex)
{
    make (4, 100, 100);
    data->setValue (3, 0.2f, juce::dontSendNotification);
    press ({ 80.0f, 0.0f });
    release ({ 80.0f, 0.0f });

    EXPECT_FLOAT_EQ (data->getValue (3), 1.0f);
    EXPECT_EQ (data->getDisplayedIndex(), 3);
    EXPECT_FLOAT_EQ (data->getUpdater().getLastDisplayValue(), 3.0f);
}

TEST_F (SliderPackTest, AFastDragInterpolatesTheSkippedBars)
{
    make (8, 80, 100);
    press ({ 25.0f, 100.0f });
    drag ({ 65.0f, 0.0f });
    release ({ 65.0f, 0.0f });

    const float expected[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };

    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (data->getValue (2 + i), expected[i], 1.0e-6f) << "bar " << 2 + i;

    EXPECT_FLOAT_EQ (data->getValue (1), 1.0f);
    EXPECT_FLOAT_EQ (data->getValue (7), 1.0f);

    // The same backwards, from bar 6 down to bar 2.
    press ({ 65.0f, 100.0f });
    drag ({ 25.0f, 0.0f });
    release ({ 25.0f, 0.0f });
    EXPECT_NEAR (data->getValue (3), 0.75f, 1.0e-6f);
    EXPECT_NEAR (data->getValue (5), 0.25f, 1.0e-6f);
}

TEST_F (SliderPackTest, ARightButtonLineWritesARampWithOneUndoStepPerBarAndOneEvent)
{
    make (4, 100, 100);
    juce::UndoManager um;
    data->setUndoManager (&um);
    PackEventCounter counter;
    data->getUpdater().addEventListener (&counter);

    um.beginNewTransaction();
    press ({ 1.0f, 0.0f }, test::rightButton);
    drag ({ 100.0f, 100.0f }, test::rightButton);
    EXPECT_GT (pack->getRightClickLine().getLength(), 0.0f);
    release ({ 100.0f, 100.0f });

    EXPECT_EQ (pack->getRightClickLine().getLength(), 0.0f);
    EXPECT_EQ (um.getNumActionsInCurrentTransaction(), 4);
    EXPECT_EQ (counter.contentEdits, 0) << "nothing synchronous";
    EXPECT_EQ (data->getUpdater().getPendingEvent(), ComplexDataUIUpdaterBase::EventType::ContentEdit);
    data->getUpdater().deliverPendingEvent();
    EXPECT_EQ (counter.contentEdits, 1);
    EXPECT_EQ (counter.lastValue, -1);

    for (int i = 1; i < 4; ++i)
        EXPECT_LT (data->getValue (i), data->getValue (i - 1)) << "a falling ramp at " << i;

    EXPECT_NEAR (data->getValue (0), 0.89f, 0.02f);

    um.undo();
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (data->getValue (i), 1.0f);

    data->getUpdater().removeEventListener (&counter);
}

TEST_F (SliderPackTest, ARightPressAtTheOriginDragsLikeTheLeftButton)
{
    make (4, 100, 100);
    press ({ 0.0f, 0.0f }, test::rightButton);
    drag ({ 60.0f, 50.0f }, test::rightButton);
    EXPECT_FLOAT_EQ (data->getValue (2), 0.5f);
    release ({ 60.0f, 50.0f });
}

TEST_F (SliderPackTest, DoubleClickResetsToTheEditorsDefaultAndShiftResetsAll)
{
    make (4, 100, 100);
    pack->mouseDoubleClick (test::mouseEventAt (*pack, { 30.0f, 10.0f }, test::leftButton, { 30.0f, 10.0f }, 2));
    EXPECT_EQ (data->getValue (1), 0.0f);
    EXPECT_EQ (data->getValue (0), 1.0f);
    EXPECT_EQ (pack->getSlider (1)->getValue(), 0.0);

    pack->mouseDoubleClick (test::mouseEventAt (
        *pack, { 30.0f, 10.0f }, test::leftButton.withFlags (juce::ModifierKeys::shiftModifier), { 30.0f, 10.0f }, 2));

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (data->getValue (i), 0.0f);
}

TEST_F (SliderPackTest, TheValueTextShowsTheDraggedBar)
{
    make (16, 160, 100);
    press ({ 2.0f, 0.0f });
    EXPECT_EQ (pack->getValueText(), " #0: 1.00 ");

    pack->setSuffix ("%");
    drag ({ 75.0f, 50.0f });
    EXPECT_EQ (pack->getValueText(), " #7: 0.50% ");

    const auto image = test::paintComponent (*pack);
    EXPECT_TRUE (test::anyPainted (image, { 150, 4, 8, 10 })) << "the value box at the top right";
    release ({ 75.0f, 50.0f });

    data->setRange (0.0, 10.0, 1.0);
    data->setNumSliders (17);
    pack->timerCallback();
    press ({ 2.0f, 0.0f });
    EXPECT_EQ (pack->getValueText(), " #0: 10% ");
    release ({ 2.0f, 0.0f });
}

TEST_F (SliderPackTest, BarWidthsShapeTheLayoutAndTheHitTest)
{
    make (2, 100, 50);
    pack->setSliderWidths ({ 0.0, 0.5, 1.0 });
    EXPECT_EQ (pack->getSlider (0)->getBounds(), juce::Rectangle<int> (0, 0, 50, 50));
    EXPECT_EQ (pack->getSlider (1)->getBounds(), juce::Rectangle<int> (50, 0, 50, 50));

    press ({ 70.0f, 25.0f });
    release ({ 70.0f, 25.0f });
    EXPECT_FLOAT_EQ (data->getValue (1), 0.5f);
    EXPECT_FLOAT_EQ (data->getValue (0), 1.0f);

    make (3, 100, 50);
    pack->setSliderWidths ({ 0.0, 0.5, 0.75, 1.0 });
    EXPECT_EQ (pack->getSlider (0)->getWidth(), 50);
    EXPECT_EQ (pack->getSlider (1)->getWidth(), 25);
    EXPECT_EQ (pack->getSlider (2)->getX(), 75);

    pack->setSliderWidths ({ 0.0, 1.0 });
    EXPECT_EQ (pack->getSlider (1)->getBounds(), juce::Rectangle<int> (33, 0, 32, 50)) << "equal bars";
}

TEST_F (SliderPackTest, ADisplayedIndexFlashesOnceAndFadesInEightTicks)
{
    make (8, 80, 100);
    pack->timerCallback(); // the pending rebuild, which clears all flashes
    pack->displayedIndexChanged (data.get(), 3);
    test::pumpMessages();
    EXPECT_FLOAT_EQ (pack->getFlashLevel (3), 0.4f);
    EXPECT_TRUE (pack->isTimerRunning());

    auto flashed = test::paintComponent (*pack);

    for (int tick = 0; tick < 7; ++tick)
        pack->timerCallback();

    EXPECT_GT (pack->getFlashLevel (3), 0.0f);
    pack->timerCallback();
    EXPECT_EQ (pack->getFlashLevel (3), 0.0f);
    pack->timerCallback();
    EXPECT_FALSE (pack->isTimerRunning());

    EXPECT_FALSE (test::sameImages (flashed, test::paintComponent (*pack)));

    pack->displayedIndexChanged (data.get(), 3);
    test::pumpMessages();
    EXPECT_EQ (pack->getFlashLevel (3), 0.0f) << "the same index again does not flash";
}

TEST_F (SliderPackTest, WithTheMouseUpFlagOnlyTheReleaseSendsOneEvent)
{
    make (4, 100, 100);
    pack->setCallbackOnMouseUp (true);
    PackEventCounter counter;
    data->getUpdater().addEventListener (&counter);

    press ({ 10.0f, 50.0f });
    drag ({ 90.0f, 20.0f });
    EXPECT_EQ (counter.contentEdits, 0);
    EXPECT_NEAR (data->getValue (3), 0.8f, 1.0e-6f);

    release ({ 90.0f, 20.0f });
    EXPECT_EQ (counter.contentEdits, 1);
    EXPECT_EQ (counter.lastValue, -1);

    data->getUpdater().removeEventListener (&counter);
}

TEST_F (SliderPackTest, ChangesFromOtherThreadsAreCoalescedOntoTheMessageThread)
{
    make (16, 160, 100);
    test::pumpMessages();

    std::thread writer ([this]
    {
        for (int i = 0; i < 16; ++i)
            data->setValue (i, 0.25f, juce::sendNotificationSync);
    });
    writer.join();

    EXPECT_EQ (pack->getSlider (0)->getValue(), 1.0) << "no bar touched off the message thread";
    EXPECT_EQ (test::pumpMessages(), 1) << "one refresh for all values";
    EXPECT_EQ (pack->getSlider (15)->getValue(), 0.25);

    std::thread resizer ([this] { data->setNumSliders (32); });
    resizer.join();
    EXPECT_EQ (pack->getNumSliders(), 16);
    test::pumpMessages();

    pack->timerCallback();
    EXPECT_EQ (pack->getNumSliders(), 32);
    EXPECT_EQ (pack->getSlider (31)->getValue(), 1.0);
}

// A bar is a component only while it shows: at least a pixel wide, inside
// the editor. A pack holds up to 65,536 values, and a component for each
// once made a large pack's interface cost a minute to build and drop.
TEST_F (SliderPackTest, OnlyTheBarsThatShowAreComponents)
{
    juce::Array<juce::var> equalWidths;

    for (int i = 0; i <= 65536; ++i)
        equalWidths.add ((double) i / 65536.0);

    const struct
    {
        const char* what;
        int values, width;
        bool widths;
        int components;
    } cases[] = {
        { "65,536 bars in 200 pixels", 65536, 200, false, 0 },
        { "1,024 bars in 200 pixels", 1024, 200, false, 0 },
        { "128 bars in 256 pixels", 128, 256, false, 128 },
        { "16 bars in 160 pixels", 16, 160, false, 16 },
        { "1,024 bars in 4,096 pixels", 1024, 4096, false, 1024 },
        { "65,536 bars of at least 5 pixels in 200", 65536, 200, true, 40 },
    };

    for (const auto& c : cases)
    {
        make (c.values, c.width, 100);

        if (c.widths)
            pack->setSliderWidths (equalWidths);

        EXPECT_EQ (pack->getNumSliders(), c.values) << c.what;
        EXPECT_EQ (pack->getNumChildComponents(), c.components) << c.what;
    }

    // The bars that show as the editor grows get components, and lose them as it shrinks.
    make (1024, 200, 100);
    pack->setSize (4096, 100);
    EXPECT_EQ (pack->getNumChildComponents(), 1024);
    ASSERT_NE (pack->getSlider (1023), nullptr);
    EXPECT_EQ (pack->getSlider (1023)->getName(), "1023");
    pack->setSize (200, 100);
    EXPECT_EQ (pack->getNumChildComponents(), 0);
    EXPECT_EQ (pack->getSlider (1023), nullptr);
}

/** Counts the flash overlays the pack asks its look-and-feel for. */
struct FlashCounter : public SliderPack::SliderLookAndFeel
{
    void drawSliderPackFlashOverlay (juce::Graphics&, SliderPack&, int index, juce::Rectangle<int> area, float) override
    {
        flashed.add (index);
        areas.add (area);
    }

    juce::Array<int> flashed;
    juce::Array<juce::Rectangle<int>> areas;
};

// Bars without a component take clicks, drags, lines and resets as those with one.
TEST_F (SliderPackTest, BarsNarrowerThanAPixelAreEditedAndFlashed)
{
    make (1024, 200, 100);
    ASSERT_EQ (pack->getNumChildComponents(), 0);

    press ({ 100.5f, 100.0f });
    release ({ 100.5f, 100.0f });
    EXPECT_EQ (data->getValue (514), 0.0f) << "a click at the bottom";
    EXPECT_EQ (data->getDisplayedIndex(), 514);

    press ({ 10.0f, 100.0f });
    drag ({ 190.0f, 50.0f });
    EXPECT_EQ (pack->getCurrentlyDraggedIndex(), 972);
    EXPECT_NEAR (pack->getCurrentlyDraggedValue(), 0.5, 1.0e-6);
    EXPECT_EQ (pack->getValueText(), " #972: 0.50 ");
    release ({ 190.0f, 50.0f });
    EXPECT_EQ (data->getValue (51), 0.0f);
    EXPECT_NEAR (data->getValue (511), 0.5f * (511.0f - 51.0f) / (972.0f - 51.0f), 0.005f) << "interpolated, to the step";
    EXPECT_EQ (data->getValue (972), 0.5f);
    EXPECT_EQ (data->getValue (973), 1.0f);

    // A right-button line from the top to the bottom right: a falling ramp.
    juce::UndoManager um;
    data->setUndoManager (&um);
    um.beginNewTransaction();
    press ({ 2.0f, 0.0f }, test::rightButton);
    drag ({ 200.0f, 100.0f }, test::rightButton);
    release ({ 200.0f, 100.0f });
    EXPECT_EQ (um.getNumActionsInCurrentTransaction(), 1024 - 11) << "bars 11 to 1023, from pixel 2 on";
    EXPECT_GT (data->getValue (10), data->getValue (500));
    EXPECT_GT (data->getValue (500), data->getValue (1000));
    data->setUndoManager (nullptr);

    pack->mouseDoubleClick (test::mouseEventAt (*pack, { 100.0f, 10.0f }, test::leftButton, { 100.0f, 10.0f }, 2));
    EXPECT_EQ (data->getValue (512), 0.0f) << "reset to the editor's default";

    // A displayed bar without a component still flashes, in its column.
    test::pumpMessages();
    auto* laf = new FlashCounter();
    pack->setSpecialLookAndFeel (laf, true); // which clears the flashes of the clicks
    data->setValue (300, 0.25f, juce::dontSendNotification);
    pack->displayedIndexChanged (data.get(), 300);
    test::pumpMessages();
    test::paintComponent (*pack);
    ASSERT_EQ (laf->flashed, juce::Array<int> { 300 });
    EXPECT_EQ (laf->areas[0].getX(), 58);
    EXPECT_EQ (laf->areas[0].getY(), 75) << "a quarter of the height";
}

// A pack a million pixels wide with 65,536 bars of 15 pixels: every bar is
// wide enough to show, but only those inside what the pack's parents leave of
// it are components, wherever it sits, and they follow scrolls and resizes.
struct WidePackTest : public SliderPackTest
{
    static constexpr int numValues = 65536, packWidth = 1000000, packHeight = 100;

    /** The pack in a window of 600 pixels before it takes its size: without a
        parent all of it shows. */
    void SetUp() override
    {
        data = new SliderPackData();
        data->setNumSliders (numValues);
        pack = std::make_unique<SliderPack> (data.get());
        window.setSize (600, 300);
        window.addAndMakeVisible (*pack);
        pack->setSize (packWidth, packHeight);
    }

    void TearDown() override
    {
        pack->removeComponentListener (&childCount);
        pack.reset();
        viewport.reset();
        test::pumpMessages();
    }

    /** Bar i starts at the pixel i * width / bars and leaves its last pixel to the gap. */
    static int barX (juce::int64 i) { return (int) (i * packWidth / numValues); }
    static int barWidth (int i) { return barX (i + 1) - barX (i) - 1; }

    /** The sliders are exactly the bars that reach into the pixels left .. right - 1 of the pack. */
    void expectTheBarsOf (int left, int right, const juce::String& what)
    {
        juce::Array<int> expected;

        for (int i = 0; i < numValues; ++i)
            if (barX (i) < right && barX (i) + barWidth (i) > left)
                expected.add (i);

        ASSERT_FALSE (expected.isEmpty()) << what;

        ASSERT_EQ (pack->getNumChildComponents(), expected.size()) << what;

        for (auto i : expected)
        {
            auto* s = pack->getSlider (i);
            ASSERT_NE (s, nullptr) << what << ": bar " << i;
            EXPECT_EQ (s->getName(), juce::String (i)) << what;
            EXPECT_EQ (s->getBounds(), juce::Rectangle<int> (barX (i), 0, barWidth (i), packHeight)) << what << ": bar " << i;
        }
    }

    /** Counts the most bar sliders the pack ever had at once. */
    struct ChildCount : public juce::ComponentListener
    {
        void componentChildrenChanged (juce::Component& c) override { most = juce::jmax (most, c.getNumChildComponents()); }
        int most = 0;
    };

    juce::Component window;
    std::unique_ptr<juce::Viewport> viewport;
    ChildCount childCount;
};

TEST_F (WidePackTest, OnlyTheBarsInsideWhatItsParentsShowAreComponents)
{
    pack->addComponentListener (&childCount);

    // In a window of 600 pixels, at the left and moved far to the left.
    expectTheBarsOf (0, 600, "at the left of a 600-pixel window");
    pack->setTopLeftPosition (-400000, 0);
    expectTheBarsOf (400000, 400600, "moved 400,000 pixels left");
    window.setSize (1200, 300);
    expectTheBarsOf (400000, 401200, "the window made wider");

    // Into another window as it is: the bars follow once the message loop runs.
    juce::Component other;
    other.setSize (900, 300);
    other.addAndMakeVisible (*pack);
    test::pumpMessages();
    expectTheBarsOf (400000, 400900, "moved into a window of 900 pixels");

    // Inside a panel of 2,000 pixels at 300 in the window: the window clips it.
    juce::Component panel;
    panel.setBounds (300, 0, 2000, 300);
    window.addAndMakeVisible (panel);
    panel.addAndMakeVisible (*pack);
    pack->setTopLeftPosition (0, 20);
    expectTheBarsOf (0, 900, "in a panel the window clips");
    panel.setTopLeftPosition (-1000, 0);
    expectTheBarsOf (1000, 2000, "the panel moved left, it clips the pack");

    // In a 600 x 300 viewport, scrolled: the bars follow the view.
    viewport = std::make_unique<juce::Viewport>();
    viewport->setSize (600, 300);
    viewport->setViewedComponent (pack.get(), false);
    viewport->setViewPosition (500000, 0);
    expectTheBarsOf (500000, 500000 + viewport->getViewWidth(), "in a viewport scrolled to 500,000");
    viewport->setViewPosition (packWidth, 0);
    expectTheBarsOf (packWidth - viewport->getViewWidth(), packWidth, "scrolled to the end");
    viewport->setSize (900, 300);
    expectTheBarsOf (packWidth - viewport->getViewWidth(), packWidth, "the viewport made wider");

    // In a panel inside the viewport: the viewport moves the panel.
    panel.setBounds (0, 0, packWidth, 300);
    viewport->setViewedComponent (&panel, false);
    panel.addAndMakeVisible (*pack);
    pack->setTopLeftPosition (0, 20);
    viewport->setViewPosition (250000, 0);
    expectTheBarsOf (250000, 250000 + viewport->getViewWidth(), "in a panel in a scrolled viewport");

    EXPECT_LE (childCount.most, 80) << "never a slider for each bar, moving between parents included";
    viewport->setViewedComponent (nullptr, false);
}

TEST_F (WidePackTest, AClickOnAnyBarEditsThatBar)
{
    viewport = std::make_unique<juce::Viewport>();
    viewport->setSize (600, 300);
    viewport->setViewedComponent (pack.get(), false);

    for (int bar : { 0, 1, 20000, 32768, 65470, 65471, 65534, 65535 })
    {
        viewport->setViewPosition (juce::jmax (0, barX (bar) - 300), 0);
        auto* s = pack->getSlider (bar);
        ASSERT_NE (s, nullptr) << "bar " << bar << " shows";

        const auto centre = s->getBounds().toFloat().getCentre().withY (100.0f);
        press (centre);
        release (centre);
        EXPECT_EQ (data->getDisplayedIndex(), bar) << "the bar under the click";
        EXPECT_EQ (data->getValue (bar), 0.0f) << "bar " << bar << ", clicked at the bottom";
        EXPECT_EQ (s->getValue(), 0.0) << "bar " << bar;
    }

    // A drag over the last bars reaches the last one at the right edge.
    press ({ (float) barX (65530), 0.0f });
    drag ({ (float) packWidth + 50.0f, 50.0f });
    release ({ (float) packWidth, 50.0f });
    EXPECT_EQ (pack->getCurrentlyDraggedIndex(), 65535);
    EXPECT_NEAR (data->getValue (65535), 0.5f, 1.0e-6f);
    viewport->setViewedComponent (nullptr, false);
}

// With a width array the bars lie where the widths add up to, across the
// whole pack: bar i starts at round (i / bars * width), and wherever the view
// sits its sliders are those bars and a click finds the bar drawn there.
TEST_F (WidePackTest, WithBarWidthsTheBarsFollowTheWidthsWhereverTheViewIs)
{
    juce::Array<juce::var> widths;

    for (int i = 0; i <= numValues; ++i)
        widths.add ((double) i / numValues);

    pack->setSliderWidths (widths);
    viewport = std::make_unique<juce::Viewport>();
    viewport->setSize (600, 300);
    viewport->setViewedComponent (pack.get(), false);

    auto start = [] (juce::int64 i) { return (int) std::llround ((double) i * packWidth / numValues); };

    for (int left : { 0, 500000, packWidth - 600 })
    {
        viewport->setViewPosition (left, 0);
        const auto view = viewport->getViewArea();
        int expected = 0;

        for (int i = 0; i < numValues; ++i)
        {
            if (start (i) >= view.getRight() || start (i + 1) <= view.getX())
                continue;

            ++expected;
            auto* s = pack->getSlider (i);
            ASSERT_NE (s, nullptr) << "view at " << left << ": bar " << i;
            EXPECT_EQ (s->getBounds(), juce::Rectangle<int> (start (i), 0, start (i + 1) - start (i), packHeight))
                << "view at " << left << ": bar " << i;
        }

        EXPECT_EQ (pack->getNumChildComponents(), expected) << "view at " << left;
    }

    auto* last = pack->getSlider (numValues - 1);
    ASSERT_NE (last, nullptr) << "the last bar ends at the pack's right edge";
    EXPECT_EQ (last->getRight(), packWidth);

    const auto centre = last->getBounds().toFloat().getCentre().withY (100.0f);
    press (centre);
    release (centre);
    EXPECT_EQ (data->getDisplayedIndex(), numValues - 1);

    viewport->setViewedComponent (nullptr, false);
}

// A drag that starts in a bar of the view and leaves it edits the bars past
// the view, which have no sliders yet; a scroll there shows what it wrote, as
// does a change of the count while the view is at the end.
TEST_F (WidePackTest, EditsAndChangesPastTheViewShowOnceTheViewGetsThere)
{
    viewport = std::make_unique<juce::Viewport>();
    viewport->setSize (600, 300);
    viewport->setViewedComponent (pack.get(), false);

    auto expectSlidersShowTheData = [this] (const juce::String& what)
    {
        ASSERT_GT (pack->getNumChildComponents(), 0) << what;

        for (int i = 0; i < pack->getNumChildComponents(); ++i)
        {
            auto* s = dynamic_cast<juce::Slider*> (pack->getChildComponent (i));
            ASSERT_NE (s, nullptr) << what;
            const int bar = s->getName().getIntValue();
            EXPECT_EQ (pack->getSlider (bar), s) << what;
            EXPECT_NEAR (s->getValue(), data->getValue (bar), 0.006) << what << ": bar " << bar;
        }
    };

    const auto start = pack->getSlider (5)->getBounds().toFloat().getCentre().withY (100.0f);
    press (start);
    drag ({ 20000.5f, 50.0f });
    release ({ 20000.5f, 50.0f });
    const int farBar = (int) (20000LL * numValues / packWidth);
    EXPECT_NEAR (data->getValue (farBar), 0.5f, 0.006f);
    EXPECT_NEAR (data->getValue (farBar / 2), 0.25f, 0.02f) << "interpolated past the view";

    viewport->setViewPosition (19700, 0);
    ASSERT_NE (pack->getSlider (farBar), nullptr);
    expectSlidersShowTheData ("scrolled to where the drag ended");

    viewport->setViewPosition (packWidth, 0);
    data->setNumSliders (1000);
    pack->timerCallback();
    EXPECT_EQ (pack->getNumSliders(), 1000);
    ASSERT_NE (pack->getSlider (999), nullptr) << "the last of 1,000 bars shows at the end of the view";
    EXPECT_EQ (pack->getSlider (999)->getBounds(), juce::Rectangle<int> (999000, 0, 999, packHeight));
    expectSlidersShowTheData ("1,000 bars at the end of the view");

    viewport->setViewedComponent (nullptr, false);
}

// The interface painted into an image at its full size (a screenshot, a swap
// image) while a smaller window shows part of it: every bar is drawn, not only
// those the window shows.
TEST_F (SliderPackTest, AnImageOfTheWholeContentDrawsTheBarsTheWindowCuts)
{
    juce::Component window, content;
    window.setSize (300, 100);
    content.setSize (1000, 100);
    window.addAndMakeVisible (content);
    make (10, 1000, 100);

    for (int i = 0; i < 10; ++i)
        data->setValue (i, 1.0f);

    content.addAndMakeVisible (*pack);
    test::pumpMessages();

    const auto image = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    const auto shownBar = image.getPixelAt (150, 50);

    for (int x : { 450, 850 })
        EXPECT_TRUE (test::closeTo (image.getPixelAt (x, 50), shownBar))
            << "bar at " << x << ": " << image.getPixelAt (x, 50).toString() << ", a shown bar " << shownBar.toString();

    content.removeChildComponent (pack.get());
}

// A zoom of the pack itself (a transform on it, not on a parent) changes what
// shows of it without moving or resizing it.
TEST_F (SliderPackTest, AZoomOfThePackBringsTheBarsItNowShows)
{
    juce::Component window;
    window.setSize (600, 100);
    make (12, 1200, 100);
    window.addAndMakeVisible (*pack);
    ASSERT_EQ (pack->getNumChildComponents(), 6);

    pack->setTransform (juce::AffineTransform::scale (0.5f));
    test::pumpMessages();
    EXPECT_EQ (pack->getShownArea(), pack->getLocalBounds());
    EXPECT_EQ (pack->getNumChildComponents(), 12);
    EXPECT_NE (pack->getSlider (11), nullptr) << "the last bar shows at 550 .. 600 of the window";

    window.removeChildComponent (pack.get());
}

// Into a parent that shows more of it: the bars there are sliders at once, as
// they are after a move or a resize, for whatever paints or asks before the
// message loop runs.
TEST_F (SliderPackTest, APackMovedIntoALargerParentHasItsBarsAtOnce)
{
    juce::Component window, small, large;
    window.setSize (1000, 100);
    small.setSize (300, 100);
    large.setSize (1000, 100);
    window.addAndMakeVisible (small);
    window.addAndMakeVisible (large);
    make (10, 1000, 100);
    small.addAndMakeVisible (*pack);
    ASSERT_EQ (pack->getNumChildComponents(), 3);

    large.addAndMakeVisible (*pack);
    EXPECT_NE (pack->getSlider (8), nullptr) << "bar 8 shows in the larger parent";
    EXPECT_EQ (pack->getNumChildComponents(), 10);

    large.removeChildComponent (pack.get());
}

// With bar widths, a bar lies where a click finds it, and every bar is drawn
// inside the editor: 64 bars of 15.625 pixels each, widths rounded bar by bar
// and added up, ran 24 pixels past the editor and lost the last bar.
TEST_F (SliderPackTest, WithBarWidthsEveryBarIsDrawnWhereAClickFindsIt)
{
    make (64, 1000, 100);
    juce::Array<juce::var> widths;

    for (int i = 0; i <= 64; ++i)
        widths.add ((double) i / 64.0);

    pack->setSliderWidths (widths);

    for (int bar : { 0, 31, 62, 63 })
    {
        auto* s = pack->getSlider (bar);
        ASSERT_NE (s, nullptr) << "bar " << bar << " is drawn";
        EXPECT_LE (s->getRight(), 1000) << "bar " << bar;

        const auto centre = s->getBounds().toFloat().getCentre().withY (100.0f);
        press (centre);
        release (centre);
        EXPECT_EQ (data->getDisplayedIndex(), bar) << "a click on the middle of bar " << bar;
    }
}

// A range whose ends are finite can still be longer than any double: JUCE's
// slider and range then divide by an infinite length on every paint. Such a
// range shows its bars on 0 .. 1 instead; the data keeps what it was given.
TEST_F (SliderPackTest, ARangeLongerThanADoubleShowsTheBarsOnTheUnitRange)
{
    constexpr auto top = std::numeric_limits<double>::max();

    struct Case
    {
        double min, max, step;
    };

    const Case cases[] = { { -1.0e308, 1.0e308, 0.01 }, { -top, top, 0.0 }, { -top, 1.0e308, 1.0e300 }, { -1.0e308, top, 1.0 } };

    for (const auto& c : cases)
    {
        const auto what = juce::String (c.min) + " .. " + juce::String (c.max) + " by " + juce::String (c.step);
        test::JuceAssertionTrap assertions;

        make (4, 100, 100);
        data->setRange (c.min, c.max, c.step);
        data->setValue (1, 0.5f, juce::dontSendNotification);
        data->setValue (2, -1.0e30f, juce::dontSendNotification);
        pack->timerCallback(); // the bars take the new range

        auto* bar = pack->getSlider (1);
        ASSERT_NE (bar, nullptr) << what;
        EXPECT_TRUE (std::isfinite (bar->getMaximum() - bar->getMinimum())) << what;
        EXPECT_EQ (bar->getMinimum(), 0.0) << what;
        EXPECT_EQ (bar->getMaximum(), 1.0) << what;
        EXPECT_EQ (data->getRange(), juce::Range<double> (c.min, c.max)) << what;

        pack->displayedIndexChanged (data.get(), 2);
        test::pumpMessages();
        test::paintComponent (*pack);
        press ({ 30.0f, 40.0f });
        drag ({ 90.0f, 60.0f });
        test::paintComponent (*pack);
        release ({ 90.0f, 60.0f });

        EXPECT_TRUE (std::isfinite (data->getValue (3))) << what;
        const auto fired = assertions.takeFired();
        EXPECT_TRUE (fired.isEmpty()) << what << ": " << fired.joinIntoString (", ");
    }
}

TEST_F (SliderPackTest, PaintsBarsToTheirValues)
{
    make (2, 100, 100);
    pack->setColour (juce::Slider::backgroundColourId, juce::Colours::black);
    pack->setColour (juce::Slider::thumbColourId, juce::Colours::red);
    pack->setColour (juce::Slider::trackColourId, juce::Colours::red);
    pack->setSpecialLookAndFeel (new SliderPack::SliderLookAndFeel(), true); // new bars take the colours
    data->setValue (1, 0.5f, juce::sendNotificationSync);
    data->setNumSliders (3);
    data->setNumSliders (2);
    pack->timerCallback();

    const auto image = test::paintComponent (*pack);
    EXPECT_TRUE (test::areaIs (image, { 10, 10, 30, 80 }, juce::Colours::red, 30));
    EXPECT_TRUE (test::areaIs (image, { 60, 10, 30, 30 }, juce::Colours::black, 30)) << "above bar 1's value";
    EXPECT_TRUE (test::areaIs (image, { 60, 60, 30, 30 }, juce::Colours::red, 30));
}

} // namespace
} // namespace taiv
