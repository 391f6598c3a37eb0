/*
 * Tests the AHDSR envelope on two levels. ModelVoice steps the bare curve model one tick at a
 * time, which pins down exact step counts and edge cases. The AhdsrTest fixture drives the whole
 * module through attributes, events and voice calls, renders into one large buffer and checks the
 * samples, the phase of the voice or the exported state. Where a test depends on velocity or held
 * keys, the note-on is handled before the voice starts. The closing tests count heap calls and set
 * attributes from a second thread during rendering.
 */
#include "controller/MainController.h"
#include "modules/ModuleCatalogue.h"
#include "modules/modulators/AhdsrEnvelope.h"
#include "modules/modulators/VoiceStartModulators.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include "tests/modules/modulators/ModulatorTestEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace taiv;
using namespace taiv::test;
using Model = scriptnode::envelope::pimpl::ahdsr_base;

namespace
{

struct AhdsrTest : public ::testing::Test
{
    void SetUp() override
    {
        env = std::make_unique<AhdsrEnvelope> (&mc, "env", 8, Modulation::GainMode);
        env->prepareToPlay (44100.0, 512);
    }

    void TearDown() override
    {
        env.reset();
        pumpMessages();
    }

    // Renders like compute but returns nothing, because building compute's vector would itself
    // count as a heap call in the allocation test.
    void run (int voice, int n)
    {
        env->setOutputBuffer (block.data(), (int) block.size());
        env->setCurrentVoice (voice);
        env->calculateBlock (0, n);
        env->setCurrentVoice (-1);
    }

    // n may go beyond the 512 samples announced to prepareToPlay, but not beyond the 32768 of
    // block, which also bound the copy.
    std::vector<float> compute (int voice, int n)
    {
        env->setOutputBuffer (block.data(), (int) block.size());
        env->setCurrentVoice (voice);
        env->calculateBlock (0, n);
        env->setCurrentVoice (-1);
        return std::vector<float> (block.begin(), block.begin() + n);
    }

    void set (int index, float v) { env->setAttribute (index, v, juce::dontSendNotification); }
    int stateOf (int voice) const { return env->getVoiceState (voice)->state; }

    MainController mc;
    std::unique_ptr<AhdsrEnvelope> env;
    std::array<float, 32768> block {};
};

/** A model voice stepped from 0 with the node's defaults, for the step counts of the model. */
struct ModelVoice
{
    explicit ModelVoice (float decayCurve)
    {
        model.attackTime = 10.0f;
        model.setAttackCurve (0.5f);
        model.setHoldTime (20.0f);
        model.decayTime = 300.0f;
        model.sustainLevel = 0.5f;
        model.releaseTime = 20.0f;
        model.setDecayCurve (decayCurve);

        voice.voiceAttackLevel = 1.0f;
        // The rates come after the model's values and the attack level, because the voice takes
        // over what is set at the moment of these calls.
        voice.setAttackRate (model.attackTime);
        voice.setDecayRate (model.decayTime);
        voice.setReleaseRate (model.releaseTime);
        voice.state = Model::ATTACK;
    }

    /** Steps until the state is reached; answers the step number (1-based). */
    int stepsUntil (int state, int limit = 100000)
    {
        for (int i = 1; i <= limit; ++i)
        {
            voice.tick();

            // Checked after the tick, so the step that enters the state is counted, and a state
            // that already holds still costs one tick.
            if (voice.state == state)
                return i;
        }

        return -1;
    }

    Model model;
    Model::state_base voice { &model };
};
} // namespace

