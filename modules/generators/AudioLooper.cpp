/*
 * Plays one audio file per voice, once or in a loop, forwards or backwards, with optional pitch
 * tracking and tempo sync. A voice keeps a fractional position in file samples; each output sample
 * interpolates at that position and advances it by the step set at note start, the sync factor and
 * the pitch modulation. The settings are atomics that the voices read when a note starts or a
 * block is rendered. Loading a file can trigger pitch detection, which sets the root note. Access
 * to the sample data goes through the buffer's lock.
 */
#include "modules/generators/AudioLooper.h"
#include "core/util/CheckedNumber.h"

#include "modules/effects/dsp/PitchDetection.h"

#include <cmath>
#include <optional>

namespace taiv
{

namespace
{
/** The buffer's read lock unless this thread is its writer (which reads freely). */
struct OptionalReadLock
{
    explicit OptionalReadLock (ReadWriteSpinLock& l)
    {
        // The optional stays empty for the writer, and then its destructor has nothing to release.
        if (! l.isWriteLockedByCurrentThread())
            lock.emplace (l);
    }

    std::optional<ReadWriteSpinLock::ScopedReadLock> lock;
};
} // namespace

AudioLooperVoice::AudioLooperVoice (ModulatorSynth* o) : ModulatorSynthVoice (o) {}

void AudioLooperVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheel);

    auto& looper = *static_cast<AudioLooper*> (owner);
    auto& buffer = looper.getBuffer();
    const auto note = midiNoteNumber + transposeAmount;

    voiceUptime = (double) startEvent.getStartOffset();

    // The setting is in milliseconds and gives the upper bound of a random offset: 100 ms at 44100
    // Hz moves the start by up to 4410 samples.
    const auto range = (double) looper.getSampleStartMod() / 1000.0 * getSampleRate();
    voiceUptime += (double) random.nextFloat() * range;

    const ReadWriteSpinLock::ScopedTryReadLock sl (buffer.getDataLock());
    const auto loaded = sl.ok() && buffer.getBuffer().getNumChannels() > 0;

    // The ratio of the rates keeps the file at its own speed: a 48000 Hz file on a 96000 Hz output
    // advances by 0.5 per sample.
    uptimeDelta = (loaded ? 1.0 : 0.0) * buffer.getSampleRate() / getSampleRate()
                  * GeneratorHelpers::getGlobalPitchFactor (looper.getMainController());

    // Twelve semitones above the root note double the step, twelve below halve it. Without
    // tracking each note plays at the same speed.
    if (looper.isPitchTracking())
        uptimeDelta *= std::pow (2.0, (double) (note - looper.getRootNote()) / 12.0);
}

void AudioLooperVoice::clearFrom (int startSample, int numSamples)
{
    // A buffer that JUCE marks as cleared is already silent. Fetching a write pointer removes that
    // mark, so once rendering has begun the clear below really runs.
    if (numSamples <= 0 || voiceBuffer.hasBeenCleared())
        return;

    voiceBuffer.clear (startSample, numSamples);
}

