/*
 * Drives a filter overlay lying on an equaliser with synthetic mouse events, scripted menu answers
 * and hand-pumped messages. A click, drag or wheel move changes the equaliser at once, while the
 * overlay's handles are rebuilt later, when the equaliser's change message arrives; deleting a
 * single band also waits for a message. Tests therefore pump before they look at handles after
 * bands were added or removed. Menu answers are queued before the right click that consumes them.
 * The last tests paint the overlay and its spectrum into images and probe pixels.
 */
#include "controller/MainController.h"
#include "data/SimpleRingBuffer.h"
#include "modules/effects/CurveEq.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "widgets/data_editors/FilterDragOverlay.h"

#include <gtest/gtest.h>

#include <limits>

using namespace taiv;
using namespace taiv::test;

namespace
{
// Members are declared in order of dependence: the equaliser is given the controller's address and
// the overlay the equaliser's, and destruction runs in reverse.
struct OverlayFixture : public ::testing::Test
{
    OverlayFixture()
    {
        answers = ScriptedDialogAnswerer::install (mc.getDialogService());
        eq.prepareToPlay (44100.0, 512);
        overlay = std::make_unique<FilterDragOverlay> (&eq);
        overlay->setSize (400, 300);
    }

    ~OverlayFixture() override
    {
        // The overlay is dropped before the pump, so messages still queued are delivered while the
        // controller and equaliser exist but the overlay does not.
        overlay = nullptr;
        pumpMessages();
    }

    /** Adds bands through the EQ and lets the overlay follow the change message. */
    void addBands (std::initializer_list<std::pair<double, double>> bands)
    {
        for (auto [f, g] : bands)
            eq.addFilterBand (f, g);

        pumpMessages();
    }

    // Attributes form one flat list, BandOffset entries per band: slot Freq of band 1 is at
    // BandOffset + Freq.
    float attribute (int band, int slot) const { return eq.getAttribute (band * CurveEq::BandOffset + slot); }

    MainController mc;
    CurveEq eq { &mc, "eq" };
    std::shared_ptr<ScriptedDialogAnswerer::Shared> answers;
    std::unique_ptr<FilterDragOverlay> overlay;
};

struct SelectionRecorder : public FilterDragOverlay::BandListener
{
    void bandSelected (int i) override { selected.add (i); }
    void bandRemoved (int i) override { removed.add (i); }
    juce::Array<int> selected, removed;
};
} // namespace

TEST_F (OverlayFixture, GraphSitsInsideTheMarginAndTheAxesMapAsTheGraphDoes)
{
    EXPECT_EQ (overlay->getFilterGraph().getBounds(), juce::Rectangle<int> (12, 12, 376, 276));
    EXPECT_EQ (overlay->getSpectrumDisplay().getBounds(), juce::Rectangle<int> (12, 12, 376, 276));
    bool clicks = true, childClicks = true;
    // The graph covers the overlay's middle, so it must let clicks through or the overlay would
    // not receive them there.
    overlay->getFilterGraph().getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);

    // The 376 px graph keeps 2.5 px free at either end, so 20 Hz is at 12 + 2.5 = 14.5. At x = 14
    // the result is 20 * 1000^(-0.5 / 371) = 19.8 Hz, just under the start of the axis and not
    // clamped here.
    EXPECT_NEAR (overlay->getFrequencyForX (14.0f), 19.8, 0.05);
    EXPECT_NEAR (overlay->getFrequencyForX (overlay->getXForFrequency (1000.0)), 1000.0, 0.01);
    EXPECT_NEAR (overlay->getXForFrequency (20.0), 14.5f, 1.0e-4f);

    // The 276 px height covers 48 dB, 5.75 px per dB, with 0 dB at 12 + 138 = 150. Positions
    // beyond the graph, such as 0 and 400, read as the nearest end of the scale.
    struct Row
    {
        float y;
        double gain;
    };

    for (auto r : { Row { 12.0f, 24.0 }, Row { 150.0f, 0.0 }, Row { 288.0f, -24.0 }, Row { 0.0f, 24.0 }, Row { 400.0f, -24.0 } })
        EXPECT_NEAR (overlay->getGainForY (r.y), r.gain, 1.0e-9) << r.y;

    EXPECT_EQ (overlay->getYForGain (0.0), 150.0f);
    EXPECT_EQ (overlay->getYForGain (24.0), 12.0f);
    EXPECT_EQ (overlay->getYForGain (30.0), 12.0f);
    EXPECT_EQ (overlay->getYForGain (std::numeric_limits<double>::quiet_NaN()), 150.0f) << "a gain that is no number sits in the middle";
    EXPECT_EQ (overlay->getYForGain (1e300), 12.0f);

    // A zero-height overlay: every position reads 0 dB.
    overlay->setSize (400, 10);
    EXPECT_EQ (overlay->getGainForY (5.0f), 0.0);
}

