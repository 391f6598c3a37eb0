#pragma once

#include "script_objects/DebugInformation.h"

namespace taiv
{

/** The watch entry of an object that hangs below another one (a timer's
    callback): named relative to its parent, type 5 whatever the object says. */
class ObjectDebugInformationWithCustomName : public ObjectDebugInformation
{
public:
    static constexpr int typeNumber = 5;

    /** Null when the object is gone. */
    static DebugInformationBase::Ptr create (const juce::WeakReference<DebugableObjectBase>& object, const juce::String& childName)
    {
        if (object.get() == nullptr)
            return nullptr;

        return new ObjectDebugInformationWithCustomName (object.get(), "%PARENT%." + childName);
    }

    juce::String getTextForName() const override { return customName; }

private:
    ObjectDebugInformationWithCustomName (DebugableObjectBase* o, const juce::String& name)
        : ObjectDebugInformation (o, typeNumber), customName (name) {}

    juce::String customName;
};

} // namespace taiv
