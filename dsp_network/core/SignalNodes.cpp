/*
 * Holds the slower side of three nodes: switching the shaper's table, turning pitch, modulation
 * and gate into words per FM voice, and building and setting the delay lines. The audio paths in
 * the header pick up the results: the table under its hold flag, the FM settings as atomics, the
 * delay lines under each line's lock. Both prepare methods also apply settings that came earlier,
 * a pending frequency or the stored delay time.
 */
#include "dsp_network/core/SignalNodes.h"

namespace scriptnode::core
{

//==============================================================================
void table::attachExternalData (const snex::ExternalData& d, int index)
{
    data::base::attachExternalData (d, index);

    using T = snex::ExternalData::DataType;
    const float* newValues = nullptr;

    if (d.data != nullptr)
    {
        // Tables and slider packs hand over the floats directly, audio kinds an array of channel
        // pointers, of which the first channel serves as the table.
        if (d.dataType == T::Table || d.dataType == T::SliderPack)
            newValues = static_cast<const float*> (d.data);
        else if ((d.dataType == T::AudioFile || d.dataType == T::DisplayBuffer) && d.numChannels > 0)
            newValues = static_cast<float* const*> (d.data)[0];
    }

    // The shaper reads 512 values whatever the view says: a shorter one is no table.
    if (d.obj == nullptr || d.numSamples < numTableValues)
        newValues = nullptr;

    // The counted reference keeps the object alive as long as values points into it; without a
    // usable table both become null.
    taiv::ComplexDataUIBase::Ptr newObject (newValues != nullptr ? d.obj : nullptr);

    if (newValues == values && newObject == tableObject)
        return;

    // The audio paths try this flag once and pass the signal on if it is taken, while this side
    // waits until they let go.
    while (hold.exchange (true, std::memory_order_acquire))
        taiv::ReadWriteSpinLock::pause();

    values = newValues;
    // newObject now carries the previous object and drops its reference on return, after the hold
    // is released.
    std::swap (tableObject, newObject);
    hold.store (false, std::memory_order_release);
}

//==============================================================================
void fm::prepare (PrepareSpecs ps) noexcept
{
    voices.prepare (ps);
    sampleRate.store (ps.sampleRate);

    if (ps.sampleRate > 0.0)
    {
        voices.forEachAddressed ([&] (FmVoice& v)
        {
            // Taking the value and leaving -1 applies it once, so another prepare cannot put it
            // over a later note's pitch.
            const auto f = v.pendingFrequency.exchange (-1.0);

            if (f >= 0.0)
                v.increment.store (f / ps.sampleRate * 2048.0, std::memory_order_relaxed);
        });
    }
}

void fm::handleEvent (taiv::TaivEvent& e) noexcept
{
    if (! e.isNoteOn())
        return;

    // Note 69 gives 440 Hz and note 81 gives 440 * 2^(12/12) = 880 Hz. A fine detune of 50 below
    // adds half a semitone, a factor of about 1.029.
    double f = 440.0 * std::pow (2.0, (e.getNoteNumber() + e.getTransposeAmount() - 69) / 12.0);

    if (e.getCoarseDetune() != 0 || e.getFineDetune() != 0)
        f *= std::pow (2.0, (e.getCoarseDetune() + e.getFineDetune() / 100.0) / 12.0);

    const auto sr = sampleRate.load();

    // Unlike setFrequency, a note before the rate is known is not kept for prepare.
    if (sr <= 0.0)
        return;

    // The step is in table positions per sample, 2048 to a cycle: 440 Hz at 48 kHz moves about
    // 18.77 positions.
    const double inc = f / sr * 2048.0;
    voices.forEachAddressed ([inc] (FmVoice& v) { v.increment.store (inc, std::memory_order_relaxed); });
}

void fm::setFrequency (double hz) noexcept
{
    // Values that are no number keep the last ones: the phase would not recover.
    if (! std::isfinite (hz))
        return;

    // Read once, so all voices addressed by this call use the same rate.
    const auto sr = sampleRate.load();

    voices.forEachAddressed ([hz, sr] (FmVoice& v)
    {
        // Before the first prepare there is no rate to divide by: kept for it.
        if (sr > 0.0)
            v.increment.store (hz / sr * 2048.0, std::memory_order_relaxed);
        else
            v.pendingFrequency.store (hz);
    });
}

void fm::setModulator (double value) noexcept
{
    if (! std::isfinite (value))
        return;

    // At value 1 a full-scale input sample pushes the phase by 102.4 positions, a twentieth of a
    // cycle.
    const double index = value * 2048.0 * 0.05;
    voices.forEachAddressed ([index] (FmVoice& v) { v.modulationIndex.store (index, std::memory_order_relaxed); });
}

void fm::setFreqMultiplier (double value) noexcept
{
    if (! std::isfinite (value))
        return;

    // Kept apart from the increment and multiplied in by the audio paths, so a new note or
    // frequency does not lose it.
    voices.forEachAddressed ([value] (FmVoice& v) { v.multiplier.store (value, std::memory_order_relaxed); });
}

void fm::setGate (double value) noexcept
{
    const bool on = value > 0.5;

    voices.forEachAddressed ([on] (FmVoice& v)
    {
        // A closing gate puts the phase back to 0 (the audio side does it).
        if (! on)
            v.restart.store (true, std::memory_order_release);

        // The audio paths take the restart before they look at enabled, so a gate closed and
        // reopened between two blocks still starts from phase 0.
        v.enabled.store (on, std::memory_order_relaxed);
    });
}

void fm::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec f (0, "Frequency", 20.0f, 20000.0f, 20.0f, 1.0f, 0.1f);
    f.setSkewForCentre (1000.0f);
    f.setCallback (this, [] (void* o, double v) { static_cast<fm*> (o)->setFrequency (v); });
    list.add (f);

