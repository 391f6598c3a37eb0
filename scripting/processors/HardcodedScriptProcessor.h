#pragma once

#include "modules/MPEData.h"
#include "modules/ModuleCatalogue.h"
#include "modules/ProcessorWithDynamicExternalData.h"
#include "scripting/api/ScriptingApi.h"
#include "scripting/api/ScriptingApiSampler.h"
#include "scripting/processors/JavascriptMidiProcessor.h"

namespace taiv
{

class ModulatorSynth;

/** A MIDI processor written in native code behind the script callbacks: it
    builds its own Content in onInit, its attributes are that Content's
    components and its state their values. The event callbacks run on the
    audio thread through processEvent and read or change the current event;
    notes they create go through the Synth object, so they are artificial
    events of the owning sound generator. Its Content accepts components for
    its whole life, so a restore that runs onInit again finds the components
    it made before. */
class HardcodedScriptProcessor : public ScriptBaseMidiProcessor,
                                 public ProcessorWithDynamicExternalData
{
public:
    using ScriptComponent = ScriptingApi::Content::ScriptComponent;

    HardcodedScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);
    ~HardcodedScriptProcessor() override;

    /** Fills the catalogue's rows of the eight built-in types; at start,
        before any factory builds one. */
    static void registerModuleCreators();

    /** Builds the type of a catalogue row (3 "LegatoWithRetrigger" to 10
        "Arpeggiator" counted in the MIDI chain's list); null otherwise. */
    static Processor* createBuiltIn (const juce::Identifier& type, const ModuleCatalogue::CreationContext& context);

    /** Audio thread: dispatches the event to its callback; the callbacks may
        change it. A text thrown by a callback ends its work for this event
        and goes no further. Never allocates. */
    void processEvent (TaivEvent& e) override;

    /** Calls onControl (a text it throws goes no further); any thread that
        delivers the change. */
    void controlCallback (ScriptComponent* component, const juce::var& value) override;

    /** The module state, then onInit again, the saved values, and one control
        callback per component in content order. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    ScriptingApi::Synth& getSynthObject() noexcept { return *synthObject; }
    ScriptingApi::Message& getMessageObject() noexcept { return *messageObject; }

    /** Bound to the owning sound generator when that is a sampler, else to none. */
    ScriptingApi::Sampler& getSamplerObject() noexcept { return *samplerObject; }

protected:
    virtual void onInit() {}
    virtual void onNoteOn() {}
    virtual void onNoteOff() {}
    virtual void onController() {}
    virtual void onTimer (int /*offset*/) {}
    virtual void onControl (ScriptComponent* /*component*/, const juce::var& /*value*/) {}
    virtual void onAllNotesOff() {}

    /** Audio thread, for every event before its callback, once the event is
        current and no longer ignored. */
    virtual void beforeCallbacks() {}

    /** The end of a concrete type's construction: the first onInit. */
    void runInitialisation();

    //==============================================================================
    // What a callback reaches through Message: the event being processed.
    TaivEvent& event() noexcept { return *currentEvent; }
    bool hasEvent() const noexcept { return currentEvent != nullptr; }
    void ignoreEvent (bool shouldBeIgnored) noexcept
    {
        if (currentEvent != nullptr)
            currentEvent->ignoreEvent (shouldBeIgnored);
    }

    //==============================================================================
    // What onInit reaches through Content.
    ScriptComponent* addKnob (const juce::Identifier& name, int x, int y);
    ScriptComponent* addButton (const juce::Identifier& name, int x, int y);
    ScriptComponent* addComboBox (const juce::Identifier& name, int x, int y);
    ScriptComponent* addLabel (const juce::Identifier& name, int x, int y);
    ScriptComponent* addPanel (const juce::Identifier& name, int x, int y);
    ScriptingApi::Content::ScriptSliderPack* addSliderPack (const juce::Identifier& name, int x, int y);
    ScriptingApi::Content::ScriptTable* addTable (const juce::Identifier& name, int x, int y);

    /** The knob of a MIDI channel: whole channels from lowest to 16, labelled with text. */
    ScriptComponent* addChannelKnob (const juce::Identifier& name, int x, int y, const juce::String& text, int lowest);

    /** Component.set (property, value). */
    static void set (ScriptComponent* c, const juce::Identifier& property, const juce::var& value);

    ScriptingApi::Content& getContent() const noexcept { return *content; }

    /** Engine.getUptime: the controller's uptime at the current event. */
    double getUptimeAtEvent() const noexcept;

    /** Engine.allNotesOff: the root generator ends its notes at its next block. */
    void requestAllNotesOff() noexcept;

    /** Engine.getSampleRate: the root sound generator's rate. */
    double getRootSampleRate() const noexcept;

    /** The MPE data of the controller, for the types that listen to it. */
    MidiControllerAutomationHandler::MPEData* getMPEData() const noexcept;

private:
    ScriptingApi::Content::Ptr content;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Message> messageObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Synth> synthObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Console> consoleObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Sampler> samplerObject;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HardcodedScriptProcessor)
};

} // namespace taiv
