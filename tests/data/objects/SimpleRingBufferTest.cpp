/*
 * Checks a ring buffer that a writer fills and a display reads, together with its shape, write
 * index, count of samples since the last read, and events. write and writeValue wrap at the end of
 * the store; read copies the samples into a target, and the buffer's own handler for a
 * DisplayValue event copies them into the read buffer. Shapes from 64 kB up get no store until
 * somebody looks, so several tests compare watched with unwatched buffers. Property objects can
 * dictate the shape. The last test runs a writer against a thread that makes the store.
 */
#include "data/SimpleRingBuffer.h"
#include "tests/data/objects/DataTestHelpers.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <limits>
#include <thread>

#if JUCE_LINUX
 #include "tests/support/ResidentPages.h"
#endif

namespace taiv
{
namespace
{
using EventType = ComplexDataUIUpdaterBase::EventType;

// A shape of 64 kB or more comes back without a store here, a smaller one with it.
SimpleRingBuffer::Ptr makeBuffer (int channels, int length)
{
    SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
    rb->resizeBuffer (channels, length, true);
    return rb;
}

// A buffer someone looks at from the start, as a display would: it keeps
// every value written, whatever its size.
SimpleRingBuffer::Ptr makeWatchedBuffer (int channels, int length)
{
    auto rb = makeBuffer (channels, length);
    rb->materialise();
    return rb;
}

// The same writes into any buffer: blocks that wrap, fills and single values.
void writeSome (SimpleRingBuffer& rb, float value)
{
    // Moves the write index by 700 + 300 + 5 = 1005 samples in all. Two channels are passed even
    // to a buffer that has one.
    std::array<float, 700> block;
    block.fill (value);
    const float* p[] = { block.data(), block.data() };
    rb.write (p, 2, 700);
    rb.writeValue (value, 300);

    for (int i = 0; i < 5; ++i)
        rb.writeValue (value, 1);
}

std::vector<float> ramp (int n, float start)
{
    std::vector<float> v ((size_t) n);

    for (int i = 0; i < n; ++i)
        v[(size_t) i] = start + (float) i;

    return v;
}
} // namespace

TEST (SimpleRingBuffer, ANewBufferIsEmptyAndIgnoresWrites)
{
    SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
    EXPECT_EQ (rb->getNumChannels(), 0);
    EXPECT_EQ (rb->getBufferLength(), 0);
    EXPECT_EQ (rb->getSamplerate(), -1.0);
    EXPECT_TRUE (rb->isActive());
    EXPECT_EQ (rb->getPropertyObject()->getClassIndex(), 0);

    rb->writeValue (1.0, 1);
    rb->writeValue (1.0, 10);
    EXPECT_EQ (rb->getUpdater().getPendingEvent(), EventType::DisplayValue); // the property object's 0
    juce::AudioBuffer<float> target (1, 4);
    EXPECT_EQ (rb->read (target), 0);
}

TEST (SimpleRingBuffer, BaseSizesAreClampedAndSameShapeResizesAreSilent)
{
    struct Case { int channels, length, expectedChannels, expectedLength; };
    // With the base property object, channels are held to 1 or 2 and the length to 512 to 65536: {
    // 3, 100 } becomes { 2, 512 } and { 1, 100000 } becomes { 1, 65536 }.
    const Case cases[] = { { 3, 100, 2, 512 }, { 1, 100000, 1, 65536 }, { 0, 4096, 1, 4096 }, { 2, 1024, 2, 1024 } };

    for (auto& c : cases)
    {
        SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
        test::EventRecorder l;
        rb->getUpdater().addEventListener (&l);
        rb->resizeBuffer (c.channels, c.length, true);
        EXPECT_EQ (rb->getNumChannels(), c.expectedChannels);
        EXPECT_EQ (rb->getBufferLength(), c.expectedLength);
        EXPECT_EQ (rb->getReadBuffer().getNumSamples(), c.expectedLength);
        ASSERT_EQ (l.calls.size(), 2u);
        EXPECT_EQ (l.calls[0].first, (int) EventType::ContentReplaced);
        EXPECT_EQ (l.calls[1].first, (int) EventType::DisplayValue);

        rb->writeValue (0.5, 3);
        l.calls.clear();
        rb->resizeBuffer (c.expectedChannels, c.expectedLength, true);
        EXPECT_TRUE (l.calls.empty());
        // The index still at 3 shows that a resize to the shape already there leaves the writer's
        // position alone.
        EXPECT_EQ (rb->getWriteIndex(), 3);
        rb->getUpdater().removeEventListener (&l);
    }
}

TEST (SimpleRingBuffer, WritesWrapAndReadsComeOldestFirstFrom4096)
{
    auto rb = makeBuffer (1, 512);
    rb->writeValue (0.0, 400);
    auto data = ramp (300, 1.0f);
    const float* channels[] = { data.data() };
    const int before = rb->getNumAvailable();
    // From index 400 there is room for 112 values, so 1 to 112 fill 400 to 511 and 113 to 300 wrap
    // to 0 to 187. The index ends at 400 + 300 - 512 = 188.
    rb->write (channels, 1, 300);
    EXPECT_EQ (rb->getWriteIndex(), 188);
    EXPECT_EQ (rb->getNumAvailable(), before + 300);

    // Below 4096 samples the store comes in storage order.
    juce::AudioBuffer<float> copy (1, 512);
    rb->read (copy);
    EXPECT_EQ (copy.getSample (0, 400), 1.0f);
    EXPECT_EQ (copy.getSample (0, 511), 112.0f);
    EXPECT_EQ (copy.getSample (0, 0), 113.0f);
    EXPECT_EQ (copy.getSample (0, 187), 300.0f);

    // The two lengths stand on either side of the point where read changes its order, so whoever
    // uses the copy has to know the length to find the newest sample.
    for (int length : { 4096, 4095 })
    {
        auto big = makeBuffer (1, length);
        auto values = ramp (100, 1.0f);
        const float* p[] = { values.data() };
        big->write (p, 1, 100);
        juce::AudioBuffer<float> c (1, length);
        big->read (c);

        if (length == 4096)
        {
            // The 100 new values come last, at 3996 to 4095, behind the older zeros.
            EXPECT_EQ (c.getSample (0, 0), 0.0f);
            EXPECT_EQ (c.getSample (0, 4095 - 99), 1.0f);
            EXPECT_EQ (c.getSample (0, 4095), 100.0f);
        }
        else
        {
            EXPECT_EQ (c.getSample (0, 0), 1.0f);
            EXPECT_EQ (c.getSample (0, 99), 100.0f);
        }
    }
}

TEST (SimpleRingBuffer, BlockFillsWrapAndEndExactlyAtTheEnd)
{
    auto rb = makeBuffer (2, 512);
    rb->writeValue (0.0, 482);
    // Starts 30 samples before the end: 482 to 511 and then 0 to 69 are filled, which leaves the
    // index at 70.
    rb->writeValue (2.0, 100);
    EXPECT_EQ (rb->getWriteIndex(), 70);

    auto exact = makeBuffer (1, 512);
    exact->writeValue (1.0, 512);
    // An index left at 512 would point one past the store for the next write, so it has to be back
    // at 0 already.
    EXPECT_EQ (exact->getWriteIndex(), 0);
    exact->writeValue (3.0, 1);
    EXPECT_EQ (exact->getWriteIndex(), 1);

    juce::AudioBuffer<float> c (2, 512);
    rb->read (c);
    EXPECT_EQ (c.getSample (1, 511), 2.0f);
    EXPECT_EQ (c.getSample (1, 69), 2.0f);
    EXPECT_EQ (c.getSample (1, 70), 0.0f);
}

TEST (SimpleRingBuffer, WritesLongerThanTheBufferAreBoundedByItsLength)
{
    auto rb = makeBuffer (1, 512);
    rb->writeValue (0.25, 100000);
    // Samples are counted as written, not as kept, so the count may exceed the length.
    EXPECT_EQ (rb->getNumAvailable(), 100000);

    auto data = ramp (1300, 0.0f);
    const float* p[] = { data.data() };
    rb->write (p, 1, 1300);
    // Holds only for an index from 0 to 511.
    EXPECT_EQ (rb->getWriteIndex(), (rb->getWriteIndex() + 0) % 512);

    juce::AudioBuffer<float> c (1, 512);
    rb->read (c);

    // The last 512 samples survive, the newest just before the write position.
    const int w = rb->getWriteIndex();
    EXPECT_EQ (c.getSample (0, (w + 511) % 512), 1299.0f);
    // Of 0 to 1299 the values 788 to 1299 are left, and the oldest of them sits at the write
    // index.
    EXPECT_EQ (c.getSample (0, w), 1299.0f - 511.0f);
}

TEST (SimpleRingBuffer, WriteFromBufferTakesTheRestOfTheBlock)
{
    struct Case { int start, expected; };

    // The start is an offset in the block: from 100, 512 - 100 = 412 samples are taken. A start at
    // the block's end or below 0 takes none. The buffer is longer than the block, so nothing wraps
    // and the index equals the count.
    for (auto c : { Case { 0, 512 }, Case { 100, 412 }, Case { 512, 0 }, Case { -1, 0 } })
    {
        auto rb = makeBuffer (2, 1024);
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        rb->writeFromBuffer (block, c.start);
        EXPECT_EQ (rb->getNumAvailable(), c.expected) << c.start;
        EXPECT_EQ (rb->getWriteIndex(), c.expected) << c.start;
    }
}

TEST (SimpleRingBuffer, ReadsAreSanitisedAndCountSinceTheLastRead)
{
    auto rb = makeBuffer (1, 512);
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(), -0.0f, 0.5f };
    const float* p[] = { specials };
    rb->write (p, 1, 6);

