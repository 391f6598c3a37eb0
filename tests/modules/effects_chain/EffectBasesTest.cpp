/*
 * Tests the shared bases of the effects: channel routing, soft bypass fades, silence detection,
 * modulation chains and rendering in pieces. Small test effects with a known gain or a scripted
 * modulation source take the place of real ones, so output can be predicted sample by sample. Many
 * tests walk a table and build a new effect for each row, which keeps fades, tails and counters
 * from leaking between rows. Fades advance once per rendered block, so those tests count blocks.
 */
#include "TestEffects.h"

#include "controller/MainController.h"
#include "core/threads/ScopedSoftBypassDisabler.h"

#include <gtest/gtest.h>

#include <limits>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** A master effect with one modulation chain driven by the test. */
struct ModulatedEffect : public GainMasterEffect
{
    // The callback passes ownership of the source to the chain and keeps a plain pointer to it.
    // The pointer has to be read before the return moves the unique_ptr away.
    ModulatedEffect (MainController* mc, int mode = ModulationChainList::GainMode) : GainMasterEffect (mc, "mod")
    {
        modChains.addChainInfo ({ this, "Test Modulation", 0, mode });
        modChains.createChains ([this] (const ModulationChainList::ChainDescription&)
        {
            auto s = std::make_unique<TestModulationSource>();
            source = s.get();
            return s;
        });

        modChains[0].allowModificationOfVoiceValues = true;
    }

    // Not owned. The tests use it to set the values the chain delivers and to count its events.
    TestModulationSource* source = nullptr;
};

// Fade gains are built up from float steps, so they are compared with a small margin.
constexpr float tolerance = 1.0e-5f;
} // namespace

TEST (MasterEffect, ProcessesThePairItsMatrixSelects)
{
    // The route function sets up the matrix, and the expected list has one value per channel.
    // Input is 1 and the effect halves what it processes, so 0.5 marks a channel processed once.
    struct Case
    {
        const char* name;
        int numChannels;
        std::function<void (MasterEffectProcessor&)> route;
        std::vector<float> expected;
    };

    // The lambdas in the table capture this by reference, so it has to stay in the same scope as
    // the table.
    auto fourByFour = [] (MasterEffectProcessor& fx)
    {
        fx.getMatrix().setNumSourceChannels (4, juce::dontSendNotification);
        fx.getMatrix().setNumDestinationChannels (4, juce::dontSendNotification);
    };

    // A new connection replaces the one that led to the same destination. In the row for channels
    // 1 and 2, connecting 2 to 0 drops the default 0 to 0, while 1 to 1 stays, so channel 0 passes
    // unprocessed.
    const std::vector<Case> cases = {
        { "default pair", 4, fourByFour, { 0.5f, 0.5f, 1.0f, 1.0f } },
        { "channels 2 and 3", 4, [&] (MasterEffectProcessor& fx) { fourByFour (fx); fx.getMatrix().addConnection (2, 0); fx.getMatrix().addConnection (3, 1); }, { 1.0f, 1.0f, 0.5f, 0.5f } },
        { "channels 1 and 2", 4, [&] (MasterEffectProcessor& fx) { fourByFour (fx); fx.getMatrix().addConnection (2, 0); }, { 1.0f, 0.5f, 0.5f, 1.0f } },
        { "single source processes one channel twice", 2, [] (MasterEffectProcessor& fx)
          {
              // With one connection both sides of the pair use channel 1, so the gain is applied
              // twice: 1 * 0.5 * 0.5 = 0.25.
              juce::ValueTree v ("RoutingMatrix");
              v.setProperty ("Channel1", 1, nullptr);
              fx.getMatrix().restoreFromValueTree (v);
          }, { 1.0f, 0.25f } },
        { "no connection at all", 2, [] (MasterEffectProcessor& fx) { fx.getMatrix().restoreFromValueTree (juce::ValueTree ("RoutingMatrix")); fx.leftSourceChannel = fx.rightSourceChannel = -1; }, { 1.0f, 1.0f } },
        { "source not below the destination count", 4, [] (MasterEffectProcessor& fx)
          {
              // The destination count is left as it was, so source 3 is out of range. One bad side
              // is enough to skip the whole pair: channel 0 stays at 1 too, although its
              // connection is valid.
              fx.getMatrix().setNumSourceChannels (4, juce::dontSendNotification);
              fx.getMatrix().addConnection (3, 1);
          }, { 1.0f, 1.0f, 1.0f, 1.0f } },
        { "restored source the buffer does not have", 2, [] (MasterEffectProcessor& fx)
          {
              juce::ValueTree v ("RoutingMatrix");
              v.setProperty ("NumSourceChannels", 8, nullptr);
              v.setProperty ("Channel6", 0, nullptr);
              v.setProperty ("Channel7", 1, nullptr);
              fx.getMatrix().restoreFromValueTree (v);
              // Raised to 8 so that the limit from the row above does not apply. What must stop
              // the effect here is the buffer, which has only two channels for sources 6 and 7.
              fx.getMatrix().setNumDestinationChannels (8, juce::dontSendNotification);
          }, { 1.0f, 1.0f } },
    };

    MainController mc;

    for (const auto& c : cases)
    {
        GainMasterEffect fx (&mc, "fx");
        c.route (fx);
        auto buffer = makeConstantBuffer (c.numChannels, 64, 1.0f);
        fx.renderWholeBuffer (buffer);

        // The last sample is read, so a block processed only in part would fail.
        for (int ch = 0; ch < c.numChannels; ++ch)
            EXPECT_FLOAT_EQ (buffer.getSample (ch, 63), c.expected[(size_t) ch]) << c.name << " channel " << ch;
    }
}

