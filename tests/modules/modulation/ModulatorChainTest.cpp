/*
 * Builds modulator chains on a real MainController, fills them with fixed-output test modulators
 * and drives them as a voice does: note event, startVoice, value queries, stopVoice, reset. The
 * tests follow how the values combine in each mode and how the active lists, which the render
 * walks, change with adding, bypassing and the Monophonic switch. A modulator belongs to its chain
 * once the handler has accepted it, so the raw pointers in the tests only observe. Later tests
 * cover listeners, deletion outside the audio lock, preparation, saved state and the absence of
 * heap calls.
 */
#include "TestModulators.h"

#include "controller/MainController.h"
#include "core/threads/LockHelpers.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace taiv;
using namespace taiv::test;

namespace
{
// Keeps the controller and the chains of one test. The controller is declared first and so
// destroyed last, because chains and modulators hold a pointer to it.
struct ChainFixture : public ::testing::Test
{
    // The chains go first, then the message queue is emptied while the controller still lives, so
    // nothing left pending by one test runs into the next.
    void TearDown() override
    {
        chains.clear();
        pumpMessages();
    }

    // Makes a chain of 8 voices that the fixture owns. The reference stays valid when later calls
    // grow the vector, since only the unique_ptrs move and not the chains.
    ModulatorChain& makeChain (Modulation::Mode mode, const juce::String& id = "Chain")
    {
        chains.push_back (std::make_unique<ModulatorChain> (&mc, id, 8, mode, nullptr));
        return *chains.back();
    }

    MainController mc;
    std::vector<std::unique_ptr<ModulatorChain>> chains;
};

// Writes each event down as text, such as "0:a", at the moment it arrives. The processor may be
// deleted right after the call, so its pointer must not be kept for later.
struct RecordingListener : public Chain::Handler::Listener
{
    void processorChanged (EventType type, Processor* p) override
    {
        events.add (juce::String ((int) type) + ":" + (p != nullptr ? p->getId() : juce::String ("null")));
    }

    juce::StringArray events;
};

// Gives the IDs in the list's own order, which the tests compare because removal changes it.
template <int N>
juce::StringArray idsOf (const ActiveList<N>& list)
{
    juce::StringArray ids;
    list.forEach ([&ids] (Modulator* m) { ids.add (m->getId()); });
    return ids;
}

// Creates a voice-start modulator in the chain's mode and adds it at the end, with intensity and
// polarity already set. The chain owns the result. If its active list is full, the handler deletes
// the modulator and the returned pointer must not be used.
FixedVoiceStart* addVoiceStart (ModulatorChain& c, const juce::String& id, float value, float intensity, bool bipolar)
{
    auto* m = new FixedVoiceStart (asMainController (c.getMainController()), id, c.getMode(), value);
    m->setIntensity (intensity);
    m->setIsBipolar (bipolar);
    c.getHandler()->add (m, nullptr);
    return m;
}
} // namespace