    juce::AudioBuffer<float> c (1, 512);
    EXPECT_EQ (rb->read (c), 6);
    EXPECT_EQ (rb->read (c), 0);

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (c.getSample (0, i), 0.0f) << i;
        // Needed besides the comparison, because -0.0f == 0.0f is true.
        EXPECT_FALSE (std::signbit (c.getSample (0, i))) << i;
    }

    EXPECT_EQ (c.getSample (0, 5), 0.5f);
}

TEST (SimpleRingBuffer, ReadsAfterAClearOrAResizeGiveZeros)
{
    auto rb = makeBuffer (1, 512);
    rb->writeValue (0.5, 512);
    juce::AudioBuffer<float> c (1, 512);
    EXPECT_EQ (rb->read (c), 512);

    // A target that still holds the old values gets the cleared store's zeros.
    rb->clear();
    // The count is 0, yet the target is still written; a read that skipped the copy would leave
    // the old 0.5 in it.
    EXPECT_EQ (rb->read (c), 0);
    EXPECT_EQ (c.getMagnitude (0, 0, 512), 0.0f);

    // After a resize the read buffer holds zeros of the new shape, refreshed or not.
    rb->writeValue (0.5, 100);
    rb->resizeBuffer (2, 1024, true);
    auto refresh = [&rb] { rb->getUpdater().sendEvent (EventType::DisplayValue, 1.0, juce::sendNotificationSync, true); };
    refresh();
    ASSERT_EQ (rb->getReadBuffer().getNumChannels(), 2);
    EXPECT_EQ (rb->getReadBuffer().getMagnitude (0, 1024), 0.0f);

    rb->writeValue (0.25, 10);
    refresh();
    // The resize put the index back to 0, so the ten values lie at 0 to 9, on the second channel
    // too.
    EXPECT_EQ (rb->getReadBuffer().getSample (1, 9), 0.25f);
    EXPECT_EQ (rb->getReadBuffer().getSample (1, 10), 0.0f);
}

