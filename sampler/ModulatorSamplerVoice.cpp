/*
 * Plays one note of a mapped sample: it works out pitch, start offset and gains, and leaves the
 * reading of audio to one streaming voice, or to one per mic position. startNote settles what
 * holds for the whole note and reads position and increment back from the streaming voice.
 * calculateBlock then derives the block's pitch, renders, and applies effects, modulation,
 * envelopes and balance. voiceUptime links the blocks, being the envelope position at each block
 * start and refreshed after rendering. The multi-mic voice shares the gain and display helpers but
 * drives its own streaming voices, leaving the inherited one unstarted.
 */
#include "sampler/ModulatorSamplerVoice.h"

#include "core/MainControllerBase.h"
#include "modules/ModulatorChain.h"
#include "modules/generators/GeneratorHelpers.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSound.h"

#include <cmath>

namespace taiv
{

namespace
{
// Three octaves up. It limits the starting pitch factor of samples that are not entirely loaded,
// and what a single output sample may add to the total in makeIncrements.
constexpr double maxStreamingIncrement = 8.0;

// Accepts a null sampler or controller and then yields a null pool, because the constructors call
// it while they build their streaming voices, before anything could check the owner.
SampleThreadPool* getPoolOf (ModulatorSampler* s)
{
    auto* mc = s != nullptr ? s->getMainController() : nullptr;
    return mc != nullptr ? mc->getSampleThreadPool() : nullptr;
}

/** The envelope value at a voice position, folded into the loop once past its start. */
float getEnvelopeValueAtPosition (const ModulatorSamplerSound& s, const ModulatorSamplerSound::EnvelopeTable& table,
                                  double uptime) noexcept
{
    // Mic position 0 stands for the whole sound: its start and loop points place the lookup for
    // the other positions too. Without such a sample the uptime is used as it is.
    auto* first = s.getSampleForMicPosition (0);
    double p = uptime;

    if (first != nullptr)
    {
        // Uptime counts from the sample start, while the loop points and the table use positions
        // in the file. With start 100, loop 300 to 500 and uptime 650, p becomes 750 and folds to
        // 300 + (450 mod 200) = 350.
        p += (double) first->getSampleStart();
        const int loopLength = first->getLoopEnd() - first->getLoopStart();

        // An empty loop must stay out of this branch, since fmod by zero gives NaN.
        if (first->isLoopEnabled() && loopLength > 0 && p > (double) first->getLoopStart())
            p = (double) first->getLoopStart() + std::fmod (p - (double) first->getLoopStart(), (double) loopLength);
    }

    return table.getValueAt (p);
}

/** Multiplies the channels by a ramp from g0 to g1 over the range. */
void applyRamp (juce::AudioBuffer<float>& b, int start, int num, float g0, float g1) noexcept
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        auto* d = b.getWritePointer (ch, start);
        // The ramp stops one step short of g1: from 0 to 1 over four samples it gives 0, 0.25,
        // 0.5, 0.75. The next block starts at g1, so no value is played twice at the seam. jmax
        // avoids dividing by zero for an empty range.
        const float step = (g1 - g0) / (float) juce::jmax (1, num);

        for (int i = 0; i < num; ++i)
            d[i] *= g0 + (float) i * step;
    }
}

void multiplyPair (juce::AudioBuffer<float>& b, int left, int start, int num, float lg, float rg) noexcept
{
    // A gain of exactly 1.0 costs nothing, and the channel checks let a mono buffer take the left
    // gain alone.
    if (lg != 1.0f && left < b.getNumChannels())
        juce::FloatVectorOperations::multiply (b.getWritePointer (left, start), lg, num);

    if (rg != 1.0f && left + 1 < b.getNumChannels())
        juce::FloatVectorOperations::multiply (b.getWritePointer (left + 1, start), rg, num);
}

void multiplyPairByVector (juce::AudioBuffer<float>& b, int left, int start, int num, const float* gains) noexcept
{
    // The gain vector is indexed from the start of the buffer, like the audio, so both get the
    // same offset.
    for (int ch = left; ch < juce::jmin (left + 2, b.getNumChannels()); ++ch)
        juce::FloatVectorOperations::multiply (b.getWritePointer (ch, start), gains + start, num);
}