TEST_F (OverlayFixture, AClickAddsABandWhereTheMouseIs)
{
    struct Case
    {
        juce::Point<float> at;
        float frequency, gain;
    };

    const Case cases[] = {
        { { 14.0f, 150.0f }, 20.0f, 0.0f }, // asks 19.8 Hz, the EQ's floor is 20
        { { overlay->getXForFrequency (1000.0), 12.0f }, 1000.0f, 24.0f },
        { { overlay->getXForFrequency (5000.0), 288.0f }, 5000.0f, -24.0f },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        overlay->mouseDown (mouseEventAt (*overlay, cases[i].at));
        ASSERT_EQ (eq.getNumFilterBands(), (int) i + 1);
        EXPECT_NEAR (attribute ((int) i, CurveEq::Freq), cases[i].frequency, 0.05f) << i;
        EXPECT_EQ (attribute ((int) i, CurveEq::Type), (float) CurveEq::Peak);
    }

    EXPECT_NEAR (attribute (0, CurveEq::Gain), 0.0f, 1.0e-4f);
    EXPECT_NEAR (attribute (1, CurveEq::Gain), 24.0f, 1.0e-3f);
    EXPECT_NEAR (attribute (2, CurveEq::Gain), -24.0f, 1.0e-3f);

    // The handles follow the change message; the last one is selected after the rebuild.
    EXPECT_EQ (overlay->getNumHandles(), 0);
    pumpMessages();
    ASSERT_EQ (overlay->getNumHandles(), 3);
    EXPECT_EQ (overlay->getSelectedBand(), 2);
    EXPECT_TRUE (overlay->getHandle (2)->isSelected());

    // Letting go clears the selection even though the pointer is away from the selected handle.
    overlay->mouseUp (mouseEventAt (*overlay, { 10.0f, 10.0f }));
    EXPECT_EQ (overlay->getSelectedBand(), -1);

    // Handles sit centred on their band's frequency and gain.
    const auto centre = overlay->getHandle (2)->getBounds().getCentre();
    EXPECT_NEAR ((float) centre.x, overlay->getXForFrequency (5000.0), 1.0f);
    EXPECT_NEAR ((float) centre.y, 288.0f, 1.0f);
}

TEST_F (OverlayFixture, TooltipNamesGainAndFrequencyUnderTheMouse)
{
    // 0.625 of the way down the graph is 24 - 0.625 * 48 = -6 dB; the tooltip shows 1000.05 Hz
    // without decimals.
    overlay->mouseMove (mouseEventAt (*overlay, { overlay->getXForFrequency (1000.05), 12.0f + 0.625f * 276.0f }));
    EXPECT_EQ (overlay->getTooltip(), "-6.0 dB / 1000 Hz");

    overlay->mouseMove (mouseEventAt (*overlay, { 200.0f, 12.0f }));
    EXPECT_TRUE (overlay->getTooltip().startsWith ("24.0 dB / "));
}

TEST_F (OverlayFixture, DraggingAHandleSetsFrequencyAndGainWithinTheLimits)
{
    addBands ({ { 1000.0, 0.0 } });
    ASSERT_EQ (overlay->getNumHandles(), 1);
    auto* h = overlay->getHandle (0);

    SelectionRecorder recorder;
    overlay->addBandListener (&recorder);

    h->mouseDown (mouseEventAt (*h, { 12.0f, 12.0f }));
    EXPECT_EQ (overlay->getSelectedBand(), 0);
    EXPECT_EQ (recorder.selected, juce::Array<int> ({ 0 }));

    // Far past the right end: the constrainer and the limit give 20 kHz.
    h->mouseDrag (mouseEventAt (*h, { 2000.0f, 12.0f }, leftButton, { 12.0f, 12.0f }));
    EXPECT_EQ (attribute (0, CurveEq::Freq), 20000.0f);

    // And past the left end 20 Hz; up past the top +24 dB.
    h->mouseDrag (mouseEventAt (*h, { -2000.0f, -2000.0f }, leftButton, { 12.0f, 12.0f }));
    EXPECT_EQ (attribute (0, CurveEq::Freq), 20.0f);
    EXPECT_NEAR (attribute (0, CurveEq::Gain), 24.0f, 1.0e-3f);

    // While a band is dragged the positions are left to the mouse.
    const auto during = h->getBounds();
    // Without this hold, a position update coming from the equaliser would move the handle under
    // the mouse in mid-drag.
    overlay->updatePositions (false);
    EXPECT_EQ (h->getBounds(), during);

    h->mouseUp (mouseEventAt (*h, { 12.0f, 12.0f }));
    EXPECT_EQ (overlay->getSelectedBand(), -1);
    // The recorder is a local and the overlay outlasts it, so it is taken off the list before it
    // goes out of scope.
    overlay->removeBandListener (&recorder);
}

