/*
 * Checks how a waveform display turns a broadcaster's table into a path and pixels. The display
 * gets the table when its path is rebuilt, either straight from the source or through a ring
 * buffer that the broadcaster is attached to. The source supplies a ramp from 0 to 1, so the
 * expected height at a pixel follows from its position.
 */
#include "widgets/data_editors/WaveformDisplayComponent.h"

#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

namespace taiv
{
namespace
{

struct RampBroadcaster : public WaveformComponent::Broadcaster
{
    RampBroadcaster()
    {
        for (int i = 0; i < 128; ++i)
            table[i] = (float) i / 127.0f;
    }

    // Hands out a pointer to its own array, so the values are valid only while the broadcaster
    // lives.
    void getWaveformTableValues (int, float const** values, int& numValues, float& normalizeValue) override
    {
        *values = table;
        numValues = 128;
        normalizeValue = 1.0f;
    }

    float table[128];
};

juce::Array<juce::Point<float>> waveformPoints (const juce::Path& p)
{
    juce::Array<juce::Point<float>> points;

    for (juce::Path::Iterator it (p); it.next();)
        points.add ({ it.x1, it.y1 });

    return points;
}

TEST (WaveformDisplayTest, OnePointPerPixelInterpolatingAcrossTheEnd)
{
    RampBroadcaster source;
    WaveformDisplayComponent display (&source, 0);
    display.setSize (256, 102);

    const auto points = waveformPoints (display.getPath());
    // 256 pixels over 128 values advance by half a value each. In a height of 102 the centre is 51
    // and full scale is 50, so value 1.0 lies at y = 1. The two extra points open and close the
    // path.
    ASSERT_EQ (points.size(), 1 + 256 + 1);

    // Pixel 255 sits at 127.5: half of value 127 (1.0) and half of value 0.
    EXPECT_NEAR (points[1 + 255].y, 0.5f * -100.0f * 0.5f + 51.0f, 1.0e-4f);
    EXPECT_NEAR (points[1 + 254].y, -(127.0f / 127.0f) * 50.0f + 51.0f, 1.0e-4f) << "pixel 254 is value 127";
    EXPECT_NEAR (points[1 + 1].y, -(0.5f / 127.0f) * 50.0f + 51.0f, 1.0e-4f) << "pixel 1 halfway to value 1";

    // Without interpolation pixel 255 takes value 127 alone, full scale, instead of the mean with
    // value 0.
    source.setInterpolationFlag (false);
    display.rebuildPath();
    EXPECT_NEAR (waveformPoints (display.getPath())[1 + 255].y, -50.0f + 51.0f, 1.0e-4f);
}

TEST (WaveformDisplayTest, BypassEmptiesThePathAndAGoneSourceKeepsIt)
{
    auto source = std::make_unique<RampBroadcaster>();
    WaveformDisplayComponent display (source.get(), 0);
    display.setSize (100, 50);
    EXPECT_FALSE (display.getPath().isEmpty());

    display.setBypassed (true);
    EXPECT_TRUE (display.getPath().isEmpty());
    display.setBypassed (false);
    EXPECT_FALSE (display.getPath().isEmpty());

    const auto before = display.getPath();
    source.reset();
    display.setSize (100, 50);
    // The size above is unchanged, which does not trigger a resize in JUCE, so the rebuild is
    // requested explicitly.
    display.rebuildPath();
    EXPECT_TRUE (display.getPath().isEmpty()) << "nothing is read from a gone source";
}

TEST (WaveformDisplayTest, ABroadcasterGivesItsRingBufferOneChannelOf128)
{
    RampBroadcaster source;
    SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
    rb->resizeBuffer (2, 8192);
    ASSERT_EQ (rb->getNumChannels(), 2);

    source.attachToComplexData (rb.get());
    EXPECT_EQ (rb->getNumChannels(), 1);
    EXPECT_EQ (rb->getBufferLength(), 128);

    // A display makes the buffer's copy the broadcaster's table.
    WaveformDisplayComponent display;
    display.setSize (128, 102);
    display.setComplexDataUIBase (rb.get());
    // A synchronous event makes the display read the table before the next line checks it.
    rb->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::ContentEdit, 0, juce::sendNotificationSync, true);
    EXPECT_FLOAT_EQ (rb->getReadBuffer().getSample (0, 127), 1.0f);
    EXPECT_NEAR (waveformPoints (display.getPath())[1 + 127].y, 1.0f, 1.0e-4f);

    auto path = rb->getPropertyObject()->createPath ({}, {}, { 0.0f, 0.0f, 100.0f, 50.0f });
    EXPECT_EQ (path.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 50.0f));

    source.detachFromComplexData (rb.get());
}

TEST (WaveformDisplayTest, PaintsTheFilledWave)
{
    RampBroadcaster source;
    WaveformDisplayComponent display (&source, 0);
    display.setSize (100, 50);
    display.setColour (RingBufferComponentBase::bgColour, juce::Colours::black);
    display.setColour (RingBufferComponentBase::fillColour, juce::Colours::green);

    const auto image = test::paintComponent (display);
    // The ramp stays low on the left, so the upper left is background. At x = 80 it is about 0.8,
    // near y = 6, so the area from y = 8 lies inside the fill.
    EXPECT_TRUE (test::areaIs (image, { 5, 2, 20, 10 }, juce::Colours::black));
    EXPECT_TRUE (test::areaIs (image, { 80, 8, 10, 10 }, juce::Colours::green));
}

} // namespace
} // namespace taiv
