#include "modules/FactoryType.h"

namespace taiv
{

FactoryType::FactoryType (Processor* ownerProcessor)
    : owner (ownerProcessor)
{
}

FactoryType::~FactoryType() = default;

int FactoryType::fillPopupMenu (juce::PopupMenu& menu, int startIndex)
{
    const auto types = getAllowedTypes();

    for (int i = 0; i < types.size(); ++i)
        menu.addItem (startIndex + i, types[i].name, true, false);

    return startIndex + types.size();
}

int FactoryType::getProcessorTypeIndex (const juce::Identifier& type) const
{
    const auto& types = getTypeNames();

    for (int i = 0; i < types.size(); ++i)
        if (types.getReference (i).type == type)
            return i;

    return -1;
}

int FactoryType::getNumProcessors()
{
    return getAllowedTypes().size();
}

bool FactoryType::allowType (const juce::Identifier& type)
{
    if (constrainer != nullptr && ! constrainer->allowType (type))
        return false;

    return getProcessorTypeIndex (type) != -1;
}

juce::Array<FactoryType::ProcessorEntry> FactoryType::getAllowedTypes()
{
    juce::Array<ProcessorEntry> allowed;

    for (auto& e : getTypeNames())
        if (allowType (e.type))
            allowed.add (e);

    return allowed;
}

void FactoryType::setConstrainer (Constrainer* newConstrainer, bool ownConstrainer)
{
    constrainer = newConstrainer;

    if (ownConstrainer && newConstrainer != ownedConstrainer.get())
        ownedConstrainer.reset (newConstrainer);
}

Processor* FactoryType::createProcessorOfType (FactoryType& factory, const juce::Identifier& type, const juce::String& id)
{
    return factory.createProcessor (factory.getProcessorTypeIndex (type), id);
}

void FactoryType::addEntries (juce::Array<ProcessorEntry>& list, std::initializer_list<ProcessorEntry> entries)
{
    for (auto& e : entries)
        list.add (e);
}

} // namespace taiv