TEST_F (OverlayFixture, WheelChangesTheQByThirtyPercentWithinLimits)
{
    addBands ({ { 1000.0, 3.0 } });
    auto* h = overlay->getHandle (0);

    // A step up multiplies by 1.3 and a step down divides by it, then the result is held within
    // 0.3 to 8: 7 * 1.3 = 9.1 gives 8, 0.3 / 1.3 = 0.23 gives 0.3, and 1.3 / 1.3 gives 1, where a
    // factor of 0.7 would give 0.91.
    struct Case
    {
        float start, deltaY, expected;
    };

    for (auto c : { Case { 7.0f, 1.0f, 8.0f }, Case { 2.0f, 1.0f, 2.6f }, Case { 0.3f, -1.0f, 0.3f }, Case { 1.3f, -1.0f, 1.0f } })
    {
        // Band 0 starts at index 0 of the flat list, so the bare slot number addresses it. Setting
        // Q before each step keeps the cases independent.
        eq.setAttribute (CurveEq::Q, c.start, juce::dontSendNotification);
        juce::MouseWheelDetails d {};
        d.deltaY = c.deltaY;
        h->mouseWheelMove (mouseEventAt (*h, { 12.0f, 12.0f }), d);
        EXPECT_NEAR (attribute (0, CurveEq::Q), c.expected, 1.0e-5f) << c.start;
    }
}

TEST_F (OverlayFixture, BackgroundMenuDeletesAllBandsAndSwitchesTheSpectrum)
{
    addBands ({ { 100.0, 1.0 }, { 1000.0, 2.0 }, { 5000.0, 3.0 } });
    ASSERT_EQ (overlay->getNumHandles(), 3);

    answers->answers.push_back (ScriptedDialogAnswerer::choose (FilterDragOverlay::EnableSpectrum));
    overlay->mouseDown (mouseEventAt (*overlay, { 100.0f, 100.0f }, rightButton));
    pumpMessages();
    EXPECT_TRUE (eq.isSpectrumEnabled());
    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].kind, DialogService::Kind::Menu);
    EXPECT_EQ (eq.getNumFilterBands(), 3); // a right click adds nothing

    // The menu shows the spectrum ticked now.
    answers->answers.push_back (ScriptedDialogAnswerer::choose (FilterDragOverlay::DeleteAllBands));
    overlay->mouseDown (mouseEventAt (*overlay, { 100.0f, 100.0f }, rightButton));
    pumpMessages();

    bool sawTicked = false;

    // Entry 1 is the second menu, built after the spectrum was switched on, so its tick shows the
    // new state.
    for (juce::PopupMenu::MenuItemIterator it (answers->asked[1].menu); it.next();)
        if (it.getItem().itemID == FilterDragOverlay::EnableSpectrum)
            sawTicked = it.getItem().isTicked;

    EXPECT_TRUE (sawTicked);
    EXPECT_EQ (eq.getNumFilterBands(), 0);
    EXPECT_EQ (overlay->getNumHandles(), 0);

    // Dismissed: nothing happens.
    overlay->mouseDown (mouseEventAt (*overlay, { 100.0f, 100.0f }, rightButton));
    // The answer queue is empty by now, which counts as dismissing the menu.
    pumpMessages();
    EXPECT_TRUE (eq.isSpectrumEnabled());
}

