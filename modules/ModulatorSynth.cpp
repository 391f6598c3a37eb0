// The sound generator itself: construction, chains, attributes, state,
// bypass, preparation and channel changes.

#include "modules/ModulatorSynth.h"
#include "core/util/CheckedNumber.h"

#include "core/threads/KillStateHandler.h"
#include "modules/Constrainers.h"
#include "modules/MidiProcessorChain.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynthVoice.h"
#include "modules/ModuleTreeWalker.h"
#include "modules/SimpleEnvelope.h"

#include <cmath>

namespace taiv
{

namespace
{
    // The longest kill fade: a minute is longer than any fade anyone sets.
    constexpr float maxKillFadeTimeMs = 60000.0f;
}

ModulatorSynth::Documentation::Documentation()
{
    addParameter ({ Gain, "Gain", "Gain", "The volume of the synth. It is stored as gain value from `0...1` so you need to use the conversion functions when using decibel ranges", {} });
    addParameter ({ Balance, "Balance", "Balance", "The stereo balance of the synth. The range is `-100...100`", {} });
    addParameter ({ VoiceLimit, "VoiceLimit", "VoiceLimit", "The number of voices that this synth can play.", {} });
    addParameter ({ KillFadeTime, "KillFadeTime", "KillFadeTime", "If you play more than the number of available voices this determines the fade out time of the voice that is going to be killed in ms", {} });

    addChain ({ MidiProcessor, "MidiProcessor", "MIDI", "Every MIDI message that is received by the sound generator will be processed by this chain. If you ignore the message here, it won't be passed to child modules", {} });
    addChain ({ GainModulation, "GainModulation", "Gain", "The volume modulation of this sound generator. The modulation range 0...1 will be used as gain value", {} });
    addChain ({ PitchModulation, "PitchModulation", "Pitch", "The pitch modulation of this sound generator. The modulation range 0...1 will be converted to pitch values according to the BiPolar parameter", {} });
    addChain ({ EffectChain, "EffectChain", "FX", "the effect chain of this module", {} });
}

//==============================================================================
ModulatorSynth::ModulatorSynth (MainControllerBase* mc, const juce::String& id, int numVoices)
    : Processor (mc, id, numVoices)
{
    // The class gives these atomics no initial value. An interval of 0 marks a free timer, so
    // every slot needs it before anything looks for one.
    for (int i = 0; i < numSynthTimers; ++i)
    {
        timerIntervals[(size_t) i].store (0.0);
        nextTimerCallbackTimes[(size_t) i].store (0.0);
    }

    midiProcessorChain = std::make_unique<MidiProcessorChain> (mc, "Midi Processor", this);
    midiProcessorChain->setOwnerSynth (this);

    effectChain = std::make_unique<EffectProcessorChain> (this, numVoices);

    // finaliseModulationChains() finds the two chains by position: gain at index 0, pitch at index
    // 1. Chains of derived classes have to come after them.
    modChains.addChainInfo ({ this, "GainModulation", 0, ModulationChainList::GainMode });
    modChains.addChainInfo ({ this, "PitchModulation", 0, ModulationChainList::PitchMode });

    effectChain->setParentProcessor (this);
    midiProcessorChain->setParentProcessor (this);

    // Virtual calls made in a constructor stay in this class, so an override of setVoiceLimit or
    // getVoiceAmountMultiplier in a derived class is not used here.
    setVoiceLimit (numVoices);
    stopAllSynthTimers();

    // A fresh matrix connects the first pair only.
    getMatrix().refreshConnectionRange();

    // The names follow the order of the Parameters enum, so that a name's position is its
    // attribute index.
    parameterNames.add ("Gain");
    parameterNames.add ("Balance");
    parameterNames.add ("VoiceLimit");
    parameterNames.add ("KillFadeTime");

    // Same order as the EditorStates enum, after the states of Processor.
    editorStateIdentifiers.add ("OverviewFolded");
    editorStateIdentifiers.add ("MidiProcessorShown");
    editorStateIdentifiers.add ("GainModulationShown");
    editorStateIdentifiers.add ("PitchModulationShown");
    editorStateIdentifiers.add ("EffectChainShown");

    balance.store (0.0f);
    leftBalanceGain.store (1.0f);
    rightBalanceGain.store (1.0f);
}

ModulatorSynth::~ModulatorSynth()
{
    {
        LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock, isActiveInTree());

        // These lists and currentVoice hold plain pointers to the voices, so they are emptied
        // before the voices are deleted. The audio lock comes first and the voice lock second.
        activeVoices.clear();
        pendingRemovalVoices.clear();
        currentVoice = nullptr;

        const juce::ScopedLock sl (lock);

        // Running from the end keeps the remaining indices valid while entries are removed; the
        // second argument deletes the voice.
        for (int i = voices.size(); --i >= 0;)
            voices.remove (i, true);
    }

