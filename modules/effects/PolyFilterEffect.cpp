/*
 * Filters polyphonic sound with one of two filter banks. With an active voice-start or envelope
 * modulator in any chain, every voice is filtered separately in applyEffect(); otherwise
 * applyEffect() only notes that voices are sounding and renderAllChains() filters their sum once.
 * Listeners on the modulation chains call updatePolyphony() when modules come or go, which
 * switches banks and copies the settings over. Both paths collect modulation through
 * fillModulation() and publish display factors as atomics, from which getCurrentCoefficients()
 * derives the response curve.
 */
#include "modules/effects/PolyFilterEffect.h"

#include "core/util/CheckedNumber.h"
#include "modules/ModulatorChain.h"
#include "modules/Modulators.h"
#include "core/util/ValueText.h"

namespace taiv
{

/** Hears one chain, so that a cleared chain is known without a module to go by. */
struct PolyFilterEffect::ChainListener : public Chain::Handler::Listener
{
    ChainListener (PolyFilterEffect& o, Chain::Handler& h) : owner (o), handler (h) { handler.addListener (this); }
    ~ChainListener() override { handler.removeListener (this); }

    void processorChanged (EventType type, Processor* p) override
    {
        // Removal and clearing are told before the modules leave.
        excluded = type == ProcessorRemoved ? p : nullptr;
        clearing = type == ChainCleared;
        owner.updatePolyphony();
        // The two marks describe only the event being handled. Left set, they would make a later
        // count skip a module or a whole chain that is really there.
        excluded = nullptr;
        clearing = false;
    }

    PolyFilterEffect& owner;
    Chain::Handler& handler;
    Processor* excluded = nullptr;
    bool clearing = false;
};

PolyFilterEffect::PolyFilterEffect (MainControllerBase* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices), perVoiceBank (numVoices), monoBank (1)
{
    // A chain's index is its place in this order, and the index constants used with modChains
    // depend on it. All chains have to be added before createChains() builds them.
    modChains.addChainInfo ({ this, "Frequency Modulation", 0, ModulationChainList::GainMode });
    modChains.addChainInfo ({ this, "Gain Modulation", 0, ModulationChainList::GainMode });
    modChains.addChainInfo ({ this, "Bipolar Freq Modulation", 0, ModulationChainList::PanMode });
    modChains.addChainInfo ({ this, "Q Modulation", 0, ModulationChainList::GainMode });
    modChains.createChains();

    juce::WeakReference<Processor> self (this);

    for (int i = 0; i < modChains.size(); ++i)
    {
        auto* c = modChains[i].getChain();

        if (c == nullptr)
            continue;

        c->setParentProcessor (this);
        // updatePolyphony() looks up the listener by the index of its chain, so listeners are
        // added in chain order.
        chainListeners.add (new ChainListener (*this, *c->getHandler()));

        if (i == FrequencyChain || i == BipolarFrequencyChain)
            c->getModulatorHandler().tableValueConverter = [self] (float v) { return getFrequencyText (self, v); };
        else if (i == GainChain)
            c->getModulatorHandler().tableValueConverter = [self] (float v) { return getGainText (self, v); };
    }

    for (auto* name : { "Gain", "Frequency", "Q", "Mode", "Quality", "BipolarIntensity" })
        parameterNames.add (name);

    for (auto* state : { "FrequencyChainShown", "GainChainShown", "BipolarFreqChainShown" })
        editorStateIdentifiers.add (state);
}

PolyFilterEffect::~PolyFilterEffect()
{
    // Done by hand while the handlers are certain to exist, as each listener removes itself from
    // its handler on destruction.
    chainListeners.clear();
}

juce::String PolyFilterEffect::getFrequencyText (const juce::WeakReference<Processor>& effect, float value)
{
    if (effect.get() == nullptr)
        return juce::String (juce::roundToInt (value * 100.0f)) + "%";

    const auto f = effect->getAttribute (Frequency);
    // The chain scales the distance above 20 Hz: with the frequency at 20000, a value of 0.5 reads
    // as 10010 Hz and 0 as 20 Hz.
    return valueText::frequency ((f - 20.0f) * value + 20.0f);
}

juce::String PolyFilterEffect::getGainText (const juce::WeakReference<Processor>& effect, float value)
{
    if (effect.get() == nullptr)
        return juce::String (juce::roundToInt (value * 100.0f)) + "%";

    // 0.5 is the neutral middle. With a gain of 12 dB, 0.75 reads as 6.0 dB and 0 as -12.0 dB.
    return juce::String ((value - 0.5f) * 2.0f * effect->getAttribute (Gain), 1) + " dB";
}

Processor* PolyFilterEffect::getChildProcessor (int index)
{
    if (! juce::isPositiveAndBelow (index, modChains.size()))
        return nullptr;

    auto* c = modChains[index].chain.get();
    return c != nullptr ? c->getChainProcessor() : nullptr;
}

const Processor* PolyFilterEffect::getChildProcessor (int index) const
{
    return const_cast<PolyFilterEffect*> (this)->getChildProcessor (index);
}

float PolyFilterEffect::getAttribute (int index) const
{
    switch (index)
    {
        case Gain:             return gain;
        case Frequency:        return frequency;
        case Q:                return q;
        case Mode:             return (float) mode;
        case Quality:          return (float) quality;
        case BipolarIntensity: return bipolarIntensity;
        default:               return 1.0f;
    }
}

float PolyFilterEffect::getDefaultValue (int index) const
{
    switch (index)
    {
        case Gain:             return 0.0f;
        case Frequency:        return 20000.0f;
        case Q:                return 1.0f;
        case Mode:             return 6.0f;
        case Quality:          return 256.0f;
        case BipolarIntensity: return 0.0f;
        default:               return 1.0f;
    }
}

void PolyFilterEffect::setInternalAttribute (int index, float newValue)
{
    // A value that is no number keeps the last one: the filter states would
    // not recover from it.
    if (! std::isfinite (newValue))
        return;

    switch (index)
    {
        case Gain:
            gain = newValue;
            // The attribute stays in decibels while the bank takes a linear factor, so 6 dB
            // becomes about 1.995 and -100 dB or less becomes 0. As with frequency, Q and mode,
            // only the active bank is told; the other catches up when updatePolyphony() switches.
            getActiveBank().setGain (newValue <= -100.0f ? 0.0f : std::pow (10.0f, 0.05f * newValue));
            break;
        case Frequency:
            frequency = newValue;
            getActiveBank().setFrequency (newValue);
            break;
        case Q:
            q = newValue;
            getActiveBank().setQ (newValue);
            break;
        case Mode:
            mode = checkedInt (newValue, 0);
            getActiveBank().setMode (mode);
            break;
        case Quality:
        {
            const auto v = checkedInt (newValue, 0);

            // Anything but a positive power of two leaves the old quality in place: 256 is taken,
            // 100 and 0 are not. A restored tree without the property thus keeps the current
            // quality.
            if (v > 0 && juce::isPowerOfTwo (v))
                quality = v;

            break;
        }
        case BipolarIntensity:
            bipolarIntensity = juce::jlimit (-1.0f, 1.0f, newValue);
            // Sets only the target; the value moves by one step in each fillModulation() call, so
            // a jump in the intensity does not reach the cutoff at once.
            intensity.setTargetValue (bipolarIntensity);
            break;
        default:
            break;
    }
}

juce::ValueTree PolyFilterEffect::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();

