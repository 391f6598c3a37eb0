/*
 * Drives modulator chains by hand and checks what a voice gets to read: a buffer of samples or one
 * constant. Most tests take a chain from the fixture, fill it with stub modulators that output
 * fixed numbers, and send a note-on where voice-start values matter. They then run startVoice, the
 * monophonic step and the per-voice step in that order, because the per-voice step folds in what
 * the other two left behind. Results stay in public fields of the chain such as currentVoiceData
 * and constantValue. These are shared by its voices, so a test reads them before it computes
 * another voice.
 */
#include "TestModulationSources.h"

#include <cmath>

using namespace taiv;
using namespace taiv::test;

namespace
{
// Used where a result passes through exp2 or intensity arithmetic; results expected to be exact
// are compared with EXPECT_EQ.
constexpr float tolerance = 1.0e-5f;
constexpr int numSamples = 16;

/** What one segment of a chain hands voice 0. */
struct Outcome
{
    // False means currentVoiceData was null, so the value was taken from constantValue.
    bool hasBuffer;
    float value; ///< the buffer's first value, or the constant
};

// startSample is a position in the whole block, because the chain does not move its pointer to the
// segment start: a segment of 8 samples from sample 4 is read at indices 4 to 11.
Outcome readVoice (const BufferedModulatorChain& c, int startSample = 0)
{
    // The pointer must be tested first, since constantValue says nothing about a voice that has a
    // buffer: with a purely monophonic chain it stays at 1 while the buffer holds other values.
    if (c.currentVoiceData != nullptr)
        return { true, c.currentVoiceData[startSample] };

    return { false, c.constantValue };
}
} // namespace

using BufferedChain = ChainTest;

TEST_F (BufferedChain, FoldsVoiceStartMonophonicAndEnvelopeValuesPerMode)
{
    // Voice-start 0.5, time-variant 0.5, envelope 0.5, each at full intensity.
    struct Case
    {
        const char* name;
        int mode;
        bool voiceStart, timeVariant, envelope;
        // When false, the monophonic result is kept out of the voice's value and the caller has to
        // apply it, so a chain with only a time-variant source hands over the plain constant 1.
        bool includeMono;
        Outcome expected;
    };

    // A pitch value of 0.5 as a factor, about 1.414.
    const auto up = std::exp2 (0.5f);

    // A buffer is expected only where an envelope or an included monophonic source takes part;
    // voice-start values alone stay a constant, because they do not change within a block.
    const std::vector<Case> cases = {
        { "gain: nothing", 0, false, false, false, true, { false, 1.0f } },
        { "gain: voice start", 0, true, false, false, true, { false, 0.5f } },
        { "gain: monophonic, included", 0, false, true, false, true, { true, 0.5f } },
        { "gain: monophonic, left to the owner", 0, false, true, false, false, { false, 1.0f } },
        { "gain: envelope", 0, false, false, true, true, { true, 0.5f } },
        { "gain: voice start and envelope", 0, true, false, true, true, { true, 0.25f } },
        { "gain: voice start and monophonic", 0, true, true, false, true, { true, 0.25f } },
        { "gain: voice start and monophonic left out", 0, true, true, false, false, { false, 0.5f } },
        { "gain: all three", 0, true, true, true, true, { true, 0.125f } },
        { "pitch: voice start", 1, true, false, false, true, { false, up } },
        { "pitch: monophonic", 1, false, true, false, true, { true, up } },
        { "pitch: voice start and envelope", 1, true, false, true, true, { true, up * up } },
        { "pitch: all three", 1, true, true, true, true, { true, up * up * up } },
        { "pan: voice start", 2, true, false, false, true, { false, 0.5f } },
        { "pan: monophonic", 2, false, true, false, true, { true, 0.5f } },
        { "pan: voice start and envelope add", 2, true, false, true, true, { true, 1.0f } },
        { "pan: all three add", 2, true, true, true, true, { true, 1.5f } },
        { "pan: nothing is the constant 1", 2, false, false, false, true, { false, 1.0f } },
        { "global: monophonic", 3, false, true, false, true, { true, 0.5f } },
        { "global: envelope and monophonic multiply", 3, false, true, true, true, { true, 0.25f } },
    };

    for (const auto& c : cases)
    {
        auto& chain = makeChain (c.mode);
        const auto m = (Modulation::Mode) c.mode;
        chain.includeMonophonicValues = c.includeMono;

        // Unipolar at intensity 1 lets the stub's 0.5 reach the chain unscaled. The modulator is
        // returned so that the call can wrap add().
        auto unipolar = [] (auto* mod) { mod->setIsBipolar (false); mod->setIntensity (1.0f); return mod; };

        if (c.voiceStart)
            unipolar (add (chain, new SetVoiceStart (&mc, "vs", m, 0.5f)));

        if (c.timeVariant)
            unipolar (add (chain, new BlockTimeVariant (&mc, "tv", m, [] (int) { return 0.5f; })));

        if (c.envelope)
            unipolar (add (chain, new ValueEnvelope (&mc, "env", m, 0.5f)));

        // The note-on has to come before startVoice: voice-start modulators work out their value
        // from the event, and startVoice then assigns it to the voice.
        chain.getChain()->handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
        chain.startVoice (0);
        chain.calculateMonophonicModulationValues (0, numSamples);
        chain.calculateModulationValuesForCurrentVoice (0, 0, numSamples);

        const auto result = readVoice (chain);
        EXPECT_EQ (result.hasBuffer, c.expected.hasBuffer) << c.name;
        EXPECT_NEAR (result.value, c.expected.value, tolerance) << c.name;

        if (result.hasBuffer)
        {
            // Checking the last sample as well catches a buffer that is filled only in part, or
            // one that ramps towards the value instead of holding it.
            EXPECT_NEAR (chain.currentVoiceData[numSamples - 1], c.expected.value, tolerance) << c.name;
        }
    }
}