    midiProcessorChain.reset();
    // Only the plain pointers are cleared here; this class deletes neither chain through them.
    gainChain = nullptr;
    pitchChain = nullptr;
    effectChain.reset();

    soundsToBeStarted.clear();
    soundCollector.reset();
}

// Until this has run, gainChain and pitchChain are null, which is why other methods test them.
void ModulatorSynth::finaliseModulationChains()
{
    modChains.createChains();

    gainChain = modChains.size() > 0 ? modChains[0].getChain() : nullptr;
    pitchChain = modChains.size() > 1 ? modChains[1].getChain() : nullptr;

    if (modChains.size() > 0)
    {
        modChains[0].allowModificationOfVoiceValues = true;
        modChains[0].includeMonophonicValues = false;
    }

    if (modChains.size() > 1)
    {
        modChains[1].allowModificationOfVoiceValues = true;
        modChains[1].useMonophonicBufferDirectly = false;
    }

    // The factory type takes ownership of the new constrainer, so nothing here deletes it. A
    // ModulatorChainFactoryType lends it on to its three sub-factories. The gain chain gets no
    // such limit.
    if (pitchChain != nullptr && pitchChain->getFactoryType() != nullptr)
        pitchChain->getFactoryType()->setConstrainer (new NoGlobalEnvelopeConstrainer(), true);

    if (gainChain != nullptr)
    {
        gainChain->getModulatorHandler().tableValueConverter = [] (float x)
        {
            // Zero has no logarithm, so it shows the floor of -100 dB directly, and very small
            // values are held there too. For example 0.5 reads -6.0 dB, while 0.000001 would be
            // -120 and reads -100.0 dB.
            const auto db = x > 0.0f ? 20.0f * std::log10 (x) : -100.0f;
            return juce::String (db > -100.0f ? db : -100.0f, 1) + " dB";
        };
    }

    // A full value of 1 stands for 12 semitones, so 0.5 reads "6.00 st".
    if (pitchChain != nullptr)
        pitchChain->getModulatorHandler().tableValueConverter = [] (float x) { return juce::String (x * 12.0f, 2) + " st"; };

    // This switches all four chains on, also one that was disabled earlier. A class that wants one
    // off has to disable it after this call.
    for (auto bit : { GainModulation, PitchModulation, MidiProcessor, EffectChain })
        disabledChains.clearBit (bit);

    // The loop covers the whole list, so chains added by derived constructors get their parent
    // here as well.
    for (auto& entry : modChains)
        if (auto* c = entry.getChain())
            c->setParentProcessor (this);
}

std::unique_ptr<ProcessorDocumentation> ModulatorSynth::createDocumentation() const
{
    auto d = std::make_unique<Documentation>();
    d->setModuleName (getName());
    d->setDescription (getDescription());
    return d;
}

//==============================================================================
Processor* ModulatorSynth::getChildProcessor (int index)
{
    // getNumChildProcessors() counts four children at all times, but gain and pitch are null
    // before finaliseModulationChains(), so a caller looping over the children has to expect null.
    switch (index)
    {
        case MidiProcessor:   return midiProcessorChain.get();
        case GainModulation:  return gainChain;
        case PitchModulation: return pitchChain;
        case EffectChain:     return effectChain.get();
        default:              return nullptr;
    }
}

