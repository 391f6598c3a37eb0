#pragma once

#include "scripting/objects/ApiClass.h"

namespace taiv
{

/** A script object with a method and constant table, held by scripts as a
    counted value. Which processor made it is added by the script-object
    layer; the interpreter only needs the tables and the names. */
class ConstScriptingObject : public ApiClass
{
public:
    explicit ConstScriptingObject (int numConstants) : ApiClass (numConstants) {}
    ~ConstScriptingObject() override { masterReference.clear(); }

    juce::Identifier getInstanceName() const override
    {
        return instanceName.isNull() ? getObjectName() : instanceName;
    }

    virtual bool referenceIsGone() const { return false; }
    virtual bool referenceIsValid() const { return false; }
    virtual juce::var getReferencedObject() const { return {}; }

    bool checkValidObject() const { return referenceIsValid() && ! referenceIsGone(); }

protected:
    void setInstanceName (const juce::Identifier& newName) { instanceName = newName; }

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
