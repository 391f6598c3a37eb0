/*
 * Drives a table envelope through its states and compares the rendered samples with values worked
 * out from the times at 44.1 kHz. Voices are started and stopped directly, and a state advances
 * only while samples are rendered. In the monophonic tests the shared state is read and rendered
 * as voice -1. Attack and release each have a table for the curve and a modulation chain for the
 * time, and the tests change these before starting the voice they concern.
 */
#include "controller/MainController.h"
#include "modules/ModuleCatalogue.h"
#include "modules/modulators/TableEnvelope.h"
#include "modules/modulators/VoiceStartModulators.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include "tests/modules/modulators/ModulatorTestEvents.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
struct TableEnvelopeTest : public ::testing::Test
{
    void SetUp() override
    {
        env = std::make_unique<TableEnvelope> (&mc, "env", 8, Modulation::GainMode);
        env->prepareToPlay (44100.0, 512);
    }

    void TearDown() override
    {
        // The envelope goes first, so messages left over from it are delivered while the
        // controller still exists.
        env.reset();
        pumpMessages();
    }

    // Renders n samples of one voice into the shared block, at most 8192. Voice -1 stands for the
    // monophonic state.
    void run (int voice, int n)
    {
        env->setOutputBuffer (block.data(), (int) block.size());
        env->setCurrentVoice (voice);
        env->calculateBlock (0, n);
        env->setCurrentVoice (-1);
    }

    std::vector<float> compute (int voice, int n)
    {
        run (voice, n);
        // Copies the samples out, which allocates; the allocation test therefore calls run
        // directly.
        return std::vector<float> (block.begin(), block.begin() + n);
    }

    void set (int index, float v) { env->setAttribute (index, v, juce::dontSendNotification); }
    int stateOf (int voice) const { return env->getVoiceState (voice)->state; }

    MainController mc;
    std::unique_ptr<TableEnvelope> env;
    std::array<float, 8192> block {};
};
} // namespace

TEST_F (TableEnvelopeTest, IdentityAttributesTablesAndChains)
{
    EXPECT_EQ (env->getType().toString(), "TableEnvelope");
    EXPECT_EQ (env->getName(), "Table Envelope");
    EXPECT_NE (ModuleCatalogue::findEntry ("TableEnvelope")->create, nullptr);

    struct Case
    {
        int index;
        const char* id;
        float value;
    };

    // Defaults: polyphonic, retriggering, and 20 ms for both times.
    for (const auto& c : { Case { 0, "Monophonic", 0 }, Case { 1, "Retrigger", 1 }, Case { 2, "Attack", 20 }, Case { 3, "Release", 20 } })
    {
        EXPECT_EQ (env->getAttributeId (c.index).toString(), c.id);
        EXPECT_EQ (env->getAttribute (c.index), c.value);
        EXPECT_EQ (env->getDefaultValue (c.index), c.value);
    }

    // The two ends differ: an index past the last attribute reads as -1, a negative one as 0.
    EXPECT_EQ (env->getAttribute (4), -1.0f);
    EXPECT_EQ (env->getAttribute (-1), 0.0f);

    // The labels scale with the current time, so the middle of 20 ms reads 10 ms, and after the
    // change below the middle of 300 ms reads 150 ms.
    EXPECT_EQ (env->getAttackTable().getXValueText (0.5f), "10 ms");
    set (TableEnvelope::Release, 300.0f);
    EXPECT_EQ (env->getReleaseTable().getXValueText (0.5f), "150 ms");
    // A new envelope has a falling release table, from 1 at the first entry to 0 at the last.
    EXPECT_EQ (env->getReleaseTable().getLookupValue (0), 1.0f);
    EXPECT_EQ (env->getReleaseTable().getLookupValue (511), 0.0f);

    EXPECT_EQ (env->getChildProcessor (0), &env->getAttackChain());
    EXPECT_EQ (env->getChildProcessor (1), &env->getReleaseChain());
    EXPECT_EQ (env->getAttackChain().getId(), "AttackTime Modulation");
    EXPECT_EQ (env->getReleaseChain().getId(), "ReleaseTime Modulation");
    EXPECT_TRUE (env->getReleaseChain().isVoiceStartChain);
}

