/*
 * Produces an LFO's control signal block by block by moving a phase, counted in 512 units per
 * cycle, through a waveform, then applying fade-in, smoothing and an intensity chain. Setters
 * store atomics and raise settingsChanged for the values that feed the phase increment and the
 * fade; calculateBlock and retrigger take up that flag and recompute them. handleEvent counts held
 * keys and decides when retrigger restarts phase, fade and chains. The phase is not wrapped at the
 * end of a cycle, so phase / 512 also gives the cycle number that drives steps, random values and
 * one-shot holding. Shapes are read inverted (1 - value), and the gain formula 1 - v * g turns
 * them back.
 */
#include "modules/modulators/LfoModulator.h"

#include "core/MainControllerBase.h"
#include "core/ids/TempoSyncer.h"
#include "core/util/CheckedNumber.h"
#include "modules/Constrainers.h"

#include <cmath>

namespace taiv
{

namespace
{
// Holds one cycle per shape in the range 0 to 1. Readers mask their index with tableSize - 1, so
// entry 511 is followed by entry 0.
struct WaveTables
{
    WaveTables()
    {
        juce::Random r;

        for (int i = 0; i < LfoModulator::tableSize; ++i)
        {
            // The cosine gives 1 at i = 0, 0.5 at 128 and 0 at 256. As calculateBlock reads 1 -
            // value, a cycle without phase offset starts from 0 there.
            sine[(size_t) i] = 0.5f + 0.5f * std::cos ((float) i * juce::MathConstants<float>::pi / 256.0f);
            triangle[(size_t) i] = i <= 255 ? 1.0f - (float) i / 256.0f : (float) i / 256.0f - 1.0f;
            saw[(size_t) i] = (float) i / 512.0f;
            square[(size_t) i] = i <= 255 ? 1.0f : 0.0f;
        }

        // 16 runs of 32 equal values, for the display only.
        for (int run = 0; run < 16; ++run)
        {
            const auto v = r.nextFloat();

            for (int k = 0; k < 32; ++k)
                randomTable[(size_t) (run * 32 + k)] = v;
        }
    }

