/*
 * Plays voices of an attack and release envelope and checks its curves, voice states, attributes
 * and saved state. Voices are driven by startVoice and stopVoice, and compute() then renders them
 * into the fixture's block. Note events come in addition where the envelope has to know which keys
 * are held or where its attack chain needs a note-on, and they must precede the matching voice
 * call. Most numbers follow from the defaults at 44100 Hz: 5 ms of attack are 220.5 samples and 10
 * ms of release are 441.
 */
#include "TestModulationSources.h"

#include "modules/ModuleCatalogue.h"
#include "modules/SimpleEnvelope.h"

#include <cmath>

using namespace taiv;
using namespace taiv::test;

namespace
{
struct EnvelopeTest : public ::testing::Test
{
    void SetUp() override
    {
        env = std::make_unique<SimpleEnvelope> (&mc, "env", 8, Modulation::GainMode);
        env->prepareToPlay (44100.0, 512);
        // The envelope writes its output straight into the fixture's array, so the array has to be
        // at least as long as any block that is computed.
        env->setOutputBuffer (block.data(), (int) block.size());
    }

    void TearDown() override
    {
        // Destroys the envelope while its controller and output block still exist, then delivers
        // messages that are still pending.
        env.reset();
        pumpMessages();
    }

    /** Computes n samples of a voice from sample 0. */
    std::vector<float> compute (int voice, int n)
    {
        // calculateBlock takes no voice argument and works on the current voice, so the index is
        // set just for the call and put back to -1 afterwards.
        env->setCurrentVoice (voice);
        env->calculateBlock (0, n);
        env->setCurrentVoice (-1);
        // Returned as a copy, because the next call overwrites the block.
        return std::vector<float> (block.begin(), block.begin() + n);
    }

    // Tells the envelope about the key only; the voice itself has to be started separately.
    void noteOn (int note) { env->handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, (juce::uint8) note, 100)); }
    void noteOff (int note) { env->handleEvent (TaivEvent (TaivEvent::Type::NoteOff, 1, (juce::uint8) note, 0)); }

    // For polyphonic use. In monophonic mode the tests read the shared curve through getVoiceState
    // (-1).
    int stateOf (int voice) const { return env->getVoiceState (voice)->state; }

    // Declared first, so that it is built before the envelope that receives its address and
    // destroyed after it.
    MainController mc;
    std::unique_ptr<SimpleEnvelope> env;
    std::array<float, 4096> block {};
};
} // namespace

