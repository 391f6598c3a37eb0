/*
 * Turns the modulators behind each modulated quantity into one constant or a block of samples for
 * a voice. createChains builds an entry per description and prepare sizes its buffers; in each
 * block the monophonic values come first, because the voice pass mixes them in. That pass leaves
 * either currentVoiceData pointing at samples, or null there and a constantValue for the whole
 * segment. Entries backed by a ModulatorChain are computed here from its modulator lists, others
 * through ModulationValueSource. The voices of an entry share its buffers, so one voice's result
 * must be used before the next is calculated.
 */
#include "modules/ModulationChainList.h"

#include "modules/ModulatorChain.h"
#include "modules/ModulatorChainFactoryType.h"

#include <cmath>

namespace taiv
{

namespace
{
/** The modulator chain of the module tree behind one modulated quantity. */
class ModulatorChainSource : public ModulationValueSource
{
public:
    explicit ModulatorChainSource (const ModulationChainList::ChainDescription& d)
        : chain (std::make_unique<ModulatorChain> (d.owner != nullptr ? d.owner->getMainController() : nullptr, d.id,
                                                   d.owner != nullptr ? d.owner->getVoiceAmount() : 1,
                                                   (Modulation::Mode) d.mode, d.owner))
    {
        // Type 1 is the voice-start kind: it gets the matching factory here and no sample buffers
        // in prepare, as it yields just a start value per voice.
        if (d.type == 1)
        {
            chain->isVoiceStartChain = true;
            chain->setFactoryType (new VoiceStartModulatorFactoryType (chain->getVoiceAmount(), d.mode, chain.get()));
        }
    }