    std::array<float, LfoModulator::tableSize> sine, triangle, saw, square, randomTable;
};

const WaveTables& getTables()
{
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe. The pointers handed out by getWaveTable therefore stay valid while the
    // modulators use them.
    static const WaveTables tables;
    return tables;
}

double getHostTempo (MainControllerBase* mc) noexcept
{
    const auto bpm = mc != nullptr ? mc->getBpm() : 120.0;
    // The comparison also turns NaN into 120, so callers can divide by the result.
    return bpm > 0.0 ? bpm : 120.0;
}
} // namespace

const float* LfoModulator::getWaveTable (int w) noexcept
{
    const auto& t = getTables();

    switch (w)
    {
        case Triangle: return t.triangle.data();
        case Saw: return t.saw.data();
        case Square: return t.square.data();
        case Random: return t.randomTable.data();
        // Custom and Steps have no shared table and land here too, which means the result is never
        // null.
        default: return t.sine.data();
    }
}

LfoModulator::LfoModulator (MainControllerBase* mc, const juce::String& id, int, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, 1),
      ProcessorWithStaticExternalData (mc, 1, 1, 0, 1)
{
    // Builds the shared tables during construction, so that the first audio block doesn't have to
    // fill them.
    getTables();

    fadeInTime = getDefaultValue (FadeIn);
    waveform = (int) getDefaultValue (WaveFormType);
    legato = getDefaultValue (Legato) >= 0.5f;
    smoothingTime = getDefaultValue (SmoothingTime);
    loop = getDefaultValue (LoopEnabled) > 0.5f;

    // Called directly to set customTable and steps, which setWaveform and the text converter below
    // depend on.
    linkedDataChanged (DataType::Table, 0);
    linkedDataChanged (DataType::SliderPack, 0);

    attachToComplexData (getSliderPack (0));
    attachToComplexData (getTable (0));
    attachToComplexData (getDisplayBuffer (0));

    // The order must match InternalChains, because the chains are later picked with
    // modChains[IntensityChain] and modChains[FrequencyChain]. Both are gain chains, so their
    // neutral value is 1.
    modChains.addChainInfo ({ this, "LFO Intensity Mod", 0, ModulationChainList::GainMode });
    modChains.addChainInfo ({ this, "LFO Frequency Mod", 0, ModulationChainList::GainMode });
    modChains.createChains();

    editorStateIdentifiers.add ("IntensityChainShown");
    editorStateIdentifiers.add ("FrequencyChainShown");

    // Maps the 0 to 1 range to -1 to 1: 0 becomes -1, 0.5 becomes 0 and 1 stays 1.
    setValueShapingFunction ([] (float v) { return 2.0f * v - 1.0f; });

    // The names stand in the order of the Parameters enum, so a name's position equals its
    // attribute index.
    for (auto* name : { "Frequency", "FadeIn", "WaveFormType", "Legato", "TempoSync", "SmoothingTime", "NumSteps", "LoopEnabled",
                        "PhaseOffset", "SyncToMasterClock" })
    {
        parameterNames.add (name);
        parameterDescriptions.add ({});
    }

    // Tempo changes arrive through tempoChanged, which only raises settingsChanged; the increment
    // follows at the next block or retrigger.
    if (mc != nullptr)
        mc->registerTempoListener (this);

    for (auto& c : modChains)
    {
        if (auto* chain = c.getChain())
        {
            chain->setParentProcessor (this);

            if (auto* f = chain->getFactoryType())
                f->setConstrainer (new NoGlobalEnvelopeConstrainer(), true);
        }
    }

    // Gives waveTable its first non-null pointer; the member starts as nullptr and calculateBlock
    // reads through it without a check.
    setWaveform (waveform);
    smoother.setSmoothingTime (smoothingTime);

    // The custom table's input axis shows time within one cycle.
    juce::WeakReference<LfoModulator> weakThis (this);

    // Replaces the MIDI text converter that linkedDataChanged has just installed. The weak
    // reference lets the table call the lambda after this modulator is gone, in which case the
    // text is empty.
    if (customTable != nullptr)
    {
        customTable->setXTextConverter ([weakThis] (float x) -> juce::String
        {
            auto* lfo = weakThis.get();

            if (lfo == nullptr)
                return {};

            if (lfo->tempoSync.load (std::memory_order_relaxed))
                return juce::String (juce::roundToInt (x * 100.0f)) + "% of " + TempoSyncer::nameForTempo (lfo->tempoIndex.load (std::memory_order_relaxed));

            // x is the fraction of a cycle and 1 / frequency the cycle's length in seconds: x =
            // 0.5 at 2 Hz gives 250 ms.
            return juce::String (juce::roundToInt (x / lfo->frequency.load (std::memory_order_relaxed) * 1000.0f)) + " ms";
        });
    }
}

LfoModulator::~LfoModulator()
{
    detachFromComplexData (getTable (0));
    detachFromComplexData (getSliderPack (0));
    detachFromComplexData (getDisplayBuffer (0));

    if (auto* mc = getMainController())
        mc->unregisterTempoListener (this);

    // Makes the weak reference held by the table's text converter return null from here on, before
    // the members it would read are destroyed.
    masterReference.clear();
}

//==============================================================================
juce::ValueTree LfoModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();

    // Written in the unit in use, a tempo index with TempoSync on and Hz otherwise, so the number
    // has a meaning only together with the TempoSync property.
    v.setProperty ("Frequency", getAttribute (Frequency), nullptr);
    v.setProperty ("FadeIn", getAttribute (FadeIn), nullptr);
    v.setProperty ("WaveformType", getAttribute (WaveFormType), nullptr);
    v.setProperty ("Legato", getAttribute (Legato), nullptr);
    v.setProperty ("TempoSync", getAttribute (TempoSync), nullptr);
    v.setProperty ("SmoothingTime", getAttribute (SmoothingTime), nullptr);
    v.setProperty ("LoopEnabled", getAttribute (LoopEnabled), nullptr);
    v.setProperty ("PhaseOffset", getAttribute (PhaseOffset), nullptr);
    v.setProperty ("SyncToMasterClock", getAttribute (SyncToMasterClock), nullptr);
    v.setProperty ("CustomWaveform", customTable != nullptr ? customTable->exportData() : juce::String(), nullptr);
    v.setProperty ("StepData", steps != nullptr ? steps->getAsString() : juce::String(), nullptr);
    return v;
}

void LfoModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);

    // A property that is absent yields the fallback, so older or partial trees still set each
    // value read this way.
    auto read = [&v] (const char* id, float fallback) { return checkedFloat (v.getProperty (id, fallback), (float) fallback); };

    // TempoSync first, so that Frequency is read in its unit.
    setInternalAttribute (TempoSync, read ("TempoSync", 0.0f));
    setInternalAttribute (Frequency, read ("Frequency", 0.0f));
    setInternalAttribute (FadeIn, read ("FadeIn", 0.0f));
    setInternalAttribute (WaveFormType, read ("WaveformType", 0.0f));
    setInternalAttribute (Legato, read ("Legato", 0.0f));
    // Phase offset and clock sync fall back to their current values, so a tree without them leaves
    // both as they are.
    setInternalAttribute (PhaseOffset, read ("PhaseOffset", getAttribute (PhaseOffset)));
    setInternalAttribute (SyncToMasterClock, read ("SyncToMasterClock", getAttribute (SyncToMasterClock)));
    setInternalAttribute (SmoothingTime, read ("SmoothingTime", 0.0f));

    // Without the property the loop state is left untouched, whereas most of the values above
    // would be reset to 0.
    if (v.hasProperty ("LoopEnabled"))
        setInternalAttribute (LoopEnabled, read ("LoopEnabled", 1.0f));

    if (customTable != nullptr)
        customTable->restoreData (v.getProperty ("CustomWaveform", juce::String()).toString());

    if (steps != nullptr)
        steps->setFromString (v.getProperty ("StepData", juce::String()).toString());
}

float LfoModulator::getAttribute (int index) const
{
    switch (index)
    {
        // Returns whichever of the two stored values is active, mirroring the Frequency case of
        // setInternalAttribute.
        case Frequency: return tempoSync.load (std::memory_order_relaxed) ? (float) tempoIndex.load (std::memory_order_relaxed)
                                                                          : frequency.load (std::memory_order_relaxed);
        case FadeIn: return fadeInTime.load (std::memory_order_relaxed);
        case WaveFormType: return (float) waveform.load();
        case Legato: return legato ? 1.0f : 0.0f;
        case TempoSync: return tempoSync ? 1.0f : 0.0f;
        case SmoothingTime: return smoothingTime.load (std::memory_order_relaxed);
        case NumSteps: return steps != nullptr ? (float) steps->getNumSliders() : 0.0f;
        case LoopEnabled: return loop ? 1.0f : 0.0f;
        case PhaseOffset: return (float) phaseOffset.load (std::memory_order_relaxed);
        case SyncToMasterClock: return syncToMasterClock ? 1.0f : 0.0f;
        default: return -1.0f;
    }
}

float LfoModulator::getDefaultValue (int index) const
{
    switch (index)
    {
        // Depends on the current mode: tempo index 8 when synced, 3 Hz when free-running.
        case Frequency: return tempoSync.load (std::memory_order_relaxed) ? 8.0f : 3.0f;
        case FadeIn: return 1000.0f;
        case WaveFormType: return 1.0f;
        case Legato: return 1.0f;
        case TempoSync: return 0.0f;
        case SmoothingTime: return 5.0f;
        case NumSteps: return 16.0f;
        case LoopEnabled: return 1.0f;
        case PhaseOffset: return 0.0f;
        case SyncToMasterClock: return 0.0f;
        default: return -1.0f;
    }
}

