/*
 * Four tests each run one audio-style body in a tight loop beside threads that resize, refill,
 * reload or re-register the same data object, while the test's own thread drives the updater's
 * tick by hand. AudioThread carries the loop and its heap-call count. Each test stops its editing
 * first, then calls finish(), and only after that join reads the count and the sum, which are
 * plain variables with no lock.
 */
#include "data/FilterDataObject.h"
#include "data/MultiChannelAudioBuffer.h"
#include "data/SliderPackData.h"
#include "data/Table.h"
#include "tests/data/objects/DataTestHelpers.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Where the audio thread meets the editing threads and the pooled tick. Built
// with -DTAIV_SANITIZE=thread these prove the hand-overs race-free; in every
// build they prove that the audio side never touches the heap.

namespace taiv
{
namespace
{

using EventType = ComplexDataUIUpdaterBase::EventType;

/** Runs the audio body until the editing side is done, counting its heap calls. */
struct AudioThread
{
    template <typename Body>
    explicit AudioThread (Body body)
        : thread ([this, body]
          {
              // Opened inside the thread function, so the cost of launching the thread stays out
              // of the count.
              test::ScopedAllocationCounter counter;
              int i = 0;

              // The floor of 100 passes holds even if done is set before the thread gets its first
              // turn, so a zero count never comes from an empty run.
              while (! done.load() || i < 100)
                  body (i++);

              heapCalls = counter.getNumHeapCalls();
              iterations = i;
          })
    {
    }

    // Must run before the object goes out of scope, since destroying a std::thread that is still
    // joinable ends the program. The join also makes heapCalls and iterations readable here.
    void finish()
    {
        done = true;
        thread.join();
    }

