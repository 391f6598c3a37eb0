/*
 * Ties a script object to the owner passed at construction, shared by its copies, and reaches the
 * main controller through it.
 */
#include "scripting/objects/ScriptingObject.h"

#include "modules/Processor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{

ScriptingObject::ScriptingObject (ProcessorWithScriptingContent* owner)
    : ownerProcessor (owner),
      ownerAsProcessor (owner != nullptr ? &owner->getOwnerProcessor() : nullptr)
{
}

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
    // The test on ownerProcessor guards ownerAsProcessor, which is null too when the object was
    // made without an owner.
    return getScriptProcessor() != nullptr ? ownerAsProcessor->getMainController() : nullptr;
}

} // namespace taiv