// Can run while audio is playing, so values used by the block go into atomics. The phase increment
// and fade constants aren't computed here; raising settingsChanged leaves that to the audio side.
void LfoModulator::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        case Frequency:
            // Hz and tempo index live in separate members, so switching TempoSync back and forth
            // keeps the value of the other mode.
            if (tempoSync.load (std::memory_order_relaxed))
                tempoIndex.store (checkedInt (newValue, (int) getDefaultValue (Frequency)), std::memory_order_relaxed);
            else
                frequency.store (newValue, std::memory_order_relaxed);

            settingsChanged.store (true, std::memory_order_release);
            break;

        case FadeIn:
            // The exchange stores the new time and compares it with the old one in one step; an
            // unchanged value doesn't trigger a recalculation.
            if (fadeInTime.exchange (newValue, std::memory_order_relaxed) != newValue)
                settingsChanged.store (true, std::memory_order_release);
            break;

        case WaveFormType: setWaveform (checkedInt (newValue, (int) getDefaultValue (WaveFormType), Sine, Steps)); break;
        case Legato: legato.store (newValue >= 0.5f, std::memory_order_relaxed); break;

        case TempoSync:
            tempoSync.store (newValue >= 0.5f, std::memory_order_relaxed);
            settingsChanged.store (true, std::memory_order_release);
            break;

        case SmoothingTime:
            smoothingTime.store (newValue, std::memory_order_relaxed);
            smoother.setSmoothingTime (newValue);
            break;

        case NumSteps:
        {
            // Not a number gives the default; the count is bounded, as it sizes a buffer.
            const auto n = checkedInt (newValue, (int) getDefaultValue (NumSteps), 1, maxNumSteps);

            // Setting an unchanged count would touch the slider pack for nothing, so it is
            // skipped.
            if (steps != nullptr && steps->getNumSliders() != n)
                steps->setNumSliders (n);
            break;
        }

        case LoopEnabled: loop.store (newValue > 0.5f, std::memory_order_relaxed); break;
        // Only retrigger reads the offset, so a change is heard from the next retriggering note
        // and not in the running cycle.
        case PhaseOffset: phaseOffset.store ((double) newValue, std::memory_order_relaxed); break;
        case SyncToMasterClock: syncToMasterClock.store (newValue > 0.5f, std::memory_order_relaxed); break;
        default: break;
    }
}

Processor* LfoModulator::getChildProcessor (int index)
{
    return getChain (index);
}

const Processor* LfoModulator::getChildProcessor (int index) const
{
    return getChain (index);
}

ModulatorChain* LfoModulator::getChain (int index) const noexcept
{
    // Guards both the enum range and the number of chains in the list; callers get null for
    // anything outside.
    if (! juce::isPositiveAndBelow (index, (int) numInternalChains) || index >= modChains.size())
        return nullptr;

    return modChains[index].getChain();
}

void LfoModulator::setBypassed (bool shouldBeBypassed, juce::NotificationType n)
{
    // Note-offs may be missed while bypassed. Starting from zero makes the next note-on retrigger
    // even in legato mode.
    keysHeld.store (0, std::memory_order_relaxed);
    TimeVariantModulator::setBypassed (shouldBeBypassed, n);
}

void LfoModulator::linkedDataChanged (DataType t, int)
{
    if (t == DataType::Table)
    {
        // The cast gives null if the table is of another type; the custom shape then falls back to
        // the sine table.
        customTable = dynamic_cast<SampleLookupTable*> (getTable (0));

        if (customTable != nullptr)
            customTable->setXTextConverter (midiValueToText);

        // waveTable still holds the pointer taken from the previous table, so it has to be fetched
        // again when the custom shape is active.
        if (waveform == Custom)
            setWaveform (waveform);
    }
    else if (t == DataType::SliderPack)
    {
        steps = getSliderPack (0);
    }
}

//==============================================================================
float LfoModulator::getFrequencyInHz() const noexcept
{
    if (! tempoSync.load (std::memory_order_relaxed))
        return frequency.load (std::memory_order_relaxed);

    const auto bpm = getHostTempo (getMainController());
    const auto factor = TempoSyncer::factorForTempo (tempoIndex.load (std::memory_order_relaxed));
    // 60 / bpm is the length of a quarter note in seconds and factor the number of quarters per
    // cycle. At 120 bpm a factor of 1 gives 0.5 s, or 2 Hz, and a factor of 0.5 gives 4 Hz.
    return 1.0f / ((60.0f / (float) bpm) * factor);
}

// Sets how many table entries the phase moves per output value. With 3 Hz, a modulation of 1 and a
// rate of 6000, this is 3 / 6000 * 512 = 0.256. Before a valid rate is known the old increment
// stays.
void LfoModulator::updateIncrement() noexcept
{
    const auto rate = getModulationSampleRate();

    if (rate <= 0.0)
        return;

    phaseIncrement = (double) (getFrequencyInHz() * frequencyModulation) / rate * (double) tableSize;
}