TEST_F (TableEnvelopeTest, AttackSustainAndLinearRelease)
{
    // 20 ms = 882 samples over 512 positions.
    env->startVoice (0);
    EXPECT_EQ (stateOf (0), TableEnvelope::ATTACK);
    const auto attack = compute (0, 881);
    // The default attack table is a rising line, so half the time gives about half the level.
    EXPECT_NEAR (attack[440], 442.0f / 882.0f, 0.003f);

    // The position passes 511 at the 882nd step, give or take the rounding of the step.
    run (0, 2);
    EXPECT_EQ (stateOf (0), TableEnvelope::SUSTAIN);
    EXPECT_EQ (compute (0, 4)[3], 1.0f);

    // Released at 0.6 the output falls linearly from 0.6.
    env->startVoice (1);
    // Renders sample by sample to stop just after 0.6 is crossed. The limit of 2000 is more than
    // twice the 882 samples of the attack and only keeps a failing test from looping forever.
    for (int i = 0; i < 2000 && env->getVoiceState (1)->value < 0.6f; ++i)
        run (1, 1);

    // The voice overshoots 0.6 slightly, so the release is measured from the value really reached.
    const auto start = env->getVoiceState (1)->value;
    env->stopVoice (1);
    // 900 samples are 18 more than the release takes, so the voice must be idle and silent at the
    // end.
    const auto rel = compute (1, 900);
    EXPECT_NEAR (rel[0], start * (1.0f - 1.0f / 882.0f), 0.003f);
    EXPECT_NEAR (rel[440], start * (1.0f - 441.0f / 882.0f), 0.003f);
    EXPECT_EQ (stateOf (1), TableEnvelope::IDLE);
    EXPECT_EQ (rel[899], 0.0f);
}

TEST_F (TableEnvelopeTest, AttackTableEndingAtZeroGoesStraightToRelease)
{
    // The curve rises to 1 at half time and is back at 0 at the end, which leaves nothing to
    // sustain.
    env->getAttackTable().setGraphPoints ({ { 0.0f, 0.0f, 0.5f }, { 0.5f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } }, 3, true);
    env->startVoice (0);
    run (0, 900);
    EXPECT_EQ (stateOf (0), TableEnvelope::RELEASE);

    // A monophonic envelope does not take that path: with the same table it goes to sustain, at
    // 1.0.
    set (TableEnvelope::Monophonic, 1.0f);
    env->handleEvent (noteOn (60));
    env->startVoice (0);
    run (-1, 900);
    EXPECT_EQ (stateOf (-1), TableEnvelope::SUSTAIN);
    EXPECT_EQ (env->getVoiceState (-1)->value, 1.0f);
}

TEST_F (TableEnvelopeTest, ChainValuesSetTheSpeed)
{
    // The test does not delete the modulator; once added, it is left to the chain.
    auto* velocity = new VelocityModulator (&mc, "Velocity", 8, Modulation::GainMode);
    env->getAttackChain().getHandler()->add (velocity, nullptr);

    // The event must reach the chain before the voice starts, because the speed is taken from the
    // velocity at that moment. 127 gives a chain value of 1.0 and the plain speed.
    env->handleEvent (noteOn (60, 127));
    env->startVoice (0);
    EXPECT_EQ (env->getVoiceState (0)->attackSpeed, 1.0f);

    // Velocity 0: a chain value at or below 0.001 gives speed 1000, which skips the attack.
    env->handleEvent (noteOn (60, 0));
    EXPECT_EQ (env->startVoice (1), 1.0f);
    EXPECT_NEAR (env->getVoiceState (1)->attackSpeed, 1000.0f, 0.01f);
    EXPECT_EQ (stateOf (1), TableEnvelope::SUSTAIN);
}

