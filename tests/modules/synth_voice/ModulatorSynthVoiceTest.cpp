/*
 * Tests a single synth voice: its buffer, its start and reset, the gain and kill fades, and the
 * conditions that keep it alive after a stop. Most tests start a voice of the fixture's generator,
 * change its state and render one block of a constant signal, so that the output shows the applied
 * gain directly. Whether a voice ends is decided while it renders, or at once in stopNote; the
 * voice is then reset and queued in the generator's pending removals. A playing gain envelope or a
 * tailing effect prevents that, which is why many tests add an envelope first.
 */
#include "VoiceTestGenerator.h"

#include <cmath>
#include <limits>

using namespace taiv;
using namespace taiv::test;

namespace
{
constexpr float tolerance = 1.0e-6f;

std::vector<float> channel (const juce::AudioBuffer<float>& b, int c, int num)
{
    return std::vector<float> (b.getReadPointer (c), b.getReadPointer (c) + num);
}
} // namespace

TEST_F (VoiceTest, VoicesAreNumberedInTheOrderTheyWereAddedAndStartFree)
{
    for (int i = 0; i < gen->getNumVoices(); ++i)
    {
        auto& v = *gen->voice (i);
        EXPECT_EQ (v.getVoiceIndex(), i);
        EXPECT_EQ (v.getOwnerSynth(), gen.get());
        EXPECT_FALSE (v.isActive());
        EXPECT_EQ (v.getCurrentlyPlayingNote(), -1);
        // The largest double stands for a voice that has not started, since no real stamp lies
        // after it.
        EXPECT_EQ (v.getVoiceStartStamp(), std::numeric_limits<double>::max());
        EXPECT_EQ (v.getKillFadeLevel(), 1.0f);
        EXPECT_EQ (v.getGainFactor(), 1.0f);
        EXPECT_EQ (v.getPitchFactor(), 1.0);
        EXPECT_EQ (v.getVoiceBuffer().getNumChannels(), 2);
    }

    // Without an owner there is nothing to take an index, sample rate, block size or fade time
    // from, so these are the built-in defaults.
    ConstantVoice unowned (nullptr);
    EXPECT_EQ (unowned.getVoiceIndex(), 0);
    EXPECT_EQ (unowned.getSampleRate(), 44100.0);
    EXPECT_EQ (unowned.getVoiceBuffer().getNumSamples(), 0);
    EXPECT_EQ (unowned.getKillFadeFactor(), 0.5f);
}

TEST_F (VoiceTest, TheVoiceBufferGrowsToTheBlockSizeAndNeverShrinks)
{
    auto& v = *gen->voice (0);
    EXPECT_EQ (v.getVoiceBuffer().getNumSamples(), blockSize);
    EXPECT_EQ (v.getSampleRate(), 44100.0);

    // A smaller block still updates the sample rate; only the buffer keeps its size.
    v.prepareToPlay (48000.0, 32);
    EXPECT_EQ (v.getVoiceBuffer().getNumSamples(), blockSize);
    EXPECT_EQ (v.getSampleRate(), 48000.0);

    // A block size of 0 must not empty the buffer either.
    v.prepareToPlay (48000.0, 0);
    EXPECT_EQ (v.getVoiceBuffer().getNumSamples(), blockSize);

    v.prepareToPlay (48000.0, 100);
    EXPECT_EQ (v.getVoiceBuffer().getNumSamples(), 100);
    EXPECT_EQ (v.getVoiceBuffer().getNumChannels(), 2);
    // The enlarged buffer has to be silent, because new sample memory is otherwise undefined.
    EXPECT_EQ (v.getVoiceBuffer().getMagnitude (0, 100), 0.0f);
}

TEST_F (VoiceTest, StartNoteMakesTheVoiceActiveAndClearsItsState)
{
    auto& v = *gen->voice (1);
    // Leaves a kill flag and two uptimes behind, so that the checks below fail if startNote misses
    // one of them.
    v.killVoice();
    v.setUptimeDelta (3.0);
    v.setBaseUptimeDelta (2.0);

    // 8192 is the centre position of the 14-bit pitch wheel.
    v.startNote (60, 1.0f, gen->sound, 8192);

    EXPECT_TRUE (v.isActive());
    EXPECT_FALSE (v.isBeingKilled());
    EXPECT_FALSE (v.isReleased());
    EXPECT_EQ (v.getUptimeDelta(), 0.0);
    EXPECT_EQ (v.getBaseUptimeDelta(), 0.0);
    EXPECT_EQ (v.getVoiceUptime(), 0.0);

    v.setUptimeDelta (1.5);
    // Copies the current delta into the base delta, which startNote had set to 0.
    v.saveStartUptimeDelta();
    EXPECT_EQ (v.getBaseUptimeDelta(), 1.5);

    v.clearActiveState();
    EXPECT_FALSE (v.isActive());
    EXPECT_EQ (v.getUptimeDelta(), 0.0);
}

