#pragma once

#include "script_objects/ApiClass.h"
#include "script_objects/DebugInformationBase.h"

namespace taiv
{

class MainController;
class Processor;
class ProcessorWithScriptingContent;

/** The link from a script object to the script processor that made it. The
    processor is held weakly: an object that outlives it (kept by a queued
    task or another object) reads null and must check before it acts.
    Network nodes are script objects without an owner; the constructor that
    takes one is defined with the script processors, which know their module. */
class ScriptingObject
{
public:
    ScriptingObject() noexcept = default;
    explicit ScriptingObject (ProcessorWithScriptingContent* owner);
    virtual ~ScriptingObject();

    ScriptingObject (const ScriptingObject&);
    ScriptingObject& operator= (const ScriptingObject&) = delete;

    /** Null once the processor is gone. */
    ProcessorWithScriptingContent* getScriptProcessor() const noexcept;

    /** The owner as a module, taken at construction; only meaningful while
        getScriptProcessor() is not null. */
    Processor* getProcessor() const noexcept { return ownerAsProcessor; }

    /** The controller of a living owner, else null. */
    MainController* getScriptMainController() const noexcept;

    /** What the object's debug views search after a recompile: the living
        owner as a holder of its script engine, else null. */
    ApiProviderBase::Holder* getDebugHolder() const noexcept;

private:
    juce::WeakReference<ProcessorWithScriptingContent> ownerProcessor;
    Processor* ownerAsProcessor = nullptr;
};

/** A script object with a method and constant table, held by scripts as a
    counted value, and the processor that made it (null for objects made
    without one, such as the interpreter's own). */
class ConstScriptingObject : public ScriptingObject,
                             public ApiClass
{
public:
    ConstScriptingObject (ProcessorWithScriptingContent* owner, int numConstants)
        : ScriptingObject (owner), ApiClass (numConstants) {}

    explicit ConstScriptingObject (int numConstants) : ApiClass (numConstants) {}

    ~ConstScriptingObject() override { masterReference.clear(); }

    juce::Identifier getInstanceName() const override
    {
        return instanceName.isNull() ? getObjectName() : instanceName;
    }

    /** References to modules or data answer true once their target is gone. */
    virtual bool referenceIsGone() const { return false; }
    /** References answer true while their target exists. */
    virtual bool referenceIsValid() const { return false; }
    virtual juce::var getReferencedObject() const { return {}; }

    bool checkValidObject() const { return referenceIsValid() && ! referenceIsGone(); }

protected:
    void setInstanceName (const juce::Identifier& newName) { instanceName = newName; }

    /** Names the object after the module and stores each of its attributes'
        ids as a constant holding the attribute's index; without a module the
        object is named "Invalid Processor". */
    void nameAfterModuleWithAttributeConstants (Processor* p);

private:
    juce::Identifier instanceName;
    JUCE_DECLARE_WEAK_REFERENCEABLE (ConstScriptingObject)
};

/** An object whose members scripts address with brackets (obj[i], obj[i] = v). */
class AssignableObject
{
public:
    virtual ~AssignableObject() { masterReference.clear(); }

    virtual void assign (int index, const juce::var& newValue) = 0;
    virtual juce::var getAssignedValue (int index) const = 0;
    /** The integer index of a key, -1 when the object has no such member. */
    virtual int resolveIndex (const juce::var& key) const = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AssignableObject)
};

} // namespace taiv