void AudioLooperVoice::calculateBlock (int startSample, int numSamples)
{
    auto& looper = *static_cast<AudioLooper*> (owner);
    auto& buffer = looper.getBuffer();

    // The audio thread never waits for a load: a block that meets one is silent.
    const ReadWriteSpinLock::ScopedTryReadLock sl (buffer.getDataLock());

    if (! sl.ok())
    {
        clearFrom (startSample, numSamples);
        return;
    }

    const auto& data = buffer.getBuffer();
    const auto range = buffer.getCurrentRange();
    const auto loop = looper.isLoopEnabled();
    // Positions count from the start of the sample range, so they run from 0 to R - 1. The shorter
    // of the two lengths keeps R within the loaded data.
    const auto R = (juce::int64) juce::jmin (range.getLength(), data.getNumSamples());

    if (data.getNumChannels() == 0 || (! loop && voiceUptime > (double) R))
    {
        clearFrom (startSample, numSamples);
        resetVoice();
        return;
    }

    const auto* left = data.getReadPointer (0);
    // A mono file feeds both output channels.
    const auto* right = data.getReadPointer (data.getNumChannels() > 1 ? 1 : 0);

    // The loop inside the sample range, in file samples.
    const auto loopRange = buffer.getLoopRange();
    int ls = range.getStart(), le = range.getEnd();

    // Without a usable loop range the whole sample range is the loop. A usable one is cut to the
    // sample range, and its end is never before its start.
    if (loopRange.getStart() != loopRange.getEnd() && loopRange.getStart() < range.getEnd())
    {
        ls = juce::jmax (loopRange.getStart(), range.getStart());
        le = juce::jmax (ls, juce::jmin (loopRange.getEnd(), range.getEnd()));
    }

    const auto A = juce::jmax (range.getStart(), juce::jmin (ls, le));
    const auto B = juce::jmin (range.getEnd(), juce::jmax (ls, le));
    const auto C = loop ? (juce::int64) (B - A) : R;
    // C is the length of one cycle and O the lead-in played before the loop is reached. A range of
    // 1000..5000 with a loop of 2000..3000 gives R = 4000, C = 1000 and O = 1000. With looping
    // off, C is all of R.
    const auto O = (juce::int64) juce::jmax (0, A - range.getStart());

    // An empty cycle has nothing to play.
    if (C <= 0)
    {
        clearFrom (startSample, numSamples);
        resetVoice();
        return;
    }

    const auto reverse = looper.isReversed();
    const auto* pitch = looper.getPitchValuesForVoice();
    const auto step = (double) getSyncFactor() * uptimeDelta;
    auto* outL = voiceBuffer.getWritePointer (0);
    auto* outR = voiceBuffer.getWritePointer (1);

    // Turns a growing position into a sample index. Forwards, with C and O both 1000, position
    // 2500 becomes (1500 % 1000) + 1000 = 1500. Reversed, it counts down from R - 1, so with R =
    // 4000 position 0 reads sample 3999.
    auto wrap = [&] (juce::int64 p)
    {
        if (reverse)
            return R - 1 - (p < C ? p : p % C);

        return p < O ? p : ((p - O) % C) + O;
    };

    bool ended = false;
    const auto end = startSample + numSamples;

    for (int j = startSample; j < end; ++j)
    {
        const auto pos = (juce::int64) voiceUptime;

        // Interpolation needs this sample and the next, so playback stops while both still exist:
        // with C = 1000 the last position is 998. The rest of the block is cleared because the
        // voice buffer may hold older audio.
        if (! loop && pos + 2 > C)
        {
            clearFrom (j, end - j);
            ended = true;
            break;
        }

        const auto a = (int) wrap (pos);
        // The neighbour is wrapped on its own, so at the end of a loop the interpolation runs into
        // the loop's first sample instead of past its end.
        const auto b = (int) wrap (pos + 1);
        const auto alpha = (float) std::fmod (voiceUptime, 1.0);

        // Position 10.25 mixes a quarter of sample 11 with three quarters of sample 10.
        outL[j] = left[b] * alpha + left[a] * (1.0f - alpha);
        outR[j] = right[b] * alpha + right[a] * (1.0f - alpha);

        // Modulation values are indexed by buffer position, like the output; a null pointer means
        // that there is no pitch modulation.
        voiceUptime += pitch != nullptr ? step * (double) pitch[j] : step;
    }

    GeneratorHelpers::renderVoiceEffects (*this, startSample, numSamples);
    applyGainModulation (startSample, numSamples, false);

    // Only the current voice reports its position, otherwise several voices would move the same
    // display back and forth. At this point the position is already that of the next block.
    if (looper.getCurrentVoice() == this)
    {
        const auto pos = (juce::int64) voiceUptime;
        juce::int64 display;

        if (! reverse)
            display = pos < O ? pos : ((pos - O) % C) + O;
        else
            display = pos <= C ? C - pos : C - (pos % C);

        buffer.getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::DisplayValue, (double) display);
    }

    // Put off until here so that the last samples before the end still get their effects and gain
    // modulation.
    if (ended)
        resetVoice();
}

void AudioLooperVoice::resetVoice()
{
    // The display belongs to the current voice, so another voice that ends leaves it alone.
    if (owner != nullptr && owner->getCurrentVoice() == this)
    {
        owner->setDisplayValue (0, -1.0f);
        owner->sendPooledChangeMessage();
    }

    ModulatorSynthVoice::resetVoice();
}