TEST_F (VoiceTest, GainFadesAndKillFadeOnAConstantSignal)
{
    struct Case
    {
        const char* name;
        std::function<void (ModulatorSynthVoice&)> setUp;
        std::vector<float> expected; ///< the first samples of both channels
        float gainFactorAfter;
    };

    // Both fades are stepped before they are applied, so no sample here keeps the level 1. The
    // volume fade goes from 1 to 0.2 in steps of 0.2, giving 0.8 first. With fade and kill
    // together the factors multiply: 0.5 * 0.5 is 0.25, then 0 * 0.25 is 0. The fader's reset sets
    // the length of the ramp, so it has to come before setTargetValue.
    const std::vector<Case> cases = {
        { "gain factor 1 leaves the signal untouched", [] (ModulatorSynthVoice&) {}, { 1, 1, 1, 1, 1, 1 }, 1.0f },
        { "a constant gain factor", [] (ModulatorSynthVoice& v) { v.setGainFactor (0.5f); }, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }, 0.5f },
        { "a volume fade over four samples", [] (ModulatorSynthVoice& v)
          {
              v.getGainFader().reset (4);
              v.getGainFader().setTargetValue (0.2f);
          }, { 0.8f, 0.6f, 0.4f, 0.2f, 0.2f, 0.2f }, 0.2f },
        { "a kill fade halving per sample", [] (ModulatorSynthVoice& v)
          {
              v.setKillFadeFactor (0.5f);
              v.killVoice();
          }, { 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f }, 1.0f },
        { "a fade and a kill together", [] (ModulatorSynthVoice& v)
          {
              v.getGainFader().reset (2);
              v.getGainFader().setTargetValue (0.0f);
              v.setKillFadeFactor (0.5f);
              v.killVoice();
          }, { 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 0.0f },
    };

    for (const auto& c : cases)
    {
        // The envelope keeps the voice active; without one it would end with the rendered block.
        gen->addEnvelope();
        auto& v = start();
        c.setUp (v);

        const auto out = render (v);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto values = channel (out, ch, 6);

            for (size_t k = 0; k < c.expected.size(); ++k)
                EXPECT_NEAR (values[k], c.expected[k], tolerance) << c.name << ", channel " << ch << ", sample " << k;
        }

        // The kill fade has its own level and leaves the gain factor alone, hence 1 after the pure
        // kill case.
        EXPECT_NEAR (v.getGainFactor(), c.gainFactorAfter, tolerance) << c.name;

        // Reset first, while the envelope is still in the chain, then remove it so that envelopes
        // do not pile up over the cases. The gain factor returns to 1 between cases too: the
        // volume fade starts from 1 although the case before it ended at 0.5.
        v.resetVoice();
        gen->getGainChain()->getHandler()->clear();
    }
}

TEST_F (VoiceTest, AKilledVoiceIsResetOnceItsLevelIsBelowTheTarget)
{
    gen->addEnvelope();

    {
        // A factor of 0 silences from the first killed sample; the voice ends with that block.
        auto& v = start (0);
        v.setKillFadeFactor (0.0f);
        v.killVoice();

        const auto out = render (v);
        EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
        EXPECT_FALSE (v.isActive());
        EXPECT_TRUE (gen->getPendingRemovalVoices().contains (&v));
    }

    {
        // 20 ms at 44100 Hz: 882 samples to 0.001, so the voice ends with the 14th block of 64.
        gen->setAttribute (ModulatorSynth::KillFadeTime, 20.0f, juce::dontSendNotification);
        // The voice is started after the attribute is set, so its factor follows the new time.
        auto& v = start (1);
        EXPECT_NEAR (v.getKillFadeFactor(), std::pow (0.001f, 1.0f / 882.0f), 1.0e-7f);
        EXPECT_NEAR (v.getKillFadeFactor(), 0.99220f, 1.0e-5f);
        v.killVoice();

        // 13 blocks are 832 of the 882 samples, which leaves a level of about 0.0015, still above
        // 0.001. The 14th block reaches 896 samples and crosses the limit.
        for (int block = 0; block < 13; ++block)
            render (v);

        EXPECT_TRUE (v.isActive());
        EXPECT_GE (v.getKillFadeLevel(), 0.001f);

        render (v);
        EXPECT_FALSE (v.isActive());
        // The reset restores the full level and drops the kill flag, so that the next note does
        // not begin faded.
        EXPECT_EQ (v.getKillFadeLevel(), 1.0f);
        EXPECT_FALSE (v.isBeingKilled());
    }
}

