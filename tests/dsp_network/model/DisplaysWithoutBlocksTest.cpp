#include "data/SimpleRingBuffer.h"
#include "data/SliderPackData.h"
#include "data/Table.h"
#include "dsp_network/control/MultiParameter.h"
#include "dsp_network/control/TableNodes.h"
#include "dsp_network/control/TimeNodes.h"
#include "dsp_network/control/ValueNodes.h"
#include "dsp_network/envelope/SimpleArNode.h"
#include "dsp_network/jdsp/JLinkwitzRiley.h"
#include "tests/dsp_network/support/BlockThread.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#if JUCE_LINUX
 #include <pthread.h>
 #include <sched.h>
#endif

using namespace scriptnode;
using namespace scriptnode::test;

// While a prepared network gets no blocks (a host that stopped calling, a
// track not monitored) a value from another thread waits for the audio
// thread, which alone touches the nodes. What a display reads of the node
// shows the value all the same, as the node will have it after the next
// block, and that block takes it without a heap call.
namespace
{
using Reading = std::vector<double>;

/** What a ring buffer's display draws once the message thread's timer
    ticked: the copy its property object made. */
Reading ringBufferCopy (NodeHarness& h)
{
    taiv::SimpleRingBuffer::Ptr rb (h.embeddedData<taiv::SimpleRingBuffer>());

    if (rb == nullptr)
        return {};

    h.mc.getGlobalUIUpdater()->timerCallback();
    auto& b = rb->getReadBuffer();
    Reading r;

    for (int i = 0; i < b.getNumSamples(); ++i)
        r.push_back (b.getSample (0, i));

    return r;
}

/** Where a data editor's ruler stands. */
template <typename Data> Reading ruler (NodeHarness& h)
{
    auto* d = h.embeddedData<Data>();
    return { d != nullptr ? (double) d->getUpdater().getLastDisplayValue() : -1.0 };
}

template <typename Logic, typename Fields> std::function<Reading (NodeHarness&)> logicState (Fields f)
{
    return [f] (NodeHarness& h) -> Reading
    {
        auto* o = h.object<control::multi_parameter<1, Logic>>();
        return o != nullptr ? f (o->getLogicState()) : Reading {};
    };
}

struct Case
{
    const char* path;
    const char* parameter;
    double value;
    std::function<Reading (NodeHarness&)> read;
};

const Case cases[] = {
    { "envelope.ahdsr", "Attack", 400.0, ringBufferCopy },
    { "envelope.ahdsr", "Sustain", 0.25, ringBufferCopy },
    { "envelope.ahdsr", "AttackCurve", 0.9, ringBufferCopy },
    { "envelope.simple_ar", "Release", 300.0, ringBufferCopy },
    { "envelope.simple_ar", "AttackCurve", 7.0, ringBufferCopy },
    { "core.oscillator", "Mode", 1.0, ringBufferCopy },
    { "core.oscillator", "Freq Ratio", 3.0, ringBufferCopy },
    { "core.oscillator", "Phase", 0.25, ringBufferCopy },
    { "jdsp.jlinkwitzriley", "Frequency", 5000.0, [] (NodeHarness& h) -> Reading
      {
          const auto c = h.object<jdsp::jlinkwitzriley>()->getDisplayCoefficients();
          return Reading (c.begin(), c.end());
      } },
    { "jdsp.jlinkwitzriley", "Type", 1.0, [] (NodeHarness& h) -> Reading
      {
          const auto c = h.object<jdsp::jlinkwitzriley>()->getDisplayCoefficients();
          return Reading (c.begin(), c.end());
      } },
    { "control.intensity", "Intensity", 0.3, logicState<control::multilogic::intensity> ([] (const auto& l)
      { return Reading { l.intensityValue.get(), l.value.get() }; }) },
    { "control.bipolar", "Gamma", 1.7, logicState<control::multilogic::bipolar> ([] (const auto& l)
      { return Reading { l.value.get(), l.scale.get(), l.gamma.get() }; }) },
    { "control.minmax", "Maximum", 0.4, logicState<control::multilogic::minmax> ([] (const auto& l)
      { return Reading { l.value.get(), l.start.get(), l.end.get(), l.skew.get(), (double) l.identity.get() }; }) },
    { "control.logic_op", "Operator", 2.0, logicState<control::multilogic::logic_op> ([] (const auto& l)
      { return Reading { (double) l.leftState.get(), (double) l.rightState.get(), (double) l.operation.get() }; }) },
    { "control.pma", "Multiply", -0.5, logicState<control::multilogic::pma> ([] (const auto& l)
      { return Reading { l.value.get(), l.multiply.get(), l.add.get() }; }) },
    { "control.tempo_sync", "Multiplier", 4.0, [] (NodeHarness& h) -> Reading
      {
          const auto d = h.object<control::tempo_sync<1>>()->getUIData();
          return { d.currentTempoMilliseconds, d.multiplier, (double) d.tempoIndex, (double) d.enabled };
      } },
    { "control.tempo_sync", "UnsyncedTime", 700.0, [] (NodeHarness& h) -> Reading
      {
          const auto d = h.object<control::tempo_sync<1>>()->getUIData();
          return { d.currentTempoMilliseconds, d.unsyncedTime };
      } },
    { "control.xy", "Y", -0.5, [] (NodeHarness& h) -> Reading
      {
          auto* o = h.object<control::xy>();
          return { o->getDisplayValue (0), o->getDisplayValue (1) };
      } },
    { "control.cable_table", "Value", 0.6, ruler<taiv::Table> },
    { "control.cable_pack", "Value", 0.9, ruler<taiv::SliderPackData> },
};
} // namespace

