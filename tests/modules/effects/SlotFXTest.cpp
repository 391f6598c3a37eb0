/*
 * Checks a slot that holds one exchangeable effect, with an EmptyFX standing in when nothing is
 * loaded. SlotRig owns the controller and the slots and prepares each slot, and the tests then
 * load, clear, swap, save and render through the slot. Effect pointers read from a slot are good
 * only until its effect is replaced, so the tests fetch them again after a change. The last test
 * repeats these changes while another thread renders under the audio lock.
 */
#include "controller/MainController.h"
#include "core/threads/LockHelpers.h"
#include "modules/effects/ChorusEffect.h"
#include "modules/effects/EmptyFX.h"
#include "modules/effects/SimpleReverbEffect.h"
#include "modules/effects/SlotFX.h"
#include "tests/modules/effects_chain/TestEffects.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** A controller and slots; pumps the deferred deletions of removed effects at the end. */
struct SlotRig
{
    // The slots go first, while the controller they point to still exists. The messages are pumped
    // after that, so deletions queued by the slots' own destruction run as well.
    ~SlotRig()
    {
        slots.clear();
        pumpMessages();
    }

    // The array owns the slot and the returned pointer is only borrowed. Preparing here matters
    // for later loads, because a loaded effect is expected to have the slot's sample rate.
    SlotFX* add (const juce::String& id)
    {
        auto* s = slots.add (new SlotFX (&mc, id));
        s->prepareToPlay (44100.0, 256);
        return s;
    }

    // Declared before the slots so that it is built before them and destroyed after them.
    MainController mc;
    juce::OwnedArray<SlotFX> slots;
};
} // namespace

TEST (SlotFX, NewSlotIsEmptyAndListsWholeBufferEffectsOnly)
{
    SlotRig rig;
    auto* slot = rig.add ("slot");

    EXPECT_EQ (slot->getCurrentEffectId(), "No Effect");
    EXPECT_TRUE (slot->isClear());
    // An empty slot still holds a real effect, so the held pointer is not null even with nothing
    // loaded. Its id is built from the slot id and a suffix.
    ASSERT_NE (dynamic_cast<EmptyFX*> (slot->getCurrentEffect()), nullptr);
    EXPECT_EQ (slot->getCurrentEffect()->getId(), "slot_Empty");
    EXPECT_EQ (slot->getCurrentEffect()->getParent(), slot);
    EXPECT_EQ (slot->getChildProcessor (0), slot->getCurrentEffect());
    // The slot answers -1 for itself and the held effect answers 0, which shows that the slot does
    // not forward attribute reads.
    EXPECT_EQ (slot->getAttribute (0), -1.0f);
    EXPECT_EQ (slot->getCurrentEffect()->getAttribute (0), 0.0f);
    EXPECT_TRUE (slot->getParameterProperties().isVoid());

    // Per-voice effects cannot run as the held whole-buffer effect, so they are not offered.
    EXPECT_EQ (slot->getModuleList(),
               juce::StringArray ({ "CurveEq", "SimpleReverb", "SimpleGain", "Convolution", "Delay", "Limiter", "Degrade",
                                    "Chorus", "PhaseFX", "SendFX", "Saturator", "ScriptFX", "EmptyFX", "Dynamics",
                                    "Analyser", "ShapeFX", "Hardcoded Master FX", "MidiMetronome" }));
}

TEST (SlotFX, SetEffectLoadsOnceAndNamesTheEffectAfterTheSlot)
{
    SlotRig rig;
    auto* slot = rig.add ("slot");

    ASSERT_TRUE (slot->setEffect ("Chorus"));
    auto* chorus = slot->getCurrentEffect();
    ASSERT_NE (dynamic_cast<ChorusEffect*> (chorus), nullptr);
    EXPECT_EQ (chorus->getId(), "slot_Chorus");
    EXPECT_EQ (chorus->getParent(), slot);
    // The effect was created after the slot was prepared, so loading has to prepare it too.
    EXPECT_EQ (chorus->getSampleRate(), 44100.0);
    EXPECT_EQ (slot->getCurrentEffectId(), "Chorus");
    EXPECT_FALSE (slot->isClear());

    EXPECT_TRUE (slot->setEffect ("Chorus"));
    // The same pointer means that settings made on the loaded effect survive a repeated call.
    EXPECT_EQ (slot->getCurrentEffect(), chorus) << "a second call creates nothing";
}