//==============================================================================
AudioLooper::Documentation::Documentation()
{
    setModuleName ("Audio Loop Player");
    addParameter ({ SyncMode, "SyncMode", "Sync Mode", "Syncs the looper to the host tempo", {} });
    addParameter ({ LoopEnabled, "LoopEnabled", "Loop Enabled", "Enables looped playback", {} });
    addParameter ({ PitchTracking, "PitchTracking", "Pitch Tracking", "Repitches the sample based on the note and the root note.", {} });
    addParameter ({ RootNote, "RootNote", "Root Note", "Sets the root note when pitch tracking is enabled", {} });
    addParameter ({ SampleStartMod, "SampleStartMod", "Sample Start modulation", "Modulates the sample start", {} });
    addParameter ({ Reversed, "Reversed", "Reversed", "Reverses the sample", {} });
}

AudioLooper::AudioLooper (MainControllerBase* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices),
      AudioSampleProcessor (mc)
{
    getBuffer().getUpdater().addEventListener (this);
    finaliseModulationChains();

    // Export and restore turn a name into an index by its place in parameterNames, so this order,
    // after the base class names, has to match the parameter indices used in the switches.
    for (auto* p : { "SyncMode", "LoopEnabled", "PitchTracking", "RootNote", "SampleStartMod", "Reversed" })
        parameterNames.add (p);

    for (int i = 0; i < numVoices; ++i)
        addVoice (new AudioLooperVoice (this));

    addSound (new AudioLooperSound());

    if (mc != nullptr)
        mc->registerTempoListener (this);
}

AudioLooper::~AudioLooper()
{
    // Both registrations hold a pointer to this object, so they are undone before it goes away.
    if (auto* mc = getMainController())
        mc->unregisterTempoListener (this);

    getBuffer().getUpdater().removeEventListener (this);
}

std::unique_ptr<ProcessorDocumentation> AudioLooper::createDocumentation() const
{
    return std::make_unique<Documentation>();
}

float AudioLooper::getAttribute (int index) const
{
    // Lower indices belong to the base class; the looper's own parameters follow after them.
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getAttribute (index);

    switch (index)
    {
        case SyncMode:       return (float) syncMode.load();
        case LoopEnabled:    return loopEnabled.load() ? 1.0f : 0.0f;
        case PitchTracking:  return pitchTracking.load() ? 1.0f : 0.0f;
        case RootNote:       return (float) rootNote.load();
        case SampleStartMod: return (float) sampleStartMod.load();
        case Reversed:       return reversed.load() ? 1.0f : 0.0f;
        default:             return -1.0f;
    }
}

float AudioLooper::getDefaultValue (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getDefaultValue (index);

    switch (index)
    {
        case LoopEnabled:    return 1.0f;
        case RootNote:       return 64.0f;
        case SyncMode:
        case PitchTracking:
        case SampleStartMod:
        case Reversed:       return 0.0f;
        default:             return -1.0f;
    }
}

void AudioLooper::setInternalAttribute (int index, float newValue)
{
    if (index < numModulatorSynthParameters)
    {
        ModulatorSynth::setInternalAttribute (index, newValue);
        return;
    }

    switch (index)
    {
        case SyncMode:       setSyncMode (checkedInt (newValue, (int) getDefaultValue (SyncMode))); break;
        // Switches turn on above 0.5. A value that is no number fails the comparison and therefore
        // turns the switch off.
        case LoopEnabled:    loopEnabled.store (newValue > 0.5f); break;
        case PitchTracking:  pitchTracking.store (newValue > 0.5f); break;
        case RootNote:       rootNote.store (checkedInt (newValue, (int) getDefaultValue (RootNote))); break;
        case SampleStartMod: sampleStartMod.store (checkedInt (newValue, 0, 0)); break;
        case Reversed:       reversed.store (newValue > 0.5f); break;
        default:             break;
    }
}

void AudioLooper::tempoChanged (double)
{
    // The new tempo is not taken from the argument: setSyncMode asks the controller for it and
    // works out the factor again for the unchanged mode.
    setSyncMode (syncMode.load());
}

