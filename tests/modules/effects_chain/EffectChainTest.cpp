/*
 * Checks how an effect chain stores, orders, owns, moves, renders and saves its effects, also
 * while a second thread renders. Each test builds a controller and then a TestOwner that carries
 * the chain; effects reach the chain as raw pointers through its handler, which owns them from
 * then on. The chain keeps one list of all effects beside lists by kind, so edits are checked in
 * both views, with events recorded by a listener and deletions by flags or a log. Rendering is
 * checked by amplitude: after prepareToPlay, gain effects scale a constant signal by known
 * factors.
 */
#include "TestEffects.h"

#include "controller/MainController.h"
#include "core/threads/LockHelpers.h"
#include "modules/EffectProcessorChainFactoryType.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorChainFactoryType.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
// Keeps events as text in order of arrival, so one comparison checks their number, order, type and
// module. The type is written as its enum number: the tests see 0 for an insertion, 1 for a
// removal and 3 for a clear, so reordering that enum changes the expected strings.
struct RecordingListener : public Chain::Handler::Listener
{
    void processorChanged (EventType type, Processor* p) override
    {
        // The id is copied during the callback because a removed processor may be deleted
        // afterwards. A clear passes no processor, which gives "3:-".
        events.add (juce::String ((int) type) + ":" + (p != nullptr ? p->getId() : juce::String ("-")));
    }

    juce::StringArray events;
};

// Reports its own destruction through a reference, so the bool must live longer than whatever may
// delete the effect.
struct DeletionFlag : public GainMasterEffect
{
    DeletionFlag (MainController* mc, const juce::String& id, bool& f) : GainMasterEffect (mc, id), flag (f) {}
    ~DeletionFlag() override { flag = true; }
    bool& flag;
};

// Reads the handler's view by index, which runs through voice effects, then mono effects, then
// master effects, whatever the order of insertion.
juce::StringArray idsOf (Chain::Handler& h)
{
    juce::StringArray ids;

    for (int i = 0; i < h.getNumProcessors(); ++i)
        ids.add (h.getProcessor (i)->getId());

    return ids;
}

juce::StringArray idsOf (const juce::Array<EffectProcessor*>& list)
{
    juce::StringArray ids;

    for (auto* e : list)
        ids.add (e->getId());

    return ids;
}
} // namespace

TEST (EffectChain, KeepsTypedListsAndInsertionOrder)
{
    // Declared before the owner because locals are destroyed in reverse: the chain and its effects
    // hold a pointer to the controller and must go first.
    MainController mc;
    TestOwner owner (&mc);
    auto& h = *owner.chain.getHandler();
    RecordingListener listener;
    h.addListener (&listener);

    auto* voice1 = new TestVoiceEffect (&mc, "voice1");
    auto* master = new GainMasterEffect (&mc, "master");
    auto* voice2 = new TestVoiceEffect (&mc, "voice2");
    auto* mono = new TestMonoEffect (&mc, "mono");

    h.add (voice1, nullptr);
    h.add (master, nullptr);
    // A sibling of the same kind is the insertion point: voice2 lands in front of voice1 in the
    // voice list.
    h.add (voice2, voice1);
    h.add (mono, master); // a sibling of another kind appends

    EXPECT_EQ (idsOf (h), juce::StringArray ({ "voice2", "voice1", "mono", "master" }));
    // The list of all effects ignores the sibling and appends each time, so voice2 stays third
    // here although it is first in the handler's view.
    EXPECT_EQ (idsOf (owner.chain.getAllEffects()), juce::StringArray ({ "voice1", "master", "voice2", "mono" }));
    // With four effects the valid indices are 0 to 3; an index on either side gives null.
    EXPECT_EQ (h.getProcessor (4), nullptr);
    EXPECT_EQ (h.getProcessor (-1), nullptr);
    EXPECT_EQ (listener.events, juce::StringArray ({ "0:voice1", "0:master", "0:voice2", "0:mono" }));

    // The effect points at the chain's own buffer rather than holding one, so the two addresses
    // must match.
    EXPECT_EQ (master->getSoftBypassBuffer(), &owner.chain.getSoftBypassBuffer());
    EXPECT_EQ (master->getEventBuffer(), nullptr); // the owner is no sound generator
    EXPECT_EQ (voice1->getParent(), &owner.chain);
    EXPECT_EQ (owner.chain.getParentProcessor(), &owner);
    EXPECT_EQ (owner.chain.getId(), "FX");
    EXPECT_EQ (owner.chain.getType().toString(), "EffectChain");
    EXPECT_FALSE (owner.chain.getEditorState (Processor::Visible));
}