// An active envelope would give the voice a buffer, so the null pointer shows that the bypass
// takes effect before the modulators are used. Pan hands over 1 as well, although it adds its
// sources and its neutral value is 0.
TEST_F (BufferedChain, ABypassedChainHandsEveryVoiceTheConstantOne)
{
    for (int mode : { 0, 1, 2, 3 })
    {
        auto& chain = makeChain (mode);
        add (chain, new SetVoiceStart (&mc, "vs", (Modulation::Mode) mode, 0.3f));
        add (chain, new ValueEnvelope (&mc, "env", (Modulation::Mode) mode, 0.3f));
        chain.getChain()->setBypassed (true, juce::dontSendNotification);

        chain.startVoice (2);
        chain.calculateMonophonicModulationValues (0, numSamples);
        chain.calculateModulationValuesForCurrentVoice (2, 0, numSamples);

        EXPECT_EQ (chain.currentVoiceData, nullptr) << "mode " << mode;
        EXPECT_EQ (chain.constantValue, 1.0f) << "mode " << mode;
        EXPECT_EQ (chain.getConstantVoiceValue (2), 1.0f) << "mode " << mode;
    }
}

// With 4 samples the step is (1.0 - 0.5) / 4 = 0.125. The ramp begins on the old value and stops
// one step short of the target, which becomes the first sample of the next segment, so two
// segments join without a repeated or skipped step.
TEST_F (BufferedChain, AMovedVoiceStartValueIsRampedOverTheSegment)
{
    auto& chain = makeChain (0, 4);
    auto* vs = add (chain, new SetVoiceStart (&mc, "vs", Modulation::GainMode, 0.5f));
    // An envelope of 1 leaves the product unchanged but makes the chain produce a buffer; with the
    // voice-start modulator alone there would be only a constant and no ramp to see.
    add (chain, new ValueEnvelope (&mc, "env", Modulation::GainMode, 1.0f));

    chain.getChain()->handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
    chain.startVoice (1);
    EXPECT_EQ (chain.getConstantVoiceValue (1), 0.5f);

    // Changes the value of a voice that is already playing, without a new note-on. The chain sees
    // the difference from the constant it kept for this voice when it started.
    vs->setValueOfVoice (1, 1.0f);
    chain.calculateModulationValuesForCurrentVoice (1, 0, 4);

    ASSERT_NE (chain.currentVoiceData, nullptr);
    const std::vector<float> ramp (chain.currentVoiceData, chain.currentVoiceData + 4);
    EXPECT_EQ (ramp, (std::vector<float> { 0.5f, 0.625f, 0.75f, 0.875f }));
    // The stored constant moves to the target as soon as the ramp is written, otherwise the next
    // segment would ramp from 0.5 again.
    EXPECT_EQ (chain.getConstantVoiceValue (1), 1.0f);
    EXPECT_EQ (chain.lastVoiceConstant, 1.0f);

    // The next segment holds the target.
    chain.calculateModulationValuesForCurrentVoice (1, 0, 4);
    EXPECT_EQ (chain.currentVoiceData[0], 1.0f);
    EXPECT_EQ (chain.currentVoiceData[3], 1.0f);

    // A move within 0.01 is not ramped.
    vs->setValueOfVoice (1, 0.995f);
    chain.calculateModulationValuesForCurrentVoice (1, 0, 4);
    EXPECT_EQ (chain.currentVoiceData[0], 0.995f);
    EXPECT_EQ (chain.currentVoiceData[3], 0.995f);
}

