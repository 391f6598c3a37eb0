#pragma once

#include "core/threads/RelaxedAtomic.h"
#include "core/util/CheckedNumber.h"
#include "dsp_network/VoiceStateArray.h"
#include "dsp_network/WaitingValues.h"
#include "dsp_network/control/ControlFrame.h"

#include <atomic>
#include <cmath>

namespace scriptnode::control
{

namespace pimpl
{

/** A bounded input from a script or host: jlimit lets a NaN through, so a
    value that is not finite takes the input's default. */
inline double limitedOrDefault (double v, double lo, double hi, double defaultValue) noexcept
{
    return std::isfinite (v) ? juce::jlimit (lo, hi, v) : defaultValue;
}

/** What an editor reads of a multi-parameter node: a copy of voice 0's logic,
    polled from the interface timer through a weak reference. */
template <typename Logic> struct combined_parameter_base
{
    virtual ~combined_parameter_base() { masterReference.clear(); }
    virtual Logic getLogicState() = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (combined_parameter_base)
};

} // namespace pimpl

/** A control node that combines several inputs through a logic into one output.
    NV 256 keeps one logic per voice: a change made while one voice renders is
    sent at once for that voice; a change made for all voices leaves every voice
    pending, and each sends its own result when the network next processes it.
    Parameter callbacks run on any thread and never allocate or lock. */
template <int NV, typename Logic>
struct multi_parameter : public polyphonic_base,
                         public pimpl::combined_parameter_base<Logic>,
                         public pimpl::parameter_node_base<parameter::dynamic_base_holder>,
                         public pimpl::no_processing
{
    multi_parameter()
        : polyphonic_base (Logic::getStaticId()),
          pimpl::parameter_node_base<parameter::dynamic_base_holder> (Logic::getStaticId())
    {
        // Once per node, not once per voice: the entry keeps each name once.
        if constexpr (! Logic::isNormalised)
            pimpl::no_mod_normalisation::registerNode (Logic::getStaticId(), Logic::getUnscaledParameters());
    }

    static juce::Identifier getStaticId() { return Logic::getStaticId(); }
    static const char* getDescription() { return Logic::getDescription(); }
    static bool isNormalisedModulation() { return Logic::isNormalised; }

    void prepare (PrepareSpecs ps) noexcept
    {
        sendSource.store (ps.voiceIndex, std::memory_order_release);
        states.prepare (ps);
    }

    /** Runs right after each prepare only: logics with a reset forget their inputs. */
    void reset() noexcept
    {
        states.forEachAddressed ([] (Logic& l) { l.reset(); });
    }

    void process (ProcessBlockData&) noexcept { sendIfPending(); }
    void processFrame (float*, int) noexcept { sendIfPending(); }

    void setParameter (int index, double v) noexcept
    {
        states.forEachAddressed ([index, v] (Logic& l) { l.setParameter (index, v); });
        sendIfPending();
    }

    /** Sends the current voice's pending result; nothing before the first prepare
        (polyphonic form) or while no single voice is current. */
    void sendIfPending() noexcept
    {
        if constexpr (NV == 1)
        {
            send (states[0]);
        }
        else
        {
            auto* source = sendSource.load (std::memory_order_acquire);

            if (source == nullptr || VoiceIndex::get (source) == -1)
                return;

            send (states.getCurrent());
        }
    }

    /** Voice 0's logic with the inputs that wait for the audio thread set as
        the setters will set them: an editor follows a knob while no block comes. */
    Logic getLogicState() override
    {
        Logic l = states[0];

        for (int i = 0; i < Logic::NumParameters; ++i)
            if (auto w = waitingValues.get (i))
                l.setParameter (i, *w);

        return l;
    }

    /** The editors poll the state; noting the input is all it takes. */
    void showWaitingValue (int index, const parameter::dynamic_base& waiting) noexcept { waitingValues.note (index, waiting); }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        Logic::createParameters (list);

        static constexpr ParameterSpec::Callback callbacks[] = { &call<0>, &call<1>, &call<2>, &call<3>, &call<4>, &call<5> };
        static_assert (Logic::NumParameters <= 6, "one callback per input");

        for (auto& p : list)
            if (juce::isPositiveAndBelow (p.index, Logic::NumParameters))
                p.setCallback (this, callbacks[p.index]);

        parameter::WaitingValues<Logic::NumParameters>::template tellWhenWaiting<multi_parameter> (list);
    }