TEST (SimpleRingBuffer, SingleWritesNotifyOnceEvery1025)
{
    auto rb = makeBuffer (1, 2048);
    rb->clear();
    test::ManualUpdater updater;
    rb->setGlobalUIUpdater (&updater);
    updater.tick(); // deliver what the resize left pending

    int deliveries = 0;
    test::EventRecorder l;
    l.onEvent = [&] (EventType t, const juce::var&) { deliveries += t == EventType::DisplayValue ? 1 : 0; };
    rb->getUpdater().addEventListener (&l);

    for (int i = 0; i < 1024; ++i)
        rb->writeValue (0.1, 1);

    EXPECT_EQ (rb->getUpdater().getPendingEvent(), EventType::Idle);
    // The 1025th single write since the clear, and the first to leave an event.
    rb->writeValue (0.1, 1);
    EXPECT_EQ (rb->getUpdater().getPendingEvent(), EventType::DisplayValue);

    updater.tick();
    EXPECT_EQ (deliveries, 1);
    // 1025 values lie at 0 to 1024, and a length of 2048 is read in storage order, so index 1024
    // holds the newest.
    EXPECT_EQ (rb->getReadBuffer().getSample (0, 1024), 0.1f); // refreshed before the display heard of it
    rb->getUpdater().removeEventListener (&l);
    rb->setGlobalUIUpdater (nullptr);
}

