/*
 * Checks how the sample map display draws a buffer's key and velocity zones as one path, and how a
 * double click clears them. ZoneProvider turns a reference string such as "{XYZ::Zones}two" into
 * zones without any audio files. Tests fill the buffer with setFromString() and pass a
 * ContentReplaced event to the display by hand before they read the new path.
 */
#include "MouseEvents.h"

#include "tests/support/MessageLoop.h"
#include "widgets/data_editors/SimpleSampleMapDisplay.h"

#include <gtest/gtest.h>

namespace taiv::test
{

namespace
{
/** Zones from the text after the wildcard: "full" one covering everything,
    "two" a low soft and a high loud one. */
struct ZoneProvider : public MultiChannelAudioBuffer::XYZProviderBase
{
    juce::Identifier getId() const override { return "Zones"; }

    // Any text other than "full" gives the two zones, and parsing never fails.
    bool parse (const juce::String& text, juce::Array<MultiChannelAudioBuffer::XYZItem>& items) override
    {
        const auto rest = text.fromFirstOccurrenceOf (getWildcard(), false, false);
        MultiChannelAudioBuffer::XYZItem item;
        item.data = new MultiChannelAudioBuffer::SampleReference();

        if (rest == "full")
        {
            item.keyRange = { 0, 128 };
            item.veloRange = { 0, 128 };
            items.add (item);
            return true;
        }

        // The item is reused for both zones, so they share one sample reference. Their ranges meet
        // at 64 without overlapping.
        item.keyRange = { 0, 64 };
        item.veloRange = { 0, 64 };
        items.add (item);
        item.keyRange = { 64, 128 };
        item.veloRange = { 64, 128 };
        items.add (item);
        return true;
    }

    MultiChannelAudioBuffer::DataProvider::Ptr getDataProvider() override { return nullptr; }
};

struct MapDisplayFixture : public ::testing::Test
{
    MapDisplayFixture()
    {
        // Must be registered before a test calls setFromString(), since the name "Zones" in the
        // reference selects this provider.
        buffer->registerXYZProvider ("Zones", [] (MultiChannelAudioBuffer&) -> MultiChannelAudioBuffer::XYZProviderBase*
                                     { return new ZoneProvider(); });
        display.setSize (134, 134); // a map area of 128 x 128
        display.setComplexDataUIBase (buffer.get());
    }

    ~MapDisplayFixture() override
    {
        // Detaches the display while it and the buffer both still exist, then lets pending
        // messages run out.
        display.setComplexDataUIBase (nullptr);
        pumpMessages();
    }

    MultiChannelAudioBuffer::Ptr buffer { new MultiChannelAudioBuffer() };
    SimpleSampleMapDisplay display;
};
} // namespace

TEST_F (MapDisplayFixture, AFullRangeZoneFillsTheAreaBarOnePixel)
{
    // A margin of 3 pixels on each side: 134 - 6 = 128, so one pixel per key and per velocity
    // step.
    EXPECT_EQ (display.getMapArea(), juce::Rectangle<float> (3.0f, 3.0f, 128.0f, 128.0f));
    EXPECT_TRUE (display.getMapPath().isEmpty());

    ASSERT_TRUE (buffer->setFromString ("{XYZ::Zones}full"));
    display.onComplexDataEvent (ComplexDataUIUpdaterBase::EventType::ContentReplaced, {});
    // The zone is drawn one pixel smaller on each side: 3 + 1 = 4 and 128 - 2 = 126.
    EXPECT_EQ (display.getMapPath().getBounds(), juce::Rectangle<float> (4.0f, 4.0f, 126.0f, 126.0f));

    // Painted: the zone is lighter than the frame around it.
    juce::Image image (juce::Image::ARGB, 134, 134, true);
    {
        // The inner scope ends the graphics context before the pixels are read.
        juce::Graphics g (image);
        display.paint (g);
    }

    EXPECT_GT (image.getPixelAt (67, 67).getBrightness(), image.getPixelAt (1, 67).getBrightness());
}

TEST_F (MapDisplayFixture, HighVelocitiesSitAtTheTopAndDisplayEventsChangeNothing)
{
    ASSERT_TRUE (buffer->setFromString ("{XYZ::Zones}two"));
    display.onComplexDataEvent (ComplexDataUIUpdaterBase::EventType::ContentReplaced, {});
    const auto bounds = display.getMapPath().getBounds();
    // Two diagonal zones have the same bounds as one full zone, so only the point checks below
    // tell them apart.
    EXPECT_EQ (bounds, juce::Rectangle<float> (4.0f, 4.0f, 126.0f, 126.0f));

    // The loud high zone is in the upper right quarter.
    EXPECT_TRUE (display.getMapPath().contains (100.0f, 20.0f));
    // Low keys with high velocities belong to neither zone, so the upper left quarter stays empty.
    EXPECT_FALSE (display.getMapPath().contains (20.0f, 20.0f));
    EXPECT_TRUE (display.getMapPath().contains (20.0f, 100.0f));

    display.setSize (10, 4); // smaller than the margins: no negative sizes
    // 10 - 6 = 4 for the width, while 4 - 6 = -2 for the height is held at 0.
    EXPECT_EQ (display.getMapArea().getWidth(), 4.0f);
    EXPECT_EQ (display.getMapArea().getHeight(), 0.0f);
}

TEST_F (MapDisplayFixture, ADoubleClickEmptiesTheSlot)
{
    ASSERT_TRUE (buffer->setFromString ("{XYZ::Zones}two"));
    ASSERT_EQ (buffer->getXYZItems().size(), 2);

    display.mouseDoubleClick (mouseEventAt (display, { 50.0f, 50.0f }, leftButton, { 50.0f, 50.0f }, 2));
    // The double click empties the buffer itself, at once; the path is checked after the event
    // below.
    EXPECT_EQ (buffer->getXYZItems().size(), 0);
    EXPECT_TRUE (buffer->getAsString().isEmpty());

    display.onComplexDataEvent (ComplexDataUIUpdaterBase::EventType::ContentReplaced, {});
    EXPECT_TRUE (display.getMapPath().isEmpty());

    // Without a buffer nothing happens.
    display.setComplexDataUIBase (nullptr);
    display.mouseDoubleClick (mouseEventAt (display, { 50.0f, 50.0f }, leftButton, { 50.0f, 50.0f }, 2));
    EXPECT_EQ (display.getBuffer(), nullptr);
}

} // namespace taiv::test
