/*
 * Plays wavetable notes by looping one cycle and blending the two neighbouring tables that a
 * modulated table index points between. Loading a bank turns its sets into sounds with normalised
 * tables, then swaps them in under the audio lock, so files are read and parsed before rendering
 * is held up. A voice takes its step size from the sound when a note starts, then reads, blends
 * and rescales the tables sample by sample. The voices share the synth's table gains and a cache
 * of the last gain looked up. Replaced sounds stay referenced until a later load finds no other
 * owner.
 */
#include "modules/generators/WavetableSynth.h"
#include "core/platform/Platform.h"
#include "core/util/CheckedNumber.h"

#include "pools/FileHandlerBase.h"
#include "pools/FullInstrumentExpansion.h"
#include "core/util/Base64.h"
#include "core/valuetree/ValueTreeStream.h"
#include "modules/ModulatorChain.h"

#include <cmath>
#include <limits>

namespace taiv
{

namespace
{
// Position of the "Table Index" chain in modChains. The constructor adds that chain and then
// configures it through this index, so another chain added ahead of it would shift it and break
// the voice's lookup too.
constexpr int tableIndexEntry = 2;

// With the default rounding mode, halves go to the even neighbour: 0.5 gives 0, 1.5 gives 2 and
// 2.5 gives 2.
int roundToEven (double x) noexcept { return (int) std::nearbyint (x); }
} // namespace

//==============================================================================
juce::Result WavetableSound::create (const juce::ValueTree& set, double sampleRate, Ptr& result)
{
    const auto* block = set.getProperty ("data").getBinaryData();
    const auto numFloats = block != nullptr ? (int) (block->getSize() / sizeof (float)) : 0;
    const int amount = checkedInt (set.getProperty ("amount", maxTables), 0);
    const int note = checkedInt (set.getProperty ("noteNumber", 0), 0);

    const auto name = "The set of note " + juce::String (note);

    // A set without an amount counts as maxTables tables. Zero has to be rejected before the
    // division below.
    if (amount <= 0 || amount > maxTables)
        return juce::Result::fail (name + " has " + juce::String (amount) + " tables (1 to 64 are allowed)");

    // Integer division drops a remainder: 1000 floats in 3 tables give a length of 333, and the
    // last float belongs to no table.
    const auto length = numFloats / amount;

    // Also catches a set with no binary data, because numFloats is then 0. Past this point block
    // is not null, which the copy below relies on.
    if (length <= 0)
        return juce::Result::fail (name + " has tables of no length");

    Ptr s = new WavetableSound();
    s->tableData.setSize (1, numFloats);
    std::memcpy (s->tableData.getWritePointer (0), block->getData(), (size_t) numFloats * sizeof (float));
    s->numTables = amount;
    s->tableLength = length;
    s->storedSampleRate = set.getProperty ("sampleRate", 48000.0);
    s->noteNumber = note;
    // The note is limited for the bit set alone; noteNumber keeps the stored value, and the pitch
    // ratio is worked out from that.
    s->noteSet.setBit (juce::jlimit (0, 127, note));

    for (int j = 0; j < amount; ++j)
    {
        auto* t = s->tableData.getWritePointer (0, j * length);
        // The peak is the largest absolute sample. A table running from -0.8 to 0.5 has a peak of
        // 0.8 and is scaled to run from -1 to 0.625.
        const auto peak = juce::FloatVectorOperations::findMaximum (t, length) > -juce::FloatVectorOperations::findMinimum (t, length)
                              ? juce::FloatVectorOperations::findMaximum (t, length)
                              : -juce::FloatVectorOperations::findMinimum (t, length);

        // The original peak is kept because scaling removes the level differences between tables;
        // the voice multiplies them back in. A silent table keeps a gain of 0 and is not scaled,
        // which avoids dividing by its peak.
        s->tableGains[(size_t) j] = peak;

        if (peak != 0.0f)
        {
            s->unnormalisedMaximum = juce::jmax (s->unnormalisedMaximum, peak);
            juce::FloatVectorOperations::multiply (t, 1.0f / peak, length);
        }
    }

    // Only silence would divide every sample by a maximum of 0.
    if (s->unnormalisedMaximum == 0.0f)
        return juce::Result::fail (name + " holds only silent tables");

    // Describes the samples after scaling, whereas unnormalisedMaximum holds the loudest peak
    // before it.
    s->maximum = 1.0f;
    s->calculatePitchRatio (sampleRate);
    // Assigned only on success, so a failed call leaves the caller's pointer as it was.
    result = s;
    return juce::Result::ok();
}

void WavetableSound::calculatePitchRatio (double sampleRate)
{
    // Before the first preparation there is no rate; a negative ratio would read backwards.
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // Table samples to advance per output sample, which is length * frequency / rate. A
    // 2048-sample table at 440 Hz and a rate of 48000 advances about 18.77 samples each time.
    pitchRatio = (double) tableLength / (rate / GeneratorHelpers::getFrequencyForNote ((double) noteNumber));
}

//==============================================================================
WavetableSynthVoice::WavetableSynthVoice (ModulatorSynth* o) : ModulatorSynthVoice (o) {}

void WavetableSynthVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheel);

    auto& synth = *static_cast<WavetableSynth*> (owner);
    currentSound = dynamic_cast<WavetableSound*> (sound);

    // Looking up 0 sends the gain display to the first slider unless that index is already cached.
    // The reset has to come second, because the lookup itself fills the cache.
    synth.getTableGainValue (0.0f);
    synth.resetTableGainCache();

    displayedTableIndex = 0;
    tableLength = currentSound != nullptr ? currentSound->getTableLength() : 0;
    // The ratio and the global pitch factor are read here, once per note; the pitch values in
    // calculateBlock then scale this step for each sample. Without a sound the step is 0.
    uptimeDelta = currentSound != nullptr ? currentSound->getPitchRatio() * GeneratorHelpers::getGlobalPitchFactor (synth.getMainController()) : 0.0;
}

