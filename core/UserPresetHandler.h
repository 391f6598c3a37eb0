#pragma once

#include "core/MainController.h"
#include "core/notify/LambdaBroadcaster.h"
#include "core/threads/Dispatchable.h"

namespace taiv
{

/** The controller's keeper of user presets. So far it holds the custom data
    model's switches and its custom automation slots: named values with a
    range that MIDI learn, macros, interface components and scripts all set
    through one operation. The slot list is replaced by the script thread or
    the message thread under the audio lock, so that a chunk never sees a list
    being swapped; slots themselves are reference counted. */
class MainController::UserPresetHandler : public Dispatchable
{
public:
    /** One custom automation slot. Values may be applied from any thread. */
    class CustomAutomationData : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<CustomAutomationData>;

        /** Reads "ID", "min", "max", "middlePosition", "stepSize",
            "allowMidiAutomation", "allowHostAutomation" and "connections"
            (modules by "processorId" and parameters by "parameterId"; those
            not found are skipped). */
        CustomAutomationData (MainController* mc, int index, const juce::var& description);
        ~CustomAutomationData() override;

        /** Non-finite and subnormal values become 0; then clamped and snapped.
            With sendToListeners the connected parameters are set in order and
            both broadcasters send; otherwise only the value is stored. */
        void applyValue (float value, bool sendToListeners);

        /** Reads the value back from a connection (the preferred one when
            usable, else the first) and tells the listeners; writes no module. */
        void refreshFromConnection (int preferredConnection);

        int getIndex() const noexcept { return index; }
        const juce::Identifier& getId() const noexcept { return id; }
        juce::String getDisplayName() const { return id.isValid() ? id.toString() : fallbackName; }
        float getLastValue() const noexcept { return lastValue.load(); }
        const juce::NormalisableRange<float>& getRange() const noexcept { return range; }
        bool isMidiAutomationAllowed() const noexcept { return allowMidiAutomation; }
        bool isHostAutomationAllowed() const noexcept { return allowHostAutomation; }
        int getNumConnections() const noexcept { return (int) connections.size(); }

        /** Listeners that take (index, value); delivered on the message thread. */
        LambdaBroadcaster<int, float>& getValueBroadcaster() noexcept { return valueBroadcaster; }

        /** Listeners that take the argument list [index, value]; delivered on
            the calling thread. */
        LambdaBroadcaster<juce::var*>& getArgumentBroadcaster() noexcept { return argumentBroadcaster; }

        /** Step 1 of every value that enters: zero, subnormal, infinite and NaN become 0. */
        static float sanitise (float value) noexcept;

    private:
        struct Connection
        {
            juce::WeakReference<Processor> processor;
            int parameterIndex = -1;
        };

        float snap (float value) const noexcept;
        void send (float value);

        const int index;
        juce::Identifier id;
        juce::String fallbackName;
        std::atomic<float> lastValue { 0.0f };
        bool allowMidiAutomation = false;
        bool allowHostAutomation = false;
        juce::NormalisableRange<float> range;
        juce::var arguments[2];
        LambdaBroadcaster<juce::var*> argumentBroadcaster;
        LambdaBroadcaster<int, float> valueBroadcaster;
        std::vector<Connection> connections;

        JUCE_DECLARE_NON_COPYABLE (CustomAutomationData)
    };

    explicit UserPresetHandler (MainController& mc);
    ~UserPresetHandler() override;

    /** Presets carry custom data instead of interface values, and MIDI learn
        and macros address custom automation slots. */
    void setUseCustomDataModel (bool shouldUse) noexcept { useCustomDataModel.store (shouldUse); }
    bool isUsingCustomDataModel() const noexcept { return useCustomDataModel.load(); }

    /** Replaces the slot list from an array of descriptions (slot i from
        element i). Not from the audio thread. */
    void setCustomAutomationData (const juce::Array<juce::var>& descriptions);

    /** The slot at an index, or null. Any thread. */
    CustomAutomationData* getCustomAutomationData (int index) const noexcept;
    CustomAutomationData* getCustomAutomationData (const juce::Identifier& id) const noexcept;

    /** The index of the slot with that id, or -1. */
    int getCustomAutomationIndex (const juce::String& id) const noexcept;
    int getNumCustomAutomationData() const noexcept { return customAutomation.size(); }

private:
    MainController& controller;
    std::atomic<bool> useCustomDataModel { false };
    juce::ReferenceCountedArray<CustomAutomationData> customAutomation;

    JUCE_DECLARE_NON_COPYABLE (UserPresetHandler)
};

} // namespace taiv
