#include "scripting/objects/ScriptComplexDataReference.h"

#include "modules/Processor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv::ScriptingObjects
{

ScriptComplexDataReferenceBase::ScriptComplexDataReferenceBase (ProcessorWithScriptingContent* owner, int slotIndex,
                                                                DataType type, snex::ExternalDataHolder* explicitHolder)
    : ConstScriptingObject (owner, 0),
      dataType (type),
      index (slotIndex)
{
    auto* h = explicitHolder;

    if (h == nullptr && owner != nullptr)
        h = dynamic_cast<snex::ExternalDataHolder*> (&owner->getOwnerProcessor());

    holder = h;

    if (h != nullptr)
        dataObject = h->getComplexBaseType (type, slotIndex);
}

ScriptComplexDataReferenceBase::~ScriptComplexDataReferenceBase()
{
    masterReference.clear();
}

juce::Identifier ScriptComplexDataReferenceBase::getObjectName() const
{
    return juce::Identifier (snex::ExternalData::getDataTypeName (dataType));
}

} // namespace taiv::ScriptingObjects