TEST (EffectChain, InsertionGivesTheEffectTheChainsStateAndTheOwnersChannels)
{
    MainController mc;
    TestOwner owner (&mc, 4);
    // The mono setting, rate and block size are set before there is any effect, so the values
    // found below can only have been handed over during insertion.
    owner.chain.setRenderPolyFxAsMono (true);
    owner.chain.prepareToPlay (48000.0, 256);

    auto* master = new GainMasterEffect (&mc, "master");
    auto* voice = new TestVoiceEffect (&mc, "voice");
    owner.chain.getHandler()->add (master, nullptr);
    owner.chain.getHandler()->add (voice, nullptr);

    EXPECT_EQ (master->getSampleRate(), 48000.0);
    // The ramp is counted in blocks and cut to a whole number: 48000 / 256 * 0.1 = 18.75 gives 18.
    EXPECT_EQ (master->getSoftBypassRampLength(), (int) (48000.0 / 256 * 0.1));
    EXPECT_EQ (master->getMatrix().getNumSourceChannels(), 4);
    EXPECT_EQ (master->getMatrix().getNumDestinationChannels(), 4);
    EXPECT_EQ (master->getMatrix().getConnectionForSourceChannel (0), 0);
    EXPECT_EQ (master->getMatrix().getConnectionForSourceChannel (1), 1);
    EXPECT_TRUE (voice->shouldRenderPolyFxAsMono());
    EXPECT_EQ (owner.chain.getSoftBypassBuffer().getNumSamples(), 256);
}

// A fixed 22050 samples applies until the chain is prepared. After that the length is 0.12 seconds
// of the sample rate: 48000 * 0.12 = 5760. A countdown of -1 means that no tail is running.
TEST (EffectChain, TailLengthFollowsTheSampleRate)
{
    MainController mc;
    TestOwner owner (&mc);
    EXPECT_EQ (owner.chain.getTailLength(), 22050);
    EXPECT_EQ (owner.chain.getTailCountdown(), -1);

    owner.chain.prepareToPlay (48000.0, 512);
    EXPECT_EQ (owner.chain.getTailLength(), 5760);
}

TEST (EffectChain, MovesOnlyMasterEffectsWithinTheirList)
{
    MainController mc;
    TestOwner owner (&mc);
    auto& h = *owner.chain.getHandler();
    auto* a = new GainMasterEffect (&mc, "a");
    auto* v = new TestVoiceEffect (&mc, "v");
    auto* b = new GainMasterEffect (&mc, "b");
    h.add (a, nullptr);
    h.add (v, nullptr);
    h.add (b, nullptr);

    // The cases run in sequence on the same chain without a reset, so the first four must leave it
    // unchanged: two would leave the ends of the master list, one moves a voice effect and one has
    // a delta of 0.
    struct Case { Processor* p; int delta; juce::StringArray masters, all; };
    const Case cases[] = {
        { a, -1, { "a", "b" }, { "a", "v", "b" } },
        { b, 1, { "a", "b" }, { "a", "v", "b" } },
        { v, 1, { "a", "b" }, { "a", "v", "b" } },
        { a, 0, { "a", "b" }, { "a", "v", "b" } },
        { a, 1, { "b", "a" }, { "v", "a", "b" } },
    };

    for (const auto& c : cases)
    {
        h.moveProcessor (c.p, c.delta);

        juce::StringArray masters;
        for (auto* m : owner.chain.getMasterEffects())
            masters.add (m->getId());

        EXPECT_EQ (masters, c.masters) << c.p->getId() << " " << c.delta;
        EXPECT_EQ (idsOf (owner.chain.getAllEffects()), c.all) << c.p->getId() << " " << c.delta;
    }
}