TEST_F (AhdsrTest, IdentityAttributesAndChains)
{
    EXPECT_EQ (env->getType().toString(), "AHDSR");
    EXPECT_EQ (env->getName(), "AHDSR Envelope");
    EXPECT_EQ (env->getDescription(), "A envelope modulator with five states");
    EXPECT_NE (ModuleCatalogue::findEntry ("AHDSR")->create, nullptr);

    struct Case
    {
        int index;
        const char* id;
        float value, defaultValue;
    };

    // The first number after the id is what a new module holds, the second is its default. They
    // differ for the two curves, 0 against 1, and a tree restored without curves falls back to the
    // default.
    for (const auto& c : { Case { 0, "Monophonic", 0, 0 }, Case { 1, "Retrigger", 1, 1 }, Case { 2, "Attack", 20, 20 },
                           Case { 3, "AttackLevel", 0, 0 }, Case { 4, "Hold", 10, 10 }, Case { 5, "Decay", 300, 300 },
                           Case { 6, "Sustain", 0, 0 }, Case { 7, "Release", 20, 20 }, Case { 8, "AttackCurve", 0, 1 },
                           Case { 9, "DecayCurve", 0, 1 }, Case { 10, "EcoMode", 1, 1 } })
    {
        EXPECT_EQ (env->getAttributeId (c.index).toString(), c.id);
        EXPECT_NEAR (env->getAttribute (c.index), c.value, 1.0e-5f) << c.id;
        EXPECT_EQ (env->getDefaultValue (c.index), c.defaultValue) << c.id;
    }

    EXPECT_EQ (env->getAttribute (11), -1.0f);
    // 0.01 is the attack base that belongs to curve 0, which a new module starts with.
    EXPECT_EQ (env->curveCoefficient, 0.01f);

    const char* chains[] = { "Attack Time", "Attack Level", "Decay Time", "Sustain Level", "Release Time" };
    EXPECT_EQ (env->getNumChildProcessors(), 5);
    EXPECT_EQ (env->getNumInternalChains(), 5);

    for (int i = 0; i < 5; ++i)
    {
        auto* chain = dynamic_cast<ModulatorChain*> (env->getChildProcessor (i));
        ASSERT_NE (chain, nullptr);
        EXPECT_EQ (chain->getId(), chains[i]);
        EXPECT_TRUE (chain->isVoiceStartChain);
        EXPECT_EQ (chain->getParentProcessor(), env.get());
    }

    // Outside the five chains there is nothing.
    EXPECT_EQ (env->getChildProcessor (5), nullptr);
    EXPECT_EQ (env->getChildProcessor (-1), nullptr);
    EXPECT_TRUE (env->getEditorStateIds().contains ("SustainLevelChainShown"));
}

TEST_F (AhdsrTest, SettersClampAndConvert)
{
    struct Case
    {
        int index;
        float input, readBack;
    };

    // Not-a-number and infinity both end at the lower limit, so an infinite Release reads 1 and
    // not its upper limit. Sustain stops at 0 dB while AttackLevel may go above it, and EcoMode
    // reads 1 even after a 0.
    for (const auto& c : { Case { AhdsrEnvelope::Attack, -5.0f, 0.0f }, Case { AhdsrEnvelope::Attack, 40000.0f, 30000.0f },
                           Case { AhdsrEnvelope::Attack, std::nanf (""), 0.0f }, Case { AhdsrEnvelope::Decay, 0.0f, 1.0f },
                           Case { AhdsrEnvelope::Release, std::numeric_limits<float>::infinity(), 1.0f },
                           Case { AhdsrEnvelope::Hold, -1.0f, 0.0f }, Case { AhdsrEnvelope::Sustain, 6.0f, 0.0f },
                           Case { AhdsrEnvelope::Sustain, -6.0f, -6.0f }, Case { AhdsrEnvelope::Sustain, -120.0f, -100.0f },
                           Case { AhdsrEnvelope::AttackLevel, 6.0f, 6.0f }, Case { AhdsrEnvelope::AttackCurve, 2.0f, 1.0f },
                           Case { AhdsrEnvelope::EcoMode, 0.0f, 1.0f } })
    {
        set (c.index, c.input);
        EXPECT_NEAR (env->getAttribute (c.index), c.readBack, 1.0e-4f) << c.index << " " << c.input;
    }

    // Below the middle the bases fit 0.01 / (1 - 2 * curve), so 0.25 gives 0.02; above it they fit
    // 200 * (curve - 0.5), so 0.75 gives 50 and 0.5002 gives 0.04. At 0.5 the first formula would
    // divide by zero and at 0.4999 it would give 50, so a narrow band there has the fixed base
    // 1.2.
    for (auto [curve, base] : { std::pair { 0.0f, 0.01f }, std::pair { 0.25f, 0.02f }, std::pair { 0.5f, 1.2f },
                                std::pair { 0.4999f, 1.2f }, std::pair { 0.5002f, 0.04f }, std::pair { 0.75f, 50.0f },
                                std::pair { 1.0f, 100.0f } })
        EXPECT_NEAR (Model::getAttackBase (curve), base, base * 1.0e-3f) << curve;

    // 0.4998 lies just outside that band, where 0.01 / 0.0004 gives 25.
    EXPECT_NEAR (Model::getAttackBase (0.4998f), 25.0f, 0.01f);
}