TEST (DisplaysWithoutBlocks, WhatADisplayReadsOfANodeFollowsAValueThatWaits)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.path) + " " + c.parameter);
        NodeHarness h (c.path);

        if (juce::String (c.path) == "control.tempo_sync")
            h.setParameter ("Enabled", juce::String (c.parameter) == "Multiplier" ? 1.0 : 0.0);

        h.prepare (44100.0, 512, 2);
        BlockThread audio ([&h, b = juce::AudioBuffer<float> (2, 512)]() mutable
        {
            b.clear();
            h.process (b);
        });

        audio.renderOne();
        const auto before = c.read (h);
        ASSERT_FALSE (before.empty());

        std::thread ([&] { h.parameter (c.parameter)->setValueAsync (c.value); }).join();
        ASSERT_EQ (h.network().getPendingChanges().getNumListed(), 1) << "the value waits";

        const auto waiting = c.read (h);
        EXPECT_NE (waiting, before) << "the display shows the value that waits";

        EXPECT_EQ (audio.renderOne(), 0u) << "heap calls on the audio thread";
        EXPECT_EQ (h.network().getPendingChanges().getNumListed(), 0);
        EXPECT_EQ (c.read (h), waiting) << "as the node has it after the block";
    }
}

// Two threads that do not hold the changes (the message thread's knob and
// the host's parameter thread) leave a value for the same parameter at the
// same moment while no block comes. One of them waits; the ruler must stand
// where that one puts it, since nothing else moves it until a block comes.
namespace
{
struct RulerCase
{
    const char* path;
    const char* parameter;
    double first, second;
    std::function<double (NodeHarness&)> ruler;
    std::function<double (NodeHarness&, double waiting)> shown;
};

/** Two threads that each make their step once a round, at the same moment. */
class TwoThreadsByRound
{
public:
    TwoThreadsByRound (std::function<void (int)> first, std::function<void (int)> second)
        : a ([this, first] { run (first); }), b ([this, second] { run (second); })
    {
    }

    ~TwoThreadsByRound()
    {
        stop.store (true);
        a.join();
        b.join();
    }