TEST (SimpleRingBuffer, DeferredEventsMergeAndTheHigherTypeWins)
{
    auto rb = makeBuffer (1, 512);
    test::ManualUpdater updater;
    rb->setGlobalUIUpdater (&updater);
    updater.tick();

    test::EventRecorder l;
    rb->getUpdater().addEventListener (&l);

    rb->writeValue (0.5, 10);
    rb->getUpdater().sendEvent (EventType::ContentReplaced, 3);
    // A DisplayValue after the ContentReplaced must not lower what is pending, or listeners would
    // miss the new contents.
    rb->writeValue (0.5, 10);
    EXPECT_EQ (rb->getUpdater().getPendingEvent(), EventType::ContentReplaced);

    updater.tick();
    ASSERT_FALSE (l.calls.empty());
    EXPECT_EQ (l.calls[0].first, (int) EventType::ContentReplaced);
    EXPECT_EQ (rb->getUpdater().getPendingEvent(), EventType::Idle);

    rb->getUpdater().removeEventListener (&l);
    rb->setGlobalUIUpdater (nullptr);
}

TEST (SimpleRingBuffer, PropertyObjectsFixTheShape)
{
    struct Case { int classIndex, channels, length; };
    // All start from 2 x 2000. Index 0 keeps that, and so does the unknown 77, which falls back to
    // the object of index 0. Lengths such as 9 and 256 show that a type may go below the 512 of
    // the base object.
    const Case cases[] = { { 1000, 1, 65536 }, { 2001, 1, 1024 }, { 2002, 1, 9 }, { 3001, 1, 2048 }, { 3002, 2, 2000 },
                           { 3003, 2, 2000 }, { 9000, 1, 256 }, { 0, 2, 2000 }, { 77, 2, 2000 } };

    for (auto& c : cases)
    {
        // The size rules of the stand-ins: where the analysers' real objects
        // are linked into the program (a shared engine), they answer instead.
        if (c.classIndex != 0 && SimpleRingBuffer::isPropertyObjectTypeRegistered (c.classIndex))
            continue;

        auto rb = makeBuffer (2, 2000);
        test::EventRecorder l;
        rb->getUpdater().addEventListener (&l);
        rb->setRequestedClassIndex (c.classIndex);
        rb->createPropertyObjectForType();
        EXPECT_EQ (rb->getNumChannels(), c.channels) << c.classIndex;
        EXPECT_EQ (rb->getBufferLength(), c.length) << c.classIndex;
        EXPECT_EQ (rb->getPropertyObject()->getClassIndex(), c.classIndex == 77 ? 0 : c.classIndex);
        EXPECT_EQ (rb->getPropertyObject()->isPlotterProperty(), c.classIndex == 1000);
        rb->getUpdater().removeEventListener (&l);
    }

    // The plotter's object on a 2 x 512 buffer: 1 x 65536, cleared, announced.
    auto rb = makeBuffer (2, 512);
    // Moves the index to 10, so the 0 below shows that the change of shape restarted it.
    rb->writeValue (1.0, 10);
    test::EventRecorder l;
    rb->getUpdater().addEventListener (&l);
    rb->setPropertyObject (new ModPlotterPropertyObject());
    EXPECT_EQ (rb->getNumChannels(), 1);
    EXPECT_EQ (rb->getBufferLength(), 65536);
    EXPECT_EQ (rb->getWriteIndex(), 0);
    EXPECT_EQ (l.count (EventType::ContentReplaced), 1);
    rb->getUpdater().removeEventListener (&l);
}