    for (int i = 0; i < numParameters; ++i)
        v.setProperty (getAttributeId (i), (double) getAttribute (i), nullptr);

    return v;
}

void PolyFilterEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);

    // A missing property counts as 0 and not as the value from getDefaultValue(): without
    // "Frequency" the filter is set to 0 Hz.
    for (int i = 0; i < numParameters; ++i)
        setInternalAttribute (i, checkedFloat (v.getProperty (getAttributeId (i), 0.0), 0.0f));
}

void PolyFilterEffect::updatePolyphony()
{
    bool shouldBePoly = false;

    for (int i = 0; i < modChains.size() && ! shouldBePoly; ++i)
    {
        auto* c = modChains[i].getChain();

        if (c == nullptr || c->isBypassed())
            continue;

        // During a clear the handler still lists its modules, so the chain is passed over as a
        // whole. A single removal is covered by excluded in the same way.
        if (chainListeners[i] != nullptr && chainListeners[i]->clearing)
            continue;

        const auto* excluded = chainListeners[i] != nullptr ? chainListeners[i]->excluded : nullptr;
        auto* h = c->getHandler();

        for (int m = 0; m < h->getNumProcessors(); ++m)
        {
            auto* p = h->getProcessor (m);

            if (p == nullptr || p == excluded || p->isBypassed())
                continue;

            // These two kinds can give each voice a value of its own, which one shared filter
            // cannot follow. One active module of this sort in any chain is enough.
            if (dynamic_cast<VoiceStartModulator*> (p) != nullptr || dynamic_cast<EnvelopeModulator*> (p) != nullptr)
            {
                shouldBePoly = true;
                break;
            }
        }
    }

    if (shouldBePoly == polyphonic)
        return;

    // Has to change before the values are written again, because setInternalAttribute() reaches
    // the bank through getActiveBank(). Quality and bipolar intensity are not held in a bank and
    // need no copy.
    polyphonic = shouldBePoly;

    // The other bank takes over: it gets the current values.
    for (auto index : { Frequency, Q, Gain, Mode })
        setInternalAttribute (index, getAttribute (index));
}

void PolyFilterEffect::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    VoiceEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    if (sampleRate > 0.0)
    {
        // The steps are fillModulation() calls, not samples. At 44100 Hz there are 34, which is
        // about 50 ms if each call covers 64 samples.
        intensity.reset (juce::jmax (0, (int) std::floor (sampleRate / 64.0 * 0.05)));
        intensity.setCurrentAndTargetValue (bipolarIntensity);
        perVoiceBank.setSampleRate (sampleRate);
        monoBank.setSampleRate (sampleRate);
    }
}