/** Per-sample increments from the pitch values (changed in place) and their sum, each counted at most 8. */
double makeIncrements (float* pitch, int start, int num, double factor) noexcept
{
    double total = 0.0;

    for (int i = start; i < start + num; ++i)
    {
        pitch[i] = (float) ((double) pitch[i] * factor);
        // The cap applies to the sum alone: with a pitch value of 2.0 and a factor of 5 the array
        // holds 10, while the total grows by 8.
        total += juce::jmin ((double) pitch[i], maxStreamingIncrement);
    }

    return total;
}
} // namespace

//==============================================================================
ModulatorSamplerVoice::ModulatorSamplerVoice (ModulatorSampler* owner)
    : ModulatorSynthVoice (owner),
      sampler (owner),
      streamingVoice (getPoolOf (owner))
{
}

ModulatorSamplerVoice::~ModulatorSamplerVoice() = default;

// Gives a linear fade inside the zones at the edges of the velocity range. With HiVel 100 and an
// upper fade of 20, velocity 80 gives 1.0 and 90 gives 0.5. With LoVel 40 and a lower fade of 20,
// velocity 40 gives 0.0 and 50 gives 0.5.
float ModulatorSamplerVoice::getVelocityCrossfadeGain (const ModulatorSamplerSound& s, int v) noexcept
{
    const int upper = s.getVelocityXFade (true);
    const int lower = s.getVelocityXFade (false);

    if (upper == 0 && lower == 0)
        return 1.0f;

    const auto range = s.getPropertyRange ("LoVel");
    const int bottom = (int) s.getSampleProperty ("LoVel");
    const int top = (int) s.getSampleProperty ("HiVel");
    juce::ignoreUnused (range);

    // Tested before the lower zone, so the upper fade decides where the two overlap. The test for
    // a positive width also protects the division.
    if (upper > 0 && top - upper <= v && v < top)
        return 1.0f - (float) (v - (top - upper)) / (float) upper;

    if (lower > 0 && bottom <= v && v < bottom + lower)
        return (float) (v - bottom) / (float) lower;

    return 1.0f;
}

// With a range of 1000, a start value of 0.25 gives 250, -300 gives 300 and -5000 is held at 1000.
// A negative range counts as zero, which also keeps the limits of jlimit in order.
int ModulatorSamplerVoice::getStartOffset (float v, int startModulation) noexcept
{
    const int m = juce::jmax (0, startModulation);

    if (v >= 0.0f)
        return (int) ((float) m * juce::jmin (v, 1.0f));

    return juce::jlimit (0, m, (int) -v);
}

void ModulatorSamplerVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* s, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, s, pitchWheel);

    auto* sound = static_cast<ModulatorSamplerSound*> (s);
    const int note = midiNoteNumber + getTransposeAmount();
    // Velocity arrives as a fraction and is truncated to the MIDI scale, so 0.5 becomes 63.
    velocityXFadeGain = getVelocityCrossfadeGain (*sound, (int) (127.0f * velocity));

    auto* t = sound->getSampleForMicPosition (0);

    // Without a sample at the first mic position there is nothing to stream, so the voice is left
    // inactive and the streaming voice is not started.
    if (t == nullptr)
    {
        active = false;
        return;
    }

    const int offset = getStartOffset (sampleStartValue, t->getSampleStartModulation());
    double f = GeneratorHelpers::getGlobalPitchFactor (sampler->getMainController());

    // Each semitone away from the root multiplies the factor by 2^(1/12): note 72 on root 60
    // doubles it, note 59 gives about 0.944. With tracking off, or on the root itself, only the
    // global factor remains.
    if (sampler->isPitchTrackingEnabled() && note != sound->getRootNote())
        f *= std::pow (2.0, (double) (note - sound->getRootNote()) / 12.0);

    // A sample that still streams must not start at a pitch that consumes more than eight source
    // samples per output sample. Note 108 on root 60 would ask for 16 and gets 8; an entirely
    // loaded sample keeps 16.
    if (! t->isEntireSampleLoaded())
        f = juce::jmin (f, maxStreamingIncrement);

    // Pitch factor and start offset are handed over before the streaming voice starts. Uptime and
    // increment are read back afterwards, so calculateBlock continues from the values the
    // streaming voice really uses.
    streamingVoice.setPitchFactor (f);
    streamingVoice.setSampleStartModValue (offset);
    streamingVoice.startNote (note, velocity, t, pitchWheel);

    voiceUptime = streamingVoice.getVoiceUptime();
    uptimeDelta = streamingVoice.getUptimeDelta();
    active = true;

    if (auto* filters = sampler->getLowPassFilterSet())
    {
        const ModulatorSamplerSound::ScopedEnvelopeRead envelopes (*sound);

        // A low-pass table means calculateBlock will run this voice's filter, so its state is
        // reset here to keep the previous note out of the new one.
        if (envelopes.get (ModulatorSamplerSound::EnvelopeTable::LowPass) != nullptr)
            filters->resetVoice (voiceIndex);
    }
}

