#include "core/threads/KillStateHandler.h"
#include "dsp_network/filters/FilterNodes.h"
#include "tests/dsp_network/support/BlockThread.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/DrivenClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;
using EventType = taiv::ComplexDataUIUpdaterBase::EventType;

namespace
{
/** A pooled updater that ticks only when the test says so. */
struct ManualUpdater : public taiv::PooledUIUpdater
{
    ManualUpdater() { suspendTimer (true); }
    void tick() { timerCallback(); }
};

struct CountingListener : public taiv::ComplexDataUIUpdaterBase::EventListener
{
    void onComplexDataEvent (EventType t, const juce::var& v) override
    {
        if (t == EventType::ContentEdit)
            ++contentEdits;
        else if (t == EventType::DisplayValue)
            lastDisplayValue = (double) v;
    }

    int contentEdits = 0;
    double lastDisplayValue = 0.0;
};

struct Other : public taiv::FilterDataObject::Broadcaster
{
};

taiv::FilterDataObject::Ptr makeObject (taiv::PooledUIUpdater* u)
{
    taiv::FilterDataObject::Ptr o (new taiv::FilterDataObject());
    o->setGlobalUIUpdater (u);
    return o;
}
} // namespace

TEST (FilterDisplayLinkTest, ANewNodeIsLinkedToItsEmbeddedObject)
{
    NodeHarness h ("filters.svf");
    auto* obj = h.object<filters::svf>();
    auto* embedded = h.embeddedData<taiv::FilterDataObject>();

    EXPECT_EQ (obj->getFilterData(), embedded);
    EXPECT_EQ (embedded->getNumEntries(), 1);
    EXPECT_EQ (embedded->getUpdater().getNumListeners(), 2); // the node and its slot
    EXPECT_EQ (embedded->getUpdater().getUpdater(), h.mc.getGlobalUIUpdater());

    h.mc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (embedded->getCoefficients (0), obj->getDisplayCoefficients());
}

TEST (FilterDisplayLinkTest, RelinkingMovesTheEntryAndTheListener)
{
    ManualUpdater u;
    auto a = makeObject (&u);
    auto b = makeObject (&u);
    Other first, last;

    NodeHarness h ("filters.svf");
    auto* obj = h.object<filters::svf>();
    obj->setFrequency (3000.0);

    a->addBroadcaster (&first);
    obj->attachFilterData (a.get());
    a->addBroadcaster (&last);
    a->setCoefficients (&last, { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f });
    ASSERT_EQ (a->getNumEntries(), 3);

    // The same object again: still one entry.
    obj->attachFilterData (a.get());
    EXPECT_EQ (a->getNumEntries(), 3);

    obj->attachFilterData (b.get());

    EXPECT_EQ (a->getNumEntries(), 2);
    EXPECT_EQ (a->getCoefficients (1), (taiv::FilterCoefficients { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f })) << "the last entry fills the gap";
    EXPECT_EQ (a->getUpdater().getNumListeners(), 0);

    EXPECT_EQ (b->getNumEntries(), 1);
    EXPECT_EQ (b->getCoefficients (0), obj->getDisplayCoefficients());
    EXPECT_EQ (b->getUpdater().getNumListeners(), 1);

    // Changes now reach B only.
    obj->setQ (4.0);
    EXPECT_EQ (a->getUpdater().getPendingEvent(), EventType::Idle);
    EXPECT_EQ (b->getUpdater().getPendingEvent(), EventType::ContentEdit);
    u.tick();
    EXPECT_EQ (b->getCoefficients (0), obj->getDisplayCoefficients());
}

TEST (FilterDisplayLinkTest, TenChangesBetweenTicksGiveOneEvent)
{
    ManualUpdater u;
    auto a = makeObject (&u);
    CountingListener listener;
    a->getUpdater().addEventListener (&listener);

    NodeHarness h ("filters.biquad");
    auto* obj = h.object<filters::biquad>();
    obj->attachFilterData (a.get());

    for (int i = 0; i < 10; ++i)
        obj->setFrequency (100.0 + 10.0 * i);

    u.tick();
    EXPECT_EQ (listener.contentEdits, 1);
    EXPECT_EQ (a->getCoefficients (0), obj->getDisplayCoefficients());

    u.tick();
    EXPECT_EQ (listener.contentEdits, 1);

    a->getUpdater().removeEventListener (&listener);
}