TEST_F (ChainFixture, VoiceStartValuesCombinePerMode)
{
    struct Mod { float value, intensity; bool bipolar; };
    struct Case { Modulation::Mode mode; std::vector<Mod> mods; float expected; };

    // Gain values multiply: 0.5 at intensity 0.5 becomes 0.75, and two of 0.5 make 0.25. Pitch
    // values add up as octaves and are then raised to a factor: bipolar 0 is -1 octave or 0.5, two
    // of +1 make 4, and unipolar 0.25 at 0.5 is 2^0.125. Pan values add up: -1 + 0.75 = -0.25. An
    // empty chain gives the neutral value, 0 for pan and 1 for gain and pitch.
    const std::vector<Case> cases = {
        { Modulation::GainMode, {}, 1.0f },
        { Modulation::PitchMode, {}, 1.0f },
        { Modulation::PanMode, {}, 0.0f },
        { Modulation::GainMode, { { 0.5f, 1.0f, false } }, 0.5f },
        { Modulation::GainMode, { { 0.5f, 0.5f, false } }, 0.75f },
        { Modulation::GainMode, { { 0.5f, 1.0f, false }, { 0.5f, 1.0f, false } }, 0.25f },
        { Modulation::GainMode, { { 0.0f, 0.0f, false } }, 1.0f },
        { Modulation::PitchMode, { { 1.0f, 1.0f, true } }, 2.0f },
        { Modulation::PitchMode, { { 0.5f, 1.0f, true } }, 1.0f },
        { Modulation::PitchMode, { { 0.0f, 1.0f, true } }, 0.5f },
        { Modulation::PitchMode, { { 1.0f, 1.0f, true }, { 1.0f, 1.0f, true } }, 4.0f },
        { Modulation::PitchMode, { { 1.0f, 1.0f, false } }, 2.0f },
        { Modulation::PitchMode, { { 0.25f, 0.5f, false } }, std::exp2 (0.125f) },
        { Modulation::PanMode, { { 1.0f, 0.5f, true } }, 0.5f },
        { Modulation::PanMode, { { 0.0f, 1.0f, true }, { 0.75f, 1.0f, false } }, -0.25f },
        { (Modulation::Mode) 3, { { 1.0f, 1.0f, false } }, 2.0f },
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        auto& chain = makeChain (cases[i].mode);
        int n = 0;

        for (const auto& m : cases[i].mods)
            addVoiceStart (chain, "m" + juce::String (n++), m.value, m.intensity, m.bipolar);

        // The note-on has to come first: voice-start modulators compute their value from it, and
        // startVoice only collects it for voice 3.
        chain.handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
        chain.startVoice (3);
        EXPECT_FLOAT_EQ (chain.getConstantVoiceValue (3), cases[i].expected) << "case " << i;
        EXPECT_FLOAT_EQ (chain.getLastVoiceValue (3), cases[i].expected) << "case " << i;

        chain.setBypassed (true, juce::dontSendNotification);
        // Bypassing answers with the neutral value even for a voice that was started before with
        // another one.
        EXPECT_EQ (chain.getConstantVoiceValue (3), cases[i].mode == Modulation::PanMode ? 0.0f : 1.0f) << "case " << i;
    }
}

// startVoice returns the value of the polyphonic envelopes, while monophonic ones go into
// getMonophonicStartValue instead. A gain envelope starting at 0 with intensity 0.5 contributes
// 0.5: polyphonic it gives 0.5 and 1, monophonic 1 and 0.5.
TEST_F (ChainFixture, StartVoiceCombinesEnvelopes)
{
    struct Case { Modulation::Mode mode; float envStart, envIntensity; bool mono; float expected, monoStart; };

    for (const auto& c : { Case { Modulation::GainMode, 0.0f, 0.5f, false, 0.5f, 1.0f },
                           Case { Modulation::GainMode, 0.0f, 0.5f, true, 1.0f, 0.5f },
                           Case { Modulation::PitchMode, 1.0f, 1.0f, false, 2.0f, 1.0f },
                           Case { Modulation::PitchMode, 1.0f, 1.0f, true, 1.0f, 2.0f },
                           Case { Modulation::PanMode, 0.0f, 1.0f, false, -1.0f, 1.0f } })
    {
        auto& chain = makeChain (c.mode);
        auto* env = new FixedEnvelope (&mc, "env", c.mode, c.envStart);
        chain.getHandler()->add (env, nullptr);
        env->setIntensity (c.envIntensity);
        // Set after the envelope joined, so the chain has to move it to the other list before the
        // voice starts.
        env->setAttribute (EnvelopeModulator::Monophonic, c.mono ? 1.0f : 0.0f, juce::dontSendNotification);

        EXPECT_FLOAT_EQ (chain.startVoice (2), c.expected) << (int) c.mode << c.mono;
        EXPECT_FLOAT_EQ (chain.getMonophonicStartValue(), c.monoStart) << (int) c.mode << c.mono;
        // The envelope is told of the voice in both cases, monophonic or not.
        EXPECT_EQ (env->getLastStartedVoice(), 2);
    }
}

