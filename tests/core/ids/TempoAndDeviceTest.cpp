/*
 * Checks the device names and the tempo table, which turns an index from 0 to 18 into a note
 * length. Factors count quarter notes, so index 5 (1/4, factor 1) is the base of the conversions,
 * and it is also the answer for unknown names.
 */
#include "core/ids/DeviceType.h"
#include "core/ids/TempoSyncer.h"

#include <gtest/gtest.h>

using taiv::TempoSyncer;

TEST (DeviceType, Names)
{
    // Both -1 and 0 give the desktop name, while 5 and -2, just outside the range, give an empty
    // string.
    const std::pair<int, const char*> cases[] = {
        { -1, "Desktop" }, { 0, "Desktop" }, { 1, "iPad" }, { 2, "iPadAUv3" }, { 3, "iPhone" },
        { 4, "iPhoneAUv3" }, { 5, "" }, { -2, "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (taiv::getDeviceTypeName (c.first), c.second) << c.first;
}

TEST (TempoSyncer, Table)
{
    TempoSyncer::fillTempoTable();

    const std::pair<const char*, float> entries[] = {
        { "1/1", 4.0f }, { "1/2D", 3.0f }, { "1/2", 2.0f }, { "1/2T", (float) (4.0 / 3.0) },
        { "1/4D", 1.5f }, { "1/4", 1.0f }, { "1/4T", (float) (2.0 / 3.0) }, { "1/8D", 0.75f },
        { "1/8", 0.5f }, { "1/8T", (float) (1.0 / 3.0) }, { "1/16D", 0.375f }, { "1/16", 0.25f },
        { "1/16T", (float) (1.0 / 6.0) }, { "1/32D", 0.1875f }, { "1/32", 0.125f },
        { "1/32T", (float) (1.0 / 12.0) }, { "1/64D", 0.09375f }, { "1/64", 0.0625f },
        { "1/64T", (float) (1.0 / 24.0) },
    };

    const auto names = TempoSyncer::getTempoNames();
    // Stops the test on a wrong size, because the loop below assumes 19 entries.
    ASSERT_EQ (names.size(), 19);

    for (int i = 0; i < 19; ++i)
    {
        EXPECT_EQ (names[i], entries[i].first);
        EXPECT_EQ (TempoSyncer::nameForTempo (i), entries[i].first);
        // Compared exactly, so the table must hold the same float as a double quotient rounded
        // once, such as (float) (4.0 / 3.0).
        EXPECT_EQ (TempoSyncer::factorForTempo (i), entries[i].second) << i;
    }

    for (int invalid : { 19, -1 })
    {
        EXPECT_EQ (TempoSyncer::nameForTempo (invalid), "Invalid");
        EXPECT_EQ (TempoSyncer::factorForTempo (invalid), 1.0f);
    }
}

TEST (TempoSyncer, NameLookup)
{
    // The fallback 5 is also the index of 1/4, so only the rows with other results prove that the
    // search finds its entry.
    const std::pair<const char*, int> cases[] = {
        { "1/4", 5 }, { "1/64T", 18 }, { "1/1", 0 }, { "", 5 }, { "1/4 ", 5 }, { "1/8D", 7 },
    };

    for (auto& c : cases)
        EXPECT_EQ (TempoSyncer::tempoForName (c.first), c.second) << c.first;
}

TEST (TempoSyncer, Conversions)
{
    struct Case
    {
        double bpm;
        int index;
        float milliseconds;
        float frequency;
    };

    // Milliseconds are 60000 / bpm * factor and frequency is 1000 / milliseconds: 90 bpm at index
    // 8 gives 666.67 * 0.5 = 333.33 ms, or 3 Hz. A bpm of 0 counts as 120.
    const Case cases[] = {
        { 120.0, 5, 500.0f, 2.0f },
        { 0.0, 5, 500.0f, 2.0f },
        { 120.0, 0, 2000.0f, 0.5f },
        { 90.0, 8, 333.33334f, 3.0f },
        { 0.0, 8, 250.0f, 4.0f },
    };

    for (auto& c : cases)
    {
        EXPECT_FLOAT_EQ (TempoSyncer::millisecondsForTempo (c.bpm, c.index), c.milliseconds) << c.bpm << " " << c.index;
        EXPECT_FLOAT_EQ (TempoSyncer::frequencyForTempo (c.bpm, c.index), c.frequency) << c.bpm << " " << c.index;
    }

    struct SampleCase
    {
        double bpm, sampleRate;
        int index, samples;
    };

    // Seconds times sample rate: 60 / 140 * 0.5 * 44100 = 9450.
    const SampleCase sampleCases[] = {
        { 120.0, 44100.0, 5, 22050 }, { 0.0, 44100.0, 0, 88200 },
        { 120.0, 48000.0, 18, 1000 }, { 140.0, 44100.0, 8, 9450 },
    };

    for (auto& c : sampleCases)
        EXPECT_EQ (TempoSyncer::samplesForTempo (c.bpm, c.sampleRate, c.index), c.samples) << c.bpm << " " << c.index;
}

TEST (TempoSyncer, NearestTempo)
{
    struct Case
    {
        double bpm, milliseconds;
        int expected;
    };

    // At 120 bpm, 1250 ms lies 250 ms from both 1/2D (1500) and 1/2 (1000), and the lower index
    // wins. Zero gives the shortest entry, but a far too long time gives 5 instead of the longest.
    const Case cases[] = {
        { 120.0, 500.0, 5 }, { 120.0, 333.0, 6 }, { 120.0, 0.0, 18 }, { 120.0, 1250.0, 1 },
        { 120.0, 1750.0, 0 }, { 120.0, 1000000.0, 5 }, { 0.0, 500.0, 5 },
    };

    for (auto& c : cases)
        EXPECT_EQ (TempoSyncer::nearestTempoForMilliseconds (c.bpm, c.milliseconds), c.expected)
            << c.bpm << " " << c.milliseconds;
}
