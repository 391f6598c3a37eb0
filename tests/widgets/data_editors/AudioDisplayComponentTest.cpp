/*
 * Drives the editable areas of an audio display with simulated edge drags and checks bounds,
 * sample ranges and listener calls, then the painting of grid, edges and play position. The
 * fixture shows 101 samples on 100 pixels, which makes one pixel a sample step: the range 20 to 60
 * gives an area at x 20 with a width of 40. Pending messages are pumped before a display goes
 * away.
 */
#include "widgets/data_editors/AudioDisplayComponent.h"

#include "tests/support/MessageLoop.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

namespace taiv
{
namespace
{

/** A display of n samples at 1 Hz with one editable area. */
struct TestDisplay : public AudioDisplayComponent,
                     public AudioDisplayComponent::Listener
{
    explicit TestDisplay (int n)
    {
        auto* b = new juce::VariantBuffer (n);
        thumbnail->setSampleRate (1.0);
        thumbnail->setBuffer (juce::var (b));
        addArea()->setEditable (true);
        addAreaListener (this);
    }

    // Carries the range member to the area added in the constructor; skip is handed on, so
    // layoutAreas decides what to leave alone.
    void readRanges (SampleArea* skip) override
    {
        sampleAreas[0]->setSampleRange (range);
        layoutAreas (skip);
    }

    double getSampleRate() const override { return 1.0; }

    void areaChanged (AudioDisplayComponent*, int index) override { changed.add (index); }

    juce::Range<int> range { 20, 60 };
    juce::Array<int> changed;
};

using test::dragEdge;

struct AreaDrag : public ::testing::Test
{
    AreaDrag() { display.setSize (100, 50); }
    // This body runs before the members are destroyed, so messages posted by a drag still find the
    // display alive.
    ~AreaDrag() override { test::pumpMessages(); }

    AudioDisplayComponent::SampleArea& area() { return *display.getSampleArea (0); }