// Without envelopes there is nothing to ask whether a voice still sounds, so the chain goes by its
// own record of started voices. Indexes outside the range, such as -1 and 300, answer false.
TEST_F (ChainFixture, EmptyChainFollowsItsActiveVoices)
{
    auto& gain = makeChain (Modulation::GainMode);
    EXPECT_EQ (gain.startVoice (1), 1.0f);
    EXPECT_EQ (makeChain (Modulation::PitchMode).startVoice (1), 1.0f);
    EXPECT_EQ (makeChain (Modulation::PanMode).startVoice (1), 0.0f);

    EXPECT_TRUE (gain.isPlaying (1));
    EXPECT_FALSE (gain.isPlaying (0));
    EXPECT_FALSE (gain.isPlaying (-1));
    EXPECT_FALSE (gain.isPlaying (300));

    gain.stopVoice (1);
    EXPECT_FALSE (gain.isPlaying (1));

    // Started again, so that the false below comes from the bypass and not from the stop above.
    gain.startVoice (1);
    gain.setBypassed (true, juce::dontSendNotification);
    EXPECT_FALSE (gain.isPlaying (1));
}

// A voice plays only as long as all polyphonic envelopes do: when b ends, the voice is over
// although a goes on.
TEST_F (ChainFixture, VoiceEndsWhenAnyPolyphonicEnvelopeEnds)
{
    auto& chain = makeChain (Modulation::GainMode);
    auto* a = new FixedEnvelope (&mc, "a", Modulation::GainMode);
    auto* b = new FixedEnvelope (&mc, "b", Modulation::GainMode);
    auto* mono = new FixedEnvelope (&mc, "mono", Modulation::GainMode);
    chain.getHandler()->add (a, nullptr);
    chain.getHandler()->add (b, nullptr);
    chain.getHandler()->add (mono, nullptr);
    mono->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);

    chain.startVoice (4);
    EXPECT_TRUE (chain.isPlaying (4));

    b->playing[4] = false;
    EXPECT_FALSE (chain.isPlaying (4));

    chain.stopVoice (4);
    // Stopping and resetting reach the monophonic envelope as well as the polyphonic one, and the
    // reset passes on the voice index.
    EXPECT_EQ (a->numStops, 1);
    EXPECT_EQ (mono->numStops, 1);

    chain.reset (4);
    EXPECT_EQ (a->resets, juce::Array<int> ({ 4 }));
    EXPECT_EQ (mono->resets, juce::Array<int> ({ 4 }));
}

TEST_F (ChainFixture, EventsReachActiveModulatorsOnly)
{
    auto& chain = makeChain (Modulation::GainMode);
    auto* tv = new FixedTimeVariant (&mc, "tv", Modulation::GainMode);
    auto* env = new FixedEnvelope (&mc, "env", Modulation::GainMode);
    chain.getHandler()->add (tv, nullptr);
    chain.getHandler()->add (env, nullptr);

    // A bypassed envelope is out of the active lists, so the note-on passes it by; the count of 1
    // further down comes from all-notes-off alone.
    env->setBypassed (true, juce::dontSendNotification);
    chain.handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
    EXPECT_EQ (tv->numEvents, 1);
    EXPECT_EQ (env->numEvents, 0);

    env->setBypassed (false, juce::dontSendNotification);
    // Gives the chain a running voice, without which the last check would hold even if
    // all-notes-off did nothing.
    chain.startVoice (0);
    chain.handleEvent (TaivEvent (TaivEvent::Type::AllNotesOff, 1, 0, 0));
    EXPECT_EQ (env->numEvents, 1);
    EXPECT_GE (env->numStops, 8); // the chain's all-notes-off stops every voice
    EXPECT_FALSE (chain.isPlaying (0));
}

