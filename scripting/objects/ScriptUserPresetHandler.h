#pragma once

#include "controller/UserPresetHandler.h"
#include "core/ControlledObject.h"
#include "scripting/objects/WeakCallbackHolder.h"

namespace taiv
{

/** "UserPresetHandler": the interface script's hooks into preset loading and
    saving (a pre-load function that may edit the preset as JSON, a post-load
    function, a custom data model), undo for preset loads, version checks and
    the custom automation slots. Every handler is a listener of the
    controller's user-preset handler; the settings it switches there outlive it. */
class ScriptUserPresetHandler : public ConstScriptingObject,
                                public ControlledObject,
                                public MainControllerBase::UserPresetHandler::Listener
{
public:
    /** A script function listening to one custom automation slot. Removes its
        broadcaster entries when it goes. */
    struct AttachedCallback : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<AttachedCallback>;
        using Slot = MainControllerBase::UserPresetHandler::CustomAutomationData;

        AttachedCallback (ScriptUserPresetHandler& parent, Slot* slot, const juce::var& function, bool synchronous);
        ~AttachedCallback() override;

        const juce::String slotId;
        Slot::Ptr slot;
        WeakCallbackHolder syncCallback, asyncCallback;

        JUCE_DECLARE_WEAK_REFERENCEABLE (AttachedCallback)
    };

    explicit ScriptUserPresetHandler (ProcessorWithScriptingContent* owner);
    ~ScriptUserPresetHandler() override;

    juce::Identifier getObjectName() const override;
    int getNumChildElements() const override { return 2; }
    DebugInformationBase::Ptr getChildElement (int index) override;

    /** True when the text names a version below the project's. */
    static bool isOldVersion (const juce::String& version);

    void setPreCallback (const juce::var& f);
    void setPostCallback (const juce::var& f);
    void setEnableUserPresetPreprocessing (bool shouldProcess, bool shouldUnpack);
    void setUseCustomUserPresetModel (const juce::var& load, const juce::var& save, bool keepOnRestore);
    void setUseUndoForPresetLoading (bool shouldUse);

    void setCustomAutomation (const juce::var& list);
    void attachAutomationCallback (const juce::String& id, const juce::var& f, bool synchronous);
    void clearAttachedCallbacks();
    void updateAutomationValues (const juce::var& data, bool sendMessage, bool useUndoManager);

    /** Sets the slots the object names (the first slot of each name). */
    void setAutomationValues (const juce::var& data, bool sendMessage);

    int getNumAttachedCallbacks() const noexcept { return attachedCallbacks.size(); }

    // Listener
    void onUserPresetApplied (const juce::File& currentPreset) override;
    void onUserPresetListChanged() override {}
    juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& preset, const juce::File&) override;
    void restoreCustomPresetData (const juce::var& data) override;
    juce::var collectCustomPresetData (const juce::String& name) override;

private:
    MainControllerBase::UserPresetHandler* presets() const;

    bool enablePreprocessing = false;
    bool unpackComplexData = false;
    WeakCallbackHolder preCallback, postCallback, customLoadCallback, customSaveCallback;
    juce::ReferenceCountedArray<AttachedCallback> attachedCallbacks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptUserPresetHandler)
};

/** A change of custom automation values that undo sets back. */
class AutomationValueUndoAction : public juce::UndoableAction
{
public:
    AutomationValueUndoAction (ScriptUserPresetHandler& handler, const juce::var& newData, bool sendMessage);

    bool perform() override;
    bool undo() override;

private:
    juce::WeakReference<ScriptUserPresetHandler> handler;
    juce::var newData, oldData;
    bool sendMessage;
};

} // namespace taiv