TEST (FilterDisplayLinkTest, PrepareSetsAndPostsTheRate)
{
    ManualUpdater u;
    NodeHarness h ("filters.one_pole");
    h.prepare (48000.0, 64, 2);
    auto* obj = h.object<filters::one_pole>();
    EXPECT_EQ (h.embeddedData<taiv::FilterDataObject>()->getSampleRate(), 48000.0);

    // Linked after prepare: the object takes the node's rate and posts it.
    auto c = makeObject (&u);
    CountingListener listener;
    c->getUpdater().addEventListener (&listener);
    ASSERT_EQ (c->getSampleRate(), -1.0);

    obj->attachFilterData (c.get());
    EXPECT_EQ (c->getSampleRate(), 48000.0);
    EXPECT_EQ (c->getUpdater().getPendingEvent(), EventType::DisplayValue);

    u.tick();
    EXPECT_EQ (listener.lastDisplayValue, 48000.0);

    // A second prepare at another rate moves the object along.
    h.prepare (96000.0, 64, 2);
    EXPECT_EQ (c->getSampleRate(), 96000.0);

    c->getUpdater().removeEventListener (&listener);
}

TEST (FilterDisplayLinkTest, ADestroyedNodeLeavesNoEntry)
{
    ManualUpdater u;
    auto a = makeObject (&u);

    {
        NodeHarness h ("filters.svf");
        h.object<filters::svf>()->attachFilterData (a.get());
        ASSERT_EQ (a->getNumEntries(), 1);
    }

    EXPECT_EQ (a->getNumEntries(), 0);
    EXPECT_EQ (a->getUpdater().getNumListeners(), 0);
}

TEST (FilterDisplayLinkTest, DisplayReadsMeetAudioThreadSetters)
{
    NodeHarness h ("filters.svf", true);
    h.prepare (44100.0, 64, 2);
    auto* obj = h.object<filters::svf_poly>();
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (2, 64);
        b.clear();
        ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 64, 0, 2 };

        for (int i = 0; i < 2000; ++i)
        {
            obj->setFrequency (100.0 + (i % 100) * 50.0);
            obj->setQ (0.5 + (i % 7));
            obj->setMode (i % 5);
            obj->setGain (-6.0 + (i % 12));
            obj->setEnabled ((i % 13) != 0 ? 1.0 : 0.0);
            obj->process (d);
            float frame[2] = { 0.1f, -0.1f };
            obj->processFrame (frame, 2);
        }

        done = true;
    });

    int reads = 0;

    while (! done.load() || reads == 0)
    {
        for (auto c : obj->getDisplayCoefficients())
            EXPECT_TRUE (std::isfinite (c));

        obj->onComplexDataEvent (EventType::ContentEdit, 0);
        ++reads;
    }

    audio.join();
    EXPECT_GT (reads, 0);
}

TEST (FilterDisplayLinkTest, ASlotLinksOnlyFilterData)
{
    ManualUpdater u;
    auto a = makeObject (&u);
    NodeHarness h ("filters.svf");
    auto* obj = h.object<filters::svf>();
    auto* embedded = h.embeddedData<taiv::FilterDataObject>();

    obj->attachExternalData (a.get(), 0);
    EXPECT_EQ (obj->getFilterData(), a.get());
    EXPECT_EQ (embedded->getNumEntries(), 0);
    EXPECT_EQ (a->getNumEntries(), 1);

    // Another kind of data (or none) unlinks: no entry, no listener, nothing posted.
    struct OtherData : public taiv::ComplexDataUIBase
    {
        bool setFromString (const juce::String&) override { return true; }
        juce::String getAsString() const override { return {}; }
    };

    taiv::ComplexDataUIBase::Ptr other (new OtherData());
    obj->attachExternalData (other.get(), 0);
    EXPECT_EQ (obj->getFilterData(), nullptr);
    EXPECT_EQ (a->getNumEntries(), 0);
    EXPECT_EQ (a->getUpdater().getNumListeners(), 0);
    obj->setFrequency (300.0);
    EXPECT_EQ (a->getUpdater().getPendingEvent(), EventType::Idle);

    obj->attachExternalData (embedded, 0);
    EXPECT_EQ (embedded->getNumEntries(), 1);
}

