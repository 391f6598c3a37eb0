/*
 * Tests how a synth chain owns its child generators: adding, ordering, refusing, removing and
 * clearing them, and passing on parent, activity, channel count, preparation and voice commands.
 * Most tests make a chain the controller's root, change it through its handler, and check what the
 * children, the flags and a recording listener then show. Watched modules set a flag outside
 * themselves when destroyed, which makes ownership observable after the object is gone. The last
 * test adds a second thread that reads a list under the iterator lock while the chain is being
 * reset.
 */
#include "SynthChainTestHelpers.h"

#include "core/threads/LockHelpers.h"
#include "modules/ModulatorChain.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
juce::StringArray idsOf (const Chain::Handler& h)
{
    juce::StringArray ids;

    for (int i = 0; i < h.getNumProcessors(); ++i)
        ids.add (h.getProcessor (i)->getId());

    return ids;
}

// Lives outside the module it watches, because it is read after that module is gone; it must
// therefore outlive the module, whose destructor writes to it.
struct DeletionFlag
{
    bool deleted = false;
};

struct WatchedGenerator : public TestGenerator
{
    WatchedGenerator (MainController* mc, const juce::String& id, DeletionFlag& f) : TestGenerator (mc, id), flag (f) {}
    ~WatchedGenerator() override { flag.deleted = true; }
    DeletionFlag& flag;
};

/** Not a sound generator: a chain cannot hold it. */
struct WatchedModule : public Processor
{
    WatchedModule (MainController* mc, DeletionFlag& f) : Processor (mc, "NotASynth", 1), flag (f) {}
    ~WatchedModule() override { flag.deleted = true; }
    DeletionFlag& flag;
};

struct ChainFixture
{
    ChainFixture()
    {
        chain = std::make_unique<ModulatorSynthChain> (&mc, "Master Chain", 256);
        // The controller is handed a pointer while ownership stays with the unique_ptr, so the
        // destructor has to clear it by hand.
        mc.root = chain.get();
    }

    ~ChainFixture()
    {
        // The root pointer goes first so that the controller does not point at a freed chain.
        // Messages are pumped last, after the chain is gone but while mc, a member, is still
        // alive.
        mc.root = nullptr;
        chain.reset();
        pumpMessages();
    }

    Chain::Handler& handler() { return *chain->getHandler(); }

    RootController mc;
    std::unique_ptr<ModulatorSynthChain> chain;
};
} // namespace

TEST (SynthChainChildren, AddInsertsBeforeTheSiblingOrAppends)
{
    ChainFixture f;
    RecordingChainListener listener;
    f.handler().addListener (&listener);

    auto* a = new TestGenerator (&f.mc, "A");
    auto* b = new TestGenerator (&f.mc, "B");
    auto* c = new TestGenerator (&f.mc, "C");
    auto* d = new TestGenerator (&f.mc, "D");
    TestGenerator stranger (&f.mc, "Stranger");

    f.handler().add (a, nullptr);
    f.handler().add (b, nullptr);
    f.handler().add (c, a);
    f.handler().add (d, &stranger); // a sibling the chain does not hold appends

    EXPECT_EQ (idsOf (f.handler()), juce::StringArray ({ "C", "A", "B", "D" }));
    // The number is the kind of event, 0 for an add here and 1 for a removal in a later test, not
    // the position: C is recorded third although it sits first in the list.
    EXPECT_EQ (listener.events, juce::StringArray ({ "0:A", "0:B", "0:C", "0:D" }));

    // The four internal chains come first, so the generators take child indices 4 to 7 while the
    // handler counts them from 0 to 3. Child 4 is C, not A, since the indices follow the list and
    // not the order of adding.
    EXPECT_EQ (f.chain->getNumChildProcessors(), 8);
    EXPECT_EQ (f.chain->getChildProcessor (4), c);
    EXPECT_EQ (f.chain->getChildProcessor (7), d);
    EXPECT_EQ (f.chain->getChildProcessor (8), nullptr);
    EXPECT_EQ (f.handler().getProcessor (4), nullptr);
    EXPECT_EQ (f.handler().getProcessor (-1), nullptr);

    for (auto* g : { a, b, c, d })
        EXPECT_EQ (g->getParent(), f.chain.get());
}

