/*
 * Turns jumps of a control value into gradual changes by one of three laws: pass through, a ramp
 * of fixed length, or a one-pole low-pass. A caller prepares a smoother, sets targets, and calls
 * advance once per control step for the next output. In the ramp and the low-pass, setters reach
 * the voices the state array addresses, while advance works on the current voice. Times count in
 * control steps, so prepare stores the control rate before ramp lengths or filter factors are
 * derived. A switchable smoother owns one of each law and publishes the chosen one through an
 * atomic pointer.
 */
#pragma once

#include "dsp_network/NodeProperty.h"
#include "core/util/CheckedNumber.h"
#include "dsp_network/VoiceStateArray.h"

#include <atomic>
#include <cmath>

namespace scriptnode
{

class NodeBase;

namespace smoothers
{

/** A smoother of control values, advanced once per block or once per sample by
    its owner. Targets, times and the enabled flag are set from any thread while
    the audio thread advances, so every field is a word-sized atomic; nothing
    here allocates or locks. */
struct base
{
    virtual ~base() = default;

    virtual float currentValue() noexcept = 0;
    virtual void reset() noexcept = 0;
    virtual void setTarget (double v) noexcept = 0;
    virtual float advance() noexcept = 0;
    virtual void prepare (PrepareSpecs ps) noexcept = 0;
    virtual void applySmoothingTime() noexcept = 0;
    virtual void initialise (NodeBase*) {}

