/*
 * Decides by the expansion type setting whether the current expansion stands for the whole
 * instrument, and brings the project's own state back once it is cleared. The overloads that take
 * a controller look the setting up through settingOf and pass it on. setNewDefault gives the
 * expansion handler a DefaultHandler, which listens for expansion changes: a loaded expansion
 * marks the default as replaced, and a cleared one queues its reload.
 */
#include "pools/FullInstrumentExpansion.h"

#include "core/MainControllerBase.h"
#include "core/ProductInfo.h"
#include "core/threads/KillStateHandler.h"

namespace taiv
{

namespace
{
// The handler's setting, which the front end gives it; the product's own
// for a controller without one.
juce::String settingOf (MainControllerBase* mc)
{
    auto* eh = ExpansionHandler::getForController (mc);
    return eh != nullptr ? eh->getExpansionTypeSetting() : juce::String (ProductInfo::expansionType);
}
} // namespace

bool FullInstrumentExpansion::isFullExpansionTypeSet (const juce::String& expansionTypeSetting)
{
    return expansionTypeSetting == "Full";
}

bool FullInstrumentExpansion::isFullExpansionTypeSet()
{
    return isFullExpansionTypeSet (ProductInfo::expansionType);
}

bool FullInstrumentExpansion::isFullExpansionTypeSet (MainControllerBase* mc)
{
    return isFullExpansionTypeSet (settingOf (mc));
}

Expansion* FullInstrumentExpansion::getCurrentFullExpansion (MainControllerBase* mc)
{
    return getCurrentFullExpansion (mc, settingOf (mc));
}

Expansion* FullInstrumentExpansion::getCurrentFullExpansion (MainControllerBase* mc, const juce::String& setting)
{
    // The mode is checked first, so outside "Full" even a selected expansion gives null and
    // references keep the project prefix.
    if (! isFullExpansionTypeSet (setting))
        return nullptr;

    auto* eh = ExpansionHandler::getForController (mc);
    return eh != nullptr ? eh->getCurrentExpansion() : nullptr;
}

juce::String FullInstrumentExpansion::getReferencePrefix (MainControllerBase* mc)
{
    return getReferencePrefix (mc, settingOf (mc));
}

juce::String FullInstrumentExpansion::getReferencePrefix (MainControllerBase* mc, const juce::String& setting)
{
    if (auto* e = getCurrentFullExpansion (mc, setting))
        return e->getWildcard();

    return "{PROJECT_FOLDER}";
}

void FullInstrumentExpansion::setNewDefault (MainControllerBase* mc, const juce::ValueTree& defaultState)
{
    if (! isFullExpansionTypeSet (settingOf (mc)))
        return;

    // A ValueTree shares its data between handles, so only a deep copy keeps later edits of the
    // caller's tree out of the default. Nothing is loaded here: loaded starts as true, taking the
    // project's state as already in place.
    if (auto* eh = ExpansionHandler::getForController (mc))
        eh->setDefaultHandler (std::make_unique<DefaultHandler> (mc, defaultState.createCopy()));
}

//==============================================================================
FullInstrumentExpansion::DefaultHandler::DefaultHandler (MainControllerBase* mc, const juce::ValueTree& state)
    : ControlledObject (mc),
      defaultState (state)
{
    if (auto* eh = ExpansionHandler::getForController (mc))
        eh->addListener (this);
}

FullInstrumentExpansion::DefaultHandler::~DefaultHandler()
{
    if (auto* eh = ExpansionHandler::getForController (getMainController()))
        eh->removeListener (this);

    // Turns the weak references held by queued loads null, so they no longer touch this object.
    masterReference.clear();
}

void FullInstrumentExpansion::DefaultHandler::expansionPackLoaded (Expansion* e)
{
    if (e != nullptr)
    {
        loaded = false;
        return;
    }

    // Clearing without an expansion loaded since the last restore needs no reload.
    if (loaded.load())
        return;

    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    // The load gets its own tree, so defaultState stays unchanged for the next restore.
    const auto copy = defaultState.createCopy();
    juce::WeakReference<DefaultHandler> self (this);

    mc->getKillStateHandler().deferToThread (mc->getMainSynthChain(), [self, copy, mc] (Processor*)
    {
        // This handler may have been replaced while the call waited. The load below needs only
        // copy and mc, so it runs either way. The flag is atomic because it is set on the loading
        // thread.
        if (auto* h = self.get())
            h->loaded = true;

        mc->loadPresetInternal (copy);
        return SafeFunctionCall::Done;
    }, MainControllerBase::KillStateHandler::SampleLoadingThread);
}

} // namespace taiv
