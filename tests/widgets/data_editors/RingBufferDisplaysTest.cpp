#include "widgets/data_editors/RingBufferComponentBase.h"

#include "data/Table.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace taiv
{
namespace
{

using EventType = ComplexDataUIUpdaterBase::EventType;

/** The points of a path in order (start and line ends). */
juce::Array<juce::Point<float>> pointsOf (const juce::Path& p)
{
    juce::Array<juce::Point<float>> points;
    juce::Path::Iterator it (p);

    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.add ({ it.x1, it.y1 });

    return points;
}

SimpleRingBuffer::Ptr makePlotterBuffer()
{
    SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
    rb->setPropertyObject (new ModPlotterPropertyObject());
    EXPECT_EQ (rb->getBufferLength(), 65536);
    return rb;
}

/** Writes the whole buffer, then lets the buffer copy it and the displays hear of it. */
void fillAndNotify (SimpleRingBuffer& rb, const std::function<float (int)>& valueAt)
{
    juce::AudioBuffer<float> block (1, rb.getBufferLength());

    for (int i = 0; i < block.getNumSamples(); ++i)
        block.setSample (0, i, valueAt (i));

    rb.write (block.getArrayOfReadPointers(), 1, block.getNumSamples());
    rb.getUpdater().sendEvent (EventType::ContentEdit, 0, juce::sendNotificationSync, true);
}

struct CountingPlotter : public ModPlotter
{
    void refresh() override
    {
        ++refreshes;
        ModPlotter::refresh();
    }

    int refreshes = 0;
};

TEST (ModPlotterTest, EveryPixelColumnIsThePeakOfItsChunk)
{
    auto rb = makePlotterBuffer();
    ModPlotter plotter;
    plotter.setSize (260, 84);
    plotter.setComplexDataUIBase (rb.get());

    // Chunk k of 256 samples peaks at k / 256, with a negative sample carrying it.
    fillAndNotify (*rb, [] (int i) { return (i % 256 == 7) ? -(float) (i / 256) / 256.0f : 0.0f; });

    const auto points = pointsOf (plotter.getPath());
    ASSERT_EQ (points.size(), 1 + 257 + 1);
    EXPECT_EQ (points[0], juce::Point<float> (2.0f, 82.0f));

    for (int x : { 0, 1, 100, 255 })
        EXPECT_NEAR (points[1 + x].y, 80.0f - (float) x / 256.0f * 80.0f + 2.0f, 1.0e-3f) << x;

    EXPECT_EQ (points[1 + 256], juce::Point<float> (258.0f, 82.0f)) << "no samples left for the last column";
    EXPECT_EQ (points.getLast(), juce::Point<float> (258.0f, 82.0f));
    EXPECT_EQ (plotter.getColumns().getNumRectangles(), 255);
    EXPECT_EQ (plotter.getDefinedBounds(), juce::Rectangle<int> (0, 0, 256, 80));
}

TEST (ModPlotterTest, ValuesAreClampedAndNaNDrawsAsZero)
{
    auto rb = makePlotterBuffer();
    ModPlotter plotter;
    plotter.setSize (6, 84); // two columns of 32768 samples

    plotter.setComplexDataUIBase (rb.get());
    fillAndNotify (*rb, [] (int i) { return i < 32768 ? -3.0f : std::numeric_limits<float>::quiet_NaN(); });

    const auto points = pointsOf (plotter.getPath());
    ASSERT_EQ (points.size(), 1 + 3 + 1);
    EXPECT_FLOAT_EQ (points[1].y, 2.0f) << "magnitude 3 reaches the top";
    EXPECT_FLOAT_EQ (points[2].y, 82.0f) << "NaN sits on the bottom";
}

TEST (ModPlotterTest, AClearBufferDrawsAFlatLineWithoutColumns)
{
    auto rb = makePlotterBuffer();
    ModPlotter plotter;
    plotter.setSize (104, 44);
    plotter.setComplexDataUIBase (rb.get());
    rb->getUpdater().sendEvent (EventType::ContentReplaced, 0, juce::sendNotificationSync, true);

    for (auto p : pointsOf (plotter.getPath()))
        EXPECT_FLOAT_EQ (p.y, 42.0f);

    EXPECT_EQ (plotter.getColumns().getNumRectangles(), 0);

    // 4 pixels wide: one column holding the whole buffer.
    plotter.setSize (4, 44);
    fillAndNotify (*rb, [] (int i) { return i == 65535 ? 0.5f : 0.0f; });
    EXPECT_NEAR (pointsOf (plotter.getPath())[1].y, 22.0f, 1.0e-4f);
}

TEST (ModPlotterTest, APlotterConnectingToAnUnwatchedBufferStartsFlatAndThenShowsTheCurve)
{
    // Written by its node while nobody looked: nothing of that was kept.
    auto rb = makePlotterBuffer();
    rb->writeValue (0.75, 30000);
    ASSERT_FALSE (rb->holdsStore());

    ModPlotter plotter;
    plotter.setSize (104, 44);
    plotter.setComplexDataUIBase (rb.get());
    EXPECT_TRUE (rb->holdsStore());

    for (auto p : pointsOf (plotter.getPath()))
        EXPECT_FLOAT_EQ (p.y, 42.0f);

    // What is written from now on reaches the plot with the next event.
    rb->writeValue (0.5, 65536);
    rb->getUpdater().deliverPendingEvent();
    const auto points = pointsOf (plotter.getPath());
    ASSERT_GT (points.size(), 50);
    EXPECT_NEAR (points[50].y, 22.0f, 1.0e-4f);
}

TEST (ModPlotterTest, ATableDisconnectsAndStillRefreshes)
{
    auto rb = makePlotterBuffer();
    SampleLookupTable::Ptr table (new SampleLookupTable());
    CountingPlotter plotter;
    plotter.setComplexDataUIBase (rb.get());
    EXPECT_EQ (plotter.refreshes, 1);
    EXPECT_EQ (rb->getUpdater().getNumListeners(), 2);

    plotter.setComplexDataUIBase (table.get());
    EXPECT_EQ (plotter.refreshes, 2);
    EXPECT_EQ (plotter.getRingBuffer(), nullptr);
    EXPECT_EQ (rb->getUpdater().getNumListeners(), 1);
}

TEST (ModPlotterTest, PaintsBackgroundAndFilledPeaks)
{
    auto rb = makePlotterBuffer();
    ModPlotter plotter;
    plotter.setSize (104, 44);
    plotter.setColour (ModPlotter::backgroundColour, juce::Colours::black);
    plotter.setColour (ModPlotter::pathColour, juce::Colours::yellow);
    plotter.setComplexDataUIBase (rb.get());
    fillAndNotify (*rb, [] (int) { return 0.5f; });

    const auto image = test::paintComponent (plotter);
    EXPECT_TRUE (test::areaIs (image, { 5, 2, 90, 15 }, juce::Colours::black));
    EXPECT_TRUE (test::areaIs (image, { 5, 25, 90, 15 }, juce::Colours::yellow));

    EXPECT_EQ (plotter.getDisplayColour (12), juce::Colours::black);
    EXPECT_EQ (plotter.getDisplayColour (14).getARGB(), 0x4c000000u);
    EXPECT_EQ (plotter.getDisplayColour (3), juce::Colours::transparentBlack);
}

/** A plotter that notes where each refresh ran and the length it saw. */
struct ThreadNotingPlotter : public ModPlotter
{
    void refresh() override
    {
        const bool onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        (onMessageThread ? refreshesOnMessageThread : refreshesElsewhere).fetch_add (1);

        if (auto* b = getRingBuffer())
            lengthSeen = b->getReadBuffer().getNumSamples();

        ModPlotter::refresh();
    }

    std::atomic<int> refreshesOnMessageThread { 0 }, refreshesElsewhere { 0 }, lengthSeen { -1 };
};

/** Any other listener of the buffer (a network's data slot, a script reference). */
struct EventRecorder : public ComplexDataUIUpdaterBase::EventListener
{
    void onComplexDataEvent (EventType t, const juce::var&) override
    {
        if (t == EventType::ContentReplaced)
            (juce::MessageManager::getInstance()->isThisTheMessageThread() ? onMessageThread : elsewhere).fetch_add (1);
    }

    std::atomic<int> onMessageThread { 0 }, elsewhere { 0 };
};

/** A buffer of 512 samples whose events the given pooled updater's timer delivers. */
SimpleRingBuffer::Ptr makeBufferToldBy (PooledUIUpdater& updater)
{
    SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
    rb->setGlobalUIUpdater (&updater);
    rb->resizeBuffer (1, 512);
    return rb;
}

// A buffer resized on another thread (a network prepared there, a script's
// size) tells its displays on the message thread, by its pooled timer: no
// component is touched where the resize ran, which JUCE asserts on. The
// buffer's own copy has the new shape at once.
TEST (ModPlotterTest, AResizeOnAnotherThreadReachesTheDisplaysOnTheMessageThread)
{
    PooledUIUpdater updater;
    const auto rb = makeBufferToldBy (updater);

    ThreadNotingPlotter plotter;
    plotter.setSize (260, 84);
    plotter.setComplexDataUIBase (rb.get());
    EventRecorder other;
    rb->getUpdater().addEventListener (&other);
    const int refreshesBefore = plotter.refreshesOnMessageThread.load();

    {
        test::JuceAssertionTrap assertions;
        std::thread resizer ([&] { rb->resizeBuffer (2, 4096); });
        resizer.join();

        EXPECT_EQ (assertions.takeFired().joinIntoString (", ").toStdString(), "");
        EXPECT_EQ (plotter.refreshesElsewhere.load(), 0);
        EXPECT_EQ (other.elsewhere.load(), 0);
        EXPECT_EQ (rb->getBufferLength(), 4096);
        EXPECT_EQ (rb->getReadBuffer().getNumSamples(), 4096);
        EXPECT_EQ (rb->getReadBuffer().getNumChannels(), 2);

        updater.timerCallback();
        EXPECT_EQ (assertions.takeFired().joinIntoString (", ").toStdString(), "");
    }

    EXPECT_GT (plotter.refreshesOnMessageThread.load(), refreshesBefore);
    EXPECT_EQ (plotter.lengthSeen.load(), 4096);
    EXPECT_EQ (other.onMessageThread.load(), 1);
    EXPECT_EQ (other.elsewhere.load(), 0);

    // On the message thread a resize tells everyone at once, as before.
    const int refreshesAfterTimer = plotter.refreshesOnMessageThread.load();
    rb->resizeBuffer (1, 1024);
    EXPECT_GT (plotter.refreshesOnMessageThread.load(), refreshesAfterTimer);
    EXPECT_EQ (plotter.lengthSeen.load(), 1024);
    EXPECT_EQ (other.onMessageThread.load(), 2);

    rb->getUpdater().removeEventListener (&other);
    plotter.setComplexDataUIBase (nullptr);
}

// With no display, a resize elsewhere tells its listeners at once where it ran,
// as before: a network built on the host's thread must not have its data slots
// told on the message thread while it is still building them.
TEST (ModPlotterTest, AResizeElsewhereWithNoDisplayTellsTheOtherListenersAtOnce)
{
    PooledUIUpdater updater;
    const auto rb = makeBufferToldBy (updater);

    EventRecorder other;
    rb->getUpdater().addEventListener (&other);
    ASSERT_TRUE (rb->getUpdater().hasTimer());

    std::thread resizer ([&] { rb->resizeBuffer (2, 4096); });
    resizer.join();

    EXPECT_EQ (other.elsewhere.load(), 1);
    updater.timerCallback();
    EXPECT_EQ (other.elsewhere.load(), 1);
    EXPECT_EQ (other.onMessageThread.load(), 0) << "told once, not again by the timer";

    rb->getUpdater().removeEventListener (&other);
}

TEST (ModPlotterTest, WritesWithADisplayAttachedNeverTouchTheHeap)
{
    auto rb = makePlotterBuffer();
    ModPlotter plotter;
    plotter.setSize (260, 84);
    plotter.setComplexDataUIBase (rb.get());

    std::atomic<size_t> heapCalls { 1000 };

    std::thread audio ([&]
    {
        float block[64] = {};
        const float* channels[] = { block };
        test::ScopedAllocationCounter counter;

        for (int i = 0; i < 2000; ++i)
        {
            block[i % 64] = (float) i / 2000.0f;
            rb->write (channels, 1, 64);
            rb->writeValue (0.5, 1);
        }

        heapCalls = counter.getNumHeapCalls();
    });

    // The display refreshes and paints meanwhile.
    for (int i = 0; i < 20; ++i)
    {
        rb->getUpdater().deliverPendingEvent();
        rb->getUpdater().sendEvent (EventType::ContentEdit, i, juce::sendNotificationSync, true);
        test::paintComponent (plotter);
    }

    audio.join();
    EXPECT_EQ (heapCalls.load(), 0u);
}

//==============================================================================
struct TestSpectrum : public juce::Component, public FFTDisplayBase
{
    double getDisplaySampleRate() const override { return 44100.0; }
    void paint (juce::Graphics& g) override { paintSpectrum (g); }
};

TEST (AnalyserDisplayTest, TheSpectrumGridSitsAtTheDecades)
{
    const auto points = pointsOf (FFTDisplayBase::createSpectrumGrid (405.0f, 100.0f));
    ASSERT_EQ (points.size(), 2 + 6);

    const float expectedX[] = { 95.7f, 229.0f, 362.4f };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (points[2 + 2 * i].x, expectedX[i], 0.05f) << i;
        EXPECT_FLOAT_EQ (points[2 + 2 * i].y, 0.0f);
        EXPECT_FLOAT_EQ (points[3 + 2 * i].y, 100.0f);
    }

    TestSpectrum spectrum;
    spectrum.setSize (405, 100);
    spectrum.setComplexDataUIBase (nullptr);
    const auto image = test::paintComponent (spectrum);
    EXPECT_TRUE (test::anyPainted (image, { 95, 10, 2, 80 })) << "the 100 Hz line";
    EXPECT_FALSE (test::anyPainted (image, { 150, 10, 10, 80 }));
}

TEST (AnalyserDisplayTest, TheOscilloscopeGridSplitsTheHeight)
{
    const auto points = pointsOf (OscilloscopeBase::createOscilloscopeGrid (200.0f, 100.0f));
    ASSERT_EQ (points.size(), 6);
    EXPECT_EQ (points[0], juce::Point<float> (2.0f, 25.0f));
    EXPECT_EQ (points[1], juce::Point<float> (198.0f, 25.0f));
    EXPECT_FLOAT_EQ (points[2].y, 75.0f);
    EXPECT_FLOAT_EQ (points[4].y, 50.0f);
}

struct TestGoniometer : public juce::Component, public GoniometerBase
{
    void paint (juce::Graphics& g) override { paintGoniometer (g); }
};

TEST (AnalyserDisplayTest, AGoniometerDrawsMonoOnTheCentreLineOfItsSquare)
{
    EXPECT_EQ (GoniometerBase::getGoniometerSquare (300, 200), juce::Rectangle<int> (50, 0, 200, 200));

    SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
    rb->resizeBuffer (2, 1024);
    ASSERT_EQ (rb->getNumChannels(), 2);

    juce::AudioBuffer<float> block (2, 1024);

    for (int i = 0; i < 1024; ++i)
    {
        const auto v = std::sin ((float) i * 0.05f) * 0.8f;
        block.setSample (0, i, v);
        block.setSample (1, i, v);
    }

    TestGoniometer gonio;
    gonio.setSize (300, 200);
    gonio.setComplexDataUIBase (rb.get());
    rb->write (block.getArrayOfReadPointers(), 2, 1024);
    rb->getUpdater().sendEvent (EventType::ContentEdit, 0, juce::sendNotificationSync, true);

    test::paintComponent (gonio);
    const auto& dots = gonio.getDots (gonio.getCurrentIndex());
    ASSERT_EQ (dots.getNumRectangles(), 128);

    for (const auto& r : dots)
    {
        EXPECT_FLOAT_EQ (r.getX(), 150.0f);
        EXPECT_GE (r.getY(), 0.0f);
        EXPECT_LE (r.getY(), 200.0f);
    }

    // Six paints fill the six lists, the seventh replaces the oldest.
    for (int i = 0; i < 6; ++i)
        test::paintComponent (gonio);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (gonio.getDots (i).getNumRectangles(), 128);
}

struct TestOscilloscope : public juce::Component, public OscilloscopeBase
{
    void paint (juce::Graphics& g) override { paintWaveform (g); }
};

/** Aborts the run, naming what it waited for, when tick() stops coming: a
    paint that never returns fails the suite instead of hanging it. */
class ProgressWatchdog
{
public:
    explicit ProgressWatchdog (const char* what) : name (what), thread ([this] { watch(); }) {}

    ~ProgressWatchdog()
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            quit = true;
        }

        wake.notify_one();
        thread.join();
    }

    void tick()
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            ++ticks;
        }

        wake.notify_one();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> sl (lock);

        while (! quit)
        {
            const auto seen = ticks;

            // Generous: sanitizer builds on a busy machine are slow, a hang is for ever.
            if (! wake.wait_for (sl, std::chrono::seconds (60), [&] { return quit || ticks != seen; }))
            {
                std::fprintf (stderr, "%s did not return within 60 s\n", name);
                std::abort();
            }
        }
    }

    const char* name;
    std::mutex lock;
    std::condition_variable wake;
    int ticks = 0;
    bool quit = false;
    std::thread thread;
};