TEST_F (AhdsrTest, ModelStepCountsOfTheNodeDefaults)
{
    ModelVoice v (0.0f);
    // 10 ms of attack at 44.1 kHz are 441 ticks, and the 20 ms of hold below are 882.
    EXPECT_EQ (v.stepsUntil (Model::HOLD), 441);
    EXPECT_EQ (v.voice.value, 1.0f);
    EXPECT_EQ (v.stepsUntil (Model::DECAY), 882);
    const auto sustainStep = 441 + 882 + v.stepsUntil (Model::SUSTAIN);
    // The decay takes 6404 - 1323 = 5081 ticks, about 115 ms of the 300 set: SUSTAIN begins with
    // the value less than 0.001 above its target, and the next tick lands on 0.5 exactly.
    EXPECT_EQ (sustainStep, 6404);
    EXPECT_LT (v.voice.value - 0.5f, 0.001f);
    EXPECT_EQ (v.voice.tick(), 0.5f);

    v.voice.state = Model::RELEASE;
    EXPECT_EQ (v.stepsUntil (Model::IDLE), 341);

    ModelVoice curved (1.0f);
    curved.stepsUntil (Model::HOLD);
    curved.stepsUntil (Model::DECAY);
    EXPECT_EQ (441 + 882 + curved.stepsUntil (Model::SUSTAIN), 10132);
    // Moves the value onto the sustain level, so that this release starts from 0.5 like the one
    // above.
    curved.voice.tick();
    curved.voice.state = Model::RELEASE;
    EXPECT_EQ (curved.stepsUntil (Model::IDLE), 587);
}

TEST_F (AhdsrTest, ModelEdgeCases)
{
    // A sustain target of 0 ends the voice after its decay, keeping the last decay value.
    ModelVoice zero (0.0f);
    zero.model.sustainLevel = 0.0f;
    // The level was written straight into the model, so the coefficients are worked out again here
    // and then taken over by the voice with setDecayRate.
    zero.model.updateDecayAndRelease();
    zero.voice.setDecayRate (300.0f);
    EXPECT_GT (zero.stepsUntil (Model::IDLE), 0);
    EXPECT_LT (zero.voice.value, 0.001f);

    // An attack-time factor of 0 reaches the level at the first step.
    ModelVoice instant (0.0f);
    instant.voice.modValues[0] = 0.0f;
    instant.voice.setAttackRate (10.0f);
    EXPECT_EQ (instant.voice.tick(), 1.0f);

    // Retrigger in the release resumes the attack from the current value.
    ModelVoice retrig (0.0f);
    retrig.stepsUntil (Model::DECAY);
    retrig.voice.state = Model::RELEASE;
    // A hundred ticks leave the release part way down, so there is a value above 0 for the attack
    // to resume from.
    for (int i = 0; i < 100; ++i)
        retrig.voice.tick();
    const auto current = retrig.voice.value;
    retrig.voice.state = Model::RETRIGGER;
    EXPECT_GT (retrig.voice.tick(), current);
    EXPECT_EQ (retrig.voice.state, Model::ATTACK);

    // An attack level at or below the target runs straight to sustain.
    ModelVoice low (0.0f);
    // 0.25 lies below the sustain of 0.5, so the voice has nothing to fall from and must still
    // land on 0.5 exactly.
    low.voice.voiceAttackLevel = 0.25f;
    low.voice.setAttackRate (10.0f);
    EXPECT_GT (low.stepsUntil (Model::SUSTAIN, 5000), 0);
    EXPECT_EQ (low.voice.value, 0.5f);

    // A setter on another thread can leave a slow decay's coefficient beside a
    // fast one's offset (and the same for the release): a voice that copies
    // them at that moment still stays between its value and its target.
    for (const auto release : { false, true })
    {
        ModelVoice torn (0.0f);
        torn.model.decayCoefficient = 0.9999f;
        torn.model.decayOffset = 0.5f;
        torn.model.releaseCoefficient = 0.9999f;
        torn.model.releaseOffset = 0.5f;
        // Taken as offset plus coefficient times value, the mixed pair would step from 1.0 to
        // 1.4999, above the starting value.
        torn.voice.value = 1.0f;
        torn.voice.state = release ? Model::RELEASE : Model::DECAY;
        torn.voice.setDecayRate (300.0f);
        torn.voice.setReleaseRate (20.0f);

        for (int i = 0; i < 64; ++i)
            EXPECT_LE (torn.voice.tick(), 1.0f) << (release ? "release " : "decay ") << i;
    }
}