    VoiceStateArray<Logic, NV> states;

private:
    // Written by prepare, read by setters on any thread.
    std::atomic<snex::Types::PolyHandler*> sendSource { nullptr };
    parameter::WaitingValues<Logic::NumParameters> waitingValues;

    template <int Index> static void call (void* o, double v) { static_cast<multi_parameter*> (o)->setParameter (Index, v); }

    void send (Logic& l) noexcept
    {
        if (! l.pending)
            return;

        l.pending = false;
        p.call (l.getValue());
    }
};

namespace multilogic
{

/** Holds a value and sends it when "Bang" goes above 0.5. */
struct bang
{
    static constexpr int NumParameters = 2;
    static constexpr bool isNormalised = false;

    static juce::Identifier getStaticId() { static const juce::Identifier id ("bang"); return id; }
    static const char* getDescription() { return "send the value when the bang input changes"; }
    static juce::StringArray getUnscaledParameters() { return { "Value" }; }

    static void createParameters (juce::Array<ParameterSpec>& list)
    {
        list.add (ParameterSpec (0, "Value", 0.0f, 1.0f, 0.0f));
        list.add (ParameterSpec (1, "Bang", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f));
    }

    void setParameter (int index, double v) noexcept
    {
        if (index == 0)
            value = v;
        else
            pending = v > 0.5;
    }

    void reset() noexcept {}
    double getValue() const noexcept { return value; }

    double value = 0.0;
    bool pending = false;
};

/** Combines two on/off inputs with AND, OR or XOR. */
struct logic_op
{
    enum State { Unset, False, True };

    static constexpr int NumParameters = 3;
    static constexpr bool isNormalised = true;

    static juce::Identifier getStaticId() { static const juce::Identifier id ("logic_op"); return id; }
    static const char* getDescription() { return "Combines the (binary) input signals using a logic operator"; }
    static juce::StringArray getUnscaledParameters() { return {}; }

    static void createParameters (juce::Array<ParameterSpec>& list)
    {
        list.add (ParameterSpec (0, "Left", 0.0f, 1.0f, 0.0f));
        list.add (ParameterSpec (1, "Right", 0.0f, 1.0f, 0.0f));
        ParameterSpec op (2, "Operator", 0.0f, 2.0f, 0.0f, 1.0f, 1.0f);
        op.valueNames = { "AND", "OR", "XOR" };
        list.add (op);
    }

    void setParameter (int index, double v) noexcept
    {
        if (index == 2)
        {
            operation = juce::jlimit (0, 2, taiv::checkedInt (v, 0, -1, 3));
            pending = true;
            return;
        }

        const int newState = v > 0.5 ? True : False;
        auto& mine = index == 0 ? leftState : rightState;
        const int other = index == 0 ? rightState : leftState;

        if (newState != mine && other != Unset)
            pending = true;

        mine = newState;
    }

    void reset() noexcept
    {
        leftState = rightState = Unset;
        pending = false;
    }

    double getValue() const noexcept
    {
        const bool l = leftState == True, r = rightState == True;

        switch (operation)
        {
            case 0: return (l && r) ? 1.0 : 0.0;
            case 1: return (l || r) ? 1.0 : 0.0;
            default: return (l != r) ? 1.0 : 0.0;
        }
    }

    taiv::RelaxedAtomic<int> leftState { Unset };
    taiv::RelaxedAtomic<int> rightState { Unset };
    taiv::RelaxedAtomic<int> operation { 0 };
    taiv::RelaxedAtomic<bool> pending { false };
};

/** Maps a 0..1 input into a range with skew, step and polarity. */
struct minmax
{
    static constexpr int NumParameters = 6;
    static constexpr bool isNormalised = false;