//==============================================================================
// While no block comes (a host that stopped calling, a track not monitored) a
// value from another thread waits for the audio thread, which alone touches
// the filters; the curve the user sees follows it all the same.
namespace
{
/** The test's audio thread, noting each block with the kill state as the
    controller's audio road does. */
struct AudioThread : public BlockThread
{
    explicit AudioThread (NodeHarness& h) : BlockThread ([&h, b = juce::AudioBuffer<float> (2, 512)]() mutable
    {
        h.mc.getKillStateHandler().noteBlockRendered();
        b.clear();
        h.process (b);
    })
    {
    }
};

/** The roads a value takes from a thread that does not render: the script's
    two setters and the module's attribute. */
enum class Road
{
    async,
    sync,
    attribute
};

void setFromAnotherThread (NodeHarness& h, const juce::String& id, double value, Road road = Road::async)
{
    std::thread t ([&]
    {
        auto* p = h.parameter (id);
        ASSERT_NE (p, nullptr) << id;

        switch (road)
        {
            case Road::async: p->setValueAsync (value); break;
            case Road::sync: p->setValueSync (value); break;
            case Road::attribute:
                for (int i = 0; i < h.node()->getNumParameters(); ++i)
                    if (h.node()->getParameterFromIndex (i) == p)
                        h.network().getParameterHandler().setParameter (i, (float) value);
                break;
        }
    });

    t.join();
}

/** The curve of a state-variable filter (at 44.1 kHz unless told), in the
    node's default mode, Q and gain. */
taiv::FilterCoefficients svfCurveAt (double frequency, double sampleRate = 44100.0)
{
    taiv::MultiChannelFilter<taiv::StateVariableFilterSubType> f;
    f.setSampleRate (sampleRate);
    f.setType (0);
    f.setFrequency (frequency);
    return f.getDisplayCoefficients();
}

struct CurveWithoutBlocks : public ::testing::TestWithParam<bool>
{
    bool poly() const { return GetParam(); }

    /** The frequency the audio thread's filter of voice 0 has. */
    double filterFrequency()
    {
        if (poly())
            return h.object<filters::svf_poly>()->getFilter (0).getFrequency();

        return h.object<filters::svf>()->getFilter (0).getFrequency();
    }

    /** What the node gives the filter graph when it draws next. */
    taiv::FilterCoefficients nodeCurve()
    {
        if (poly())
            return h.object<filters::svf_poly>()->getDisplayCoefficients();

        return h.object<filters::svf>()->getDisplayCoefficients();
    }

    /** What the filter graph draws once the message thread's timer ticked. */
    taiv::FilterCoefficients shownCurve()
    {
        h.mc.getGlobalUIUpdater()->timerCallback();
        return h.embeddedData<taiv::FilterDataObject>()->getCoefficients (0);
    }

    NodeHarness h { "filters.svf", GetParam() };
};
} // namespace

TEST_P (CurveWithoutBlocks, AValueSetAfterTheHostStoppedShowsAtOnceAndSoundsFromTheNextBlock)
{
    using taiv::test::DrivenClock;
    auto& killState = h.mc.getKillStateHandler();
    killState.setClock (DrivenClock::read, DrivenClock::sleep);
    h.prepare (44100.0, 512, 2);
    AudioThread audio (h);
    audio.renderOne();
    ASSERT_EQ (shownCurve(), svfCurveAt (1000.0));

    DrivenClock::advance (0.5);
    ASSERT_TRUE (killState.hasHostStoppedCalling());

    struct Case
    {
        Road road;
        double frequency;
    };

    for (const auto& c : { Case { Road::async, 5000.0 }, Case { Road::sync, 3000.0 }, Case { Road::attribute, 7000.0 } })
    {
        SCOPED_TRACE (c.frequency);
        setFromAnotherThread (h, "Frequency", c.frequency, c.road);

        // The value waits, the audio thread's filter is left alone, and the
        // curve shows the value.
        EXPECT_EQ (h.network().getPendingChanges().getNumListed(), 1);
        EXPECT_EQ (filterFrequency(), 1000.0);
        EXPECT_EQ (h.parameter ("Frequency")->getValue(), c.frequency);
        EXPECT_EQ (shownCurve(), svfCurveAt (c.frequency));
    }

    // The host calls again: its first block sounds with the last value, and
    // the curve stays.
    EXPECT_EQ (audio.renderOne(), 0u) << "heap calls on the audio thread";
    EXPECT_EQ (h.network().getPendingChanges().getNumListed(), 0);
    EXPECT_EQ (filterFrequency(), 7000.0);
    EXPECT_EQ (shownCurve(), svfCurveAt (7000.0));
}

