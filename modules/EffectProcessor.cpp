/*
 * Evaluates an effect's modulation chains for a block and passes the audio to the effect's own
 * applyEffect. The base class prepares the chains, forwards events and voice starts to them and
 * judges silence. A master effect computes its chains in renderAllChains and its audio in
 * renderWholeBuffer, where the soft-bypass state chooses between skipping, plain processing and a
 * fade. Voice effects evaluate the chains per voice and monophonic ones once per call, and both
 * process the audio in short pieces. prepareToPlay comes before rendering, as it sets up the chain
 * buffers and the fade length.
 */
#include "modules/EffectProcessor.h"

#include "core/platform/CodeLayout.h"
#include "modules/ModulatorSynth.h"
#include "modules/SendContainer.h"

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace taiv
{

EffectProcessor::EffectProcessor (MainControllerBase* mc, const juce::String& id, int numVoices)
    : Processor (mc, id, numVoices)
{
}

EffectProcessor::~EffectProcessor() = default;

void EffectProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (sampleRate, samplesPerBlock);

    // Cleared first, because the effect may have been moved since the last call.
    inSendContainer = false;

    for (auto* p = getParent(); p != nullptr; p = p->getParent())
    {
        // Only the nearest sound generator above counts; the search ends there whether or not it
        // is a send container. The fade in renderWholeBuffer depends on the result.
        if (dynamic_cast<ModulatorSynth*> (p) != nullptr)
        {
            inSendContainer = dynamic_cast<SendContainer*> (p) != nullptr;
            break;
        }
    }

    for (auto& c : modChains)
    {
        if (c.chain != nullptr)
            c.chain->prepareToPlay (sampleRate, samplesPerBlock);

        if (c.type != 1 && samplesPerBlock > 0)
            c.prepareBuffers (samplesPerBlock);
    }
}

void EffectProcessor::handleEvent (TaivEvent& e)
{
    for (auto& c : modChains)
        if (c.chain != nullptr && ! c.chain->isBypassed() && c.chain->hasAnyMods())
            c.chain->handleEvent (e);
}

// Tells whether a stereo block counts as silent. The samples before left's next 16-byte boundary
// are compared one by one, the rest as sums of squares over groups of four. In a group, one sample
// of 0.02 is enough to count as signal (0.0004 is above 0.0001), while four of 0.004 are not
// (0.000064).
bool EffectProcessor::isSilent (const float* left, const float* right, int numSamples) noexcept
{
    constexpr float singleThreshold = 0.001f;
    constexpr float groupThreshold = 0.0001f;

    // An address ending in 8 gives 8 / 4 = 2, so two samples lead up to the boundary. Only left is
    // aligned this way; right may lie anywhere, which is why both are loaded unaligned below.
    const auto misalignment = (int) ((reinterpret_cast<uintptr_t> (left) & 15) / sizeof (float));
    const auto numLeading = juce::jmin (numSamples, misalignment == 0 ? 0 : 4 - misalignment);

    for (int i = 0; i < numLeading; ++i)
        if (std::abs (left[i]) > singleThreshold || std::abs (right[i]) > singleThreshold)
            return false;

    const auto remaining = numSamples - numLeading;

    if (remaining < 5)
        return true;

    // The last one to four samples stay outside the groups: 512 aligned samples give 511 / 4 = 127
    // groups, which cover 508.
    const auto numGroups = (remaining - 1) / 4;

    for (int g = 0; g < numGroups; ++g)
    {
        const auto start = numLeading + g * 4;

       #if defined(__SSE2__)
        // The four larger squares at once (max (r², l²) picks as jmax (l², r²)
        // does, NaN included), summed in the scalar loop's order.
        const auto ls = _mm_loadu_ps (left + start);
        const auto rs = _mm_loadu_ps (right + start);
        const auto m = _mm_max_ps (_mm_mul_ps (rs, rs), _mm_mul_ps (ls, ls));
        auto sum = _mm_cvtss_f32 (m);
        sum += _mm_cvtss_f32 (_mm_shuffle_ps (m, m, 1));
        sum += _mm_cvtss_f32 (_mm_movehl_ps (m, m));
        sum += _mm_cvtss_f32 (_mm_shuffle_ps (m, m, 3));
       #else
        float sum = 0.0f;

        for (int i = start; i < start + 4; ++i)
            sum += juce::jmax (left[i] * left[i], right[i] * right[i]);
       #endif

        if (sum > groupThreshold)
            return false;
    }

    return true;
}

// Needs the chain's values for this block to be computed already. The flag is set only when the
// reduction succeeds and is otherwise left as it was.
void EffectProcessor::detectConstantBlock (BufferedModulatorChain& c, int voiceIndex, int startSample, int numSamples) noexcept
{
    if (c.applyConstantReduction (voiceIndex, startSample, numSamples))
        c.evaluatedThisBlock = true;
}