// Derives the constants of the recursion in nextFade, fade = fade * coefficient + offset. Started
// at 0, it heads for 1.3 (fadeCurveBase + 1) and crosses 1 after the requested number of samples,
// which gives a curved rise with a definite end.
void LfoModulator::updateFadeConstants() noexcept
{
    const auto rate = getModulationSampleRate();
    const auto fadeInTime = this->fadeInTime.load (std::memory_order_relaxed);

    if (fadeInTime == 0.0f || rate <= 0.0)
    {
        // With these constants the first nextFade call returns 0 * 0 + 1 = 1, so there is no fade
        // at all.
        fadeCoefficient = 0.0f;
        fadeOffset = 1.0f;
        return;
    }

    const auto samples = juce::jmax (1.0e-6f, (float) rate * 0.001f * fadeInTime);
    // Over the whole fade the coefficient multiplies up to 0.3 / 1.3, which puts the value at 1.3
    // * (1 - 0.3 / 1.3) = 1. At a rate of 6000, a fade of 1000 ms takes 6000 steps. The lower
    // bound on samples avoids a division by zero.
    fadeCoefficient = std::exp (-std::log ((fadeCurveBase + 1.0f) / fadeCurveBase) / samples);
    fadeOffset = (1.0f - fadeCoefficient) * (fadeCurveBase + 1.0f);
}

void LfoModulator::applyChangedSettings() noexcept
{
    // The flag is cleared before the values are read. A setter that runs during the recalculation
    // raises it again, and its change is picked up next time.
    if (! settingsChanged.exchange (false, std::memory_order_acquire))
        return;

    updateIncrement();
    updateFadeConstants();
}

void LfoModulator::setWaveform (int newWaveform) noexcept
{
    // The table goes first and is never null: a block on another thread may
    // read the new waveform id with the table that belongs to it.
    const float* table = getWaveTable (Sine);

    switch (newWaveform)
    {
        case Triangle:
        case Saw:
        case Square: table = getWaveTable (newWaveform); break;
        // readWaveform goes through customTable for this shape and uses the pointer only if there
        // is no custom table, hence the sine fallback.
        case Custom: table = customTable != nullptr ? customTable->getReadPointer() : table; break;
        default: break;
    }

    // calculateBlock loads these two in the opposite order, the id first and then the table.
    // Swapping either pair would break the pairing.
    waveTable.store (table, std::memory_order_release);
    waveform.store (newWaveform, std::memory_order_release);
    triggerWaveformUpdate();
}

void LfoModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (sampleRate, samplesPerBlock);
    prepareToModulate (sampleRate);

    // A rate of -1 marks a call without a usable sample rate, so nothing that depends on one is
    // set up.
    if (sampleRate == -1.0)
        return;

    modChains.prepare (sampleRate, samplesPerBlock);
    // Both recalculations follow directly, so a pending flag is no longer needed. It is cleared
    // first so that a change arriving meanwhile isn't lost.
    settingsChanged.store (false, std::memory_order_relaxed);
    updateFadeConstants();
    updateIncrement();
    smoother.prepareToPlay (sampleRate);
    smoother.setSmoothingTime (smoothingTime.load (std::memory_order_relaxed));

    {
        const juce::SpinLock::ScopedLockType sl (displayLock);
        // From here on every tenth block gets past the counter in postDisplayPosition.
        displayPeriod = 10;
        displayCounter = 0;
    }

    random.setSeedRandomly();
}

//==============================================================================
void LfoModulator::retrigger() noexcept
{
    // The offset is a fraction of a cycle: 0.25 starts at entry 128.
    phase = phaseOffset.load (std::memory_order_relaxed) * (double) tableSize;
    cycleIndex = 0;
    // -1 means that no end value has been captured yet; a one-shot that reaches its end fills it
    // in once.
    holdValue = -1.0f;

    if (waveform == Steps && steps != nullptr)
    {
        stepIndex = 0;
        // calculateBlock picks a step only when the cycle number changes, so the first step has to
        // be loaded here, inverted like the others.
        stepValue = 1.0f - steps->getValue (0);
        steps->setDisplayedIndex (0);
    }

    float freqStart = 1.0f;

    for (int i = 0; i < modChains.size(); ++i)
    {
        // Each chain starts its voice 0. The start value of the frequency chain is used at once,
        // without waiting for the periodic refresh in calculateBlock.
        const auto v = modChains[i].startVoice (0);

        if (i == FrequencyChain)
            freqStart = v;
    }

    fadeValue = 0.0f;
    frequencyModulation = freqStart;
    applyChangedSettings();
    // Needed even after applyChangedSettings, which does nothing when no setting changed, while
    // frequencyModulation may have a new value.
    updateIncrement();
}

