/*
 * Resolves a script object's owner through the weak reference that guards the raw module pointer
 * beside it, and names objects after a module.
 */
#include "script_objects/ScriptingObject.h"

#include "controller/MainController.h"
#include "modules/Processor.h"

namespace taiv
{

ScriptingObject::ScriptingObject (const ScriptingObject& other)
    : ownerProcessor (other.ownerProcessor), ownerAsProcessor (other.ownerAsProcessor)
{
}

ScriptingObject::~ScriptingObject() = default;

ProcessorWithScriptingContent* ScriptingObject::getScriptProcessor() const noexcept
{
    return ownerProcessor.get();
}

MainController* ScriptingObject::getScriptMainController() const noexcept
{
    // The weak reference is tested first because ownerAsProcessor is not cleared when the
    // processor goes and would dangle.
    return getScriptProcessor() != nullptr ? asMainController (ownerAsProcessor->getMainController()) : nullptr;
}

ApiProviderBase::Holder* ScriptingObject::getDebugHolder() const noexcept
{
    // Also null when the living owner is not a Holder.
    return getScriptProcessor() != nullptr ? dynamic_cast<ApiProviderBase::Holder*> (ownerAsProcessor) : nullptr;
}

void ConstScriptingObject::nameAfterModuleWithAttributeConstants (Processor* p)
{
    if (p == nullptr)
    {
        setInstanceName ("Invalid Processor");
        return;
    }

    setInstanceName (p->getId());

    // If the third attribute's id is Gain, the constant Gain holds 2.
    for (int i = 0; i < p->getNumAttributes(); ++i)
        storeConstant (p->getAttributeId (i).toString(), i);
}

} // namespace taiv