// A pitch value of 1.0 becomes the factor 2^1 = 2. The constant has to hold for each segment of
// the block, not just for the one after the start.
TEST_F (BufferedChain, OnlyVoiceStartModulatorsGiveNoBuffer)
{
    auto& chain = makeChain (1);
    auto* vs = add (chain, new SetVoiceStart (&mc, "vs", Modulation::PitchMode, 1.0f));
    // Needed in pitch mode, where the default intensity of 0 would turn the modulator into a
    // factor of one.
    vs->setIntensity (1.0f);
    vs->setIsBipolar (false);

    chain.getChain()->handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
    chain.startVoice (5);

    for (int segment = 0; segment < 3; ++segment)
    {
        chain.calculateModulationValuesForCurrentVoice (5, segment * 4, 4);
        EXPECT_EQ (chain.currentVoiceData, nullptr);
        EXPECT_EQ (chain.constantValue, 2.0f);
    }
}

// With a time-variant source only, the voice can read the monophonic buffer itself. In that case
// currentVoiceData points at monoValues, which the other voices share, so writing through it would
// change what they read. With the flag off the values are copied to voiceValues first.
TEST_F (BufferedChain, MonophonicValuesAreReadDirectlyOrCopied)
{
    for (bool direct : { true, false })
    {
        auto& chain = makeChain (0);
        chain.useMonophonicBufferDirectly = direct;
        // k counts from the start of the segment while the buffer is indexed by block position:
        // index 4 holds 0 / 16 and index 11 holds 7 / 16.
        add (chain, new BlockTimeVariant (&mc, "tv", Modulation::GainMode, [] (int k) { return (float) k / 16.0f; }));

        chain.startVoice (0);
        chain.calculateMonophonicModulationValues (4, 8);
        chain.calculateModulationValuesForCurrentVoice (0, 4, 8);

        EXPECT_EQ (chain.currentVoiceData, direct ? chain.monoValues : chain.voiceValues);
        EXPECT_EQ (chain.currentVoiceData[4], 0.0f);
        EXPECT_EQ (chain.currentVoiceData[11], 7.0f / 16.0f);
        EXPECT_EQ (chain.constantValue, 1.0f);
        // Matches the first value of the segment, 0 / 16.
        EXPECT_EQ (chain.monophonicValue, 0.0f);
    }
}

// The monophonic step fills its buffer with the mode's neutral value and then lets each modulator
// work on it. For pan that is 0 + 1.0 * 0.25 = 0.25; starting from 1 would shift the whole result.
TEST_F (BufferedChain, MonophonicValuesStartNeutralAndStayWhenThereIsNothingToCompute)
{
    auto& pan = makeChain (2);
    auto* tv = add (pan, new BlockTimeVariant (&mc, "tv", Modulation::PanMode, [] (int) { return 1.0f; }));
    tv->setIsBipolar (false);
    tv->setIntensity (0.25f);

    pan.calculateMonophonicModulationValues (0, numSamples);
    EXPECT_EQ (pan.monoValues[0], 0.25f); // neutral 0 plus 0.25
    EXPECT_EQ (tv->getDisplayValue (1), 0.25f);

    tv->setBypassed (true, juce::dontSendNotification);
    // A marker value. Once the only time-variant source is bypassed there is nothing to compute,
    // and the buffer is not even reset to neutral, so its content must not be taken as fresh after
    // such a call.
    pan.monoValues[0] = 7.0f;
    pan.calculateMonophonicModulationValues (0, numSamples);
    EXPECT_EQ (pan.monoValues[0], 7.0f);
}