void LfoModulator::handleEvent (const TaivEvent& e)
{
    // The chains receive the event before retrigger starts their voices.
    for (auto& c : modChains)
        if (! c.isBypassed() && c.hasAnyMods())
            c.chain->handleEvent (e);

    const auto isLegato = legato.load (std::memory_order_relaxed);

    if (e.isNoteOn())
    {
        // In legato mode only the first of several overlapping notes retriggers. The count is
        // raised after this test, so zero means that no other key is down.
        if (! isLegato || keysHeld.load (std::memory_order_relaxed) == 0)
            retrigger();

        keysHeld.fetch_add (1, std::memory_order_relaxed);
    }
    else if (e.isNoteOff())
    {
        // Clamped because bypassing or an all-notes-off may have zeroed the count while keys were
        // still down, and their note-offs arrive later.
        const auto held = juce::jmax (0, keysHeld.load (std::memory_order_relaxed) - 1);
        keysHeld.store (held, std::memory_order_relaxed);

        // In legato mode the chains are released with the last key: with two keys held, the first
        // note-off leaves 1 and stops nothing.
        if (! isLegato || held == 0)
            for (auto& c : modChains)
                if (! c.isBypassed() && c.hasAnyMods())
                    c.chain->stopVoice (0);
    }
    else if (e.isAllNotesOff())
    {
        keysHeld.store (0, std::memory_order_relaxed);
    }
}

float LfoModulator::nextFade() noexcept
{
    // Shortcut for a disabled fade that has already reached full level.
    if (fadeCoefficient == 0.0f && fadeValue >= 1.0f)
        return 1.0f;

    // The recursion aims at 1.3, so the clamp is what ends the fade at 1; later steps land above 1
    // and are cut back to it.
    fadeValue = juce::jlimit (0.0f, 1.0f, fadeValue * fadeCoefficient + fadeOffset);
    return fadeValue;
}

// Interpolates linearly between neighbouring entries. The mask wraps the growing phase and works
// only because tableSize is a power of two. Position 511.25 gives a = 511, b = 0 and a result of
// 0.75 * entry 511 + 0.25 * entry 0.
float LfoModulator::readWaveform (double position, int shape, const float* table) const noexcept
{
    const auto i = (int) position;
    const auto f = (float) (position - (double) i);
    const auto a = i & (tableSize - 1);
    const auto b = (i + 1) & (tableSize - 1);

    if (shape == Custom && customTable != nullptr)
        return f * customTable->getLookupValue (b) + (1.0f - f) * customTable->getLookupValue (a);

    return f * table[b] + (1.0f - f) * table[a];
}

float LfoModulator::chainValueAt (BufferedModulatorChain& c, int sample) const noexcept
{
    // A chain delivers either one value per sample or, without voice data, a single constant for
    // the whole block.
    return c.currentVoiceData != nullptr ? c.currentVoiceData[sample] : c.constantValue;
}

