#pragma once

#include "core/util/CheckedNumber.h"
#include "dsp/oscillators/PolyBlep.h"
#include "dsp/oscillators/SineLookupTable.h"
#include "dsp_network/VoiceStateArray.h"
#include "dsp_network/WaitingValues.h"
#include "dsp_network/data/DisplayBufferBase.h"
#include "dsp_network/data/PolyphonicBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

namespace taiv
{

/** One oscillator voice (and the display's copy of the settings). The position
    belongs to the audio paths and reset; setters write the other words, and a
    rising gate asks the audio side to restart the position. */
struct OscillatorState
{
    /** Table units (2048 per cycle), kept within one cycle. */
    double position = 0.0;
    std::atomic<double> increment { 0.0 };
    std::atomic<double> ratio { 1.0 };
    std::atomic<double> phaseOffset { 0.0 };
    std::atomic<float> gain { 1.0f };
    std::atomic<bool> enabled { true };
    std::atomic<bool> restart { false };

    void takeRestart() noexcept
    {
        if (restart.load (std::memory_order_relaxed) && restart.exchange (false, std::memory_order_acquire))
            position = 0.0;
    }
};

/** What the oscillator's waveform display reads: the mode, the settings the
    parameters set (never advanced) and the shared sine table. Asks its ring
    buffer for the oscillator display; a display refresh only posts an event. */
class OscillatorDisplayProvider : public scriptnode::data::display_buffer_base<true>
{
public:
    enum Mode
    {
        Sine = 0,
        Saw,
        Triangle,
        Square,
        Noise,
        numModes
    };

    static constexpr int DisplayClassIndex = 9000;

    /** The ring buffer's side: one cycle of the current waveform, synthesised on each read. */
    class OscillatorDisplayObject;
    /** The small waveform display (interface layer). */
    class osc_display;

    OscillatorDisplayProvider() : displayRandom (juce::Random::getSystemRandom().nextInt64()) {}
    ~OscillatorDisplayProvider() override { masterReference.clear(); }

    void registerPropertyObject (SimpleRingBuffer::Ptr& buffer) override
    {
        buffer->setRequestedClassIndex (DisplayClassIndex);
    }

    SimpleRingBuffer::PropertyObject* createPropertyObjectFor (int classIndex) override;

    /** The new object is in place before the old one can be released, and a
        refresh under way on another thread is waited out. */
    void attachExternalData (const snex::ExternalData& d, int index) override
    {
        while (refreshHold.exchange (true, std::memory_order_acquire))
            ReadWriteSpinLock::pause();

        displayObject = d.obj;
        refreshHold.store (false);
        display_buffer_base<true>::attachExternalData (d, index);

        // A refresh asked while the object was replaced goes to the new one.
        if (refreshOwed.load())
            refreshDisplay();
    }

    /** Posts a display-index event of 0 to the attached object; any thread,
        never waits or allocates. A refresh that meets another thread's (or a
        replacement of the object) leaves it owed, and the holder posts again
        once it lets go: the timer may have drawn the other's post before this
        thread's value waited, and then only a later post shows it. */
    void refreshDisplay() noexcept
    {
        refreshOwed.store (true);

        while (refreshOwed.load() && ! refreshHold.exchange (true))
        {
            refreshOwed.store (false);

            if (displayObject != nullptr)
                displayObject->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::DisplayValue, 0, juce::sendNotificationAsync);

            refreshHold.store (false);
        }
    }

    int getMode() const noexcept { return mode.load (std::memory_order_relaxed); }
    const OscillatorState& getDisplayState() const noexcept { return displayState; }

    /** The settings the display draws: one that waits for the audio thread as
        its setter will take it, else the one set last. */
    int getShownMode() const noexcept
    {
        if (auto w = waitingValues.get (ModeParameter))
            return toMode (*w);

        return getMode();
    }

    double getShownRatio() const noexcept
    {
        if (auto w = waitingValues.get (RatioParameter))
            return toRatio (*w);

        return displayState.ratio.load (std::memory_order_relaxed);
    }

    double getShownPhaseOffset() const noexcept
    {
        if (auto w = waitingValues.get (PhaseParameter); w && std::isfinite (*w))
            return toPhaseOffset (*w);

        return displayState.phaseOffset.load (std::memory_order_relaxed);
    }