TEST (EffectChain, RemoveLeavesModulesThatAreNotInTheChainAlone)
{
    // The flags outlive the owners, which delete what they still hold.
    bool strangerDeleted = false, keptDeleted = false, removedDeleted = false;
    MainController mc;
    TestOwner owner (&mc);
    TestOwner other (&mc);
    auto& h = *owner.chain.getHandler();
    RecordingListener listener;
    h.addListener (&listener);

    auto* stranger = new DeletionFlag (&mc, "stranger", strangerDeleted);
    other.chain.getHandler()->add (stranger, nullptr);

    // The second argument asks for deletion, yet membership is checked first: the effect stays
    // alive in the other chain and no event is sent.
    h.remove (stranger, true);
    EXPECT_FALSE (strangerDeleted);
    EXPECT_EQ (other.chain.getHandler()->getNumProcessors(), 1);
    EXPECT_TRUE (listener.events.isEmpty());

    auto* kept = new DeletionFlag (&mc, "kept", keptDeleted);
    auto* removed = new DeletionFlag (&mc, "removed", removedDeleted);
    h.add (kept, nullptr);
    h.add (removed, nullptr);

    {
        // The iterator lock is taken before the audio lock. The inner scope releases both before
        // the removals below.
        LockHelpers::ScopedLockByType iteratorLock (&mc, LockHelpers::Type::IteratorLock);
        LockHelpers::ScopedLockByType audioLock (&mc, LockHelpers::Type::AudioLock);
        owner.setActiveInTree (true);
    }

    // Without deletion, ownership returns to the caller. The effect is still taken out of the
    // active tree, and its event is sent as for a deleting removal.
    h.remove (kept, false);
    EXPECT_FALSE (keptDeleted);
    EXPECT_FALSE (kept->isActiveInTree());
    EXPECT_EQ (h.getNumProcessors(), 1);
    EXPECT_EQ (owner.chain.getMasterEffects().indexOf (kept), -1);

    h.remove (removed, true);
    EXPECT_TRUE (removedDeleted);
    EXPECT_EQ (h.getNumProcessors(), 0);
    EXPECT_EQ (listener.events, juce::StringArray ({ "0:kept", "0:removed", "1:kept", "1:removed" }));

    // The chain gave this effect up above, so nothing else deletes it.
    delete kept;
}

TEST (EffectChain, ClearDeletesEveryEffectAndTellsTheListeners)
{
    bool deleted = false;
    MainController mc;
    TestOwner owner (&mc);
    auto& h = *owner.chain.getHandler();
    h.add (new DeletionFlag (&mc, "m", deleted), nullptr);
    h.add (new TestVoiceEffect (&mc, "v"), nullptr);

    // Added after the insertions, so the clear is the only event it can record: one for the whole
    // chain, not one per effect.
    RecordingListener listener;
    h.addListener (&listener);
    h.clear();

    EXPECT_TRUE (deleted);
    EXPECT_EQ (h.getNumProcessors(), 0);
    EXPECT_EQ (listener.events, juce::StringArray ({ "3:-" }));
}

