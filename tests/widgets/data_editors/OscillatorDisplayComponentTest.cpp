/*
 * Tests the oscillator display on the ring buffer of a real "core.oscillator" node: a parameter
 * set on the node harness changes the buffer, the updater's event makes the display rebuild its
 * path, and the test reads the path's bounds or a snapshot. OscDisplayRig connects these parts.
 * Events are delivered by hand, so the path is current as soon as the call returns.
 */
#include "widgets/data_editors/OscillatorDisplay.h"

#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

namespace taiv
{
namespace
{

using OscDisplay = OscillatorDisplayProvider::osc_display;

struct Background : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

/** A display inside an opaque parent with opaque colours, so snapshots compare solid areas. */
struct OscDisplayRig
{
    OscDisplayRig()
    {
        h.prepare (44100.0, 64, 1);
        // The node's own buffer, not a separate one, so that parameters set on the harness reach
        // the display.
        rb = h.embeddedData<SimpleRingBuffer>();
        parent.setSize (300, 60);
        parent.addAndMakeVisible (display);
        display.setComplexDataUIBase (rb.get());
    }

    // The display is a member that the parent does not own, so it is detached before either is
    // destroyed.
    ~OscDisplayRig() { parent.removeAllChildren(); }

    void refreshFromBuffer() { rb->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::DisplayValue, 0, juce::sendNotificationSync, true); }

    scriptnode::test::NodeHarness h { "core.oscillator" };
    SimpleRingBuffer::Ptr rb;
    Background parent;
    OscDisplay display;
};

TEST (OscDisplayComponent, FixedSizeAndDrawingBox)
{
    OscDisplayRig rig;
    EXPECT_EQ (rig.display.getWidth(), 300);
    EXPECT_EQ (rig.display.getHeight(), 60);
    EXPECT_EQ (rig.display.getDefinedBounds(), juce::Rectangle<int> (0, 0, 300, 60));
    // The box is 180 wide and centred, (300 - 180) / 2 = 60, with 3 pixels free above and below:
    // 60 - 6 = 54. At width 400 it starts at (400 - 180) / 2 = 110.
    EXPECT_EQ (rig.display.getDrawingBox(), juce::Rectangle<float> (60.0f, 3.0f, 180.0f, 54.0f));

    rig.display.setSize (400, 100);
    EXPECT_EQ (rig.display.getDrawingBox(), juce::Rectangle<float> (110.0f, 3.0f, 180.0f, 94.0f));
}

TEST (OscDisplayComponent, TheWaveformFillsTheBoxAndIsDrawn)
{
    OscDisplayRig rig;
    rig.refreshFromBuffer();
    EXPECT_EQ (rig.display.getWaveformPath().getBounds(), juce::Rectangle<float> (60.0f, 3.0f, 180.0f, 54.0f));

    // Gain 0 refreshes and still draws full height.
    rig.h.setParameter ("Gain", 0.0);
    rig.rb->getUpdater().deliverPendingEvent();
    EXPECT_FLOAT_EQ (rig.display.getWaveformPath().getBounds().getHeight(), 54.0f);

    const auto image = rig.display.createComponentSnapshot (rig.display.getLocalBounds());

    // Outside the grown box nothing is drawn.
    EXPECT_FALSE (test::anyPainted (image, { 0, 0, 55, 60 }));
    // The box ends at x 240; starting 5 pixels further on leaves room for what is drawn slightly
    // beyond it.
    EXPECT_FALSE (test::anyPainted (image, { 245, 0, 55, 60 }));
    EXPECT_TRUE (test::anyPainted (image, { 60, 3, 180, 54 }));
}

TEST (OscDisplayComponent, ASilentPathIsNotDrawn)
{
    OscDisplayRig rig;
    // With no background of its own, the display leaves the waveform as what can differ between
    // the snapshots.
    rig.display.setColour (RingBufferComponentBase::bgColour, juce::Colours::transparentBlack);
    rig.h.setParameter ("Mode", 9.0);
    rig.rb->getUpdater().deliverPendingEvent();

    EXPECT_FLOAT_EQ (rig.display.getWaveformPath().getBounds().getHeight(), 0.0f);
    const auto flat = rig.display.createComponentSnapshot (rig.display.getLocalBounds());

    rig.h.setParameter ("Mode", 0.0);
    rig.rb->getUpdater().deliverPendingEvent();
    const auto sine = rig.display.createComponentSnapshot (rig.display.getLocalBounds());

    EXPECT_FALSE (test::sameImages (flat, sine));
    // The flat line at mid-height is not painted as a path.
    EXPECT_FALSE (test::anyPainted (flat, { 80, 28, 140, 4 }));
}

TEST (OscDisplayComponent, WithoutBufferNothingIsBuilt)
{
    OscDisplay display;
    // With no buffer, refresh has to return early and leave the path empty; the paint below just
    // has to return.
    display.refresh();
    EXPECT_TRUE (display.getWaveformPath().isEmpty());
    test::paintComponent (display);
}

} // namespace
} // namespace taiv