TEST_F (OverlayFixture, BandMenuSwitchesTypesAndDeletesLater)
{
    addBands ({ { 100.0, 1.0 }, { 1000.0, 2.0 } });
    SelectionRecorder recorder;
    overlay->addBandListener (&recorder);
    auto* h = overlay->getHandle (1);

    // The item is a toggle: this first choice turns the band off and the later one turns it on
    // again.
    answers->answers.push_back (ScriptedDialogAnswerer::choose (FilterDragOverlay::EnableBand));
    h->mouseDown (mouseEventAt (*h, { 12.0f, 12.0f }, rightButton));
    pumpMessages();
    EXPECT_EQ (attribute (1, CurveEq::Enabled), 0.0f);

    // Type items: ids 8000 + type, the current one ticked, each with its icon.
    const auto& menu = answers->asked.back().menu;
    // The menu is a reference into the asked list, so it is read to the end before the next right
    // click adds an entry and may move it.
    juce::Array<int> ids;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        ids.add (it.getItem().itemID);

        // The band still has its initial type 4, so item 8000 + 4 carries the tick.
        if (it.getItem().itemID == 8004)
        {
            EXPECT_TRUE (it.getItem().isTicked);
        }

        if (it.getItem().itemID >= 8000 && it.getItem().itemID < 8005)
        {
            EXPECT_NE (it.getItem().image, nullptr);
        }
    }

    for (int id : { 9000, 10000, 8000, 8001, 8002, 8003, 8004, 3 })
        EXPECT_TRUE (ids.contains (id)) << id;

    answers->answers.push_back (ScriptedDialogAnswerer::choose (8002));
    h->mouseDown (mouseEventAt (*h, { 12.0f, 12.0f }, rightButton));
    pumpMessages();
    EXPECT_EQ (attribute (1, CurveEq::Type), 2.0f);

    answers->answers.push_back (ScriptedDialogAnswerer::choose (FilterDragOverlay::EnableBand));
    h->mouseDown (mouseEventAt (*h, { 12.0f, 12.0f }, rightButton));
    pumpMessages();
    EXPECT_EQ (attribute (1, CurveEq::Enabled), 1.0f);

    // Deleting waits for a later message, then tells the listeners.
    overlay->popupMenuAction (FilterDragOverlay::DeleteBand, 0);
    EXPECT_EQ (eq.getNumFilterBands(), 2);
    pumpMessages();
    EXPECT_EQ (eq.getNumFilterBands(), 1);
    EXPECT_EQ (recorder.removed, juce::Array<int> ({ 0 }));
    // The 1000 Hz band had index 1 and moves down to 0 when the first is removed, so an index kept
    // from before a deletion can be stale.
    EXPECT_EQ (attribute (0, CurveEq::Freq), 1000.0f);
    EXPECT_EQ (overlay->getNumHandles(), 1);

    // A band that is gone meanwhile: nothing.
    overlay->popupMenuAction (8001, 5);
    overlay->popupMenuAction (FilterDragOverlay::EnableBand, 5);
    EXPECT_EQ (eq.getNumFilterBands(), 1);

    // A deletion posted by an overlay that is gone by then does nothing.
    overlay->popupMenuAction (FilterDragOverlay::DeleteBand, 0);
    overlay->removeBandListener (&recorder);
    overlay = nullptr;
    pumpMessages();
    EXPECT_EQ (eq.getNumFilterBands(), 1);
}

TEST_F (OverlayFixture, TimerGivesTheGraphTheBandsCurrentCoefficients)
{
    addBands ({ { 1000.0, 6.0 } });
    // Set without notification, so the timer callback is what carries the new frequency to the
    // graph.
    eq.setAttribute (CurveEq::Freq, 2500.0f, juce::dontSendNotification);
    overlay->timerCallback();

    auto* info = overlay->getFilterGraph().getFilterInfo (0);
    ASSERT_NE (info, nullptr);
    // Five values per band: the first goes to numerator slot 0 and the last to denominator slot 2.
    const auto c = eq.getCoefficients (0);
    EXPECT_EQ (info->numerator[0], (double) c[0]);
    EXPECT_EQ (info->denominator[2], (double) c[4]);
    EXPECT_EQ (info->sampleRate, 44100.0);

    // A disabled band is marked so in its record at the next change message.
    eq.setAttribute (CurveEq::Enabled, 0.0f, juce::dontSendNotification);
    eq.sendChangeMessage();
    pumpMessages();
    EXPECT_FALSE (overlay->getFilterGraph().getFilterInfo (0)->enabled);
}