    bool isBypassed() const override { return chain->isBypassed(); }
    bool hasAnyMods() const override { return handler().hasAnyMods; }
    bool hasVoiceStartModsOrEnvelopes() const override { return handler().hasVoiceStartMods || handler().hasEnvelopes || handler().hasMonoEnvelopes; }
    bool hasEnvelopes() const override { return handler().hasEnvelopes || handler().hasMonoEnvelopes; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override { chain->prepareToPlay (sampleRate, samplesPerBlock); }
    void handleEvent (const TaivEvent& e) override { chain->handleEvent (e); }
    float startVoice (int voiceIndex) override { return chain->startVoice (voiceIndex); }
    void stopVoice (int voiceIndex) override { chain->stopVoice (voiceIndex); }
    void reset (int voiceIndex) override { chain->reset (voiceIndex); }

    // Reports only the constant part and leaves the buffer untouched. When there are samples to
    // fill, BufferedModulatorChain reads the modulators of this source's chain itself.
    bool calculateVoiceValues (int voiceIndex, float*, int, int, float& constantValue) override
    {
        constantValue = handler().hasVoiceStartMods ? chain->getConstantVoiceValue (voiceIndex) : 1.0f;
        return false;
    }

    Processor* getChainProcessor() override { return chain.get(); }

private:
    const ModulatorChain::ModulatorChainHandler& handler() const { return chain->getModulatorHandler(); }

    std::unique_ptr<ModulatorChain> chain;
};

/** Where modulators and chains post the value their display shows. */
constexpr int displayValueIndex = 1;

// Keeps the per-voice arrays in bounds: -1 uses slot 0, and an index past the end shares the last
// slot.
int clampVoice (int voiceIndex) noexcept
{
    return juce::jlimit (0, BufferedModulatorChain::numVoiceValues - 1, voiceIndex);
}
} // namespace

//==============================================================================
BufferedModulatorChain::BufferedModulatorChain()
{
    for (int i = 0; i < numVoiceValues; ++i)
        voiceConstants[i] = lastVoiceValues[i] = neutralValue;
}

void BufferedModulatorChain::prepare (double sampleRate, int samplesPerBlock)
{
    if (chain != nullptr)
        chain->prepareToPlay (sampleRate, samplesPerBlock);

    if (type != 1 && samplesPerBlock > 0)
        prepareBuffers (samplesPerBlock);
}

void BufferedModulatorChain::prepareBuffers (int samplesPerBlock)
{
    // Three blocks plus room for alignment: 512 samples need 1584 floats. Rounding up to 16 bytes
    // skips at most three floats each time, so nine of the 48 spare ones.
    const auto needed = samplesPerBlock * 3 + 48;

    // The allocation only grows. After a smaller request blockSize keeps the larger value, so the
    // three buffers stay where they were.
    if (allocatedSize < needed)
    {
        blockSize = samplesPerBlock;
        allocated.calloc ((size_t) needed);
        allocatedSize = needed;
    }

    auto align = [] (float* p)
    {
        return reinterpret_cast<float*> ((reinterpret_cast<uintptr_t> (p) + 15) & ~(uintptr_t) 15);
    };

    voiceValues = align (allocated.get());
    monoValues = align (voiceValues + blockSize);
    scratchBuffer = align (monoValues + blockSize);
}

float BufferedModulatorChain::startVoice (int voiceIndex)
{
    if (modulatorChain != nullptr)
        return startChainVoice (voiceIndex);

    const auto v = chain != nullptr && ! chain->isBypassed() ? chain->startVoice (voiceIndex) : 1.0f;

    // An index out of range still gets its value returned but nothing is stored, whereas
    // startChainVoice clamps the index.
    if (juce::isPositiveAndBelow (voiceIndex, numVoiceValues))
        voiceConstants[voiceIndex] = lastVoiceValues[voiceIndex] = v;

    return v;
}

// Has to run before the voices of the same segment are calculated, since they read monoValues.
// Positions count from the start of the block, so a segment writes from startSample on.
void BufferedModulatorChain::calculateMonophonicModulationValues (int startSample, int numSamples)
{
    if (type == 1 || chain == nullptr || chain->isBypassed() || monoValues == nullptr || numSamples <= 0)
        return;

    if (modulatorChain != nullptr)
    {
        calculateChainMonophonicValues (startSample, numSamples);
        return;
    }

    // When the source returns false, monophonicValue keeps its previous value.
    if (chain->calculateMonophonicValues (monoValues, startSample, numSamples))
        monophonicValue = monoValues[startSample];
}

void BufferedModulatorChain::calculateModulationValuesForCurrentVoice (int voiceIndex, int startSample, int numSamples)
{
    if (type == 1)
        return;

    // Without buffers or samples a chain-backed entry falls through to the code below, which then
    // settles on a constant.
    if (modulatorChain != nullptr && voiceValues != nullptr && numSamples > 0)
    {
        // An empty or bypassed chain (mostly the pitch and extra chains) gives
        // every voice 1; it is asked for every voice of every block.
        if (modulatorChain->isBypassed() || ! modulatorChain->getModulatorHandler().hasAnyMods)
        {
            currentVoiceData = nullptr;
            setVoiceConstant (voiceIndex, 1.0f);
            updateDisplayValue (voiceIndex, startSample);
        }
        else
        {
            calculateChainVoiceValues (voiceIndex, startSample, numSamples);
        }

        // A plotter attached to the chain sees the block's raw values.
        if (modulatorChain->getPlotter() != nullptr)
        {
            if (currentVoiceData != nullptr)
                modulatorChain->feedPlotter (currentVoiceData + startSample, numSamples);
            else
                modulatorChain->feedPlotterConstant (constantValue, numSamples);
        }

        return;
    }

    if (chain == nullptr || chain->isBypassed() || ! chain->hasAnyMods() || voiceValues == nullptr)
    {
        currentVoiceData = nullptr;
        constantValue = 1.0f;
        return;
    }

    float c = 1.0f;

    // True means the samples are in voiceValues; false means that c alone holds for the segment.
    if (chain->calculateVoiceValues (voiceIndex, voiceValues, startSample, numSamples, c))
    {
        currentVoiceData = voiceValues;
    }
    else
    {
        currentVoiceData = nullptr;
        constantValue = c;
    }
}

// Replaces a nearly flat segment by its first sample, so that the voice can be scaled by one
// number. The result true means that the segment was examined, not that it was reduced;
// currentVoiceData tells which.
bool BufferedModulatorChain::applyConstantReduction (int voiceIndex, int startSample, int numSamples) noexcept
{
    if (! allowModificationOfVoiceValues || currentVoiceData == nullptr || numSamples <= 0)
        return false;

    const auto range = juce::FloatVectorOperations::findMinAndMax (currentVoiceData + startSample, numSamples);
    auto& previous = lastVoiceValues[clampVoice (voiceIndex)];
    // A flat segment needs the second comparison: at a steady 0.5 both ends are 0.5, so the
    // half-open test fails even for a previous value of 0.5.
    const auto previousInRange = (range.getStart() <= previous && previous < range.getEnd()) || previous == range.getEnd();

    // A small spread is not enough. A segment steady at 0.5 after a previous value of 0.8 keeps
    // its samples.
    if (range.getLength() < 0.001f && previousInRange)
    {
        previous = currentVoiceData[startSample];
        constantValue = previous;
        currentVoiceData = nullptr;
    }
    else
    {
        // Samples from the chain path already contain the voice-start constant; left in
        // constantValue it would count twice for a reader that applies both.
        constantValue = 1.0f;
    }

    return true;
}

//==============================================================================
float BufferedModulatorChain::startChainVoice (int voiceIndex)
{
    auto& c = *modulatorChain;
    const auto& h = c.getModulatorHandler();
    const bool additive = mode == ModulationChainList::PanMode;

    auto combine = [additive] (float a, float b) { return additive ? a + b : a * b; };

    float v = 1.0f;

    if (! c.isBypassed())
    {
        // Pan values are added to a base of 1, hence the extra 1 here: a monophonic 0.3 and a
        // voice start of 0.2 give 1.5. The other modes multiply, so 0.5 and 0.8 give 0.4.
        if (includeMonophonicValues && (h.hasTimeVariantMods || h.hasMonoEnvelopes))
            v = lastMonophonicConstant + (additive ? 1.0f : 0.0f);

        if (h.hasVoiceStartMods || h.hasEnvelopes || h.hasMonoEnvelopes)
            v = combine (v, c.startVoice (voiceIndex));
    }

    v = combine (v, c.getMonophonicStartValue());

    // Stores the new voice's own constant as the ramp's starting point, so that its first segment
    // does not glide from the value of the voice that used this slot before.
    setVoiceConstant (voiceIndex, c.getConstantVoiceValue (voiceIndex));
    lastVoiceValues[clampVoice (voiceIndex)] = v;
    return v;
}

void BufferedModulatorChain::calculateChainMonophonicValues (int startSample, int numSamples)
{
    const auto& h = modulatorChain->getModulatorHandler();

    // monoValues keeps its old contents here. The voice pass tests the same two flags before it
    // reads them.
    if (! h.hasTimeVariantMods && ! h.hasMonoEnvelopes)
        return;

    jassert (startSample + numSamples <= blockSize);

    juce::FloatVectorOperations::fill (monoValues + startSample, neutralValue, numSamples);

    // All modulators share scratchBuffer, so each one is calculated and applied to monoValues
    // before the next begins. The display gets the combined result so far, not the modulator's own
    // value.
    h.timeVariantList.forEach ([&] (Modulator* m)
    {
        auto* tv = static_cast<TimeVariantModulator*> (m);
        tv->setOutputBuffer (scratchBuffer, startSample + numSamples);
        tv->calculateBlock (startSample, numSamples);
        tv->applyTimeModulation (monoValues, startSample, numSamples);
        tv->setDisplayValue (displayValueIndex, monoValues[startSample]);
    });

    // Monophonic envelopes run as voice 0 whichever voices are sounding, and go back to -1
    // afterwards.
    h.monoEnvelopeList.forEach ([&] (Modulator* m)
    {
        auto* env = static_cast<EnvelopeModulator*> (m);
        env->setCurrentVoice (0);
        env->setOutputBuffer (scratchBuffer, startSample + numSamples);
        env->calculateBlock (startSample, numSamples);
        env->applyTimeModulation (monoValues, startSample, numSamples);
        env->setDisplayValue (displayValueIndex, monoValues[startSample]);
        env->setCurrentVoice (-1);
    });

    monophonicValue = monoValues[startSample];
}

void BufferedModulatorChain::calculateChainVoiceValues (int voiceIndex, int startSample, int numSamples)
{
    auto& c = *modulatorChain;
    const auto& h = c.getModulatorHandler();

    jassert (startSample + numSamples <= blockSize);

    // Selected for the whole calculation and set back to -1 on the last line, so no branch in
    // between may return early.
    c.setCurrentVoice (voiceIndex);

    if (c.isBypassed())
    {
        currentVoiceData = nullptr;
        setVoiceConstant (voiceIndex, 1.0f);
    }
    else
    {
        const bool useMono = includeMonophonicValues && (h.hasTimeVariantMods || h.hasMonoEnvelopes);

        if (! h.hasVoiceStartMods && ! h.hasEnvelopes)
        {
            if (useMono)
            {
                setVoiceConstant (voiceIndex, neutralValue);

                // Sharing monoValues saves a copy, but all voices then read the same samples. The
                // copy lets one voice's values be changed without touching those of the others.
                if (useMonophonicBufferDirectly)
                {
                    currentVoiceData = monoValues;
                }
                else
                {
                    juce::FloatVectorOperations::copy (voiceValues + startSample, monoValues + startSample, numSamples);
                    currentVoiceData = voiceValues;
                }
            }
            else
            {
                currentVoiceData = nullptr;
                setVoiceConstant (voiceIndex, 1.0f);
            }
        }
        else
        {
            const auto target = c.getConstantVoiceValue (voiceIndex);
            // Read before setVoiceConstant below overwrites the slot; otherwise previous would
            // equal target and no ramp could start.
            const auto previous = voiceConstants[clampVoice (voiceIndex)];
            auto* values = voiceValues + startSample;

            // A voice-start value that moved is ramped over the segment instead of jumping.
            const bool ramped = std::abs (previous - target) > 0.01f;

            // A gain times one is the same gain: such envelopes are left out.
            const bool leavesOutOnes = mode == ModulationChainList::GainMode;

            auto envelopeWrites = [leavesOutOnes] (Modulator* m)
            {
                return ! (leavesOutOnes && static_cast<EnvelopeModulator*> (m)->alwaysGivesOne());
            };

            // False when there are no envelopes, or in gain mode when all of them give one. Such
            // envelopes still lead to a block of samples if the voice-start value is ramped.
            const bool envelopesWrite = h.hasEnvelopes && ! (leavesOutOnes && h.allEnvelopesGiveOne);

            setVoiceConstant (voiceIndex, target);

            // Only envelopes carry a ramp into the voice; without them it takes the constant.
            if (! envelopesWrite && ! useMono && ! (h.hasEnvelopes && ramped))
            {
                // The voice is scaled by its constant; no block of values.
                currentVoiceData = nullptr;
            }
            else
            {
                if (! ramped)
                {
                    juce::FloatVectorOperations::fill (values, target, numSamples);
                }
                else
                {
                    // The ramp begins at the old value and stops one step short of the new one:
                    // from 0.2 to 1.0 over four samples it gives 0.2, 0.4, 0.6 and 0.8, and the
                    // next segment continues at 1.0.
                    const auto step = (target - previous) / (float) numSamples;

                    for (int k = 0; k < numSamples; ++k)
                        values[k] = previous + (float) k * step;
                }

                if (envelopesWrite)
                {
                    h.envelopeList.forEach ([&] (Modulator* m)
                    {
                        // Leaves out this envelope only and goes on with the next; its block is
                        // not calculated either.
                        if (! envelopeWrites (m))
                            return;

                        auto* env = static_cast<EnvelopeModulator*> (m);
                        env->setCurrentVoice (voiceIndex);
                        env->setOutputBuffer (scratchBuffer, startSample + numSamples);
                        env->calculateBlock (startSample, numSamples);
                        env->applyTimeModulation (voiceValues, startSample, numSamples);
                        env->setCurrentVoice (-1);
                    });
                }

                // Monophonic values are merged last, onto the voice-start values and envelopes
                // already in voiceValues.
                if (useMono)
                    combineMonophonicValues (startSample, numSamples);

                currentVoiceData = voiceValues;
            }
        }
    }

    // Needs currentVoiceData and constantValue of this segment, so it follows all the branches
    // above.
    updateDisplayValue (voiceIndex, startSample);
    c.setCurrentVoice (-1);
}

// Sets the value the voice reads now and, in voiceConstants, the one its next segment may ramp
// from.
void BufferedModulatorChain::setVoiceConstant (int voiceIndex, float value) noexcept
{
    lastVoiceConstant = value;
    voiceConstants[clampVoice (voiceIndex)] = value;
    constantValue = value;
}

// Pan offsets add up, while the other modes scale each other.
void BufferedModulatorChain::combineMonophonicValues (int startSample, int numSamples) noexcept
{
    if (mode == ModulationChainList::PanMode)
        juce::FloatVectorOperations::add (voiceValues + startSample, monoValues + startSample, numSamples);
    else
        juce::FloatVectorOperations::multiply (voiceValues + startSample, monoValues + startSample, numSamples);
}

void BufferedModulatorChain::updateDisplayValue (int voiceIndex, int startSample) noexcept
{
    auto& c = *modulatorChain;

    // Many voices can sound at once; only the one started last drives the display.
    if (c.getLastStartedVoice() != voiceIndex)
        return;

    auto v = currentVoiceData != nullptr ? currentVoiceData[startSample] : constantValue;

    // Maps pan from -1..1 to the display's 0..1, so that the centre, 0, shows as 0.5.
    if (mode == ModulationChainList::PanMode)
        v = v * 0.5f + 0.5f;

    c.setDisplayValue (displayValueIndex, v);
}

//==============================================================================
void ModulationChainList::createChains (std::function<std::unique_ptr<ModulationValueSource> (const ChainDescription&)> makeChain)
{
    // Call this after all descriptions are in. They are cleared at the end, so a later call would
    // count only those added since.
    numEntries = descriptions.size();
    built = true;

    if (numEntries == 0)
        return;

    entries.reset (new BufferedModulatorChain[(size_t) numEntries]);

    for (int i = 0; i < numEntries; ++i)
    {
        const auto& d = descriptions.getReference (i);
        auto& e = entries[i];

        e.chain = makeChain ? makeChain (d) : std::make_unique<ModulatorChainSource> (d);
        // Stays null if the source has no ModulatorChain behind it; the entry then works through
        // the source's virtual methods. The pointer does not own the chain, which lives as long as
        // the source in e.chain.
        e.modulatorChain = e.chain != nullptr ? dynamic_cast<ModulatorChain*> (e.chain->getChainProcessor()) : nullptr;

        e.type = d.type;
        e.mode = d.mode;
        e.neutralValue = getNeutralValue (d.mode);
        e.lastMonophonicConstant = e.neutralValue;

        // Repeats what the constructor did, as the neutral value depends on the mode, which is
        // known only now.
        for (int v = 0; v < BufferedModulatorChain::numVoiceValues; ++v)
            e.voiceConstants[v] = e.lastVoiceValues[v] = e.neutralValue;
    }

    descriptions.clear();
    descriptions.minimiseStorageOverheads();
}

void ModulationChainList::prepare (double sampleRate, int samplesPerBlock, bool withValueBuffers)
{
    for (auto& e : *this)
    {
        // Without value buffers only the sources are prepared. An entry that never had buffers
        // then skips the monophonic pass and gives every voice a constant 1 in the voice pass,
        // while startVoice works as usual.
        if (withValueBuffers)
            e.prepare (sampleRate, samplesPerBlock);
        else if (e.chain != nullptr)
            e.chain->prepareToPlay (sampleRate, samplesPerBlock);
    }
}

} // namespace taiv