TEST (EffectChain, ClearTakesTheEffectsOutOfTheRunningTreeBeforeDeletingThemUnlocked)
{
    // The render walks the lists: a clear must not delete an effect that the
    // tree still counts as running, nor while it holds the audio lock.
    struct Watched : public GainMasterEffect
    {
        Watched (MainController* m, const juce::String& id, juce::StringArray& l) : GainMasterEffect (m, id), log (l) {}

        // This body runs before the base class is torn down, so the id, the active state and the
        // controller can still be read.
        ~Watched() override
        {
            const auto audioLocked = LockHelpers::ownsLockOfType (getMainController(), LockHelpers::Type::AudioLock);
            log.add (getId() + (isActiveInTree() ? " active" : " out") + (audioLocked ? " locked" : ""));
        }

        juce::StringArray& log;
    };

    MainController mc;
    TestOwner owner (&mc);
    juce::StringArray log;
    owner.chain.getHandler()->add (new Watched (&mc, "a", log), nullptr);
    owner.chain.getHandler()->add (new Watched (&mc, "b", log), nullptr);
    owner.chain.setActiveInTree (true);

    owner.chain.getHandler()->clear();

    // The order of deletion is not part of the check, so the entries are sorted before they are
    // compared.
    log.sort (false);
    EXPECT_EQ (log.joinIntoString (","), "a out,b out");
    EXPECT_TRUE (owner.chain.getAllEffects().isEmpty());
    // Clearing deactivates the effects only; the chain itself stays active, ready for new ones.
    EXPECT_TRUE (owner.chain.isActiveInTree());
}

TEST (EffectChain, MasterRenderingSkipsFullyBypassedEffectsAndABypassedChain)
{
    MainController mc;
    TestOwner owner (&mc);
    auto* a = new GainMasterEffect (&mc, "a");
    auto* b = new GainMasterEffect (&mc, "b");
    owner.chain.getHandler()->add (a, nullptr);
    owner.chain.getHandler()->add (b, nullptr);
    owner.chain.prepareToPlay (44100.0, 64);

    auto buffer = makeConstantBuffer (2, 64, 1.0f);
    owner.chain.renderMasterEffects (buffer);
    // Both effects halve the signal in turn: 1.0 * 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 0.25f);

    // The second argument turns off the ramp, so the very next block is rendered fully bypassed
    // and only a halves it.
    b->setSoftBypass (true, false);
    buffer = makeConstantBuffer (2, 64, 1.0f);
    owner.chain.renderMasterEffects (buffer);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 0.5f);
    EXPECT_EQ (b->numApplied.get(), 1);

    owner.chain.setBypassed (true, juce::dontSendNotification);
    buffer = makeConstantBuffer (2, 64, 1.0f);
    owner.chain.renderMasterEffects (buffer);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 1.0f);
    // Only the first two renders reached this effect. The counter shows that a bypassed chain does
    // not call it at all, which an unchanged buffer alone would not prove.
    EXPECT_EQ (a->numApplied.get(), 2);
}