void EffectProcessor::computeChainsForVoice (int voiceIndex, int startSample, int numSamples) noexcept
{
    for (auto& c : modChains)
    {
        c.calculateModulationValuesForCurrentVoice (voiceIndex, startSample, numSamples);
        detectConstantBlock (c, voiceIndex, startSample, numSamples);
    }
}

// Out of line: most master effects have no chains and return before it.
TAIV_OUT_OF_LINE void EffectProcessor::computeMonophonicChains (int startSample, int numSamples)
{
    for (auto& c : modChains)
    {
        if (c.isBypassed() || ! c.hasAnyMods())
        {
            // An idle chain gets no data pointer and its neutral constant, so that nothing from an
            // earlier block is taken for this block's modulation.
            c.currentVoiceData = nullptr;
            c.constantValue = c.neutralValue;
            continue;
        }

        // The monophonic part comes first, then voice 0, the one voice index that effects without
        // voices of their own use throughout.
        c.calculateMonophonicModulationValues (startSample, numSamples);
        c.calculateModulationValuesForCurrentVoice (0, startSample, numSamples);
        detectConstantBlock (c, 0, startSample, numSamples);
    }
}

void EffectProcessor::startVoiceOfChains (int voiceIndex)
{
    for (auto& c : modChains)
        c.startVoice (voiceIndex);
}

void EffectProcessor::stopVoiceOfChains (int voiceIndex)
{
    for (auto& c : modChains)
        if (c.chain != nullptr && ! c.chain->isBypassed() && c.chain->hasVoiceStartModsOrEnvelopes())
            c.chain->stopVoice (voiceIndex);
}

void EffectProcessor::resetVoiceOfChains (int voiceIndex)
{
    for (auto& c : modChains)
    {
        // Narrower than stopVoiceOfChains: chains that hold only voice-start modulators are told
        // of a stop but are not reset.
        if (c.chain == nullptr || c.chain->isBypassed() || ! c.chain->hasEnvelopes())
            continue;

        c.chain->reset (voiceIndex);

        // The index is checked only for this write; the chain itself has been reset in either
        // case.
        if (juce::isPositiveAndBelow (voiceIndex, BufferedModulatorChain::numVoiceValues))
            c.lastVoiceValues[voiceIndex] = 0.0f;

        // computeMonophonicChains copies this value for idle chains, so it is put back to the one
        // that belongs to the chain's mode.
        c.neutralValue = ModulationChainList::getNeutralValue (c.mode);
    }
}

//==============================================================================
MasterEffectProcessor::MasterEffectProcessor (MainControllerBase* mc, const juce::String& id)
    : EffectProcessor (mc, id, 1)
{
    getMatrix().refreshConnectionRange();
    getMatrix().setNumAllowedConnections (2);
}

MasterEffectProcessor::~MasterEffectProcessor() = default;

juce::ValueTree MasterEffectProcessor::exportAsValueTree() const
{
    auto v = EffectProcessor::exportAsValueTree();
    v.addChild (getMatrix().exportAsValueTree(), -1, nullptr);
    return v;
}

void MasterEffectProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    EffectProcessor::restoreFromValueTree (v);

    const auto matrixState = v.getChildWithName ("RoutingMatrix");

    // A state without this child leaves the present routing as it is.
    if (matrixState.isValid())
        getMatrix().restoreFromValueTree (matrixState);
}

void MasterEffectProcessor::setBypassed (bool shouldBeBypassed, juce::NotificationType n)
{
    EffectProcessor::setBypassed (shouldBeBypassed, n);

    auto* mc = getMainController();
    // Without a controller there is no ramp and the switch takes effect at once.
    setSoftBypass (shouldBeBypassed, mc != nullptr && mc->shouldUseSoftBypassRamps());
}

void MasterEffectProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    EffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    if (sampleRate > 0.0 && samplesPerBlock > 0)
    {
        // The ramp advances one step per block, so its length is the number of blocks in a tenth
        // of a second: 48000 / 512 * 0.1 = 9.375 gives 9 steps. Very large blocks give 0, as with
        // 8192 at 48000.
        rampLength = (int) std::floor (sampleRate / samplesPerBlock * 0.1);
        softBypassRamp.reset (rampLength);
    }
}

juce::Path MasterEffectProcessor::getSymbol() const
{
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 10.0f, 2.0f);
    p.addRectangle (0.0f, 4.0f, 10.0f, 2.0f);
    p.addTriangle (3.0f, 8.0f, 7.0f, 8.0f, 5.0f, 10.0f);
    return p;
}