float ModulatorSamplerVoice::getGroupGain() const noexcept
{
    // Crossfading takes precedence over groupGainMode. Its scalar is used only when the fade chain
    // is not bypassed and has modulators; otherwise the group adds no gain change.
    if (sampler->isCrossfadingGroups())
    {
        const auto& entry = sampler->modChains[ModulatorSampler::groupFadeEntry];
        return entry.isBypassed() || ! entry.hasAnyMods() ? 1.0f : sampler->getGroupFadeValue();
    }

    if (sampler->groupGainMode)
        return sampler->getGroupGainForCurrentGroup();

    return 1.0f;
}

float ModulatorSamplerVoice::getSoundGain (const ModulatorSamplerSound& s) const noexcept
{
    // A peak of -1.0 is treated as no value and leaves the gain alone, as does normalisation being
    // switched off.
    const float normalisation = s.isNormalizedEnabled() && s.getNormalizedPeak() != -1.0f ? s.getNormalizedPeak() : 1.0f;
    return getGroupGain() * s.getPropertyVolume() * normalisation * velocityXFadeGain;
}

void ModulatorSamplerVoice::calculateBlock (int startSample, int numSamples)
{
    auto* sound = static_cast<ModulatorSamplerSound*> (getCurrentlyPlayingSound().get());

    // With nothing to read, the requested range is silenced, because the buffer may still hold
    // earlier audio.
    if (sound == nullptr || streamingVoice.getCurrentStreamingSound() == nullptr)
    {
        voiceBuffer.clear (startSample, numSamples);
        return;
    }

    // Must live until the end of the block: the table pointers it hands out are used right down to
    // the low-pass step.
    const ModulatorSamplerSound::ScopedEnvelopeRead envelopes (*sound);
    // The block's start position is kept because voiceUptime moves on after rendering. Pitch and
    // cutoff are looked up once at this position and hold for the block, while the gain ramp
    // begins here.
    const double u0 = voiceUptime;
    auto* pitch = owner->getWritablePitchValuesForVoice();

    double k = sound->getPropertyPitch();

    if (auto* table = envelopes.get (ModulatorSamplerSound::EnvelopeTable::Pitch))
        k *= getEnvelopeValueAtPosition (*sound, *table, u0);

    uptimeDelta *= k;

    const double total = pitch != nullptr ? makeIncrements (pitch, startSample, numSamples, uptimeDelta)
                                          : uptimeDelta * numSamples;

    // makeIncrements indexes the pitch values from the start of the buffer, so the pointer is
    // moved to this block's first sample. Without pitch values a null pointer is passed, and the
    // total is the increment times the sample count.
    streamingVoice.setPitchValues (pitch != nullptr ? pitch + startSample : nullptr, total);
    streamingVoice.setPitchFactor (uptimeDelta);

    // This wipes the full length of all channels, not just the requested range, so output of an
    // earlier call has to be collected before the next one. The flag saves clearing a buffer that
    // is already silent.
    if (! voiceBuffer.hasBeenCleared())
        voiceBuffer.clear();

    streamingVoice.renderNextBlock (voiceBuffer, startSample, numSamples);

    float tableGain = 1.0f;

    if (auto* table = envelopes.get (ModulatorSamplerSound::EnvelopeTable::Gain))
    {
        const float g0 = getEnvelopeValueAtPosition (*sound, *table, u0);
        // The streaming voice has already advanced, so its uptime is the position where the block
        // ends and where the ramp should arrive.
        const float g1 = getEnvelopeValueAtPosition (*sound, *table, streamingVoice.getVoiceUptime());

        // A change this small is not worth a per-sample ramp, so the value joins the scalar gain
        // further down.
        if (std::abs (g0 - g1) < 0.001f)
            tableGain = g0;
        else
            applyRamp (voiceBuffer, startSample, numSamples, g0, g1);
    }

    voiceUptime = streamingVoice.getVoiceUptime();

    // Noted right after rendering but acted on last. The final block still needs its effects,
    // gains and display update, which use the sound and the streaming voice that resetVoice lets
    // go.
    const bool ended = ! streamingVoice.isActive();

    GeneratorHelpers::renderVoiceEffects (*this, startSample, numSamples);

    // Gain modulation comes in two parts: a per-sample vector here, if there is one, and a
    // constant value in the scalar gain below.
    if (auto* gains = owner->getGainValuesForVoice())
        multiplyPairByVector (voiceBuffer, 0, startSample, numSamples, gains);

    if (sampler->isCrossfadingGroups())
    {
        float* gains = nullptr;

        // The group is passed less one, and a vector is multiplied in only when the sampler
        // reports that it filled one in.
        if (sampler->applyGroupFade (voiceIndex, startSample, numSamples, sound->getRRGroup() - 1, gains))
            multiplyPairByVector (voiceBuffer, 0, startSample, numSamples, gains);
    }

    // The scalar factors are gathered into one value, so each channel needs at most one
    // multiplication for gain and balance together.
    const float g = tableGain * owner->getConstantGainModValue() * getSoundGain (*sound);
    multiplyPair (voiceBuffer, 0, startSample, numSamples, sound->getBalance (false) * g, sound->getBalance (true) * g);

    if (auto* filters = sampler->getLowPassFilterSet())
    {
        if (auto* table = envelopes.get (ModulatorSamplerSound::EnvelopeTable::LowPass))
        {
            // The filter runs after the gains, with a single cutoff for the block taken at its
            // start position.
            const float cutoff = getEnvelopeValueAtPosition (*sound, *table, u0);
            filters->processVoice (voiceIndex, voiceBuffer, startSample, numSamples, cutoff);
        }
    }

    // Several voices may sound at once, and here only the sampler's current one moves the shared
    // playback position.
    if (sampler->getCurrentVoice() == this)
        updatePlaybackPosition (streamingVoice.getCurrentStreamingSound());

    if (ended)
        resetVoice();
}