TEST_F (EnvelopeTest, IdentityAttributesAndAttackChain)
{
    EXPECT_EQ (env->getType().toString(), "SimpleEnvelope");
    EXPECT_EQ (env->getName(), "Simple Envelope");
    EXPECT_EQ (env->getDescription(), "The most simple envelope (only attack and release).");

    struct Case
    {
        int index;
        const char* id;
        float value, defaultValue;
    };

    // Indices 0 and 1 belong to the base envelope, 2 to 4 to this one. Out of range, 5 reads as -1
    // while -1 reads as 0.
    for (const auto& c : { Case { 0, "Monophonic", 0.0f, 0.0f }, Case { 1, "Retrigger", 1.0f, 1.0f }, Case { 2, "Attack", 5.0f, 5.0f },
                           Case { 3, "Release", 10.0f, 10.0f }, Case { 4, "LinearMode", 1.0f, 1.0f }, Case { 5, "", -1.0f, -1.0f },
                           Case { -1, "", 0.0f, 0.0f } })
    {
        if (c.index >= 0 && c.index < 5)
        {
            EXPECT_EQ (env->getAttributeId (c.index).toString(), c.id);
        }

        EXPECT_EQ (env->getAttribute (c.index), c.value) << c.index;
        EXPECT_EQ (env->getDefaultValue (c.index), c.defaultValue) << c.index;
    }

    auto& chain = env->getAttackChain();
    EXPECT_EQ (chain.getId(), "Attack Time Modulation");
    EXPECT_TRUE (chain.isVoiceStartChain);
    EXPECT_EQ (chain.getMode(), Modulation::GainMode);
    EXPECT_EQ (chain.getColour(), juce::Colour (0xffff0000));
    EXPECT_NE (dynamic_cast<VoiceStartModulatorFactoryType*> (chain.getFactoryType()), nullptr);
    EXPECT_EQ (chain.getParent(), env.get());
    EXPECT_EQ (env->getNumChildProcessors(), 1);
    EXPECT_EQ (env->getNumInternalChains(), 1);
    EXPECT_EQ (env->getChildProcessor (0), &chain);
    // The index does not select anything here: 3 gives the same chain as 0, so a caller has to
    // keep to getNumChildProcessors().
    EXPECT_EQ (env->getChildProcessor (3), &chain);
    EXPECT_TRUE (env->getEditorStateIds().contains ("AttackChainShown"));

    // Negative times are stored as 0, LinearMode is a switch for which 0.5 still counts as off,
    // and writing to an unknown index has no effect.
    env->setAttribute (SimpleEnvelope::Attack, -3.0f, juce::dontSendNotification);
    EXPECT_EQ (env->getAttribute (SimpleEnvelope::Attack), 0.0f);
    env->setAttribute (SimpleEnvelope::LinearMode, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (env->getAttribute (SimpleEnvelope::LinearMode), 0.0f);
    env->setAttribute (7, 3.0f, juce::dontSendNotification);
    EXPECT_EQ (env->getAttribute (7), -1.0f);
}

// A step is applied before a sample is output, so index n holds n + 1 steps: index 219 has 220 /
// 220.5, just below 1, and index 220 would have 221 / 220.5 and is limited to 1.
TEST_F (EnvelopeTest, LinearAttackRisesToSustainAndReleaseFallsToIdle)
{
    EXPECT_EQ (env->startVoice (2), 0.0f);
    EXPECT_EQ (stateOf (2), SimpleEnvelope::ATTACK);

    // 5 ms at 44100 Hz: 1 / 220.5 per sample; the 221st sample holds 1.
    const auto attack = compute (2, 230);
    EXPECT_NEAR (attack[0], 1.0f / 220.5f, 1.0e-6f);
    EXPECT_NEAR (attack[99], 100.0f / 220.5f, 1.0e-4f);
    EXPECT_LT (attack[219], 1.0f);
    EXPECT_EQ (attack[220], 1.0f);
    EXPECT_EQ (attack[229], 1.0f);
    EXPECT_EQ (stateOf (2), SimpleEnvelope::SUSTAIN);
    EXPECT_TRUE (env->isPlaying (2));

    // 10 ms release: 1 / 441 per sample, ending on exactly 0.
    env->stopVoice (2);
    const auto release = compute (2, 450);
    EXPECT_NEAR (release[0], 1.0f - 1.0f / 441.0f, 1.0e-6f);
    EXPECT_NEAR (release[219], 1.0f - 220.0f / 441.0f, 1.0e-4f);
    // The 441 steps end at index 440, where rounding can leave a tiny remainder, so the exact 0 is
    // checked one sample later.
    EXPECT_EQ (release[441], 0.0f);
    EXPECT_EQ (release[449], 0.0f);
    EXPECT_EQ (stateOf (2), SimpleEnvelope::IDLE);
    EXPECT_FALSE (env->isPlaying (2));

    // Idle and sustain blocks are filled without stepping.
    EXPECT_EQ (compute (2, 4), (std::vector<float> { 0, 0, 0, 0 }));
}

TEST_F (EnvelopeTest, ExponentialCurvesReachTheirEndsInTheirTimes)
{
    env->setAttribute (SimpleEnvelope::LinearMode, 0.0f, juce::dontSendNotification);
    env->startVoice (0);

    // The curve aims at 1.3 and passes 1.0 after 5 ms (220.5 samples).
    const auto attack = compute (0, 260);
    // The attack follows 1.3 * (1 - (0.3 / 1.3)^(n / 220.5)), which is 1 at n = 220.5. Indices 218
    // and 221 hold 219 and 222 steps, leaving a little room for rounding on both sides.
    EXPECT_LT (attack[218], 1.0f);
    EXPECT_EQ (attack[221], 1.0f);
    EXPECT_GT (attack[1] - attack[0], attack[101] - attack[100]); // steep first, then flatter
    EXPECT_EQ (stateOf (0), SimpleEnvelope::SUSTAIN);

    // The release falls to at most 0.0001 within 10 ms (441 samples) and then outputs exactly 0.
    env->stopVoice (0);
    const auto release = compute (0, 460);
    // The curve heads slightly below zero, as 1.0001 * c^n - 0.0001 with c^441 = 0.0001 / 1.0001.
    // It reaches the 0.0001 limit after about 408 steps, so index 400 is still positive and 410 is
    // already cut to 0.
    EXPECT_GT (release[400], 0.0f);
    EXPECT_EQ (release[410], 0.0f);
    EXPECT_EQ (stateOf (0), SimpleEnvelope::IDLE);

    for (size_t i = 1; i < release.size(); ++i)
        EXPECT_LE (release[i], release[i - 1]);
}

// With a time of 0 there is no usable step or coefficient, so both modes have to skip the curve.
// The attack is at 1 as soon as startVoice returns, and the release is at 0 and idle from its
// first sample.
TEST_F (EnvelopeTest, ZeroTimesJumpAtOnce)
{
    for (float linear : { 1.0f, 0.0f })
    {
        env->setAttribute (SimpleEnvelope::LinearMode, linear, juce::dontSendNotification);
        env->setAttribute (SimpleEnvelope::Attack, 0.0f, juce::dontSendNotification);
        env->setAttribute (SimpleEnvelope::Release, 0.0f, juce::dontSendNotification);

        EXPECT_EQ (env->startVoice (1), 1.0f) << linear;
        EXPECT_EQ (compute (1, 2), (std::vector<float> { 1, 1 })) << linear;

        env->stopVoice (1);
        EXPECT_EQ (compute (1, 2), (std::vector<float> { 0, 0 })) << linear;
        EXPECT_EQ (stateOf (1), SimpleEnvelope::IDLE) << linear;
    }
}

// A rate derived from a negative time would move the value up instead of down, in either mode, and
// the voice would not reach idle. Storing 0 makes the release end at once.
TEST_F (EnvelopeTest, ANegativeReleaseTimeEndsTheVoiceInsteadOfHoldingIt)
{
    for (float linear : { 1.0f, 0.0f })
    {
        env->setAttribute (SimpleEnvelope::LinearMode, linear, juce::dontSendNotification);
        env->setAttribute (SimpleEnvelope::Release, -10.0f, juce::dontSendNotification);
        EXPECT_EQ (env->getAttribute (SimpleEnvelope::Release), 0.0f);

        env->startVoice (0);
        // 300 samples are more than the 221 of the attack, so the voice is released from sustain.
        compute (0, 300);
        env->stopVoice (0);
        compute (0, 4);
        EXPECT_FALSE (env->isPlaying (0)) << linear;
    }
}

TEST_F (EnvelopeTest, APolyphonicRestartBeginsFromZero)
{
    env->startVoice (3);
    compute (3, 100);
    // After 100 steps the level is 100 / 220.5, about 0.45, so a restart that kept it would be
    // clearly visible.
    EXPECT_GT (env->getVoiceState (3)->value, 0.4f);

    env->startVoice (3);
    EXPECT_EQ (env->getVoiceState (3)->value, 0.0f);
    EXPECT_NEAR (compute (3, 1)[0], 1.0f / 220.5f, 1.0e-6f);

    // Other voices are untouched; reset makes a voice idle at once.
    env->startVoice (4);
    compute (4, 10);
    env->reset (3);
    EXPECT_EQ (stateOf (3), SimpleEnvelope::IDLE);
    EXPECT_EQ (stateOf (4), SimpleEnvelope::ATTACK);
}

// In monophonic mode all voices share one curve, kept under index -1, and the number of held keys
// decides what happens to it. Only the first key starts it and only the last key to go up releases
// it, whichever voice is started or stopped in between.
TEST_F (EnvelopeTest, MonophonicWithoutRetriggerKeepsTheCurveWhileKeysAreHeld)
{
    env->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    env->setAttribute (EnvelopeModulator::Retrigger, 0.0f, juce::dontSendNotification);

    noteOn (60);
    EXPECT_EQ (env->startVoice (0), 0.0f);
    compute (0, 100);
    const auto level = env->getVoiceState (-1)->value;

    noteOn (64);
    EXPECT_EQ (env->startVoice (1), level); // the second key does not restart
    EXPECT_EQ (env->getVoiceState (-1)->state, SimpleEnvelope::ATTACK);

    // Key 64 is still down, so stopping voice 0 leaves the attack running.
    noteOff (60);
    env->stopVoice (0);
    EXPECT_EQ (env->getVoiceState (-1)->state, SimpleEnvelope::ATTACK);

    noteOff (64);
    env->stopVoice (1);
    EXPECT_EQ (env->getVoiceState (-1)->state, SimpleEnvelope::RELEASE);

    env->reset (0); // does nothing to the shared curve
    EXPECT_EQ (env->getVoiceState (-1)->state, SimpleEnvelope::RELEASE);

    // The level is about 0.45, so the release needs around 200 steps of 1 / 441 and 500 samples
    // are enough to end it.
    compute (0, 500);
    EXPECT_EQ (env->getVoiceState (-1)->state, SimpleEnvelope::IDLE);
    EXPECT_TRUE (env->isPlaying (0)); // monophonic voices always play
}

// Retrigger is on by default, and each new key then enters RETRIGGER instead of ATTACK. That state
// climbs from the present level, which avoids a jump to 0 in a curve that is still sounding.
TEST_F (EnvelopeTest, MonophonicRetriggerRestartsFromTheCurrentValue)
{
    env->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);

    noteOn (60);
    env->startVoice (0);
    EXPECT_EQ (env->getVoiceState (-1)->state, SimpleEnvelope::RETRIGGER);
    compute (0, 300);
    noteOff (60);
    env->stopVoice (0);
    compute (0, 100);
    // The attack is complete after 300 samples, and 100 release steps leave 1 - 100 / 441, about
    // 0.77.
    const auto level = env->getVoiceState (-1)->value;
    EXPECT_GT (level, 0.5f);
    EXPECT_LT (level, 1.0f);

    noteOn (62);
    env->startVoice (0);
    const auto next = compute (0, 1)[0];
    EXPECT_NEAR (next, level + 1.0f / 220.5f, 1.0e-5f); // no jump to 0
}

