/*
 * Builds the information tiles from JSON through the panel fixture and compares their defaults,
 * painted pixels, texts and saved properties with fixed values. Time is not waited for: timer
 * callbacks are called by hand, so one call stands for one period. The tooltip tests put a bar
 * into a small window and replace the mouse by a pointer that a test sets before it steps the bar.
 * Tables of cases cover the text and layout rules, including sizes too small for the content.
 */
#include "tests/ui/panels/PanelFixture.h"

#include "core/util/BuildDate.h"
#include "ui/floating_tiles/PanelTypes.h"
#include "ui/frontend/ModalBaseWindow.h"

namespace taiv::test
{
namespace
{

// Adds nothing to the fixture; it gives these tests their own suite name.
struct Information : public PanelFixture
{
};

//==============================================================================
TEST_F (Information, TheActivityLedIsBlackWithAWhiteLabelAndFollowsTheFlag)
{
    auto* p = build<ActivityLedPanel> (R"({"Type": "ActivityLed"})", 120, 24);
    ASSERT_NE (p, nullptr);
    EXPECT_TRUE (p->isOpaque());
    EXPECT_EQ (p->getTimerInterval(), 100);
    EXPECT_TRUE (p->isShowingMidiLabel());

    auto image = paintComponent (*p);
    EXPECT_TRUE (areaIs (image, { 40, 0, 80, 24 }, juce::Colours::black));
    EXPECT_TRUE (areaIs (image, { 0, 0, 120, 2 }, juce::Colours::black));

    bool white = false;

    // One bright pixel is enough, as the glyphs' exact places depend on the font.
    for (int x = 0; x < 40 && ! white; ++x)
        for (int y = 0; y < 24 && ! white; ++y)
            white = image.getPixelAt (x, y).getBrightness() > 0.8f;

    EXPECT_TRUE (white) << "the MIDI label";

    auto* quiet = build<ActivityLedPanel> (R"({"Type": "ActivityLed", "ShowMidiLabel": false})", 120, 24);
    // Without the label the whole area is black, so the bright pixel above came from the text.
    EXPECT_TRUE (areaIs (paintComponent (*quiet), { 0, 0, 120, 24 }, juce::Colours::black));

    // Two arrivals in one period give one "on" period.
    mc.setMidiInputFlag();
    mc.setMidiInputFlag();
    // Takes the flag and clears it: the flag holds no count, so the next call finds nothing and
    // turns the LED off.
    p->timerCallback();
    EXPECT_TRUE (p->isLedOn());
    p->timerCallback();
    EXPECT_FALSE (p->isLedOn());

    const auto saved = p->toDynamicObject();

    for (auto* id : { "OnImage", "OffImage", "ShowMidiLabel" })
        EXPECT_TRUE (saved.hasProperty (id)) << id;
}

TEST_F (Information, ANoteWritesItsTextOnlyWhenThereIsOne)
{
    auto* empty = build<Note> (R"({"Type": "Note"})", 200, 10);
    ASSERT_NE (empty, nullptr);
    EXPECT_EQ (empty->getNumDefaultableProperties(), 8);
    EXPECT_EQ (empty->getFixedHeight(), 150);
    // The editor starts below a strip of 16. At height 10 nothing remains and the height stops at
    // 0 instead of going to -6; at 100 it is 84.
    EXPECT_EQ (empty->getEditor().getBounds(), juce::Rectangle<int> (0, 16, 200, 0));
    EXPECT_FALSE (empty->toDynamicObject().hasProperty ("Text"));

    auto* written = build<Note> (R"({"Type": "Note", "Text": "Mix at -6 dB"})", 200, 100);
    EXPECT_EQ (written->getEditor().getText(), "Mix at -6 dB");
    EXPECT_EQ (written->getEditor().getBounds(), juce::Rectangle<int> (0, 16, 200, 84));
    EXPECT_EQ (written->toDynamicObject()["Text"].toString(), "Mix at -6 dB");
}

TEST_F (Information, ThePerformanceTextFormatsItsFigures)
{
    struct Case
    {
        float cpu;
        juce::int64 bytes;
        int voices;
        const char* text;
    };

    // The load is cut, not rounded: 12.9 becomes 12. Memory is divided by 1024 * 1024 and stays in
    // MB, so 1024 MB doesn't turn into a larger unit.
    const Case cases[] = {
        { 12.9f, (juce::int64) (3.5 * 1024 * 1024), 4, "CPU: 12%, RAM: 3.5MB , Voices: 4" },
        { 0.0f, 0, 0, "CPU: 0%, RAM: 0.0MB , Voices: 0" },
        { 100.0f, (juce::int64) 1024 * 1024 * 1024, 256, "CPU: 100%, RAM: 1024.0MB , Voices: 256" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PerformanceLabelPanel::createText (c.cpu, c.bytes, c.voices), c.text);

    auto* p = build<PerformanceLabelPanel> (R"({"Type": "PerformanceLabel"})", 300, 20);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getTimerInterval(), 200);
    EXPECT_FALSE (p->showTitleInPresentationMode());
    p->timerCallback();
    EXPECT_EQ (p->getLabel().getText(), "CPU: 0%, RAM: 0.0MB , Voices: 0");
}

//==============================================================================
struct Window : public juce::Component,
                public ModalBaseWindow
{
};

struct Tip : public juce::Component,
             public juce::SettableTooltipClient
{
    explicit Tip (const juce::String& t) { setTooltip (t); }
};

// A window with a bar along its lower 30 pixels. The mouse source captures this, so a rig has to
// stay where it was built; outside is given no parent.
struct TooltipRig
{
    TooltipRig()
    {
        window.setSize (400, 300);
        window.addAndMakeVisible (bar);
        window.addAndMakeVisible (a);
        window.addAndMakeVisible (b);
        window.addAndMakeVisible (plain);
        bar.setBounds (0, 270, 400, 30);
        bar.setMouseSource ([this] { return under; });
    }

