#pragma once

#include "core/util/CheckedNumber.h"
#include "dsp_network/VoiceStateArray.h"
#include "dsp_network/WaitingValues.h"
#include "dsp_network/envelope/EnvelopeBase.h"

#include <atomic>
#include <limits>
#include <cmath>

namespace scriptnode::envelope
{

namespace pimpl
{

/** One voice of the attack-release envelope: an exponential follower and a
    linear ramp, mixed by the curve. Audio thread (and prepare) only. */
struct simple_ar_state
{
    /** Coefficients and ramp steps from the stored times at the stored rate. */
    void updateTimes() noexcept
    {
        auto samplesOf = [this] (float ms) { return (double) ms * 0.001 * sampleRate; };
        const double a = samplesOf (attackTime), r = samplesOf (releaseTime);

        if (sampleRate != -1.0)
        {
            // ln 0.01: the follower covers 99 % of the way in the time.
            attackCoefficient = a > 0.0 ? std::exp (-4.605170185988091 / a) : 0.0;
            releaseCoefficient = r > 0.0 ? std::exp (-4.605170185988091 / r) : 0.0;
        }
        else if (attackTime == 0.0f)
        {
            attackCoefficient = 0.0;
        }

        rampRise = a > 0.0 ? 1.0 / a : 1.0;
        rampFall = r > 0.0 ? 0.9 / r : 1.0;
    }

    void clearRuntime() noexcept
    {
        follower = 0.0;
        target = 0.0f;
        followerAsFloat = 0.0f;
        ramp = 0.0;
        active = false;
        moving = false;
    }

    void setGate (double g) noexcept
    {
        if ((g > 0.5) != (target == 1.0f))
        {
            target = g > 0.5 ? 1.0f : 0.0f;
            moving = true;
        }
    }

    float tick() noexcept
    {
        if (! moving)
            return target;

        if (target == 1.0f)
            ramp = juce::jmin (ramp + rampRise, 1.0);
        else
            ramp = juce::jmax (ramp - rampFall, 0.0);

        const double c = (double) target > follower ? attackCoefficient : releaseCoefficient;
        follower = (follower - (double) target) * c + (double) target;
        followerAsFloat = (float) follower;

        double out;

        if (curve < 0.5f)
        {
            const double k2 = 2.0 * (double) curve;
            out = ramp * k2 + follower * (1.0 - k2);
        }
        else if (curve == 0.5f)
        {
            out = ramp;
        }
        else
        {
            const double e = 2.0 * (double) curve - 1.0;
            out = (double) std::pow ((float) ramp, 3.1415927f) * e + ramp * (1.0 - e);
        }

        moving = std::abs (target - followerAsFloat) > 0.0001f;
        active = moving || target == 1.0f;
        return (float) out;
    }

    float attackTime = 10.0f;
    float releaseTime = 10.0f;
    double sampleRate = -1.0;
    double attackCoefficient = -1.0;
    double releaseCoefficient = -1.0;
    double follower = 0.0;
    float target = 0.0f;
    float followerAsFloat = 0.0f;
    double ramp = 0.0;
    bool active = false;
    bool moving = false;
    double rampRise = 0.0;
    double rampFall = 0.0;
    float curve = 0.0f;
};

/** What the attack-release display reads from its writer: the display copies
    of "Attack" and "Release" (ms) and of the clamped "AttackCurve", by the
    node's parameter index (0, 1 and 3). */
struct simple_ar_base
{
    virtual ~simple_ar_base() = default;
    virtual double getShownValue (int parameterIndex) const noexcept = 0;

    /** The display class 2001: a whole simulated note, rebuilt on every read. */
    class PropertyObject;

    static constexpr int AttackIndex = 0, ReleaseIndex = 1, CurveIndex = 3;
};

/** Runs one voice through a whole note at a display rate that puts attack,
    release and 100 ms into 512 samples: attack until it settles, one held
    sample, then the release. The writer is held weakly; once it is gone the
    display copy stays as it was. */
class simple_ar_base::PropertyObject : public taiv::SimpleRingBuffer::PropertyObject
{
public:
    static constexpr int ClassIndex = 2001;
    static constexpr int numPoints = 1024;

    explicit PropertyObject (taiv::SimpleRingBuffer::WriterBase* w) : taiv::SimpleRingBuffer::PropertyObject (w) {}