// A look on the message thread (what a display's or a script reference's
// connection does first) while a loading thread moves the buffer across the
// size from which a store waits for a look, in both orders and everything
// between: the buffer keeps its store, and the paints that read under the
// data lock's read side return. The display connects after the race, so no
// resize tells it of itself off the message thread.
TEST (AnalyserDisplayTest, ALookWhileTheBufferGrowsLargeKeepsItsStoreAndThePaintsReturn)
{
    TestGoniometer gonio;
    TestOscilloscope scope;
    gonio.setSize (120, 80);
    scope.setSize (120, 80);

    struct Display
    {
        const char* name;
        juce::Component& component;
        RingBufferComponentBase& base;
    };

    const Display displays[] = { { "goniometer", gonio, gonio }, { "oscilloscope", scope, scope } };
    ProgressWatchdog watchdog ("a ring-buffer paint after a look raced a resize");

    for (const auto& d : displays)
    {
        for (int i = 0; i < 1000; ++i)
        {
            SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
            rb->resizeBuffer (2, 512);
            ASSERT_TRUE (rb->holdsStore()) << "small: the store comes at once";
            ASSERT_TRUE (SimpleRingBuffer::defersStore (2, 32768));

            std::atomic<int> ready { 0 };
            const int lead = i % 97;

            std::thread loader ([&]
            {
                ready.fetch_add (1);

                while (ready.load() < 2)
                    ReadWriteSpinLock::pause();

                for (int p = 0; p < lead; ++p)
                    ReadWriteSpinLock::pause();

                rb->resizeBuffer (2, 32768);
            });

            ready.fetch_add (1);

            while (ready.load() < 2)
                ReadWriteSpinLock::pause();

            rb->materialise();
            loader.join();

            ASSERT_EQ (rb->getBufferLength(), 32768) << d.name << ", try " << i;

            if (! rb->holdsStore())
            {
                // A paint would wait for the write side its own read side blocks.
                ADD_FAILURE() << d.name << ": looked at, yet without a store after try " << i;
                break;
            }

            d.base.setComplexDataUIBase (rb.get());
            test::paintComponent (d.component);
            watchdog.tick();
            EXPECT_EQ (rb->getReadBuffer().getNumSamples(), 32768) << d.name << ", try " << i;
            d.base.setComplexDataUIBase (nullptr);
        }
    }
}

TEST (AnalyserDisplayTest, ADisplayWithoutBufferDrawsNothing)
{
    TestGoniometer gonio;
    gonio.setSize (100, 100);
    EXPECT_FALSE (test::anyPainted (test::paintComponent (gonio), gonio.getLocalBounds()));

    std::unique_ptr<juce::Component> made (RingBufferComponentBase::createComponentFor (nullptr));
    EXPECT_NE (dynamic_cast<ModPlotter*> (made.get()), nullptr);
}

} // namespace
} // namespace taiv