TEST_F (AhdsrTest, FlatAttackBelowTheSustainStillArrivesThere)
{
    for (const auto curve : { 0.0f, 0.2f, 0.45f })
    {
        set (AhdsrEnvelope::AttackLevel, -20.0f);
        set (AhdsrEnvelope::Sustain, 0.0f);
        set (AhdsrEnvelope::AttackCurve, curve);
        env->startVoice (2);

        // The attack peaks at -20 dB, a level of 0.1, under a sustain of 1.0. 20000 samples are
        // about 450 ms, far more than the 30 ms of attack and hold.
        compute (2, 20000);
        EXPECT_EQ (stateOf (2), Model::SUSTAIN) << curve;

        compute (2, 512); // the sustain ramp
        const auto tail = compute (2, 512);
        EXPECT_EQ (tail[0], 1.0f) << curve;
        // The same voice serves the next curve, so it is reset before it starts again.
        env->reset (2);
    }
}

TEST_F (AhdsrTest, VoiceRunsThroughAllPhases)
{
    set (AhdsrEnvelope::AttackCurve, 0.5f);
    set (AhdsrEnvelope::Sustain, -6.0f);

    const auto first = env->startVoice (3);
    EXPECT_GT (first, 0.0f);
    EXPECT_EQ (stateOf (3), Model::ATTACK);

    // 20 ms attack: 882 steps (the start value was the first), then 10 ms hold of 441.
    auto stepsUntil = [this] (int state)
    {
        for (int i = 1; i < 100000; ++i)
        {
            // Blocks of one sample make the count exact and leave the value of the step that
            // changed the phase in block[0].
            compute (3, 1);

            if (stateOf (3) == state)
                return i;
        }

        return -1;
    };

    // The + 1 counts the step that startVoice has already taken.
    EXPECT_NEAR (stepsUntil (Model::HOLD) + 1, 882, 1);
    EXPECT_EQ (block[0], 1.0f);
    EXPECT_EQ (stepsUntil (Model::DECAY), 441);

    compute (3, 20000);
    EXPECT_EQ (stateOf (3), Model::SUSTAIN);
    const auto sustain = std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_EQ (compute (3, 64)[10], sustain);

    env->stopVoice (3);
    EXPECT_EQ (stateOf (3), Model::RELEASE);
    compute (3, 5000);
    EXPECT_EQ (stateOf (3), Model::IDLE);
    EXPECT_FALSE (env->isPlaying (3));
    // The 20 ms release ends well inside this block, and the samples after it have to be zeros,
    // not leftovers of the block before.
    EXPECT_EQ (block[4999], 0.0f);
}

TEST_F (AhdsrTest, SustainChangeRampsOverOneBlock)
{
    set (AhdsrEnvelope::Attack, 0.0f);
    set (AhdsrEnvelope::Hold, 0.0f);
    set (AhdsrEnvelope::Decay, 1.0f);
    env->startVoice (0);
    compute (0, 2000);
    ASSERT_EQ (stateOf (0), Model::SUSTAIN);
    compute (0, 64);

    set (AhdsrEnvelope::Sustain, -6.0f);
    const auto target = std::pow (10.0f, -6.0f / 20.0f);
    const auto ramp = compute (0, 100);
    EXPECT_NEAR (ramp[0], 1.0f, 1.0e-5f);
    // The target is about 0.5012, so the value falls by 0.00499 a sample and stands at 0.7506
    // here. Sample 99 is still at 0.5062; the target itself is first met at the start of the next
    // block.
    EXPECT_NEAR (ramp[50], 1.0f + 50.0f * (target - 1.0f) / 100.0f, 1.0e-5f);
    EXPECT_GT (ramp[99], target);

    for (auto v : compute (0, 100))
        ASSERT_EQ (v, target);

    // At -100 dB or below a decaying voice ends instead of sustaining at 0.
    set (AhdsrEnvelope::Sustain, -100.0f);
    env->startVoice (1);
    compute (1, 20000);
    EXPECT_EQ (stateOf (1), Model::IDLE);
}