// Multiplying by 1 changes nothing, so in gain mode the chain does not ask this envelope for a
// block at all. Alone it leaves the voice with a constant, and beside an envelope of 0.5 the
// result is 0.5. In pitch mode the shortcut does not apply and the envelope is computed.
TEST_F (BufferedChain, AGainEnvelopeThatAlwaysGivesOneIsLeftOut)
{
    struct Case
    {
        const char* name;
        int mode;
        bool withOtherEnvelope;
        bool computed;      // the one-envelope was asked for its block
        bool hasBlock;      // the voice gets a block of values
        float value;
    };

    const Case cases[] = {
        { "gain, alone", Modulation::GainMode, false, false, false, 1.0f },
        { "gain, beside another", Modulation::GainMode, true, false, true, 0.5f },
        { "pitch, alone", Modulation::PitchMode, false, true, true, 1.0f }, // intensity 0: a factor of one
    };

    for (const auto& c : cases)
    {
        auto& chain = makeChain (c.mode);
        auto* one = add (chain, new OneEnvelope (&mc, "one", (Modulation::Mode) c.mode));

        if (c.withOtherEnvelope)
            add (chain, new ValueEnvelope (&mc, "half", (Modulation::Mode) c.mode, 0.5f));

        chain.startVoice (3);
        chain.calculateModulationValuesForCurrentVoice (3, 0, numSamples);

        // voicesAsked gets an entry for each block the envelope is asked to compute, so an empty
        // list proves that it was skipped.
        EXPECT_EQ (! one->voicesAsked.empty(), c.computed) << c.name;
        EXPECT_EQ (chain.currentVoiceData != nullptr, c.hasBlock) << c.name;
        const auto value = chain.currentVoiceData != nullptr ? chain.currentVoiceData[numSamples - 1] : chain.constantValue;
        EXPECT_NEAR (value, c.value, tolerance) << c.name;
    }
}

// Monophonic envelopes are computed in the monophonic step under voice index 0, polyphonic ones in
// the per-voice step under the index of the playing voice. Outside of these steps the index rests
// at -1, for the chain as well as for its envelopes.
TEST_F (BufferedChain, EnvelopesComputeWithTheirVoiceIndexSetOnlyWhileComputing)
{
    auto& chain = makeChain (0);
    auto* poly = add (chain, new ValueEnvelope (&mc, "poly", Modulation::GainMode, 0.5f));
    auto* mono = new ValueEnvelope (&mc, "mono", Modulation::GainMode, 0.5f);
    // Set before the envelope joins the chain. The assertion below makes sure the handler knows it
    // as monophonic; otherwise it would be computed with the voices and the test would check the
    // wrong path.
    mono->setInternalAttribute (EnvelopeModulator::Monophonic, 1.0f);
    add (chain, mono);
    ASSERT_TRUE (chain.getChain()->getModulatorHandler().hasMonoEnvelopes);

    chain.startVoice (7);
    chain.calculateMonophonicModulationValues (0, numSamples);
    chain.calculateModulationValuesForCurrentVoice (7, 0, numSamples);

    // Comparing the whole list also shows that each envelope was asked exactly once, and that
    // playing voice 7 did not make the monophonic one run for index 7.
    EXPECT_EQ (mono->voicesAsked, std::vector<int> { 0 });
    EXPECT_EQ (poly->voicesAsked, std::vector<int> { 7 });
    EXPECT_EQ (mono->getCurrentVoice(), -1);
    EXPECT_EQ (poly->getCurrentVoice(), -1);
    EXPECT_EQ (chain.getChain()->getCurrentVoice(), -1);
    // Both results meet in the voice's buffer: 0.5 * 0.5.
    EXPECT_NEAR (chain.currentVoiceData[0], 0.25f, tolerance);
}