TEST_F (OverlayFixture, HandleFillContrastsWithTheHandleColour)
{
    for (auto [colour, fill] : { std::pair { juce::Colours::white, juce::Colours::black }, std::pair { juce::Colours::black, juce::Colours::white } })
    {
        overlay->setColour (FilterDragOverlay::dragComponentColour, colour);

        // A handle of no band draws only its fill.
        FilterDragOverlay::FilterDragComponent h (*overlay, 99);
        const auto image = paintComponent (h);
        const auto pixel = image.getPixelAt (12, 12);
        EXPECT_EQ (pixel.getAlpha(), 0x4c);
        // Colour is compared with the alpha made opaque, since the fill is drawn at 0x4c, about 30
        // percent; the tolerance of 3 absorbs rounding at that low alpha.
        EXPECT_TRUE (closeTo (pixel.withAlpha ((juce::uint8) 0xff), fill, 3)) << pixel.toString();
        EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);
    }
}

TEST_F (OverlayFixture, SpectrumIsDrawnOnlyWhileActiveAndNotBypassed)
{
    auto& display = overlay->getSpectrumDisplay();
    EXPECT_EQ (display.getDisplaySampleRate(), 44100.0);
    EXPECT_EQ (display.getDisplayColour (RingBufferComponentBase::bgColour), juce::Colours::transparentBlack);
    EXPECT_EQ (display.getDisplayColour (RingBufferComponentBase::fillColour), juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    EXPECT_EQ (display.getDisplayColour (99), juce::Colour (0xff0000ff));

    const juce::Rectangle<int> all (0, 0, display.getWidth(), display.getHeight());
    EXPECT_FALSE (anyPainted (paintComponent (display), all)); // spectrum off

    eq.enableSpectrumAnalyser (true);
    eq.setBypassed (true);
    // Enabling the analyser is not enough: bypass alone keeps the display blank.
    EXPECT_FALSE (anyPainted (paintComponent (display), all));
}

TEST_F (OverlayFixture, AFreshEqShowsTheSpectrumOfASine)
{
    // No network was ever made here: the EQ's buffer still draws a spectrum.
    eq.enableSpectrumAnalyser (true);
    juce::AudioBuffer<float> block (2, 512);

    for (int start = 0; start < 16384; start += 512)
    {
        // The phase runs on from block to block through start + i. Restarting it per block would
        // add jumps at the joins and smear energy over the empty areas checked below.
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, 0.9f * std::sin (juce::MathConstants<float>::twoPi * 2000.0f * (float) (start + i) / 44100.0f));

        eq.applyEffect (block, 0, 512);
    }

    auto* buffer = eq.getDisplayBuffer (0);
    ASSERT_NE (buffer, nullptr);
    // The synchronous notification updates the display inside this call, so it can be painted with
    // no pump.
    buffer->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::ContentEdit, 0, juce::sendNotificationSync, true);

    auto& display = overlay->getSpectrumDisplay();
    const auto image = paintComponent (display);
    const auto h = display.getHeight();

    // The spectrum's x axis runs logarithmically from 20 Hz to 20 kHz.
    auto xOf = [&] (double f) { return juce::roundToInt (2.5 + std::log (f / 20.0) / std::log (1000.0) * (display.getWidth() - 5.0)); };
    // The grid marks 100 Hz, 1 kHz and 10 kHz: the areas here keep clear of it.
    EXPECT_TRUE (anyPainted (image, { xOf (2000.0) - 2, h * 3 / 5, 4, h * 2 / 5 - 2 }));
    // With 371 px for three decades, 150 Hz lands at x = 111 and 5 kHz at x = 299; 2 kHz, at 250,
    // is far enough from both for a narrow peak to leave them empty.
    EXPECT_FALSE (anyPainted (image, { xOf (150.0) - 6, h / 2, 12, h / 2 - 2 }));
    EXPECT_FALSE (anyPainted (image, { xOf (5000.0) - 6, h / 2, 12, h / 2 - 2 }));
}

TEST_F (OverlayFixture, BackgroundAndTypeIcons)
{
    overlay->setColour (FilterDragOverlay::bgColour, juce::Colours::red);
    // Pixel { 3, 3 } is in the 12 px margin, which the graph does not cover.
    const auto image = paintComponent (*overlay);
    EXPECT_TRUE (closeTo (image.getPixelAt (3, 3), juce::Colours::red));

    for (auto name : FilterDragOverlay::getTypeNames())
        EXPECT_FALSE (FilterDragOverlay::createTypeIcon (FilterDragOverlay::getTypeKey (name)).isEmpty()) << name;

    EXPECT_EQ (FilterDragOverlay::getTypeKey ("High Shelf"), "high-shelf");
    EXPECT_TRUE (FilterDragOverlay::createTypeIcon ("band-pass").isEmpty());
}