TEST (MasterEffect, SoftBypassFadesOverWholeBlocksWithTheDrySignalCrossfadedIn)
{
    MainController mc;
    GainMasterEffect fx (&mc, "fx");
    // The effect keeps only a pointer, so this buffer has to outlive the renders. The test never
    // fills it: the effect itself has to store the dry input there before processing.
    juce::AudioBuffer<float> dry (2, 512);
    fx.setSoftBypassBuffer (&dry);
    fx.prepareToPlay (44100.0, 512);
    // 100 ms at 44100 Hz is 4410 samples, and 4410 / 512 = 8.6 is cut to 8 whole blocks.
    ASSERT_EQ (fx.getSoftBypassRampLength(), 8);

    fx.setBypassed (true, juce::dontSendNotification);
    EXPECT_EQ (fx.getSoftBypassState(), MasterEffectProcessor::Fading);
    EXPECT_TRUE (fx.isFadingOut());

    for (int block = 0; block < 8; ++block)
    {
        auto buffer = makeConstantBuffer (2, 512, 1.0f);
        fx.renderWholeBuffer (buffer);

        // Each block moves the gain by 1/8 in a straight line. In block 0 it runs from 1 towards
        // 0.875 and is 0.9375 at sample 256, which gives 0.5 * 0.9375 + 0.0625 = 0.53125. The end
        // value is reached at the first sample of the next block, not at sample 511.
        const auto previous = 1.0f - (float) block / 8.0f;
        const auto next = 1.0f - (float) (block + 1) / 8.0f;

        for (int i : { 0, 256, 511 })
        {
            const auto g = previous + (next - previous) * (float) i / 512.0f;
            const auto expected = 0.5f * g + (1.0f - g);

            for (int ch = 0; ch < 2; ++ch)
                EXPECT_NEAR (buffer.getSample (ch, i), expected, tolerance) << "block " << block << " sample " << i;
        }

        // Tails are cleared once, in the block that completes the fade. Doing so earlier would cut
        // the effect off while it is still audible.
        EXPECT_EQ (fx.numClearTails, block == 7 ? 1 : 0);
        EXPECT_EQ (fx.getSoftBypassState(), block == 7 ? MasterEffectProcessor::FullyBypassed : MasterEffectProcessor::Fading);
    }

    EXPECT_EQ (fx.getDisplayValue (1), 0.0f);

    // Fully bypassed: the block passes untouched and the effect is not asked.
    const auto appliedBefore = fx.numApplied.get();
    auto buffer = makeConstantBuffer (2, 512, 1.0f);
    fx.renderWholeBuffer (buffer);
    EXPECT_EQ (buffer.getSample (0, 100), 1.0f);
    EXPECT_EQ (fx.numApplied.get(), appliedBefore);

    // Enabling fades back in and ends Running.
    fx.setBypassed (false, juce::dontSendNotification);
    EXPECT_EQ (fx.getSoftBypassState(), MasterEffectProcessor::Fading);
    EXPECT_FALSE (fx.isFadingOut());

    for (int block = 0; block < 8; ++block)
    {
        auto b = makeConstantBuffer (2, 512, 1.0f);
        fx.renderWholeBuffer (b);
    }

    EXPECT_EQ (fx.getSoftBypassState(), MasterEffectProcessor::Running);
    // Still the one call from the fade-out; fading back in does not clear again.
    EXPECT_EQ (fx.numClearTails, 1);
}

