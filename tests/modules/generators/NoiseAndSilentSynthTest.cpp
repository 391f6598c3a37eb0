/*
 * Tests two generators with opposite needs: Noise makes its own signal and uses a gain envelope,
 * while SilentSynth outputs nothing itself and needs none. Noise is checked for range, seeding and
 * heap use. For SilentSynth, ToneEffect supplies a constant 0.5 inside each voice, so the output
 * shows when a voice runs, and its tail flag decides whether the voice survives a block. Effects
 * are added through the effect chain's handler, and most tests then prepare the synth again.
 */
#include "GeneratorRig.h"

#include "modules/EffectProcessor.h"
#include "modules/RoutableProcessor.h"
#include "modules/generators/NoiseSynth.h"
#include "modules/generators/SilentSynth.h"
#include "tests/support/CountingAllocator.h"

using namespace taiv;
using namespace taiv::test;

namespace
{
/** A routable voice effect that writes its level into every channel of the
    voice and keeps the voice while its tail flag is on. */
struct ToneEffect : public VoiceEffectProcessor,
                    public RoutableProcessor
{
    // hasTail always answers true and says that a tail is possible; whether one is running is the
    // separate flag that setTailing changes. The signal is written in renderVoice, so the other
    // render callbacks stay empty.
    explicit ToneEffect (MainController* mc) : VoiceEffectProcessor (mc, "Tone", 256) {}

    juce::Identifier getType() const override { return "ToneEffect"; }
    bool hasTail() const override { return true; }
    void renderAllChains (juce::AudioBuffer<float>&, int, int) override {}

    void renderVoice (int, juce::AudioBuffer<float>& b, int start, int num) override
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c, start), 0.5f, num);

        // Kept so that a test can see how wide the voice buffer was, which the stereo output does
        // not reveal.
        lastNumChannels = b.getNumChannels();
    }

    void applyEffect (int, juce::AudioBuffer<float>&, int, int) override {}
    void setTailing (bool t) { tailing = t; }

    int lastNumChannels = 0;
};
} // namespace

TEST (NoiseSynth, EqualChannelsWithinRangeScaledByTheGainChain)
{
    GeneratorRig r ("Noise");
    r.addFlatEnvelope (0.5f);
    auto& noise = r.as<NoiseSynth>();

    // A fixed sequence: drawn from a clock's seed, the mean of a block passed
    // its bound about once in 10,000 runs.
    noise.setNoiseSeed (1);

    EXPECT_EQ (noise.getType(), juce::Identifier ("Noise"));
    EXPECT_EQ (noise.getName(), "Noise Generator");
    EXPECT_EQ (noise.getNumAttributes(), 4);
    EXPECT_TRUE (noise.getPitchChain()->isBypassed());

    r.noteOn (60);
    auto out = r.renderBlock();

    double sum = 0.0;

    for (int i = 0; i < r.blockSize; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));
        // The envelope level of 0.5 scales the noise, so it bounds each sample too.
        ASSERT_LE (std::abs (out.getSample (0, i)), 0.5f);
        sum += out.getSample (0, i);
    }

    EXPECT_GT (peakOf (out, 0), 0.4f);                     // spread over the range
    // Values spread evenly over -0.5 to 0.5 deviate by about 0.29, so the mean of 512 of them
    // deviates by about 0.013; the bound is roughly four times that.
    EXPECT_LT (std::abs (sum / r.blockSize), 0.05);        // centred
}

TEST (NoiseSynth, EachGeneratorDrawsItsOwnSeedableSequence)
{
    // Builds a new generator per call, so equal seeds must give equal blocks whatever ran before.
    auto renderWithSeed = [] (juce::int64 seed, bool disturb)
    {
        GeneratorRig r ("Noise");
        r.addFlatEnvelope();
        r.as<NoiseSynth>().setNoiseSeed (seed);

        // Another generator's noise, or anyone's rand(), must not change this sequence.
        if (disturb)
        {
            GeneratorRig other ("Noise");
            other.addFlatEnvelope();
            other.noteOn (60);
            other.renderBlock();

            for (int i = 0; i < 100; ++i)
                (void) std::rand();
        }

        r.noteOn (60);
        return r.renderBlock();
    };

    const auto a = renderWithSeed (42, false);
    const auto b = renderWithSeed (42, true);
    const auto c = renderWithSeed (43, false);

    int same = 0, differ = 0;

    for (int i = 0; i < a.getNumSamples(); ++i)
    {
        same += a.getSample (0, i) == b.getSample (0, i) ? 1 : 0;
        differ += a.getSample (0, i) != c.getSample (0, i) ? 1 : 0;
    }

    EXPECT_EQ (same, a.getNumSamples());
    // Half is a loose bound: different seeds may agree on some samples by chance.
    EXPECT_GT (differ, a.getNumSamples() / 2);
}

