/*
 * Turns a list of module types into menu entries, permission checks and new processors. A type is
 * looked up by its index in getTypeNames, and that index also picks the catalogue row whose create
 * function builds the module, so both lists must keep the same order. An optional constrainer
 * narrows what is offered, while creation itself goes by index and owner alone.
 */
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

    // Item ids count through the allowed types, not through getTypeNames, so a chosen id must be
    // mapped back with getAllowedTypes. Three allowed types from startIndex 10 take ids 10 to 12,
    // and 13 is returned as the next free one.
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
    // Without a constrainer, every type in the list is allowed.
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

    // A constrainer owned earlier stays alive when a borrowed one replaces it, and is deleted once
    // another is handed over. The comparison keeps a repeated call with the owned one from
    // deleting it.
    if (ownConstrainer && newConstrainer != ownedConstrainer.get())
        ownedConstrainer.reset (newConstrainer);
}

Processor* FactoryType::createProcessorOfType (FactoryType& factory, const juce::Identifier& type, const juce::String& id)
{
    // An unknown type passes -1 on, which createFromCatalogue answers with null.
    return factory.createProcessor (factory.getProcessorTypeIndex (type), id);
}

bool FactoryType::isBuilt (int typeIndex) const
{
    return juce::isPositiveAndBelow (typeIndex, getTypeNames().size());
}

juce::Result FactoryType::checkCanCreate (const juce::Identifier& type) const
{
    // The checks run in this order because isBuilt needs a valid index. The constrainer is not
    // asked here; allowType does that.
    const auto index = getProcessorTypeIndex (type);

    if (index == -1)
        return juce::Result::fail ("Unknown module type \"" + type.toString() + "\"");

    if (! isBuilt (index))
        return juce::Result::fail ("The module type \"" + type.toString() + "\" is not available in this version");

    if (owner.get() == nullptr)
        return juce::Result::fail ("The module type \"" + type.toString() + "\" cannot be created: the chain has no owner");

    return juce::Result::ok();
}

void FactoryType::addEntries (juce::Array<ProcessorEntry>& list, const juce::Array<ModuleCatalogue::Entry>& rows)
{
    for (auto& r : rows)
        list.add ({ r.type, r.name });
}

Processor* FactoryType::createFromCatalogue (const juce::Array<ModuleCatalogue::Entry>& rows, int rowIndex,
                                             const juce::String& id, int numVoices, int modulationMode) const
{
    // Unsigned test: the -1 of a type missing from the list lands here as well.
    if ((unsigned int) rowIndex >= (unsigned int) rows.size())
        return nullptr;

    auto* o = owner.get();
    const auto create = rows.getReference (rowIndex).create;

    // A row may be listed without a create function, and without an owner there is no main
    // controller to build with; both give null.
    if (o == nullptr || create == nullptr)
        return nullptr;

    ModuleCatalogue::CreationContext c;
    c.mainController = o->getMainController();
    c.id = id;
    c.numVoices = numVoices;
    c.modulationMode = modulationMode;
    c.owner = o;
    return create (c);
}

void FactoryType::addEntries (juce::Array<ProcessorEntry>& list, std::initializer_list<ProcessorEntry> entries)
{
    for (auto& e : entries)
        list.add (e);
}

//==============================================================================
CatalogueFactoryType::CatalogueFactoryType (const juce::Array<ModuleCatalogue::Entry>& r, int voices, int modulationMode, Processor* o)
    : FactoryType (o), numVoices (voices), mode (modulationMode), rows (r)
{
    // Copies the rows in order, so index i means the same type in typeNames and in rows.
    addEntries (typeNames, rows);
}

Processor* CatalogueFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    return createFromCatalogue (rows, typeIndex, id, numVoices, mode);
}

bool CatalogueFactoryType::isBuilt (int typeIndex) const
{
    // Stricter than the base class, where being listed is enough: the row also needs a create
    // function. The range test comes first because getReference needs a valid index.
    return juce::isPositiveAndBelow (typeIndex, typeNames.size()) && rows.getReference (typeIndex).create != nullptr;
}

} // namespace taiv