TEST (EffectChain, TailCountsDownThenRestoresTheBypassStates)
{
    MainController mc;
    TestOwner owner (&mc);
    auto* withTail = new GainMasterEffect (&mc, "tail");
    withTail->withTail = true;
    auto* plain = new GainMasterEffect (&mc, "plain");
    owner.chain.getHandler()->add (withTail, nullptr);
    owner.chain.getHandler()->add (plain, nullptr);
    // 1000 * 0.12 gives 120 samples, or three blocks of 40, and 1000 / 40 * 0.1 = 2.5 is cut to
    // two ramp blocks. The fade therefore ends one block before the tail, which keeps the two
    // clears counted below apart.
    owner.chain.prepareToPlay (1000.0, 40); // tail of 120 samples, ramp of 2 blocks

    owner.chain.killMasterEffects();
    EXPECT_EQ (owner.chain.getTailCountdown(), 120);
    EXPECT_TRUE (withTail->isFadingOut());
    EXPECT_TRUE (plain->isFadingOut());

    // While the tail runs a second kill changes nothing.
    owner.chain.killMasterEffects();
    EXPECT_EQ (owner.chain.getTailCountdown(), 120);

    // Each block takes off its 40 samples. The third would reach 0, which ends the tail and leaves
    // -1.
    const juce::int64 expected[] = { 80, 40, -1 };

    for (auto e : expected)
    {
        auto b = makeConstantBuffer (2, 40, 1.0f);
        owner.chain.renderMasterEffects (b);
        EXPECT_EQ (owner.chain.getTailCountdown(), e);
    }

    // The end of the tail fades the active effects back in.
    EXPECT_EQ (withTail->getSoftBypassState(), MasterEffectProcessor::Fading);
    // Fading covers both directions, so this second check is what tells the fade in from the fade
    // out.
    EXPECT_FALSE (withTail->isFadingOut());
    EXPECT_EQ (withTail->numClearTails, 2); // the end of the fade, then the end of the tail
    EXPECT_EQ (plain->numClearTails, 1);

    // Idle rendering keeps the countdown negative.
    for (int i = 0; i < 2; ++i)
    {
        auto b = makeConstantBuffer (2, 40, 1.0f);
        owner.chain.renderMasterEffects (b);
        // Only the sign matters while idle, so the exact value is left open.
        EXPECT_LT (owner.chain.getTailCountdown(), 0);
    }

    // The two idle blocks above are exactly the length of the ramp, so the fade in has just
    // finished.
    EXPECT_EQ (withTail->getSoftBypassState(), MasterEffectProcessor::Running);
    EXPECT_EQ (plain->getSoftBypassState(), MasterEffectProcessor::Running);

    // Without an effect that has a tail nothing is faded.
    withTail->withTail = false;
    owner.chain.killMasterEffects();
    EXPECT_LT (owner.chain.getTailCountdown(), 0);
    EXPECT_EQ (plain->getSoftBypassState(), MasterEffectProcessor::Running);

    // A bypassed chain ends any idle countdown at -1.
    withTail->withTail = true;
    owner.chain.setBypassed (true, juce::dontSendNotification);
    owner.chain.killMasterEffects();
    EXPECT_EQ (owner.chain.getTailCountdown(), -1);
}

TEST (EffectChain, FactoryTypeCreatesSendEffects)
{
    MainController mc;
    TestOwner owner (&mc);
    auto* factory = owner.chain.getFactoryType();
    ASSERT_NE (factory, nullptr);
    EXPECT_TRUE (factory->checkCanCreate ("SendFX").wasOk());

    // The factory hands over a raw pointer that no chain owns, so the unique_ptr deletes it.
    std::unique_ptr<Processor> p (createProcessorOfType (*factory, "SendFX", "send"));
    ASSERT_NE (dynamic_cast<SendEffect*> (p.get()), nullptr);
    EXPECT_EQ (p->getId(), "send");
    EXPECT_EQ (p->getName(), "Send Effect");
}

TEST (EffectChain, RestoresItsEffectsFromAModuleState)
{
    MainController mc;
    TestOwner owner (&mc, 4);
    auto* send = new SendEffect (&mc, "send");
    owner.chain.getHandler()->add (send, nullptr);
    send->setAttribute (SendEffect::Gain, -6.0f, juce::dontSendNotification);
    // Connected after the insertion, because that is when the matrix takes over the owner's four
    // channels and source 2 becomes available.
    send->getMatrix().addConnection (2, 0);

    const auto state = owner.chain.exportAsValueTree();

    // Needs four channels as well, so that the saved connection from source 2 fits its matrix.
    TestOwner restored (&mc, 4);
    ASSERT_TRUE (Processor::restoreWithResult (restored.chain, state).wasOk());
    ASSERT_EQ (restored.chain.getHandler()->getNumProcessors(), 1);

    auto* copy = dynamic_cast<SendEffect*> (restored.chain.getHandler()->getProcessor (0));
    ASSERT_NE (copy, nullptr);
    EXPECT_NEAR (copy->getAttribute (SendEffect::Gain), -6.0f, 1.0e-4f);
    // The pair is expected in rising order of source channel: 1 is left and 2 is right, although
    // source 2 was connected to destination 0.
    EXPECT_EQ (copy->leftSourceChannel, 1);
    EXPECT_EQ (copy->rightSourceChannel, 2);
}