// In gain mode the start value is 0.8 * 0.5 = 0.4. In pitch mode it is the monophonic 1.5 alone,
// while the voice constant still holds the voice-start factor 2^0.5. A maintainer must keep the
// two apart: lastVoiceValues takes in the monophonic part, voiceConstants does not.
TEST_F (BufferedChain, StartValuesCombineTheLastMonophonicConstant)
{
    struct Case
    {
        int mode;
        float lastMonophonicConstant;
        float expectedStartValue, expectedConstant;
    };

    // Voice-start 0.5 at full intensity, unipolar; the chain's start value holds
    // the voice-start value in gain mode only.
    for (const auto& c : std::vector<Case> { { 0, 0.8f, 0.4f, 0.5f }, { 1, 1.5f, 1.5f, std::sqrt (2.0f) } })
    {
        auto& chain = makeChain (c.mode);
        auto* vs = add (chain, new SetVoiceStart (&mc, "vs", (Modulation::Mode) c.mode, 0.5f));
        vs->setIsBipolar (false);
        vs->setIntensity (1.0f);
        // Gives the chain a monophonic part. Its output of 0 does not enter the results, because
        // the monophonic step is not run here.
        add (chain, new BlockTimeVariant (&mc, "tv", (Modulation::Mode) c.mode, [] (int) { return 0.0f; }));

        // Stands in for the result of an earlier block and has to be set before startVoice, which
        // reads it.
        chain.lastMonophonicConstant = c.lastMonophonicConstant;
        chain.getChain()->handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
        chain.startVoice (3);

        EXPECT_NEAR (chain.lastVoiceValues[3], c.expectedStartValue, tolerance) << "mode " << c.mode;
        EXPECT_NEAR (chain.voiceConstants[3], c.expectedConstant, tolerance) << "mode " << c.mode;
        EXPECT_NEAR (chain.lastVoiceConstant, c.expectedConstant, tolerance) << "mode " << c.mode;
        EXPECT_NEAR (chain.constantValue, c.expectedConstant, tolerance) << "mode " << c.mode;
    }
}

// A block becomes a constant when its range is below 0.001 and the voice's previous value lies
// within that range, ends included. For 0.5 to 0.5009 the range is 0.0009, so a previous 0.5005 or
// 0.5009 passes and 0.6 does not. A flat block at 0.7 after 0.5 keeps its buffer, because the
// previous value lies outside.
TEST_F (BufferedChain, ConstantReductionAtItsThreshold)
{
    struct Case
    {
        const char* name;
        float first, last;   ///< the block runs linearly from first to last
        float previousValue; ///< the value the voice had
        bool constant;
    };

    const std::vector<Case> cases = {
        { "flat block at the previous value", 0.5f, 0.5f, 0.5f, true },
        { "range below 0.001 around the previous value", 0.5f, 0.5009f, 0.5005f, true },
        { "previous value equal to the maximum", 0.5f, 0.5009f, 0.5009f, true },
        { "previous value outside the range", 0.5f, 0.5009f, 0.6f, false },
        { "range of 0.001 or more", 0.5f, 0.5011f, 0.5f, false },
        { "flat block away from the previous value", 0.7f, 0.7f, 0.5f, false },
    };

    for (const auto& c : cases)
    {
        auto& chain = makeChain (0);
        // Opts in to the reduction, which is off for a new chain.
        chain.allowModificationOfVoiceValues = true;

        // Dividing by numSamples - 1 makes the ramp reach its end at the last sample: k = 15 gives
        // 15 / 15.
        for (int k = 0; k < numSamples; ++k)
            chain.voiceValues[k] = c.first + (c.last - c.first) * (float) k / (float) (numSamples - 1);

        // Does by hand what the per-voice step does before the reduction: the buffer is filled,
        // the pointer is set and the voice's previous value is known.
        chain.currentVoiceData = chain.voiceValues;
        chain.lastVoiceValues[4] = c.previousValue;
        chain.applyConstantReduction (4, 0, numSamples);

        EXPECT_EQ (chain.currentVoiceData == nullptr, c.constant) << c.name;
        // A reduced block is represented by its first sample, which also becomes the voice's
        // previous value for the next block. A block that is kept leaves both fields as they were.
        EXPECT_EQ (chain.constantValue, c.constant ? c.first : 1.0f) << c.name;
        EXPECT_EQ (chain.lastVoiceValues[4], c.constant ? c.first : c.previousValue) << c.name;
    }

    // Without check-constant the buffer stays.
    auto& chain = makeChain (0);
    juce::FloatVectorOperations::fill (chain.voiceValues, 1.0f, numSamples);
    chain.currentVoiceData = chain.voiceValues;
    chain.applyConstantReduction (0, 0, numSamples);
    EXPECT_NE (chain.currentVoiceData, nullptr);
}

