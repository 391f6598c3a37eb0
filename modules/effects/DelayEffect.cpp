/*
 * Delays the two channels separately, each with its own time and feedback, and crossfades the
 * result with the input. The delay time attributes have two meanings: milliseconds when free, an
 * index into the tempo table when synced. Setters, tempo changes and preparation all lead to
 * updateDelayTimes, which turns either form into samples for the delay lines. Rendering runs in
 * pieces no longer than feedbackBuffers, which keep the delayed output of one piece as the
 * feedback of the next. The delay lines are touched only under their own scoped lock.
 */
#include "modules/effects/DelayEffect.h"

#include "core/MainControllerBase.h"
#include "core/ids/TempoSyncer.h"
#include "core/util/CheckedNumber.h"

#include <cmath>
#include <limits>

namespace taiv
{

DelayEffect::DelayEffect (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    for (auto& d : delayLines)
    {
        DelayLine<65536>::ScopedLock sl (d);
        d.clear();
    }

    modChains.createChains();

    for (auto* name : { "DelayTimeLeft", "DelayTimeRight", "FeedbackLeft", "FeedbackRight", "LowPassFreq",
                        "HiPassFreq", "Mix", "TempoSync" })
        parameterNames.add (name);

    // Registration reports the current tempo at once; the free times keep their
    // construction values until a real tempo change.
    if (mc != nullptr)
    {
        registering = true;
        mc->registerTempoListener (this);
        registering = false;
    }
}

DelayEffect::~DelayEffect()
{
    if (auto* mc = getMainController())
        mc->unregisterTempoListener (this);
}

double DelayEffect::getCurrentBpm() const noexcept
{
    // Without a controller or a usable tempo, 120 stands in, so the milliseconds worked out from
    // it stay finite.
    const auto bpm = getMainController() != nullptr ? getMainController()->getBpm() : 0.0;
    return bpm > 0.0 ? bpm : 120.0;
}

// The sync switch is read once, so the answer for a delay time belongs to one mode even if another
// thread flips the switch meanwhile.
float DelayEffect::getAttribute (int index) const
{
    const auto sync = tempoSync.load();

    switch (index)
    {
        case DelayTimeLeft:  return sync ? (float) tempoIndexLeft.load() : delayTimeLeft.get();
        case DelayTimeRight: return sync ? (float) tempoIndexRight.load() : delayTimeRight.get();
        case FeedbackLeft:   return feedbackLeft;
        case FeedbackRight:  return feedbackRight;
        case LowPassFreq:    return lowPassFreq;
        case HiPassFreq:     return highPassFreq;
        case Mix:            return mix;
        case TempoSync:      return sync ? 1.0f : 0.0f;
        default:             return 0.0f;
    }
}

float DelayEffect::getDefaultValue (int index) const
{
    // Times, feedbacks and filter frequencies report their current value as the default; only Mix
    // and TempoSync have fixed ones.
    if (index < Mix)
        return getAttribute (index);

    return index == Mix ? 0.5f : (index == TempoSync ? 1.0f : 0.0f);
}

void DelayEffect::setInternalAttribute (int index, float newValue)
{
    constexpr auto maxValue = std::numeric_limits<float>::max();

    switch (index)
    {
        case DelayTimeLeft:
        case DelayTimeRight:
        {
            const auto left = index == DelayTimeLeft;

            // Not a number keeps the current time (the attribute's default); a
            // synced index beyond the table is read as milliseconds below.
            if (! std::isfinite (newValue))
                break;

            // Index and free time are stored apart, so setting one mode's value leaves the other's
            // untouched.
            if (tempoSync.load())
                (left ? tempoIndexLeft : tempoIndexRight) = checkedInt (newValue, 0);
            else
                (left ? delayTimeLeft : delayTimeRight) = newValue;

            updateDelayTimes();
            break;
        }
        // The rest keeps its last value for one that is no number.
        case FeedbackLeft:  feedbackLeft = checkedFloat (newValue, feedbackLeft.get(), -maxValue, maxValue); break;
        case FeedbackRight: feedbackRight = checkedFloat (newValue, feedbackRight.get(), -maxValue, maxValue); break;
        case LowPassFreq:   lowPassFreq = checkedFloat (newValue, lowPassFreq.get(), -maxValue, maxValue); break;
        case HiPassFreq:    highPassFreq = checkedFloat (newValue, highPassFreq.get(), -maxValue, maxValue); break;
        case Mix:           mix = checkedFloat (newValue, mix.get(), 0.0f, 1.0f); break;
        case TempoSync:
            // Only exactly 1 switches sync on; 0.9 switches it off. The delay times are then
            // worked out again from the values of the new mode.
            tempoSync = newValue == 1.0f;
            updateDelayTimes();
            break;
        default: break;
    }
}

// Converts the active pair of times to milliseconds first and to samples last, so both modes share
// one limit. In sync mode it may also correct the stored indices.
void DelayEffect::updateDelayTimes (double bpm)
{
    double ms[2];

    if (tempoSync.load())
    {
        std::atomic<int>* indices[2] = { &tempoIndexLeft, &tempoIndexRight };

        // A stored number beyond the table is read as milliseconds.
        if (! juce::isPositiveAndBelow (tempoIndexLeft.load(), (int) TempoSyncer::numTempos)
            || ! juce::isPositiveAndBelow (tempoIndexRight.load(), (int) TempoSyncer::numTempos))
        {
            for (auto* i : indices)
                if (! juce::isPositiveAndBelow (i->load(), (int) TempoSyncer::numTempos))
                    *i = TempoSyncer::nearestTempoForMilliseconds (bpm, (double) juce::jmax (0, i->load()));
        }

        for (int c = 0; c < 2; ++c)
            ms[c] = TempoSyncer::millisecondsForTempo (bpm, indices[c]->load());
    }
    else
    {
        ms[0] = delayTimeLeft.get();
        ms[1] = delayTimeRight.get();
    }

    for (int c = 0; c < 2; ++c)
    {
        auto& d = delayLines[c];
        DelayLine<65536>::ScopedLock sl (d);
        // At 44100 Hz, 500 ms become 500 * 0.001 * 44100 = 22050 samples. Longer times stop at
        // maxDelaySamples.
        d.setDelayTimeSamples (checkedInt (ms[c] * 0.001 * d.getSampleRate(), 0, 0, maxDelaySamples));
    }
}

void DelayEffect::tempoChanged (double newTempo)
{
    // Free times do not depend on the tempo, so only sync mode follows it.
    if (registering || ! tempoSync.load())
        return;

    const auto bpm = newTempo > 0.0 ? newTempo : 120.0;
    // The synced lengths are also written into the free times, so switching sync off after a tempo
    // change keeps the delay at its current length.
    delayTimeLeft = TempoSyncer::millisecondsForTempo (bpm, tempoIndexLeft.load());
    delayTimeRight = TempoSyncer::millisecondsForTempo (bpm, tempoIndexRight.load());
    // The announced tempo is passed on, so the delay lines use the same value as the free times
    // just stored.
    updateDelayTimes (bpm);
}

juce::ValueTree DelayEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    // With sync on, the saved delay times are table indices; the TempoSync value saved beside them
    // tells a restore how to read them.
    for (int i = 0; i < numParameters; ++i)
        v.setProperty (getAttributeId (i), (double) getAttribute (i), nullptr);