TEST (EffectChain, InsertionAndRemovalWhileAnAudioThreadRenders)
{
    MainController mc;
    TestOwner owner (&mc);
    owner.chain.prepareToPlay (44100.0, 128);

    {
        LockHelpers::ScopedLockByType iteratorLock (&mc, LockHelpers::Type::IteratorLock);
        LockHelpers::ScopedLockByType audioLock (&mc, LockHelpers::Type::AudioLock);
        owner.setActiveInTree (true);
    }

    // A gain of 1.0 keeps the signal unchanged, so the result depends only on the effects that
    // come and go.
    auto* resident = new GainMasterEffect (&mc, "resident", 1.0f);
    owner.chain.getHandler()->add (resident, nullptr);
    // An effect added to an active chain becomes active itself. This is asserted before the thread
    // starts, since a failed ASSERT returns from the test and destroying a std::thread that was
    // not joined ends the program.
    ASSERT_TRUE (resident->isActiveInTree());

    std::atomic<bool> running { true };
    std::atomic<int> renderedBlocks { 0 };
    std::atomic<int> wrongBlocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);

        while (running.load())
        {
            // The thread never waits for the lock; it tries again, and a failed try does not count
            // as a block.
            if (! mc.getAudioLock().tryEnter())
                continue;

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 128);

            for (auto* e : owner.chain.getAllEffects())
                if (! e->isBypassed())
                    e->renderAllChains (buffer, 0, 128);

            // Drawing the expected factor from the list is valid only because the same lock is
            // held for the render and the count. One extra master effect gives 0.5, none gives
            // 1.0; voice effects are left out of the sum, so they must not alter the buffer.
            owner.chain.renderMasterEffects (buffer);

            // Every effect in the chain halves the signal (the resident one keeps it).
            const auto expected = std::pow (0.5f, (float) (owner.chain.getMasterEffects().size() - 1));

            if (std::abs (buffer.getSample (0, 64) - expected) > 1.0e-6f)
                ++wrongBlocks;

            mc.getAudioLock().exit();
            ++renderedBlocks;
        }
    });

    for (int round = 0; round < 200; ++round)
    {
        auto* fx = new GainMasterEffect (&mc, "fx" + juce::String (round));
        auto* voice = new TestVoiceEffect (&mc, "v" + juce::String (round));
        // Even rounds insert in front of the resident effect, odd rounds append, so both paths
        // meet the render.
        owner.chain.getHandler()->add (fx, round % 2 == 0 ? resident : nullptr);
        owner.chain.getHandler()->add (voice, nullptr);
        // In even rounds this carries fx past the resident effect; in odd rounds it is already
        // last among the masters and stays there. The product of the gains is the same in either
        // order.
        owner.chain.getHandler()->moveProcessor (fx, 1);
        owner.chain.getHandler()->remove (voice, true);
        owner.chain.getHandler()->remove (fx, true);
    }

    // The edits may finish before the thread has won the lock even once. Waiting for ten blocks
    // keeps the check for wrong blocks from passing without any render.
    while (renderedBlocks.load() < 10)
        std::this_thread::yield();

    running.store (false);
    // The lambda captures locals by reference, so the thread must have ended before they are read
    // here and before they leave scope.
    audio.join();

    EXPECT_EQ (wrongBlocks.load(), 0);
    EXPECT_EQ (owner.chain.getHandler()->getNumProcessors(), 1);
    EXPECT_EQ (owner.chain.getAllEffects().getFirst(), resident);
}

