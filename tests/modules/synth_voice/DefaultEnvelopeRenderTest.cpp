/*
 * Renders whole blocks through a generator with its default gain envelope and checks the
 * envelope's shape sample by sample in the output. Events go in through render, which returns a
 * fresh buffer, while voice and envelope state live on in gen from one block to the next. The
 * order of the render calls therefore matters: the expected levels continue where the previous
 * block stopped.
 */
#include "VoiceTestGenerator.h"

#include "core/events/TaivEventBuffer.h"
#include "modules/SimpleEnvelope.h"

using namespace taiv;
using namespace taiv::test;

namespace
{
TaivEventBuffer eventsOf (std::initializer_list<TaivEvent> events)
{
    TaivEventBuffer b;

    for (auto e : events)
        b.addEvent (e);

    return b;
}

TaivEvent noteEvent (TaivEvent::Type type, int timestamp)
{
    TaivEvent e (type, 1, 64, 100);
    e.setTimestamp (timestamp);
    // Note-on and note-off share one id, so the off event refers to the note that the on event
    // began.
    e.setEventId (7);
    return e;
}

struct DefaultEnvelopeRender : public ::testing::Test
{
    static constexpr int blockSize = 256;

    void SetUp() override
    {
        gen = std::make_unique<VoiceGenerator> (&mc, 2);
        gen->addDefaultGainEnvelope();
        gen->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);

        for (int i = 0; i < gen->getNumVoices(); ++i)
            gen->voice (i)->applyGain = true;

        // Comes after the envelope is added, so that the envelope is part of what gets prepared.
        gen->prepareToPlay (44100.0, blockSize);
    }

    void TearDown() override
    {
        // The generator goes first, while mc still exists, and messages left over from it are then
        // delivered before the next test.
        gen.reset();
        pumpMessages();
    }

    juce::AudioBuffer<float> render (const TaivEventBuffer& events)
    {
        juce::AudioBuffer<float> out (2, blockSize);
        out.clear();
        gen->renderNextBlockWithModulators (out, events);
        return out;
    }

    MainController mc;
    std::unique_ptr<VoiceGenerator> gen;
};
} // namespace

TEST_F (DefaultEnvelopeRender, ANoteRisesWithTheAttackAndEndsAfterTheRelease)
{
    auto* env = dynamic_cast<SimpleEnvelope*> (gen->getGainChain()->getHandler()->getProcessor (0));
    ASSERT_NE (env, nullptr);
    EXPECT_EQ (env->getId(), "DefaultEnvelope");

    // 5 ms attack at 44100 Hz: 1 / 220.5 per sample from the note's first sample.
    auto out = render (eventsOf ({ noteEvent (TaivEvent::Type::NoteOn, 16) }));

    EXPECT_EQ (out.getSample (0, 15), 0.0f);
    EXPECT_NEAR (out.getSample (0, 16), 1.0f / 220.5f, 1.0e-5f);
    EXPECT_NEAR (out.getSample (1, 115), 100.0f / 220.5f, 1.0e-4f);
    // Sample 236 is the 221st of the attack; 221 / 220.5 is above 1, so the level is held at
    // exactly 1.
    EXPECT_EQ (out.getSample (0, 16 + 220), 1.0f);
    EXPECT_EQ (out.getSample (1, 255), 1.0f);
    EXPECT_EQ (gen->getNumActiveVoices(), 1);

    // Sustain, then 10 ms (441 samples) of release from the note-off.
    out = render ({});
    EXPECT_EQ (out.getSample (0, 0), 1.0f);
    EXPECT_EQ (out.getSample (0, 255), 1.0f);

    out = render (eventsOf ({ noteEvent (TaivEvent::Type::NoteOff, 100) }));
    EXPECT_EQ (out.getSample (0, 99), 1.0f);
    EXPECT_NEAR (out.getSample (0, 100), 1.0f - 1.0f / 441.0f, 1.0e-5f);
    // Samples 100 to 255 are 156 release steps, and the next block goes on with step 157.
    EXPECT_NEAR (out.getSample (0, 255), 1.0f - 156.0f / 441.0f, 1.0e-4f);
    EXPECT_EQ (gen->getNumActiveVoices(), 1);

    out = render ({});
    EXPECT_NEAR (out.getSample (0, 0), 1.0f - 157.0f / 441.0f, 1.0e-4f);
    EXPECT_NEAR (out.getSample (0, 255), 1.0f - 412.0f / 441.0f, 1.0e-4f);
    EXPECT_TRUE (gen->voice (0)->isActive());

    // The 441st release sample is 0; the voice ends with that block.
    out = render ({});
    // The earlier blocks used 156 + 256 = 412 steps, so sample 27 is step 440 with 1 / 441 left,
    // and sample 28 is step 441.
    EXPECT_GT (out.getSample (0, 27), 0.0f);
    EXPECT_EQ (out.getSample (0, 29), 0.0f);
    EXPECT_EQ (out.getSample (0, 255), 0.0f);
    EXPECT_FALSE (gen->voice (0)->isActive());
    EXPECT_EQ (gen->getNumActiveVoices(), 0);

    out = render ({});
    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
}

TEST_F (DefaultEnvelopeRender, AStolenVoiceFadesOverTheKillFadeTime)
{
    gen->setAttribute (ModulatorSynth::KillFadeTime, 1.0f, juce::dontSendNotification); // 44 samples

    // One block of 256 samples outlasts the attack of 221, so the kill fade sets in from full
    // level.
    render (eventsOf ({ noteEvent (TaivEvent::Type::NoteOn, 0) }));
    gen->voice (0)->killVoice();

    const auto out = render ({});
    // The factor per sample is 0.001 to the power of 1 / 44, about 0.855. It is applied from the
    // first sample, and after 44 samples about 0.001 is left.
    EXPECT_LT (out.getSample (0, 0), 1.0f);
    EXPECT_GT (out.getSample (0, 0), 0.8f);
    EXPECT_LT (out.getSample (0, 43), 0.0011f);
    EXPECT_LT (out.getSample (0, 100), 1.0e-6f);
    EXPECT_FALSE (gen->voice (0)->isActive()); // reset at the end of the block

    EXPECT_EQ (render ({}).getMagnitude (0, blockSize), 0.0f);
}

TEST_F (DefaultEnvelopeRender, RenderingNotesDoesNotAllocate)
{
    juce::AudioBuffer<float> out (2, blockSize);
    const auto on = eventsOf ({ noteEvent (TaivEvent::Type::NoteOn, 10) });
    const auto off = eventsOf ({ noteEvent (TaivEvent::Type::NoteOff, 20) });
    const TaivEventBuffer none;

    // Once through, so that every lazily made buffer exists.
    gen->renderNextBlockWithModulators (out, on);
    gen->renderNextBlockWithModulators (out, off);

    for (int i = 0; i < 4; ++i)
        gen->renderNextBlockWithModulators (out, none);

    // The event buffers are built before this point, so that only the rendering is counted.
    ScopedAllocationCounter counter;

    // A pass covers start, sustain, release and reset. The release from sample 20 takes 236
    // samples of the third block and 205 of the fourth, so the voice is free again for the next
    // pass.
    for (int i = 0; i < 3; ++i)
    {
        gen->renderNextBlockWithModulators (out, on);
        gen->renderNextBlockWithModulators (out, none);
        gen->renderNextBlockWithModulators (out, off);
        gen->renderNextBlockWithModulators (out, none);
        gen->renderNextBlockWithModulators (out, none);
    }

    EXPECT_EQ (counter.getNumAllocations(), 0u);
}