TEST_F (BufferedChain, AVoiceStartOnlyChainIsNeverEvaluatedPerBlock)
{
    owner = std::make_unique<ChainOwner> (&mc);
    // The third field makes this a voice-start chain, where the tests for ordinary chains pass 0;
    // the fourth is the mode.
    owner->chains.addChainInfo ({ owner.get(), "Start", 1, 0 });
    owner->chains.createChains();
    owner->chains.prepare (44100.0, 64);

    auto& chain = owner->chains[0];
    // Such a chain gets no sample storage even after prepare(), so its buffer pointers stay null
    // and must not be used.
    EXPECT_EQ (chain.allocatedSize, 0);
    EXPECT_EQ (chain.voiceValues, nullptr);
    EXPECT_TRUE (chain.getChain()->isVoiceStartChain);

    // A marker value: it survives both calls, so they return before touching the chain's results.
    chain.constantValue = 0.3f;
    chain.calculateMonophonicModulationValues (0, 64);
    chain.calculateModulationValuesForCurrentVoice (0, 0, 64);
    EXPECT_EQ (chain.constantValue, 0.3f);
    EXPECT_EQ (chain.currentVoiceData, nullptr);
}

// One allocation serves all three buffers. For a block of 100 it has 100 * 3 + 48 = 348 floats,
// and for 200 it has 648.
TEST_F (BufferedChain, StorageHoldsVoiceThenMonophonicThenScratchAlignedAndNeverShrinks)
{
    auto& chain = makeChain (0, 100);
    EXPECT_EQ (chain.allocatedSize, 100 * 3 + 48);

    // Every buffer has to start on a 16-byte boundary, which is why the order checks below use "at
    // least": padding may lie between two neighbours.
    for (auto* p : { chain.voiceValues, chain.monoValues, chain.scratchBuffer })
        EXPECT_EQ (reinterpret_cast<uintptr_t> (p) % 16, 0u);

    EXPECT_GE (chain.monoValues, chain.voiceValues + 100);
    EXPECT_GE (chain.scratchBuffer, chain.monoValues + 100);
    EXPECT_LE (chain.scratchBuffer + 100, chain.allocated.get() + chain.allocatedSize);

    // A smaller block keeps the storage, and blockSize stays at 100 too, so it gives the capacity
    // of the buffers and not the size passed to the latest prepare().
    owner->chains.prepare (44100.0, 50);
    EXPECT_EQ (chain.allocatedSize, 100 * 3 + 48);
    EXPECT_EQ (chain.blockSize, 100);

    owner->chains.prepare (44100.0, 200);
    EXPECT_EQ (chain.allocatedSize, 200 * 3 + 48);
    EXPECT_EQ (chain.blockSize, 200);
}

TEST_F (BufferedChain, NewChainsStartAtTheirModesNeutralValues)
{
    owner = std::make_unique<ChainOwner> (&mc);

    // The mode doubles as the index, since the chains are created in the order in which their
    // infos were added.
    for (int mode : { 0, 1, 2, 3 })
        owner->chains.addChainInfo ({ owner.get(), "Chain" + juce::String (mode), 0, mode });

    owner->chains.createChains();

    for (int mode : { 0, 1, 2, 3 })
    {
        const auto& c = owner->chains[mode];
        // Pan adds its sources and so starts from 0; the other modes multiply and start from 1.
        const auto neutral = mode == 2 ? 0.0f : 1.0f;
        EXPECT_EQ (c.neutralValue, neutral);
        EXPECT_EQ (c.lastMonophonicConstant, neutral);
        EXPECT_EQ (c.voiceConstants[255], neutral);
        EXPECT_EQ (c.lastVoiceValues[0], neutral);
        // The constant handed to voices starts at 1 in each mode, also for pan, where it differs
        // from the neutral value.
        EXPECT_EQ (c.constantValue, 1.0f);
        EXPECT_EQ (c.monophonicValue, 1.0f);
        EXPECT_FALSE (c.allowModificationOfVoiceValues);
        EXPECT_TRUE (c.includeMonophonicValues);
        EXPECT_TRUE (c.useMonophonicBufferDirectly);
        EXPECT_EQ (c.getChain()->getMode(), (Modulation::Mode) mode);
    }
}