// Publishes the position as a fraction of the sample length. Uptime keeps growing while a loop
// repeats, so it is first folded back into the loop. Missing or empty samples leave the display
// untouched, which also avoids a division by zero.
void ModulatorSamplerVoice::updatePlaybackPosition (const StreamingSamplerSound* t) noexcept
{
    if (t == nullptr || t->getSampleLength() <= 0)
        return;

    double u = voiceUptime;

    if (t->isLoopEnabled() && t->getLoopStart() != t->getLoopEnd())
    {
        const int l = t->getLoopEnd() - t->getLoopStart();
        const int w = (int) u;
        // The remainder in C++ keeps the sign of x; adding l and taking it again gives 0 to l - 1
        // for negative x too.
        const auto wrap = [l] (int x) { return ((x % l) + l) % l; };

        if (t->isReversed())
        {
            // Backwards, the voice enters the loop at its end and wraps at its start. With sample
            // end 1000, loop 300 to 500 and w 800, the limit of 700 is passed, r is 500 and u
            // becomes 300 mod 200 + 500 = 600, which is file position 400.
            if (t->getSampleEnd() - t->getLoopStart() < w)
            {
                const int r = t->getSampleEnd() - t->getLoopEnd();
                u = wrap (w - r) + r;
            }
        }
        else if (t->getSampleStart() + w > t->getLoopEnd())
        {
            // r is the stretch played before the loop. With sample start 100, loop 300 to 500 and
            // w 650, r is 200 and u becomes 450 mod 200 + 200 = 250, which is file position 350.
            const int r = t->getLoopStart() - t->getSampleStart();
            u = wrap (w - r) + r;
        }
    }

    double position = u / (double) t->getSampleLength();

    // Uptime counts from the end of a reversed sample, so the fraction is mirrored to match the
    // forward direction.
    if (t->isReversed())
        position = 1.0 - position;

    sampler->getDisplayValues().playbackPosition.store (position, std::memory_order_relaxed);
}