TEST_F (VoiceTest, AZeroGainFactorKillsTheVoice)
{
    gen->addEnvelope();
    // The fade must be shorter than one block for the voice to end within the single render below;
    // 20 ms would need 14 blocks.
    gen->setAttribute (ModulatorSynth::KillFadeTime, 1.0f, juce::dontSendNotification); // 44 samples

    auto& v = start();
    v.setGainFactor (0.0f);

    const auto out = render (v);
    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
    EXPECT_FALSE (v.isActive()); // flagged, faded below 0.001 within the block and reset
    EXPECT_TRUE (gen->getPendingRemovalVoices().contains (&v));
}

// The factor is 0.001 to the power of 1 / samples. A negative number of samples would turn this
// into a factor above 1, about 1.0079 for -882, and the voice would grow instead of fading. Times
// that give no usable length return 0, which means silence from the first sample.
TEST_F (VoiceTest, ANegativeKillFadeTimeSilencesAtOnceInsteadOfAmplifying)
{
    struct Case
    {
        double milliseconds, sampleRate;
        float expected;
    };

    // 0.01 ms at 44100 Hz is 0.441 samples, less than one, and so counts as no fade at all. A
    // negative sample rate and a time that is not a number end the same way.
    for (const auto& c : { Case { -20.0, 44100.0, 0.0f }, Case { -0.001, 44100.0, 0.0f }, Case { 0.0, 44100.0, 0.0f },
                           Case { 0.01, 44100.0, 0.0f }, Case { 20.0, -1.0, 0.0f },
                           Case { std::numeric_limits<double>::quiet_NaN(), 44100.0, 0.0f },
                           Case { 20.0, 44100.0, std::pow (0.001f, 1.0f / 882.0f) } })
        EXPECT_EQ (ModulatorSynthVoice::calculateKillFadeFactor (c.milliseconds, c.sampleRate), c.expected)
            << c.milliseconds << " ms at " << c.sampleRate;

    auto& v = *gen->voice (0);

    // Values outside 0 to 1 become 0 and not the nearest limit, since a factor of 1 would never
    // end the voice. NaN compares false with any number, so a check that only rejects values above
    // 1 or below 0 would let it pass.
    for (auto factor : { 1.5f, -0.5f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
    {
        v.setKillFadeFactor (factor);
        EXPECT_EQ (v.getKillFadeFactor(), 0.0f) << factor;
    }

    v.setKillFadeFactor (0.9f);
    EXPECT_EQ (v.getKillFadeFactor(), 0.9f);

    // Through the generator's attribute: a killed voice never gets louder.
    gen->addEnvelope();
    gen->setAttribute (ModulatorSynth::KillFadeTime, -50.0f, juce::dontSendNotification);
    auto& killed = start (2);
    EXPECT_EQ (killed.getKillFadeFactor(), 0.0f);
    killed.killVoice();
    const auto out = render (killed);
    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
    EXPECT_FALSE (killed.isActive());
}

TEST_F (VoiceTest, ReleaseCheck)
{
    {
        // Without a gain envelope a stopped voice ends at once.
        auto& v = *gen->voice (0);
        // The voice is started directly and no envelope is added, so nothing can hold it when it
        // is stopped.
        v.startNote (60, 1.0f, gen->sound, 8192);
        v.stopNote (0.0f, true);
        EXPECT_FALSE (v.isActive());
        EXPECT_EQ (v.getCurrentlyPlayingNote(), -1);
        EXPECT_TRUE (gen->getPendingRemovalVoices().contains (&v));
    }

    {
        // A playing gain envelope holds the voice through its release.
        auto* env = gen->addEnvelope();
        // Lets the envelope go on playing after the stop, as one with a long release would.
        env->holdAfterStop = true;
        auto& v = start (1);

        v.stopNote (0.0f, true);
        EXPECT_TRUE (v.isActive());
        EXPECT_TRUE (v.isReleased());
        EXPECT_EQ (env->numStops[1], 1);

        render (v);
        EXPECT_TRUE (v.isActive());

        // The end of the envelope has no effect by itself; the voice notices it in its next render
        // and resets the envelope's state for this voice once.
        env->playing[1] = false;
        render (v);
        EXPECT_FALSE (v.isActive());
        EXPECT_FALSE (v.isReleased());
        EXPECT_EQ (env->numResets[1], 1);
    }

    {
        // A bypassed gain chain keeps nothing.
        gen->getGainChain()->setBypassed (true, juce::dontSendNotification);
        // The envelope is still in the chain, but the bypass hides it. The voice therefore ends
        // with its first block even though nobody stopped it.
        auto& v = start (2);
        render (v);
        EXPECT_FALSE (v.isActive());
        gen->getGainChain()->setBypassed (false, juce::dontSendNotification);
    }
}

TEST_F (VoiceTest, AVoiceEffectsTailHoldsTheVoice)
{
    auto* fx = new TailEffect (&mc);
    gen->getEffectChain().getHandler()->add (fx, nullptr);
    // No gain envelope is added in this test, so the tail is the only thing that holds a voice.
    fx->setTailing (true);

    auto& v = start (0);
    v.stopNote (0.0f, true);
    EXPECT_TRUE (v.isActive());
    EXPECT_EQ (fx->numStops, 1);

    // A bypassed effect no longer counts as tailing, so the stopped voice ends with this block.
    fx->setBypassed (true, juce::dontSendNotification);
    render (v);
    EXPECT_FALSE (v.isActive());
    EXPECT_EQ (fx->numResets, 0); // a bypassed effect is not told

    fx->setBypassed (false, juce::dontSendNotification);
    // This voice is never stopped. It lives as long as the tail and ends with the first block
    // rendered after the tail is over.
    auto& w = start (1);
    render (w);
    EXPECT_TRUE (w.isActive());

    fx->setTailing (false);
    render (w);
    EXPECT_FALSE (w.isActive());
    EXPECT_EQ (fx->numResets, 1);
}

TEST_F (VoiceTest, ResetTwiceQueuesTheVoiceForRemovalOnce)
{
    auto& v = start (3);
    TaivEvent e (TaivEvent::Type::NoteOn, 1, 60, 100);
    // Gives the event, the stamp and the pitch fader values other than their defaults, so that the
    // reset has something to undo.
    v.setStartEvent (e);
    v.setVoiceStartStamp (12.0);
    v.getPitchFader().reset (10);
    v.getPitchFader().setTargetValue (2.0);

    v.resetVoice();
    v.resetVoice();

    int count = 0;

    // Counts the entries one by one, because contains would also be true for a voice that is
    // queued twice.
    for (auto* p : gen->getPendingRemovalVoices())
        count += p == &v ? 1 : 0;

    EXPECT_EQ (count, 1);
    EXPECT_EQ (v.getStartEvent(), TaivEvent());
    EXPECT_EQ (v.getVoiceStartStamp(), std::numeric_limits<double>::max());
    // The reset cuts the running fade short and puts the pitch factor back to 1, not to its target
    // 2.
    EXPECT_FALSE (v.getPitchFader().isSmoothing());
    EXPECT_EQ (v.getPitchFader().getCurrentValue(), 1.0);
    EXPECT_EQ (v.getCurrentlyPlayingSound(), nullptr);
    EXPECT_EQ (v.getCurrentlyPlayingNote(), -1);
}

TEST_F (VoiceTest, MixesOnlyTheChannelsBothBuffersHave)
{
    gen->addEnvelope();

    struct Case
    {
        int numChannels;
        std::vector<float> expectedPerChannel;
    };

    // The voice has two channels. With one output channel the second is dropped; with four,
    // channels 2 and 3 stay silent.
    for (const auto& c : { Case { 1, { 1 } }, Case { 2, { 1, 1 } }, Case { 4, { 1, 1, 0, 0 } } })
    {
        auto& v = start (0);
        juce::AudioBuffer<float> out (c.numChannels, blockSize);
        out.clear();
        // Start 16 and count 8 cover samples 16 to 23, so 15 and 24 have to stay 0.
        v.renderNextBlock (out, 16, 8);

        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            EXPECT_EQ (out.getSample (ch, 16), c.expectedPerChannel[(size_t) ch]) << c.numChannels << " channels, " << ch;
            EXPECT_EQ (out.getSample (ch, 23), c.expectedPerChannel[(size_t) ch]) << c.numChannels << " channels, " << ch;
            EXPECT_EQ (out.getSample (ch, 15), 0.0f);
            EXPECT_EQ (out.getSample (ch, 24), 0.0f);
        }

        // Frees voice 0 for the next case, as the envelope would keep it active.
        v.resetVoice();
    }

    // A free voice renders nothing.
    auto& free = *gen->voice (3);
    const auto out = render (free);
    EXPECT_TRUE (out.getMagnitude (0, blockSize) == 0.0f);
}

TEST_F (VoiceTest, StoppingAndResettingReachTheChainsAndEffects)
{
    auto* env = gen->addEnvelope();
    auto* fx = new TailEffect (&mc);
    gen->getEffectChain().getHandler()->add (fx, nullptr);

    auto& v = start (2);
    v.stopVoiceInChains (2);
    EXPECT_EQ (env->numStops[2], 1);
    EXPECT_EQ (fx->numStops, 1);

    gen->getEffectChain().setBypassed (true, juce::dontSendNotification);
    // The envelope is told again while the bypassed effect chain is skipped, so only the first
    // count rises.
    v.stopVoiceInChains (2);
    EXPECT_EQ (env->numStops[2], 2);
    EXPECT_EQ (fx->numStops, 1);

    v.resetVoice();
    EXPECT_EQ (env->numResets[2], 1);
    // The reset follows the same rule: with the chain bypassed the effect hears nothing.
    EXPECT_EQ (fx->numResets, 0);
}

TEST_F (VoiceTest, GainModulationFromTheOwner)
{
    auto& gainEntry = gen->getModulationChains()[0];
    auto& v = *gen->voice (0);

    struct Case
    {
        const char* name;
        const float* values;
        float constant;
        bool copyLeftToRight;
        float left, right;
    };

    juce::FloatVectorOperations::fill (gainEntry.voiceValues, 0.25f, blockSize);

    // Null data selects the constant, anything else the values. The channels start at 1 and 1.5,
    // so a factor of 0.5 gives 0.5 and 0.75 when both are scaled. With the copy, the right channel
    // takes over the finished left one and its 1.5 is lost. A constant of 1 scales nothing, but
    // the copy still has to happen.
    for (const auto& c : { Case { "constant, both channels", nullptr, 0.5f, false, 0.5f, 0.75f },
                           Case { "constant, left copied", nullptr, 0.5f, true, 0.5f, 0.5f },
                           Case { "constant 1, left copied", nullptr, 1.0f, true, 1.0f, 1.0f },
                           Case { "values, both channels", gainEntry.voiceValues, 1.0f, false, 0.25f, 0.375f },
                           Case { "values, left copied", gainEntry.voiceValues, 1.0f, true, 0.25f, 0.25f } })
    {
        // The entry wants a mutable pointer while the table holds a const one; the cast only
        // bridges the two types.
        gainEntry.currentVoiceData = const_cast<float*> (c.values);
        gainEntry.constantValue = c.constant;

        // Refilled for each case, because the modulation changes the buffer in place.
        juce::FloatVectorOperations::fill (v.getVoiceBuffer().getWritePointer (0), 1.0f, blockSize);
        juce::FloatVectorOperations::fill (v.getVoiceBuffer().getWritePointer (1), 1.5f, blockSize);

        v.applyGainModulation (8, 4, c.copyLeftToRight);

        EXPECT_EQ (v.getVoiceBuffer().getSample (0, 8), c.left) << c.name;
        EXPECT_EQ (v.getVoiceBuffer().getSample (0, 11), c.left) << c.name;
        EXPECT_EQ (v.getVoiceBuffer().getSample (1, 8), c.right) << c.name;
        // Samples 8 to 11 are modulated, so 12 and 7 show that neither end of the range is
        // overrun.
        EXPECT_EQ (v.getVoiceBuffer().getSample (0, 12), 1.0f) << c.name;
        EXPECT_EQ (v.getVoiceBuffer().getSample (1, 7), 1.5f) << c.name;
    }

    // The entry belongs to the generator, so it is put back to no modulation before the fixture is
    // torn down.
    gainEntry.currentVoiceData = nullptr;
    gainEntry.constantValue = 1.0f;
}

TEST_F (VoiceTest, RenderingDoesNotAllocate)
{
    gen->addEnvelope();
    auto& v = start (0);
    juce::AudioBuffer<float> out (2, blockSize);
    out.clear();

    // Starting the voice and creating the output lie outside the count; from here on only the
    // voice's own work is measured.
    ScopedAllocationCounter counter;

    v.setGainFactor (0.5f);
    v.renderNextBlock (out, 0, blockSize);
    // A fade of 100 samples is longer than a block, so it is still running when the kill fade
    // joins it in the third render.
    v.getGainFader().reset (100);
    v.getGainFader().setTargetValue (0.1f);
    v.renderNextBlock (out, 0, blockSize);
    v.killVoice();
    v.renderNextBlock (out, 0, blockSize);
    v.stopNote (0.0f, true);
    // The reset queues the voice for removal, so the queue must already have room for it.
    v.resetVoice();

    EXPECT_EQ (counter.getNumAllocations(), 0u);
}