namespace
{
// Serves by its address: the test looks for this same object on an inner chain.
struct RefuseAll : public FactoryType::Constrainer
{
    juce::String getDescription() const override { return "none"; }
    bool allowType (const juce::Identifier&) override { return false; }
};

/** A voice effect with one ordinary chain and one of voice-start modulators only. */
struct TwoChainVoiceEffect : public TestVoiceEffect
{
    TwoChainVoiceEffect (MainController* mc) : TestVoiceEffect (mc, "twoChains")
    {
        // Both infos are added before createChains builds the chains, and their order sets the
        // indices that getChildProcessor and the test use.
        modChains.addChainInfo ({ this, "Ordinary", 0, ModulationChainList::PanMode });
        modChains.addChainInfo ({ this, "Start", 1, ModulationChainList::GainMode });
        modChains.createChains();

        // Links the chains to this effect, so that they belong to the module tree and not just to
        // the list.
        for (auto& c : modChains)
            c.chain->getChainProcessor()->setParentProcessor (this);
    }

    int getNumInternalChains() const override { return 2; }
    int getNumChildProcessors() const override { return 2; }
    // The limit of 2 must agree with the two counts above and with the number of infos added in
    // the constructor; any other index gives null.
    Processor* getChildProcessor (int i) override { return juce::isPositiveAndBelow (i, 2) ? modChains[i].chain->getChainProcessor() : nullptr; }
    const Processor* getChildProcessor (int i) const override { return const_cast<TwoChainVoiceEffect*> (this)->getChildProcessor (i); }
};
} // namespace

TEST (EffectChain, EffectsOwnModulatorChainsOfTheTree)
{
    MainController mc;
    TestOwner owner (&mc);
    RefuseAll constrainer;
    // Set before the effects are inserted. They are built knowing only the controller, so the
    // chain has to pass the constrainer on when it takes them in.
    owner.chain.getFactoryType()->setConstrainer (&constrainer, false);

    auto* send = new SendEffect (&mc, "send");
    auto* voice = new TwoChainVoiceEffect (&mc);
    owner.chain.getHandler()->add (send, nullptr);
    owner.chain.getHandler()->add (voice, nullptr);

    auto* gainChain = dynamic_cast<ModulatorChain*> (send->getChildProcessor (0));
    ASSERT_NE (gainChain, nullptr);
    EXPECT_EQ (send->getNumChildProcessors(), 1);
    EXPECT_EQ (gainChain->getId(), "Send Modulation");
    EXPECT_EQ (gainChain->getMode(), Modulation::GainMode);
    EXPECT_EQ (gainChain->getParent(), send);
    EXPECT_EQ (gainChain->getColour(), send->getColour());
    EXPECT_EQ (gainChain->getFactoryType()->getConstrainer(), &constrainer);

    auto* ordinary = dynamic_cast<ModulatorChain*> (voice->getChildProcessor (0));
    auto* start = dynamic_cast<ModulatorChain*> (voice->getChildProcessor (1));
    ASSERT_NE (ordinary, nullptr);
    ASSERT_NE (start, nullptr);
    EXPECT_EQ (ordinary->getMode(), Modulation::PanMode);
    // Pan modulation rests at 0.0, whereas the gain chain of the send rests at 1.0, as checked at
    // the end.
    EXPECT_EQ (voice->getModulationChains()[0].neutralValue, 0.0f);
    EXPECT_FALSE (ordinary->isVoiceStartChain);
    EXPECT_TRUE (start->isVoiceStartChain);
    EXPECT_NE (dynamic_cast<VoiceStartModulatorFactoryType*> (start->getFactoryType()), nullptr);

    // The state of the send carries its chain as a child module.
    const auto state = send->exportAsValueTree();
    // The id is read from the exported tree, which shows that the inner chain is saved inside its
    // effect and not beside it.
    EXPECT_EQ (state.getChildWithName ("ChildProcessors").getChild (0).getProperty ("ID").toString(), "Send Modulation");

    // Chains without modulators hand the neutral value to the effect.
    owner.chain.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> b (2, 64);
    send->renderAllChains (b, 0, 64);
    // A null pointer means that there are no values per sample, and the effect then uses the
    // constant, here the 1.0 that leaves a gain unchanged.
    EXPECT_EQ (send->getModulationValues (0), nullptr);
    EXPECT_EQ (send->getConstantModulationValue (0), 1.0f);
}
