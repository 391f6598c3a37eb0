/*
 * Drives a polyphonic script effect by hand: start a voice, pass events, render the voice's block,
 * reset it. The recorder node in the effect's network logs the kind and voice index of its calls,
 * so the tests compare short strings such as "3:NoteOn" and look for the 1.0 it adds to every
 * sample it processes. Later events go to the voices stored in the effect's voice block, which a
 * start fills and a reset empties. Tests that need the network call makeNetwork() first, because
 * it compiles the script, prepares the effect and clears the log.
 */
#include "tests/scripting/poly_hosts/PolyHostFixture.h"

#include "core/threads/ReadWriteSpinLock.h"
#include "modules/ModuleCatalogue.h"
#include "tests/support/CountingAllocator.h"

#include <thread>

namespace taiv::test
{
namespace
{

using Type = TaivEvent::Type;

TEST_F (PolyFxFixture, IdentityAndCallbacks)
{
    EXPECT_EQ (fx->getType().toString(), "PolyScriptFX");
    EXPECT_EQ (fx->getName(), "Polyphonic Script FX");
    EXPECT_EQ (fx->getDescription(), "A polyphonic scriptable audio effect.");
    EXPECT_TRUE (fx->isPolyphonic());
    EXPECT_FALSE (fx->hasTail());
    EXPECT_EQ (fx->getNumSnippets(), 2);
    EXPECT_EQ (fx->getSnippet (1)->getCallbackName().toString(), "onControl");
    EXPECT_EQ (fx->getSnippet (1)->getNumArgs(), 0);
    EXPECT_EQ (fx->getSnippet (2), nullptr);
    EXPECT_EQ (fx->getControlCallbackIndex(), 1);

    // The catalogue entry has to build this same class from nothing but a controller, an id and a
    // voice count; the cast yields null if the entry makes another module.
    ModuleCatalogue::CreationContext c;
    c.mainController = &mc;
    c.id = "made";
    c.numVoices = 4;
    std::unique_ptr<Processor> made (ModuleCatalogue::findEntry ("PolyScriptFX")->create (c));
    EXPECT_NE (dynamic_cast<JavascriptPolyphonicEffect*> (made.get()), nullptr);
}

TEST_F (PolyFxFixture, AVoiceStartResetsItsStateAndHandsItTheNoteOn)
{
    ASSERT_TRUE (makeNetwork());
    EXPECT_TRUE (network->isPolyphonic());

    // calls() filters the log by kind, so the next two checks show exactly one reset and one
    // note-on for voice 3, but not which of them came first.
    fx->startVoice (3, event (Type::NoteOn, 1, 60, 100, 21));
    EXPECT_EQ (recorder->calls ('r'), "3");
    EXPECT_EQ (recorder->calls ('e'), "3:NoteOn");
    // Outside a voice's work the index must be back at -1, or later calls would be taken for voice
    // 3's.
    EXPECT_EQ (recorder->handler().getVoiceIndex(), -1);
    EXPECT_EQ (fx->getVoiceBlock().getNumActiveVoices(), 1);

    // A note-on through the event path reaches nothing: it came with the start.
    auto noteOn = event (Type::NoteOn, 1, 60, 100, 21);
    fx->handleEvent (noteOn);
    EXPECT_EQ (recorder->calls ('e'), "3:NoteOn");
}

TEST_F (PolyFxFixture, EventsReachTheVoicesTheyConcern)
{
    ASSERT_TRUE (makeNetwork());

    struct Case { TaivEvent e; const char* voices; };

    // No voice stored: an expression event once without an index, another controller nowhere.
    const Case empty[] = { { event (Type::PitchBend, 2, 0, 64), "-1" }, { event (Type::Controller, 1, 1, 5), "" } };

    for (const auto& c : empty)
    {
        recorder->clear();
        auto e = c.e;
        fx->handleEvent (e);
        // The type is cut out of each entry, so "0:Controller 1:Controller" compares as "0 1". The
        // order of the numbers is the order in which the voices were called.
        EXPECT_EQ (recorder->calls ('e').replace (":" + c.e.getTypeAsString(), ""), c.voices) << c.e.getTypeAsString();
    }

    fx->startVoice (0, event (Type::NoteOn, 1, 60, 100, 10));
    fx->startVoice (1, event (Type::NoteOn, 2, 62, 100, 11));

    // Voice 0 holds channel 1 and event id 10, voice 1 channel 2 and id 11. Pitch bend, controller
    // 74 and aftertouch go by channel: bend on 2 finds voice 1, aftertouch on 3 finds none.
    // Controller 1 reaches both voices although its channel 5 belongs to neither. Note-offs go by
    // event id: 11 finds voice 1, 99 nobody.
    const Case cases[] = {
        { event (Type::PitchBend, 2, 0, 64), "1" },
        { event (Type::Controller, 1, 74, 5), "0" },
        { event (Type::Aftertouch, 3, 9, 0), "" },
        { event (Type::Controller, 5, 1, 5), "0 1" },
        { event (Type::NoteOff, 2, 62, 0, 11), "1" },
        { event (Type::NoteOff, 1, 60, 0, 99), "" },
    };

    for (const auto& c : cases)
    {
        recorder->clear();
        auto e = c.e;
        fx->handleEvent (e);
        EXPECT_EQ (recorder->calls ('e').replace (":" + c.e.getTypeAsString(), ""), c.voices) << c.e.getTypeAsString();
    }

    // A reset voice hears nothing more; the last record takes its place.
    fx->startVoice (2, event (Type::NoteOn, 1, 64, 100, 12));
    // The records stand as 0, 1, 2. Removing 0 moves 2 into the first place, hence "2 1" below and
    // not "1 2".
    fx->reset (0);
    fx->reset (7); // not stored: nothing changes
    recorder->clear();
    auto cc = event (Type::Controller, 1, 1, 5);
    fx->handleEvent (cc);
    EXPECT_EQ (recorder->calls ('e').replace (":Controller", ""), "2 1");
}

TEST_F (PolyFxFixture, RenderVoiceTouchesOnlyItsRangeWithTheVoiceIndexSet)
{
    ASSERT_TRUE (makeNetwork());
    fx->startVoice (5, event (Type::NoteOn, 1, 60, 100, 30));
    recorder->clear();

    juce::AudioBuffer<float> b (2, 128);
    b.clear();
    // Start 32 and length 64 cover samples 32 to 95. From a silent buffer the recorder's offset
    // leaves 1.0 there, and a 1.0 anywhere else means the range was ignored.
    fx->renderVoice (5, b, 32, 64);

    EXPECT_EQ (recorder->calls ('p'), "5");
    EXPECT_EQ (recorder->handler().getVoiceIndex(), -1);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (b.getSample (c, i), (i >= 32 && i < 96) ? 1.0f : 0.0f) << c << " " << i;
}

TEST_F (PolyFxFixture, ABusyNetworkLockLetsTheVoicePassUnchanged)
{
    ASSERT_TRUE (makeNetwork());

    juce::AudioBuffer<float> b (2, 64);
    b.clear();

    {
        // A writer on another thread edits the network meanwhile.
        std::atomic<bool> holding { false }, release { false };
        std::thread writer ([&]
        {
            ReadWriteSpinLock::ScopedWriteLock sl (fx->getNetworkLock());
            holding = true;

            while (! release.load())
                std::this_thread::yield();
        });

        // Without this wait the calls below could run before the writer has the lock and would be
        // recorded as usual.
        while (! holding.load())
            std::this_thread::yield();

        // The writer lets go only after `release` is set further down, so each of these calls must
        // give up at once; one that waited for the lock would hang the test.
        fx->startVoice (1, event (Type::NoteOn, 1, 60, 100, 40));
        fx->renderVoice (1, b, 0, 64);
        auto cc = event (Type::Controller, 1, 1, 5);
        fx->handleEvent (cc);

        release = true;
        writer.join();
    }

    EXPECT_EQ (recorder->calls ('p'), "");
    EXPECT_EQ (recorder->calls ('e'), "");
    EXPECT_EQ (b.getMagnitude (0, 64), 0.0f);
    // The start that met the busy lock did not store its voice either, so no later event is sent
    // to a voice the network never started.
    EXPECT_EQ (fx->getVoiceBlock().getNumActiveVoices(), 0);
}

TEST_F (PolyFxFixture, WithoutANetworkVoicesPassAndNothingIsRecorded)
{
    juce::AudioBuffer<float> b (2, 64);
    b.clear();
    fx->startVoice (0, event (Type::NoteOn, 1, 60, 100, 1));
    fx->renderVoice (0, b, 0, 64);

    EXPECT_EQ (fx->getVoiceBlock().getNumActiveVoices(), 0);
    EXPECT_EQ (b.getMagnitude (0, 64), 0.0f);
}

TEST_F (PolyFxFixture, PreparingFollowsTheGeneratorsChannelsAndMinusOnePreparesNothing)
{
    ASSERT_TRUE (makeNetwork());
    const auto before = network->getCurrentSpecs();

    // makeNetwork() prepared with 512 samples. A sample rate of -1 must return before the specs
    // are touched, so the block size stays there instead of becoming 256.
    fx->prepareToPlay (-1.0, 256);
    EXPECT_EQ (network->getCurrentSpecs().blockSize, before.blockSize);

    synth->getMatrix().setNumSourceChannels (4);
    fx->prepareToPlay (48000.0, 256);
    EXPECT_EQ (network->getCurrentSpecs().numChannels, 4);
    EXPECT_EQ (network->getCurrentSpecs().sampleRate, 48000.0);
    EXPECT_EQ (network->getCurrentSpecs().blockSize, 256);
}

TEST_F (PolyFxFixture, TheVoiceBlockCountsAtMost255Voices)
{
    ASSERT_TRUE (makeNetwork());

    // `v & 127` keeps the note number in the MIDI range, while the event ids 1000 to 1254 stay
    // distinct, so notes that share a number still differ.
    for (int v = 0; v < 255; ++v)
        fx->startVoice (v, event (Type::NoteOn, 1, v & 127, 100, 1000 + v));

    EXPECT_EQ (fx->getVoiceBlock().getNumActiveVoices(), 255);

    // One more is still started in the network but not tracked.
    recorder->clear();
    fx->startVoice (300, event (Type::NoteOn, 1, 60, 100, 2000));
    EXPECT_EQ (recorder->calls ('r'), "300");
    EXPECT_EQ (recorder->calls ('e'), "300:NoteOn");
    EXPECT_EQ (fx->getVoiceBlock().getNumActiveVoices(), 255);

    // Voice 300 has no record that holds id 2000, so its note-off finds no voice, although the
    // network did start it.
    recorder->clear();
    auto off = event (Type::NoteOff, 1, 60, 0, 2000);
    fx->handleEvent (off);
    EXPECT_EQ (recorder->calls ('e'), "");
}

TEST_F (PolyFxFixture, ChannelsBeyondSixteenPassUnchanged)
{
    ASSERT_TRUE (makeNetwork());
    juce::AudioBuffer<float> b (18, 32);
    b.clear();
    // No voice was started here: rendering depends only on the index passed in. Channels 0 to 15
    // go through the network, while 16 and 17 keep their zeros.
    fx->renderVoice (0, b, 0, 32);

    EXPECT_EQ (b.getSample (15, 0), 1.0f);
    EXPECT_EQ (b.getSample (16, 0), 0.0f);
    EXPECT_EQ (b.getSample (17, 31), 0.0f);
}

TEST_F (PolyFxFixture, WithoutAnOwningGeneratorTheNetworkKeepsItsChannels)
{
    ASSERT_TRUE (makeNetwork());
    network->setNumChannels (3);

    // This effect is never added to a chain, so it has no generator whose channel count could
    // replace the 3 set below.
    std::unique_ptr<JavascriptPolyphonicEffect> loose (new JavascriptPolyphonicEffect (&mc, "Loose", 8));
    juce::ValueTree state ("Processor");
    state.getOrCreateChildWithName ("Networks", nullptr)
        .addChild (scriptnode::test::makeNetwork ("poly", { scriptnode::test::makeNode ("rec", "core.voicerec") }), -1, nullptr);
    loose->restoreNetworks (state);
    // No script is compiled for this effect; the network is made directly from the restored state.
    auto* n = loose->findOrCreateNetwork ("poly");
    ASSERT_NE (n, nullptr);
    n->setNumChannels (3);

    loose->prepareToPlay (44100.0, 128);
    EXPECT_EQ (n->getCurrentSpecs().numChannels, 3);
    EXPECT_EQ (n->getCurrentSpecs().blockSize, 128);
}

TEST_F (PolyFxFixture, VoiceWorkNeverAllocates)
{
    ASSERT_TRUE (makeNetwork());
    juce::AudioBuffer<float> b (2, 256);
    b.clear();

    ScopedAllocationCounter counter;

    // Each round is a voice's whole life. The channel alternates between 1 and 2, so the bend on
    // channel 1 finds a voice in even rounds and none in odd ones, and both paths are counted.
    for (int v = 0; v < 8; ++v)
    {
        fx->startVoice (v, event (Type::NoteOn, 1 + v % 2, 60 + v, 100, 100 + v));
        auto bend = event (Type::PitchBend, 1, 0, 64);
        fx->handleEvent (bend);
        fx->renderVoice (v, b, 0, 256);
        auto off = event (Type::NoteOff, 1 + v % 2, 60 + v, 0, 100 + v);
        fx->handleEvent (off);
        fx->reset (v);
    }

    EXPECT_EQ (counter.getNumAllocations(), 0u);
}

TEST_F (PolyFxFixture, StateKeepsScriptAndNetworks)
{
    ASSERT_TRUE (makeNetwork());
    const auto state = fx->exportAsValueTree();
    EXPECT_TRUE (state.getChildWithName ("Networks").isValid());

    auto* other = new JavascriptPolyphonicEffect (&mc, "Other", 8);
    synth->getEffectChain().getHandler()->add (other, nullptr);
    other->restoreFromValueTree (state);
    // The restored script makes its network only once it has been compiled, so the messages are
    // run before the network is looked for.
    pumpMessages();
    EXPECT_NE (other->getActiveNetwork(), nullptr);
}

// A voice's start, its events, its block and its reset are the module's entries
// into the network on the audio thread: a change from another thread waits for
// the next of them and never meets one.
TEST_F (PolyFxFixture, ChangesFromAnotherThreadNeverMeetTheVoicesWork)
{
    ASSERT_TRUE (makeNetwork());
    juce::AudioBuffer<float> b (2, 64);
    int round = 0;

    const auto met = turnOffsetWhileAudioRuns (*recorder, [&]
    {
        // The remainder is taken before 1 is added, so the ids run from 1 to 1000 and never become
        // 0: round 999 gives 1000, round 1000 gives 1.
        fx->startVoice (0, event (TaivEvent::Type::NoteOn, 1, 60, 100, ++round % 1000 + 1));
        auto cc = event (TaivEvent::Type::Controller, 1, 1, 64);
        fx->handleEvent (cc);
        // The recorder adds to what the buffer holds, so without this the samples would grow from
        // round to round and the final 5.0 could not be checked.
        b.clear();
        fx->renderVoice (0, b, 0, 64);
        fx->reset (0);
        recorder->clear();
    });

    // The helper returns -1 if the parameter is not found, so 0 also proves that there was
    // something to turn.
    EXPECT_EQ (met, 0);
    EXPECT_EQ (b.getSample (0, 10), 5.0f);
}

} // namespace
} // namespace taiv::test