TEST_F (EnvelopeTest, AllNotesOffReleasesEveryVoice)
{
    env->startVoice (0);
    env->startVoice (5);
    // The event alone releases the voices; no stopVoice call is involved.
    env->handleEvent (TaivEvent (TaivEvent::Type::AllNotesOff, 1, 0, 0));
    EXPECT_EQ (stateOf (0), SimpleEnvelope::RELEASE);
    EXPECT_EQ (stateOf (5), SimpleEnvelope::RELEASE);
    EXPECT_EQ (stateOf (6), SimpleEnvelope::RELEASE); // idle voices too; they end at the next sample
}

// The chain's value multiplies the attack time when a voice starts: 5 ms * 2 = 10 ms, or 441
// samples. The note-on is needed, since the modulator in the chain is a voice-start one.
TEST_F (EnvelopeTest, TheAttackChainScalesTheAttackPerVoice)
{
    auto* scale = new SetVoiceStart (&mc, "scale", Modulation::GainMode, 2.0f);
    env->getAttackChain().getHandler()->add (scale, nullptr);

    noteOn (60);
    env->startVoice (0);

    // 10 ms: 1 / 441 per sample.
    EXPECT_NEAR (compute (0, 1)[0], 1.0f / 441.0f, 1.0e-6f);

    // A bypassed chain gives the factor 1, so a voice started now is back at 5 ms.
    env->getAttackChain().setBypassed (true, juce::dontSendNotification);
    env->startVoice (1);
    EXPECT_NEAR (compute (1, 1)[0], 1.0f / 220.5f, 1.0e-6f);
}

