#pragma once

#include "core/events/TaivEvent.h"
#include "script_objects/DebugInformationBase.h"
#include "script_objects/ScriptingObject.h"

namespace taiv::ScriptingObjects
{

/** "MessageHolder": a script's private copy of one event, built, kept and
    changed outside the callback that saw it. Used on the script's thread
    only; no lock, and no setter allocates. */
class ScriptingMessageHolder : public ConstScriptingObject
{
public:
    explicit ScriptingMessageHolder (ProcessorWithScriptingContent* owner);

    juce::Identifier getObjectName() const override;
    juce::String getDebugName() const override { return "MessageHolder"; }
    juce::String getDebugValue() const override { return dump(); }

    void setMessage (const TaivEvent& newEvent) noexcept { e = newEvent; }
    TaivEvent getMessageCopy() const noexcept { return e; }

    /** The holder a var holds, or null. */
    static ScriptingMessageHolder* fromVar (const juce::var& v) noexcept;

    void setNoteNumber (int n) noexcept;
    void setControllerNumber (int n) noexcept;
    void setControllerValue (int v) noexcept;
    int getControllerNumber() const noexcept;
    int getControllerValue() const noexcept;
    void setGain (int g) noexcept;
    /** 0 .. 13; anything else leaves the type as it was. */
    void setType (int t) noexcept;
    void setTimestamp (juce::int64 t) noexcept;
    bool isController() const noexcept;

    juce::String dump() const;

    TaivEvent e;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptingMessageHolder)
};

} // namespace taiv::ScriptingObjects