// Depends on the voice's current note, so resetVoice calls it before handing over to the base
// class. A negative note means none is playing and nothing is cleared.
void ModulatorSamplerVoice::clearHeldNote() noexcept
{
    const int note = getCurrentlyPlayingNote();

    // Transposition can move the note outside 0 to 127, and the limit keeps it a valid index into
    // the table.
    if (note >= 0)
        sampler->getDisplayValues().heldNotes[(size_t) juce::jlimit (0, 127, note + getTransposeAmount())].store (0, std::memory_order_relaxed);
}

void ModulatorSamplerVoice::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    ModulatorSynthVoice::prepareToPlay (sampleRate, samplesPerBlock);

    if (sampleRate != -1.0)
    {
        streamingVoice.prepare (sampleRate, samplesPerBlock);
        // Comes after prepare, so that the loader refreshes its buffers with the new sample rate
        // and block size already passed on.
        streamingVoice.getLoader().refreshBufferSizes();
    }
}

void ModulatorSamplerVoice::resetVoice()
{
    // Drops the sampler's pointer to this voice, but only if it is the current one; another voice
    // that has taken over stays in place.
    if (sampler->getCurrentVoice() == this)
        sampler->currentVoice = nullptr;

    clearHeldNote();
    sampler->getDisplayValues().playbackPosition.store (-1.0, std::memory_order_relaxed);
    streamingVoice.resetVoice();
    ModulatorSynthVoice::resetVoice();
}

void ModulatorSamplerVoice::waitUntilItsFillsEnded()
{
    streamingVoice.getLoader().waitUntilARunningFillEnded();
}

bool ModulatorSamplerVoice::readsSample (const StreamingSamplerSound& sample) const
{
    // Compares addresses, so a different object with the same content does not count.
    return streamingVoice.getCurrentStreamingSound() == &sample;
}

void ModulatorSamplerVoice::setNonRealtime (bool isNonRealtime)
{
    streamingVoice.getLoader().setNonRealtime (isNonRealtime);
}

void ModulatorSamplerVoice::setStreamingBufferSize (int samples)
{
    streamingVoice.getLoader().setBufferSize (samples);
}

void ModulatorSamplerVoice::setStreamingBufferDataType (bool isFloat)
{
    streamingVoice.getLoader().setStreamingBufferDataType (isFloat);
}

double ModulatorSamplerVoice::getDiskUsage()
{
    return streamingVoice.getLoader().getDiskUsage();
}

juce::int64 ModulatorSamplerVoice::getStreamingBufferMemory() const
{
    // The cast is there only to reach the loader from a const method. Widening to 64 bits before
    // the multiplication keeps large buffer sizes from overflowing an int.
    return (juce::int64) const_cast<StreamingSamplerVoice&> (streamingVoice).getLoader().getBufferSize() * 4;
}

//==============================================================================
MultiMicModulatorSamplerVoice::MultiMicModulatorSamplerVoice (ModulatorSampler* owner, int numMicPositions)
    : ModulatorSamplerVoice (owner)
{
    // The count is held to at least one and at most the sampler's maximum, so there is at least
    // one mic voice even for a count of zero.
    for (int i = 0; i < juce::jlimit (1, ModulatorSampler::maxNumMicPositions, numMicPositions); ++i)
        micVoices.push_back (std::make_unique<StreamingSamplerVoice> (getPoolOf (owner)));
}

MultiMicModulatorSamplerVoice::~MultiMicModulatorSamplerVoice()
{
    while (! micVoices.empty())
        micVoices.pop_back();
}

void MultiMicModulatorSamplerVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* s, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, s, pitchWheel);

    auto* sound = static_cast<ModulatorSamplerSound*> (s);
    const int note = midiNoteNumber + getTransposeAmount();
    velocityXFadeGain = getVelocityCrossfadeGain (*sound, (int) (127.0f * velocity));

    auto* first = sound->getSampleForMicPosition (0);
    // The first position's start modulation sets one offset for all mics, which keeps them aligned
    // in time.
    const int offset = first != nullptr ? getStartOffset (sampleStartValue, first->getSampleStartModulation()) : 0;
    // With tracking off the root is set to the note itself, so the exponent is 0 and only the
    // global factor remains.
    const int root = sampler->isPitchTrackingEnabled() ? sound->getRootNote() : note;
    const double f = GeneratorHelpers::getGlobalPitchFactor (sampler->getMainController())
                     * std::pow (2.0, (double) (note - root) / 12.0);

    for (int i = 0; i < (int) micVoices.size(); ++i)
    {
        auto* t = sound->getSampleForMicPosition (i);

        // A skipped position gets no streaming sound, and calculateBlock recognises it by that and
        // leaves its channel pair silent.
        if (t == nullptr || t->isMissing() || t->isPurged())
            continue;

        auto& v = *micVoices[(size_t) i];
        v.setPitchFactor (t->isEntireSampleLoaded() ? f : juce::jmin (f, maxStreamingIncrement));
        v.setSampleStartModValue (offset);
        v.startNote (note, velocity, t, pitchWheel);

        // The last position started supplies the uptime and increment for the whole voice, and
        // active is set here only if at least one position really starts.
        voiceUptime = v.getVoiceUptime();
        uptimeDelta = v.getUptimeDelta();
        active = true;
    }
}

void MultiMicModulatorSamplerVoice::calculateBlock (int startSample, int numSamples)
{
    auto* sound = static_cast<ModulatorSamplerSound*> (getCurrentlyPlayingSound().get());

    if (sound == nullptr)
    {
        voiceBuffer.clear (startSample, numSamples);
        return;
    }

    const ModulatorSamplerSound::ScopedEnvelopeRead envelopes (*sound);
    const double u0 = voiceUptime;
    auto* pitch = owner->getWritablePitchValuesForVoice();

    double k = sound->getPropertyPitch();

    if (auto* table = envelopes.get (ModulatorSamplerSound::EnvelopeTable::Pitch))
        k *= getEnvelopeValueAtPosition (*sound, *table, u0);

    // uptimeDelta stays the note's base increment. The sound's pitch and the pitch table go into a
    // local value, so they do not build up from block to block.
    const double increment = uptimeDelta * k;
    // Runs once, before the mic loop, because it changes the pitch values in place: a second pass
    // for another mic would multiply the increment in again. The mics share the resulting array
    // and total.
    const double total = pitch != nullptr ? makeIncrements (pitch, startSample, numSamples, increment)
                                          : increment * numSamples;

    if (! voiceBuffer.hasBeenCleared())
        voiceBuffer.clear();

    bool ended = false;
    int numPlaying = 0;

    for (int i = 0; i < (int) micVoices.size(); ++i)
    {
        auto& v = *micVoices[(size_t) i];

        // Skips positions that were not started, and those whose pair does not fit in the buffer,
        // for which the write pointers below would be out of range.
        if (v.getCurrentStreamingSound() == nullptr || 2 * i + 1 >= voiceBuffer.getNumChannels())
            continue;

        v.setPitchValues (pitch != nullptr ? pitch + startSample : nullptr, total);
        v.setPitchFactor (increment);

        // A view of this mic's channel pair: no allocation for two channels.
        float* pair[] = { voiceBuffer.getWritePointer (2 * i), voiceBuffer.getWritePointer (2 * i + 1) };
        // The view hides the other mics from the streaming voice. Taking write pointers from
        // voiceBuffer also drops its cleared flag, so the next block clears it again.
        juce::AudioBuffer<float> view (pair, 2, voiceBuffer.getNumSamples());
        v.renderNextBlock (view, startSample, numSamples);

        voiceUptime = v.getVoiceUptime();
        ++numPlaying;

        // The first position to finish ends the note for all of them.
        if (! v.isActive())
            ended = true;
    }

    // A voice without a playing position would otherwise stay occupied and silent, so it is reset
    // at the end of this block.
    if (numPlaying == 0)
        ended = true;

    GeneratorHelpers::renderVoiceEffects (*this, startSample, numSamples);

    // Visits only the pairs that carry audio, passing the index of the left channel: mic 2 gives
    // channel 4.
    const auto forEachPlayingPair = [this] (auto&& f)
    {
        for (int i = 0; i < (int) micVoices.size(); ++i)
            if (micVoices[(size_t) i]->getCurrentStreamingSound() != nullptr)
                f (2 * i);
    };

    if (auto* gains = owner->getGainValuesForVoice())
        forEachPlayingPair ([&] (int left) { multiplyPairByVector (voiceBuffer, left, startSample, numSamples, gains); });

    if (sampler->isCrossfadingGroups())
    {
        float* gains = nullptr;

        if (sampler->applyGroupFade (voiceIndex, startSample, numSamples, sound->getRRGroup() - 1, gains))
            forEachPlayingPair ([&] (int left) { multiplyPairByVector (voiceBuffer, left, startSample, numSamples, gains); });
    }

    float g = owner->getConstantGainModValue() * getSoundGain (*sound);

    if (auto* table = envelopes.get (ModulatorSamplerSound::EnvelopeTable::Gain))
    {
        const float g0 = getEnvelopeValueAtPosition (*sound, *table, u0);
        // voiceUptime was advanced in the render loop, so it marks the end of this block while u0
        // marks its start.
        const float g1 = getEnvelopeValueAtPosition (*sound, *table, voiceUptime);

        if (std::abs (g0 - g1) < 0.001f)
            g *= g0;
        else
            applyRamp (voiceBuffer, startSample, numSamples, g0, g1);
    }

    const float lg = sound->getBalance (false) * g;
    const float rg = sound->getBalance (true) * g;
    forEachPlayingPair ([&] (int left) { multiplyPair (voiceBuffer, left, startSample, numSamples, lg, rg); });

    // The first mic drives the display. If it was not started the pointer is null, and
    // updatePlaybackPosition ignores it.
    if (sampler->getCurrentVoice() == this && ! micVoices.empty())
        updatePlaybackPosition (micVoices.front()->getCurrentStreamingSound());

    if (ended)
        resetVoice();
}