    ParameterSpec m (1, "Modulator", 0.0f, 1.0f, 0.0f);
    m.setCallback (this, [] (void* o, double v) { static_cast<fm*> (o)->setModulator (v); });
    list.add (m);

    ParameterSpec r (2, "FreqMultiplier", 1.0f, 12.0f, 1.0f, 1.0f, 1.0f);
    r.setCallback (this, [] (void* o, double v) { static_cast<fm*> (o)->setFreqMultiplier (v); });
    list.add (r);

    // The default of 1 matches FmVoice, whose enabled starts true.
    ParameterSpec g (3, "Gate", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    g.setCallback (this, [] (void* o, double v) { static_cast<fm*> (o)->setGate (v); });
    list.add (g);
}

//==============================================================================
void fix_delay::prepare (PrepareSpecs ps)
{
    const auto numLines = (size_t) juce::jmax (0, ps.numChannels);

    // With an unchanged channel count the lines are kept, and are just cleared and set again
    // below.
    if (numLines != lines.size())
    {
        // New lines are built outside the list lock; the old ones go after it.
        std::vector<std::unique_ptr<Line>> newLines;
        newLines.reserve (numLines);

        for (size_t i = 0; i < numLines; ++i)
            newLines.push_back (std::make_unique<Line>());

        // Declared after newLines, the lock is released first at the end of the block, before the
        // old lines are destroyed.
        taiv::YieldingSpinLock::ScopedLock sl (linesLock);
        lines.swap (newLines);
    }

    taiv::YieldingSpinLock::ScopedLock sl (linesLock);
    const auto seconds = delayTime.load();

    for (auto& l : lines)
    {
        Line::ScopedLock ll (*l);
        l->clear();
        // Must come before the delay is set, because samplesFor takes the rate back from the line.
        l->setSampleRate (ps.sampleRate);
        l->setDelayTimeSamples (samplesFor (seconds, l->getSampleRate()));
    }
}

void fix_delay::setDelayTime (double ms) noexcept
{
    const double seconds = ms * 0.001;
    // Stored before the lock is taken: a prepare that holds the list after this call reads the new
    // time, and one that held it before has its new lines set by the loop.
    delayTime.store (seconds);

    taiv::YieldingSpinLock::ScopedLock sl (linesLock);

    for (auto& l : lines)
    {
        Line::ScopedLock ll (*l);
        // 250 ms at 48 kHz becomes 0.25 * 48000 = 12000 samples; the result stops at 65535.
        l->setDelayTimeSamples (samplesFor (seconds, l->getSampleRate()));
    }
}

void fix_delay::setFadeTime (double samples) noexcept
{
    // Limited as a double first, since converting an out-of-range value to int is undefined.
    // Fractions are cut, 2.9 to 2, and a value that is not finite means no fade.
    const int n = std::isfinite (samples) ? (int) juce::jlimit (0.0, 1.0e6, samples) : 0;
    taiv::YieldingSpinLock::ScopedLock sl (linesLock);

    for (auto& l : lines)
    {
        Line::ScopedLock ll (*l);
        l->setFadeTimeSamples (n);
    }
}

void fix_delay::createParameters (juce::Array<ParameterSpec>& list)
{
    // The default of 100 ms equals the 0.1 s that delayTime starts with.
    ParameterSpec d (0, "DelayTime", 0.0f, 1000.0f, 100.0f, 1.0f, 0.1f);
    d.setSkewForCentre (100.0f);
    d.setCallback (this, [] (void* o, double v) { static_cast<fix_delay*> (o)->setDelayTime (v); });
    list.add (d);

    ParameterSpec f (1, "FadeTime", 0.0f, 1024.0f, 512.0f, 1.0f, 1.0f);
    f.setCallback (this, [] (void* o, double v) { static_cast<fix_delay*> (o)->setFadeTime (v); });
    list.add (f);
}

} // namespace scriptnode::core