TEST_F (AhdsrTest, ChainsScaleTimesAndLevels)
{
    auto* chain = dynamic_cast<ModulatorChain*> (env->getChildProcessor (AhdsrEnvelope::AttackLevelChain));
    chain->getHandler()->add (new VelocityModulator (&mc, "Velocity", 8, Modulation::GainMode), nullptr);
    set (AhdsrEnvelope::Hold, 100.0f);
    set (AhdsrEnvelope::Sustain, -20.0f);

    // The note-on has to come first, because the velocity modulator's value for the starting
    // voice, 64 / 127 = 0.504, comes from that event.
    env->handleEvent (noteOn (60, 64));
    env->startVoice (2);
    EXPECT_NEAR (env->getVoiceState (2)->voiceAttackLevel, 64.0f / 127.0f, 1.0e-6f);
    EXPECT_NEAR (env->getVoiceState (2)->modValues[AhdsrEnvelope::AttackLevelChain], 64.0f / 127.0f, 1.0e-6f);

    // The attack ends after 882 samples and the 100 ms hold lasts 4410 more, so the last sample
    // here lies on the held level.
    compute (2, 2000);
    EXPECT_EQ (stateOf (2), Model::HOLD);
    EXPECT_NEAR (block[1999], 64.0f / 127.0f, 1.0e-6f);
}

TEST_F (AhdsrTest, MonophonicKeysAndRetrigger)
{
    // Monophonic voices share one state, read below as voice -1, whichever index startVoice is
    // given.
    set (AhdsrEnvelope::Monophonic, 1.0f);
    set (AhdsrEnvelope::Retrigger, 0.0f);

    env->handleEvent (noteOn (60));
    env->startVoice (0);
    // 100 samples of an 882-sample attack leave the curve rising, so a restart from 0 by the
    // second key would show as a smaller value.
    compute (0, 100);
    const auto before = env->getVoiceState (-1)->value;

    // A second key lets the curve run on.
    env->handleEvent (noteOn (62));
    EXPECT_GT (env->startVoice (1), before);
    EXPECT_EQ (env->getVoiceState (-1)->state, Model::ATTACK);

    // Key 62 is still held, so letting go of 60 changes nothing; the release begins with the last
    // key.
    env->handleEvent (noteOff (60));
    EXPECT_EQ (env->getVoiceState (-1)->state, Model::ATTACK);
    env->handleEvent (noteOff (62));
    EXPECT_EQ (env->getVoiceState (-1)->state, Model::RELEASE);
    // Voice 5 was never started: it answers for the shared state, which is still releasing.
    EXPECT_TRUE (env->isPlaying (5));

    // With retrigger a key in the release resumes the attack from the value.
    set (AhdsrEnvelope::Retrigger, 1.0f);
    compute (0, 10);
    const auto releasing = env->getVoiceState (-1)->value;
    env->handleEvent (noteOn (64));
    EXPECT_GT (env->startVoice (0), releasing);
}