// The active lists keep their own order, apart from that of the children. The has... flags must
// follow every change, as they sum up which lists have entries.
TEST_F (ChainFixture, BypassRefilesInActiveLists)
{
    auto& chain = makeChain (Modulation::GainMode);
    auto& h = chain.getModulatorHandler();
    auto* a = addVoiceStart (chain, "a", 1.0f, 1.0f, false);
    auto* b = addVoiceStart (chain, "b", 1.0f, 1.0f, false);
    addVoiceStart (chain, "c", 1.0f, 1.0f, false);
    auto* env = new FixedEnvelope (&mc, "env", Modulation::GainMode);
    chain.getHandler()->add (env, nullptr);

    EXPECT_EQ (idsOf (h.voiceStartList), juce::StringArray ("a", "b", "c"));
    EXPECT_TRUE (h.hasVoiceStartMods && h.hasEnvelopes && h.hasAnyMods);
    EXPECT_FALSE (h.hasMonoEnvelopes || h.hasTimeVariantMods);

    // Removal from the middle moves the last entry into the gap.
    a->setBypassed (true, juce::dontSendNotification);
    EXPECT_EQ (idsOf (h.voiceStartList), juce::StringArray ("c", "b"));
    // Each list closes its own gap. The full list was a, b, c, env, so env moves to the front
    // there, while c does so in the voice-start list.
    EXPECT_EQ (idsOf (h.allList), juce::StringArray ("env", "b", "c"));

    // Enabling puts it at the end.
    a->setBypassed (false, juce::dontSendNotification);
    EXPECT_EQ (idsOf (h.voiceStartList), juce::StringArray ("c", "b", "a"));
    EXPECT_EQ (chain.getNumChildProcessors(), 4); // the child order stays
    EXPECT_EQ (chain.getChildProcessor (0), a);

    // Monophonic switch of an enabled envelope moves it between lists.
    env->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    EXPECT_TRUE (h.envelopeList.isEmpty());
    EXPECT_EQ (idsOf (h.monoEnvelopeList), juce::StringArray ("env"));
    EXPECT_TRUE (h.hasMonoEnvelopes);
    EXPECT_FALSE (h.hasEnvelopes);

    // A bypassed envelope stays out of both.
    env->setBypassed (true, juce::dontSendNotification);
    // The switch still changes the attribute of a bypassed envelope, but must not file it into a
    // list, or it would be heard in spite of the bypass.
    env->setAttribute (EnvelopeModulator::Monophonic, 0.0f, juce::dontSendNotification);
    EXPECT_TRUE (h.envelopeList.isEmpty());
    EXPECT_TRUE (h.monoEnvelopeList.isEmpty());
    EXPECT_FALSE (h.hasMonoEnvelopes || h.hasEnvelopes);

    for (auto* m : { a, b })
        m->setBypassed (true, juce::dontSendNotification);

    // Child 2 is still c, because bypassing never reordered the children. With c gone too, all
    // four are bypassed and no flag may remain set.
    chain.getChildProcessor (2)->setBypassed (true, juce::dontSendNotification);
    EXPECT_FALSE (h.hasVoiceStartMods || h.hasAnyMods);
}

// The voice-start list holds 32 entries. A modulator beyond that is refused on adding, and on
// enabling if its place was taken meanwhile; each refusal logs one error.
TEST_F (ChainFixture, FullActiveListRefusesAFurtherModulatorWithAnError)
{
    CapturingLogger logger;
    auto& chain = makeChain (Modulation::GainMode, "Gain Modulation");
    auto& h = chain.getModulatorHandler();

    for (int i = 0; i < 32; ++i)
        addVoiceStart (chain, "vs" + juce::String (i), 1.0f, 1.0f, false);

    // All 32 are counted and processed.
    EXPECT_EQ (h.voiceStartList.size(), 32);
    EXPECT_TRUE (logger.messages.isEmpty());

    // The weak reference turns null when the modulator is deleted, which proves that the handler
    // took ownership and disposed of the refused one.
    juce::WeakReference<Processor> refused (new FixedVoiceStart (&mc, "vs32", Modulation::GainMode));
    chain.getHandler()->add (refused.get(), nullptr);
    EXPECT_EQ (refused.get(), nullptr); // not kept where it would be saved but never heard
    EXPECT_EQ (chain.getNumChildProcessors(), 32);
    ASSERT_EQ (logger.messages.size(), 1);
    EXPECT_TRUE (logger.messages[0].contains ("vs32")) << logger.messages[0];
    EXPECT_TRUE (logger.messages[0].contains ("at most 32")) << logger.messages[0];

    // A bypassed one that would not fit stays bypassed when enabled.
    auto* first = chain.getChildProcessor (0);
    // Bypassing frees one of the 32 places and the next modulator takes it, so enabling the first
    // again finds the list full.
    first->setBypassed (true, juce::dontSendNotification);
    addVoiceStart (chain, "late", 1.0f, 1.0f, false);
    EXPECT_EQ (h.voiceStartList.size(), 32);

    first->setBypassed (false, juce::dontSendNotification);
    // The request to enable fails as a whole: the modulator still reports itself bypassed, in step
    // with its absence from the list.
    EXPECT_TRUE (first->isBypassed());
    EXPECT_EQ (h.voiceStartList.size(), 32);
    EXPECT_FALSE (h.voiceStartList.contains (static_cast<Modulator*> (first)));
    EXPECT_EQ (logger.messages.size(), 2);
    EXPECT_TRUE (logger.messages[1].contains ("Cannot enable")) << logger.messages[1];

    // Other families still have room.
    chain.getHandler()->add (new FixedEnvelope (&mc, "env", Modulation::GainMode), nullptr);
    EXPECT_EQ (h.envelopeList.size(), 1);
    // 32 active voice-start modulators and one envelope make 33. The limit of 32 therefore counts
    // per family and not for the whole chain, and the bypassed first one is not included.
    EXPECT_EQ (h.allList.size(), 33);
}