// The display value is written during the per-voice step, and only for the voice that was started
// last, so several playing voices do not overwrite each other's value.
TEST_F (BufferedChain, TheDisplayFollowsTheLastStartedVoice)
{
    auto& chain = makeChain (2);
    auto* vs = add (chain, new SetVoiceStart (&mc, "vs", Modulation::PanMode, 0.5f));
    vs->setIsBipolar (false);
    vs->setIntensity (1.0f);

    chain.getChain()->handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
    chain.startVoice (1);
    chain.calculateModulationValuesForCurrentVoice (1, 0, numSamples);
    EXPECT_EQ (chain.getChain()->getDisplayValue (1), 0.75f); // pan 0.5 shown as 0.5 * 0.5 + 0.5

    // If voice 0 did reach the display, it would show 0 * 0.5 + 0.5 = 0.5.
    vs->setValueOfVoice (0, 0.0f);
    chain.calculateModulationValuesForCurrentVoice (0, 0, numSamples);
    EXPECT_EQ (chain.getChain()->getDisplayValue (1), 0.75f); // voice 0 was not the last started
}

TEST_F (BufferedChain, AChainEmptiedWhileAVoicePlaysHandsItOneAndShowsIt)
{
    // The extra and pitch chains are mostly empty and are asked for every voice
    // of every block; what they hand over must be what a full evaluation gives.
    for (int mode : { 0, 2 })
    {
        auto& chain = makeChain (mode);
        auto* vs = add (chain, new SetVoiceStart (&mc, "vs", (Modulation::Mode) mode, 0.5f));
        vs->setIsBipolar (false);
        vs->setIntensity (1.0f);

        chain.getChain()->handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
        chain.startVoice (3);
        chain.calculateModulationValuesForCurrentVoice (3, 0, numSamples);
        ASSERT_EQ (chain.constantValue, 0.5f) << "mode " << mode;

        // Voice 3 still has 0.5 stored as its constant at this point. A shortcut for empty chains
        // that skipped the update would go on handing out that old value.
        chain.getChain()->getHandler()->remove (vs);
        chain.calculateModulationValuesForCurrentVoice (3, 0, numSamples);

        EXPECT_EQ (chain.currentVoiceData, nullptr) << "mode " << mode;
        EXPECT_EQ (chain.constantValue, 1.0f) << "mode " << mode;
        EXPECT_EQ (chain.getConstantVoiceValue (3), 1.0f) << "mode " << mode;
        EXPECT_EQ (chain.getChain()->getDisplayValue (1), 1.0f) << "mode " << mode; // pan's 1 shows as 1 * 0.5 + 0.5
    }
}

// The work is split as in playback: the monophonic step once per segment of 128 samples, followed
// by all eight voices. The envelope is asked 4 * 8 = 32 times, which fits into the 64 entries
// reserved above.
TEST_F (BufferedChain, EvaluationDoesNotAllocate)
{
    auto& chain = makeChain (1, 512);
    add (chain, new SetVoiceStart (&mc, "vs", Modulation::PitchMode, 0.5f))->setIntensity (1.0f);
    add (chain, new BlockTimeVariant (&mc, "tv", Modulation::PitchMode, [] (int k) { return (float) (k % 7) / 7.0f; }))->setIntensity (1.0f);
    auto* env = add (chain, new ValueEnvelope (&mc, "env", Modulation::PitchMode, 0.5f));
    env->setIntensity (1.0f);
    env->voicesAsked.reserve (64); // the test envelope's own record
    chain.allowModificationOfVoiceValues = true;

    for (int v = 0; v < 8; ++v)
        chain.startVoice (v);

    // Counts from here on, after modulators, storage and voice starts are in place.
    ScopedAllocationCounter counter;

    for (int segment = 0; segment < 4; ++segment)
    {
        chain.calculateMonophonicModulationValues (segment * 128, 128);

        for (int v = 0; v < 8; ++v)
        {
            chain.calculateModulationValuesForCurrentVoice (v, segment * 128, 128);
            chain.applyConstantReduction (v, segment * 128, 128);
        }
    }

    EXPECT_EQ (counter.getNumAllocations(), 0u);
}