void MasterEffectProcessor::renderAllChains (juce::AudioBuffer<float>&, int startSample, int numSamples)
{
    // Most master effects have no chains: back before a frame for the loop is set up.
    if (modChains.size() == 0)
        return;

    computeMonophonicChains (startSample, numSamples);
}

void MasterEffectProcessor::updateSoftBypass()
{
    // Ramps only towards running; a bypassed effect is switched off without a fade.
    setSoftBypass (isBypassed(), ! isBypassed());
}

void MasterEffectProcessor::setSoftBypass (bool shouldBeSoftBypassed, bool useRamp)
{
    const auto target = shouldBeSoftBypassed ? 0.0f : 1.0f;
    const auto endState = shouldBeSoftBypassed ? FullyBypassed : Running;

    if (! useRamp)
    {
        softBypassState = endState;
        softBypassRamp.setCurrentAndTargetValue (target);
        return;
    }

    // An unchanged target is not set again, so a repeated call leaves a ramp under way alone.
    if (target != softBypassRamp.getTargetValue())
        softBypassRamp.setTargetValue (target);

    // The state stays at Fading until renderWholeBuffer sees the ramp end. Switching off a running
    // effect sets the target to 0 while the value is still 1, so the next blocks are faded.
    if (softBypassState != endState)
        softBypassState = Fading;

    // Must follow the step above: a ramp already at its target has nothing to fade, and Fading is
    // replaced by the end state at once.
    if (softBypassRamp.getCurrentValue() == target)
        softBypassState = endState;
}

// computeMonophonicChains evaluates voice 0, so starts, stops and resets must go to the same
// index.
void MasterEffectProcessor::startMonophonicVoice() { startVoiceOfChains (0); }
void MasterEffectProcessor::stopMonophonicVoice() { stopVoiceOfChains (0); }
void MasterEffectProcessor::resetMonophonicVoice() { resetVoiceOfChains (0); }

void MasterEffectProcessor::renderWholeBuffer (juce::AudioBuffer<float>& buffer)
{
    // The buffer is not touched, so the input passes through unchanged.
    if (softBypassState == FullyBypassed)
        return;

    // Each channel is loaded once, so the checks and the pointers below use the same numbers even
    // if the routing changes meanwhile.
    const auto l = leftSourceChannel.load (std::memory_order_relaxed);
    const auto r = rightSourceChannel.load (std::memory_order_relaxed);
    const auto numDestinations = getMatrix().getNumDestinationChannels();

    // A stereo block on its first pair (nearly every set-up) passes the checks below.
    const auto firstPairOfStereo = l == 0 && r == 1 && buffer.getNumChannels() == 2 && numDestinations >= 2;

    // The buffer's own channel count guards as well: a matrix restored with
    // channels the buffer does not have must not index past it.
    if (! firstPairOfStereo
        && (l == -1 || r == -1 || l >= numDestinations || r >= numDestinations
            || ! juce::isPositiveAndBelow (l, buffer.getNumChannels()) || ! juce::isPositiveAndBelow (r, buffer.getNumChannels())))
        return;

    const auto n = buffer.getNumSamples();

    const auto renderPair = [&] (juce::AudioBuffer<float>& stereo)
    {
        if (softBypassState == Running)
        {
            applyEffect (stereo, 0, n);
            tailing = ! isSilent (stereo.getReadPointer (0), stereo.getReadPointer (1), n);
            return;
        }

        // A bypass fade: a few blocks after a switch.
        [&] () TAIV_COLD
        {
            // The current value must be read before getNextValue moves the ramp on. In a linear
            // fade-out of 9 steps the first block goes from 1 to about 0.889, and its dry share
            // from 0 to about 0.111.
            auto previous = juce::jmin (1.0f, softBypassRamp.getCurrentValue());
            auto next = juce::jmax (0.0f, softBypassRamp.getNextValue());

            // In a send container, or without a large enough buffer, the effect's output is faded
            // alone and no dry signal is mixed in.
            const auto useDry = ! inSendContainer && softBypassBuffer != nullptr
                                && softBypassBuffer->getNumChannels() >= 2 && softBypassBuffer->getNumSamples() >= n;

            // The dry signal has to be saved before applyEffect, which works in place and
            // overwrites it.
            if (useDry)
                for (int c = 0; c < 2; ++c)
                    softBypassBuffer->copyFromWithRamp (c, 0, stereo.getReadPointer (c), n, 1.0f - previous, 1.0f - next);

            applyEffect (stereo, 0, n);
            // Measured before the gain ramp, so the fade itself does not make a sounding effect
            // look silent.
            tailing = ! isSilent (stereo.getReadPointer (0), stereo.getReadPointer (1), n);

            stereo.applyGainRamp (0, n, previous, next);

            if (useDry)
                for (int c = 0; c < 2; ++c)
                    stereo.addFrom (c, 0, *softBypassBuffer, c, 0, n);

            if (! softBypassRamp.isSmoothing())
            {
                // The finished ramp stands at 0 or 1, and the middle value tells the two apart
                // without an exact comparison. clearTail is called now because later blocks return
                // at the top while the effect is bypassed.
                if (next < 0.5f)
                {
                    clearTail();
                    softBypassState = FullyBypassed;
                }
                else
                {
                    softBypassState = Running;
                }
            }

            // Comes after the state change, so the last block of a fade-out already shows zero.
            if (softBypassState == FullyBypassed || stereo.hasBeenCleared())
            {
                displayValues[1] = displayValues[3] = 0.0f;
            }
            else
            {
                displayValues[1] = stereo.getMagnitude (0, 0, n);
                displayValues[3] = stereo.getMagnitude (1, 0, n);
            }
        }();
    };

    // A stereo block on its first pair goes as it is; any other pair through a
    // view of its two channels. Either starts marked as holding signal.
    if (firstPairOfStereo)
    {
        buffer.setNotClear();
        renderPair (buffer);
        return;
    }

    float* channels[2] = { buffer.getWritePointer (l), buffer.getWritePointer (r) };
    juce::AudioBuffer<float> stereo (channels, 2, n);
    renderPair (stereo);
}

