#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace taiv
{

/** The custom automation slots as the module tree's macro and MIDI-automation
    handlers see them: the user-preset handler above keeps them. Any thread;
    setting a value is audio thread safe. */
class CustomAutomationSlots
{
public:
    virtual ~CustomAutomationSlots() = default;

    /** Whether MIDI learn and macros address slots instead of module attributes. */
    virtual bool isUsingCustomDataModel() const noexcept = 0;

    /** The index of the slot with that id, or -1. */
    virtual int getCustomAutomationIndex (const juce::String& id) const noexcept = 0;

    /** The id of the slot at an index; nothing when there is no such slot. */
    virtual std::optional<juce::Identifier> getCustomAutomationId (int index) const = 0;

    /** Sets the slot at an index as its own operation does; false when there is no such slot. */
    virtual bool applyCustomAutomationValue (int index, float value, bool sendToListeners) = 0;
};

} // namespace taiv