const Processor* ModulatorSynth::getChildProcessor (int index) const
{
    // Casting const away lets both versions share one switch; the call changes nothing, and the
    // result is const again.
    return const_cast<ModulatorSynth*> (this)->getChildProcessor (index);
}

ModulatorSynthVoice* ModulatorSynth::getVoiceUnlocked (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, voices.size()) ? static_cast<ModulatorSynthVoice*> (voices.getUnchecked (index)) : nullptr;
}

ModulatorSynthVoice* ModulatorSynth::getVoiceAt (int index) const
{
    const juce::ScopedLock sl (lock);
    // JUCE's checked array access gives null for an index outside the list.
    return static_cast<ModulatorSynthVoice*> (voices[index]);
}

//==============================================================================
float ModulatorSynth::getAttribute (int index) const
{
    switch (index)
    {
        case Gain:         return gain.load();
        case Balance:      return balance.load();
        // This is the limit as it was set, not the effective one. A saved state therefore does not
        // carry the reduction by the voice-amount multiplier, which setVoiceLimit() works out anew
        // on restore.
        case VoiceLimit:   return (float) getVoiceLimit();
        case KillFadeTime: return killFadeTime.load();
        default:           return 0.0f;
    }
}

float ModulatorSynth::getDefaultValue (int index) const
{
    switch (index)
    {
        case Gain:         return 1.0f;
        case Balance:      return 0.0f;
        case VoiceLimit:   return 64.0f;
        case KillFadeTime: return 20.0f;
        default:           return 0.0f;
    }
}

void ModulatorSynth::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        case Gain:
            gain.store (newValue);
            break;

        case Balance:
        {
            balance.store (newValue);

            const auto r = newValue * 100.0f;

            // The centre is set to exactly 1, free of the rounding that the cosine and sine would
            // bring.
            if (r == 0.0f)
            {
                leftBalanceGain.store (1.0f);
                rightBalanceGain.store (1.0f);
            }
            else
            {
                // Only the gains use the limited value; the balance attribute keeps what was
                // passed in.
                const auto c = juce::jlimit (-1.0f, 1.0f, r / 100.0f);
                // Maps -1...1 to an angle from 0 to a quarter turn, so that the squares of both
                // gains add up to 2 at any position. For 0.5 the angle is about 1.178, which gives
                // 0.54 on the left and 1.31 on the right; at 1 the left is silent and the right is
                // 1.41.
                const auto a = (c + 1.0f) * 3.1415927f * 0.25f;
                leftBalanceGain.store (std::cos (a) * 1.4142135f);
                rightBalanceGain.store (std::sin (a) * 1.4142135f);
            }

            break;
        }

        // NaN leaves the old limit in place. A value of 0 or 1 passes the clamp here and is raised
        // to 2 by setVoiceLimit().
        case VoiceLimit:
            // Clamped before the conversion: a float beyond int's range has no int.
            if (! std::isnan (newValue))
                setVoiceLimit ((int) juce::jlimit (0.0f, (float) numVoiceSlots, newValue));
            break;

        case KillFadeTime:
            // NaN keeps the old fade time, and 90000 ms is stored as 60000.
            if (! std::isnan (newValue))
            {
                killFadeTime.store (juce::jmin (newValue, maxKillFadeTimeMs));
                applyKillFadeTime();
            }
            break;

        default:
            break;
    }
}

void ModulatorSynth::applyKillFadeTime()
{
    // The factor depends on the fade time and on the sample rate, so both setInternalAttribute()
    // and prepareToPlay() have to come through here.
    killFadeFactor = ModulatorSynthVoice::calculateKillFadeFactor (killFadeTime.load(), getSampleRate());

    const juce::ScopedLock sl (lock);

    // Each voice keeps its own copy of the factor, so a new value must be handed to all of them,
    // idle ones included.
    for (auto* v : voices)
        static_cast<ModulatorSynthVoice*> (v)->setKillFadeFactor (killFadeFactor);
}