    double getSmoothingTime() const noexcept { return smoothingTime.load (std::memory_order_relaxed); }
    // Only stores the time: the ramp length and the filter factor follow when applySmoothingTime
    // runs, so a caller that changes the time calls that next.
    void setSmoothingTime (double ms) noexcept { smoothingTime.store (ms, std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    // Not virtual, so on a switchable smoother this sets its own flag and leaves the flags of the
    // three smoothers it owns alone.
    void setEnabled (bool e) noexcept { enabled.store (e, std::memory_order_relaxed); }
    double getControlRate() const noexcept { return controlRate.load (std::memory_order_relaxed); }

    std::atomic<double> controlRate { 0.0 };
    std::atomic<double> smoothingTime { 0.0 };
    std::atomic<bool> enabled { true };
};

/** Control rate of a block size: a per-sample container prepares with 1. */
inline double controlRateOf (const PrepareSpecs& ps) noexcept
{
    // At 48000 Hz a block of 512 samples gives 93.75 steps a second. A block size of 0 gives rate
    // 0, for which the ramp takes length 0 and the filter keeps its factor.
    return ps.blockSize > 0 ? ps.sampleRate / (double) ps.blockSize : 0.0;
}

/** The one-pole law by a time in milliseconds: the cut-off is 1000 / time Hz at
    the control rate. The feedback factor is one atomic, so a new time set from
    another thread never meets a half-written coefficient pair. */
struct OnePoleSmoother
{
    // Derives the feedback factor from time and rate. For 100 ms the cut-off is 10 Hz; at a
    // control rate of 93.75 Hz the factor is exp(-0.67), about 0.51. A time of 0 clears active, so
    // step then passes the target through.
    void setSmoothingTime (float ms) noexcept
    {
        active.store (ms != 0.0f, std::memory_order_relaxed);
        time.store (ms, std::memory_order_relaxed);
        const float r = rate.load (std::memory_order_relaxed);

        // The rate is -1 until the owner sets it: the time is kept, and the factor waits for a
        // call made with a rate above 0.
        if (r > 0.0f)
            x.store ((float) std::exp (-2.0 * juce::MathConstants<double>::pi * (1000.0 / (double) ms) / (double) r), std::memory_order_relaxed);
    }

    float step (float target) noexcept
    {
        if (! active.load (std::memory_order_relaxed))
            return target;

        const float f = x.load (std::memory_order_relaxed);
        // With a factor of 0.51, a last output of 0 and a target of 1, the first step gives 0.49
        // and the second about 0.74.
        const float y = (1.0f - f) * target + f * lastOutput.load (std::memory_order_relaxed);
        lastOutput.store (y, std::memory_order_relaxed);
        return y;
    }

    std::atomic<bool> active { false };
    std::atomic<float> rate { -1.0f };
    std::atomic<float> time { 0.0f };
    std::atomic<float> x { 0.0f };
    std::atomic<float> lastOutput { 0.0f };
};

/** No smoothing: one value, shared by every voice. */
template <int NV> struct no : public base
{
    float currentValue() noexcept override { return value.load (std::memory_order_relaxed); }
    void reset() noexcept override {}
    void setTarget (double v) noexcept override { value.store ((float) v, std::memory_order_relaxed); }
    float advance() noexcept override { return currentValue(); }

    void prepare (PrepareSpecs ps) noexcept override
    {
        controlRate.store (controlRateOf (ps), std::memory_order_relaxed);
        applySmoothingTime();
    }

    void applySmoothingTime() noexcept override {}

    std::atomic<float> value { 0.0f };
};

/** A linear ramp of a fixed number of steps to each new target; the output
    starts at the old value. */
template <int NV> struct linear_ramp : public base
{
    struct State
    {
        std::atomic<double> value { 0.0 }, target { 0.0 }, delta { 0.0 }, stepDivider { 0.0 };
        std::atomic<int> rampLength { 0 }, stepsToDo { 0 };
    };

    float currentValue() noexcept override
    {
        // A disabled ramp reports its target, the same value advance returns then.
        auto& s = states.getCurrent();
        return (float) (isEnabled() ? s.value.load (std::memory_order_relaxed) : s.target.load (std::memory_order_relaxed));
    }

    void reset() noexcept override
    {
        // Ends a ramp at its target: no steps remain, so the next advance returns the target.
        states.forEachAddressed ([] (State& s)
        {
            s.stepsToDo.store (0, std::memory_order_relaxed);
            s.value.store (s.target.load (std::memory_order_relaxed), std::memory_order_relaxed);
            s.delta.store (0.0, std::memory_order_relaxed);
        });
    }

    // Starts a ramp from the present value, even in the middle of an earlier one, and over the
    // full length. With length 4, value 0 and target 1 the delta is 0.25, and five calls of
    // advance return 0, 0.25, 0.5, 0.75 and 1.
    void setTarget (double v) noexcept override
    {
        states.forEachAddressed ([v] (State& s)
        {
            const int length = s.rampLength.load (std::memory_order_relaxed);

            // With no length, as before the first prepare or with a time of 0, the value jumps.
            if (length == 0)
            {
                s.value.store (v, std::memory_order_relaxed);
                s.delta.store (0.0, std::memory_order_relaxed);
            }
            else
            {
                s.delta.store ((v - s.value.load (std::memory_order_relaxed)) * s.stepDivider.load (std::memory_order_relaxed), std::memory_order_relaxed);
            }

            s.target.store (v, std::memory_order_relaxed);
            s.stepsToDo.store (length, std::memory_order_relaxed);
        });
    }

    float advance() noexcept override
    {
        auto& s = states.getCurrent();

        // Leaves value and stepsToDo untouched, so a ramp that was under way goes on from where it
        // stood once smoothing is enabled again.
        if (! isEnabled())
            return (float) s.target.load (std::memory_order_relaxed);

        const double r = s.value.load (std::memory_order_relaxed);
        const int left = s.stepsToDo.load (std::memory_order_relaxed);

        if (left > 0)
        {
            s.value.store (r + s.delta.load (std::memory_order_relaxed), std::memory_order_relaxed);
            s.stepsToDo.store (left - 1, std::memory_order_relaxed);
        }

        return (float) r;
    }

    void prepare (PrepareSpecs ps) noexcept override
    {
        controlRate.store (controlRateOf (ps), std::memory_order_relaxed);
        // Reads the rate stored just above, so the two lines keep this order.
        applySmoothingTime();
        states.prepare (ps);
    }

    void applySmoothingTime() noexcept override
    {
        // 100 ms at 93.75 Hz is 9.375 periods, so 9 steps and a divider of 1/9. Delta and
        // stepsToDo stay as they are: a running ramp ends at its old pace, and the new length
        // counts from the next target.
        const double rate = getControlRate();
        int length = 0;

        // Ties to even, as the default rounding mode does.
        if (rate > 0.0)
            length = taiv::checkedInt (std::nearbyint (getSmoothingTime() / (1000.0 / rate)), 0);

        const double divider = length > 0 ? 1.0 / (double) length : 0.0;

        states.forEachAddressed ([length, divider] (State& s)
        {
            s.rampLength.store (length, std::memory_order_relaxed);
            s.stepDivider.store (divider, std::memory_order_relaxed);
        });
    }

    VoiceStateArray<State, NV> states;
};

/** A one-pole low-pass on the control values; once within 0.001 of the target
    it returns the target itself. */
template <int NV> struct low_pass : public base
{
    struct State
    {
        std::atomic<bool> smoothing { false };
        std::atomic<float> value { 0.0f }, target { 0.0f };
        OnePoleSmoother filter;
    };

    float currentValue() noexcept override { return states.getCurrent().value.load (std::memory_order_relaxed); }

    void reset() noexcept override
    {
        states.forEachAddressed ([] (State& s)
        {
            const float t = s.target.load (std::memory_order_relaxed);
            s.smoothing.store (false, std::memory_order_relaxed);
            s.value.store (t, std::memory_order_relaxed);
            // The filter's memory takes the target too; otherwise the next glide would start from
            // the output before the reset.
            s.filter.lastOutput.store (t, std::memory_order_relaxed);
        });
    }

    void setTarget (double v) noexcept override
    {
        const float t = (float) v;

        states.forEachAddressed ([t] (State& s)
        {
            // A repeated target changes nothing, so a glide under way goes on undisturbed. A new
            // target equal to the present value needs no glide and leaves smoothing off.
            if (t != s.target.load (std::memory_order_relaxed))
            {
                s.target.store (t, std::memory_order_relaxed);
                s.smoothing.store (t != s.value.load (std::memory_order_relaxed), std::memory_order_relaxed);
            }
        });
    }

    float advance() noexcept override
    {
        auto& s = states.getCurrent();
        const float t = s.target.load (std::memory_order_relaxed);

        if (! isEnabled() || ! s.smoothing.load (std::memory_order_relaxed))
            return t;

        const float y = s.filter.step (t);
        // The output that first comes within 0.001 is still returned as filtered; the next call
        // finds smoothing off and returns the target. For target 1, an output of 0.9995 clears the
        // flag.
        s.smoothing.store (std::abs (y - t) > 0.001f, std::memory_order_relaxed);
        s.value.store (y, std::memory_order_relaxed);
        return y;
    }

    void prepare (PrepareSpecs ps) noexcept override
    {
        controlRate.store (controlRateOf (ps), std::memory_order_relaxed);
        applySmoothingTime();
        states.prepare (ps);
    }

    void applySmoothingTime() noexcept override
    {
        const float rate = (float) getControlRate();
        const float t = (float) getSmoothingTime();

        states.forEachAddressed ([rate, t] (State& s)
        {
            // The rate goes in first because setSmoothingTime computes the factor from it.
            s.filter.rate.store (rate, std::memory_order_relaxed);
            s.filter.setSmoothingTime (s.filter.time.load (std::memory_order_relaxed));
            s.filter.setSmoothingTime (t);
        });
    }

    VoiceStateArray<State, NV> states;
};

/** What the smoother editor sees of a switchable smoother: the mode property
    and a flag raised whenever the output changed. */
struct dynamic_base : public base
{
    dynamic_base() = default;
    ~dynamic_base() override { masterReference.clear(); }

    static const juce::StringArray& getModeNames()
    {
        static const juce::StringArray names { "NoSmoothing", "Linear Ramp", "Low Pass" };
        return names;
    }

    virtual void modeChanged (const juce::Identifier&, const juce::var&) {}

    float getLastOutput() const noexcept { return lastOutput.load (std::memory_order_relaxed); }
    double getLastTarget() const noexcept { return lastTarget.load (std::memory_order_relaxed); }

    /** For the editor: true once per change of the output. */
    bool checkAndClearChanged() noexcept { return changed.exchange (0, std::memory_order_relaxed) != 0; }

    NodePropertyT<juce::String> mode { "Mode", "Linear Ramp" };
    std::atomic<double> lastTarget { 0.0 };
    std::atomic<int> changed { 0 };
    std::atomic<float> lastOutput { 0.0f };
    std::atomic<base*> active { nullptr };

    JUCE_DECLARE_WEAK_REFERENCEABLE (dynamic_base)
};

/** Owns one smoother of each law and forwards to the one "Mode" picks; any
    text that names none picks the linear ramp. A switch jumps to the last
    target. */
template <int NV> struct dynamic : public dynamic_base
{
    // The ramp matches the default text of mode, and getActive has a smoother to dereference from
    // the start.
    dynamic() { active.store (&ramp); }

    // One output for the whole object: with several voices it is the last one that any voice's
    // advance stored.
    float currentValue() noexcept override { return getLastOutput(); }
    void reset() noexcept override { getActive().reset(); }

    void setTarget (double v) noexcept override
    {
        // Kept here as well, because modeChanged hands it to the next smoother, which has not seen
        // the targets set while another was active.
        lastTarget.store (v, std::memory_order_relaxed);
        getActive().setTarget (v);
    }

    float advance() noexcept override
    {
        // Disabled, the output holds its last value; the ramp and the low-pass, used alone, return
        // the target instead.
        if (! isEnabled())
            return getLastOutput();

        const float v = getActive().advance();

        // NaN counts as a change.
        if (! (v == getLastOutput()))
        {
            lastOutput.store (v, std::memory_order_relaxed);
            changed.store (1, std::memory_order_relaxed);
        }

        return v;
    }

    void prepare (PrepareSpecs ps) noexcept override
    {
        controlRate.store (controlRateOf (ps), std::memory_order_relaxed);

        // All three are prepared, not just the active one, so a later mode switch needs no
        // prepare. The casts give the list one element type.
        for (base* s : { static_cast<base*> (&lowPass), static_cast<base*> (&ramp), static_cast<base*> (&none) })
            s->prepare (ps);
    }

    // Hands the time to the active smoother alone; the others take it in modeChanged when they are
    // picked.
    void applySmoothingTime() noexcept override { takeTime (getActive()); }

    void initialise (NodeBase* n) override
    {
        mode.initialise (n);
        mode.setChangeCallback ([this] (juce::Identifier id, juce::var v) { modeChanged (id, v); }, true);
    }

    void modeChanged (const juce::Identifier&, const juce::var& v) override
    {
        // Case counts here: "Low Pass" gives 2, while "low pass" gives -1 and so the ramp.
        const int index = getModeNames().indexOf (v.toString(), false);
        base* next = index == 0 ? static_cast<base*> (&none)
                   : index == 2 ? static_cast<base*> (&lowPass)
                                : static_cast<base*> (&ramp);

        // The next smoother is made ready before it is published: time, then target, then a reset
        // that copies the target into its value. The release store pairs with the acquire load in
        // getActive, so a thread that sees the new pointer sees this state too.
        takeTime (*next);
        next->setTarget (getLastTarget());
        next->reset();
        active.store (next, std::memory_order_release);
    }

    /** The smoother "Mode" picked: 0 none, 1 linear ramp, 2 low-pass. */
    int getModeIndex() const noexcept
    {
        auto* a = active.load (std::memory_order_acquire);
        return a == &none ? 0 : (a == &lowPass ? 2 : 1);
    }

    no<NV> none;
    linear_ramp<NV> ramp;
    low_pass<NV> lowPass;

private:
    base& getActive() noexcept { return *active.load (std::memory_order_acquire); }

    void takeTime (base& s) noexcept
    {
        // An equal time means the derived values are current, because prepare recomputes them for
        // each new rate.
        if (s.getSmoothingTime() != getSmoothingTime())
        {
            s.setSmoothingTime (getSmoothingTime());
            s.applySmoothingTime();
        }
    }
};

} // namespace smoothers
} // namespace scriptnode
