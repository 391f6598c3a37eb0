/*
 * Runs a chain of modulators without producing sound and stores what they compute, so that other
 * modules can fetch the results by modulator pointer. Note-ons fill a table of 128 values per
 * voice-start modulator, and render segments fill a sample buffer per time-variant modulator. Both
 * kinds of record come from rebuildModulatorData, which runs again when the chain reports a change
 * or the state is restored. A reader sees the current block only if this container has rendered
 * before it. The parameter connections are a separate list that takes no part in rendering.
 */
#include "modules/modulators/GlobalModulatorContainer.h"

#include "core/threads/LockHelpers.h"
#include "modules/Constrainers.h"
#include "modules/ModulatorChain.h"

namespace taiv
{

GlobalModulatorContainer::GlobalModulatorContainer (MainControllerBase* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices)
{
    finaliseModulationChains();

    // The gain chain doubles as the global chain. The pointer can be null, so later uses check it
    // first.
    globalChain = getGainChain();

    if (modChains.size() > 0)
        modChains[0].allowModificationOfVoiceValues = false;

    for (int i = 0; i < numVoices; ++i)
        addVoice (new GlobalModulatorContainerVoice (this));

    addSound (new GlobalModulatorContainerSound());

    // Only the gain chain has a use here, as the voices never sound.
    setInternalChainDisabled (PitchModulation, true);
    setInternalChainDisabled (EffectChain, true);

    if (globalChain != nullptr)
    {
        globalChain->setMode (Modulation::GlobalMode, juce::dontSendNotification);
        globalChain->setColour (juce::Colour (0xff88a3a8));

        if (auto* f = globalChain->getFactoryType())
            f->setConstrainer (new NoGlobalsConstrainer(), true);

        globalChain->setModuleId ("Global Modulators", juce::dontSendNotification);
        globalChain->getModulatorHandler().tableValueConverter = [] (float) { return juce::String ("Not assigned"); };
        // From here on a change of the chain arrives in processorChanged, which rebuilds the
        // records. The destructor has to undo this registration, or the handler would keep a
        // pointer to a dead listener.
        globalChain->getHandler()->addListener (this);
    }
}

GlobalModulatorContainer::~GlobalModulatorContainer()
{
    if (globalChain != nullptr)
        globalChain->getHandler()->removeListener (this);

    // Weak references made through this class read null from here on, before the records are
    // destroyed.
    masterReference.clear();
}

void GlobalModulatorContainer::restoreFromValueTree (const juce::ValueTree& v)
{
    // The base class restores the chain's modulators first, since the rebuild makes records only
    // for those it finds in the lists.
    ModulatorSynth::restoreFromValueTree (v);
    rebuildModulatorData();
}

// New records are built in local arrays and exchanged with the live ones at the end, so the
// allocations happen outside the lock taken here. Stored values don't carry over: a new
// voice-start record holds 0.0 for each note until its next note-on, and a new buffer is silent
// until the next segment.
void GlobalModulatorContainer::rebuildModulatorData()
{
    if (globalChain == nullptr)
        return;

    juce::OwnedArray<VoiceStartEntry> newVoiceStart;
    juce::OwnedArray<TimeVariantEntry> newTimeVariant;
    const auto& h = globalChain->getModulatorHandler();
    // With a block size of 0 the buffers hold no samples; renderMonophonicModulation then skips
    // them until prepareToPlay has made them larger.
    const auto blockSize = juce::jmax (0, getLargestBlockSize());

    h.voiceStartList.forEach ([&] (Modulator* m)
    {
        auto* e = newVoiceStart.add (new VoiceStartEntry());
        e->modulator = m;
    });

    h.timeVariantList.forEach ([&] (Modulator* m)
    {
        auto* e = newTimeVariant.add (new TimeVariantEntry());
        e->modulator = m;
        e->buffer.setSize (1, blockSize, true, true);
        e->buffer.clear();
    });

    {
        // The audio thread reads the records without a lock of its own.
        LockHelpers::ScopedLockByType sl (getMainController(), LockHelpers::Type::AudioLock);
        // After the swap the locals own the old records and free them at the end of the function,
        // when the lock has been released.
        voiceStartEntries.swapWith (newVoiceStart);
        timeVariantEntries.swapWith (newTimeVariant);
    }
}

void GlobalModulatorContainer::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    ModulatorSynth::prepareToPlay (sampleRate, samplesPerBlock);

    if (samplesPerBlock <= 0)
        return;

    LockHelpers::ScopedLockByType sl (getMainController(), LockHelpers::Type::AudioLock);

    for (auto* e : timeVariantEntries)
    {
        // Buffers grow but never shrink: one of 512 samples stays as it is for a block size of
        // 256, and is enlarged and cleared for 1024.
        if (e->buffer.getNumSamples() < samplesPerBlock)
        {
            e->buffer.setSize (juce::jmax (1, e->buffer.getNumChannels()), samplesPerBlock, true, true);
            e->buffer.clear();
        }
    }
}