void WavetableSynthVoice::calculateBlock (int startSample, int numSamples)
{
    auto& synth = *static_cast<WavetableSynth*> (owner);
    auto* out = voiceBuffer.getWritePointer (0);

    // A voice without a playable sound still has to write its range, or old samples would remain
    // in the buffer. This also keeps the modulo by tableLength below from dividing by zero.
    if (currentSound == nullptr || tableLength <= 0)
    {
        juce::FloatVectorOperations::clear (out + startSample, numSamples);
        voiceBuffer.copyFrom (1, startSample, voiceBuffer, 0, startSample, numSamples);
        return;
    }

    const auto& sound = *currentSound;
    const auto& entry = synth.getModulationChains()[tableIndexEntry];
    const auto* indexValues = entry.currentVoiceData;
    const auto constantIndex = juce::jlimit (0.0f, 1.0f, entry.constantValue);
    // Pitch and index values are both read with the absolute position i, so they line up with the
    // voice buffer and not with startSample.
    const auto* pitch = synth.getPitchValuesForVoice();
    const auto lastTable = sound.getNumTables() - 1;
    const auto inverseMaximum = 1.0f / sound.getUnnormalisedMaximum();
    const auto length = (double) tableLength;

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const auto v = indexValues != nullptr ? indexValues[i] : constantIndex;
        const auto pos = (int) voiceUptime;
        // The neighbour of the last sample is the first, which closes the loop. With a length of 4
        // and a position of 3.25, the result is 0.75 of sample 3 plus 0.25 of sample 0.
        const auto i0 = pos % tableLength;
        const auto i1 = i0 + 1 < tableLength ? i0 + 1 : 0;

        // Refreshes the displayed table only when the read position lands on the last sample of
        // the cycle, so the display does not follow every sample of the modulation.
        if (indexValues != nullptr && i1 == 0)
            displayedTableIndex = roundToEven ((double) lastTable * (double) v);

        // Maps the index to a fractional table number. With 5 tables and v = 0.6, t is 2.4, so
        // tables 2 and 3 are mixed with frac = 0.4. Limiting v keeps both table numbers inside the
        // set.
        const auto t = (float) lastTable * juce::jlimit (0.0f, 1.0f, v);
        const auto lo = (int) t;
        const auto up = juce::jmin (lo + 1, lastTable);
        const auto frac = t - (float) lo;

        // The original peaks are blended like the samples and later divided by the loudest one.
        // For peaks of 0.5 and 0.25 with frac = 0.5, the weights add up to 0.375, and dividing by
        // 0.5 gives a level of 0.75. The slider gain g is applied on top.
        const auto wLo = sound.getTableGain (lo) * (1.0f - frac);
        const auto wUp = sound.getTableGain (up) * frac;
        const auto g = synth.getTableGainValue (v);

        const auto alpha = (float) (voiceUptime - (double) pos);
        const auto* lower = sound.getTable (lo);
        auto s = lower[i0] * (1.0f - alpha) + lower[i1] * alpha;

        // Both numbers are equal only at the last table, where frac is 0, so skipping the second
        // read loses nothing.
        if (up != lo)
        {
            const auto* upper = sound.getTable (up);
            s = (1.0f - frac) * s + frac * (upper[i0] * (1.0f - alpha) + upper[i1] * alpha);
        }

        out[i] = g * (wLo + wUp) * s * inverseMaximum;

        voiceUptime += pitch != nullptr ? uptimeDelta * (double) pitch[i] : uptimeDelta;

        // One cycle is all there is: kept inside it, the position never overflows.
        if (voiceUptime >= length)
            voiceUptime = std::fmod (voiceUptime, length);
    }

    applyGainModulation (startSample, numSamples, true);
    GeneratorHelpers::renderVoiceEffects (*this, startSample, numSamples);

    // Just one voice drives the waveform display, the same one getWaveformTableValues reads from.
    if (synth.getCurrentVoice() == this)
        synth.triggerWaveformUpdate();
}