void AudioLooper::setSyncMode (int newSyncMode)
{
    auto& buffer = getBuffer();
    const OptionalReadLock sl (buffer.getDataLock());

    syncMode.store (newSyncMode);

    auto* mc = getMainController();
    const auto hostBpm = mc != nullptr ? mc->getBpm() : 0.0;
    // A controller that is absent or has no positive tempo counts as 120 BPM.
    const auto bpm = hostBpm > 0.0 ? hostBpm : 120.0;
    const auto rate = getSampleRate();
    auto factor = 1.0f;

    if (bpm < 1000.0 && rate != -1.0 && buffer.getBuffer().getNumChannels() > 0 && newSyncMode != 1)
    {
        int m = 1;

        // m is the number of quarter notes the range is fitted to. Modes other than 3 to 6 that
        // get here use a single one, while mode 1 never gets here and plays with a factor of 1.
        switch (newSyncMode)
        {
            case 3: m = 2; break;
            case 4: m = 4; break;
            case 5: m = 8; break;
            case 6: m = 16; break;
            default: break;
        }

        // Samples per quarter note: 44100 Hz at 120 BPM gives 22050. In mode 4 a range of 176400
        // samples then gets the factor 176400 / 88200 = 2 and plays twice as fast.
        const auto q = (int) ((float) rate * 60.0f / (float) bpm);

        // At very low rates the truncated quarter can be 0, which would divide by zero.
        if (q != 0)
            factor = (float) buffer.getCurrentRange().getLength() / (float) (m * q);
    }

    // Only the first voice: the others keep what they had (a known quirk of the format).
    if (auto* v = static_cast<AudioLooperVoice*> (getVoiceAt (0)))
        v->setSyncFactor (factor);
}

// Each note owns the band between the midpoints to its neighbours. If notes 68, 69 and 70 lie at
// 415.3, 440 and 466.2 Hz, note 69 takes about 427.7 up to but not including 453.1. A frequency in
// no band gives -1, which the caller ignores.
int AudioLooper::getNoteForFrequency (double f) noexcept
{
    auto F = [] (int n) { return GeneratorHelpers::getFrequencyForNote ((double) n); };

    if (f >= 0.0 && f < 4.330978609013626)
        return 0;

    for (int i = 1; i <= 125; ++i)
    {
        const auto low = (F (i - 1) + F (i)) / 2.0;
        const auto high = juce::jmax (low, (F (i) + F (i + 1)) / 2.0);

        if (f >= low && f < high)
            return i;
    }

    return -1;
}

void AudioLooper::bufferWasLoaded()
{
    if (! isPitchTracking())
        return;

    juce::AudioBuffer<float> copy;

    {
        auto& buffer = getBuffer();
        const OptionalReadLock sl (buffer.getDataLock());
        // Detection allocates and takes time, so it works on a copy after the lock is released. A
        // writer then waits only for the copying.
        copy.makeCopyOf (buffer.getBuffer());
    }

    if (copy.getNumSamples() == 0 || copy.getNumChannels() == 0)
        return;

    const auto f = detectPitch (copy, 0, copy.getNumSamples(), getSampleRate());

    // No detected pitch leaves the root note as it was.
    if (f == 0.0)
        return;

    const auto note = getNoteForFrequency (f);

    if (note >= 0)
    {
        // Goes through the same setter as a change by the user, then tells the listeners, since
        // nobody else announces this change.
        setInternalAttribute (RootNote, (float) note);
        sendPooledChangeMessage();
    }
}

void AudioLooper::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var&)
{
    if (t == ComplexDataUIUpdaterBase::EventType::ContentReplaced)
        bufferWasLoaded();
}

juce::ValueTree AudioLooper::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    for (auto* id : { "SyncMode", "PitchTracking", "LoopEnabled", "RootNote", "SampleStartMod", "Reversed" })
        v.setProperty (id, (double) getAttribute (parameterNames.indexOf (id)), nullptr);

    // Writing the sample properties is not a const operation, so the cast is needed to call it
    // from the const export.
    const_cast<AudioLooper*> (this)->writeSampleProperties (v);
    return v;
}

void AudioLooper::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);

    // The file first, so that the sync factor uses the restored range.
    restoreSampleProperties (v);

    // The root note also comes after the file: should loading have detected one, the stored note
    // replaces it.
    for (auto* id : { "SyncMode", "PitchTracking", "LoopEnabled", "RootNote", "SampleStartMod", "Reversed" })
        setInternalAttribute (parameterNames.indexOf (id), GeneratorHelpers::readStoredAttribute (v, id));
}

} // namespace taiv
