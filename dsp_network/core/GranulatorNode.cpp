/*
 * Plays short overlapping grains cut from the bound audio and adds them to a stereo signal while
 * notes are held. Note events fill a list of held notes; the audio paths then run frame by frame,
 * where the scheduler starts a grain from one of those notes once the spacing has passed and the
 * running grains are summed. Parameter setters store atomics and, for pitch, grain size and
 * density, derive length, spacing and gain again. Binding new audio excludes the audio paths
 * through a shared hold and silences the grains, because they keep raw pointers into the sample.
 */
#include "dsp_network/core/GranulatorNode.h"

#include "core/util/CheckedNumber.h"

#include <limits>

namespace scriptnode::core
{

void granulator::prepare (PrepareSpecs ps) noexcept
{
    sampleRate.store (ps.sampleRate, std::memory_order_relaxed);
    recompute();
}

void granulator::attachExternalData (const snex::ExternalData& d, int index)
{
    BoundAudioFile::ScopedBinding sb (bound);
    data::base::attachExternalData (d, index);
    bound.bind (d);

    // A record without a rate keeps the previous one; a zero would make the base increment 0, and
    // the scheduler would start no grain.
    if (d.sampleRate != 0.0)
        dataSampleRate = d.sampleRate;

    recompute();

    for (auto& g : grains)
        g.state = Grain::Idle;

    // The notes belong to the event path, which never waits for a binding.
    notesToForget.store (true, std::memory_order_release);
}

// Runs on the audio and event paths, so whichever comes first after a binding empties the list.
// The plain load spares the costlier exchange on frames with nothing pending.
void granulator::takeForgetNotes() noexcept
{
    if (notesToForget.load (std::memory_order_relaxed) && notesToForget.exchange (false, std::memory_order_acquire))
    {
        heldNotes.fill ({});
        numHeldNotes = 0;
    }
}

// At 48 kHz, 80 ms give a length of 3840 samples; with density 0 and pitch 1 the spacing is half
// of that, 1920. Density 0.99 would give 19, which the floor raises to 400 so that grains cannot
// pile up.
void granulator::recompute() noexcept
{
    const double len = grainSize.load (std::memory_order_relaxed) * 0.001 * sampleRate.load (std::memory_order_relaxed);
    const double p = pitch.load (std::memory_order_relaxed);
    // A pitch of 0 or below (or no number) spaces grains infinitely far apart:
    // the largest spacing, without dividing by it.
    constexpr int maxSpacing = std::numeric_limits<int>::max();
    const bool playable = p > 0.0 && std::isfinite (p);
    int s = (playable ? taiv::checkedInt ((1.0 - density.load (std::memory_order_relaxed)) * ((1.0 / p) * len), maxSpacing)
                      : maxSpacing) / 2;

    if (s < 400)
        s = 400;

    grainLength.store (len, std::memory_order_relaxed);
    spacing.store (s, std::memory_order_relaxed);
    // Closer grains overlap more, so their sum is turned down: spacing 1920 at length 3840 gives
    // 0.5 to the power 0.3, about 0.81. A length of 0 must not be divided by.
    gainCompensation.store (len > 0.0 ? std::pow ((float) s / (float) len, 0.3f) : 1.0f, std::memory_order_relaxed);
}

void granulator::takePitch() noexcept
{
    const double p = pitch.load (std::memory_order_relaxed);

    // A pitch of 0 or below would stop the running grains for good: they play
    // on at their speed and end, and the next positive pitch is taken relative
    // to the last one they heard.
    if (p == appliedPitch || ! (p > 0.0) || ! std::isfinite (p))
        return;

    // Relative to the last pitch a grain heard: the note, detune and rate
    // factors it started with stay in it, and its gain stays bounded.
    const double ratio = p / appliedPitch;
    appliedPitch = p;

    if (! (ratio > 0.0) || ! std::isfinite (ratio))
        return;

    const auto gainRatio = (float) std::pow (ratio, 0.3);

    // Going from pitch 1 to 2 doubles each running increment and raises the gain by about 1.23.
    for (auto& g : grains)
    {
        if (g.isIdle())
            continue;

        g.increment *= ratio;
        g.gain *= gainRatio;
    }
}

bool granulator::isUsable() const noexcept
{
    const auto& d = externalData;
    return d.dataType != snex::ExternalData::DataType::NoType && d.numSamples != 0 && d.numChannels != 0 && d.data != nullptr
           && d.obj != nullptr && bound.isCurrent (d);
}

int granulator::getNumActiveGrains() const noexcept
{
    int n = 0;

    for (auto& g : grains)
        n += g.isIdle() ? 0 : 1;

    return n;
}

//==============================================================================
void granulator::process (ProcessBlockData& d) noexcept
{
    if (d.numChannels != 2 || d.numSamples < 1)
        return;

    // The hold comes before any look at externalData, since a binding rewrites that record under
    // the same hold. The object therefore stays the same between the null test and taking its
    // lock.
    BoundAudioFile::ScopedUse use (bound);

    if (! use.held || externalData.obj == nullptr)
        return;

    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (externalData.obj->getDataLock());

    if (! sl.ok())
        return;

    if (! isUsable())
    {
        // Replaced audio: nothing may read it until the data is bound again.
        for (auto& g : grains)
            g.state = Grain::Idle;

        return;
    }

    takePitch();
    auto* l = d.channels[0];
    auto* r = d.channels[1];

    for (int i = 0; i < d.numSamples; ++i)
        processStereo (l[i], r[i]);
}

void granulator::processFrame (float* frame, int numChannels) noexcept
{
    if (numChannels != 2)
        return;

    BoundAudioFile::ScopedUse use (bound);

    if (! use.held || externalData.obj == nullptr)
        return;

    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (externalData.obj->getDataLock());

    // With outdated views the frame passes unchanged and no grain is read; the next binding sets
    // them idle.
    if (! sl.ok() || ! bound.isCurrent (externalData))
        return;

    takePitch();
    processStereo (frame[0], frame[1]);
}

void granulator::processStereo (float& left, float& right) noexcept
{
    takeForgetNotes();

    // Without held notes no grain starts and the frame counter stands still, but running grains
    // still play to their end.
    if (numHeldNotes > 0)
        schedule();

    float l = 0.0f, r = 0.0f;

    for (auto& g : grains)
        g.addFrame (l, r);

    const float c = gainCompensation.load (std::memory_order_relaxed);
    left += c * l;
    right += c * r;
}

void granulator::schedule() noexcept
{
    ++frameCounter;
    const int s = spacing.load (std::memory_order_relaxed);

    if (frameCounter - lastGrainStart <= s)
        return;

    // Moves the reference by up to 15 percent of the spacing either way, so at 1920 the next grain
    // is due about 1632 to 2208 frames later. It is set before the checks below, so a failed
    // attempt also waits a full spacing.
    lastGrainStart = taiv::checkedInt (frameCounter + s * (random.nextDouble() - 0.5) * 0.3, frameCounter);

    const double p = pitch.load (std::memory_order_relaxed);
    const double baseIncrement = p * dataSampleRate / sampleRate.load (std::memory_order_relaxed);
    const int n = numHeldNotes;

    // A grain that does not move never ends: none starts until the pitch is positive.
    if (n <= 0 || ! (baseIncrement > 0.0) || ! std::isfinite (baseIncrement))
        return;

    // The pick was drawn at the previous grain, and the note count may have changed since, so it
    // is wrapped only here: pick 100 with 3 notes gives index 1.
    auto r = nextNotePick % n;
    const auto& note = heldNotes[(size_t) (r < 0 ? r + n : r)];
    snex::findNoteSample (externalData, lookup, note.getNoteNumber(), note.getVelocity(), note.getTransposeAmount());

    // Must precede reading the pitch factor: a plain file always plays relative to root note 64,
    // whatever the lookup left there.
    if (externalData.isXYZ == 0)
        lookup.rootNote = 64.0;

    const double pitchFactor = lookup.getPitchFactor();
    nextNotePick = (int) (190.0f * random.nextFloat());

    if (! lookup.hasAudio())
        return;

    const double len = grainLength.load (std::memory_order_relaxed);
    const int numSamples = lookup.left.numSamples;
    // Keeps two grain lengths free at the end: 48000 samples, length 3840 and position 0.5 start
    // at 20160. Samples shorter than that give a negative start, which the clamp below lifts to 0.
    // Spread then adds up to its share of one length, in steps of 4.
    int start = (int) ((numSamples - 2.0 * len) * position.load (std::memory_order_relaxed));
    start += (taiv::checkedInt (random.nextDouble() * spread.load (std::memory_order_relaxed) * len, 0, -(1 << 28), 1 << 28) / 4) * 4;

    for (auto& g : grains)
    {
        if (! g.isIdle())
            continue;

        // The grain stays inside the sample: its start is clamped and its span
        // ends with the sample.
        start = juce::jlimit (0, numSamples - 1, start);
        int count = (int) len;

        if (count < 0)
            count = numSamples;

        count = juce::jmin (count, numSamples - start);

        // A right channel that is shorter gets its own count; if it has nothing left at this
        // start, the left channel serves both sides.
        const int rightCount = juce::jmin (count, juce::jmax (0, lookup.right.numSamples - start));
        g.left = { count, lookup.left.data + start };
        g.right = rightCount > 0 ? snex::NoteSample::Channel { rightCount, lookup.right.data + start } : g.left;
        g.state = Grain::Rising;
        g.envelope = 0.0f;
        g.position = 0.0;

        // The envelope step covers a quarter of the grain: 3840 samples give 960 steps of 1/960.
        // It is recalculated only when the quarter changes, and grains under 4 samples avoid
        // dividing by 0.
        const int q = count / 4;

        if (q != g.quarter)
        {
            g.quarter = q;
            g.envelopeStep = q != 0 ? 1.0f / (float) q : 1.0f;
        }

        g.increment = baseIncrement * pitchFactor;
        g.gain = 1.0f;

        const float sp = spread.load (std::memory_order_relaxed);
        const float x = 2.0f * (random.nextFloat() - 0.5f);
        // The two gains always add up to 2: spread 0.5 with x at 0.4 gives 1.2 and 0.8.
        g.leftGain = 1.0f + sp * x;
        g.rightGain = 1.0f - sp * x;
        // Detune is in octaves, so 1 spreads the speed between half and double.
        g.increment *= std::pow (2.0, detune.load (std::memory_order_relaxed) * (2.0 * random.nextDouble() - 1.0));
        return;
    }
}

//==============================================================================
void granulator::handleEvent (taiv::TaivEvent& e) noexcept
{
    takeForgetNotes();

    if (e.isController())
    {
        if (e.getControllerNumber() == 64)
        {
            // Cleared before the stored note-offs are replayed, because handleNoteOff would
            // otherwise store them again instead of removing their notes.
            sustain = e.getControllerValue() > 64;

            if (! sustain)
            {
                for (int i = 0; i < numSustainedNoteOffs; ++i)
                    handleNoteOff (sustainedNoteOffs[(size_t) i]);

                sustainedNoteOffs.fill ({});
                numSustainedNoteOffs = 0;
            }
        }
    }
    else if (e.isAllNotesOff())
    {
        numHeldNotes = 0;
        sustainedNoteOffs.fill ({});
        numSustainedNoteOffs = 0;
    }
    else if (e.isNoteOn())
    {
        // Notes beyond the capacity are dropped; their note-offs later match nothing.
        if (numHeldNotes < MaxHeldNotes)
            heldNotes[(size_t) numHeldNotes++] = e;
    }
    else if (e.isNoteOff())
    {
        handleNoteOff (e);
    }
}

void granulator::handleNoteOff (const taiv::TaivEvent& e) noexcept
{
    for (int i = 0; i < numHeldNotes; ++i)
    {
        if (heldNotes[(size_t) i].getEventId() != e.getEventId())
            continue;

        if (sustain)
        {
            bool known = false;

            // A repeated note-off is stored once, so duplicates cannot use up the list. The note
            // itself stays held and keeps feeding grains until the pedal is lifted.
            for (int k = 0; k < numSustainedNoteOffs; ++k)
                known = known || sustainedNoteOffs[(size_t) k] == e;

            if (! known && numSustainedNoteOffs < MaxHeldNotes)
                sustainedNoteOffs[(size_t) numSustainedNoteOffs++] = e;
        }
        else
        {
            // The last note fills the gap, since order does not matter to a random pick. Stepping
            // back checks the moved note too: removing B from A, B, C puts C in slot 1, which is
            // looked at next.
            heldNotes[(size_t) i] = heldNotes[(size_t) (numHeldNotes - 1)];
            heldNotes[(size_t) (numHeldNotes - 1)] = {};
            --numHeldNotes;
            --i;
        }
    }
}

//==============================================================================
void granulator::setPosition (double v) noexcept
{
    const double p = taiv::checkedFloat<double> (v, position.load (std::memory_order_relaxed), 0.0, 1.0);
    position.store (p, std::memory_order_relaxed);

    // For a multi-sample set numSamples counts the items, not audio samples, so no display
    // position can be derived from it.
    if (auto* obj = externalData.obj; obj != nullptr && externalData.isXYZ == 0)
        obj->getUpdater().postDisplayValue ((float) (externalData.numSamples * p - grainLength.load (std::memory_order_relaxed)));
}

void granulator::setPitch (double v) noexcept
{
    // Stored unchecked: recompute, takePitch and schedule each handle zero, negative and
    // non-finite values themselves.
    pitch.store (v, std::memory_order_relaxed);
    recompute();
}

void granulator::setGrainSize (double v) noexcept
{
    grainSize.store (taiv::checkedInt (v, grainSize.load (std::memory_order_relaxed), 20, 800), std::memory_order_relaxed);
    recompute();
}

void granulator::setDensity (double v) noexcept
{
    density.store (taiv::checkedFloat<double> (v, density.load (std::memory_order_relaxed), 0.0, 0.99), std::memory_order_relaxed);
    recompute();
}

void granulator::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec pos (0, "Position", 0.0f, 1.0f, 0.0f);
    pos.setCallback (this, [] (void* o, double v) { static_cast<granulator*> (o)->setPosition (v); });
    list.add (pos);

