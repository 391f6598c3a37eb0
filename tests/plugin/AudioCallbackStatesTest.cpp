#include "plugin/AudioCallbackStates.h"
#include "controller/UserPresetHandler.h"
#include "core/threads/HostAudioCallback.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <utility>
#include <vector>

using namespace taiv;

namespace
{
using taiv::test::BusyRoad;
using taiv::test::CapturedLog;
using taiv::test::FacePlugin;
using taiv::test::Watchdog;

juce::MemoryBlock blockOf (size_t size, char fill)
{
    juce::MemoryBlock b (size);
    b.fillWith ((juce::uint8) fill);
    return b;
}

std::vector<juce::MemoryBlock> restoredFrom (AudioCallbackStates& states)
{
    std::vector<juce::MemoryBlock> restored;

    for (auto b = states.takeNext(); b.isValid(); b = states.takeNext())
        states.restore (b, [&] (const void* data, size_t size) { restored.emplace_back (data, size); });

    states.report();
    return restored;
}
} // namespace

// What the audio thread hands over reaches the road whole: in a slot without
// a heap call while one fits, on the heap when none does; a newer block makes
// those still waiting give way at once, as each sets the whole state.
TEST (AudioCallbackStates, EveryBlockReachesTheRoadOrGivesWayToANewerOne)
{
    struct Case
    {
        const char* what;
        std::vector<size_t> sizes;
        size_t mostHeapCallsPerHand;
        size_t numRestored;
    };

    const auto slot = AudioCallbackStates::smallestSlotBytes;
    const auto places = (size_t) AudioCallbackStates::numWaiting;

    const std::vector<Case> cases {
        { "one that fits", { 100 }, 0, 1 },
        { "as many as there are slots", std::vector<size_t> ((size_t) AudioCallbackStates::numSlots, slot), 0, 1 },
        { "one larger than a slot", { slot + 1 }, 2, 1 },
        { "more than there are places", std::vector<size_t> (places + 3, 10), 0, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AudioCallbackStates states;
        std::vector<juce::MemoryBlock> handed;

        for (size_t i = 0; i < c.sizes.size(); ++i)
        {
            handed.push_back (blockOf (c.sizes[i], (char) ('a' + i)));

            test::ScopedAllocationCounter counter;
            states.hand (handed.back().getData(), handed.back().getSize(), (juce::uint64) i + 1);
            EXPECT_LE (counter.getNumHeapCalls(), c.mostHeapCallsPerHand) << "block " << i;
        }

        EXPECT_TRUE (states.anyOnTheirWay());
        const auto restored = restoredFrom (states);
        EXPECT_FALSE (states.anyOnTheirWay());
        ASSERT_EQ (restored.size(), c.numRestored);

        // The newest ones, in their order.
        for (size_t i = 0; i < restored.size(); ++i)
            EXPECT_EQ (restored[i], handed[handed.size() - restored.size() + i]) << "restored " << i;
    }
}

// A slot grows off the audio thread to what is asked for, so a larger block
// later fits without a heap call there.
TEST (AudioCallbackStates, ASlotReservedOffTheAudioThreadHoldsALargerBlockWithoutTheHeap)
{
    AudioCallbackStates states;
    const auto large = blockOf (AudioCallbackStates::smallestSlotBytes * 3, 'x');
    states.reserve (large.getSize());

    {
        test::ScopedAllocationCounter counter;
        states.hand (large.getData(), large.getSize(), 1);
        EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    }

    const auto restored = restoredFrom (states);
    ASSERT_EQ (restored.size(), 1u);
    EXPECT_EQ (restored[0], large);
}

// A slot grows off the audio thread while a block waits in another (the
// road has not taken it yet); then the audio thread hands larger blocks, one
// after the other, each making the one before give way: a slot large enough
// is free for each, so none takes from the heap there, and the newest is the
// one restored.
TEST (AudioCallbackStates, ALargerBlockAfterAReserveWhileAnotherWaitedTakesNothingFromTheHeap)
{
    AudioCallbackStates states;
    const auto waited = blockOf (AudioCallbackStates::smallestSlotBytes / 2, 'w');
    states.hand (waited.getData(), waited.getSize(), 1);

    const auto larger = AudioCallbackStates::smallestSlotBytes + 1000;
    states.reserve (2 * larger);
    std::vector<juce::MemoryBlock> handed;

    for (int i = 0; i < 2 * AudioCallbackStates::numSlots; ++i)
        handed.push_back (blockOf (larger, (char) ('a' + i)));

    for (size_t i = 0; i < handed.size(); ++i)
    {
        test::ScopedAllocationCounter counter;
        states.hand (handed[i].getData(), handed[i].getSize(), (juce::uint64) i + 2);
        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << "block " << i;
    }

    const auto restored = restoredFrom (states);
    ASSERT_EQ (restored.size(), 1u);
    EXPECT_EQ (restored[0], handed.back());
}

// While the road reads one block, the audio thread hands block after block:
// each new one takes the slot of the one that gave way to it, so the heap is
// never touched there; the road then restores what it read and the newest,
// in their order, and each carries its stamp.
TEST (AudioCallbackStates, WhileOneIsReadTheTwoSlotsHoldEveryNewerBlock)
{
    AudioCallbackStates states;
    const auto first = blockOf (1000, 'a');
    states.hand (first.getData(), first.getSize(), 1);

    ASSERT_EQ (states.nextStamp(), 1u);
    auto read = states.takeNext();
    ASSERT_TRUE (read.isValid());

    std::vector<juce::MemoryBlock> handed;

    for (int i = 0; i < 20; ++i)
        handed.push_back (blockOf (AudioCallbackStates::smallestSlotBytes, (char) ('b' + i)));

    for (size_t i = 0; i < handed.size(); ++i)
    {
        test::ScopedAllocationCounter counter;
        states.hand (handed[i].getData(), handed[i].getSize(), (juce::uint64) i + 2);
        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << "block " << i;
    }

    std::vector<juce::MemoryBlock> restored;
    states.restore (read, [&] (const void* data, size_t size) { restored.emplace_back (data, size); });
    EXPECT_EQ (states.nextStamp(), (juce::uint64) handed.size() + 1);

    for (const auto& b : restoredFrom (states))
        restored.push_back (b);

    ASSERT_EQ (restored.size(), 2u);
    EXPECT_EQ (restored[0], first);
    EXPECT_EQ (restored[1], handed.back());
    EXPECT_FALSE (states.anyOnTheirWay());
}

// A user preset's load asked on the audio thread (a MIDI callback's key
// switch), or a host's restore asked inside its audio callback: the audio
// thread hands it on to the road without a heap call.
TEST (AudioCallbackStates, APresetLoadOrARestoreAskedOnTheAudioThreadTakesNothingFromTheHeap)
{
    FacePlugin p (FacePlugin::knobPackFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    const taiv::test::PrivateTempFolder folder;
    const auto file = folder.get().getChildFile ("Key.preset");
    ASSERT_TRUE (file.replaceWithText (UserPresetFiles::toFileText (UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer()))));
    const auto tree = UserPresetFiles::readPresetFile (file);
    ASSERT_TRUE (tree.isValid());

    auto& presets = p.plugin->getUserPresetHandler();
    juce::MemoryBlock block;
    p.plugin->getStateInformation (block);

    const std::vector<std::pair<const char*, std::function<void()>>> cases {
        { "a file", [&] { presets.loadUserPreset (file); } },
        { "a file from the browser", [&] { presets.loadUserPresetFromBrowser (file); } },
        { "a tree", [&] { presets.loadUserPreset (tree, false); } },
        { "a host's state", [&] { p.plugin->setStateInformation (block.getData(), (int) block.getSize()); } } };

    for (const auto& [what, load] : cases)
    {
        const auto heapCalls = p.onAudioThread (load);
        EXPECT_EQ (heapCalls, 0u) << what;
        p.waitForTheScriptThread();
    }
}

// More key switches on the audio thread than the store for the road holds
// before the road runs: none takes from the heap, the oldest give way, and
// the preset ends as the last one asked for.
TEST (AudioCallbackStates, KeySwitchesBeyondTheStoreEndWithTheLastPreset)
{
    taiv::test::JuceAssertionTrap assertions;
    FacePlugin p (FacePlugin::knobPackFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    std::vector<juce::ValueTree> presets;

    for (int i = 0; i < 40; ++i)
    {
        presets.push_back (p.presetWithKnob (i / 100.0));
        ASSERT_TRUE (presets.back().isValid());
    }

    // The road is busy meanwhile: every load waits in the store.
    std::promise<void> busy;
    auto busyEnds = busy.get_future().share();
    p.plugin->getJavascriptThreadPool().postToRoad ([busyEnds] { busyEnds.wait(); }, false);

    const auto heapCalls = p.onAudioThread ([&]
    {
        for (auto& v : presets)
            p.plugin->getUserPresetHandler().loadUserPreset (v, false);
    });

    busy.set_value();
    p.waitForTheScriptThread();
    taiv::test::pumpMessages();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.39, 1.0e-6);

    const auto fired = assertions.takeFired();
    EXPECT_TRUE (fired.isEmpty()) << "JUCE's checks fired: " << fired.joinIntoString (", ");
}

// A host restores from inside its audio callbacks again and again before the
// road gets to them (it is busy): the audio thread takes nothing from the
// heap and waits for nothing, the newest block is the one that ends up
// restored, and blocks that gave way are logged.
TEST (AudioCallbackStates, RestoresAskedInAudioCallbacksBeforeTheRoadRunsThem)
{
    const std::vector<int> counts { 1, 2, 3, 8, 9, 20 };

    for (const auto n : counts)
    {
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.playOnceInCallbacks();
        const auto base = p.state();

        std::vector<juce::MemoryBlock> blocks;

        for (int i = 0; i < n; ++i)
            blocks.push_back (FacePlugin::blockOf (FacePlugin::withKnobAt (base, (i + 1) / 100.0)));

        const CapturedLog log;
        const Watchdog watchdog ("restores inside audio callbacks", 60);
        size_t heapCalls = 0;

        {
            BusyRoad busy (p);

            heapCalls = p.onAudioThread ([&]
            {
                const ScopedHostAudioCallback inCallback;

                for (auto& b : blocks)
                    p.plugin->setStateInformation (b.getData(), (int) b.getSize());
            });
        }

        p.settle();

        EXPECT_EQ (heapCalls, 0u) << n << " restores asked inside audio callbacks took from the heap on the audio thread";
        EXPECT_NEAR (p.knobOnTheFace(), n / 100.0, FacePlugin::knobTolerance) << n << " restores: the newest did not end up restored";

        if (n > 8)
        {
            EXPECT_TRUE (log.anyContains ("gave way")) << n << " restores: blocks were dropped without a line in the log";
        }
    }
}

// A host restores from inside its audio callback while the message thread is
// far behind (the controller's dispatcher holds more than its ring of posts):
// the audio thread takes nothing from the heap for the road's wake, and the
// road restores the block all the same.
TEST (AudioCallbackStates, ARestoreAskedWhileTheMessageThreadIsFarBehindTakesNothingFromTheHeap)
{
    FacePlugin p (FacePlugin::drawnKnobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.playOnceInCallbacks();
    const auto block = FacePlugin::blockOf (FacePlugin::withKnobAt (p.state(), 0.37));

    // Posted from another thread, so queued for the message thread's next tick.
    Dispatchable target;

    std::thread ([&p, &target]
    {
        for (int i = 0; i < MainControllerBase::LockFreeDispatcher::queueCapacity + 16; ++i)
            p.plugin->getLockFreeDispatcher().postToMessageThread (&target, [] (Dispatchable*) { return Dispatchable::Done; });
    }).join();

    const auto heapCalls = p.onAudioThread ([&]
    {
        const ScopedHostAudioCallback inCallback;
        p.plugin->setStateInformation (block.getData(), (int) block.getSize());
    });

    const Watchdog watchdog ("the restore asked inside an audio callback", 60);
    p.settle();

    EXPECT_EQ (heapCalls, 0u) << "the restore asked inside an audio callback took from the heap on the audio thread";
    EXPECT_NEAR (p.knobOnTheFace(), 0.37, FacePlugin::knobTolerance) << "the restore";
}

// While the road restores one block, and a restore within a hold of the
// script lock (which the road's next step waits for) another, and the stamp
// of the next was looked at (which takes that block out of the queue, where
// it can no longer give way), the audio thread hands block after block: each
// still finds a slot without the heap, and the blocks are restored in their
// order.
TEST (AudioCallbackStates, WhileBlocksAreReadAndTheNextLookedAtASlotHoldsEveryNewerBlock)
{
    struct Case
    {
        const char* what;
        int numRead;
    };

    const std::vector<Case> cases { { "the road reads one", 1 }, { "the road and a restore in the script lock read one each", 2 } };

    for (const auto& [what, numRead] : cases)
    {
        SCOPED_TRACE (what);
        AudioCallbackStates states;
        std::vector<juce::MemoryBlock> read;
        std::vector<AudioCallbackStates::Block> reading;

        for (int i = 0; i < numRead; ++i)
        {
            read.push_back (blockOf (1000, (char) ('a' + i)));
            states.hand (read.back().getData(), read.back().getSize(), (juce::uint64) i + 1);
            reading.push_back (states.takeNext());
            ASSERT_TRUE (reading.back().isValid());
        }

        const auto next = blockOf (1000, 'n');
        states.hand (next.getData(), next.getSize(), (juce::uint64) numRead + 1);
        ASSERT_EQ (states.nextStamp(), (juce::uint64) numRead + 1);

        std::vector<juce::MemoryBlock> handed;

        for (int i = 0; i < 20; ++i)
            handed.push_back (blockOf (AudioCallbackStates::smallestSlotBytes, (char) ('c' + i)));

        for (size_t i = 0; i < handed.size(); ++i)
        {
            test::ScopedAllocationCounter counter;
            states.hand (handed[i].getData(), handed[i].getSize(), (juce::uint64) (numRead + 2) + i);
            EXPECT_EQ (counter.getNumHeapCalls(), 0u) << "block " << i;
        }

        std::vector<juce::MemoryBlock> restored;

        for (auto& b : reading)
            states.restore (b, [&] (const void* data, size_t size) { restored.emplace_back (data, size); });

        for (const auto& b : restoredFrom (states))
            restored.push_back (b);

        auto expected = read;
        expected.push_back (next);
        expected.push_back (handed.back());
        EXPECT_EQ (restored, expected);
        EXPECT_FALSE (states.anyOnTheirWay());
    }
}
