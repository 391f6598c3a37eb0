#pragma once

#include "core/events/TaivEvent.h"
#include "dsp_network/NodeProperty.h"
#include "dsp_network/control/ControlFrame.h"
#include "dsp_network/control/OptionalSnexSource.h"
#include "dsp_network/control/TimeNodes.h"

#include <atomic>

namespace scriptnode
{

namespace midi_logic
{

/** The value a note event gives under the "Mode" picked: "Gate", "Velocity",
    "NoteNumber", "Frequency" or "Custom"; an unknown text keeps the mode. */
struct dynamic : public OptionalSnexSource
{
    enum Mode { Gate, Velocity, NoteNumber, Frequency, Custom };

    static const juce::StringArray& getModeNames();

    void initialise (NodeBase* n) override;
    juce::Identifier getId() const override;

    void updateMode (const juce::Identifier& id, const juce::var& newValue);

    /** Throws error 1 unless the node may receive MIDI (a polyphonic network or
        a "midichain" above it); the node's prepare reports it and keeps working. */
    void prepare (PrepareSpecs);

    /** False for events the mode ignores; any thread, never allocates. */
    bool getMidiValue (const taiv::TaivEvent& e, double& v) const noexcept;

    int getModeIndex() const noexcept { return modeIndex.load (std::memory_order_relaxed); }

    std::atomic<int> modeIndex { Gate };
    NodePropertyT<juce::String> mode { "Mode", "Gate" };
    juce::WeakReference<NodeBase> parentNode;
};

} // namespace midi_logic

namespace control
{

/** Turns note events into a control value and sends it when it changed, right
    inside the event handling. One state for every voice. */
template <typename Logic> struct midi : public pimpl::templated_mode
{
    static juce::Identifier getStaticId() { static const juce::Identifier id ("midi"); return id; }
    static const char* getDescription() { return "Create a modulation signal from MIDI input"; }
    static bool isNormalisedModulation() { return true; }

    midi() : pimpl::templated_mode (getStaticId(), "midi_logic")
    {
        for (auto* flag : { "IsProcessingTaivEvent", "IsOptionalSnexNode", "TemplateArgumentIsPolyphonic" })
            NodeFlagRegistry::addNodeId (getStaticId().toString(), flag);
    }

    void initialise (NodeBase* n) { logic.initialise (n); }
    void prepare (PrepareSpecs ps) { logic.prepare (ps); }

    /** Nothing stays pending: after a reset a note-on in "Gate" sends 1 again. */
    void reset() noexcept
    {
        modValue.value.store (0.0f, std::memory_order_relaxed);
        modValue.changed.store (0, std::memory_order_relaxed);
    }

    void process (ProcessBlockData&) noexcept {}
    void processFrame (float*, int) noexcept {}

    void handleEvent (taiv::TaivEvent& e) noexcept
    {
        double v = 0.0;

        if (logic.getMidiValue (e, v))
            modValue.setIfChanged ((float) v);
    }

    int handleModulation (double& v) noexcept { return modValue.take (v); }
    void createParameters (juce::Array<ParameterSpec>&) {}

    Logic logic;
    ModValue modValue;
};

/** Sends one kind of MIDI data as a 0..1 value: a controller, the pitch wheel,
    aftertouch, or note-on or note-off velocities ("CCNumber" 0..131). */
struct midi_cc : public pimpl::no_processing,
                 public pimpl::parameter_node_base<parameter::dynamic_base_holder>
{
    static juce::Identifier getStaticId() { static const juce::Identifier id ("midi_cc"); return id; }
    static const char* getDescription() { return "sends a MIDI cc value"; }
    static bool isNormalisedModulation() { return true; }

    static constexpr int NumNumbers = 132;

    midi_cc() : pimpl::parameter_node_base<parameter::dynamic_base_holder> (getStaticId()) {}
    ~midi_cc() override { masterReference.clear(); }

    /** "CC n", with the names of the numbers that have one. */
    static juce::StringArray getCCNames();
    static taiv::TaivEvent::Type getEventTypeForNumber (int ccNumber) noexcept;

    void setCCNumber (double v) noexcept;
    void setEnableMPE (double v) noexcept { mpeEnabled.store (v != 0.0, std::memory_order_relaxed); }
    void setDefaultValue (double v) noexcept;

    void handleEvent (taiv::TaivEvent& e) noexcept;
    void createParameters (juce::Array<ParameterSpec>& list);

    int getCCNumber() const noexcept { return ccNumber.load (std::memory_order_relaxed); }

    std::atomic<double> defaultValue { 1.0 };
    std::atomic<bool> mpeEnabled { false };
    std::atomic<int> ccNumber { 1 };
    std::atomic<int> eventType { (int) taiv::TaivEvent::Type::Controller };

    JUCE_DECLARE_WEAK_REFERENCEABLE (midi_cc)
};

/** Stores "Value" and sends it at every note-on. */
struct voice_bang : public pimpl::parameter_node_base<parameter::dynamic_base_holder>,
                    public pimpl::no_processing
{
    static juce::Identifier getStaticId() { static const juce::Identifier id ("voice_bang"); return id; }
    static const char* getDescription() { return "sends out the current value when a voice is started (note-on is received)"; }
    static bool isNormalisedModulation() { return true; }

    voice_bang() : pimpl::parameter_node_base<parameter::dynamic_base_holder> (getStaticId()) {}

    void handleEvent (taiv::TaivEvent& e) noexcept
    {
        if (e.isNoteOn())
            p.call (value.load (std::memory_order_relaxed));
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec v (0, "Value", 0.0f, 1.0f, 0.0f);
        v.setCallback (this, [] (void* o, double x) { static_cast<voice_bang*> (o)->value.store (x, std::memory_order_relaxed); });
        list.add (v);
    }

    std::atomic<double> value { 0.0 };
};

} // namespace control
} // namespace scriptnode
