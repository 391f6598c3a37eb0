/*
 * Exercises a gain modulator that outputs a constant 1.0 and keeps a voice playing after its note
 * has stopped, until a reset ends it. The fixture puts one into a test generator's gain chain, so
 * cases can call it directly or render 64-sample blocks through the generator. The last case hands
 * a standalone one to a network effect as its voice resetter and ends voices with controller
 * events.
 */
#include "tests/scripting/poly_hosts/PolyHostFixture.h"

#include "modules/ModulatorChain.h"
#include "modules/ModuleCatalogue.h"

namespace taiv::test
{
namespace
{

using Type = TaivEvent::Type;

struct KillerFixture : public ::testing::Test
{
    KillerFixture()
    {
        mc.root = synth.get();
        synth->prepareToPlay (44100.0, 64);
        killer = new ScriptnodeVoiceKiller (&mc, "Killer", synth->getVoiceAmount());
        synth->getGainChain()->getHandler()->add (killer, nullptr);
        // The second prepare follows the add, so the chain is set up with the new modulator
        // already in it.
        synth->prepareToPlay (44100.0, 64);
    }

    ~KillerFixture() override
    {
        // The generator is destroyed by hand while mc still lives. From here on killer must not be
        // used, and messages left over are delivered before mc goes.
        synth = nullptr;
        mc.root = nullptr;
        pumpMessages();
    }

    void render (std::initializer_list<TaivEvent> events)
    {
        juce::AudioBuffer<float> b (2, 64);
        b.clear();
        synth->renderNextBlockWithModulators (b, makeEvents (events));
    }

    RootController mc;
    std::unique_ptr<TestGenerator> synth = std::make_unique<TestGenerator> (&mc);
    ScriptnodeVoiceKiller* killer = nullptr;
};

TEST_F (KillerFixture, ItsValuesAreOneAndOnlyTheNetworkEndsAVoice)
{
    EXPECT_EQ (killer->getType().toString(), "ScriptnodeVoiceKiller");
    EXPECT_EQ (killer->getName(), "Scriptnode Voice Killer");
    EXPECT_FLOAT_EQ (killer->getAttribute (0), 0.0f);

    EXPECT_FLOAT_EQ (killer->startVoice (2), 1.0f);
    killer->stopVoice (2);
    EXPECT_TRUE (killer->isPlaying (2));
    killer->startVoice (4);
    // Voice 2 still counts despite its stopVoice call, so voices 2 and 4 make two.
    EXPECT_EQ (killer->getNumActiveVoices(), 2);

    killer->onVoiceReset (false, 2);
    EXPECT_FALSE (killer->isPlaying (2));
    EXPECT_TRUE (killer->isPlaying (4));

    // With true as the first argument the reset ends whatever is still playing, and -1 names no
    // single voice.
    killer->onVoiceReset (true, -1);
    EXPECT_EQ (killer->getNumActiveVoices(), 0);

    float values[16] = {};
    killer->setOutputBuffer (values, 16);
    // Start 4 and length 12 cover the indices 4 to 15, so index 3 lies just outside and keeps its
    // 0.
    killer->calculateBlock (4, 12);
    EXPECT_FLOAT_EQ (values[3], 0.0f);
    EXPECT_FLOAT_EQ (values[4], 1.0f);
    EXPECT_FLOAT_EQ (values[15], 1.0f);
}

TEST_F (KillerFixture, ANoteOffLeavesTheVoiceUntilTheResetFreesItAtTheNextCheck)
{
    render ({ makeEvent (Type::NoteOn, 60, 100, 0, 1) });
    EXPECT_EQ (synth->getNumActiveVoices(), 1);

    render ({ makeEvent (Type::NoteOff, 60, 0, 0, 1) });
    render ({});
    EXPECT_EQ (synth->getNumActiveVoices(), 1);

    killer->onVoiceReset (true, -1);
    render ({});
    render ({});
    EXPECT_EQ (synth->getNumActiveVoices(), 0);
}

TEST_F (KillerFixture, OnlyAKillerDirectlyInTheGainChainOfAHolderRegisters)
{
    // The test generator holds no networks: the killer stays unregistered.
    killer->registerAtGenerator();
    EXPECT_FALSE (killer->isRegistered());
    EXPECT_EQ (ScriptnodeVoiceKiller::findInGainChain (synth.get()), killer);

    // Anywhere else it is marked registered and registers nothing.
    auto* pitchKiller = new ScriptnodeVoiceKiller (&mc, "PitchKiller", synth->getVoiceAmount());
    synth->getPitchChain()->getHandler()->add (pitchKiller, nullptr);
    pitchKiller->registerAtGenerator();
    EXPECT_TRUE (pitchKiller->isRegistered());
}

TEST_F (KillerFixture, TheCatalogueBuildsItAndARegistrationAfterItsDeathDoesNothing)
{
    ScriptnodeVoiceKiller::registerModuleCreator();
    ModuleCatalogue::CreationContext c;
    c.mainController = &mc;
    c.id = "made";
    c.numVoices = 4;

    auto* made = ModuleCatalogue::findEntry ("ScriptnodeVoiceKiller")->create (c);
    ASSERT_NE (dynamic_cast<ScriptnodeVoiceKiller*> (made), nullptr);
    // Deleting the module before the messages are pumped means that anything its creation queued
    // arrives when the object is already gone.
    delete made;
    pumpMessages();
}

//==============================================================================
TEST_F (PolyFxFixture, ANetworkNodeEndsVoicesThroughTheHoldersResetter)
{
    ASSERT_TRUE (makeNetwork());
    ScriptnodeVoiceKiller killer (&mc, "Killer", 8);
    fx->setVoiceResetter (&killer);

    killer.startVoice (1);
    killer.startVoice (2);
    fx->startVoice (1, event (TaivEvent::Type::NoteOn, 1, 60, 100, 5));
    fx->startVoice (2, event (TaivEvent::Type::NoteOn, 1, 62, 100, 6));

    auto one = event (TaivEvent::Type::Controller, 1, 100, 0);
    fx->handleEvent (one);
    EXPECT_FALSE (killer.isPlaying (1));
    EXPECT_FALSE (killer.isPlaying (2)) << "the controller reached both voices";

    // The first controller ended both voices. Without starting them again, the count of 0 below
    // would hold even if the second event did nothing.
    killer.startVoice (1);
    killer.startVoice (2);
    auto all = event (TaivEvent::Type::Controller, 1, 100, 127);
    fx->handleEvent (all);
    EXPECT_EQ (killer.getNumActiveVoices(), 0);

    // killer is a local and is destroyed before the fixture's effect, so the effect has to let go
    // of the pointer first.
    fx->setVoiceResetter (nullptr);
}

} // namespace
} // namespace taiv::test