// The modulator has eight slots, indices 0 to 7. An index outside of them must neither be written
// nor read from the array, and it reads as the neutral factor 1.
TEST (VoiceStartModulator, AVoiceBeyondItsSlotsIsIgnoredAndReadsOne)
{
    MainController mc;

    struct EightVoices : public VoiceStartModulator
    {
        // Modulation is a virtual base, so the most derived class has to construct it itself. The
        // 8 is the number of voice slots.
        explicit EightVoices (MainController* c) : Modulation (GainMode), VoiceStartModulator (c, "eight", 8) {}
        juce::Identifier getType() const override { return "EightVoices"; }
        float calculateVoiceStartValue (const TaivEvent&) override { return 0.25f; }
    } m (&mc);

    m.handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
    EXPECT_EQ (m.startVoice (7), 0.25f);
    // The return value comes from the note-on and not from a slot, so even a voice without one
    // gets 0.25 here; it is just not stored.
    EXPECT_EQ (m.startVoice (255), 0.25f);
    EXPECT_EQ (m.getVoiceStartValue (7), 0.25f);
    EXPECT_EQ (m.getVoiceStartValue (255), 1.0f);
    EXPECT_EQ (m.getVoiceStartValue (-1), 1.0f);

    m.stopVoice (255);
    m.stopVoice (7);
    // A stopped voice's slot is set to -1, which marks it as unused.
    EXPECT_EQ (m.getVoiceStartValue (7), -1.0f);
}

TEST_F (BufferedChain, AnAttachedPlotterGetsEveryBlockOfTheChain)
{
    auto& chain = makeChain (0);
    auto* env = add (chain, new ValueEnvelope (&mc, "env", Modulation::GainMode, 0.5f));
    env->setIsBipolar (false);
    env->voicesAsked.reserve (64); // the test envelope's own record

    PlotterQueue::Ptr plotter (new PlotterQueue());
    chain.getChain()->setPlotter (plotter.get());
    EXPECT_EQ (plotter->getDisplayMode(), 0);

    chain.getChain()->handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
    chain.startVoice (0);
    chain.calculateMonophonicModulationValues (0, numSamples);

    {
        // The block is handed to the queue inside this call, so the scope covers that path as
        // well.
        ScopedAllocationCounter counter;
        chain.calculateModulationValuesForCurrentVoice (0, 0, numSamples);
        EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    }

    float out[64] = {};
    // There is room for 64 values but only one block was written. Popping all of it leaves the
    // queue empty, so the next pop sees the next block alone.
    ASSERT_EQ (plotter->pop (out, 64), numSamples);
    EXPECT_NEAR (out[numSamples - 1], readVoice (chain, numSamples - 1).value, tolerance);

    // A constant block arrives as that many constants.
    chain.getChain()->setBypassed (true, juce::dontSendNotification);
    chain.calculateModulationValuesForCurrentVoice (0, 0, numSamples);
    ASSERT_EQ (plotter->pop (out, 64), numSamples);
    EXPECT_EQ (out[0], 1.0f);

    // Disconnected, nothing more arrives, and the queue outlives its other owner.
    chain.getChain()->setPlotter (nullptr);
    auto* raw = plotter.get();
    plotter = nullptr;
    chain.calculateModulationValuesForCurrentVoice (0, 0, numSamples);
    EXPECT_EQ (chain.getChain()->getPlotter(), nullptr);
    juce::ignoreUnused (raw);
}

// Mode 3 shares the display mode of gain, in line with both being multiplied.
TEST_F (BufferedChain, ThePlotterModeFollowsTheModulationMode)
{
    struct Case
    {
        int mode, plotterMode;
    };

    for (const auto& c : { Case { 0, 0 }, Case { 1, 1 }, Case { 2, 2 }, Case { 3, 0 } })
    {
        auto& chain = makeChain (c.mode);
        PlotterQueue::Ptr plotter (new PlotterQueue());
        chain.getChain()->setPlotter (plotter.get());
        EXPECT_EQ (plotter->getDisplayMode(), c.plotterMode) << c.mode;
        chain.getChain()->setPlotter (nullptr);
    }
}