TEST_F (AhdsrTest, StateRoundTripAndMissingCurves)
{
    set (AhdsrEnvelope::Attack, 55.0f);
    set (AhdsrEnvelope::Sustain, -12.0f);
    set (AhdsrEnvelope::AttackCurve, 0.3f);
    set (AhdsrEnvelope::DecayCurve, 0.7f);
    set (AhdsrEnvelope::EcoMode, 0.0f);

    const auto state = env->exportAsValueTree();
    // The 0 set above is exported as 1, the same value that getAttribute answers.
    EXPECT_EQ ((float) state["EcoMode"], 1.0f);

    AhdsrEnvelope r (&mc, "r", 8, Modulation::GainMode);
    r.restoreFromValueTree (state);

    for (int i = 0; i < AhdsrEnvelope::numTotalParameters; ++i)
        EXPECT_NEAR (r.getAttribute (i), env->getAttribute (i), 1.0e-4f) << i;

    auto missing = state.createCopy();
    missing.removeProperty ("AttackCurve", nullptr);
    missing.removeProperty ("DecayCurve", nullptr);
    missing.removeProperty ("Hold", nullptr);
    // The fallbacks differ: without their properties the curves return to their default of 1,
    // which makes the attack base 100, while Hold becomes 0 and not its default of 10.
    r.restoreFromValueTree (missing);
    EXPECT_EQ (r.getAttribute (AhdsrEnvelope::AttackCurve), 1.0f);
    EXPECT_EQ (r.curveCoefficient, 100.0f);
    EXPECT_EQ (r.getAttribute (AhdsrEnvelope::DecayCurve), 1.0f);
    EXPECT_EQ (r.getAttribute (AhdsrEnvelope::Hold), 0.0f);
}

TEST_F (AhdsrTest, HoldFollowsTheSampleRate)
{
    // 10 ms are 882 samples at this rate against 441 at 44.1 kHz, so a hold counted at the old
    // rate would be over before the first check.
    env->prepareToPlay (88200.0, 512);
    set (AhdsrEnvelope::Attack, 0.0f);
    env->startVoice (0);
    // Together with the step taken by startVoice these make 881, one short of the end of the hold.
    compute (0, 880);
    EXPECT_EQ (stateOf (0), Model::HOLD);

    // The hold ends at 882 samples; with sustain at the attack level the decay ends at once.
    compute (0, 1);
    EXPECT_EQ (stateOf (0), Model::SUSTAIN);
}

TEST_F (AhdsrTest, BlocksDoNotAllocate)
{
    env->startVoice (0);
    env->startVoice (1);
    compute (0, 64);

    ScopedAllocationCounter counter;

    for (int i = 0; i < 200; ++i)
    {
        run (i % 2, 256);

        // Voice 0 still gets 49 blocks after this, 12544 samples, so its release and the idle
        // state after it are counted as well.
        if (i == 100)
            env->stopVoice (0);
    }

    env->handleEvent (noteOn (60));
    env->startVoice (4);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST_F (AhdsrTest, AttributesSetOnAnotherThreadWhileVoicesRender)
{
    // The interface or a script sets the attributes while the audio thread
    // steps voices through every phase: each value read is one whole update.
    std::atomic<bool> running { true };

    std::thread setter ([&]
    {
        for (int i = 0; running.load(); ++i)
        {
            // f steps through seven values from 0 to 1, and the two curves run in opposite
            // directions.
            const auto f = (float) (i % 7) / 6.0f;
            set (AhdsrEnvelope::Attack, 1.0f + 5.0f * f);
            set (AhdsrEnvelope::AttackLevel, -6.0f * f);
            set (AhdsrEnvelope::Hold, 2.0f * f);
            set (AhdsrEnvelope::Decay, 1.0f + 10.0f * f);
            set (AhdsrEnvelope::Sustain, -12.0f * f);
            set (AhdsrEnvelope::Release, 1.0f + 5.0f * f);
            set (AhdsrEnvelope::AttackCurve, f);
            set (AhdsrEnvelope::DecayCurve, 1.0f - f);
            std::this_thread::yield();
        }
    });

    // One flag gathers the 25600 samples. An ASSERT in the loop would leave the test with the
    // thread still joinable, and destroying such a std::thread ends the program.
    bool allInRange = true;

    for (int i = 0; i < 400; ++i)
    {
        const auto voice = i % 4;

        // Voices 0 to 3 start in four rounds and stop in the next four, so the changes meet rising
        // as well as releasing voices.
        if (i % 8 < 4)
            env->startVoice (voice);
        else
            env->stopVoice (voice);

        for (const auto v : compute (voice, 64))
            allInRange = allInRange && std::isfinite (v) && v >= 0.0f && v <= 1.001f;
    }

    running.store (false);
    // Joined inside the test body, because the thread uses env, which TearDown destroys.
    setter.join();
    EXPECT_TRUE (allInRange);
}
