#include "pools/ExpansionHandler.h"

#include "core/MainControllerBase.h"
#include "core/platform/Platform.h"
#include "pools/FileHandlerBase.h"
#include "pools/PoolCollection.h"

#include <regex>

namespace taiv
{

namespace
{
// Which handler serves which controller: the controller lives in a lower layer
// and does not know its expansions.
struct Registry
{
    juce::CriticalSection lock;
    juce::Array<ExpansionHandler*> handlers;
};

Registry& getRegistry()
{
    static Registry r;
    return r;
}

ImagePool::EntryHandle loadFromProjectImagePool (MainControllerBase* mc, const PoolHelpers::Reference& r,
                                                 PoolHelpers::LoadingType type)
{
    if (mc == nullptr || ! r.isValid())
        return {};

    auto* pools = mc->getProjectFileHandler().getPoolCollection();
    auto* images = pools != nullptr ? pools->getImagePool() : nullptr;
    return images != nullptr ? images->loadFromReference (r, type) : ImagePool::EntryHandle();
}
} // namespace

ExpansionHandler::ExpansionHandler (MainControllerBase* mc)
    : ControlledObject (mc)
{
    auto& r = getRegistry();
    const juce::ScopedLock sl (r.lock);
    r.handlers.add (this);
}

ExpansionHandler::~ExpansionHandler()
{
    {
        auto& r = getRegistry();
        const juce::ScopedLock sl (r.lock);
        r.handlers.removeFirstMatchingValue (this);
    }

    currentExpansion = nullptr;
}

ExpansionHandler* ExpansionHandler::getForController (MainControllerBase* mc)
{
    if (mc == nullptr)
        return nullptr;

    auto& r = getRegistry();
    const juce::ScopedLock sl (r.lock);

    for (auto* h : r.handlers)
        if (h->getMainController() == mc)
            return h;

    return nullptr;
}

void ExpansionHandler::setExpansionTypeFromSetting (const juce::String& typeSetting)
{
    if (typeSetting == "FilesOnly")
        setExpansionType<Expansion>();
    else if (typeSetting == "Disabled")
        setExpansionType<Disabled>();
}

juce::File ExpansionHandler::getExpansionRootFolder()
{
    if (expansionRoot.isDirectory())
        return expansionRoot;

    auto folder = platform::getProductDataFolder().getChildFile ("Expansions");

    if (! folder.isDirectory())
        folder.createDirectory();

    if (const auto linked = FileHandlerBase::getRedirectedFolder (folder); linked != juce::File())
        folder = linked;

    if (! folder.isDirectory())
        folder.createDirectory();

    expansionRoot = folder;
    return folder;
}

bool ExpansionHandler::isValidExpansionFolder (const juce::File& folder)
{
    return folder.getChildFile ("expansion_info.xml").existsAsFile() || folder.getChildFile ("info.zqy").existsAsFile();
}

bool ExpansionHandler::createAvailableExpansions()
{
    if (! creationFunction)
        return false;

    bool added = false;

    for (const auto& folder : getExpansionRootFolder().findChildFiles (juce::File::findDirectories, false, "*"))
    {
        const auto listed = std::any_of (expansions.begin(), expansions.end(), [&folder] (Expansion* e)
        {
            return e->getRootFolder().getFullPathName().equalsIgnoreCase (folder.getFullPathName());
        });

        if (listed || ! isValidExpansionFolder (folder))
            continue;

        auto e = creationFunction (folder);

        if (e == nullptr)
            continue;

        const auto r = e->initialise();

        if (r.failed())
        {
            errors.add (folder.getFileName() + ": " + r.getErrorMessage());
            uninitialised.add (e.release());
            continue;
        }

        expansions.add (e.release());
        added = true;
    }

    if (added)
        std::sort (expansions.begin(), expansions.end(), [] (Expansion* a, Expansion* b) { return a->getName() < b->getName(); });

    return added;
}

void ExpansionHandler::setCurrentExpansion (Expansion* e)
{
    currentExpansion = e;
}

bool ExpansionHandler::setCurrentExpansionByName (const juce::String& name)
{
    currentExpansion = nullptr;

    if (name.isEmpty())
        return true;

    for (auto* e : expansions)
    {
        if (e->getName() == name)
        {
            setCurrentExpansion (e);
            return true;
        }
    }

    return false;
}

Expansion* ExpansionHandler::findExpansionForReference (const juce::String& text) const
{
    if (! enabled || ! text.startsWith ("{EXP::"))
        return nullptr;

    // Greedy up to the last "}": a "}" in the path joins the name and matches nothing.
    static const std::regex pattern (R"(^\{EXP::(.*)\})");
    const auto s = text.toStdString();
    std::smatch match;

    if (! std::regex_search (s, match, pattern) || match.size() != 2)
        return nullptr;

    const auto name = juce::String (match[1].str());

    if (name.isEmpty())
        return nullptr;

    for (auto* e : expansions)
        if (e->getName() == name)
            return e;

    return nullptr;
}

ImagePool::EntryHandle ExpansionHandler::loadImageReference (const PoolHelpers::Reference& r,
                                                           PoolHelpers::LoadingType type) const
{
    if (r.getMode() == PoolHelpers::Reference::ExpansionFolder)
        if (auto* e = findExpansionForReference (r.getReferenceString()))
            if (auto* pools = e->getPoolCollection(); pools != nullptr && pools->getImagePool() != nullptr)
                return pools->getImagePool()->loadFromReference (r, type);

    return loadFromProjectImagePool (getMainController(), r, type);
}

ImagePool::EntryHandle ExpansionHandler::loadImageReference (MainControllerBase* mc, const PoolHelpers::Reference& r,
                                                           PoolHelpers::LoadingType type)
{
    if (auto* eh = getForController (mc))
        return eh->loadImageReference (r, type);

    return loadFromProjectImagePool (mc, r, type);
}

} // namespace taiv