//==============================================================================
VoiceEffectProcessor::VoiceEffectProcessor (MainControllerBase* mc, const juce::String& id, int numVoices)
    : EffectProcessor (mc, id, numVoices)
{
}

juce::Path VoiceEffectProcessor::getSymbol() const
{
    juce::Path p;
    for (int i = 0; i < 3; ++i)
        p.addEllipse ((float) i * 4.0f, 0.0f, 3.0f, 3.0f);
    p.addRectangle (0.0f, 5.0f, 11.0f, 2.0f);
    return p;
}

void VoiceEffectProcessor::renderMonophonicChains (int startSample, int numSamples)
{
    for (auto& c : modChains)
    {
        c.calculateMonophonicModulationValues (startSample, numSamples);

        // Voice 0 is evaluated here only when the effect runs once for all voices; otherwise
        // renderVoice evaluates each voice itself.
        if (renderPolyFxAsMono)
            c.calculateModulationValuesForCurrentVoice (0, startSample, numSamples);
    }
}

void VoiceEffectProcessor::renderVoice (int voiceIndex, juce::AudioBuffer<float>& voiceBuffer, int startSample, int numSamples)
{
    // The chains are computed for the whole range before it is cut up, so each piece finds its
    // modulation ready. Were pieceSize 64, 200 samples would make three full pieces and one of 8.
    computeChainsForVoice (voiceIndex, startSample, numSamples);

    auto start = startSample;
    auto remaining = numSamples;

    while (remaining >= pieceSize)
    {
        applyEffect (voiceIndex, voiceBuffer, start, pieceSize);
        start += pieceSize;
        remaining -= pieceSize;
    }

    if (remaining > 0)
        applyEffect (voiceIndex, voiceBuffer, start, remaining);

    // isSilent reads two channels, so a buffer with fewer leaves the flag alone. The whole range
    // is measured, not just the last piece.
    if (hasTail() && voiceBuffer.getNumChannels() >= 2)
        tailing = ! isSilent (voiceBuffer.getReadPointer (0, startSample), voiceBuffer.getReadPointer (1, startSample), numSamples);
}

void VoiceEffectProcessor::startVoice (int voiceIndex, const TaivEvent&) { startVoiceOfChains (voiceIndex); }
void VoiceEffectProcessor::stopVoice (int voiceIndex) { stopVoiceOfChains (voiceIndex); }
void VoiceEffectProcessor::reset (int voiceIndex) { resetVoiceOfChains (voiceIndex); }

//==============================================================================
MonophonicEffectProcessor::MonophonicEffectProcessor (MainControllerBase* mc, const juce::String& id, int numVoices)
    : EffectProcessor (mc, id, numVoices)
{
}

void MonophonicEffectProcessor::renderAllChains (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    computeMonophonicChains (startSample, numSamples);

    auto start = startSample;
    auto remaining = numSamples;

    // With no samples the loop does not run and applyEffect is not called.
    while (remaining > 0)
    {
        const auto num = juce::jmin (remaining, VoiceEffectProcessor::pieceSize);
        applyEffect (buffer, start, num);
        start += num;
        remaining -= num;
    }
}

// Voice 0 is used whatever number of voices the constructor was given, as the chains are evaluated
// for that index only.
void MonophonicEffectProcessor::startMonophonicVoice() { startVoiceOfChains (0); }
void MonophonicEffectProcessor::stopMonophonicVoice() { stopVoiceOfChains (0); }
void MonophonicEffectProcessor::resetMonophonicVoice() { resetVoiceOfChains (0); }

} // namespace taiv
