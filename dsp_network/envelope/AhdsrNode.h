#pragma once

#include "dsp/envelope/AhdsrModel.h"
#include "dsp/envelope/AhdsrRingBufferProperties.h"
#include "dsp_network/VoiceStateArray.h"
#include "dsp_network/WaitingValues.h"
#include "dsp_network/envelope/EnvelopeBase.h"

#include <atomic>
#include <cmath>

namespace scriptnode::envelope
{

/** The "ahdsr" node: multiplies channels 0 and 1 by the AHDSR envelope of the
    rendered voice, starts and releases it from notes or "Gate", and sends the
    value and the gate on "CV" and "GT". NV 256 keeps one envelope per voice.

    Parameter callbacks run on any thread and only publish: each addressed voice
    gets the value and a bit, and the audio thread takes them at the start of
    that voice's next block or frame (prepare takes them for every voice), so
    the model's fields are written on one thread only. Note events act at once:
    they arrive on the audio thread. Processing never allocates or waits. */
template <int NV, typename ParameterType = parameter::dynamic_list>
class ahdsr final : public pimpl::envelope_base<ParameterType>,
                    public pimpl::ahdsr_base,
                    public pimpl::envelope_display_base
{
public:
    enum Parameters
    {
        Attack = 0,
        AttackLevel,
        Hold,
        Decay,
        Sustain,
        Release,
        AttackCurve,
        Retrigger,
        Gate,
        NumParameters
    };

    /** Display class of the AHDSR graph. */
    static constexpr int DisplayClassIndex = 2002;

    /** The graph's display class, reading the node's nine display values. */
    taiv::SimpleRingBuffer::PropertyObject* createPropertyObjectFor (int classIndex) override
    {
        if (classIndex == DisplayClassIndex)
            return new pimpl::ahdsr_base::AhdsrRingBufferProperties (this);

        return nullptr;
    }

    static juce::Identifier getStaticId() { return "ahdsr"; }
    static const char* getDescription() { return "The AHDSR envelope from TAIV"; }

    /** One voice: the model's state and what the setters published for it. */
    struct Voice
    {
        Voice() noexcept : s (nullptr)
        {
            // The node hands each time twice its value, so the effective times
            // equal the parameters.
            s.modValues[0] = s.modValues[2] = s.modValues[4] = 0.5f;
        }

        pimpl::ahdsr_base::state_base s;
        std::atomic<uint32_t> pendingMask { 0 };
        std::atomic<float> pending[NumParameters] {};
    };

    ahdsr() : pimpl::envelope_base<ParameterType> (getStaticId()),
              pimpl::envelope_display_base (DisplayClassIndex)
    {
        for (auto& v : voices)
            v.s.envelope = this;
    }

    void initialise (NodeBase* n) { pimpl::envelope_base<ParameterType>::initialise (n); }

    void prepare (PrepareSpecs ps) override
    {
        voices.prepare (ps);

        if (ps.sampleRate > 0.0)
            sampleRate = ps.sampleRate;

        if (ps.blockSize > 0)
        {
            displayInterval = juce::jmax (1, (int) std::nearbyint (sampleRate / (double) ps.blockSize / displayRate));
            displayCounter = 0;
        }

        takeGlobalSettings();

        // Computed when "Hold" was set, at the rate of that moment: a rate set
        // by this prepare must reach it too.
        setHoldTime (holdTime);

        voices.forEachAddressed ([this] (Voice& v)
        {
            takeSettings (v);
            v.s.setAttackRate (2.0f * v.s.voiceAttackTime);
            v.s.setDecayRate (2.0f * v.s.voiceDecayTime);
            v.s.setReleaseRate (2.0f * v.s.voiceReleaseTime);
        });
    }

    void reset() noexcept
    {
        this->activeNotes = 0;
        voices.forEachAddressed ([] (Voice& v) { v.s.state = IDLE; });

        if constexpr (NV == 1)
            this->sendResetOutputs();
    }

    void process (ProcessBlockData& d) noexcept
    {
        auto& v = voices.getCurrent();
        takeSettings (v);
        auto& s = v.s;
        const bool wasActive = s.active;

        if (d.numChannels == 1)
        {
            auto* x = d.channels[0];

            for (int i = 0; i < d.numSamples; ++i)
                x[i] *= s.tick();
        }
        else if (d.numChannels >= 2)
        {
            auto* l = d.channels[0];
            auto* r = d.channels[1];

            for (int i = 0; i < d.numSamples; ++i)
            {
                const float g = s.tick();
                l[i] *= g;
                r[i] *= g;
            }
        }
        else
        {
            for (int i = 0; i < d.numSamples; ++i)
                s.tick();
        }

        this->sendOutputs (wasActive, s.active, s.value);
        updateDisplay (s, d.numSamples);
    }

    void processFrame (float* frame, int numChannels) noexcept
    {
        auto& v = voices.getCurrent();
        takeSettings (v);
        auto& s = v.s;
        const bool wasActive = s.active;
        const float g = s.tick();

        for (int c = 0; c < juce::jmin (2, numChannels); ++c)
            frame[c] *= g;

        this->sendOutputs (wasActive, s.active, s.value);
        updateDisplay (s, 1);
    }

    void handleEvent (taiv::TaivEvent& e)
    {
        if constexpr (NV == 1)
        {
            this->handleMonoEvent (e, retriggering.load (std::memory_order_relaxed),
                                   [this] (double g) { voices.forEachAddressed ([g] (Voice& v) { gateFromEvent (v, g); }); });
        }
        else
        {
            if (e.isNoteOn() || e.isNoteOff())
            {
                const double g = e.isNoteOn() ? 1.0 : 0.0;
                voices.forEachAddressed ([g] (Voice& v) { gateFromEvent (v, g); });
            }
        }
    }

    /** The values leave through "CV" and "GT", never through the modulation path. */
    int handleModulation (double&) noexcept { return 0; }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        // ln 0.5 / ln (300 / 10000): 300 ms in the middle of the time range.
        const float timeSkew = (float) (std::log (0.5) / std::log (300.0 / 10000.0));

        auto add = [&] (int index, const char* id, float end, float interval, float skew, float def, ParameterSpec::Callback cb)
        {
            ParameterSpec p (index, id, 0.0f, end, def, skew, interval);
            p.setCallback (this, cb);
            list.add (p);
        };

        add (Attack, "Attack", 10000.0f, 0.1f, timeSkew, 10.0f, [] (void* o, double v) { static_cast<ahdsr*> (o)->template setParameter<Attack> (v); });
        add (AttackLevel, "AttackLevel", 1.0f, 0.0f, 1.0f, 1.0f, [] (void* o, double v) { static_cast<ahdsr*> (o)->template setParameter<AttackLevel> (v); });
        add (Hold, "Hold", 10000.0f, 0.1f, timeSkew, 20.0f, [] (void* o, double v) { static_cast<ahdsr*> (o)->template setParameter<Hold> (v); });
        add (Decay, "Decay", 10000.0f, 0.1f, timeSkew, 300.0f, [] (void* o, double v) { static_cast<ahdsr*> (o)->template setParameter<Decay> (v); });
        add (Sustain, "Sustain", 1.0f, 0.0f, 1.0f, 0.5f, [] (void* o, double v) { static_cast<ahdsr*> (o)->template setParameter<Sustain> (v); });
        add (Release, "Release", 10000.0f, 0.1f, timeSkew, 20.0f, [] (void* o, double v) { static_cast<ahdsr*> (o)->template setParameter<Release> (v); });
        add (AttackCurve, "AttackCurve", 1.0f, 0.0f, 1.0f, 0.5f, [] (void* o, double v) { static_cast<ahdsr*> (o)->template setParameter<AttackCurve> (v); });
        add (Retrigger, "Retrigger", 1.0f, 1.0f, 1.0f, 0.0f, [] (void* o, double v) { static_cast<ahdsr*> (o)->template setParameter<Retrigger> (v); });
        add (Gate, "Gate", 1.0f, 1.0f, 1.0f, 0.0f, [] (void* o, double v) { static_cast<ahdsr*> (o)->template setParameter<Gate> (v); });
        parameter::WaitingValues<NumParameters>::template tellWhenWaiting<ahdsr> (list);
    }

