#pragma once

#include "dsp_network/DynamicList.h"
#include "dsp_network/NodeProperty.h"
#include "dsp_network/WaitingValues.h"
#include "dsp_network/control/ControlFrame.h"

#include <atomic>

namespace scriptnode
{

namespace faders
{

/** The fade law of a crossfader, picked by its "Mode" property. The mode index
    is written on the thread that changes the property and read by any sender. */
struct dynamic
{
    enum Mode { Switch, Linear, Overlap, Squared, RMS, Harmonics, NumModes };

    /** In table order, as the mode selector lists them. */
    static const juce::StringArray& getModeNames();

    /** Binds "Mode" to the node; a new node gets two outputs. */
    void initialise (NodeBase* n);

    /** Follows the stored mode; a text that names no mode gives silence. */
    void setMode (const juce::Identifier& id, const juce::var& newValue);

    /** Output i of n for the input x under a mode index (-1 or unknown: 0). */
    static double getFadeValue (int modeIndex, int i, int n, double x) noexcept;

    int getModeIndex() const noexcept { return modeIndex.load (std::memory_order_relaxed); }

    NodePropertyT<juce::String> mode { "Mode", "Linear" };
    std::atomic<int> modeIndex { Linear };
};

} // namespace faders

namespace control
{

/** Splits one value into the values of its outputs by a fade law ("control.xfader").
    Works only when "Value" changes; sends outputs 0..8 in order on the calling
    thread, never allocating. */
struct xfader : public pimpl::parameter_node_base<parameter::dynamic_list>,
                public pimpl::templated_mode,
                public pimpl::no_processing
{
    static constexpr int MaxSentOutputs = 9;

    xfader();
    ~xfader() override { masterReference.clear(); }

    static const char* getDescription() { return "Apply a crossfade to multiple outputs"; }
    static juce::Identifier getStaticId() { return "xfader"; }
    static bool isNormalisedModulation() { return true; }

    void initialise (NodeBase* n);
    void setValue (double x) noexcept;
    void createParameters (juce::Array<ParameterSpec>& list);

    /** The input the editor marks: a value that waits for the audio thread,
        else the last one set. */
    float getShownValue() const noexcept
    {
        if (auto w = waitingValues.get (0))
            return (float) *w;

        return displayValue.load (std::memory_order_relaxed);
    }

    void showWaitingValue (int index, const parameter::dynamic_base& waiting) noexcept
    {
        waitingValues.note (index, waiting);
        displayChanged.store (1, std::memory_order_relaxed);
    }

    /** Set when the shown value changed; the editor clears it. */
    std::atomic<int> displayChanged { 0 };
    std::atomic<float> displayValue { 0.0f };
    faders::dynamic fader;
    parameter::WaitingValues<1> waitingValues;

    JUCE_DECLARE_WEAK_REFERENCEABLE (xfader)
};

} // namespace control
} // namespace scriptnode