TEST (NoiseSynth, RendersWithoutTouchingTheHeap)
{
    GeneratorRig r ("Noise");
    r.addFlatEnvelope();
    juce::AudioBuffer<float> out (2, r.blockSize);
    r.noteOn (60);
    // Rendered before counting, so the note's start and first-use allocations are left out.
    r.renderBlockInto (out);

    ScopedAllocationCounter counter;

    for (int i = 0; i < 10; ++i)
        r.renderBlockInto (out);

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

//==============================================================================
TEST (SilentSynth, StartsWithoutAnEnvelopeAndEndsAfterItsFirstBlockWithoutATail)
{
    GeneratorRig r ("SilentSynth");
    auto& silent = r.as<SilentSynth>();

    EXPECT_EQ (silent.getType(), juce::Identifier ("SilentSynth"));
    EXPECT_FALSE (silent.requiresGainEnvelope());
    EXPECT_TRUE (silent.getGainChain()->isBypassed());
    EXPECT_TRUE (silent.getPitchChain()->isBypassed());

    // Has no effect on this synth, as the empty gain chain on the next line shows.
    silent.addDefaultGainEnvelope();
    EXPECT_EQ (silent.getGainChain()->getHandler()->getNumProcessors(), 0);

    // Arguments are note, timestamp and velocity. With no effect and no tail the voice both starts
    // and ends within this block.
    r.noteOn (3, 10, 1);
    auto out = r.renderBlock();
    EXPECT_EQ (peakOf (out, 0), 0.0f);
    EXPECT_EQ (silent.getNumActiveVoices(), 0);

    // An effect without a running tail sounds for that one block only.
    auto* fx = new ToneEffect (&r.mc);
    silent.getEffectChain().getHandler()->add (fx, nullptr);
    // Prepares the effect that was added after the rig's own call.
    silent.prepareToPlay (r.sampleRate, r.blockSize);
    r.noteOn (100, 10, 127);
    out = r.renderBlock();
    // The voice starts exactly at its timestamp: sample 9 is still silent and sample 10 carries
    // the effect's level.
    EXPECT_EQ (out.getSample (0, 9), 0.0f);
    EXPECT_EQ (out.getSample (1, 10), 0.5f);
    EXPECT_EQ (silent.getNumActiveVoices(), 0);
    EXPECT_EQ (peakOf (r.renderBlock(), 0), 0.0f);
}

TEST (SilentSynth, AVoiceEffectWithATailKeepsTheVoiceBeforeAndAfterNoteOff)
{
    GeneratorRig r ("SilentSynth");
    auto& silent = r.as<SilentSynth>();
    auto* fx = new ToneEffect (&r.mc);
    silent.getEffectChain().getHandler()->add (fx, nullptr);
    silent.prepareToPlay (r.sampleRate, r.blockSize);
    fx->setTailing (true);

    r.noteOn (60);
    auto out = r.renderBlock();
    EXPECT_EQ (silent.getNumActiveVoices(), 1);
    EXPECT_NEAR (out.getSample (0, 100), 0.5f, 1e-6f);

    r.noteOff (60);
    r.renderBlock();
    // The note-off alone does not end the voice while the tail runs; once the flag is off, one
    // more block frees it.
    EXPECT_EQ (silent.getNumActiveVoices(), 1);

    fx->setTailing (false);
    r.renderBlock();
    EXPECT_EQ (silent.getNumActiveVoices(), 0);
}

TEST (SilentSynth, FourSourceChannelsGiveFourChannelVoicesAndEffects)
{
    GeneratorRig r ("SilentSynth");
    auto& silent = r.as<SilentSynth>();
    auto* fx = new ToneEffect (&r.mc);
    silent.getEffectChain().getHandler()->add (fx, nullptr);
    fx->setTailing (true);

    // The notification carries the new width to the voices, the internal buffer and the effect's
    // matrix; prepareToPlay is not called again in this test.
    silent.getMatrix().setNumSourceChannels (4, juce::sendNotification);

    for (int i = 0; i < silent.getNumVoices(); ++i)
        EXPECT_EQ (silent.getVoiceAt (i)->getVoiceBuffer().getNumChannels(), 4);

    EXPECT_EQ (silent.getInternalBuffer().getNumChannels(), 4);
    EXPECT_EQ (fx->getMatrix().getNumSourceChannels(), 4);
    EXPECT_EQ (fx->getMatrix().getNumDestinationChannels(), 4);

    r.noteOn (60);
    r.renderBlock();
    // The rig's output buffer has two channels, so four here means that the effect worked on the
    // voice's own buffer.
    EXPECT_EQ (fx->lastNumChannels, 4);
}
