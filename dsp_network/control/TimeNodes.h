#pragma once

#include "core/audio/TempoListener.h"
#include "core/util/CheckedNumber.h"
#include "core/ids/TempoSyncer.h"
#include "dsp_network/control/ControlFrame.h"
#include "dsp_network/control/OptionalSnexSource.h"
#include "dsp_network/control/Smoothers.h"
#include "dsp_network/WaitingValues.h"
#include "dsp_network/data/PolyphonicBase.h"

#include <atomic>
#include <cmath>

namespace scriptnode::control
{

/** A value a modulation node has ready for its shell: raised by processing or a
    callback, taken by the shell's poll on the audio thread. */
struct ModValue
{
    /** Stores v and raises the flag when v differs (NaN counts as different). */
    void setIfChanged (float v) noexcept
    {
        if (! (v == value.load (std::memory_order_relaxed)))
            set (v);
    }

    void set (float v) noexcept
    {
        value.store (v, std::memory_order_relaxed);
        changed.store (1, std::memory_order_release);
    }

    int take (double& v) noexcept
    {
        if (changed.exchange (0, std::memory_order_acquire) == 0)
            return 0;

        v = (double) value.load (std::memory_order_relaxed);
        return 1;
    }

    std::atomic<int> changed { 0 };
    std::atomic<float> value { 0.0f };
};

/** What the smoother editor reaches of a smoothed-parameter node. */
struct smoothed_parameter_base
{
    virtual ~smoothed_parameter_base() = default;
    virtual smoothers::base* getSmootherObject() = 0;
};

/** Sends a smoothed copy of its "Value" from inside the network's processing:
    one smoothing step per block or per frame, a value only when it changed.
    IsScaled false takes and sends numbers in their source's unit. */
template <int NV, bool IsScaled>
struct smoothed_parameter_pimpl : public pimpl::templated_mode,
                                  public polyphonic_base,
                                  public smoothed_parameter_base
{
    static juce::Identifier getStaticId()
    {
        static const juce::Identifier id (IsScaled ? "smoothed_parameter" : "smoothed_parameter_unscaled");
        return id;
    }

    static const char* getDescription() { return "Smoothes an incoming modulation signal"; }
    static bool isNormalisedModulation() { return IsScaled; }

    smoothed_parameter_pimpl()
        : pimpl::templated_mode (getStaticId(), "smoothers"),
          polyphonic_base (getStaticId())
    {
        if constexpr (! IsScaled)
            pimpl::no_mod_normalisation::registerNode (getStaticId(), { "Value" });

        NodeFlagRegistry::addNodeId (getStaticId().toString(), "TemplateArgumentIsPolyphonic");
    }

    smoothers::base* getSmootherObject() override { return &value; }

    void initialise (NodeBase* n) { value.initialise (n); }

    void prepare (PrepareSpecs ps) noexcept
    {
        perSample.store (ps.blockSize == 1, std::memory_order_relaxed);
        value.prepare (ps);
    }

    /** The smoother jumps to its target; the output before the jump goes out once. */
    void reset() noexcept
    {
        value.reset();
        modValue.set (value.getLastOutput());
    }

    /** Prepared per sample, a block is as many steps: a per-sample container
        may hand a node that meets no other node inside it a whole block. */
    void process (ProcessBlockData& d) noexcept
    {
        const int numSteps = perSample.load (std::memory_order_relaxed) ? d.numSamples : 1;

        for (int i = 0; i < numSteps; ++i)
            step();
    }

    void processFrame (float*, int) noexcept { step(); }

    int handleModulation (double& v) noexcept { return modValue.take (v); }

    void setValue (double v) noexcept { value.setTarget (v); }

    void setSmoothingTime (double ms) noexcept
    {
        if (ms != value.getSmoothingTime())
        {
            value.setSmoothingTime (ms);
            value.applySmoothingTime();
        }
    }

    void setEnabled (double v) noexcept
    {
        const bool on = v > 0.5;
        value.setEnabled (on);

        if (on)
            value.reset();
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec v (0, "Value", 0.0f, 1.0f, 0.0f);
        v.setCallback (this, [] (void* o, double x) { static_cast<smoothed_parameter_pimpl*> (o)->setValue (x); });
        list.add (v);

        ParameterSpec t (1, "SmoothingTime", 0.1f, 1000.0f, 100.0f, 1.0f, 0.1f);
        t.setCallback (this, [] (void* o, double x) { static_cast<smoothed_parameter_pimpl*> (o)->setSmoothingTime (x); });
        list.add (t);

        ParameterSpec e (2, "Enabled", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        e.setCallback (this, [] (void* o, double x) { static_cast<smoothed_parameter_pimpl*> (o)->setEnabled (x); });
        list.add (e);
    }

    smoothers::dynamic<NV> value;
    ModValue modValue;
    std::atomic<bool> perSample { false };

private:
    void step() noexcept
    {
        const float v = value.isEnabled() ? value.advance() : value.getLastOutput();
        modValue.setIfChanged (v);
    }
};

//==============================================================================
/** One voice's tempo settings and its duration in milliseconds. */
struct TempoData
{
    double currentTempoMilliseconds = 500.0;
    double lastTempoMilliseconds = 0.0;
    bool enabled = false;
    double unsyncedTime = 0.0;
    double multiplier = 1.0;
    int tempoIndex = 8;
    double bpm = 120.0;
};

/** What the tempo display reaches of a tempo-sync node, through a weak reference. */
struct tempo_sync_base
{
    virtual ~tempo_sync_base() { masterReference.clear(); }

    /** A copy of voice 0's state; read without a lock. */
    virtual TempoData getUIData() = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (tempo_sync_base)
};

/** Sends the length of a note value at the host tempo in milliseconds (or a
    fixed time while unsynced), only when it changed. Follows the network's tempo
    syncer from its first prepare and leaves it when destroyed. In a polyphonic
    network each voice sends its own value while it renders. */
template <int NV>
struct tempo_sync : public tempo_sync_base,
                    public polyphonic_base,
                    public pimpl::no_mod_normalisation,
                    public taiv::TempoListener
{
    /** Written by callbacks on any thread and by tempo changes on the audio thread. */
    struct State
    {
        std::atomic<double> currentTempoMilliseconds { 500.0 };
        std::atomic<double> lastTempoMilliseconds { 0.0 };
        std::atomic<bool> enabled { false };
        std::atomic<double> unsyncedTime { 0.0 };
        std::atomic<double> multiplier { 1.0 };
        std::atomic<int> tempoIndex { 8 };
        std::atomic<double> bpm { 120.0 };

        void update() noexcept
        {
            currentTempoMilliseconds.store (getMilliseconds (enabled.load (std::memory_order_relaxed), bpm.load (std::memory_order_relaxed),
                                                             tempoIndex.load (std::memory_order_relaxed),
                                                             multiplier.load (std::memory_order_relaxed),
                                                             unsyncedTime.load (std::memory_order_relaxed)),
                                            std::memory_order_relaxed);
        }
    };

    /** The duration the settings give: the note value at the tempo times the
        multiplier while synced, else the fixed time. */
    static double getMilliseconds (bool enabled, double bpm, int tempoIndex, double multiplier, double unsyncedTime) noexcept
    {
        if (enabled)
            return (double) taiv::TempoSyncer::millisecondsForTempo (bpm, tempoIndex) * multiplier;

        return unsyncedTime;
    }

    // The parameters' values as the setters take them.
    static int toTempoIndex (double v) noexcept { return taiv::checkedInt (v, 0, 0, 18); }
    static double toMultiplier (double v) noexcept { return std::isfinite (v) ? juce::jlimit (1.0, 32.0, v) : 1.0; }
    static bool toEnabled (double v) noexcept { return v > 0.5; }

    static juce::Identifier getStaticId() { static const juce::Identifier id ("tempo_sync"); return id; }
    static const char* getDescription() { return "Sends the tempo duration as modulation signal"; }
    static bool isNormalisedModulation() { return false; }

    tempo_sync() : polyphonic_base (getStaticId())
    {
        NodeFlagRegistry::addNodeId (getStaticId().toString(), "IsProcessingTaivEvent");
        NodeFlagRegistry::addNodeId (getStaticId().toString(), "UseUnnormalisedModulation");
    }

    ~tempo_sync() override
    {
        if (auto* s = syncer.load())
            s->deregisterItem (this);
    }

    TempoData getUIData() override
    {
        auto& s = states[0];
        TempoData d;
        d.currentTempoMilliseconds = s.currentTempoMilliseconds.load (std::memory_order_relaxed);
        d.lastTempoMilliseconds = s.lastTempoMilliseconds.load (std::memory_order_relaxed);
        d.enabled = s.enabled.load (std::memory_order_relaxed);
        d.unsyncedTime = s.unsyncedTime.load (std::memory_order_relaxed);
        d.multiplier = s.multiplier.load (std::memory_order_relaxed);
        d.tempoIndex = s.tempoIndex.load (std::memory_order_relaxed);
        d.bpm = s.bpm.load (std::memory_order_relaxed);

        // Settings that wait for the audio thread show as the setters will
        // take them: the display follows a knob while no block comes.
        const auto tempo = waitingValues.get (0), multiplier = waitingValues.get (1), enabled = waitingValues.get (2),
                   unsynced = waitingValues.get (3);

        if (tempo || multiplier || enabled || unsynced)
        {
            d.tempoIndex = tempo ? toTempoIndex (*tempo) : d.tempoIndex;
            d.multiplier = multiplier ? toMultiplier (*multiplier) : d.multiplier;
            d.enabled = enabled ? toEnabled (*enabled) : d.enabled;
            d.unsyncedTime = unsynced.value_or (d.unsyncedTime);
            d.currentTempoMilliseconds = getMilliseconds (d.enabled, d.bpm, d.tempoIndex, d.multiplier, d.unsyncedTime);
        }

        return d;
    }

    /** The display polls the state; noting the setting is all it takes. */
    void showWaitingValue (int index, const parameter::dynamic_base& waiting) noexcept { waitingValues.note (index, waiting); }

    void tempoChanged (double newTempo) override
    {
        states.forEachAddressed ([newTempo] (State& s) { s.bpm.store (newTempo, std::memory_order_relaxed); s.update(); });
    }

    /** Enters the network's syncer (once; a later prepare only hears the tempo
        again), which tells the current tempo at once. */
    void prepare (PrepareSpecs ps) noexcept
    {
        auto* h = ps.voiceIndex;
        auto* newSyncer = h != nullptr ? h->getTempoSyncer() : nullptr;
        auto* old = syncer.exchange (newSyncer);

        if (old != nullptr && old != newSyncer)
            old->deregisterItem (this);

        if (newSyncer != nullptr)
            newSyncer->registerItem (this, [] (void* o, double bpm) { static_cast<tempo_sync*> (o)->tempoChanged (bpm); });

        states.prepare (ps);
    }

    void reset() noexcept {}
    void process (ProcessBlockData&) noexcept {}
    void processFrame (float*, int) noexcept {}

    int handleModulation (double& v) noexcept
    {
        if constexpr (NV > 1)
        {
            auto* h = states.handler.load (std::memory_order_relaxed);

            if (h != nullptr && VoiceIndex::get (h) == -1)
                return 0;
        }

        auto& s = states.getCurrent();
        const double current = s.currentTempoMilliseconds.load (std::memory_order_relaxed);

        // NaN counts as a change.
        if (current == s.lastTempoMilliseconds.load (std::memory_order_relaxed))
            return 0;

        s.lastTempoMilliseconds.store (current, std::memory_order_relaxed);
        v = current;
        return 1;
    }

    void setTempo (double v) noexcept
    {
        const int index = toTempoIndex (v);
        states.forEachAddressed ([index] (State& s) { s.tempoIndex.store (index, std::memory_order_relaxed); s.update(); });
    }

    void setMultiplier (double v) noexcept
    {
        const double m = toMultiplier (v);
        states.forEachAddressed ([m] (State& s) { s.multiplier.store (m, std::memory_order_relaxed); s.update(); });
    }

    void setEnabled (double v) noexcept
    {
        const bool on = toEnabled (v);
        states.forEachAddressed ([on] (State& s) { s.enabled.store (on, std::memory_order_relaxed); s.update(); });
    }

    void setUnsyncedTime (double v) noexcept
    {
        states.forEachAddressed ([v] (State& s) { s.unsyncedTime.store (v, std::memory_order_relaxed); s.update(); });
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        const auto names = taiv::TempoSyncer::getTempoNames();
        ParameterSpec t (0, "Tempo", 0.0f, (float) (names.size() - 1), 0.0f, 1.0f, 1.0f);
        t.valueNames = names;
        t.setCallback (this, [] (void* o, double x) { static_cast<tempo_sync*> (o)->setTempo (x); });
        list.add (t);

        ParameterSpec m (1, "Multiplier", 1.0f, 16.0f, 1.0f, 1.0f, 1.0f);
        m.setCallback (this, [] (void* o, double x) { static_cast<tempo_sync*> (o)->setMultiplier (x); });
        list.add (m);

        ParameterSpec e (2, "Enabled", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
        e.setCallback (this, [] (void* o, double x) { static_cast<tempo_sync*> (o)->setEnabled (x); });
        list.add (e);

        ParameterSpec u (3, "UnsyncedTime", 0.0f, 1000.0f, 200.0f, 1.0f, 0.1f);
        u.setCallback (this, [] (void* o, double x) { static_cast<tempo_sync*> (o)->setUnsyncedTime (x); });
        list.add (u);

        parameter::WaitingValues<4>::template tellWhenWaiting<tempo_sync> (list);
    }

    VoiceStateArray<State, NV> states;

private:
    std::atomic<snex::Types::DllBoundaryTempoSyncer*> syncer { nullptr };
    parameter::WaitingValues<4> waitingValues;
};

//==============================================================================
/** The timer's value rule, picked by "Mode": "Ping" 1, "Toggle" 1, 0, 1 ...
    per voice, "Random" a number in [0, 1), anything else 0. */
struct snex_timer : public OptionalSnexSource
{
    enum Mode { Ping, Toggle, Random, Custom };

    static const juce::StringArray& getModeNames();

    void initialise (NodeBase* n) override;
    juce::Identifier getId() const override;
    bool isTimerLogic() const override { return true; }

    void updateMode (const juce::Identifier& id, const juce::var& newValue);
    void prepare (PrepareSpecs ps) noexcept { handler.store (ps.voiceIndex, std::memory_order_relaxed); }

    /** The next value; in "Toggle" flips the addressed voices' states. */
    double getTimerValue() noexcept;

    /** Clears the addressed voices' toggle states. */
    void clearToggle() noexcept;

    int getModeIndex() const noexcept { return modeIndex.load (std::memory_order_relaxed); }

    NodePropertyT<juce::String> mode { "Mode", "Ping" };
    std::atomic<int> modeIndex { Ping };
    std::atomic<snex::Types::PolyHandler*> handler { nullptr };
    std::atomic<double> toggleStates[256] {};
    /** Each timer draws "Random" from its own generator, seeded when it is made. */
    std::atomic<juce::int64> randomState { juce::Random::getSystemRandom().nextInt64() };

private:
    int resolveVoice() const noexcept;
};

/** Sends a value every "Interval" milliseconds of processed audio while
    "Active": one countdown per voice, at most one tick per block. */
template <int NV>
struct timer : public polyphonic_base,
               public pimpl::templated_mode
{
    struct State
    {
        std::atomic<bool> active { false };
        std::atomic<int> samplesBetweenTicks { 22050 };
        std::atomic<int> samplesLeft { 22050 };
        std::atomic<double> intervalMs { 500.0 };
        ModValue modValue;
    };

    static juce::Identifier getStaticId() { static const juce::Identifier id ("timer"); return id; }
    static const char* getDescription() { return "Create a periodic modulation signal if active"; }
    static bool isNormalisedModulation() { return true; }

    timer() : polyphonic_base (getStaticId()),
              pimpl::templated_mode (getStaticId(), "timer_logic")
    {
        NodeFlagRegistry::addNodeId (getStaticId().toString(), "TemplateArgumentIsPolyphonic");
        NodeFlagRegistry::addNodeId (getStaticId().toString(), "IsOptionalSnexNode");
    }

    void initialise (NodeBase* n) { logic.initialise (n); }

    /** The interval is converted again here: the parameters are applied before
        this runs, still with the previous sample rate. */
    void prepare (PrepareSpecs ps) noexcept
    {
        sampleRate.store (ps.sampleRate, std::memory_order_relaxed);
        perSample.store (ps.blockSize == 1, std::memory_order_relaxed);
        states.prepare (ps);
        logic.prepare (ps);

        for (auto& s : states)
            s.samplesBetweenTicks.store (toSamples (s.intervalMs.load (std::memory_order_relaxed)), std::memory_order_relaxed);
    }

    /** Always leaves one value pending, also while inactive. */
    void reset() noexcept
    {
        if (logic.getModeIndex() == snex_timer::Toggle)
            logic.clearToggle();

        const float v = (float) logic.getTimerValue();

        states.forEachAddressed ([v] (State& s)
        {
            s.samplesLeft.store (s.samplesBetweenTicks.load (std::memory_order_relaxed), std::memory_order_relaxed);
            s.modValue.set (v);
        });
    }

    /** Prepared per sample, a block counts down frame by frame: a per-sample
        container may hand a node that meets no other node inside it a whole block. */
    void process (ProcessBlockData& d) noexcept
    {
        if (perSample.load (std::memory_order_relaxed))
        {
            for (int i = 0; i < d.numSamples; ++i)
                countDown (1);
        }
        else
        {
            countDown (d.numSamples);
        }
    }

    void processFrame (float*, int) noexcept { countDown (1); }

    int handleModulation (double& v) noexcept { return states.getCurrent().modValue.take (v); }

    void setActive (double x) noexcept
    {
        const bool on = x > 0.5;
        const float v = (float) logic.getTimerValue();

        states.forEachAddressed ([on, v] (State& s)
        {
            if (s.active.load (std::memory_order_relaxed) != on)
            {
                s.active.store (on, std::memory_order_relaxed);
                s.samplesLeft.store (s.samplesBetweenTicks.load (std::memory_order_relaxed), std::memory_order_relaxed);
                s.modValue.set (v);
            }
        });
    }

    /** The new length applies from the next tick. */
    void setInterval (double ms) noexcept
    {
        const int n = toSamples (ms);

        states.forEachAddressed ([ms, n] (State& s)
        {
            s.intervalMs.store (ms, std::memory_order_relaxed);
            s.samplesBetweenTicks.store (n, std::memory_order_relaxed);
        });
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec a (0, "Active", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        a.setCallback (this, [] (void* o, double x) { static_cast<timer*> (o)->setActive (x); });
        list.add (a);

        ParameterSpec i (1, "Interval", 0.0f, 2000.0f, 500.0f, 1.0f, 0.1f);
        i.setCallback (this, [] (void* o, double x) { static_cast<timer*> (o)->setInterval (x); });
        list.add (i);
    }

    snex_timer logic;
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<bool> perSample { false };
    VoiceStateArray<State, NV> states;

private:
    int toSamples (double ms) const noexcept
    {
        const double n = ms * 0.001 * sampleRate.load (std::memory_order_relaxed);

        // Ties to even; a value no int holds gives no ticks between.
        return std::abs (n) < 2.0e9 ? taiv::checkedInt (std::nearbyint (n), 0) : 0;
    }

    void countDown (int numSamples) noexcept
    {
        auto& s = states.getCurrent();

        if (! s.active.load (std::memory_order_relaxed))
            return;

        const int left = s.samplesLeft.load (std::memory_order_relaxed) - numSamples;

        if (left <= 0)
        {
            s.modValue.set ((float) logic.getTimerValue());
            s.samplesLeft.store (left + s.samplesBetweenTicks.load (std::memory_order_relaxed), std::memory_order_relaxed);
        }
        else
        {
            s.samplesLeft.store (left, std::memory_order_relaxed);
        }
    }
};

} // namespace scriptnode::control