    /** A value waits for the audio thread: the waveform is drawn again with it. */
    void showWaitingValue (int index, const scriptnode::parameter::dynamic_base& waiting) noexcept
    {
        waitingValues.note (index, waiting);

        if (index == ModeParameter || index == RatioParameter || index == PhaseParameter || index == GainParameter)
            refreshDisplay();
    }

    const float* getSineTable() const noexcept { return sineTable.get(); }

    juce::Random displayRandom;
    const juce::StringArray modes { "Sine", "Saw", "Triangle", "Square", "Noise" };

protected:
    enum Parameter
    {
        ModeParameter = 0,
        FrequencyParameter,
        RatioParameter,
        GateParameter,
        PhaseParameter,
        GainParameter,
        numParameters
    };

    // The values as the setters take them.
    int toMode (double v) const noexcept { return checkedInt (v, getMode()); }
    double toRatio (double v) const noexcept { return checkedFloat<double> (v, displayState.ratio.load (std::memory_order_relaxed), 0.001, 100.0); }
    /** Only the phase within a cycle counts; a huge one would overflow the cycle index. */
    static double toPhaseOffset (double v) noexcept { return std::fmod (v, 1.0) * (double) SineLookupTable::size; }

    SineLookupTable::Holder sineTable;
    std::atomic<int> mode { Sine };
    OscillatorState displayState;
    ComplexDataUIBase* displayObject = nullptr;
    std::atomic<bool> refreshHold { false };
    // A refresh is asked that no holder has posted yet.
    std::atomic<bool> refreshOwed { false };
    scriptnode::parameter::WaitingValues<numParameters> waitingValues;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (OscillatorDisplayProvider)
};

} // namespace taiv