TEST_F (EnvelopeTest, StateRoundTripAndRestoreDefaults)
{
    env->setAttribute (SimpleEnvelope::Attack, 12.5f, juce::dontSendNotification);
    env->setAttribute (SimpleEnvelope::Release, 250.0f, juce::dontSendNotification);
    env->setAttribute (SimpleEnvelope::LinearMode, 0.0f, juce::dontSendNotification);

    const auto state = env->exportAsValueTree();
    EXPECT_EQ ((double) state.getProperty ("Attack"), 12.5);
    EXPECT_EQ ((double) state.getProperty ("Release"), 250.0);
    EXPECT_EQ ((double) state.getProperty ("LinearMode"), 0.0);

    SimpleEnvelope copy (&mc, "env", 8, Modulation::GainMode);
    copy.restoreFromValueTree (state);
    EXPECT_EQ (copy.getAttribute (SimpleEnvelope::Attack), 12.5f);
    EXPECT_EQ (copy.getAttribute (SimpleEnvelope::Release), 250.0f);
    EXPECT_EQ (copy.getAttribute (SimpleEnvelope::LinearMode), 0.0f);

    // Properties missing from a saved state do not fall back to the attribute defaults of 5 and 10
    // ms: both times become 0, and only LinearMode returns to its default of 1.
    juce::ValueTree bare ("Processor");
    bare.setProperty ("Type", "SimpleEnvelope", nullptr);
    bare.setProperty ("ID", "env", nullptr);
    copy.restoreFromValueTree (bare);
    EXPECT_EQ (copy.getAttribute (SimpleEnvelope::Attack), 0.0f);
    EXPECT_EQ (copy.getAttribute (SimpleEnvelope::Release), 0.0f);
    EXPECT_EQ (copy.getAttribute (SimpleEnvelope::LinearMode), 1.0f);
}

