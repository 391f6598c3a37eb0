#pragma once

#include "core/notify/SafeChangeBroadcaster.h"
#include "scripting/objects/WeakCallbackHolder.h"

namespace taiv
{
class MidiControllerAutomationHandler;
}

namespace taiv::ScriptingObjects
{

/** "MidiAutomationHandler": the controller's MIDI-learn mappings as an array
    of plain objects (read and replaced whole), the learn menu's options, and a
    script function told about every change of the mappings. */
class ScriptedMidiAutomationHandler : public ConstScriptingObject,
                                      public SafeChangeListener
{
public:
    explicit ScriptedMidiAutomationHandler (ProcessorWithScriptingContent* owner);
    ~ScriptedMidiAutomationHandler() override;

    juce::Identifier getObjectName() const override;

    juce::var getAutomationDataObject() const;
    void setAutomationDataFromObject (const juce::var& data);
    void setControllerNumbersInPopup (const juce::var& numbers);
    void setUpdateCallback (const juce::var& f);
    void setControllerNumberNames (const juce::var& name, const juce::var& names);

    void changeListenerCallback (SafeChangeBroadcaster*) override;

    MidiControllerAutomationHandler* getHandler() const noexcept { return handler; }

private:
    MidiControllerAutomationHandler* handler = nullptr;
    WeakCallbackHolder updateCallback;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptedMidiAutomationHandler)
};

} // namespace taiv::ScriptingObjects