// A modulator is inserted before the given sibling. With no sibling, or with one that is not in
// this chain, it goes to the end.
TEST_F (ChainFixture, SiblingDecidesChildPositionAndListenersAreTold)
{
    auto& chain = makeChain (Modulation::GainMode);
    RecordingListener first, post;
    chain.getHandler()->addListener (&first);
    chain.getHandler()->addPostEventListener (&post);

    auto* a = addVoiceStart (chain, "a", 1.0f, 1.0f, false);
    auto* b = new FixedVoiceStart (&mc, "b", Modulation::GainMode);
    chain.getHandler()->add (b, a);
    // Lives on the stack and never joins the chain; it serves only as an unknown sibling.
    FixedVoiceStart stranger (&mc, "x", Modulation::GainMode);
    auto* c = new FixedVoiceStart (&mc, "c", Modulation::GainMode);
    chain.getHandler()->add (c, &stranger);

    EXPECT_EQ (chain.getChildProcessor (0), b);
    EXPECT_EQ (chain.getChildProcessor (1), a);
    EXPECT_EQ (chain.getChildProcessor (2), c);
    EXPECT_EQ (chain.getChildProcessor (3), nullptr);
    EXPECT_EQ (chain.getChildProcessor (-1), nullptr);
    EXPECT_EQ (a->getParent(), &chain);

    a->setBypassed (true, juce::dontSendNotification);
    // Passing true deletes the modulator, so a must not be used from here on.
    chain.getHandler()->remove (a, true);

    // The event numbers are 0 for adding, 1 for removing, 2 for a bypass change and 3 for
    // clearing. An ordinary listener hears of a removal while the processor can still be read, a
    // post-event listener after it, with null in its place.
    EXPECT_EQ (first.events, juce::StringArray ("0:a", "0:b", "0:c", "2:a", "1:a"));
    EXPECT_EQ (post.events, juce::StringArray ("0:a", "0:b", "0:c", "2:a", "1:null"));
    EXPECT_EQ (chain.getNumChildProcessors(), 2);

    chain.getHandler()->clear();
    EXPECT_EQ (chain.getNumChildProcessors(), 0);
    EXPECT_FALSE (chain.getModulatorHandler().hasAnyMods);
    EXPECT_EQ (first.events[first.events.size() - 1], "3:null");
}