// prepareToPlay ran in SetUp, before the restore. The restore therefore has to work out the
// exponential coefficients itself, or the release would run with those of the earlier settings.
TEST_F (EnvelopeTest, ARestoredExponentialModeReleasesWithoutNewPreparation)
{
    auto state = env->exportAsValueTree();
    state.setProperty ("LinearMode", 0.0, nullptr);
    state.setProperty ("Release", 10.0, nullptr);
    env->restoreFromValueTree (state);

    env->startVoice (0);
    compute (0, 300);
    env->stopVoice (0);
    const auto release = compute (0, 460);
    // 9.210441 is ln (1.0001 / 0.0001), the decay needed to go from 1 to 0 in 441 samples when
    // aiming at -0.0001.
    const auto coefficient = std::exp (-9.210441f / 441.0f);
    // One step from 1 towards -0.0001: 1 * c - 0.0001 * (1 - c), with c about 0.97933. The second
    // term is about 0.000002, so the tolerance is tight enough to notice if it were left out.
    EXPECT_NEAR (release[0], coefficient - 0.0001f * (1.0f - coefficient), 1.0e-6f);
    EXPECT_EQ (release[445], 0.0f);
}

TEST_F (EnvelopeTest, TheCatalogueBuildsIt)
{
    const auto* entry = ModuleCatalogue::findEntry ("SimpleEnvelope");
    ASSERT_NE (entry, nullptr);
    ASSERT_NE (entry->create, nullptr);

    ModuleCatalogue::CreationContext c;
    c.mainController = &mc;
    c.id = "DefaultEnvelope";
    c.numVoices = 16;
    c.modulationMode = Modulation::GainMode;

    // create returns a plain pointer that the caller owns.
    std::unique_ptr<Processor> p (entry->create (c));
    auto* made = dynamic_cast<SimpleEnvelope*> (p.get());
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getId(), "DefaultEnvelope");
    EXPECT_EQ (made->getVoiceAmount(), 16);
    // Index 15 is the last of the 16 voices asked for, so this shows that the voice count reached
    // the state array.
    EXPECT_NE (made->getVoiceState (15), nullptr);
}

// The counter starts before the first note, so note handling, starting, stopping and resetting a
// voice are covered along with the computing.
TEST_F (EnvelopeTest, ComputingDoesNotAllocate)
{
    ScopedAllocationCounter counter;

    // Used instead of compute(), whose returned vector would allocate and be counted.
    auto calculate = [this] (int v)
    {
        env->setCurrentVoice (v);
        env->calculateBlock (0, 512);
    };

    for (int v = 0; v < 8; ++v)
    {
        noteOn (60 + v);
        env->startVoice (v);
        calculate (v);
        env->stopVoice (v);
        calculate (v);
        env->reset (v);
    }

    EXPECT_EQ (counter.getNumAllocations(), 0u);
}