    /** A value waits for the audio thread: the graph draws it at once. */
    void showWaitingValue (int index, const parameter::dynamic_base& waiting) noexcept
    {
        waitingValues.note (index, waiting);
        postContentChange (index);
    }

    /** The value a setting shows as (levels in decibels), as its setter keeps it. */
    static float toShownValue (int index, double value) noexcept
    {
        const float v = pimpl::sanitised ((float) value);

        if (index == AttackLevel || index == Sustain)
            return juce::Decibels::gainToDecibels (juce::jlimit (0.0f, 1.0f, v), -100.0f);

        return v;
    }

    /** A setting that waits shows as its setter will keep it. */
    float getGraphValue (int index) const noexcept override
    {
        if (auto w = waitingValues.get (index))
            return toShownValue (index, *w);

        return pimpl::ahdsr_base::getGraphValue (index);
    }

    /** Any thread: publishes the value for the addressed voices (the model's
        own settings for "Hold" and "AttackCurve"). */
    template <int P> void setParameter (double value) noexcept
    {
        const float v = pimpl::sanitised ((float) value);
        postContentChange (P);
        shownValues[P].store (toShownValue (P, value), std::memory_order_relaxed);

        // The graph's copy, read on the message thread when a display refreshes.
        if constexpr (P < 9)
            displayValues[P] = (float) shownValues[P].load (std::memory_order_relaxed);

        if constexpr (P == Retrigger)
        {
            retriggering.store (value > 0.5, std::memory_order_relaxed);
            return;
        }

        if constexpr (P == Hold || P == AttackCurve)
        {
            globalPending[P == Hold ? 0 : 1].store (v, std::memory_order_relaxed);
            globalMask.fetch_or (1u << P, std::memory_order_release);

            if constexpr (P == Hold)
                return;
        }

        voices.forEachAddressed ([v] (Voice& voice)
        {
            voice.pending[P].store (v, std::memory_order_relaxed);
            voice.pendingMask.fetch_or (1u << P, std::memory_order_release);
        });
    }