void GlobalModulatorContainer::renderMonophonicModulation (int startSample, int numSamples)
{
    if (timeVariantEntries.isEmpty() || modChains.size() == 0 || modChains[0].scratchBuffer == nullptr)
        return;

    auto* scratch = modChains[0].scratchBuffer;

    for (auto* e : timeVariantEntries)
    {
        auto* tv = dynamic_cast<TimeVariantModulator*> (e->modulator.get());

        // The segment must fit completely. With a buffer of 512 samples, start 256 and length 256
        // pass, but start 256 and length 300 are skipped, leaving the record as it was.
        if (tv == nullptr || e->buffer.getNumSamples() < startSample + numSamples)
            continue;

        if (tv->isBypassed())
        {
            if (! e->filledWhileBypassed)
            {
                // Filling the whole buffer also covers segments at other start positions, so the
                // flag can suppress the fill until the modulator has run again.
                juce::FloatVectorOperations::fill (e->buffer.getWritePointer (0), 1.0f, e->buffer.getNumSamples());
                e->filledWhileBypassed = true;
                e->lastValue = 1.0f;
            }

            continue;
        }

        auto* values = e->buffer.getWritePointer (0);
        // The segment goes back to 1.0 before applyTimeModulation receives it, so nothing of the
        // previous block is left in the result. The modulator's own output goes to the shared
        // scratch buffer, which the next entry reuses.
        juce::FloatVectorOperations::fill (values + startSample, 1.0f, numSamples);
        e->filledWhileBypassed = false;

        tv->setOutputBuffer (scratch, startSample + numSamples);
        tv->calculateBlock (startSample, numSamples);
        tv->applyTimeModulation (values, startSample, numSamples);
        e->lastValue = values[startSample];
    }
}

// Values are read by voice index but filed by note number, because readers know only the note. Two
// voices on note 60 share one slot, and the later note-on overwrites the earlier value.
void GlobalModulatorContainer::preStartVoice (int voiceIndex, const TaivEvent& e)
{
    ModulatorSynth::preStartVoice (voiceIndex, e);

    const auto note = e.getNoteNumber();

    if (note >= 128)
        return;

    for (auto* entry : voiceStartEntries)
        if (auto* vs = dynamic_cast<VoiceStartModulator*> (entry->modulator.get()))
            entry->values[note] = vs->getVoiceStartValue (voiceIndex);
}

const float* GlobalModulatorContainer::getBlockValuesFor (const Processor* modulator, int startSample) const noexcept
{
    // The null test matters because the weak reference of a deleted modulator also reads null and
    // would match a null argument. The start sample is not checked, so the caller must pass one
    // inside the buffer.
    for (auto* e : timeVariantEntries)
        if (e->modulator.get() == modulator && modulator != nullptr)
            return e->buffer.getReadPointer (0) + startSample;

    return nullptr;
}

float GlobalModulatorContainer::getStoredVoiceValue (const Processor* modulator, int noteNumber) const noexcept
{
    if (noteNumber >= 128 || noteNumber < 0)
        return 1.0f;

    for (auto* e : voiceStartEntries)
        if (e->modulator.get() == modulator && modulator != nullptr)
            return e->values[noteNumber];

    return 1.0f;
}

float GlobalModulatorContainer::getLastComputedValue (const Processor* modulator) const noexcept
{
    for (auto* e : timeVariantEntries)
        if (e->modulator.get() == modulator && modulator != nullptr)
            return e->lastValue;

    return 1.0f;
}

//==============================================================================
void GlobalModulatorContainerVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheel);
    setUptimeDelta (1.0);
}

void GlobalModulatorContainerVoice::calculateBlock (int startSample, int numSamples)
{
    auto& b = getVoiceBuffer();

    // At most the first two channels are cleared, and only within the segment.
    for (int c = 0; c < juce::jmin (2, b.getNumChannels()); ++c)
        juce::FloatVectorOperations::clear (b.getWritePointer (c, startSample), numSamples);

    // Ends the voice after its first segment; its note-on has already stored the values in
    // preStartVoice.
    resetVoice();
}

void GlobalModulatorContainer::addParameterConnection (Processor* source, Processor* target, int parameterIndex)
{
    // Removing first keeps at most one source per target and parameter index.
    removeParameterConnection (target, parameterIndex);
    parameterConnections.add ({ source, target, parameterIndex });
}

void GlobalModulatorContainer::removeParameterConnection (const Processor* target, int parameterIndex)
{
    parameterConnections.removeIf ([target, parameterIndex] (const ParameterConnection& c)
                                   { return c.target.get() == target && c.parameterIndex == parameterIndex; });
}

Processor* GlobalModulatorContainer::getModulatorForControlledParameter (const Processor* target, int parameterIndex) const
{
    // The target of a stored connection becomes null when that module is deleted, so a null
    // argument could otherwise match such a leftover.
    if (target == nullptr)
        return nullptr;

    for (const auto& c : parameterConnections)
        if (c.target.get() == target && c.parameterIndex == parameterIndex)
            return c.source.get();

    return nullptr;
}

} // namespace taiv