TEST (SimpleRingBuffer, BasePropertyObjectValidatesAndResizes)
{
    SimpleRingBuffer::PropertyObject p;
    struct Case { const char* id; int in, out; bool ok; };
    // validateInt corrects the value in place and returns true only when it was fine already: 100
    // becomes 512 and gives false. An id it does not know gives false and leaves the value as it
    // is.
    const Case cases[] = { { "BufferLength", 512, 512, true }, { "BufferLength", 100, 512, false },
                           { "BufferLength", 70000, 65536, false }, { "NumChannels", 0, 1, false },
                           { "NumChannels", 2, 2, true }, { "NumChannels", 5, 2, false }, { "Other", 5, 5, false } };

    for (auto& c : cases)
    {
        int v = c.in;
        EXPECT_EQ (p.validateInt (c.id, v), c.ok) << c.id << " " << c.in;
        EXPECT_EQ (v, c.out);
    }

    auto rb = makeBuffer (1, 1024);
    auto po = rb->getPropertyObject();
    EXPECT_EQ ((int) po->getProperty ("BufferLength"), 1024);
    po->setProperty ("NumChannels", 2);
    po->setProperty ("BufferLength", 2048);
    EXPECT_EQ (rb->getNumChannels(), 2);
    EXPECT_EQ (rb->getBufferLength(), 2048);
    EXPECT_TRUE (po->getProperty ("Other").isVoid());
}

TEST (SimpleRingBuffer, WritingAllocatesNothing)
{
    // 2 x 4096 floats are 32 kB, below the size where the store is deferred, so the writes
    // measured here reach a real store.
    auto rb = makeBuffer (2, 4096);
    std::vector<float> data (512, 0.5f);
    const float* p[] = { data.data(), data.data() };

    test::ScopedAllocationCounter counter;
    rb->write (p, 2, 512);
    rb->writeValue (0.3, 1);
    rb->writeValue (0.3, 512);
    EXPECT_EQ (counter.getNumAllocations(), 0);
}

//==============================================================================
TEST (SimpleRingBuffer, AnUnwatchedBufferHoldsNoStoreYetCountsAsAWatchedOne)
{
    // From 64 kB of store on; smaller ones take theirs at once.
    struct Case { int channels, length; };
    // The first two are exactly 65536 bytes, the smallest size that defers: 16384 x 4 and 2 x 8192
    // x 4.
    const Case cases[] = { { 1, 16384 }, { 2, 8192 }, { 1, 65536 } };

    for (auto& c : cases)
    {
        auto unwatched = makeBuffer (c.channels, c.length);
        auto watched = makeWatchedBuffer (c.channels, c.length);
        EXPECT_TRUE (SimpleRingBuffer::defersStore (c.channels, c.length));

        {
            test::ScopedAllocationCounter counter;
            writeSome (*unwatched, 0.5f);
            EXPECT_EQ (counter.getNumAllocations(), 0) << c.length;
        }

        writeSome (*watched, 0.5f);

        EXPECT_FALSE (unwatched->holdsStore()) << c.length;
        EXPECT_EQ (unwatched->getNumChannels(), c.channels);
        EXPECT_EQ (unwatched->getBufferLength(), c.length);
        EXPECT_EQ ((int) unwatched->getPropertyObject()->getProperty (SimpleRingBuffer::BufferLength), c.length);
        // The bookkeeping goes on without a store, so a display that arrives late finds the index
        // where the written samples would have put it.
        EXPECT_EQ (unwatched->getWriteIndex(), watched->getWriteIndex()) << c.length;
        EXPECT_EQ (unwatched->getNumAvailable(), watched->getNumAvailable()) << c.length;

        // Its own event handler only takes the count, as a read would.
        unwatched->getUpdater().sendEvent (EventType::DisplayValue, 1.0, juce::sendNotificationSync, true);
        EXPECT_EQ (unwatched->getNumAvailable(), 0);
        EXPECT_FALSE (unwatched->holdsStore());

        // A resize or a clear of an unwatched buffer gives it no store either.
        unwatched->resizeBuffer (2, 32768, true);
        unwatched->clear();
        EXPECT_EQ (unwatched->getBufferLength(), 32768);
        EXPECT_FALSE (unwatched->holdsStore());
    }

    // A small shape takes its store at once, and gives it back when it grows.
    auto rb = makeBuffer (1, 1024);
    EXPECT_FALSE (SimpleRingBuffer::defersStore (1, 1024));
    EXPECT_TRUE (rb->holdsStore());
    rb->writeValue (0.5, 10);
    juce::AudioBuffer<float> copy (1, 1024);
    rb->read (copy);
    EXPECT_EQ (copy.getSample (0, 9), 0.5f);

    // Nobody reads this one, so only its small shape gave it a store. A buffer that had been
    // looked at would keep one after growing too.
    SimpleRingBuffer::Ptr growing (new SimpleRingBuffer());
    growing->resizeBuffer (1, 1024, true);
    ASSERT_TRUE (growing->holdsStore());
    growing->setPropertyObject (new ModPlotterPropertyObject());
    EXPECT_FALSE (growing->holdsStore());
}