TEST (SynthChainChildren, AChildTakesTheChainsChannelsAndActiveState)
{
    ChainFixture f;
    // Set before the child exists and without a notification, so the child can get the count of 4
    // only through being added.
    f.chain->getMatrix().setNumSourceChannels (4, juce::dontSendNotification);

    {
        // The active state is changed with both locks held, the iterator lock taken first. The
        // inner block releases them in reverse order before the handler is used.
        LockHelpers::ScopedLockByType it (&f.mc, LockHelpers::Type::IteratorLock);
        LockHelpers::ScopedLockByType audio (&f.mc, LockHelpers::Type::AudioLock);
        f.chain->setActiveInTree (true);
    }

    auto* child = new TestGenerator (&f.mc, "Child");
    f.handler().add (child, nullptr);

    EXPECT_EQ (child->getMatrix().getNumDestinationChannels(), 4);
    EXPECT_TRUE (child->isActiveInTree());
    EXPECT_TRUE (child->getEffectChain().isActiveInTree());

    // Removal without deletion still takes the child out of the active tree. Ownership passes to
    // the test, which therefore deletes the child itself.
    f.handler().remove (child, false);
    EXPECT_FALSE (child->isActiveInTree());
    delete child;
}

TEST (SynthChainChildren, AChildIsPreparedBeforeTheRenderCanSeeIt)
{
    ChainFixture f;

    // Not prepared yet: the child is not prepared either.
    auto* early = new TestGenerator (&f.mc, "Early");
    f.handler().add (early, nullptr);
    EXPECT_TRUE (early->preparations.isEmpty());
    f.handler().remove (early, true);

    f.chain->prepareToPlay (48000.0, 512);

    auto* late = new TestGenerator (&f.mc, "Late");
    late->watchedChain = f.chain.get();
    f.handler().add (late, nullptr);

    ASSERT_EQ (late->preparations.size(), 1);
    EXPECT_EQ (late->preparations[0].sampleRate, 48000.0);
    EXPECT_EQ (late->preparations[0].blockSize, 512);
    // False means that the preparation came before the insert, so a render walking the list could
    // not have met an unprepared child.
    EXPECT_FALSE (late->heldByChainWhenPrepared);
    EXPECT_EQ (idsOf (f.handler()), juce::StringArray ({ "Late" }));
    late->watchedChain = nullptr;
}

TEST (SynthChainChildren, RemoveDeletesOnlyWhenAskedAndLeavesStrangersAlone)
{
    ChainFixture f;
    RecordingChainListener listener;
    f.handler().addListener (&listener);

    DeletionFlag keptFlag, deletedFlag, strangerFlag;
    auto* kept = new WatchedGenerator (&f.mc, "Kept", keptFlag);
    auto* deleted = new WatchedGenerator (&f.mc, "Deleted", deletedFlag);
    f.handler().add (kept, nullptr);
    f.handler().add (deleted, nullptr);

    f.handler().remove (kept, false);
    EXPECT_FALSE (keptFlag.deleted);
    // The parent is still the chain after the removal: taking a child out does not reset that
    // pointer, so getParent is no proof of membership.
    EXPECT_EQ (kept->getParent(), f.chain.get());

    f.handler().remove (deleted, true);
    EXPECT_TRUE (deletedFlag.deleted);

    // Lives on the stack, so a delete by the chain would be an error. The chain does not hold it,
    // so the request to delete has no effect and the listener's list below has no entry for it.
    WatchedGenerator stranger (&f.mc, "Stranger", strangerFlag);
    f.handler().remove (&stranger, true);
    EXPECT_FALSE (strangerFlag.deleted);

    EXPECT_EQ (f.handler().getNumProcessors(), 0);
    EXPECT_EQ (listener.events, juce::StringArray ({ "0:Kept", "0:Deleted", "1:Kept", "1:Deleted" }));

    delete kept;
}

TEST (SynthChainChildren, AModuleThatIsNoGeneratorIsRefusedAndNotLeaked)
{
    ChainFixture f;
    RecordingChainListener listener;
    f.handler().addListener (&listener);

    DeletionFlag flag;
    // The add takes ownership even when it refuses: the test keeps no pointer, so the module has
    // to be deleted on the way out of the call.
    f.handler().add (new WatchedModule (&f.mc, flag), nullptr);

    EXPECT_TRUE (flag.deleted);
    EXPECT_EQ (f.handler().getNumProcessors(), 0);
    EXPECT_EQ (f.chain->getNumChildProcessors(), 4);
    EXPECT_TRUE (listener.events.isEmpty());
}

TEST (SynthChainChildren, ClearTellsTheListenersAndDeletesEveryChild)
{
    ChainFixture f;
    RecordingChainListener listener;
    f.handler().addListener (&listener);

    DeletionFlag flags[3];

    for (int i = 0; i < 3; ++i)
        f.handler().add (new WatchedGenerator (&f.mc, "G" + juce::String (i), flags[i]), nullptr);

    listener.events.clear();
    f.handler().clear();

    EXPECT_EQ (f.handler().getNumProcessors(), 0);
    EXPECT_EQ (listener.events, juce::StringArray ({ "3:-" }));

    for (auto& flag : flags)
        EXPECT_TRUE (flag.deleted);
}