// The curve drawn while a setting waits is the one the filter has once the
// next block gave it that setting: each parameter that changes the curve, the
// values its setter converts or limits among them.
TEST_P (CurveWithoutBlocks, EverySettingThatWaitsShowsAsTheFilterWillHaveIt)
{
    NodeHarness b ("filters.biquad", poly());
    b.setParameter ("Mode", 4.0); // Peak: the gain shows
    b.prepare (44100.0, 512, 2);
    AudioThread audio (b);
    audio.renderOne();

    auto shown = [&b]
    {
        b.mc.getGlobalUIUpdater()->timerCallback();
        return b.embeddedData<taiv::FilterDataObject>()->getCoefficients (0);
    };

    struct Case
    {
        const char* parameter;
        double value;
    };

    const Case cases[] = { { "Frequency", 5000.0 }, { "Q", 4.0 }, { "Gain", 12.0 }, { "Frequency", 30000.0 },
                           { "Gain", -120.0 }, { "Q", 20.0 }, { "Mode", 2.7 }, { "Mode", 1.0 }, { "Enabled", 0.0 } };

    auto previous = shown();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter) + " " + juce::String (c.value));
        setFromAnotherThread (b, c.parameter, c.value);
        ASSERT_EQ (b.network().getPendingChanges().getNumListed(), 1);

        const auto waiting = shown();
        EXPECT_NE (waiting, previous);

        EXPECT_EQ (audio.renderOne(), 0u) << "heap calls on the audio thread";
        EXPECT_EQ (shown(), waiting);
        previous = waiting;
    }

    EXPECT_EQ (previous, taiv::FilterCoefficients {});
}

// Values turned from one thread while blocks run and the message thread
// draws, the blocks ending with the turning: the curve ends on the last value,
// whether it still waits or the last block took it, in what the node gives
// the graph and in what the graph draws after one more tick.
TEST_P (CurveWithoutBlocks, TheCurveEndsOnTheLastValueWhenTheBlocksStopWithTheTurning)
{
    h.prepare (44100.0, 512, 2);
    std::atomic<bool> turning { true };
    std::atomic<int> blocks { 0 };
    constexpr int numTurns = 3000;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (2, 512);
        b.clear();

        while (turning.load())
        {
            h.process (b);
            blocks.fetch_add (1);
        }
    });

    std::thread turner ([&]
    {
        auto* p = h.parameter ("Frequency");

        while (blocks.load() == 0)
            std::this_thread::yield();

        for (int i = 1; i <= numTurns; ++i)
            p->setValueAsync (100.0 + i);

        turning.store (false);
    });

    for (int ticks = 0; turning.load() || ticks == 0; ++ticks)
        h.mc.getGlobalUIUpdater()->timerCallback();

    turner.join();
    audio.join();

    const auto last = 100.0 + numTurns;
    EXPECT_EQ (nodeCurve(), svfCurveAt (last));
    EXPECT_EQ (shownCurve(), svfCurveAt (last));

    AudioThread next (h);
    EXPECT_EQ (next.renderOne(), 0u) << "heap calls on the audio thread";
    EXPECT_EQ (filterFrequency(), last);
    EXPECT_EQ (nodeCurve(), svfCurveAt (last));
}

INSTANTIATE_TEST_SUITE_P (FilterDisplayLinkTest, CurveWithoutBlocks, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& info) { return info.param ? "Polyphonic" : "OneVoice"; });

