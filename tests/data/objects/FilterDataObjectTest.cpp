/*
 * Checks an object that holds one set of five coefficients per registered filter plus a sample
 * rate, and reports changes through its updater. Filters are known by address: addBroadcaster
 * gives one a slot, setCoefficients fills that slot and getCoefficients reads it by index. Each
 * test builds its own object, and the one on the rate installs a ManualUpdater so that an event
 * stays pending until tick.
 */
#include "data/FilterDataObject.h"
#include "tests/data/objects/DataTestHelpers.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <thread>

namespace taiv
{
namespace
{

using EventType = ComplexDataUIUpdaterBase::EventType;
using Coefficients = FilterDataObject::Coefficients;

const Coefficients zeros {};

// Five consecutive values, so coefficients (3) is 3, 4, 5, 6, 7. Different bases give different
// sets, which shows whose data a slot holds.
Coefficients coefficients (float base)
{
    return { base, base + 1, base + 2, base + 3, base + 4 };
}

TEST (FilterDataObject, ANewObjectIsEmpty)
{
    FilterDataObject f;
    EXPECT_EQ (f.getNumEntries(), 0);
    EXPECT_EQ (f.getSampleRate(), -1.0);
    EXPECT_EQ (f.getAsString(), "");
    EXPECT_TRUE (f.setFromString ("anything"));
    EXPECT_EQ (f.getNumEntries(), 0);
}

TEST (FilterDataObject, CoefficientsOfRegisteredFilters)
{
    FilterDataObject f;
    FilterDataObject::Broadcaster a, b, c, stranger;
    test::EventRecorder l;
    f.getUpdater().addEventListener (&l);

    EXPECT_TRUE (f.addBroadcaster (&a));
    EXPECT_FALSE (f.addBroadcaster (&a));
    f.addBroadcaster (&b);
    f.addBroadcaster (&c);
    EXPECT_EQ (f.getNumEntries(), 3);

    f.setCoefficients (&a, coefficients (1));
    f.setCoefficients (&c, coefficients (3));
    f.setCoefficients (&stranger, coefficients (9));
    EXPECT_TRUE (l.calls.empty()); // no rate yet: no event

    struct Case { int index; Coefficients expected; };

    // b is registered but was never given a set, so index 1 reads zeros just like an index past
    // the end. The stranger's 9 shows up nowhere.
    for (const auto& cs : { Case { 0, coefficients (1) }, Case { 1, zeros }, Case { 2, coefficients (3) },
                            Case { 3, zeros }, Case { -1, zeros }, Case { 255, zeros }, Case { 1000, zeros } })
        EXPECT_EQ (f.getCoefficients (cs.index), cs.expected) << cs.index;

    // b keeps index 1 while c goes from 2 to 0, so an index must not be kept across a removal.
    f.removeBroadcaster (&a);
    EXPECT_EQ (f.getNumEntries(), 2);
    EXPECT_EQ (f.getCoefficients (0), coefficients (3)); // the last moved into the first place

    f.removeBroadcaster (&stranger);
    EXPECT_EQ (f.getNumEntries(), 2);
}

TEST (FilterDataObject, TheRateIsTheDisplayValue)
{
    test::ManualUpdater updater;
    FilterDataObject f;
    f.setGlobalUIUpdater (&updater);
    FilterDataObject::Broadcaster a;
    f.addBroadcaster (&a);
    test::EventRecorder l;
    f.getUpdater().addEventListener (&l);

    f.setSampleRate (44100.0);
    EXPECT_TRUE (l.calls.empty());
    EXPECT_EQ (f.getUpdater().getPendingEvent(), EventType::DisplayValue);
    updater.tick();
    EXPECT_EQ (l.calls, (std::vector<std::pair<int, juce::var>> { { 1, 44100.0 } }));

    f.setSampleRate (44100.0); // the same rate: nothing
    EXPECT_EQ (f.getUpdater().getPendingEvent(), EventType::Idle);

    // On the message thread at once, elsewhere pending.
    l.calls.clear();
    f.setCoefficients (&a, coefficients (1));
    EXPECT_EQ (l.calls.size(), 1u);

    std::thread worker ([&] { f.setCoefficients (&a, coefficients (2)); });
    // The join makes it certain that the worker has finished before the recorder is read without
    // its lock.
    worker.join();
    EXPECT_EQ (l.calls.size(), 1u);
    EXPECT_EQ (f.getUpdater().getPendingEvent(), EventType::DisplayValue);
    EXPECT_FLOAT_EQ (f.getUpdater().getLastDisplayValue(), 44100.0f);
}

TEST (FilterDataObject, At255FiltersAFurtherOneIsRefused)
{
    FilterDataObject f;
    // Held by pointer, so a filter's address stays the same while the vector grows.
    std::vector<std::unique_ptr<FilterDataObject::Broadcaster>> filters;

    for (int i = 0; i < 256; ++i)
    {
        filters.push_back (std::make_unique<FilterDataObject::Broadcaster>());
        EXPECT_EQ (f.addBroadcaster (filters.back().get()), i < 255) << i;
    }

    EXPECT_EQ (f.getNumEntries(), 255);

    f.setCoefficients (filters.back().get(), coefficients (1));
    f.removeBroadcaster (filters.back().get()); // uncounted: nothing happens
    EXPECT_EQ (f.getNumEntries(), 255);

    for (int i = 0; i < 255; ++i)
        EXPECT_EQ (f.getCoefficients (i), zeros) << i;
}

TEST (FilterDataObject, PublishingNeverAllocates)
{
    FilterDataObject f;
    FilterDataObject::Broadcaster a;
    f.addBroadcaster (&a);
    // Without a rate no event is sent, so it is set first to have the loop cover the notification
    // as well.
    f.setSampleRate (48000.0);
    float sum = 0.0f;

    std::thread audio ([&]
    {
        test::ScopedAllocationCounter counter;

        for (int i = 0; i < 100; ++i)
        {
            f.setCoefficients (&a, coefficients ((float) i));
            // Adds 0 + 1 + ... + 99 = 4950, which shows that the sets written were read back.
            sum += f.getCoefficients (0)[0];
        }

        EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    });

    audio.join();
    EXPECT_GT (sum, 0.0f);
}

} // namespace
} // namespace taiv