// Writes the shape with fade and smoothing first, then computes the chains, and last scales the
// finished output by the intensity chain. A new value from the frequency chain therefore takes
// effect in the next block.
void LfoModulator::calculateBlock (int startSample, int numSamples)
{
    if (numSamples <= 0)
        return;

    applyChangedSettings();

    auto* out = internalBuffer.getWritePointer (0, startSample);
    const auto isLooping = loop.load (std::memory_order_relaxed);

    // With both sync options on, the phase is set anew from the master clock at each block,
    // replacing the running phase and any offset from retrigger. While the clock is stopped, q
    // stays 0 and every block starts at phase 0.
    if (syncToMasterClock.load (std::memory_order_relaxed) && tempoSync.load (std::memory_order_relaxed))
    {
        double q = 0.0;

        if (auto* mc = getMainController())
        {
            const auto& clock = mc->getAudioRoad().masterClock;

            if (clock.state != MasterClock::Stopped)
            {
                const auto bpm = clock.tempo > 0.0 ? clock.tempo : 120.0;
                // For example 48000 * 60 / 120 = 24000 samples. The minimum of 1 keeps the
                // division below valid.
                const auto samplesPerQuarter = juce::jmax (1, (int) (clock.sampleRate * 60.0 / bpm));
                q = (double) (clock.position - (numSamples - startSample)) / (double) samplesPerQuarter;
            }
        }

        // q / factor is the number of cycles since the clock's start: 2.5 quarters at a factor of
        // 1 give phase 1280, the middle of the third cycle.
        phase = (double) (int) (q / (double) TempoSyncer::factorForTempo (tempoIndex.load (std::memory_order_relaxed)) * (double) tableSize);
    }

    // At least 1, since it is used as a modulus below.
    const auto numSliders = steps != nullptr ? juce::jmax (1, steps->getNumSliders()) : 1;
    const auto modeValue = (int) getMode();
    // The shape is loaded before the table. Seeing a new id then guarantees a table at least as
    // new, matching the store order in setWaveform.
    const auto shape = waveform.load (std::memory_order_acquire);
    const auto* table = waveTable.load (std::memory_order_acquire);

    for (int i = 0; i < numSamples; ++i)
    {
        // Looks one increment ahead, so the cycle number changes on the last sample before the
        // phase crosses a multiple of 512.
        const auto c = (int) std::floor ((phase + phaseIncrement) / (double) tableSize);
        const auto previous = cycleIndex;
        cycleIndex = c;

        float v;

        if (shape == Steps)
        {
            if (c == previous)
            {
                // A step lasts one full cycle, during which its inverted value is repeated.
                v = stepValue;
            }
            else if (! isLooping && stepIndex + 1 == numSliders)
            {
                // One-shot end: the last step is captured once and held. stepIndex stays at the
                // last step, so each later cycle comes back to this branch until retrigger.
                if (holdValue == -1.0f)
                    holdValue = 1.0f - (steps != nullptr ? steps->getValue (numSliders - 1) : 0.0f);

                v = holdValue;
                stepValue = v;
            }
            else
            {
                // The double modulo keeps the index in range for negative cycle numbers too: with
                // 16 steps, c = 17 gives 1 and c = -1 gives 15.
                stepIndex = ((c % numSliders) + numSliders) % numSliders;
                const auto s = steps != nullptr ? steps->getValue (stepIndex) : 0.0f;

                if (steps != nullptr)
                    steps->setDisplayedIndex (stepIndex);

                // The first sample of a step is the mean of the old and the new value, which
                // softens the jump: from 0.2 to 0.6 it outputs 0.4, then 0.6.
                v = 0.5f * stepValue + 0.5f * (1.0f - s);
                stepValue = 1.0f - s;
            }
        }
        else if (shape == Random)
        {
            // One new value per cycle, held in between. It comes from the member generator, not
            // from the random table shown in the display.
            if (c != previous)
                randomValue = random.nextFloat();

            // Loop mode isn't consulted here, so random values go on with looping off.
            v = randomValue;
        }
        else if (phase <= (double) (tableSize - 1) || shape != Custom || isLooping)
        {
            v = 1.0f - readWaveform (phase, shape, table);
        }
        else
        {
            if (holdValue == -1.0f)
                holdValue = customTable != nullptr ? customTable->getLookupValue (tableSize - 1) : 0.0f;

            v = 1.0f - holdValue;
        }

        const auto g = nextFade();

        // Blends from the mode's neutral value to the full shape as g goes from 0 to 1: 0.5 if
        // bipolar, 0 for unipolar pitch and pan, 1 for gain. Bipolar with v = 0.9 and g = 0.25
        // gives 0.225 + 0.375 = 0.6.
        switch (modeValue)
        {
            case PitchMode:
            case PanMode: v = bipolar ? v * g + (1.0f - g) * 0.5f : v * g; break;
            case GlobalMode: v = bipolar ? v * g + (1.0f - g) * 0.5f : 1.0f - v * g; break;
            case GainMode: v = 1.0f - v * g; break;
            default: break;
        }

        out[i] = smoother.smooth (v);
        phase += phaseIncrement;
    }

    postDisplayPosition();

    // The chains compute their block; the frequency is refreshed at most every 4096 samples.
    for (auto& ch : modChains)
    {
        if (ch.isBypassed() || ! ch.hasAnyMods())
        {
            // A chain without active modulators must read as the constant 1, which leaves both
            // frequency and intensity unchanged. Clearing the pointer stops chainValueAt from
            // using data of an earlier block.
            ch.currentVoiceData = nullptr;
            ch.constantValue = 1.0f;
            continue;
        }

        ch.calculateMonophonicModulationValues (startSample, numSamples);
        ch.calculateModulationValuesForCurrentVoice (0, startSample, numSamples);
    }

    frequencyRefreshCounter += numSamples;

    if (frequencyRefreshCounter >= frequencyRefreshPeriod)
    {
        // Keeping the remainder holds the average interval at 4096 whatever the block size: 4000 +
        // 512 = 4512 leaves 416.
        frequencyRefreshCounter %= frequencyRefreshPeriod;
        frequencyModulation = chainValueAt (modChains[FrequencyChain], startSample);
        updateIncrement();
    }

    auto& intensity = modChains[IntensityChain];

    if (intensity.isBypassed() || ! intensity.hasAnyMods())
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        // out already points at startSample, while the chain's data is indexed from the start of
        // the buffer, hence the different indices.
        const auto m = chainValueAt (intensity, startSample + i);
        auto& y = out[i];

        // Pulls the output towards the same neutral values as the fade: m = 0 gives 0.5, 0 or 1
        // depending on the mode. For gain, y = 0.2 and m = 0.5 give 0.1 + 0.5 = 0.6.
        if ((modeValue == PitchMode || modeValue == PanMode || modeValue == GlobalMode) && bipolar)
            y = y * m + (1.0f - m) * 0.5f;
        else if (modeValue == PitchMode || modeValue == PanMode)
            y = y * m;
        else
            y = y * m + (1.0f - m);
    }
}