int ModulatorSynth::getVoiceAmountMultiplier() const
{
    if (auto* mc = getMainController())
        return mc->getVoiceAmountMultiplier();

    return 1;
}

void ModulatorSynth::setVoiceLimit (int newVoiceLimit)
{
    const int limit = juce::jlimit (2, numVoiceSlots, newVoiceLimit);
    // The two limits are stored one after the other, so another thread may briefly see the new
    // limit with the old effective one. Relaxed order is enough because no other data is published
    // through them.
    voiceLimit.store (limit, std::memory_order_relaxed);

    // Up to 8 voices the multiplier is left out, so a small limit chosen on purpose applies
    // exactly.
    if (limit <= 8)
    {
        effectiveVoiceLimit.store (limit, std::memory_order_relaxed);
        return;
    }

    float factor = 1.0f;

    // A higher multiplier lowers the limit here. A multiplier of 1, or one not listed, leaves it
    // whole.
    switch (getVoiceAmountMultiplier())
    {
        case 2:  factor = 0.5f; break;
        case 4:  factor = 0.25f; break;
        case 8:  factor = 0.125f; break;
        default: break;
    }

    // The reduction never goes below 8. A limit of 64 with multiplier 4 gives 16, while 20 with
    // multiplier 8 would give 2 and becomes 8.
    effectiveVoiceLimit.store (juce::jmax (8, (int) ((float) limit * factor)), std::memory_order_relaxed);
}

//==============================================================================
juce::ValueTree ModulatorSynth::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();
    v.addChild (getMatrix().exportAsValueTree(), -1, nullptr);

    v.setProperty ("Gain", (double) getAttribute (Gain), nullptr);
    v.setProperty ("Balance", (double) getAttribute (Balance), nullptr);
    v.setProperty ("VoiceLimit", (double) getAttribute (VoiceLimit), nullptr);
    v.setProperty ("KillFadeTime", (double) getAttribute (KillFadeTime), nullptr);
    // Written as hexadecimal text, which restoreFromValueTree() parses back into the same 32 bits.
    v.setProperty ("IconColour", juce::String::toHexString ((int) iconColour), nullptr);
    return v;
}

void ModulatorSynth::restoreFromValueTree (const juce::ValueTree& v)
{
    getMatrix().restoreFromValueTree (v.getChildWithName ("RoutingMatrix"));

    // The loop below uses one index for both the name and the parameter, so this order must match
    // the Parameters enum.
    const juce::Identifier ids[] = { "Gain", "Balance", "VoiceLimit", "KillFadeTime" };

    // A state from outside may hold any number: what has no float gives the default.
    for (int i = 0; i < numModulatorSynthParameters; ++i)
    {
        setInternalAttribute (i, checkedFloat (v.getProperty (ids[i], false), getDefaultValue (i)));
    }

    // A state without this property gives a colour of 0.
    iconColour = (juce::uint32) v.getProperty ("IconColour", juce::String::toHexString (0)).toString().getHexValue32();

    Processor::restoreFromValueTree (v);
}

