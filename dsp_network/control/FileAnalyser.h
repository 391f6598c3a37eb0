#pragma once

#include "dsp_network/NodeProperty.h"
#include "dsp_network/control/ControlFrame.h"
#include "dsp_network/data/DataSlots.h"

#include <atomic>

namespace scriptnode
{

namespace file_analysers
{

/** Measures a loaded file by "Mode": its peak, its pitch in Hz or its length in
    milliseconds. Runs where the file is handed in (never the audio thread). */
struct dynamic
{
    enum Mode { Peak, Pitch, Length };

    static const juce::StringArray& getModeNames();

    void initialise (NodeBase* n);
    void setMode (const juce::Identifier& id, const juce::var& newValue);

    /** The result for the data in the current mode; the last value for a mode that is none. */
    double analyse (const snex::ExternalData& d);

    static double getPeak (const snex::ExternalData& d) noexcept;
    static double getLength (const snex::ExternalData& d) noexcept;
    static double getPitch (const snex::ExternalData& d);

    /** Samples per pitch window at a rate: a power of two. */
    static int getPitchWindowLength (double sampleRate) noexcept;

    NodePropertyT<juce::String> mode { "Mode", "Peak" };
    std::atomic<int> modeIndex { Peak };
    double value = 0.0;
    snex::ExternalData data;
    juce::WeakReference<NodeBase> node;
};

} // namespace file_analysers

namespace control
{

/** Sends a measure of its slot's audio file whenever a file arrives or the mode changes. */
struct file_analyser : public data::base,
                       public pimpl::no_processing,
                       public pimpl::templated_mode,
                       public pimpl::no_mod_normalisation,
                       public pimpl::parameter_node_base<parameter::dynamic_base_holder>
{
    static juce::Identifier getStaticId() { static const juce::Identifier id ("file_analyser"); return id; }
    static const char* getDescription()
    {
        return "Extracts file information (pitch, length, etc) and sends it as modulation signal on file load";
    }
    static bool isNormalisedModulation() { return false; }

    file_analyser();

    void initialise (NodeBase* n) { obj.initialise (n); }
    void attachExternalData (const snex::ExternalData& d, int index) override;
    void createParameters (juce::Array<ParameterSpec>&) {}

    file_analysers::dynamic obj;
};

} // namespace control
} // namespace scriptnode