    int getClassIndex() const override { return ClassIndex; }
    bool validateInt (const juce::Identifier& id, int& v) const override;
    void transformReadBuffer (juce::AudioBuffer<float>& b) override;

    /** The display rate for the times (ms): 512 / ((A + R) / 1000 + 0.1). */
    static double getDisplaySampleRate (float attackMs, float releaseMs) noexcept;

    /** The whole note for the settings into numPoints values. */
    static void simulate (float attackMs, float releaseMs, float curve, float* dest, int numValues) noexcept;

    simple_ar_base* getModel() const { return dynamic_cast<simple_ar_base*> (writer.get()); }
};

} // namespace pimpl

/** The "simple_ar" node: an attack-release envelope whose curve runs from an
    exponential follower (0) through a linear ramp (0.5) to the ramp raised to
    the power pi (1); it scales channels 0 and 1 and sends "CV" (the follower)
    and "GT". NV 256 keeps one envelope per voice.

    Parameter callbacks run on any thread and only publish for the addressed
    voices; the audio thread takes the values at the voice's next block or
    frame, prepare for every voice. Notes act at once (audio thread). */
template <int NV, typename ParameterType = parameter::dynamic_list>
class simple_ar final : public pimpl::envelope_base<ParameterType>,
                        public pimpl::envelope_display_base,
                        public pimpl::simple_ar_base
{
public:
    enum Parameters
    {
        Attack = 0,
        Release,
        Gate,
        AttackCurve,
        NumParameters
    };

    /** Display class of the attack-release graph. */
    static constexpr int DisplayClassIndex = 2001;

    static juce::Identifier getStaticId() { return "simple_ar"; }
    static const char* getDescription() { return "A simple attack / release envelope"; }

    struct Voice
    {
        pimpl::simple_ar_state s;
        std::atomic<uint32_t> pendingMask { 0 };
        std::atomic<float> pending[NumParameters] {};
    };

    simple_ar() : pimpl::envelope_base<ParameterType> (getStaticId()),
                  pimpl::envelope_display_base (DisplayClassIndex)
    {
    }

    void initialise (NodeBase* n) { pimpl::envelope_base<ParameterType>::initialise (n); }

    void prepare (PrepareSpecs ps) override
    {
        voices.prepare (ps);

        voices.forEachAddressed ([&ps] (Voice& v)
        {
            takeSettings (v);
            v.s.sampleRate = ps.sampleRate;
            v.s.updateTimes();
        });

        reset();
    }

    void reset() noexcept
    {
        this->activeNotes = 0;
        voices.forEachAddressed ([] (Voice& v) { v.s.clearRuntime(); });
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
        else
        {
            for (int i = 0; i < d.numSamples; ++i)
            {
                const float g = s.tick();

                for (int c = 0; c < juce::jmin (2, d.numChannels); ++c)
                    d.channels[c][i] *= g;
            }
        }

        this->sendOutputs (wasActive, s.active, s.followerAsFloat);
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

        this->sendOutputs (wasActive, s.active, s.followerAsFloat);
    }

    void handleEvent (taiv::TaivEvent& e)
    {
        if constexpr (NV == 1)
        {
            this->handleMonoEvent (e, false, [this] (double g) { gateFromEvent (g); });
        }
        else
        {
            if (e.isNoteOn() || e.isNoteOff())
                gateFromEvent (e.isNoteOn() ? 1.0 : 0.0);
        }
    }

    int handleModulation (double&) noexcept { return 0; }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        auto add = [&] (int index, const char* id, float end, float interval, float def, ParameterSpec::Callback cb, bool centre100)
        {
            ParameterSpec p (index, id, 0.0f, end, def, 1.0f, interval);

            if (centre100)
                p.setSkewForCentre (100.0f);

            p.setCallback (this, cb);
            list.add (p);
        };

        add (Attack, "Attack", 1000.0f, 0.1f, 10.0f, [] (void* o, double v) { static_cast<simple_ar*> (o)->template setParameter<Attack> (v); }, true);
        add (Release, "Release", 1000.0f, 0.1f, 10.0f, [] (void* o, double v) { static_cast<simple_ar*> (o)->template setParameter<Release> (v); }, true);
        add (Gate, "Gate", 1.0f, 1.0f, 0.0f, [] (void* o, double v) { static_cast<simple_ar*> (o)->template setParameter<Gate> (v); }, false);
        add (AttackCurve, "AttackCurve", 1.0f, 0.0f, 0.0f, [] (void* o, double v) { static_cast<simple_ar*> (o)->template setParameter<AttackCurve> (v); }, false);
        parameter::WaitingValues<NumParameters>::template tellWhenWaiting<simple_ar> (list);
    }

