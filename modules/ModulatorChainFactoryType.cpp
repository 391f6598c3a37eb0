/*
 * Joins three catalogue-backed factories into one flat list of modulator types, so that a single
 * index addresses a type whichever sub-factory knows it. The constructor appends the allowed types
 * of the sub-factories one after the other. Creation and the built check turn a joined index back
 * into a type identifier, then ask the sub-factories in turn which of them knows it. The menu is
 * filled in the same sequence as the list, so the two orders have to be changed together. A
 * constrainer set here is shared with the three sub-factories.
 */
#include "modules/ModulatorChainFactoryType.h"

namespace taiv
{

VoiceStartModulatorFactoryType::VoiceStartModulatorFactoryType (int voices, int modulationMode, Processor* o)
    : CatalogueFactoryType (ModuleCatalogue::getVoiceStartModulators(), voices, modulationMode, o)
{
}

TimeVariantModulatorFactoryType::TimeVariantModulatorFactoryType (int modulationMode, Processor* o)
    : CatalogueFactoryType (ModuleCatalogue::getTimeVariantModulators(), 1, modulationMode, o)
{
}

EnvelopeModulatorFactoryType::EnvelopeModulatorFactoryType (int voices, int modulationMode, Processor* o)
    : CatalogueFactoryType (ModuleCatalogue::getEnvelopeModulators(), voices, modulationMode, o)
{
}

//==============================================================================

ModulatorChainFactoryType::ModulatorChainFactoryType (int numVoices, int modulationMode, Processor* o)
    : FactoryType (o),
      voiceStartFactory (std::make_unique<VoiceStartModulatorFactoryType> (numVoices, modulationMode, o)),
      timeVariantFactory (std::make_unique<TimeVariantModulatorFactoryType> (modulationMode, o)),
      envelopeFactory (std::make_unique<EnvelopeModulatorFactoryType> (numVoices, modulationMode, o))
{
    // The order of these three calls gives a joined index its meaning. With 3 voice-start and 4
    // time-variant types, index 5 is the third time-variant type.
    typeNames.addArray (voiceStartFactory->getAllowedTypes());
    typeNames.addArray (timeVariantFactory->getAllowedTypes());
    typeNames.addArray (envelopeFactory->getAllowedTypes());
}

ModulatorChainFactoryType::~ModulatorChainFactoryType()
{
    // The sub-factories may hold the constrainer without owning it; drop them first.
    envelopeFactory.reset();
    timeVariantFactory.reset();
    voiceStartFactory.reset();
}

int ModulatorChainFactoryType::fillPopupMenu (juce::PopupMenu& menu, int startIndex)
{
    juce::PopupMenu voiceStart, timeVariant, envelopes;

    // Each call starts where the one before ended, so the item numbers run on through all three
    // sub-menus. The last result goes back to the caller.
    const int afterVoiceStart = voiceStartFactory->fillPopupMenu (voiceStart, startIndex);
    const int afterTimeVariant = timeVariantFactory->fillPopupMenu (timeVariant, afterVoiceStart);
    const int next = envelopeFactory->fillPopupMenu (envelopes, afterTimeVariant);

    // Added item by item: addSubMenu would disable a sub-menu that is empty.
    auto addSubMenu = [&menu] (const char* title, juce::PopupMenu& sub)
    {
        juce::PopupMenu::Item item (title);
        item.subMenu = std::make_unique<juce::PopupMenu> (std::move (sub));
        item.isEnabled = true;
        menu.addItem (std::move (item));
    };

    addSubMenu ("VoiceStart", voiceStart);
    addSubMenu ("TimeVariant", timeVariant);
    addSubMenu ("Envelopes", envelopes);
    return next;
}

Processor* ModulatorChainFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    // An index outside the joined list becomes a null identifier, which is then looked up like any
    // other.
    const auto type = juce::isPositiveAndBelow (typeIndex, typeNames.size()) ? typeNames[typeIndex].type
                                                                             : juce::Identifier();

    for (FactoryType* f : { (FactoryType*) voiceStartFactory.get(), (FactoryType*) timeVariantFactory.get(),
                            (FactoryType*) envelopeFactory.get() })
    {
        // The lookup goes by identifier, so a sub-factory's own index need not match the position
        // in the joined list.
        if (f->getProcessorTypeIndex (type) != -1)
            return createProcessorOfType (*f, type, id);
    }

    return nullptr;
}

bool ModulatorChainFactoryType::isBuilt (int typeIndex) const
{
    const auto type = juce::isPositiveAndBelow (typeIndex, typeNames.size()) ? typeNames[typeIndex].type
                                                                             : juce::Identifier();

    for (const FactoryType* f : { (const FactoryType*) voiceStartFactory.get(), (const FactoryType*) timeVariantFactory.get(),
                                  (const FactoryType*) envelopeFactory.get() })
    {
        const auto index = f->getProcessorTypeIndex (type);

        // The sub-factory gets its own index here; typeIndex counts through the joined list and
        // would name another type.
        if (index != -1)
            return f->isBuilt (index);
    }

    return false;
}

void ModulatorChainFactoryType::setConstrainer (Constrainer* newConstrainer, bool ownConstrainer)
{
    FactoryType::setConstrainer (newConstrainer, ownConstrainer);
    // The sub-factories only borrow the constrainer. If they took ownership too, the same object
    // would be deleted more than once.
    voiceStartFactory->setConstrainer (newConstrainer, false);
    envelopeFactory->setConstrainer (newConstrainer, false);
    timeVariantFactory->setConstrainer (newConstrainer, false);
}

} // namespace taiv
