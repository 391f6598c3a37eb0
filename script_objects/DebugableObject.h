#pragma once

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace taiv
{

class DebugInformationBase;

/** What the script debugger can ask of any object it shows: names, value text
    and constants. Read from the message thread while scripts may run; the
    defaults never touch script state. */
class DebugableObjectBase
{
public:
    /** A file or callback name and a character offset into its text. */
    struct Location
    {
        juce::String fileName;
        int charNumber = 0;
    };

    virtual ~DebugableObjectBase() { masterReference.clear(); }

    virtual juce::Identifier getObjectName() const = 0;
    virtual juce::String getDebugValue() const { return {}; }
    virtual juce::String getDebugName() const { return getInstanceName().toString(); }
    virtual juce::String getDebugDataType() const { return getDebugName(); }
    virtual juce::String getCategory() const { return {}; }
    virtual int getTypeNumber() const { return 0; }
    virtual int getSubTypeNumber() const { return 0; }
    virtual bool isWatchable() const { return true; }
    virtual bool isAutocompleteable() const { return true; }
    virtual int getNumChildElements() const { return -1; }
    virtual juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int);
    virtual juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElementByName (const juce::Identifier&);
    virtual juce::Identifier getInstanceName() const { return getObjectName(); }
    virtual void getAllFunctionNames (juce::Array<juce::Identifier>&) const {}
    virtual void getAllConstants (juce::Array<juce::Identifier>&) const {}
    virtual juce::var getConstantValue (int) const { return {}; }
    virtual void debugAction() {}
    virtual Location getLocation() const { return {}; }

    /** The object's own popup for the debugger (the caller shows and owns it);
        none by default. Message thread. */
    virtual std::unique_ptr<juce::Component> createPopupComponent() { return {}; }

    /** Filled by a watch entry with its expression before it asks for a
        popup: the name by which the popup finds the object after a recompile. */
    juce::String currentExpression;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DebugableObjectBase)
};

/** Base of the interpreter's own debuggable objects (callbacks, namespaces,
    script functions). */
class DebugableObject : public DebugableObjectBase
{
};

} // namespace taiv