//==============================================================================
// The graph, not only the node: what it draws once the timer ticked, while
// values wait and blocks come or not; and what a hand-over costs the audio
// thread.
namespace
{
/** What the graph of the node's embedded object draws once the timer ticked. */
taiv::FilterCoefficients graphCurve (NodeHarness& h)
{
    h.mc.getGlobalUIUpdater()->timerCallback();
    return h.embeddedData<taiv::FilterDataObject>()->getCoefficients (0);
}

void renderSilentBlock (NodeHarness& h)
{
    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    h.process (b);
}

/** A display of the graph that repaints on every event the timer delivers,
    and, while armed, runs a step each time it does. */
struct RepaintingGraph : public taiv::ComplexDataUIUpdaterBase::EventListener
{
    void onComplexDataEvent (EventType, const juce::var&) override
    {
        if (duringRepaint)
            duringRepaint();
    }

    std::function<void()> duringRepaint;
};
} // namespace

// No block comes (a host that stopped calling). While the timer delivers a
// curve change and the graph repaints on each event, another thread goes on
// turning the knob: the node is told of every turn and posts. The graph must
// end on the last turn at the next ticks; nothing else will post while no
// block comes, so a post the delivery swallows leaves an older curve on the
// face for good.
TEST (FilterDisplayLinkTest, TurnsWhileATickDeliversEndOnTheLastTurn)
{
    for (bool poly : { false, true })
    {
        SCOPED_TRACE (poly ? "polyphonic" : "one voice");
        NodeHarness h ("filters.svf", poly);
        h.prepare (44100.0, 512, 2);
        renderSilentBlock (h);

        auto* p = h.parameter ("Frequency");
        ASSERT_NE (p, nullptr);
        double last = 3000.0;

        auto turnElsewhere = [p, &last] (double v)
        {
            std::thread other ([p, v] { p->setValueAsync (v); });
            other.join();
            last = v;
        };

        RepaintingGraph graph;
        auto* embedded = h.embeddedData<taiv::FilterDataObject>();
        embedded->getUpdater().addEventListener (&graph);

        turnElsewhere (3000.0);
        EXPECT_EQ (graphCurve (h), svfCurveAt (3000.0));

        graph.duringRepaint = [&] { turnElsewhere (last + 100.0); };
        turnElsewhere (4000.0);
        graphCurve (h);
        graph.duringRepaint = nullptr;

        ASSERT_GT (last, 4000.0) << "the graph repainted during the tick";
        EXPECT_EQ (p->getValue(), last);
        EXPECT_EQ (poly ? h.object<filters::svf_poly>()->getDisplayCoefficients() : h.object<filters::svf>()->getDisplayCoefficients(),
                   svfCurveAt (last))
            << "the node has the last turn";

        EXPECT_NE (embedded->getUpdater().getPendingEvent(), EventType::Idle) << "the last turn's post is kept";
        EXPECT_EQ (graphCurve (h), svfCurveAt (last));
        EXPECT_EQ (graphCurve (h), svfCurveAt (last));

        embedded->getUpdater().removeEventListener (&graph);
    }
}

// Host automation applied at the start of a block, before the network's own
// entry, comes on the audio thread while it does not hold the changes: the
// value waits and the graph is told on that thread. Neither may touch the heap.
TEST (FilterDisplayLinkTest, AValueHandedOverOnTheAudioThreadTakesNoHeap)
{
    for (bool poly : { false, true })
    {
        SCOPED_TRACE (poly ? "polyphonic" : "one voice");
        NodeHarness h ("filters.svf", poly);
        h.prepare (44100.0, 512, 2);
        renderSilentBlock (h);

        auto cb = h.parameter ("Frequency")->getDynamicParameter();
        ASSERT_NE (cb, nullptr);
        std::atomic<double> next { 0.0 };
        std::atomic<int> waitingAfterCall { -1 };

        BlockThread handOverOnly ([&]
        {
            cb->call (next.load());
            waitingAfterCall.store (h.network().getPendingChanges().getNumListed());
        });

        juce::AudioBuffer<float> b (2, 512);
        b.clear();
        BlockThread handOverThenRender ([&]
        {
            cb->call (next.load());
            h.process (b);
        });

        next.store (3000.0);
        EXPECT_EQ (handOverOnly.renderOne(), 0u) << "heap calls of a hand-over on the audio thread";
        EXPECT_EQ (waitingAfterCall.load(), 1) << "the value waits: that thread holds nothing";
        EXPECT_EQ (graphCurve (h), svfCurveAt (3000.0));

        next.store (4000.0);
        EXPECT_EQ (handOverThenRender.renderOne(), 0u) << "heap calls of a hand-over and the block after it";
        EXPECT_EQ (h.network().getPendingChanges().getNumListed(), 0);
        EXPECT_EQ (graphCurve (h), svfCurveAt (4000.0));
    }
}