void LfoModulator::postDisplayPosition() noexcept
{
    {
        // The counter is shared with prepareToPlay. The lock covers only the counting and is
        // released before the table's updater is called.
        const juce::SpinLock::ScopedLockType sl (displayLock);

        if (++displayCounter < displayPeriod)
            return;

        displayCounter = 0;
    }

    if (waveform != Custom || customTable == nullptr)
        return;

    // A finished one-shot stays at the right edge; otherwise the position is the fraction of the
    // current cycle, so phase 1280 gives 256 / 512 = 0.5.
    const auto position = (! loop.load (std::memory_order_relaxed) && phase >= (double) tableSize) ? 1.0f
                                                                   : (float) (((int) phase % tableSize) / (double) tableSize);
    customTable->getUpdater().postDisplayValue (position);
}

//==============================================================================
void LfoModulator::getWaveformTableValues (int, float const** tableValues, int& numValues, float& normalizeValue)
{
    numValues = tableSize;
    normalizeValue = 1.0f;

    if (waveform == Steps)
    {
        // Allocated on first use and kept as a member, since the caller gets a bare pointer into
        // it. The next call for the step shape overwrites the contents.
        if (stepDisplayBuffer == nullptr)
            stepDisplayBuffer.calloc ((size_t) tableSize);

        const auto n = steps != nullptr ? juce::jmax (1, steps->getNumSliders()) : 1;

        for (int j = 0; j < tableSize; ++j)
        {
            // Spreads the steps evenly over the 512 points: with 16 steps each covers 32, and j =
            // 100 falls into step 3. The limit guards against an index outside the pack.
            const auto index = juce::jlimit (0, n - 1, (int) std::floor ((float) j / (float) tableSize * (float) n));
            stepDisplayBuffer[j] = steps != nullptr ? steps->getValue (index) : 0.0f;
        }

        setInterpolationFlag (false);
        *tableValues = stepDisplayBuffer.get();
    }
    else if (waveform == Random)
    {
        setInterpolationFlag (false);
        *tableValues = getWaveTable (Random);
    }
    else
    {
        // The continuous shapes are drawn with interpolation, unlike steps and random values,
        // whose edges have to stay hard.
        setInterpolationFlag (true);
        *tableValues = waveform == Custom && customTable != nullptr ? customTable->getReadPointer() : waveTable.load();
    }
}

} // namespace taiv
