#pragma once

#include "dsp_network/DynamicList.h"
#include "dsp_network/NodeProperty.h"
#include "dsp_network/WaitingValues.h"
#include "dsp_network/control/ControlFrame.h"

#include <atomic>

namespace scriptnode
{

namespace conversion_logic
{

/** The conversion "Mode" picks between milliseconds, hertz, samples, pitch
    factors, semitones, cents, note numbers and decibels; a text that names none
    passes the input through. The mode and the sample rate are atomics: they are
    set on the editing thread while any thread converts. */
struct dynamic
{
    enum Mode { Ms2Freq, Freq2Ms, Ms2Samples, Samples2Ms, Pitch2St, St2Pitch, Pitch2Cent, Cent2Pitch,
                Midi2Freq, Gain2dB, db2Gain, NumModes };

    /** The input range the editor writes into "Value" for a mode. */
    struct InputRange
    {
        double start, end, interval, skew;
        const char* inputUnit;
        const char* outputUnit;
    };

    ~dynamic() { masterReference.clear(); }

    static const juce::StringArray& getModeNames();
    static InputRange getInputRange (int modeIndex) noexcept;

    void initialise (NodeBase* n);
    void setMode (const juce::Identifier& id, const juce::var& newValue);
    void prepare (PrepareSpecs ps) noexcept;

    double getValue (double x) const noexcept;
    static double convert (int modeIndex, double x, double sampleRate) noexcept;

    int getModeIndex() const noexcept { return modeIndex.load (std::memory_order_relaxed); }

    NodePropertyT<juce::String> mode { "Mode", "Ms2Freq" };
    std::atomic<int> modeIndex { Ms2Freq };
    std::atomic<double> sampleRate { 0.0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (dynamic)
};

} // namespace conversion_logic

namespace control
{

/** Converts "Value" by the conversion mode and sends the result unscaled at
    once. A result that is no finite number (the logarithm of 0 or less) is not
    sent: the targets keep the last value. */
struct converter : public pimpl::templated_mode,
                   public pimpl::no_mod_normalisation,
                   public pimpl::parameter_node_base<parameter::dynamic_base_holder>,
                   public pimpl::no_processing
{
    static juce::Identifier getStaticId() { static const juce::Identifier id ("converter"); return id; }
    static const char* getDescription() { return "converts a control value"; }
    static bool isNormalisedModulation() { return false; }

    converter();

    void initialise (NodeBase* n) { obj.initialise (n); }

    /** Takes the sample rate and sends the sample conversions again: the
        parameters were applied before, with the old rate (0 the first time). */
    void prepare (PrepareSpecs ps) noexcept;

    void setValue (double x) noexcept;
    void createParameters (juce::Array<ParameterSpec>& list);

    conversion_logic::dynamic obj;
    std::atomic<double> lastInput { 0.0 };
};

/** Passes "Value1" or "Value2", as "Input" selects, unscaled. */
struct input_toggle : public pimpl::parameter_node_base<parameter::dynamic_base_holder>,
                      public pimpl::no_mod_normalisation,
                      public pimpl::no_processing
{
    static juce::Identifier getStaticId() { static const juce::Identifier id ("input_toggle"); return id; }
    static const char* getDescription() { return "Switch between two input values as modulation signal"; }
    static bool isNormalisedModulation() { return false; }

    input_toggle();
    ~input_toggle() override { masterReference.clear(); }

    /** Always sends, also when the selection stays; NaN selects "Value2". */
    void setInput (double x) noexcept;
    void setValue1 (double v) noexcept;
    void setValue2 (double v) noexcept;
    void createParameters (juce::Array<ParameterSpec>& list);

    /** Whether "Input" picks "Value1", as the editor shows it: a value that
        waits for the audio thread picks as the setter will. */
    bool isShowingValue1() const noexcept;
    void showWaitingValue (int index, const parameter::dynamic_base& waiting) noexcept { waitingValues.note (index, waiting); }

    std::atomic<bool> useValue1 { false };
    std::atomic<double> value1 { 0.0 }, value2 { 0.0 };
    parameter::WaitingValues<1> waitingValues;

    JUCE_DECLARE_WEAK_REFERENCEABLE (input_toggle)
};

/** Sends "Value" as a 0..1 value that every connection maps into its target's range. */
struct normaliser : public pimpl::parameter_node_base<parameter::dynamic_base_holder>,
                    public pimpl::no_processing
{
    static juce::Identifier getStaticId() { static const juce::Identifier id ("normaliser"); return id; }
    static const char* getDescription() { return "normalises the input value"; }
    static bool isNormalisedModulation() { return true; }

    normaliser() : pimpl::parameter_node_base<parameter::dynamic_base_holder> (getStaticId()) {}

    void createParameters (juce::Array<ParameterSpec>& list);
};

/** Two values from a pad: "X" through output 0, "Y" through output 1. Every
    initialisation fixes the list at two outputs. */
struct xy : public pimpl::parameter_node_base<parameter::dynamic_list>,
            public pimpl::no_processing
{
    static juce::Identifier getStaticId() { static const juce::Identifier id ("xy"); return id; }
    static bool isNormalisedModulation() { return true; }

    xy() : pimpl::parameter_node_base<parameter::dynamic_list> (getStaticId()) {}
    ~xy() override { masterReference.clear(); }

    void initialise (NodeBase* n);
    void setX (double v) noexcept;
    void setY (double v) noexcept;
    void createParameters (juce::Array<ParameterSpec>& list);

    /** What the pad shows: an output the list no longer has reads as 0, a
        value that waits for the audio thread as the output will send it. */
    double getDisplayValue (int output) const noexcept;
    void showWaitingValue (int index, const parameter::dynamic_base& waiting) noexcept { waitingValues.note (index, waiting); }

    parameter::WaitingValues<2> waitingValues;

    JUCE_DECLARE_WEAK_REFERENCEABLE (xy)
};

/** Every "Value" call sends 0 then 1, so a gate-like target restarts. */
struct resetter : public pimpl::no_processing,
                  public pimpl::parameter_node_base<parameter::dynamic_base_holder>
{
    static juce::Identifier getStaticId() { static const juce::Identifier id ("resetter"); return id; }
    static const char* getDescription() { return "Sends an inverted impulse (0,1) to reset gate-like parameters"; }
    static bool isNormalisedModulation() { return true; }

    resetter() : pimpl::parameter_node_base<parameter::dynamic_base_holder> (getStaticId()) {}
    ~resetter() override { masterReference.clear(); }

    void sendImpulse() noexcept;
    void createParameters (juce::Array<ParameterSpec>& list);

    /** Raised per impulse; the editor compares it with its last reading. */
    std::atomic<int> resetCounter { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (resetter)
};

} // namespace control
} // namespace scriptnode