//==============================================================================
void ModulatorSynth::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // Held until the method returns, since the buffers, voices and chains changed below are those
    // the audio thread renders with.
    LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock, isActiveInTree());

    // A rate of -1 changes nothing: buffers, voices and chains keep their last preparation.
    if (newSampleRate == -1.0)
        return;

    // Only the channel count changes here; the length stays as it is.
    internalBuffer.setSize (getMatrix().getNumSourceChannels(), internalBuffer.getNumSamples(), false, false, true);

    // The length only grows. After a block size of 512, preparing for 256 keeps 512 samples, and a
    // container that renders no voices of its own keeps its length in any case.
    if (rendersOwnVoices && samplesPerBlock >= 1 && samplesPerBlock > internalBuffer.getNumSamples())
    {
        internalBuffer.setSize (internalBuffer.getNumChannels(), samplesPerBlock, true, true, false);
        internalBuffer.clear();
    }

    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = getVoiceAt (i))
            v->prepareToPlay (newSampleRate, samplesPerBlock);

    // The base synthesiser's own rate stays unset: setting it would stop every
    // voice, free ones included, and the voices take their rate above.
    Processor::prepareToPlay (newSampleRate, samplesPerBlock);

    midiProcessorChain->prepareToPlay (newSampleRate, samplesPerBlock);
    modChains.prepare (newSampleRate, samplesPerBlock, rendersOwnVoices);
    effectChain->prepareToPlay (newSampleRate, samplesPerBlock);

    // This has to follow Processor::prepareToPlay(), because the factor is calculated from the
    // rate that getSampleRate() returns.
    applyKillFadeTime();

    // Inside a group the flag is off. setGroup() does not update it, so a generator has to be
    // prepared after its group is set.
    requiresGainEnvelopeFlag = group == nullptr ? requiresGainEnvelope() : false;
}

void ModulatorSynth::numSourceChannelsChanged()
{
    const auto n = getMatrix().getNumSourceChannels();

    {
        // The braces end the audio lock before the effects are touched.
        LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock);

        // Also an unsized buffer follows: a container that renders no voices keeps one.
        if (internalBuffer.getNumSamples() > 0 || ! rendersOwnVoices)
            internalBuffer.setSize (n, internalBuffer.getNumSamples(), false, false, true);
    }

    // The effects resize their own buffers under the locks they need.
    for (int i = 0; i < effectChain->getNumChildProcessors(); ++i)
    {
        // Effects without a routing matrix are passed over. The others get as many outputs as
        // inputs, matching the channels of the internal buffer.
        if (auto* r = dynamic_cast<RoutableProcessor*> (effectChain->getChildProcessor (i)))
        {
            r->getMatrix().setNumSourceChannels (n, juce::sendNotification);
            r->getMatrix().setNumDestinationChannels (n, juce::sendNotification);
        }
    }
}

void ModulatorSynth::numDestinationChannelsChanged()
{
    // The source count is used here on purpose as well: the effects work ahead of this generator's
    // matrix, so its destination count does not concern them. The internal buffer needs no new
    // size either.
    const auto n = getMatrix().getNumSourceChannels();

    for (int i = 0; i < effectChain->getNumChildProcessors(); ++i)
    {
        if (auto* r = dynamic_cast<RoutableProcessor*> (effectChain->getChildProcessor (i)))
        {
            r->getMatrix().setNumSourceChannels (n, juce::sendNotification);
            r->getMatrix().setNumDestinationChannels (n, juce::sendNotification);
        }
    }
}

//==============================================================================
void ModulatorSynth::setBypassed (bool shouldBeBypassed, juce::NotificationType notify)
{
    // Without this test, setting the same state again would start the fade or reset of the master
    // effects once more.
    if (shouldBeBypassed == isBypassed())
        return;

    Processor::setBypassed (shouldBeBypassed, notify);
    setSoftBypass (shouldBeBypassed);
}

void ModulatorSynth::setSoftBypass (bool shouldBeSoftBypassed, bool)
{
    if (shouldBeSoftBypassed)
        effectChain->killMasterEffects();
    else
        effectChain->resetMasterEffects();

    // The function captures only the new state and gets the generator as its argument. The cast
    // holds because it is only ever passed this object.
    auto storeFlag = [shouldBeSoftBypassed] (Processor* p)
    {
        static_cast<ModulatorSynth*> (p)->softBypassed.store (shouldBeSoftBypassed);
        return SafeFunctionCall::Done;
    };

    // Without a controller there is no handler to defer to, so the flag is stored at once on the
    // calling thread.
    if (auto* mc = getMainController())
        mc->getKillStateHandler().deferToThread (this, storeFlag, MainControllerBase::KillStateHandler::SampleLoadingThread);
    else
        storeFlag (this);
}