TEST_F (ChainFixture, ClearTakesTheModulatorsOutOfTheRunningTreeBeforeDeletingThemUnlocked)
{
    // The render walks the lists: a clear must not delete a modulator that the
    // tree still counts as running, nor while it holds the audio lock.
    struct Watched : public FixedVoiceStart
    {
        // Modulation is a virtual base, so the most derived class has to initialise it itself; the
        // call inside FixedVoiceStart's constructor is ignored here.
        Watched (MainController* m, const juce::String& id, juce::StringArray& l)
            : Modulation (Modulation::GainMode), FixedVoiceStart (m, id, Modulation::GainMode), log (l) {}

        // Notes the state at the moment of deletion. The base classes are still whole while this
        // body runs, so the ID and the place in the tree can still be asked for.
        ~Watched() override
        {
            const auto audioLocked = LockHelpers::ownsLockOfType (getMainController(), LockHelpers::Type::AudioLock);
            log.add (getId() + (isActiveInTree() ? " active" : " out") + (audioLocked ? " locked" : ""));
        }

        // Refers to an array local to the test, whereas the chain lives until TearDown. The
        // modulator must therefore be deleted before the test body ends, which the clear below
        // does.
        juce::StringArray& log;
    };

    auto& chain = makeChain (Modulation::GainMode);
    juce::StringArray log;
    chain.getHandler()->add (new Watched (&mc, "a", log), nullptr);
    chain.setActiveInTree (true);

    chain.getHandler()->clear();

    // One entry, so one deletion: already out of the running tree and without the audio lock held
    // by this thread. The chain itself stays active.
    EXPECT_EQ (log.joinIntoString (","), "a out");
    EXPECT_EQ (chain.getNumChildProcessors(), 0);
    EXPECT_TRUE (chain.isActiveInTree());
}

TEST_F (ChainFixture, AddingGivesColourPreparationAndPlaceInTree)
{
    auto& chain = makeChain (Modulation::PitchMode);
    EXPECT_EQ (chain.getColour(), juce::Colour (0xFF7559A4));
    EXPECT_EQ (makeChain (Modulation::GainMode).getColour(), juce::Colour (0xFFBE952C));

    // Preparing comes before adding, so the sample rates checked below can only have been passed
    // on when the modulators joined.
    chain.prepareToPlay (48000.0, 256);
    EXPECT_EQ (chain.getSampleRate(), 48000.0);
    EXPECT_TRUE (chain.isInitialised());
    chain.setActiveInTree (true);
    auto* env = new FixedEnvelope (&mc, "env", Modulation::PitchMode);
    auto* vs = new FixedVoiceStart (&mc, "vs", Modulation::PitchMode);

    {
        // The tree is running: the handler takes the controller's locks around the change.
        chain.getHandler()->add (env, nullptr);
        chain.getHandler()->add (vs, nullptr);
    }

    EXPECT_EQ (env->getSampleRate(), 48000.0);
    EXPECT_EQ (vs->getSampleRate(), 48000.0); // joining a prepared chain prepares every kind
    EXPECT_TRUE (env->isActiveInTree());
    EXPECT_EQ (env->getColour(), chain.getColour());

    // Passing false takes the modulator out without deleting it. Ownership returns to the caller,
    // hence the delete below.
    chain.getHandler()->remove (env, false);
    EXPECT_FALSE (env->isActiveInTree());
    delete env;
}

TEST_F (ChainFixture, SetModeReplacesFactoryAndPassesModeOn)
{
    auto& chain = makeChain (Modulation::GainMode);
    auto* vs = addVoiceStart (chain, "vs", 1.0f, 1.0f, false);
    auto* before = chain.getFactoryType();
    EXPECT_NE (dynamic_cast<ModulatorChainFactoryType*> (before), nullptr);

    // Setting the mode the chain already has must leave it with a factory and its modulators in
    // the same mode.
    chain.setMode (Modulation::GainMode, juce::sendNotification);
    EXPECT_NE (chain.getFactoryType(), nullptr);
    EXPECT_EQ (vs->getMode(), Modulation::GainMode);

    // The broadcaster refers to its listeners weakly, which is why this local type has to be
    // weak-referenceable.
    struct Receiver
    {
        juce::Array<int> modes;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Receiver)
    } receiver;

    vs->modeBroadcaster.addListener (receiver, [] (Receiver& r, int m) { r.modes.add (m); }, false);
    // Sent synchronously, so the receiver is told before the call returns and no messages need
    // pumping. The array holds just this one mode: joining with false did not deliver the current
    // one.
    chain.setMode (Modulation::PanMode, juce::sendNotificationSync);
    EXPECT_EQ (chain.getMode(), Modulation::PanMode);
    EXPECT_EQ (vs->getMode(), Modulation::PanMode);
    EXPECT_EQ (receiver.modes, juce::Array<int> ({ (int) Modulation::PanMode }));
}