TEST (SynthChainChildren, DestroyingTheChainDeletesItsChildren)
{
    RootController mc;
    DeletionFlag flag;

    {
        // The inner scope ends the chain's life before the flag is read; mc and flag are declared
        // outside it because both must outlive the chain.
        ModulatorSynthChain chain (&mc, "Chain", 4);
        chain.getHandler()->add (new WatchedGenerator (&mc, "G", flag), nullptr);
    }

    EXPECT_TRUE (flag.deleted);
}

TEST (SynthChainChildren, PrepareKillAndResetReachEveryChildInOrder)
{
    ChainFixture f;
    auto* a = new TestGenerator (&f.mc, "A");
    auto* b = new TestGenerator (&f.mc, "B");
    f.handler().add (a, nullptr);
    f.handler().add (b, nullptr);

    f.chain->prepareToPlay (96000.0, 128);

    // The children were added before the chain was prepared, so the single entry in each record
    // comes from the chain passing on its own prepareToPlay values.
    for (auto* g : { a, b })
    {
        ASSERT_EQ (g->preparations.size(), 1);
        EXPECT_EQ (g->preparations[0].sampleRate, 96000.0);
        EXPECT_EQ (g->preparations[0].blockSize, 128);
    }

    f.chain->killAllVoices();
    f.chain->resetAllVoices();

    for (auto* g : { a, b })
    {
        EXPECT_EQ (g->numKills, 1);
        EXPECT_EQ (g->numResets, 1);
    }
}

TEST (SynthChainChildren, ChannelChangesReachTheChildrenAndOnlyTheRootSizesTheControllersBuffer)
{
    ChainFixture f;
    auto* child = new TestGenerator (&f.mc, "Child");
    f.handler().add (child, nullptr);

    // A second chain on the same controller that is not its root and is never added to the first.
    // Its later resize to 8 channels must leave the controller's buffer at the root's 6.
    auto nested = std::make_unique<ModulatorSynthChain> (&f.mc, "Nested", 4);
    f.chain->prepareToPlay (44100.0, 64);

    f.chain->getMatrix().setNumSourceChannels (6, juce::sendNotification);
    EXPECT_EQ (child->getMatrix().getNumDestinationChannels(), 6);
    EXPECT_EQ (f.mc.getAudioRoad().multiChannelBuffer.getNumChannels(), 6);
    EXPECT_EQ (f.chain->getInternalBuffer().getNumChannels(), 6);

    nested->getMatrix().setNumSourceChannels (8, juce::sendNotification);
    EXPECT_EQ (f.mc.getAudioRoad().multiChannelBuffer.getNumChannels(), 6);
}

TEST (SynthChainChildren, ResetToEmptyLeavesAPlainStereoContainerInTheTree)
{
    // Declared outside the fixture's scope so that it outlives the child even if that is deleted
    // as late as the teardown.
    DeletionFlag childFlag;

    {
        ChainFixture f;
        auto& chain = *f.chain;

        {
            LockHelpers::ScopedLockByType it (&f.mc, LockHelpers::Type::IteratorLock);
            LockHelpers::ScopedLockByType audio (&f.mc, LockHelpers::Type::AudioLock);
            chain.setActiveInTree (true);
        }

        chain.prepareToPlay (44100.0, 128);
        f.handler().add (new WatchedGenerator (&f.mc, "Child", childFlag), nullptr);
        chain.getMidiProcessorChain()->getHandler()->add (new TransposingMidiProcessor (&f.mc, "Midi"), nullptr);
        chain.getEffectChain().getHandler()->add (new SmoothingMasterEffect (&f.mc, "Fx"), nullptr);

        // Each value set below differs from what the checks after the reset expect, such as a
        // voice limit of 12 against 64, so a reset that skipped one would be noticed.
        chain.getMatrix().setNumSourceChannels (4, juce::sendNotification);
        chain.getMatrix().addConnection (2, 3);
        chain.setIconColour (0xFF112233);
        chain.setAttribute (ModulatorSynth::Gain, 0.3f, juce::dontSendNotification);
        chain.setAttribute (ModulatorSynth::VoiceLimit, 12.0f, juce::dontSendNotification);
        chain.setAttribute (ModulatorSynth::KillFadeTime, 5.0f, juce::dontSendNotification);
        chain.getMacroControlData (4)->name = "Tone";
        chain.getEffectChain().setEditorState (Processor::Visible, true);

        chain.resetToEmpty();

        EXPECT_EQ (f.handler().getNumProcessors(), 0);
        EXPECT_EQ (chain.getMidiProcessorChain()->getHandler()->getNumProcessors(), 0);
        EXPECT_EQ (chain.getGainChain()->getHandler()->getNumProcessors(), 0);
        EXPECT_EQ (chain.getEffectChain().getHandler()->getNumProcessors(), 0);
        EXPECT_EQ (chain.getNumChildProcessors(), 4);
        EXPECT_TRUE (chain.isActiveInTree());
        EXPECT_TRUE (chain.getEffectChain().isActiveInTree());

        EXPECT_EQ (chain.getMatrix().getNumSourceChannels(), 2);
        // Sources 0 and 1 map to themselves and sources 2 to 15 to -1, which stands for no
        // connection, so the route from 2 to 3 is gone.
        EXPECT_EQ (chain.getMatrix().getConnectionForSourceChannel (0), 0);
        EXPECT_EQ (chain.getMatrix().getConnectionForSourceChannel (1), 1);

        for (int s = 2; s < 16; ++s)
            EXPECT_EQ (chain.getMatrix().getConnectionForSourceChannel (s), -1) << s;

        EXPECT_EQ (chain.getIconColour(), 0u);
        EXPECT_FLOAT_EQ (chain.getAttribute (ModulatorSynth::Gain), 1.0f);
        EXPECT_FLOAT_EQ (chain.getAttribute (ModulatorSynth::Balance), 0.0f);
        EXPECT_FLOAT_EQ (chain.getAttribute (ModulatorSynth::VoiceLimit), 64.0f);
        EXPECT_FLOAT_EQ (chain.getAttribute (ModulatorSynth::KillFadeTime), 20.0f);

        // The names count from 1 while the index counts from 0: index 4, renamed to Tone above, is
        // back to Macro 5.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (chain.getMacroControlData (i)->name, "Macro " + juce::String (i + 1));

        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE (chain.getChildProcessor (i)->getEditorState (Processor::Visible)) << i;

        // The removed modules are deleted later, on the message thread.
        pumpMessages();
        EXPECT_TRUE (childFlag.deleted);
    }
}