// Blocks go on while another thread turns the knob and the message thread
// draws: the waiting values and their curve posts hold nothing a block needs,
// so every block is filtered. A block at half the sample rate's alternation
// comes out of the low-pass changed; a skipped one comes out as it went in.
TEST (FilterDisplayLinkTest, NoBlockIsSkippedWhileValuesWaitAndTheGraphDraws)
{
    for (bool poly : { false, true })
    {
        SCOPED_TRACE (poly ? "polyphonic" : "one voice");
        NodeHarness h ("filters.svf", poly);
        h.prepare (44100.0, 64, 2);

        std::atomic<bool> turning { true };
        std::atomic<int> blocks { 0 };
        int skipped = 0;

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> b (2, 64);

            while (turning.load() || blocks.load() < 500)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 64; ++i)
                        b.setSample (c, i, (i % 2) == 0 ? 1.0f : -1.0f);

                h.process (b);
                bool untouched = true;

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 64; ++i)
                        untouched = untouched && b.getSample (c, i) == ((i % 2) == 0 ? 1.0f : -1.0f);

                skipped += untouched ? 1 : 0;
                blocks.fetch_add (1);
            }
        });

        std::thread turner ([&]
        {
            auto* p = h.parameter ("Frequency");

            for (int i = 0; i < 5000 || blocks.load() < 500; ++i)
                p->setValueAsync (200.0 + (i % 800));

            turning.store (false);
        });

        while (turning.load())
            h.mc.getGlobalUIUpdater()->timerCallback();

        turner.join();
        audio.join();
        EXPECT_EQ (skipped, 0) << "blocks left untouched, of " << blocks.load();
    }
}

// A reset or a prepare on the message thread takes what waits to the filters
// first (a new rate among them): the graph then shows the value at the rate
// the filter now has, not a curve that waited for a block.
TEST (FilterDisplayLinkTest, AResetOrPrepareOnTheMessageThreadGivesTheFilterWhatWaitsAndTheGraphFollows)
{
    for (bool poly : { false, true })
    {
        SCOPED_TRACE (poly ? "polyphonic" : "one voice");
        NodeHarness h ("filters.svf", poly);
        h.prepare (44100.0, 512, 2);
        renderSilentBlock (h);

        auto filterFrequency = [&h, poly]
        {
            return poly ? h.object<filters::svf_poly>()->getFilter (0).getFrequency()
                        : h.object<filters::svf>()->getFilter (0).getFrequency();
        };

        auto setElsewhere = [&h] (double v)
        {
            std::thread other ([&h, v] { h.parameter ("Frequency")->setValueAsync (v); });
            other.join();
        };

        setElsewhere (5000.0);
        ASSERT_EQ (h.network().getPendingChanges().getNumListed(), 1);
        EXPECT_EQ (graphCurve (h), svfCurveAt (5000.0, 44100.0));

        h.network().reset();
        EXPECT_EQ (h.network().getPendingChanges().getNumListed(), 0) << "the reset took it";
        EXPECT_EQ (filterFrequency(), 5000.0);
        EXPECT_EQ (graphCurve (h), svfCurveAt (5000.0, 44100.0));

        setElsewhere (6000.0);
        EXPECT_EQ (graphCurve (h), svfCurveAt (6000.0, 44100.0));

        h.prepare (48000.0, 512, 2);
        EXPECT_EQ (h.network().getPendingChanges().getNumListed(), 0) << "the prepare took it";
        EXPECT_EQ (filterFrequency(), 6000.0);
        EXPECT_EQ (graphCurve (h), svfCurveAt (6000.0, 48000.0));
    }
}