//==============================================================================
WavetableSynth::WavetableSynth (MainControllerBase* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices),
      SliderPackProcessor (mc, 1)
{
    // The chain has to be added before the chains are finalised, and its entry is configured after
    // that.
    modChains.addChainInfo ({ this, "Table Index", 0, ModulationChainList::GainMode });
    finaliseModulationChains();

    modChains[tableIndexEntry].allowModificationOfVoiceValues = true;
    modChains[tableIndexEntry].includeMonophonicValues = true;

    parameterNames.add ("HqMode");
    parameterNames.add ("LoadedBankIndex");
    editorStateIdentifiers.add ("TableIndexChainShown");

    for (int i = 0; i < numVoices; ++i)
        addVoice (new WavetableSynthVoice (this));

    if (auto* c = modChains[tableIndexEntry].getChain())
        c->setColour (juce::Colour (0xff4d54b3));

    tableGainPack = new SliderPackData();

    if (mc != nullptr)
        tableGainPack->setGlobalUIUpdater (mc->getGlobalUIUpdater());

    // Full gain everywhere, so the table gains leave the sound unchanged until one is set.
    for (auto& g : tableGainValues)
        g.store (1.0f);
}

WavetableSynth::~WavetableSynth()
{
    clearSounds();
}

float WavetableSynth::getTableGain (int index) const noexcept
{
    // An index outside the pack reads as 0. Relaxed order is enough because each gain is an
    // independent value that publishes no other data.
    return juce::isPositiveAndBelow (index, numTableGains) ? tableGainValues[(size_t) index].load (std::memory_order_relaxed) : 0.0f;
}

void WavetableSynth::setTableGain (int index, float value) noexcept
{
    // A stored gain that is not a number silences its table rather than the voice.
    if (juce::isPositiveAndBelow (index, numTableGains))
        tableGainValues[(size_t) index].store (std::isnan (value) ? 0.0f : juce::jlimit (0.0f, 1.0f, value),
                                               std::memory_order_relaxed);
}

float WavetableSynth::getTableGainValue (float value) noexcept
{
    // A value of 1 rounds to numTableGains, one past the last slider, so the limit brings it back
    // to the last one.
    const auto idx = juce::jlimit (0, numTableGains - 1, roundToEven ((double) value * numTableGains));

    // Called for every sample, so the display event and the gain read happen only when the index
    // changes. A new gain for the same index is picked up after the index moves or the cache is
    // reset.
    if (idx == lastGainIndex)
        return lastGain;

    lastGainIndex = idx;
    tableGainPack->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::DisplayValue, idx);
    lastGain = getTableGain (idx);
    return lastGain;
}