    static juce::Identifier getStaticId() { static const juce::Identifier id ("minmax"); return id; }
    static const char* getDescription() { return "Scales the input value to a modifyable range"; }
    static juce::StringArray getUnscaledParameters() { return {}; }

    static void createParameters (juce::Array<ParameterSpec>& list)
    {
        list.add (ParameterSpec (0, "Value", 0.0f, 1.0f, 0.0f));
        list.add (ParameterSpec (1, "Minimum", 0.0f, 1.0f, 0.0f));
        list.add (ParameterSpec (2, "Maximum", 0.0f, 1.0f, 1.0f));
        ParameterSpec skew (3, "Skew", 0.1f, 10.0f, 1.0f);
        skew.setSkewForCentre (1.0f);
        list.add (skew);
        list.add (ParameterSpec (4, "Step", 0.0f, 1.0f, 0.0f));
        ParameterSpec polarity (5, "Polarity", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
        polarity.valueNames = { "Normal", "Inverted" };
        list.add (polarity);
    }

    void setParameter (int index, double v) noexcept
    {
        switch (index)
        {
            case 0: value = v; break;
            case 1: start = v; break;
            case 2: end = v; break;
            case 3: skew = pimpl::limitedOrDefault (v, 0.1, 10.0, 1.0); break;
            case 4: interval = v; break;
            default: inverted = v > 0.5; break;
        }

        identity = start == 0.0 && end == 1.0 && skew == 1.0 && ! inverted;
        pending = true;
    }

    void reset() noexcept {}

    double getValue() const noexcept
    {
        const double a = start, b = end, s = interval;
        double y = value;

        if (! identity)
        {
            double p = inverted ? 1.0 - y : y;

            if (skew != 1.0)
            {
                // A proportion outside 0..1 has no power with a bent curve.
                p = juce::jlimit (0.0, 1.0, p);
                y = a + (b - a) * std::exp (std::log (p) / skew);
            }
            else
            {
                y = a + (b - a) * p;

                if (s != 0.0)
                    y -= std::fmod (y, s);
            }
        }

        if (s > 0.0)
            y = a + s * std::floor ((y - a) / s + 0.5);

        if (y <= a || b <= a)
            return a;

        return juce::jmin (y, b);
    }

    taiv::RelaxedAtomic<double> value { 0.0 };
    taiv::RelaxedAtomic<double> start { 0.0 }, end { 1.0 }, skew { 1.0 }, interval { 0.0 };
    taiv::RelaxedAtomic<bool> inverted { false };
    taiv::RelaxedAtomic<bool> identity { true };
    taiv::RelaxedAtomic<bool> pending { false };
};

/** Value × Multiply + Add: the state of both multiply-add nodes. */
struct pma_base
{
    static constexpr int NumParameters = 3;

    static void createParameters (juce::Array<ParameterSpec>& list)
    {
        list.add (ParameterSpec (0, "Value", 0.0f, 1.0f, 0.0f));
        list.add (ParameterSpec (1, "Multiply", -1.0f, 1.0f, 1.0f));
        list.add (ParameterSpec (2, "Add", -1.0f, 1.0f, 0.0f));
    }

    void setParameter (int index, double v) noexcept
    {
        (index == 0 ? value : (index == 1 ? multiply : add)).set (v);
        pending = true;
    }

    void reset() noexcept {}

    // Relaxed atomics: editors copy the state while the audio thread sets it.
    taiv::RelaxedAtomic<double> value { 0.0 };
    taiv::RelaxedAtomic<double> multiply { 1.0 };
    taiv::RelaxedAtomic<double> add { 0.0 };
    taiv::RelaxedAtomic<bool> pending { false };
};

/** Scales and offsets a 0..1 value, limited to 0..1. */
struct pma : public pma_base
{
    static constexpr bool isNormalised = true;