    /** A value waits for the audio thread: the display shows it at once. */
    void showWaitingValue (int index, const parameter::dynamic_base& waiting) noexcept
    {
        waitingValues.note (index, waiting);

        if (index == Gate)
        {
            withDisplayBuffer ([&waiting] (taiv::SimpleRingBuffer& b)
            {
                b.getUpdater().postFollowedDisplayValue ([&waiting]() -> std::optional<float>
                {
                    if (auto g = waiting.getWaitingValue())
                        return (float) toShownValue (Gate, *g);

                    return {};
                });
            });
        }
        else
        {
            postContentChange (index == AttackCurve ? 2 : index);
        }
    }

    /** Any thread: publishes the value for the addressed voices; "Gate" also
        goes to the display at once. */
    template <int P> void setParameter (double value) noexcept
    {
        value = toShownValue (P, value);

        if constexpr (P == Gate)
        {
            postDisplayValue (value);
        }
        else
        {
            shownValues[P].store (value, std::memory_order_relaxed);
            postContentChange (P == AttackCurve ? 2 : P);
        }

        const auto v = (float) value;

        voices.forEachAddressed ([v] (Voice& voice)
        {
            voice.pending[P].store (v, std::memory_order_relaxed);
            voice.pendingMask.fetch_or (1u << P, std::memory_order_release);
        });
    }

    /** The last "Attack", "Release" and clamped "AttackCurve" (by parameter index). */
    double getShownValue (int index) const noexcept override
    {
        if (auto w = waitingValues.get (index))
            return toShownValue (index, *w);

        return shownValues[index].load (std::memory_order_relaxed);
    }

    /** The simulated curve of the attack-release display. */
    taiv::SimpleRingBuffer::PropertyObject* createPropertyObjectFor (int classIndex) override;

    /** A voice as the audio thread left it; read it only while no block runs. */
    const pimpl::simple_ar_state& getVoiceState (int voice) const noexcept { return voices[voice].s; }
    void takeSettingsForVoice (int voice) noexcept { takeSettings (voices[voice]); }

private:
    /** A value as its setter takes it: the curve is clamped. */
    static double toShownValue (int index, double value) noexcept
    {
        return index == AttackCurve ? taiv::checkedFloat<double> (value, 0.0, 0.0, 1.0) : value;
    }

    void gateFromEvent (double g) noexcept
    {
        postDisplayValue (g);

        voices.forEachAddressed ([g] (Voice& v)
        {
            v.pendingMask.fetch_and (~(1u << Gate), std::memory_order_relaxed);
            v.s.setGate (g);
        });
    }

    static void takeSettings (Voice& v) noexcept
    {
        if (v.pendingMask.load (std::memory_order_relaxed) == 0)
            return;

        const auto m = v.pendingMask.exchange (0, std::memory_order_acquire);
        auto& s = v.s;
        auto value = [&v] (int p) { return v.pending[p].load (std::memory_order_relaxed); };

        if (m & (1u << Attack))
        {
            s.attackTime = value (Attack);
            s.updateTimes();
        }

        if (m & (1u << Release))
        {
            s.releaseTime = value (Release);
            s.updateTimes();
        }

        if (m & (1u << AttackCurve))
            s.curve = value (AttackCurve);

        if (m & (1u << Gate))
            s.setGate ((double) value (Gate));
    }

    std::atomic<double> shownValues[NumParameters] {};
    parameter::WaitingValues<NumParameters> waitingValues;
    VoiceStateArray<Voice, NV> voices;
};

template <int NV, typename ParameterType>
taiv::SimpleRingBuffer::PropertyObject* simple_ar<NV, ParameterType>::createPropertyObjectFor (int classIndex)
{
    if (classIndex == DisplayClassIndex)
        return new pimpl::simple_ar_base::PropertyObject (this);

    return nullptr;
}

} // namespace scriptnode::envelope