namespace scriptnode::core
{

/** A tone generator added to what passes: sine from the shared table, saw,
    triangle and square with polynomial edge corrections, and noise from the
    node's own generator. Pitch from "Frequency" or note-ons times the ratio;
    the gate holds it and a rising gate restarts the cycle. NV 256 keeps one
    state per voice; frequency, mode and rate are shared. Setters run on any
    thread; the audio paths never allocate or lock. */
template <int NV> class oscillator : public taiv::OscillatorDisplayProvider,
                                     public polyphonic_base
{
public:
    using State = taiv::OscillatorState;
    static constexpr double tableSize = (double) taiv::SineLookupTable::size;

    oscillator() : polyphonic_base ("oscillator"),
                   noise (juce::Random::getSystemRandom().nextInt64())
    {
        NodeFlagRegistry::addNodeId ("oscillator", juce::Identifier ("IsProcessingTaivEvent"));
    }

    static const char* getDescription() { return "A tone generator with multiple waveforms"; }

    /** New increments from the frequency, the display's ratio brought into
        range for every addressed voice; the ring buffer keeps its size. */
    void prepare (PrepareSpecs ps) override
    {
        voices.prepare (ps);
        sampleRate.store (ps.sampleRate);

        if (ps.sampleRate > 0.0)
            applyIncrement (frequency.load() / ps.sampleRate * tableSize);

        setFreqRatio (displayState.ratio.load());
    }

    void reset() noexcept
    {
        voices.forEachAddressed ([] (State& s)
        {
            s.position = 0.0;
            s.restart.store (false, std::memory_order_relaxed);
        });
    }

    void handleEvent (taiv::TaivEvent& e) noexcept
    {
        if (! e.isNoteOn())
            return;

        double f = 440.0 * std::pow (2.0, (e.getNoteNumber() + e.getTransposeAmount() - 69) / 12.0);

        if (e.getCoarseDetune() != 0 || e.getFineDetune() != 0)
            f *= std::pow (2.0, (e.getCoarseDetune() + e.getFineDetune() / 100.0) / 12.0);

        frequency.store (f);
        const auto sr = sampleRate.load();

        if (sr > 0.0)
            applyIncrement (f / sr * tableSize);
    }

    void process (ProcessBlockData& d) noexcept
    {
        auto& s = voices.getCurrent();
        s.takeRestart();
        const auto settings = readSettings (s);

        if (! s.enabled.load (std::memory_order_acquire) || d.numChannels < 1)
            return;

        float* left = d.channels[0];
        float* right = d.numChannels == 2 ? d.channels[1] : nullptr;

        switch (mode.load (std::memory_order_relaxed))
        {
            case Sine:     render<Sine> (s, settings, left, right, d.numSamples); break;
            case Saw:      render<Saw> (s, settings, left, right, d.numSamples); break;
            case Triangle: render<Triangle> (s, settings, left, right, d.numSamples); break;
            case Square:   render<Square> (s, settings, left, right, d.numSamples); break;
            case Noise:    render<Noise> (s, settings, left, right, d.numSamples); break;
            default:       break;
        }
    }

    /** The voice and the alias gain are chosen anew for every frame, so frames
        follow voice and frequency changes as blocks do. */
    void processFrame (float* frame, int numChannels) noexcept
    {
        auto& s = voices.getCurrent();
        s.takeRestart();
        const auto settings = readSettings (s);

        if (! s.enabled.load (std::memory_order_acquire) || numChannels < 1)
            return;

        float* right = numChannels == 2 ? frame + 1 : nullptr;

        switch (mode.load (std::memory_order_relaxed))
        {
            case Sine:     render<Sine> (s, settings, frame, right, 1); break;
            case Saw:      render<Saw> (s, settings, frame, right, 1); break;
            case Triangle: render<Triangle> (s, settings, frame, right, 1); break;
            case Square:   render<Square> (s, settings, frame, right, 1); break;
            case Noise:    render<Noise> (s, settings, frame, right, 1); break;
            default:       break;
        }
    }

    //==============================================================================
    void setMode (double v) noexcept
    {
        mode.store (toMode (v), std::memory_order_relaxed);
        refreshDisplay();
    }

    void setFrequency (double hz) noexcept
    {
        // Values that are no number keep the last ones: the position would not recover.
        if (! std::isfinite (hz))
            return;

        frequency.store (hz);
        const auto sr = sampleRate.load();

        if (sr > 0.0)
            applyIncrement (hz / sr * tableSize);
    }

    void setFreqRatio (double v) noexcept
    {
        const auto r = toRatio (v);
        displayState.ratio.store (r, std::memory_order_relaxed);
        voices.forEachAddressed ([r] (State& s) { s.ratio.store (r, std::memory_order_relaxed); });
        refreshDisplay();
    }

    void setGate (double v) noexcept
    {
        const bool on = v > 0.5;

        voices.forEachAddressed ([on] (State& s)
        {
            // Raising the gate restarts the cycle; one that stays on does not.
            if (on && ! s.enabled.load (std::memory_order_relaxed))
                s.restart.store (true, std::memory_order_relaxed);

            s.enabled.store (on, std::memory_order_release);
        });
    }

    void setPhase (double v) noexcept
    {
        if (! std::isfinite (v))
            return;

        const double offset = toPhaseOffset (v);
        displayState.phaseOffset.store (offset, std::memory_order_relaxed);
        voices.forEachAddressed ([offset] (State& s) { s.phaseOffset.store (offset, std::memory_order_relaxed); });
        refreshDisplay();
    }

    void setGain (double v) noexcept
    {
        constexpr auto maxGain = std::numeric_limits<float>::max();
        const auto g = taiv::checkedFloat (v, displayState.gain.load (std::memory_order_relaxed), -maxGain, maxGain);
        displayState.gain.store (g, std::memory_order_relaxed);
        voices.forEachAddressed ([g] (State& s) { s.gain.store (g, std::memory_order_relaxed); });
        refreshDisplay();
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec m (0, "Mode", 0.0f, (float) (modes.size() - 1), 0.0f, 1.0f, 1.0f);
        m.valueNames = modes;
        m.setCallback (this, [] (void* o, double v) { static_cast<oscillator*> (o)->setMode (v); });
        list.add (m);

        ParameterSpec f (1, "Frequency", 20.0f, 20000.0f, 220.0f, 1.0f, 0.1f);
        f.setSkewForCentre (1000.0f);
        f.setCallback (this, [] (void* o, double v) { static_cast<oscillator*> (o)->setFrequency (v); });
        list.add (f);

        ParameterSpec r (2, "Freq Ratio", 1.0f, 16.0f, 1.0f, 1.0f, 1.0f);
        r.setCallback (this, [] (void* o, double v) { static_cast<oscillator*> (o)->setFreqRatio (v); });
        list.add (r);

        ParameterSpec g (3, "Gate", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        g.setCallback (this, [] (void* o, double v) { static_cast<oscillator*> (o)->setGate (v); });
        list.add (g);

        ParameterSpec p (4, "Phase", 0.0f, 1.0f, 0.0f);
        p.setCallback (this, [] (void* o, double v) { static_cast<oscillator*> (o)->setPhase (v); });
        list.add (p);

        ParameterSpec a (5, "Gain", 0.0f, 1.0f, 1.0f);
        a.setCallback (this, [] (void* o, double v) { static_cast<oscillator*> (o)->setGain (v); });
        list.add (a);

        scriptnode::parameter::WaitingValues<numParameters>::template tellWhenWaiting<oscillator> (list);
    }

    const State& getState (int voice) const noexcept { return voices[voice]; }
    double getFrequency() const noexcept { return frequency.load(); }
    double getSampleRate() const noexcept { return sampleRate.load(); }

private:
    /** What one block or frame reads of a voice's settings. */
    struct Settings
    {
        double step, dt, phaseOffset;
        float gain;
    };

    Settings readSettings (const State& s) const noexcept
    {
        const double inc = s.increment.load (std::memory_order_relaxed);
        const double step = inc * s.ratio.load (std::memory_order_relaxed);

        // Above half the sample rate the tone is muted (it keeps running).
        const float nyquistGain = step > tableSize * 0.5 ? 0.0f : 1.0f;

        // The corrections' width is the actual step per sample, ratio included.
        return { step, step / tableSize, s.phaseOffset.load (std::memory_order_relaxed),
                 s.gain.load (std::memory_order_relaxed) * nyquistGain };
    }

    void applyIncrement (double inc) noexcept
    {
        // Beyond a table per sample at the smallest ratio the tone is muted
        // anyway; bounded, the position stays a number a cycle index can hold.
        constexpr double maxIncrement = tableSize * 1000.0;
        inc = taiv::checkedFloat<double> (inc, 0.0, -maxIncrement, maxIncrement);
        displayState.increment.store (inc, std::memory_order_relaxed);
        voices.forEachAddressed ([inc] (State& s) { s.increment.store (inc, std::memory_order_relaxed); });
    }

    static double fractionalPart (double x) noexcept { return x - (double) (int64_t) x; }

    template <int M> float tick (double p, const Settings& k) noexcept
    {
        if constexpr (M == Sine)
        {
            const double x = p + k.phaseOffset;
            const auto i = (int64_t) x;
            const double frac = x - (double) i;
            return (float) (1.0 - frac) * sineTable[(int) (i & taiv::SineLookupTable::mask)]
                 + (float) frac * sineTable[(int) ((i + 1) & taiv::SineLookupTable::mask)];
        }
        else if constexpr (M == Noise)
        {
            return 2.0f * noise.nextFloat() - 1.0f;
        }
        else
        {
            const double t = fractionalPart ((p + k.phaseOffset) / tableSize);

            if constexpr (M == Saw)
            {
                return (float) (2.0 * t - 1.0 - taiv::polyblep::blep (t, k.dt));
            }
            else if constexpr (M == Square)
            {
                const auto s2 = (float) (2.0 * t - 1.0 - taiv::polyblep::blep (t, k.dt));
                return std::signbit (s2) ? -1.0f : 1.0f;
            }
            else
            {
                double n = 4.0 * t;

                if (n >= 3.0)
                    n -= 4.0;
                else if (n > 1.0)
                    n = 2.0 - n;

                const double t1 = fractionalPart (t + 0.25);
                const double t2 = fractionalPart (t + 0.75);
                return (float) (n + 4.0 * k.dt * (taiv::polyblep::blamp (t1, k.dt) - taiv::polyblep::blamp (t2, k.dt)));
            }
        }
    }

    /** Adds the tone to the first channel (and the same to the right one when
        given), then wraps the position back into one cycle. */
    template <int M> void render (State& s, const Settings& k, float* left, float* right, int numSamples) noexcept
    {
        double p = s.position;

        for (int i = 0; i < numSamples; ++i)
        {
            const float v = k.gain * tick<M> (p, k);
            p += k.step;
            left[i] += v;

            if (right != nullptr)
                right[i] += v;
        }

        if (p >= tableSize)
            p -= tableSize * std::floor (p / tableSize);

        s.position = p;
    }

    juce::Random noise;
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<double> frequency { 220.0 };
    VoiceStateArray<State, NV> voices;
};

} // namespace scriptnode::core