TEST (MasterEffect, ReversingAFadeTurnsFromTheCurrentValue)
{
    MainController mc;
    GainMasterEffect fx (&mc, "fx");
    juce::AudioBuffer<float> dry (2, 512);
    fx.setSoftBypassBuffer (&dry);
    fx.prepareToPlay (44100.0, 512);

    fx.setSoftBypass (true, true);

    for (int block = 0; block < 4; ++block)
    {
        auto b = makeConstantBuffer (2, 512, 1.0f);
        fx.renderWholeBuffer (b);
    }

    // Four of the eight blocks have run: 1 - 4/8 = 0.5.
    EXPECT_NEAR (fx.getSoftBypassGain(), 0.5f, tolerance);

    fx.setSoftBypass (false, true);
    EXPECT_EQ (fx.getSoftBypassState(), MasterEffectProcessor::Fading);

    auto b = makeConstantBuffer (2, 512, 1.0f);
    fx.renderWholeBuffer (b);
    // The new fade spreads the remaining distance over a full ramp of eight blocks, so the step is
    // 0.5 / 8 = 0.0625 and not 1/8.
    EXPECT_NEAR (fx.getSoftBypassGain(), 0.5f + 0.5f / 8.0f, tolerance);
    // The first sample continues at the gain where the old fade stopped: 0.5 * 0.5 wet plus 0.5
    // dry is 0.75. A jump here would be heard as a click.
    EXPECT_NEAR (b.getSample (0, 0), 0.5f * 0.5f + 0.5f, tolerance);

    // With the block above this makes eight, the full ramp.
    for (int block = 0; block < 7; ++block)
    {
        auto c = makeConstantBuffer (2, 512, 1.0f);
        fx.renderWholeBuffer (c);
    }

    EXPECT_EQ (fx.getSoftBypassState(), MasterEffectProcessor::Running);
    // The effect never became fully bypassed, so its tail has to be left alone.
    EXPECT_EQ (fx.numClearTails, 0);
}

TEST (MasterEffect, WithoutARampEveryChangeSwitchesAtOnce)
{
    MainController mc;

    // A sample rate of 0 means the effect is not prepared at all. A block of 8192 samples lasts
    // about 186 ms, longer than the ramp, so not even one whole block fits: 4410 / 8192 is cut to
    // 0.
    struct Case { const char* name; double sampleRate; int blockSize; bool disabler; };
    const Case cases[] = {
        { "before the first prepare", 0.0, 0, false },
        { "blocks longer than 100 ms", 44100.0, 8192, false },
        { "while soft bypass ramps are disabled", 44100.0, 512, true },
    };

    for (const auto& c : cases)
    {
        GainMasterEffect fx (&mc, "fx");

        if (c.sampleRate > 0.0)
            fx.prepareToPlay (c.sampleRate, c.blockSize);

        // A pointer, because only one row needs the disabler. It is released at the end of each
        // round.
        std::unique_ptr<ScopedSoftBypassDisabler> disabler;

        if (c.disabler)
            disabler = std::make_unique<ScopedSoftBypassDisabler> (&mc);

        fx.setBypassed (true, juce::dontSendNotification);
        EXPECT_EQ (fx.getSoftBypassState(), MasterEffectProcessor::FullyBypassed) << c.name;
        fx.setBypassed (false, juce::dontSendNotification);
        EXPECT_EQ (fx.getSoftBypassState(), MasterEffectProcessor::Running) << c.name;
    }

    // The destroyed disabler must have switched the ramps on again for the controller.
    EXPECT_TRUE (mc.shouldUseSoftBypassRamps());
}