TEST_F (ChainFixture, ChainStateAndIdentifier)
{
    auto& spaced = makeChain (Modulation::GainMode, "Gain Modulation");
    // The name contains a space and so cannot serve as an identifier; the chain returns an invalid
    // one, while the same name without the space works.
    EXPECT_FALSE (spaced.getChainIdentifier().isValid());
    EXPECT_EQ (makeChain (Modulation::GainMode, "GainModulation").getChainIdentifier(), juce::Identifier ("GainModulation"));

    EXPECT_FALSE (spaced.getEditorState (Processor::Visible));
    EXPECT_EQ (spaced.getType(), juce::Identifier ("ModulatorChain"));
    // A chain has no value to give for attribute 0 and answers -1.
    EXPECT_EQ (spaced.getAttribute (0), -1.0f);

    const auto v = spaced.exportAsValueTree();
    EXPECT_TRUE (v.hasProperty ("Intensity"));
    EXPECT_FALSE (v.hasProperty ("Monophonic"));
    EXPECT_FALSE (v.hasProperty ("Bipolar"));
}

TEST_F (ChainFixture, AudioThreadOperationsDoNotAllocate)
{
    auto& chain = makeChain (Modulation::PitchMode);
    addVoiceStart (chain, "vs", 0.75f, 1.0f, true);
    auto* envelope = new FixedEnvelope (&mc, "env", Modulation::PitchMode, 0.5f);
    chain.getHandler()->add (envelope, nullptr);
    chain.getHandler()->add (new FixedTimeVariant (&mc, "tv", Modulation::PitchMode), nullptr);
    chain.prepareToPlay (44100.0, 512);

    // The test envelope's records fill before counting.
    for (int v : { 0, 1, 2, 3, 4, 5, 6, 7, 255 })
        chain.startVoice (v);

    // The test envelope appends to this array on each reset. The room is reserved ahead, so that
    // the 8 resets below do not count as heap calls of the chain.
    envelope->resets.ensureStorageAllocated (64);

    // Counts from here on; building, adding and preparing above may allocate.
    ScopedAllocationCounter counter;

    for (int v = 0; v < 8; ++v)
    {
        chain.handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, (juce::uint8) (60 + v), 100));
        chain.startVoice (v);
        chain.getConstantVoiceValue (v);
        chain.isPlaying (v);
        chain.stopVoice (v);
        chain.reset (v);
    }

    chain.startVoice (255);
    chain.handleEvent (TaivEvent (TaivEvent::Type::AllNotesOff, 1, 0, 0));
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

// Preparing a chain reaches its envelopes and time-variant modulators, and bypassed ones too, so
// that they can be enabled later without another preparation.
TEST_F (ChainFixture, PreparingTheChainPreparesEnvelopesAndTimeVariantModulators)
{
    auto& chain = makeChain (Modulation::GainMode);
    auto* vs = addVoiceStart (chain, "vs", 1.0f, 1.0f, false);
    auto* env = new FixedEnvelope (&mc, "env", Modulation::GainMode);
    auto* tv = new FixedTimeVariant (&mc, "tv", Modulation::GainMode);
    chain.getHandler()->add (env, nullptr);
    chain.getHandler()->add (tv, nullptr);
    env->setBypassed (true, juce::dontSendNotification);

    chain.setIntensity (0.5f);
    chain.prepareToPlay (22050.0, 128);

    EXPECT_EQ (chain.getBlockSize(), 128);
    EXPECT_EQ (env->getSampleRate(), 22050.0); // bypassed ones too
    EXPECT_EQ (tv->getSampleRate(), 22050.0);
    // A voice-start modulator that joined before the preparation keeps -1, the value of one never
    // prepared. It gets a sample rate only by joining a chain that is already prepared.
    EXPECT_EQ (vs->getSampleRate(), -1.0);
    // The chain's own intensity has no ramp: the 0.5 set before preparing is in force at once.
    EXPECT_EQ (chain.getIntensityRamp().rampLength, 0);
    EXPECT_EQ (chain.getIntensityRamp().current, 0.5f);
}