// A clear takes the chain out of the running tree and then empties its lists,
// while the chain still hangs below the root, where a walk on another thread
// (a script's reload of all samples) reads them under the iterator lock: the
// clear's edit of each list holds it too.
TEST (SynthChainChildren, AClearEditsTheListsBelowTheRootUnderTheIteratorLock)
{
    ChainFixture f;
    auto& chain = *f.chain;

    {
        LockHelpers::ScopedLockByType it (&f.mc, LockHelpers::Type::IteratorLock);
        LockHelpers::ScopedLockByType audio (&f.mc, LockHelpers::Type::AudioLock);
        chain.setActiveInTree (true);
    }

    chain.prepareToPlay (44100.0, 128);
    auto& midi = *chain.getMidiProcessorChain()->getHandler();
    midi.add (new TransposingMidiProcessor (&f.mc, "Midi"), nullptr);

    // Told as the clear begins to take the module out, before it edits the list.
    struct Walk : public Chain::Handler::Listener
    {
        Walk (MainController& c, Chain::Handler& h) : mc (c), list (h) {}

        void processorChanged (EventType type, Processor*) override
        {
            // Lets just the first removal start the walk. A joinable walker has not been joined
            // yet, and assigning a new thread over it would terminate the program.
            if (type != ProcessorRemoved || walker.joinable())
                return;

            walker = std::thread ([this]
            {
                const LockHelpers::ScopedLockByType sl (&mc, LockHelpers::Type::IteratorLock);
                holding = true;

                // A list edited beside the hold shows within these many looks.
                for (int i = 0; i < 20000 && list.getNumProcessors() == 1; ++i)
                    std::this_thread::yield();

                unchangedDuringTheHold = list.getNumProcessors() == 1;
            });

            // Holds up the clear until the walk owns the lock, so the list edit that follows this
            // callback meets a held lock. The wait can end only if the clearing thread tells its
            // listeners without holding the iterator lock; otherwise both threads would wait for
            // each other for ever.
            while (! holding)
                std::this_thread::yield();
        }

        MainController& mc;
        Chain::Handler& list;
        std::thread walker;
        std::atomic<bool> holding { false };
        // Needs no atomic: the walker writes it before it ends, and the test reads it after the
        // join, which orders the two.
        bool unchangedDuringTheHold = false;
    } walk (f.mc, midi);

    midi.addListener (&walk);
    chain.resetToEmpty();
    // Checked before the join, because joining a thread that was never started throws.
    ASSERT_TRUE (walk.walker.joinable()) << "the clear told no removal";
    walk.walker.join();
    midi.removeListener (&walk);

    EXPECT_TRUE (walk.unchangedDuringTheHold) << "the clear edited a list below the root while a walk held the iterator lock";
    EXPECT_EQ (midi.getNumProcessors(), 0);
    EXPECT_TRUE (chain.isActiveInTree());
}