TEST (MasterEffect, InsideASendContainerOnlyItsOwnOutputFades)
{
    MainController mc;
    SendContainer container (&mc, "Container");
    auto* fx = new GainMasterEffect (&mc, "fx");
    container.getEffectChain().getHandler()->add (fx, nullptr);
    container.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (fx->isInSendContainer());

    fx->setSoftBypass (true, true);
    auto b = makeConstantBuffer (2, 512, 1.0f);
    fx->renderWholeBuffer (b);

    // The gain at sample 511 of the first block, about 0.875. The expected output is 0.5 * g
    // alone; outside a send container the dry share 1 - g would be added.
    const auto g = 1.0f - (1.0f / 8.0f) * 511.0f / 512.0f;
    EXPECT_NEAR (b.getSample (0, 0), 0.5f, tolerance);
    EXPECT_NEAR (b.getSample (1, 511), 0.5f * g, tolerance);

    container.getEffectChain().getHandler()->clear();
}

TEST (EffectBase, SilenceTestAsATable)
{
    struct Case { const char* name; int numSamples; int position; float value; bool silent; };

    // From an aligned start the samples are tested in groups of four, (n - 1) / 4 of them. 64
    // samples give 15 groups, so 60 to 63 are not looked at and a peak at 62 goes unnoticed. Four
    // samples give no group and five give one. Steady 0.01 sums to 4 * 0.0001 = 0.0004, above the
    // limit of 0.0001.
    const Case cases[] = {
        { "all at 0.001", 64, -1, 0.001f, true },
        { "steady 0.01", 64, -1, 0.01f, false },
        { "one loud sample in a tested group", 64, 10, 0.5f, false },
        { "one loud sample in the last group", 64, 62, 0.5f, true },
        { "fewer than five samples", 4, 2, 0.5f, true },
        { "five samples test one group", 5, 1, 0.5f, false },
        { "empty", 0, -1, 0.0f, true },
    };

    // Aligned to 16 bytes so that no leading samples are tested singly and the group counts in the
    // table hold.
    alignas (16) float left[64], right[64];

    for (const auto& c : cases)
    {
        for (int i = 0; i < 64; ++i)
            left[i] = right[i] = (c.position == -1 ? c.value : 0.0f);

        // The peak goes into the right channel only, so a test that looked at the left alone would
        // fail.
        if (c.position >= 0)
            right[c.position] = c.value;

        EXPECT_EQ (EffectProcessor::isSilent (left, right, c.numSamples), c.silent) << c.name;
    }

    // Leading samples before the 16-byte boundary are tested one by one.
    left[1] = 0.002f;
    right[1] = 0.0f;
    // One float past the boundary, all three samples are leading ones with a limit of 0.001 each.
    // In a group 0.002 would pass, as its square is only 0.000004.
    EXPECT_FALSE (EffectProcessor::isSilent (left + 1, right + 1, 3));
}