    ParameterSpec pitchSpec (1, "Pitch", 0.5f, 2.0f, 1.0f);
    // Puts pitch 1 at the middle of the control, where a linear range would have 1.25.
    pitchSpec.setSkewForCentre (1.0f);
    pitchSpec.setCallback (this, [] (void* o, double v) { static_cast<granulator*> (o)->setPitch (v); });
    list.add (pitchSpec);

    ParameterSpec size (2, "GrainSize", 20.0f, 800.0f, 80.0f);
    size.setCallback (this, [] (void* o, double v) { static_cast<granulator*> (o)->setGrainSize (v); });
    list.add (size);

    ParameterSpec dens (3, "Density", 0.0f, 1.0f, 0.0f);
    dens.setCallback (this, [] (void* o, double v) { static_cast<granulator*> (o)->setDensity (v); });
    list.add (dens);

    ParameterSpec spr (4, "Spread", 0.0f, 1.0f, 0.0f);
    spr.setCallback (this, [] (void* o, double v) { static_cast<granulator*> (o)->setSpread (v); });
    list.add (spr);

    ParameterSpec det (5, "Detune", 0.0f, 1.0f, 0.0f);
    det.setCallback (this, [] (void* o, double v) { static_cast<granulator*> (o)->setDetune (v); });
    list.add (det);
}

} // namespace scriptnode::core