    return v;
}

void DelayEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // The sync switch first: it decides how the delay times read.
    setInternalAttribute (TempoSync, checkedFloat (v.getProperty ("TempoSync", 0.0), 0.0f));

    // The loop stops before TempoSync, which is already set. Missing values count as 0, so a state
    // without a Mix comes back fully dry.
    for (int i = 0; i < TempoSync; ++i)
        setInternalAttribute (i, checkedFloat (v.getProperty (getAttributeId (i), 0.0), 0.0f));
}

void DelayEffect::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    if (sampleRate > 0.0)
    {
        for (auto& d : delayLines)
        {
            // The rate has to reach the lines before updateDelayTimes below, which reads it back
            // from them to work out the sample counts.
            DelayLine<65536>::ScopedLock sl (d);
            d.setSampleRate (sampleRate);
        }
    }

    updateDelayTimes();

    if (samplesPerBlock > 0)
    {
        // The buffers only grow. Their length is both the largest piece and the distance of the
        // feedback, so a smaller block size later leaves both as they were.
        if (feedbackBuffers.getNumSamples() < samplesPerBlock)
            feedbackBuffers.setSize (2, samplesPerBlock, true, true);

        feedbackBuffers.clear();
    }
}

void DelayEffect::clearTail()
{
    for (auto& d : delayLines)
    {
        DelayLine<65536>::ScopedLock sl (d);
        d.clear();
    }

    // The feedback buffers have to go too, or the old output in them would be fed straight back
    // into the emptied lines.
    feedbackBuffers.clear();
}

void DelayEffect::processPiece (float* l, float* r, int numSamples) noexcept
{
    float* io[2] = { l, r };
    // Feedback and mix are read once, so a setter on another thread takes effect at the next piece
    // and both channels share one mix.
    const float feedback[2] = { feedbackLeft.get(), feedbackRight.get() };
    const auto m = mix.get();
    // Up to 0.5 the dry signal stays full while the wet rises, beyond it the wet stays full while
    // the dry falls. Mix 0.25 gives dry 1 and wet 0.5, 0.5 gives 1 and 1, and 0.75 gives dry 0.5
    // and wet 1.
    const auto dry = m < 0.5f ? 1.0f : 2.0f - 2.0f * m;
    const auto wet = m > 0.5f ? 1.0f : 2.0f * m;

    for (int c = 0; c < 2; ++c)
    {
        auto* fb = feedbackBuffers.getWritePointer (c);
        auto* x = io[c];
        auto& d = delayLines[c];

        {
            // Held for the whole loop, so a new delay time can only arrive between pieces. The
            // mixing below needs no line and runs after the release.
            DelayLine<65536>::ScopedLock sl (d);

            for (int i = 0; i < numSamples; ++i)
                fb[i] = d.processSample (x[i] + feedback[c] * fb[i]);
        }

        for (int i = 0; i < numSamples; ++i)
            x[i] = x[i] * dry + wet * fb[i];
    }
}

void DelayEffect::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    // The first block after construction passes through unchanged and does not enter the delay
    // lines.
    if (skipFirstBlock)
    {
        skipFirstBlock = false;
        return;
    }

    const auto capacity = feedbackBuffers.getNumSamples();

    // Before the first preparation the capacity is 0, and the loop below would never advance.
    if (b.getNumChannels() < 2 || capacity <= 0)
        return;

    // The value fed back is the delayed output one prepared block earlier; a longer
    // block runs in pieces of that length.
    for (int offset = 0; offset < numSamples; offset += capacity)
    {
        // With a capacity of 512, a block of 1000 samples runs as 512 and then 488.
        const auto num = juce::jmin (capacity, numSamples - offset);
        processPiece (b.getWritePointer (0, startSample + offset), b.getWritePointer (1, startSample + offset), num);
    }
}

} // namespace taiv