TEST (EffectBase, SilenceTestGivesTheSampleBySampleAnswerAtAnyAlignmentAndLength)
{
    // The rule written out one sample at a time, as the groups of four sum it.
    const auto reference = [] (const float* l, const float* r, int n)
    {
        const auto misalignment = (int) ((reinterpret_cast<uintptr_t> (l) & 15) / sizeof (float));
        // The number of samples up to the next 16-byte boundary, taken from the left pointer alone
        // and capped at n. An offset of one float gives 3.
        const auto leading = juce::jmin (n, misalignment == 0 ? 0 : 4 - misalignment);

        // A comparison with NaN is false, so a NaN counts as quiet here.
        for (int i = 0; i < leading; ++i)
            if (std::abs (l[i]) > 0.001f || std::abs (r[i]) > 0.001f)
                return false;

        // With n = 40 and 3 leading samples there are 36 / 4 = 9 groups, covering 3 to 38, and
        // sample 39 is left out. When no samples remain, -1 / 4 is cut to 0 and the loop does not
        // run.
        for (int g = 0; g < (n - leading - 1) / 4; ++g)
        {
            float sum = 0.0f;

            // The argument order matters for NaN, because jmax returns its first argument when the
            // comparison is false. A NaN on the left makes the sum NaN, which then counts as
            // quiet; a NaN on the right is dropped in favour of the left value.
            for (int i = leading + g * 4; i < leading + g * 4 + 4; ++i)
                sum += juce::jmax (l[i] * l[i], r[i] * r[i]);

            if (sum > 0.0001f)
                return false;
        }

        return true;
    };

    // Values around both thresholds, NaN on either side and signs.
    const float values[] = { 0.0f, -0.0f, 0.004f, -0.005f, 0.0049f, 0.006f, 0.001f, -0.0011f, 0.5f,
                             std::numeric_limits<float>::quiet_NaN(), 1.0e-20f };
    // The fixed seed makes a failure repeatable.
    juce::Random random (7);
    alignas (16) float left[64], right[64];
    int checked = 0, loud = 0;

    for (int round = 0; round < 400; ++round)
    {
        // Mostly quiet blocks with a few louder samples, so that groups near
        // the threshold are reached.
        for (int i = 0; i < 64; ++i)
        {
            // About one draw in six uses the whole list. The others take the first three values,
            // whose groups stay quiet: four times 0.004 squared is 0.000064.
            left[i] = random.nextInt (6) == 0 ? values[random.nextInt (11)] : values[random.nextInt (3)];
            right[i] = random.nextInt (6) == 0 ? values[random.nextInt (11)] : values[random.nextInt (3)];
        }

        // Four offsets cover each possible float position within 16 bytes. The highest index used
        // is 3 + 39 = 42, well inside the arrays.
        for (int offset = 0; offset < 4; ++offset)
        {
            for (int n = 0; n <= 40; ++n)
            {
                const auto expected = reference (left + offset, right + offset, n);
                ASSERT_EQ (EffectProcessor::isSilent (left + offset, right + offset, n), expected)
                    << "round " << round << ", offset " << offset << ", " << n << " samples";
                ++checked;
                loud += expected ? 0 : 1;
            }
        }
    }

    // Both answers were given often enough for the comparison to mean something.
    EXPECT_GT (loud, checked / 10);
    // 400 rounds, 4 offsets and 41 lengths make 65600 checks, so between 6560 and 59040 of them
    // must be loud.
    EXPECT_LT (loud, checked - checked / 10);
}

TEST (EffectBase, RunningBlocksSetTheTailFlagFromTheOutput)
{
    MainController mc;
    GainMasterEffect fx (&mc, "fx", 1.0f);

    // The gain is 1, so the level is also the output level. Loud and quiet rows alternate on one
    // effect, which shows that the flag is cleared as well as set.
    for (const auto& [level, tailing] : std::vector<std::pair<float, bool>> { { 0.01f, true }, { 0.001f, false }, { 0.5f, true }, { 0.0f, false } })
    {
        auto b = makeConstantBuffer (2, 128, level);
        fx.renderWholeBuffer (b);
        EXPECT_EQ (fx.isTailing(), tailing) << level;
    }
}

TEST (EffectBase, ChainsNearlyConstantOverABlockBecomeAConstant)
{
    MainController mc;

    struct Case { const char* name; float first, last; bool active, bypassed; bool constant; float value; };
    // The value column is what the constant getter returns, also for rows that are not constant,
    // where it is the neutral 1. The inactive and bypassed rows deliver 0.5 from the source but
    // must still read 1.
    const Case cases[] = {
        { "within 0.001 including the last value", 1.0f, 1.0005f, true, false, true, 1.0f },
        { "jumps by 0.001", 1.0f, 1.001f, true, false, false, 1.0f },
        { "moving", 0.5f, 0.6f, true, false, false, 1.0f },
        { "no modulators", 0.5f, 0.5f, false, false, true, 1.0f },
        { "bypassed chain", 0.5f, 0.5f, true, true, true, 1.0f },
    };

    for (const auto& c : cases)
    {
        ModulatedEffect fx (&mc);
        fx.prepareToPlay (44100.0, 64);
        fx.source->first = c.first;
        fx.source->last = c.last;
        fx.source->active = c.active;
        fx.source->bypassed = c.bypassed;

        juce::AudioBuffer<float> b (2, 64);
        fx.renderAllChains (b, 0, 64);

        // A null pointer is how the effect signals a constant. Callers have to check it before
        // reading single values.
        EXPECT_EQ (fx.getModulationValues (0) == nullptr, c.constant) << c.name;
        EXPECT_FLOAT_EQ (fx.getConstantModulationValue (0), c.value) << c.name;

        if (! c.constant)
        {
            EXPECT_FLOAT_EQ (fx.getModulationValues (0)[63], c.last) << c.name;
        }
    }

    {
        // The neutral value of an additive chain is 0.
        ModulatedEffect fx (&mc, ModulationChainList::PanMode);
        fx.prepareToPlay (44100.0, 64);
        fx.source->active = false;
        juce::AudioBuffer<float> b (2, 64);
        fx.renderAllChains (b, 0, 64);
        EXPECT_EQ (fx.getConstantModulationValue (0), 0.0f);
    }

    {
        // A steady value away from the last one takes one block to settle.
        ModulatedEffect fx (&mc);
        fx.prepareToPlay (44100.0, 64);
        // The block itself is flat, but it is also compared with the last value of the block
        // before, which is not 0.7 yet.
        fx.source->first = fx.source->last = 0.7f;
        juce::AudioBuffer<float> b (2, 64);
        fx.renderAllChains (b, 0, 64);
        EXPECT_NE (fx.getModulationValues (0), nullptr);

        // Writes the last value by hand, as if a block at 0.7 had gone before. Now nothing differs
        // and the chain becomes a constant.
        fx.getModulationChains()[0].lastVoiceValues[0] = 0.7f;
        fx.renderAllChains (b, 0, 64);
        EXPECT_EQ (fx.getModulationValues (0), nullptr);
        EXPECT_FLOAT_EQ (fx.getConstantModulationValue (0), 0.7f);
    }
}