    /** Starts round r (from 1) and returns once both made their step. */
    void play (int r)
    {
        round.store (r);

        while (done.load() < 2 * r)
            std::this_thread::yield();
    }

private:
    void run (const std::function<void (int)>& step)
    {
        for (int seen = 0;;)
        {
            while (round.load() == seen && ! stop.load())
                std::this_thread::yield();

            if (stop.load())
                return;

            seen = round.load();
            step (seen);
            done.fetch_add (1);
        }
    }

    std::atomic<int> round { 0 }, done { 0 };
    std::atomic<bool> stop { false };
    std::thread a, b;
};

const RulerCase rulerCases[] = {
    { "control.cable_table", "Value", 0.2, 0.7, [] (NodeHarness& h) { return ruler<taiv::Table> (h)[0]; },
      [] (NodeHarness&, double w) { return (double) (float) w; } },
    // The pack shows the step the value picks.
    { "control.cable_pack", "Value", 0.2, 0.9, [] (NodeHarness& h) { return ruler<taiv::SliderPackData> (h)[0]; },
      [] (NodeHarness& h, double w)
      { return (double) control::cable_pack::getStepIndex (h.object<control::cable_pack>()->view.numValues, w); } },
    { "envelope.simple_ar", "Gate", 0.0, 1.0, [] (NodeHarness& h) { return ruler<taiv::SimpleRingBuffer> (h)[0]; },
      [] (NodeHarness&, double w) { return w; } },
};
} // namespace

TEST (DisplaysWithoutBlocks, TwoThreadsLeavingValuesAtOnceLeaveTheRulerOnTheOneThatWaits)
{
    for (const auto& c : rulerCases)
    {
        SCOPED_TRACE (juce::String (c.path) + " " + c.parameter);
        NodeHarness h (c.path);
        h.prepare (44100.0, 512, 2);

        BlockThread audio ([&h, b = juce::AudioBuffer<float> (2, 512)]() mutable
        {
            b.clear();
            h.process (b);
        });

        audio.renderOne();

        auto* value = h.parameter (c.parameter);
        ASSERT_NE (value, nullptr);
        auto callback = value->getDynamicParameter();
        ASSERT_NE (callback, nullptr);

        // The message thread's knob and the host's parameter thread.
        TwoThreadsByRound threads ([&] (int) { value->setValueAsync (c.first); },
                                   [&] (int) { value->setValueAsync (c.second); });
        int stale = 0;
        double staleRuler = 0.0, staleWaiting = 0.0;

        for (int r = 1; r <= 50000 && stale == 0; ++r)
        {
            threads.play (r);
            const auto waiting = callback->getWaitingValue();

            if (! waiting.has_value())
            {
                ADD_FAILURE() << "no block came: the value waits";
                break;
            }

            const double shown = c.ruler (h);

            if (shown != c.shown (h, *waiting))
            {
                ++stale;
                staleRuler = shown;
                staleWaiting = *waiting;
            }
        }

        EXPECT_EQ (stale, 0) << "the ruler stands at " << staleRuler << " while " << staleWaiting << " waits";
    }
}