    // The thread is declared after these fields because members initialise in declaration order:
    // started earlier, it could use done before it exists or have its results overwritten by the
    // initialisers.
    std::atomic<bool> done { false };
    size_t heapCalls = 0;
    int iterations = 0;
    std::thread thread;
};

TEST (DataObjectThreads, PackReadsAndWritesMeetSwapsAndTheTick)
{
    test::ManualUpdater updater;
    SliderPackData pack (&updater);
    test::EventRecorder l;
    float sum = 0.0f;

    AudioThread audio ([&] (int i)
    {
        // The index runs to 19 whatever the size, so after a shrink to 8 sliders the indices 8 to
        // 19 lie past the end.
        pack.setValue (i % 20, 0.5f, juce::sendNotificationAsync);
        sum += pack.getValue (i % 20) + (float) pack.getNumSliders();
        pack.setDisplayedIndex (i % 16);
    });

    const juce::String texts[] = { "16..........5C...vO...f+.", "" };

    for (int round = 0; round < 200; ++round)
    {
        pack.setNumSliders (round % 2 == 0 ? 8 : 24);
        pack.setFromString (texts[round % 2]);

        // Joins at rounds 0, 10, 20 and leaves at 5, 15, 25; the last change, at round 195, is a
        // removal, so the recorder is off the list when it is destroyed.
        if (round % 10 == 0)
            pack.getUpdater().addEventListener (&l);
        else if (round % 10 == 5)
            pack.getUpdater().removeEventListener (&l);

        updater.tick();
    }

    audio.finish();
    EXPECT_EQ (audio.heapCalls, 0u);
    EXPECT_GT (sum, 0.0f);
}

TEST (DataObjectThreads, TableLookupsMeetRefillsAndTheTick)
{
    test::ManualUpdater updater;
    SampleLookupTable table;
    table.setGlobalUIUpdater (&updater);
    test::EventRecorder l;
    table.getUpdater().addEventListener (&l);
    float sum = 0.0f;

    AudioThread audio ([&] (int i) { sum += table.getInterpolatedValue ((double) (i % 100) / 100.0); });

    std::atomic<bool> editing { true };
    std::thread editor ([&]
    {
        const juce::String texts[] = { "36...............vO....+....9C...vO...f+.........vO", "" };

        for (int round = 0; round < 300; ++round)
            table.setFromString (texts[round % 2]);

        editing = false;
    });

    while (editing.load())
        updater.tick();

    editor.join();
    audio.finish();
    // With both threads joined, this last tick can deliver what was posted after the loop's final
    // one.
    updater.tick();

    EXPECT_EQ (audio.heapCalls, 0u);
    EXPECT_GT (l.count (EventType::DisplayValue), 0);
    EXPECT_GE (sum, 0.0f);
}

TEST (DataObjectThreads, PublishedCoefficientsMeetBroadcasterChanges)
{
    test::ManualUpdater updater;
    FilterDataObject filter;
    filter.setGlobalUIUpdater (&updater);
    filter.setSampleRate (44100.0);
    test::EventRecorder l;
    filter.getUpdater().addEventListener (&l);

    FilterDataObject::Broadcaster playing;
    filter.addBroadcaster (&playing);
    float sum = 0.0f;

    AudioThread audio ([&] (int i)
    {
        const float c = (float) (i % 7);
        filter.setCoefficients (&playing, { c, c, c, c, c });
        sum += filter.getCoefficients (0)[0];
    });

    std::atomic<bool> changing { true };
    std::thread changer ([&]
    {
        for (int round = 0; round < 300; ++round)
        {
            // Lives on this thread's stack for one round, so it has to be removed before the round
            // ends.
            FilterDataObject::Broadcaster other;
            filter.addBroadcaster (&other);
            filter.removeBroadcaster (&other);
        }

        changing = false;
    });

    while (changing.load())
    {
        updater.tick();
        // The playing broadcaster stays registered throughout, so the count holds at one or more
        // while the other comes and goes.
        EXPECT_GE (filter.getNumEntries(), 1);
    }

    changer.join();
    audio.finish();
    EXPECT_EQ (audio.heapCalls, 0u);
}

TEST (DataObjectThreads, AudioReadsMeetLoadsAndRanges)
{
    struct Provider : public MultiChannelAudioBuffer::DataProvider
    {
        MultiChannelAudioBuffer::SampleReference::Ptr loadFile (const juce::String& ref) override
        {
            MultiChannelAudioBuffer::SampleReference::Ptr r = new MultiChannelAudioBuffer::SampleReference (true, ref);
            // The reference text is the length: "500" gives two channels of 500 samples. setSize
            // leaves new memory unset, so the clear is what lets the test expect a sum of exactly
            // zero.
            r->buffer.setSize (2, ref.getIntValue());
            r->buffer.clear();
            return r;
        }
    };

    test::ManualUpdater updater;
    MultiChannelAudioBuffer buffer;
    buffer.setGlobalUIUpdater (&updater);
    buffer.setProvider (new Provider());
    test::EventRecorder l;
    buffer.getUpdater().addEventListener (&l);
    buffer.setFromString ("1000");
    float sum = 0.0f;

    AudioThread audio ([&] (int i)
    {
        // A try-lock never makes the audio side wait for a load; a pass that fails to get it skips
        // the read and still sends its event.
        const ReadWriteSpinLock::ScopedTryReadLock sl (buffer.getDataLock());

        if (sl.ok())
        {
            const auto& b = buffer.getBuffer();

            // Guards the modulo against a zero length; with 500 samples, pass 1203 reads index
            // 203.
            if (b.getNumSamples() > 0)
                sum += b.getReadPointer (0)[i % b.getNumSamples()];
        }

        buffer.getUpdater().sendEvent (EventType::DisplayValue, i, juce::sendNotificationAsync);
    });

    std::atomic<bool> loading { true };
    std::thread loader ([&]
    {
        for (int round = 0; round < 200; ++round)
        {
            buffer.setFromString (round % 2 == 0 ? "500" : "2000");
            buffer.setRange ({ 10, 300 });
        }

        loading = false;
    });

    while (loading.load())
        updater.tick();

    loader.join();
    audio.finish();
    EXPECT_EQ (audio.heapCalls, 0u);
    EXPECT_EQ (sum, 0.0f);
}

} // namespace
} // namespace taiv