//==============================================================================
void ModulatorSynth::addDefaultGainEnvelope()
{
    // There is no gain chain before finaliseModulationChains(), so a call made earlier adds
    // nothing.
    if (gainChain == nullptr)
        return;

    // The chain is an envelope itself: one means it holds none.
    if (ModuleTreeWalker<EnvelopeModulator> (gainChain).getNumCollected() >= 2)
        return;

    // The handler owns the envelope from here on, also when it refuses it.
    gainChain->getHandler()->add (new SimpleEnvelope (getMainController(), "DefaultEnvelope", getVoiceAmount(), Modulation::GainMode), nullptr);
    setEditorState ("GainModulationShown", true);
}

void ModulatorSynth::clearInternalBuffer()
{
    if (! internalBuffer.hasBeenCleared())
        internalBuffer.clear();
}

//==============================================================================
int ModulatorSynth::getFreeTimerSlot() const noexcept
{
    for (int i = 0; i < numSynthTimers; ++i)
        if (timerIntervals[(size_t) i].load() == 0.0)
            return i;

    return -1;
}

void ModulatorSynth::startSynthTimer (int timerIndex, double intervalSeconds, double nextCallbackTime) noexcept
{
    if (! juce::isPositiveAndBelow (timerIndex, numSynthTimers))
        return;

    // An interval of exactly 0.004 still runs, while 0.003 or 0 stops a timer that was running.
    // Storing 0 as an interval would mark the slot as free.
    if (intervalSeconds < 0.004)
    {
        stopSynthTimer (timerIndex);
        return;
    }

    // Stopping a timer does not take this flag back, so it stays set after the first start.
    synthTimersEnabled.store (true);
    timerIntervals[(size_t) timerIndex].store (intervalSeconds);
    nextTimerCallbackTimes[(size_t) timerIndex].store (nextCallbackTime);
}

void ModulatorSynth::stopSynthTimer (int timerIndex) noexcept
{
    if (! juce::isPositiveAndBelow (timerIndex, numSynthTimers))
        return;

    // The interval is cleared last because getFreeTimerSlot() goes by it. In the other order a new
    // start could take the slot and then have its callback time wiped.
    nextTimerCallbackTimes[(size_t) timerIndex].store (0.0);
    timerIntervals[(size_t) timerIndex].store (0.0);
}

void ModulatorSynth::stopAllSynthTimers() noexcept
{
    for (int i = 0; i < numSynthTimers; ++i)
        stopSynthTimer (i);
}

double ModulatorSynth::getTimerInterval (int timerIndex) const noexcept
{
    // An index out of range reads as 0, the same as a stopped timer.
    return juce::isPositiveAndBelow (timerIndex, numSynthTimers) ? timerIntervals[(size_t) timerIndex].load() : 0.0;
}

double ModulatorSynth::getNextTimerCallbackTime (int timerIndex) const noexcept
{
    return juce::isPositiveAndBelow (timerIndex, numSynthTimers) ? nextTimerCallbackTimes[(size_t) timerIndex].load() : 0.0;
}

juce::Result ModulatorSynth::setClockSpeed (int speed)
{
    // The exponent is the power of two of the speed less 2, so 4 ticks per quarter note give 0, 1
    // gives -2 and 32 gives 3. The off value lies far outside that range and cannot be mistaken
    // for a speed.
    switch (speed)
    {
        case 0:  clockSpeedExponent = clockSpeedOff; break;
        case 1:  clockSpeedExponent = -2; break;
        case 2:  clockSpeedExponent = -1; break;
        case 4:  clockSpeedExponent = 0; break;
        case 8:  clockSpeedExponent = 1; break;
        case 16: clockSpeedExponent = 2; break;
        case 32: clockSpeedExponent = 3; break;
        // An unknown speed returns before anything is changed, so the previous clock setting
        // stays.
        default: return juce::Result::fail ("Unknown clockspeed. Use 1,2,4,8,16 or 32");
    }

    return juce::Result::ok();
}

} // namespace taiv