// Two threads leave values for different settings of the oscillator at once
// while no block comes and the message thread's timer ticks: the waveform it
// last drew, with whatever is still pending delivered, must be the one drawn
// from both waiting values. The host's parameter thread leaves one value after
// another; the message thread ticks its timer, turns the knob and stops it.
// Both run on one processor, so that the message thread, waking, stops the
// host's thread wherever it is, a refresh of the display among the places: a
// refresh it meets there is one that other thread's post has to carry.
TEST (DisplaysWithoutBlocks, TwoSettingsLeftAtOnceWhileTheTimerTicksEndOnTheWaveform)
{
    NodeHarness h ("core.oscillator");
    h.prepare (44100.0, 512, 2);

    BlockThread audio ([&h, b = juce::AudioBuffer<float> (2, 512)]() mutable
    {
        b.clear();
        h.process (b);
    });

    audio.renderOne();

    auto* mode = h.parameter ("Mode");
    auto* ratio = h.parameter ("Freq Ratio");
    ASSERT_NE (mode, nullptr);
    ASSERT_NE (ratio, nullptr);

    taiv::SimpleRingBuffer::Ptr rb (h.embeddedData<taiv::SimpleRingBuffer>());
    ASSERT_NE (rb, nullptr);
    auto* updater = h.mc.getGlobalUIUpdater();

   #if JUCE_LINUX
    // The processors this thread may use now, given back at the end.
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    ASSERT_EQ (pthread_getaffinity_np (pthread_self(), sizeof (allowed), &allowed), 0);
    // The one the scheduler runs it on now, likely the least busy.
    cpu_set_t one;
    CPU_ZERO (&one);
    const auto current = sched_getcpu();
    ASSERT_TRUE (current >= 0 && CPU_ISSET (current, &allowed));
    CPU_SET (current, &one);

    const auto pinToOne = [&one] { return pthread_setaffinity_np (pthread_self(), sizeof (one), &one) == 0; };
    std::atomic<bool> hostPinned { false };
   #endif

    std::atomic<int> round { 0 }, done { 0 };
    std::atomic<bool> leaving { false }, stop { false };

    // The host's parameter thread: from the start of a round until told to stop.
    std::thread host ([&]
    {
       #if JUCE_LINUX
        hostPinned.store (pinToOne());
       #endif

        for (int seen = 0, n = 0;;)
        {
            while (round.load() == seen && ! stop.load())
                std::this_thread::yield();

            if (stop.load())
                return;

            seen = round.load();

            while (leaving.load())
                ratio->setValueAsync (1.0 + (double) (n++ % 7));

            done.store (seen);
        }
    });

   #if JUCE_LINUX
    const auto messagePinned = pinToOne();
   #endif

    const auto copy = [&rb]
    {
        auto& b = rb->getReadBuffer();
        return Reading (b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
    };

    int stale = 0, firstStale = 0;
    const taiv::test::Watchdog watchdog ("the host thread's end of each round", 300, [&]
    {
        return "round " + std::to_string (round.load()) + ", the host ended " + std::to_string (done.load());
    });

    for (int r = 1; r <= 1000 && stale == 0; ++r)
    {
        leaving.store (true);
        round.store (r);

        // The host's thread runs meanwhile; the wake stops it somewhere.
        std::this_thread::sleep_for (std::chrono::microseconds (50));

        // A tick of the message thread's timer, then a turn of its knob.
        // Noise (mode 4) draws anew each time: the modes that draw the same twice.
        rb->getUpdater().deliverPendingEvent();
        mode->setValueAsync ((double) (r % 4));
        leaving.store (false);

        while (done.load() != r)
            std::this_thread::sleep_for (std::chrono::microseconds (1));

        // What is pending comes; then what the display would draw now.
        updater->timerCallback();
        const auto drawn = copy();
        rb->getUpdater().sendEvent (taiv::ComplexDataUIUpdaterBase::EventType::DisplayValue, 0, juce::sendNotificationAsync);
        updater->timerCallback();

        if (copy() != drawn)
        {
            ++stale;
            firstStale = r;
        }
    }

    stop.store (true);
    host.join();

   #if JUCE_LINUX
    pthread_setaffinity_np (pthread_self(), sizeof (allowed), &allowed);

    // Elsewhere the two threads meet far more seldom and the fault shows in
    // about one run in three of a hundred thousand rounds.
    EXPECT_TRUE (messagePinned && hostPinned.load()) << "step: put both threads on one processor";
   #endif
    EXPECT_EQ (stale, 0) << "round " << firstStale << ": the waveform was drawn without a waiting value, and nothing was pending";
}