TEST (SimpleRingBuffer, EveryLookGivesTheStoreFromZerosAndLaterWritesShow)
{
    struct Look { const char* name; std::function<void (SimpleRingBuffer&)> look; };
    // Each entry is the first look at an otherwise unwatched buffer. The cast picks the const
    // getReadBuffer, so that overload has to make the store as well, and the outside read does it
    // with a target of only 16 samples.
    const Look looks[] = {
        { "read buffer", [] (SimpleRingBuffer& b) { b.getReadBuffer(); } },
        { "const read buffer", [] (SimpleRingBuffer& b) { static_cast<const SimpleRingBuffer&> (b).getReadBuffer(); } },
        { "store", [] (SimpleRingBuffer& b) { b.getWriteBuffer(); } },
        { "outside read", [] (SimpleRingBuffer& b) { juce::AudioBuffer<float> t (1, 16); b.read (t); } },
        { "materialise", [] (SimpleRingBuffer& b) { b.materialise(); } },
    };

    constexpr int length = 16384;

    for (auto& l : looks)
    {
        auto rb = makeBuffer (1, length);
        writeSome (*rb, 0.75f);
        const int position = rb->getWriteIndex();
        test::EventRecorder events;
        rb->getUpdater().addEventListener (&events);

        l.look (*rb);
        ASSERT_TRUE (rb->holdsStore()) << l.name;
        EXPECT_TRUE (events.calls.empty()) << l.name << ": no event of its own";
        // Making the store keeps the writer's position of 1005 but not the 0.75 written before it,
        // so a display sees only what is written from its first look on.
        EXPECT_EQ (rb->getWriteIndex(), position) << l.name;
        EXPECT_EQ (rb->getBufferLength(), length);
        ASSERT_EQ (rb->getReadBuffer().getNumSamples(), length) << l.name;
        EXPECT_EQ (rb->getWriteBuffer().getMagnitude (0, 0, length), 0.0f) << l.name << ": what nobody kept is zeros";

        // Written after the look: in the next read, oldest first.
        rb->writeValue (0.25, 10);
        juce::AudioBuffer<float> copy (1, length);
        rb->read (copy);
        // A length of 16384 is read oldest first, so the ten new values are at 16374 to 16383 and
        // 16373 is still zero.
        EXPECT_EQ (copy.getSample (0, length - 1), 0.25f) << l.name;
        EXPECT_EQ (copy.getSample (0, length - 10), 0.25f) << l.name;
        EXPECT_EQ (copy.getSample (0, length - 11), 0.0f) << l.name;

        // The own event handler refreshes the read buffer as before.
        rb->writeValue (0.5, 1);
        rb->getUpdater().sendEvent (EventType::DisplayValue, 1.0, juce::sendNotificationSync, true);
        EXPECT_EQ (rb->getReadBuffer().getSample (0, length - 1), 0.5f) << l.name;
        rb->getUpdater().removeEventListener (&events);
    }
}