TEST (EffectBase, ChainBuffersGrowOnlyAndAreAligned)
{
    MainController mc;
    ModulatedEffect fx (&mc);
    auto& entry = fx.getModulationChains()[0];

    fx.prepareToPlay (44100.0, 256);
    // Three buffers of 256 values share one allocation, with 48 values to spare for alignment: 816
    // in all.
    EXPECT_EQ (entry.allocatedSize, 256 * 3 + 48);
    EXPECT_EQ (entry.blockSize, 256);

    fx.prepareToPlay (44100.0, 64);
    // Preparing for a smaller block keeps the larger allocation.
    EXPECT_EQ (entry.allocatedSize, 256 * 3 + 48);

    for (auto* p : { entry.monoValues, entry.voiceValues, entry.scratchBuffer })
        EXPECT_EQ (reinterpret_cast<uintptr_t> (p) % 16, 0u);

    EXPECT_GE (entry.scratchBuffer + entry.blockSize, entry.voiceValues + entry.blockSize);
    // The alignment shifts must not push the scratch buffer past the end of the shared allocation.
    EXPECT_LE (entry.scratchBuffer + entry.blockSize, entry.allocated.get() + entry.allocatedSize);
}

TEST (EffectBase, EventsReachOnlyActiveChains)
{
    MainController mc;
    ModulatedEffect fx (&mc);
    TaivEvent e;

    fx.handleEvent (e);
    fx.source->active = false;
    fx.handleEvent (e);
    fx.source->active = true;
    fx.source->bypassed = true;
    fx.handleEvent (e);

    // Of the three events only the first counts: the second meets an inactive chain and the third
    // a bypassed one.
    EXPECT_EQ (fx.source->numEvents, 1);
}

TEST (VoiceAndMonophonicEffects, RenderInPiecesOfSixtyFourSamples)
{
    MainController mc;

    // 150 samples are split into 64 + 64 + 22, an exact multiple leaves no empty rest piece, and 0
    // samples make no call at all.
    for (const auto& [numSamples, pieces] : std::vector<std::pair<int, std::vector<int>>> {
             { 150, { 64, 64, 22 } }, { 128, { 64, 64 } }, { 30, { 30 } }, { 0, {} } })
    {
        TestVoiceEffect voice (&mc, "voice");
        auto b = makeConstantBuffer (2, 256, 0.5f);
        voice.renderVoice (0, b, 0, numSamples);
        EXPECT_EQ (voice.pieces, juce::Array<int> (pieces.data(), (int) pieces.size())) << numSamples;
        // The input of 0.5 is loud, but fewer than five samples contain no tested group, so an
        // empty block counts as silent and sets no tail.
        EXPECT_EQ (voice.isTailing(), numSamples >= 5) << numSamples;

        TestMonoEffect mono (&mc, "mono");
        // The monophonic path must split in the same way as the voice path above.
        mono.renderAllChains (b, 0, numSamples);
        EXPECT_EQ (mono.pieces, juce::Array<int> (pieces.data(), (int) pieces.size())) << numSamples;
    }
}