    // Each step is one timer callback, a period of 30 ms in real use.
    void step (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            bar.timerCallback();
    }

    juce::Image paintBar() { return paintComponent (bar); }

    Window window;
    TooltipBar bar;
    Tip a { "A" }, b { "B" };
    juce::Component plain, outside;
    juce::Component* under = nullptr;
};

TEST_F (Information, TheTooltipFollowsTheMouseAndFadesOverThirtySteps)
{
    TooltipRig r;
    EXPECT_EQ (r.bar.getTimerInterval(), 30);
    EXPECT_FALSE (r.bar.isOpaque());

    r.under = &r.a;
    r.step();
    EXPECT_EQ (r.bar.getCurrentText(), "A");
    // 3 is the full level. A fade takes 0.1 off per step and the drawn opacity is the level
    // limited to 1, which gives 20 opaque steps and then 10 that fade.
    EXPECT_FLOAT_EQ (r.bar.getFadeLevel(), 3.0f);
    EXPECT_TRUE (areaIs (r.paintBar(), { 0, 0, 400, 3 }, juce::Colour (0xff383838)));

    // To another tip at once, without fading.
    r.under = &r.b;
    r.step();
    EXPECT_EQ (r.bar.getCurrentText(), "B");
    EXPECT_FALSE (r.bar.isFading());

    // Away from every tip: the opaque background holds for 20 steps, fades over 10.
    r.under = &r.plain;
    // Starts the fade without lowering the level; the count of 30 begins with the next step.
    r.step();
    EXPECT_TRUE (r.bar.isFading());
    EXPECT_FLOAT_EQ (r.bar.getFadeLevel(), 3.0f);

    r.step (20);
    EXPECT_NEAR (r.bar.getFadeLevel(), 1.0f, 1.0e-5f);
    EXPECT_TRUE (areaIs (r.paintBar(), { 0, 0, 400, 3 }, juce::Colour (0xff383838)));

    r.step (5);
    EXPECT_NEAR (r.bar.getFadeLevel(), 0.5f, 1.0e-5f);
    const auto half = r.paintBar().getPixelAt (200, 1);
    EXPECT_NEAR ((int) half.getAlpha(), 128, 2);

    // 20 + 5 + 4 = 29 steps, so 0.1 is left and the text must still be there; the next step clears
    // it.
    r.step (4);
    EXPECT_EQ (r.bar.getCurrentText(), "B");
    r.step();
    EXPECT_EQ (r.bar.getCurrentText(), "");
    EXPECT_FALSE (anyPainted (r.paintBar(), r.bar.getLocalBounds()));

    // Back on a tip while it fades: full again at once.
    r.under = &r.a;
    r.step();
    r.under = &r.plain;
    // One step starts the fade and nine lower the level to 2.1 before the mouse returns.
    r.step (10);
    r.under = &r.a;
    r.step();
    EXPECT_FLOAT_EQ (r.bar.getFadeLevel(), 3.0f);
    EXPECT_FALSE (r.bar.isFading());
}

TEST_F (Information, TheTooltipIgnoresComponentsOutsideItsWindow)
{
    TooltipRig r;
    r.under = &r.a;
    r.step();

    // Outside the window, or no component: the state stays.
    for (auto* c : { &r.outside, static_cast<juce::Component*> (nullptr) })
    {
        r.under = c;
        // A fade would be over after 31 steps, so 40 prove that none began. The plain component
        // inside the window does start one.
        r.step (40);
        EXPECT_EQ (r.bar.getCurrentText(), "A");
        EXPECT_FALSE (r.bar.isFading());
    }

    // A bar in no window never shows anything.
    TooltipBar lonely;
    lonely.setSize (100, 30);
    Tip tip ("T");
    lonely.setMouseSource ([&tip] { return &tip; });
    lonely.timerCallback();
    EXPECT_EQ (lonely.getCurrentText(), "");
}

TEST_F (Information, TheTooltipPanelHandsItsColoursToTheBar)
{
    auto* p = build<TooltipPanel> (R"({"Type": "TooltipPanel", "ColourData": {"bgColour": "0xff102030"}})", 300, 30);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getFixedHeight(), 30);
    EXPECT_FALSE (p->showTitleInPresentationMode());
    EXPECT_EQ (p->getBar().findColour (TooltipBar::backgroundColourId), juce::Colour (0xff102030));
    EXPECT_EQ (p->getBar().findColour (TooltipBar::iconColourId), juce::Colour (0x33ffffff));
    EXPECT_EQ (p->getBar().findColour (TooltipBar::textColourId), juce::Colour (0xccffffff));
    EXPECT_EQ (p->getBar().getBounds(), p->getLocalBounds());
}

//==============================================================================
TEST_F (Information, TheAboutPageComposesItsText)
{
    const auto date = taiv::buildDate::ofThisBuild();
    EXPECT_EQ (AboutPagePanel::getBuildDate(), date);

    struct Case
    {
        const char* json;
        juce::String text;
    };

    const Case cases[] = {
        { R"({"Type": "AboutPagePanel"})",
          "Quandrel ZARN\n\nVersion: 1.0.0\n\nBuilt with TAIV Version 2.0.0\nBuild Time: " + date + "\n\n" },
        { R"({"Type": "AboutPagePanel", "ShowProductName": false, "ShowVersion": false, "BuildDate": false})",
          "Built with TAIV Version 2.0.0\n" },
        { R"({"Type": "AboutPagePanel", "ShowProductName": false, "ShowVersion": false, "BuildDate": false,
              "CopyrightNotice": "(c) us", "WebsiteURL": "example.org"})",
          "Built with TAIV Version 2.0.0\n(c) us\n\nexample.org\n" },
    };

    for (const auto& c : cases)
    {
        auto* p = build<AboutPagePanel> (c.json, 400, 300);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getText().getText(), c.text) << c.json;
        EXPECT_EQ (p->getTextArea(), p->getLocalBounds());
    }

    auto* p = build<AboutPagePanel> (R"({"Type": "AboutPagePanel"})", 400, 300);
    EXPECT_EQ (p->getText().getAttribute (0).colour, juce::Colours::white);
    EXPECT_FLOAT_EQ (p->getText().getAttribute (0).font.getHeight(), 18.0f);
    // A corner the text doesn't reach, so it shows the background alone.
    EXPECT_TRUE (areaIs (paintComponent (*p), { 300, 200, 100, 100 }, juce::Colours::black));

    const auto saved = p->toDynamicObject();

    for (auto* id : { "CopyrightNotice", "ShowVersion", "BuildDate", "WebsiteURL", "ShowProductName", "UseCustomImage" })
        EXPECT_TRUE (saved.hasProperty (id)) << id;
}

TEST_F (Information, ACustomImageMovesTheTextIntoABottomBand)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> area;
    };

    // 10 is kept free on each side and the text gets up to 130 from the bottom. Height 300 leaves
    // 280, so the band starts at 290 - 130 = 160; height 100 leaves 80, which it takes whole; at
    // 15 nothing is left and the size stops at 0.
    for (auto c : { Case { 400, 300, { 10, 160, 380, 130 } }, Case { 400, 100, { 10, 10, 380, 80 } }, Case { 15, 15, { 10, 10, 0, 0 } } })
    {
        auto* p = build<AboutPagePanel> (R"({"Type": "AboutPagePanel", "UseCustomImage": true})", c.w, c.h);
        ASSERT_NE (p, nullptr);
        p->setSize (c.w, c.h);
        EXPECT_EQ (p->getTextArea(), c.area) << c.w << "x" << c.h;
    }
}

} // namespace
} // namespace taiv::test