void PolyFilterEffect::fillModulation (FilterRenderData& r, int s, bool summed) noexcept
{
    auto valueOf = [&] (int chainIndex) -> float
    {
        auto& c = modChains[chainIndex];

        // A bypassed or empty chain contributes the neutral value of its mode, so stale data in
        // its buffers has no effect.
        if (c.isBypassed() || ! c.hasAnyMods())
            return ModulationChainList::getNeutralValue (c.mode);

        // The summed signal belongs to no single voice and so reads the chain's mono values. With
        // renderPolyFxAsMono the voice data is used instead. Either way one value, taken at index
        // s, holds for the whole piece.
        if (summed && ! renderPolyFxAsMono)
            return c.monoValues != nullptr ? c.monoValues[s] : ModulationChainList::getNeutralValue (c.mode);

        return c.currentVoiceData != nullptr ? c.currentVoiceData[s] : c.constantValue;
    };

    const auto i = intensity.getNextValue();
    r.freqModValue = valueOf (FrequencyChain);
    // The cube gives fine control near zero and keeps the sign: an intensity of 0.5 scales by
    // 0.125, and -0.5 by -0.125.
    r.bipolarDelta = valueOf (BipolarFrequencyChain) * i * i * i;
    r.gainModValue = valueOf (GainChain);
    r.qModValue = valueOf (ResonanceChain);
}

void PolyFilterEffect::applyEffect (int voiceIndex, juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    if (! polyphonic)
    {
        // Every voice rendered in mono mode refills the countdown, which keeps renderAllChains()
        // filtering the sum.
        monoCountdown = 32;
        return;
    }

    FilterRenderData r (b, voiceIndex);
    r.startSample = startSample;
    r.numSamples = numSamples;
    fillModulation (r, startSample, false);

    // Many voices pass through here, but only the one picked by getCurrentCoefficients() may
    // publish its factors; otherwise the displayed curve would jump between voices.
    if (voiceIndex == perVoiceBank.displayVoice.load())
    {
        perVoiceBank.displayFrequencyFactor.store ((float) r.freqModValue);
        perVoiceBank.displayGainFactor.store ((float) r.gainModValue);
    }

    perVoiceBank.process (r);
}

void PolyFilterEffect::renderAllChains (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    if (! (renderPolyFxAsMono || (! polyphonic && voicesActive)))
        return;

    auto start = startSample;
    auto remaining = numSamples;

    while (remaining > 0)
    {
        int piece;

        // Modulation is read once per piece, so the pieces keep to a grid that runs on across
        // blocks. If pieceSize were 64, a block of 100 would split into 64 and 36, and the next
        // into 28, which completes the open piece, then 64 and 8.
        if (gridOffset > 0)
        {
            piece = juce::jmin (pieceSize - gridOffset, remaining);
            gridOffset = (gridOffset + piece) % pieceSize;
        }
        else if (remaining >= pieceSize)
        {
            piece = pieceSize;
        }
        else
        {
            piece = remaining;
            gridOffset = piece;
        }

        // -1 stands for the shared mono voice, the same index startVoice() resets in this bank.
        FilterRenderData r (b, -1);
        r.startSample = start;
        r.numSamples = piece;
        fillModulation (r, start, true);
        monoBank.displayFrequencyFactor.store ((float) r.freqModValue);
        monoBank.displayGainFactor.store ((float) r.gainModValue);
        monoBank.process (r);

        start += piece;
        remaining -= piece;
    }

    // Without a refill from a voice, the 32nd call clears voicesActive. Until then the filter runs
    // on over the sum, so its ringing can fade out after the last voice.
    if (monoCountdown-- <= 1)
    {
        monoCountdown = 0;
        voicesActive = false;
    }
}

void PolyFilterEffect::startVoice (int voiceIndex, const TaivEvent& e)
{
    VoiceEffectProcessor::startVoice (voiceIndex, e);

    perVoiceBank.resetVoice (voiceIndex);

    // The mono filter state is shared by all voices, so it is cleared only when none is active; a
    // reset under sounding notes would be heard as a click. voicesActive is therefore set after
    // this test.
    if (! polyphonic && ! voicesActive)
    {
        monoBank.resetVoice (-1);
        monoCountdown = 32;
    }

    voicesActive = true;
    lastStartedVoice = voiceIndex;
}

juce::IIRCoefficients PolyFilterEffect::getCurrentCoefficients() const
{
    auto& bank = const_cast<PolyFilterEffect*> (this)->getActiveBank();

    // Asks applyEffect() to publish the factors of the newest voice from its next block on; the
    // curve returned now still uses the factors stored last. The mono bank needs no such choice.
    if (polyphonic)
        bank.displayVoice.store (lastStartedVoice);

    return FilterBank::getDisplayCoefficients (bank.getMode(), bank.getFrequency() * bank.displayFrequencyFactor.load(),
                                               bank.getQ(), bank.getGain() * bank.displayGainFactor.load(),
                                               bank.getSampleRate());
}

} // namespace taiv