TEST (SlotFX, RefusedAndUnknownTypesClearTheSlot)
{
    // Covers types the slot refuses as well as a name that does not exist; both give the same
    // answer.
    for (auto* type : { "RouteFX", "StereoFX", "PolyScriptFX", "HardcodedPolyphonicFX", "NoSuchFX" })
    {
        SlotRig rig;
        auto* slot = rig.add ("slot");

        // Even a new slot answers false: nothing of that type is loaded.
        EXPECT_FALSE (slot->setEffect (type)) << type;
        EXPECT_EQ (slot->getCurrentEffectId(), "No Effect") << type;

        // A real effect is loaded first, so the refusal below has something to remove. A refused
        // type does not leave the old effect in place.
        ASSERT_TRUE (slot->setEffect ("SimpleReverb"));
        EXPECT_FALSE (slot->setEffect (type)) << type;
        EXPECT_EQ (slot->getCurrentEffectId(), "No Effect") << type;
        EXPECT_TRUE (slot->isClear());
        EXPECT_NE (dynamic_cast<EmptyFX*> (slot->getCurrentEffect()), nullptr);
    }
}

TEST (SlotFX, AnEffectNotBuiltLeavesTheSlotEmptyAndAnswersFalse)
{
    SlotRig rig;
    auto* slot = rig.add ("slot");

    // Rows of the list whose module is not part of this build cannot be loaded.
    for (auto& type : slot->getModuleList())
    {
        // Each listed name must have a catalogue entry, because the result of the lookup is
        // dereferenced directly. An entry with a create function is skipped here.
        if (ModuleCatalogue::findEntry (type)->create != nullptr)
            continue;

        EXPECT_FALSE (slot->setEffect (type)) << type;
        EXPECT_EQ (slot->getCurrentEffectId(), "No Effect") << type;
        EXPECT_TRUE (slot->isClear());
    }
}

TEST (SlotFX, ClearThenLoadingTheSameTypeAgainLoadsIt)
{
    SlotRig rig;
    auto* slot = rig.add ("slot");

    ASSERT_TRUE (slot->setEffect ("SimpleReverb"));
    // Clearing must also reset the stored type id. Otherwise the next call would take the type as
    // already loaded, answer true and leave the EmptyFX in place.
    slot->clearEffect();
    EXPECT_EQ (slot->getCurrentEffectId(), "No Effect");
    EXPECT_TRUE (slot->isClear());
    EXPECT_EQ (slot->getCurrentEffect()->getId(), "slot_Empty");

    ASSERT_TRUE (slot->setEffect ("SimpleReverb"));
    EXPECT_NE (dynamic_cast<SimpleReverbEffect*> (slot->getCurrentEffect()), nullptr);
    EXPECT_FALSE (slot->isClear());
}

TEST (SlotFX, SwapExchangesEffectsAndIds)
{
    SlotRig rig;
    auto* a = rig.add ("a");
    auto* b = rig.add ("b");
    ASSERT_TRUE (a->setEffect ("SimpleReverb"));
    ASSERT_TRUE (b->setEffect ("Chorus"));
    auto* reverb = a->getCurrentEffect();
    auto* chorus = b->getCurrentEffect();

    // The effect objects themselves change places, with no new ones created, and the type ids
    // travel with them.
    EXPECT_TRUE (a->swap (b));
    EXPECT_EQ (a->getCurrentEffect(), chorus);
    EXPECT_EQ (b->getCurrentEffect(), reverb);
    EXPECT_EQ (a->getCurrentEffectId(), "Chorus");
    EXPECT_EQ (b->getCurrentEffectId(), "SimpleReverb");
    // After a swap the prefix of an effect's id no longer names the slot that holds it, so the id
    // cannot be used to find the slot.
    EXPECT_EQ (chorus->getId(), "b_Chorus") << "the effects keep their ids";

    // Null and the slot itself are refused with false.
    EXPECT_FALSE (a->swap (nullptr));
    EXPECT_FALSE (a->swap (a));
}