    static juce::Identifier getStaticId() { static const juce::Identifier id ("pma"); return id; }
    static const char* getDescription() { return "Scales and offsets a modulation signal"; }
    static juce::StringArray getUnscaledParameters() { return {}; }

    double getValue() const noexcept
    {
        const double r = value * multiply + add;

        if (r < 0.0)
            return 0.0;

        return r > 1.0 ? 1.0 : r;
    }
};

/** Scales and offsets a value of any unit, not limited. */
struct pma_unscaled : public pma_base
{
    static constexpr bool isNormalised = false;

    static juce::Identifier getStaticId() { static const juce::Identifier id ("pma_unscaled"); return id; }
    static const char* getDescription() { return "multiplies and adds an offset to an unscaled modulation signal"; }
    static juce::StringArray getUnscaledParameters() { return { "Value", "Add" }; }

    double getValue() const noexcept { return value * multiply + add; }
};

/** Applies a modulation intensity: 0 gives 1, 1 passes the value. */
struct intensity
{
    static constexpr int NumParameters = 2;
    static constexpr bool isNormalised = true;

    static juce::Identifier getStaticId() { static const juce::Identifier id ("intensity"); return id; }
    static const char* getDescription() { return "applies the TAIV modulation intensity to the value"; }
    static juce::StringArray getUnscaledParameters() { return {}; }

    static void createParameters (juce::Array<ParameterSpec>& list)
    {
        list.add (ParameterSpec (0, "Value", 0.0f, 1.0f, 0.0f));
        list.add (ParameterSpec (1, "Intensity", 0.0f, 1.0f, 1.0f));
    }

    void setParameter (int index, double v) noexcept
    {
        if (index == 0)
            value = v;
        else
            intensityValue = pimpl::limitedOrDefault (v, 0.0, 1.0, 1.0);

        pending = true;
    }

    void reset() noexcept {}
    double getValue() const noexcept { return intensityValue * value + (1.0 - intensityValue); }

    taiv::RelaxedAtomic<double> intensityValue { 1.0 };
    taiv::RelaxedAtomic<double> value { 1.0 };
    taiv::RelaxedAtomic<bool> pending { false };
};

/** Turns a 0..1 value into a swing around 0.5 with a scale and a gamma curve. */
struct bipolar
{
    static constexpr int NumParameters = 3;
    static constexpr bool isNormalised = true;

    static juce::Identifier getStaticId() { static const juce::Identifier id ("bipolar"); return id; }
    static const char* getDescription() { return "Creates a bipolar mod signal from a 0...1 range"; }
    static juce::StringArray getUnscaledParameters() { return {}; }

    static void createParameters (juce::Array<ParameterSpec>& list)
    {
        list.add (ParameterSpec (0, "Value", 0.0f, 1.0f, 0.0f));
        list.add (ParameterSpec (1, "Scale", -1.0f, 1.0f, 0.0f));
        ParameterSpec g (2, "Gamma", 0.5f, 2.0f, 1.0f);
        g.setSkewForCentre (1.0f);
        list.add (g);
    }

    void setParameter (int index, double v) noexcept
    {
        if (index == 0)
            value = v;
        else if (index == 1)
            scale = v;
        else
            gamma = pimpl::limitedOrDefault (v, 0.5, 2.0, 1.0); // at or below 0 the curve degenerates

        pending = true;
    }

    void reset() noexcept {}

    double getValue() const noexcept
    {
        double d = value - 0.5;

        if (gamma != 1.0)
            d = (d >= 0.0 ? 1.0 : -1.0) * std::pow (std::abs (2.0 * d), gamma.get()) * 0.5;

        return 0.5 + scale * d;
    }

    taiv::RelaxedAtomic<double> value { 0.5 };
    taiv::RelaxedAtomic<double> scale { 0.0 };
    taiv::RelaxedAtomic<double> gamma { 1.0 };
    taiv::RelaxedAtomic<bool> pending { false };
};

} // namespace multilogic
} // namespace scriptnode::control