TEST_F (TableEnvelopeTest, MonophonicRetriggerGlidesToTheTableStart)
{
    // A table starting at 0.5 lets the glide target be told apart from 0.
    env->getAttackTable().setGraphPoints ({ { 0.0f, 0.5f, 0.5f }, { 1.0f, 1.0f, 0.5f } }, 2, true);
    set (TableEnvelope::Monophonic, 1.0f);

    env->handleEvent (noteOn (60));
    env->startVoice (0);
    // 2000 samples are enough to finish the 882-sample attack.
    run (-1, 2000);
    ASSERT_EQ (stateOf (-1), TableEnvelope::SUSTAIN);

    env->handleEvent (noteOn (62));
    const auto first = env->startVoice (1);
    // The start itself takes the first step, 1.0 - 0.005, and the first rendered sample the
    // second, giving 0.99.
    EXPECT_NEAR (first, 0.995f, 1.0e-6f);
    EXPECT_EQ (stateOf (-1), TableEnvelope::RETRIGGER);

    const auto glide = compute (-1, 110);
    EXPECT_NEAR (glide[0], 0.99f, 1.0e-5f);
    EXPECT_NEAR (glide[50], 0.99f - 50 * 0.005f, 1.0e-4f);

    // 100 steps of 0.005 (one more when the float sum stays above), then the table's start.
    const auto end = (int) (std::find (glide.begin(), glide.end(), 0.5f) - glide.begin());
    // From 0.99 it is 0.49 / 0.005 = 98 more steps to 0.5, so the index is 98, or one off through
    // rounding.
    EXPECT_NEAR (end, 98, 1);
    EXPECT_EQ (stateOf (-1), TableEnvelope::ATTACK);
    EXPECT_GE (glide[(size_t) end + 1], 0.5f);
}

TEST_F (TableEnvelopeTest, NegativeTimesClampAndStateRoundTrip)
{
    set (TableEnvelope::Attack, -10.0f);
    set (TableEnvelope::Release, -5.0f);
    EXPECT_EQ (env->getAttribute (TableEnvelope::Attack), 0.0f);
    EXPECT_EQ (env->getAttribute (TableEnvelope::Release), 0.0f);

    // Attack 0 skips the attack; release 0 lasts one sample.
    EXPECT_EQ (env->startVoice (0), 1.0f);
    env->stopVoice (0);
    EXPECT_EQ (compute (0, 2)[0], 0.0f);
    EXPECT_EQ (stateOf (0), TableEnvelope::IDLE);

    set (TableEnvelope::Attack, 35.0f);
    set (TableEnvelope::Release, 70.0f);
    env->getAttackTable().setGraphPoints ({ { 0.0f, 0.0f, 0.5f }, { 0.3f, 0.8f, 0.5f }, { 1.0f, 1.0f, 0.5f } }, 3, true);
    const auto state = env->exportAsValueTree();

    TableEnvelope r (&mc, "r", 8, Modulation::GainMode);
    r.restoreFromValueTree (state);
    EXPECT_EQ (r.getAttribute (TableEnvelope::Attack), 35.0f);
    EXPECT_EQ (r.getAttribute (TableEnvelope::Release), 70.0f);
    EXPECT_EQ (r.getAttackTable().exportData(), env->getAttackTable().exportData());
    EXPECT_EQ (r.getReleaseTable().exportData(), env->getReleaseTable().exportData());

    // Without "ReleaseTableData" the release table is the default rising line.
    auto missing = state.createCopy();
    missing.removeProperty ("ReleaseTableData", nullptr);
    // A missing time reads as 0, not as the default of 20 ms.
    missing.removeProperty ("Attack", nullptr);
    r.restoreFromValueTree (missing);
    EXPECT_EQ (r.getReleaseTable().exportData(), "");
    // The rising line starts at 0, whereas a newly built envelope starts its release table at 1.
    EXPECT_EQ (r.getReleaseTable().getLookupValue (0), 0.0f);
    EXPECT_EQ (r.getAttribute (TableEnvelope::Attack), 0.0f);
}

TEST_F (TableEnvelopeTest, BlocksDoNotAllocate)
{
    env->startVoice (0);
    env->startVoice (1);
    run (0, 64);

    ScopedAllocationCounter counter;

    for (int i = 0; i < 200; ++i)
    {
        // Each voice gets 100 blocks of 256 samples, so voice 0 passes from attack to sustain, and
        // voice 1 also goes through its release after the stop halfway.
        run (i % 2, 256);

        if (i == 100)
            env->stopVoice (1);
    }

    // Starting a voice is inside the counted part as well, since it happens on the audio path.
    env->startVoice (2);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}