TEST (SlotFX, StateRoundTripRestoresTheHeldEffect)
{
    SlotRig rig;
    auto* a = rig.add ("a");
    ASSERT_TRUE (a->setEffect ("SimpleReverb"));
    // A value other than the default of 0.8, so that a freshly created reverb could not pass the
    // check at the end.
    a->getCurrentEffect()->setAttribute (SimpleReverbEffect::RoomSize, 0.25f, juce::dontSendNotification);

    const auto v = a->exportAsValueTree();
    EXPECT_EQ (v.getChildWithName ("ChildProcessors").getNumChildren(), 1);
    EXPECT_TRUE (v.getChildWithName ("RoutingMatrix").isValid());

    auto* b = rig.add ("b");
    // This slot is still empty, so the restore has to create the effect before it can apply the
    // effect's state.
    b->restoreFromValueTree (v);
    EXPECT_EQ (b->getCurrentEffectId(), "SimpleReverb");
    EXPECT_FLOAT_EQ (b->getCurrentEffect()->getAttribute (SimpleReverbEffect::RoomSize), 0.25f);
}

TEST (SlotFX, RendersTheHeldEffectOnTheRoutedPairWithoutAllocating)
{
    SlotRig rig;
    auto* slot = rig.add ("slot");
    auto& m = slot->getMatrix();
    m.setNumSourceChannels (4, juce::dontSendNotification);
    m.setNumDestinationChannels (4, juce::dontSendNotification);
    // A new matrix connects 0 to 0 and 1 to 1. These are removed so that the effect works on
    // channels 2 and 3 alone.
    m.removeConnection (0, 0);
    m.removeConnection (1, 1);
    m.addConnection (2, 2);
    m.addConnection (3, 3);
    ASSERT_TRUE (slot->setEffect ("SimpleReverb"));

    auto b = makeConstantBuffer (4, 256, 0.5f);

    {
        ScopedAllocationCounter count;
        slot->renderWholeBuffer (b);
        EXPECT_EQ (count.getNumAllocations(), 0u);
    }

    // Exact comparison is right here, because channels outside the routed pair must not be touched
    // at all.
    EXPECT_EQ (b.getSample (0, 100), 0.5f);
    EXPECT_EQ (b.getSample (1, 100), 0.5f);
    EXPECT_NE (b.getSample (2, 100), 0.5f);
    EXPECT_NE (b.getSample (3, 100), 0.5f);

    // An empty slot passes the audio.
    slot->clearEffect();
    auto c = makeConstantBuffer (4, 256, 0.5f);
    slot->renderWholeBuffer (c);
    EXPECT_EQ (c.getSample (2, 100), 0.5f);
}

TEST (SlotFX, LoadingAndSwappingWhileBlocksRun)
{
    SlotRig rig;
    auto* a = rig.add ("a");
    auto* b = rig.add ("b");
    a->setActiveInTree (true);
    b->setActiveInTree (true);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    // Plays the audio thread: it renders both slots in a loop while the main thread exchanges
    // their effects. The test passes by finishing without a crash or deadlock; the audio itself is
    // not checked.
    std::thread audio ([&]
    {
        auto buffer = makeConstantBuffer (2, 256, 0.1f);

        while (! stop)
        {
            // One lock spans both slots, so a change made under the audio lock cannot fall between
            // the two renders of a block.
            const juce::ScopedLock sl (rig.mc.getAudioLock());
            a->renderWholeBuffer (buffer);
            b->renderWholeBuffer (buffer);
            ++blocks;
        }
    });

    const char* types[] = { "SimpleReverb", "Chorus", "PhaseFX", "EmptyFX" };

    for (int i = 0; i < 40; ++i)
    {
        // The slots ask for neighbouring types, so they differ in each round. Round 0 loads
        // SimpleReverb and Chorus and swaps them; in round 1 slot a asks for the Chorus it already
        // holds, which also runs the path that loads nothing.
        a->setEffect (types[i % 4]);
        b->setEffect (types[(i + 1) % 4]);
        a->swap (b);

        // Clears in rounds 0, 7, 14, 21, 28 and 35, so some loads start from an empty slot.
        if (i % 7 == 0)
            b->clearEffect();
    }

    // The loop above may end before the audio thread has run much, so this waits for ten blocks.
    while (blocks < 10)
        std::this_thread::yield();

    stop = true;
    // The thread uses the rig and the atomics by reference, so it has to end before they go out of
    // scope.
    audio.join();
    EXPECT_GE (blocks.load(), 10);
}