Processor* WavetableSynth::getChildProcessor (int index)
{
    if (index == TableIndexModulation)
        return modChains[tableIndexEntry].getChain();

    return ModulatorSynth::getChildProcessor (index);
}

const Processor* WavetableSynth::getChildProcessor (int index) const
{
    return const_cast<WavetableSynth*> (this)->getChildProcessor (index);
}

float WavetableSynth::getAttribute (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getAttribute (index);

    switch (index)
    {
        case HqMode:          return hqMode.load() ? 1.0f : 0.0f;
        case LoadedBankIndex: return (float) loadedBankIndex.load();
        default:              return -1.0f;
    }
}

void WavetableSynth::setInternalAttribute (int index, float newValue)
{
    if (index < numModulatorSynthParameters)
    {
        ModulatorSynth::setInternalAttribute (index, newValue);
        return;
    }

    if (index == HqMode)
    {
        // The lock covers the flag and the loop, so a renderer holding it cannot see some voices
        // switched and others not. Only a value of exactly 1 turns the mode on.
        LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock);
        hqMode.store (newValue == 1.0f);

        for (int i = 0; i < getNumVoices(); ++i)
            if (auto* v = static_cast<WavetableSynthVoice*> (getVoiceAt (i)))
                v->setHqMode (hqMode.load());
    }
    else if (index == LoadedBankIndex)
    {
        // Called without the audio lock, since loading reads a file; loadBank takes the lock
        // itself for the swap. Its result is not passed on from here.
        loadBank (checkedInt (newValue, 0, -1));
    }
}

juce::Array<juce::File> WavetableSynth::getBankFiles() const
{
    juce::Array<juce::File> files;

    if (auto* mc = getMainController())
    {
        // The banks of the current file handler: an expansion's own while
        // it is the current whole instrument.
        auto* expansion = FullInstrumentExpansion::getCurrentFullExpansion (mc);
        const auto folder = expansion != nullptr ? expansion->getSubDirectory (FileHandlerBase::AudioFiles)
                                                 : mc->getProjectFileHandler().getSubDirectory (FileHandlerBase::AudioFiles);

        if (folder.isDirectory())
            files = folder.findChildFiles (juce::File::findFiles, true, "*.zvq");
    }

    // A bank index is a position in this order, so the sort must be repeatable. Adding or renaming
    // a file can change which bank an index selects.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });

    return files;
}

juce::Result WavetableSynth::loadBank (int bankIndex)
{
    // Stored before anything is read, so the attribute and the exported state keep the requested
    // index even if loading fails.
    loadedBankIndex.store (bankIndex);

    juce::ReferenceCountedArray<WavetableSound> newSounds;
    juce::StringArray problems;

    const auto files = bankIndex > 0 ? getBankFiles() : juce::Array<juce::File>();
    // Bank indexes start at 1: of A.zvq, b.zvq and C.zvq in one folder, index 2 selects b.zvq. An
    // index past the end yields an empty File, which fails the existence check. Zero or less loads
    // nothing and simply clears the current sounds.
    const auto file = files[bankIndex - 1];

    if (bankIndex > 0 && file.existsAsFile())
    {
        juce::MemoryBlock bytes;
        juce::ValueTree bank;

        if (const auto r = platform::readRegularFile (file, std::numeric_limits<juce::int64>::max(), bytes); r.failed())
            problems.add (r.getErrorMessage());
        else if (auto r = ValueTreeStream::read (bytes.getData(), bytes.getSize(), bank); r.failed())
            problems.add (file.getFileName() + ": " + r.getErrorMessage());

        // Each set stands alone: a bad one adds a message while the good ones still load, so a
        // failed result can come with playable sounds.
        for (auto set : bank)
        {
            WavetableSound::Ptr s;
            const auto r = WavetableSound::create (set, getSampleRate(), s);

            if (r.wasOk())
                newSounds.add (s);
            else
                problems.add (r.getErrorMessage());
        }
    }
    else if (bankIndex > 0)
    {
        problems.add ("There is no wavetable bank " + juce::String (bankIndex));
    }

    // Sets a voice may still play are kept until a later load: a voice that
    // ends must not free its tables on the audio thread.
    for (int i = retiredSounds.size(); --i >= 0;)
        if (retiredSounds.getObjectPointerUnchecked (i)->getReferenceCount() == 1)
            retiredSounds.remove (i);

    {
        // The audio lock is taken before the synthesiser's own lock. Only the swap happens inside,
        // as the new sounds are already complete.
        LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock);
        const juce::ScopedLock sl (lock);

        // Retiring comes before the clear, so clearing drops a reference instead of freeing the
        // tables while the locks are held.
        for (auto* s : sounds)
            if (auto* w = dynamic_cast<WavetableSound*> (s))
                retiredSounds.add (w);

        sounds.clear();

        for (auto* s : newSounds)
            sounds.add (s);
    }

    if (problems.isEmpty())
        return juce::Result::ok();

    return juce::Result::fail (problems.joinIntoString ("\n"));
}

