/*
 * Creates MIDI processors by index and lists them in a menu. Two lists share one numbering: the
 * general MIDI processors take indices 0 to 2 and the hardcoded scripts follow from
 * firstCombinedIndex. The outer factory keeps the joined names and passes higher indices to the
 * nested one, which subtracts the offset before it reads its own catalogue.
 */
#include "modules/MidiProcessorFactoryType.h"

namespace taiv
{

HardcodedScriptFactoryType::HardcodedScriptFactoryType (Processor* o)
    : FactoryType (o)
{
    addEntries (typeNames, ModuleCatalogue::getHardcodedScripts());
}

Processor* HardcodedScriptFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    // The module gets its owner sound generator from the creation context.
    return createFromCatalogue (ModuleCatalogue::getHardcodedScripts(), typeIndex - firstCombinedIndex, id, 1, 0);
}

// Takes an index into this factory's own list, from zero, whereas createProcessor takes the
// combined one. An entry without a creator counts as not built.
bool HardcodedScriptFactoryType::isBuilt (int typeIndex) const
{
    return juce::isPositiveAndBelow (typeIndex, typeNames.size())
           && ModuleCatalogue::getHardcodedScripts().getReference (typeIndex).create != nullptr;
}

//==============================================================================
MidiProcessorFactoryType::MidiProcessorFactoryType (Processor* o)
    : FactoryType (o),
      hardcodedScripts (std::make_unique<HardcodedScriptFactoryType> (o))
{
    // The scripts must come second: createProcessor and isBuilt use a position in typeNames as the
    // catalogue index.
    addEntries (typeNames, ModuleCatalogue::getMidiProcessors());
    typeNames.addArray (hardcodedScripts->getAllowedTypes());
}

MidiProcessorFactoryType::~MidiProcessorFactoryType() = default;

int MidiProcessorFactoryType::fillPopupMenu (juce::PopupMenu& menu, int startIndex)
{
    const auto allowed = getAllowedTypes();

    for (int i = 0; i < HardcodedScriptFactoryType::firstCombinedIndex; ++i)
        menu.addItem (startIndex + i, allowed[i].name, true, false);

    juce::PopupMenu builtIn;
    // Ids run on into the sub-menu. With startIndex 1 the three items take 1 to 3 and the scripts
    // are asked to begin at 4, which is combined index 3 plus 1.
    const auto next = hardcodedScripts->fillPopupMenu (builtIn, startIndex + HardcodedScriptFactoryType::firstCombinedIndex);

    // Added by hand: addSubMenu would disable an empty sub-menu.
    juce::PopupMenu::Item item ("Hardcoded Scripts");
    item.subMenu = std::make_unique<juce::PopupMenu> (std::move (builtIn));
    item.isEnabled = true;
    menu.addItem (std::move (item));
    return next;
}

Processor* MidiProcessorFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    if (typeIndex >= HardcodedScriptFactoryType::firstCombinedIndex)
        return hardcodedScripts->createProcessor (typeIndex, id);

    // The creators of these three hand the owner sound generator to the new
    // processor themselves.
    return createFromCatalogue (ModuleCatalogue::getMidiProcessors(), typeIndex, id, 1, 0);
}

bool MidiProcessorFactoryType::isBuilt (int typeIndex) const
{
    // The nested isBuilt counts from zero, so the combined index is first translated through the
    // entry's type.
    if (typeIndex >= HardcodedScriptFactoryType::firstCombinedIndex)
        return hardcodedScripts->isBuilt (hardcodedScripts->getProcessorTypeIndex (typeNames[typeIndex].type));

    return juce::isPositiveAndBelow (typeIndex, HardcodedScriptFactoryType::firstCombinedIndex)
           && ModuleCatalogue::getMidiProcessors().getReference (typeIndex).create != nullptr;
}

} // namespace taiv