void MultiMicModulatorSamplerVoice::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    ModulatorSynthVoice::prepareToPlay (sampleRate, samplesPerBlock);
    // Done after the base class call, because this voice needs a channel pair per mic. The length
    // never drops below the current one, and the old contents are not kept.
    voiceBuffer.setSize (2 * (int) micVoices.size(), juce::jmax (samplesPerBlock, voiceBuffer.getNumSamples()), false, true, false);
    voiceBuffer.clear();

    if (sampleRate != -1.0)
    {
        for (auto& v : micVoices)
        {
            v->prepare (sampleRate, samplesPerBlock);
            v->getLoader().refreshBufferSizes();
        }
    }
}

void MultiMicModulatorSamplerVoice::resetVoice()
{
    // The mic voices let go of their samples first. The base version then resets the unstarted
    // streaming voice, the held note and the display.
    for (auto& v : micVoices)
        v->resetVoice();

    ModulatorSamplerVoice::resetVoice();
}

void MultiMicModulatorSamplerVoice::waitUntilItsFillsEnded()
{
    for (auto& v : micVoices)
        v->getLoader().waitUntilARunningFillEnded();

    ModulatorSamplerVoice::waitUntilItsFillsEnded();
}

bool MultiMicModulatorSamplerVoice::readsSample (const StreamingSamplerSound& sample) const
{
    for (const auto& v : micVoices)
        if (v->getCurrentStreamingSound() == &sample)
            return true;

    return ModulatorSamplerVoice::readsSample (sample);
}

void MultiMicModulatorSamplerVoice::setNonRealtime (bool isNonRealtime)
{
    // The inherited loader is left out of this and the following settings, since this class never
    // starts its voice.
    for (auto& v : micVoices)
        v->getLoader().setNonRealtime (isNonRealtime);
}

void MultiMicModulatorSamplerVoice::setStreamingBufferSize (int samples)
{
    for (auto& v : micVoices)
        v->getLoader().setBufferSize (samples);
}

void MultiMicModulatorSamplerVoice::setStreamingBufferDataType (bool isFloat)
{
    for (auto& v : micVoices)
        v->getLoader().setStreamingBufferDataType (isFloat);
}

double MultiMicModulatorSamplerVoice::getDiskUsage()
{
    double sum = 0.0;

    for (auto& v : micVoices)
        sum += v->getLoader().getDiskUsage();

    return sum;
}

juce::int64 MultiMicModulatorSamplerVoice::getStreamingBufferMemory() const
{
    juce::int64 sum = 0;

    for (auto& v : micVoices)
        sum += (juce::int64) v->getLoader().getBufferSize() * 4;

    return sum;
}

} // namespace taiv