    /** The envelope's position as the display shows it: the state number plus
        the elapsed share of that state's time; -1 when idle. */
    float getDisplayPosition (const state_base& s, int state, double elapsedMs) const noexcept
    {
        auto share = [elapsedMs] (float base, float time) { return time == 0.0f ? base : base + (float) (elapsedMs / (double) time); };

        switch (state)
        {
            case ATTACK:
            case RETRIGGER: return share ((float) state, s.voiceAttackTime);
            case HOLD: return share (1.0f, holdTime);
            case DECAY: return share (2.0f, s.voiceDecayTime);
            case SUSTAIN: return 3.0f;
            case RELEASE: return share (5.0f, s.voiceReleaseTime);
            default: return -1.0f;
        }
    }

    /** The value last set for a parameter as the display shows it (levels in decibels). */
    float getShownValue (int index) const noexcept { return shownValues[index].load (std::memory_order_relaxed); }

    int getDisplayInterval() const noexcept { return displayInterval; }
    bool isRetriggering() const noexcept { return retriggering.load (std::memory_order_relaxed); }

    /** A voice as the audio thread left it; read it only while no block runs. */
    const state_base& getVoiceState (int voice) const noexcept { return voices[voice].s; }
    /** Takes what the setters published for a voice, as its next block would. */
    void takeSettingsForVoice (int voice) noexcept { takeGlobalSettings(); takeSettings (voices[voice]); }

private:
    static void applyGate (state_base& s, double g) noexcept
    {
        if (g > 0.5)
            s.state = s.state == IDLE ? ATTACK : RETRIGGER;
        else if (s.state != IDLE)
            s.state = RELEASE;
    }

    /** A note acts now and outranks a "Gate" value published before it. */
    static void gateFromEvent (Voice& v, double g) noexcept
    {
        v.pendingMask.fetch_and (~(1u << Gate), std::memory_order_relaxed);
        applyGate (v.s, g);
    }

    void takeGlobalSettings() noexcept
    {
        if (globalMask.load (std::memory_order_relaxed) == 0)
            return;

        const auto m = globalMask.exchange (0, std::memory_order_acquire);

        if (m & (1u << Hold))
            setHoldTime (globalPending[0].load (std::memory_order_relaxed));

        if (m & (1u << AttackCurve))
            setAttackCurve (globalPending[1].load (std::memory_order_relaxed));
    }

    /** Audio thread (or prepare): the voice's published values in index order. */
    void takeSettings (Voice& v) noexcept
    {
        takeGlobalSettings();

        if (v.pendingMask.load (std::memory_order_relaxed) == 0)
            return;

        const auto m = v.pendingMask.exchange (0, std::memory_order_acquire);
        auto& s = v.s;
        auto value = [&v] (int p) { return v.pending[p].load (std::memory_order_relaxed); };

        if (m & (1u << Attack))
            s.setAttackRate (2.0f * value (Attack));

        if (m & (1u << AttackLevel))
        {
            s.voiceAttackLevel = value (AttackLevel);
            s.setAttackRate (2.0f * s.voiceAttackTime);
        }

        if (m & (1u << Decay))
            s.setDecayRate (2.0f * value (Decay));

        if (m & (1u << Sustain))
        {
            s.modValues[3] = value (Sustain);
            s.setReleaseRate (2.0f * s.voiceReleaseTime);
            s.setDecayRate (2.0f * s.voiceDecayTime);
        }

        if (m & (1u << Release))
            s.setReleaseRate (2.0f * value (Release));

        if (m & (1u << AttackCurve))
            s.setAttackRate (2.0f * s.voiceAttackTime);

        if (m & (1u << Gate))
            applyGate (s, (double) value (Gate));
    }

    void updateDisplay (const state_base& s, int numSamples) noexcept
    {
        displayCounter += numSamples;

        if (displayCounter >= displayInterval)
        {
            displayCounter %= displayInterval;

            withDisplayBuffer ([&] (taiv::SimpleRingBuffer& b)
            {
                double elapsed = 0.0;

                if (s.state == displayedState)
                {
                    elapsed = (double) samplesInDisplayedState * 1000.0 / sampleRate;
                }
                else
                {
                    samplesInDisplayedState = 0;
                    displayedState = s.state;
                }

                const auto position = getDisplayPosition (s, s.state, elapsed);
                b.getUpdater().setLastDisplayValue (position);
                b.getUpdater().sendEvent (taiv::ComplexDataUIUpdaterBase::EventType::DisplayValue, (double) position);
            });
        }

        samplesInDisplayedState += numSamples;
    }

    const double displayRate = 30.0;
    int displayInterval = 1;
    int displayCounter = 0;
    int displayedState = IDLE;
    int samplesInDisplayedState = 0;

    std::atomic<bool> retriggering { false };
    std::atomic<uint32_t> globalMask { 0 };
    std::atomic<float> globalPending[2] {};
    std::atomic<float> shownValues[NumParameters] {};
    parameter::WaitingValues<NumParameters> waitingValues;

    VoiceStateArray<Voice, NV> voices;
};

} // namespace scriptnode::envelope