void WavetableSynth::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A rate of 0 passes this check, and calculatePitchRatio then falls back to 44100. Notes
    // started afterwards pick up the new ratios.
    if (sampleRate > -1.0)
    {
        const juce::ScopedLock sl (lock);

        for (auto* s : sounds)
            if (auto* w = dynamic_cast<WavetableSound*> (s))
                w->calculatePitchRatio (sampleRate);
    }

    ModulatorSynth::prepareToPlay (sampleRate, samplesPerBlock);
}

juce::ValueTree WavetableSynth::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();
    v.setProperty ("HqMode", (double) getAttribute (HqMode), nullptr);
    v.setProperty ("LoadedBankIndex", (double) getAttribute (LoadedBankIndex), nullptr);

    // The gains are stored as raw floats in slider order, without a count; the reader derives that
    // from the size.
    juce::MemoryBlock gains (numTableGains * sizeof (float));
    auto* data = static_cast<float*> (gains.getData());

    for (int i = 0; i < numTableGains; ++i)
        data[i] = getTableGain (i);

    v.setProperty ("SliderPackData", gains, nullptr);
    return v;
}

void WavetableSynth::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);

    setInternalAttribute (LoadedBankIndex, GeneratorHelpers::readStoredAttribute (v, "LoadedBankIndex"));
    setInternalAttribute (HqMode, GeneratorHelpers::readStoredAttribute (v, "HqMode"));

    // The pack's text form: base64 of raw floats; an empty or short text changes nothing,
    // nor does one claiming more than the gains it can hold.
    juce::MemoryBlock gains;
    const auto maxBytes = (size_t) numTableGains * sizeof (float);

    if (base64::decode (v.getProperty ("SliderPackData").toString(), gains, maxBytes) && gains.getSize() >= sizeof (float))
    {
        const auto* data = static_cast<const float*> (gains.getData());
        // Whole floats only: 10 bytes restore 2 gains, and the remaining sliders keep their
        // values. setTableGain limits each one to the range 0 to 1.
        const auto n = juce::jmin (numTableGains, (int) (gains.getSize() / sizeof (float)));

        for (int i = 0; i < n; ++i)
            setTableGain (i, data[i]);
    }
}

void WavetableSynth::getWaveformTableValues (int, float const** tableValues, int& numValues, float& normalizeValue)
{
    *tableValues = nullptr;
    // These defaults remain when there is no current wavetable voice or it has no sound.
    numValues = 0;
    normalizeValue = 1.0f;

    if (auto* v = dynamic_cast<WavetableSynthVoice*> (getCurrentVoice()))
    {
        if (auto* s = v->getCurrentSound())
        {
            if (v->getDisplayedTableIndex() < s->getNumTables())
                *tableValues = s->getTable (v->getDisplayedTableIndex());

            numValues = s->getTableLength();
            // The tables were scaled to a peak of 1 and create sets the maximum to 1, so this
            // factor leaves them as they are.
            normalizeValue = 1.0f / s->getMaximum();
        }
    }
}

} // namespace taiv