    TestDisplay display { 101 };
};

TEST_F (AreaDrag, AreasFollowTheirRangesAndTooltips)
{
    EXPECT_EQ (area().getBounds(), juce::Rectangle<int> (20, 0, 40, 50));
    EXPECT_EQ (area().getLeftEdge().getTooltip(), juce::String ("20"));
    // Edge bounds are relative to the area: its width of 40 less the 8-pixel edge gives x 32.
    EXPECT_EQ (area().getRightEdge().getBounds(), juce::Rectangle<int> (32, 0, 8, 50));
    EXPECT_EQ (area().sampleToX (100), 100);
    EXPECT_EQ (area().sampleToX (500), 100) << "beyond the end stays at the border";
}

TEST_F (AreaDrag, NeverNarrowerThanSixteenPixelsAnchoredAtTheUndraggedSide)
{
    dragEdge (area(), false, { 20, 0, 5, 50 });
    EXPECT_EQ (area().getBounds(), juce::Rectangle<int> (20, 0, 16, 50));

    // The left edge goes to 30 while the right side stays at 36, which leaves 6 pixels; the
    // missing 10 are added at the dragged side, giving 20 to 36 again.
    dragEdge (area(), true, { 30, 0, 6, 50 });
    EXPECT_EQ (area().getBounds(), juce::Rectangle<int> (20, 0, 16, 50));
}

TEST_F (AreaDrag, DraggingPastTheBordersStopsThere)
{
    dragEdge (area(), true, { -10, 0, 70, 50 });
    EXPECT_EQ (area().getBounds(), juce::Rectangle<int> (0, 0, 60, 50));
    EXPECT_EQ (area().getSampleRange().getStart(), 0);

    // The area stops at pixel 100 while its range ends at 101, the sample count, because the end
    // of a range is exclusive.
    dragEdge (area(), false, { 0, 0, 140, 50 });
    EXPECT_EQ (area().getBounds(), juce::Rectangle<int> (0, 0, 100, 50));
    EXPECT_EQ (area().getSampleRange().getEnd(), 101);
}

TEST_F (AreaDrag, AReleaseWithoutAWidthChangeTellsNoListener)
{
    dragEdge (area(), false, area().getBounds());
    EXPECT_TRUE (display.changed.isEmpty());

    dragEdge (area(), false, { 20, 0, 50, 50 });
    EXPECT_EQ (display.changed, juce::Array<int> ({ 0 }));
    EXPECT_EQ (area().getSampleRange(), juce::Range<int> (20, 70));
}

TEST_F (AreaDrag, LimitedEdgesStayInTheirRanges)
{
    area().limitEdges = true;
    area().leftEdgeRange = { 10, 30 };
    area().rightEdgeRange = { 50, 80 };

    // A left side at 5 is under its limit and stops at 10; after that a right side at 10 + 85 = 95
    // stops at 80.
    dragEdge (area(), true, { 5, 0, 55, 50 });
    EXPECT_EQ (area().getX(), 10);

    dragEdge (area(), false, { 10, 0, 85, 50 });
    EXPECT_EQ (area().getRight(), 80);
}

TEST_F (AreaDrag, DisabledAreasIgnoreTheMouse)
{
    // Both start as true, so the first check passes only if the call really writes false.
    bool self = true, children = true;
    area().setEditable (false);
    area().getLeftEdge().getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    area().setEditable (true);
    area().getRightEdge().getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
    EXPECT_FALSE (children);
}

TEST (AudioDisplayGrid, ShowsTheGridFromTenPixelsASample)
{
    // 100 pixels over 9 samples are 11.1 a sample, over 11 samples 9.1, one on each side of the
    // limit. Area and thumbnail are hidden so that any painted pixel belongs to the grid.
    for (auto [n, grid] : { std::pair<int, bool> { 9, true }, { 11, false } })
    {
        TestDisplay d (n);
        d.range = { 0, n };
        d.setSize (100, 20);
        d.getSampleArea (0)->setVisible (false);
        d.getThumbnail().setVisible (false);
        const auto img = test::paintComponent (d);
        EXPECT_EQ (test::anyPainted (img, { 0, 0, 100, 20 }), grid) << n;
        test::pumpMessages();
    }
}

TEST (AudioDisplayRanges, EdgesDrawTheirColourWhenHovered)
{
    TestDisplay d (101);
    d.setSize (100, 50);
    AudioDisplayComponent::SampleArea area (2, &d);
    AudioDisplayComponent::SampleArea::EdgeLookAndFeel laf (area);

    // The last two flags say whether the mouse is over the bar and whether it is dragging it.
    auto hovered = test::paintInto (8, 20, [&] (juce::Graphics& g) { laf.drawStretchableLayoutResizerBar (g, 8, 20, true, true, false); });
    EXPECT_TRUE (test::areaIs (hovered, { 0, 0, 8, 20 }, juce::Colour (0x3359a2b1), 8));

    auto idle = test::paintInto (8, 20, [&] (juce::Graphics& g) { laf.drawStretchableLayoutResizerBar (g, 8, 20, true, false, false); });
    EXPECT_FALSE (test::anyPainted (idle, { 0, 0, 8, 20 }));

    auto dragged = test::paintInto (8, 20, [&] (juce::Graphics& g) { laf.drawStretchableLayoutResizerBar (g, 8, 20, true, false, true); });
    EXPECT_GT (dragged.getPixelAt (7, 5).getAlpha(), dragged.getPixelAt (3, 5).getAlpha()) << "line at the right border";
    test::pumpMessages();
}

TEST (AudioDisplayRanges, PlayPositionAboveOneIsDrawnAtTheEnd)
{
    struct Positioned : public TestDisplay
    {
        Positioned() : TestDisplay (101) {}
        void set (double p) { setPlaybackPosition (p); }
    };

    Positioned d;
    d.setSize (100, 50);
    d.set (2.0);
    juce::Image img (juce::Image::ARGB, 100, 50, true);
    juce::Graphics g (img);
    d.paintOverChildren (g);
    EXPECT_DOUBLE_EQ (d.getPlaybackPosition(), 1.0);

    d.set (0.0);
    test::pumpMessages();
}

} // namespace
} // namespace taiv