TEST (SimpleRingBuffer, AWatchedBufferStaysWatchedThroughResizesAndNewPropertyObjects)
{
    // This 4 kB shape has a store anyway. materialise also marks the buffer as watched, and the
    // 256 kB plotter shape below depends on that to get one.
    auto rb = makeWatchedBuffer (2, 512);
    rb->resizeBuffer (1, 2048, true);
    EXPECT_TRUE (rb->holdsStore());
    EXPECT_EQ (rb->getWriteBuffer().getNumSamples(), 2048);
    EXPECT_EQ (rb->getWriteBuffer().getNumChannels(), 1);

    rb->setPropertyObject (new ModPlotterPropertyObject());
    EXPECT_TRUE (rb->holdsStore());
    EXPECT_EQ (rb->getWriteBuffer().getNumSamples(), 65536);
    EXPECT_EQ (rb->getReadBuffer().getNumSamples(), 65536);

    rb->writeValue (0.5, 3);
    juce::AudioBuffer<float> copy (1, 65536);
    rb->read (copy);
    EXPECT_EQ (copy.getSample (0, 65535), 0.5f);
}

#if JUCE_LINUX
TEST (SimpleRingBuffer, AWatchedButUnwrittenPlotterStoreTakesNoPages)
{
    SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
    rb->setPropertyObject (new ModPlotterPropertyObject());
    rb->materialise();
    const float* store = rb->getWriteBuffer().getReadPointer (0);
    const auto bytes = sizeof (float) * 65536;
    // A page becomes resident once it is touched, so filling the new store with zeros by hand
    // would already show here.
    EXPECT_EQ (test::residentPages (store, bytes), 0u) << "made, nothing written";

    // Reads and clears of a store nothing wrote leave it untouched too.
    rb->getUpdater().sendEvent (EventType::DisplayValue, 1.0, juce::sendNotificationSync, true);
    rb->clear();
    EXPECT_EQ (test::residentPages (store, bytes), 0u);

    // 100 floats are 400 bytes at the front of the store, so of its 262144 bytes one page is
    // touched.
    rb->writeValue (0.5, 100);
    EXPECT_EQ (test::residentPages (store, bytes), 1u) << "the page written";
}
#endif

TEST (SimpleRingBuffer, AWriterAndAThreadThatMaterialisesNeverMeetInTheStore)
{
    for (int round = 0; round < 20; ++round)
    {
        // 2 x 8192 is large enough to be deferred, so materialise has to put a store in place
        // while the writer is running.
        auto rb = makeBuffer (2, 8192);
        std::atomic<bool> stop { false };
        std::atomic<int> blocksWritten { 0 };

        std::thread writer ([&]
        {
            std::vector<float> block (64, 0.5f);
            const float* p[] = { block.data(), block.data() };

            while (! stop.load())
            {
                rb->write (p, 2, 64);
                rb->writeValue (0.5, 1);
                blocksWritten.fetch_add (1);
            }
        });

        // Waits until the writer is certainly in its loop; otherwise the store could be made
        // before the first write and the two would not overlap.
        while (blocksWritten.load() < 10)
            std::this_thread::yield();

        rb->materialise();
        ASSERT_TRUE (rb->holdsStore());

        // Once materialised, the writer's blocks arrive in the store.
        const int seen = blocksWritten.load();

        // 200 more passes of 65 samples are 13000, more than the 8192 the buffer holds, so the
        // zeros the store began with are overwritten.
        while (blocksWritten.load() < seen + 200)
            std::this_thread::yield();

        stop = true;
        writer.join();

        juce::AudioBuffer<float> copy (2, 8192);
        rb->read (copy);
        EXPECT_EQ (copy.getSample (0, 8191), 0.5f) << round;
        EXPECT_EQ (copy.getSample (1, 8191), 0.5f) << round;
    }
}

} // namespace taiv
