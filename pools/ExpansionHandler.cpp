/*
 * Turns folders below the expansion root into expansions and tracks which one is current. Each
 * expansion sits in exactly one owning list: working ones in one, failed ones in another, unloaded
 * ones in a third, and repeated initialising moves them between the first two. Changes to the list
 * or the current expansion pass through one pending value, so several quick changes can reach the
 * listeners as a single call. Installs are deferred to the sample loading thread, run one after
 * another, and end by scanning the root again. A process-wide registry leads from a controller to
 * its handler, so static lookups can resolve references and fall back to the project's own pools.
 * An expansion type must be set before anything is created.
 */
#include "pools/ExpansionHandler.h"

#include "core/MainControllerBase.h"
#include "core/ProductInfo.h"
#include "core/dialogs/DialogService.h"
#include "core/threads/KillStateHandler.h"
#include "core/platform/OpenFolder.h"
#include "core/platform/Platform.h"
#include "core/util/Utf8.h"
#include "pools/FileHandlerBase.h"
#include "pools/FullInstrumentExpansion.h"
#include "pools/PoolCollection.h"

#include <limits>
#include <regex>

namespace taiv
{

namespace
{
// Which handler serves which controller: the controller lives in a lower layer
// and does not know its expansions.
struct Registry
{
    // Guards the array below. The pointers are not owned: a handler enters itself in its
    // constructor and leaves in its destructor.
    juce::CriticalSection lock;
    juce::Array<ExpansionHandler*> handlers;
};

Registry& getRegistry()
{
    // Made on first use, so a handler built during static initialisation still finds a working
    // registry.
    static Registry r;
    return r;
}

// Atomic because it is shared by all handlers and may be registered on another thread than the one
// reading it. Null until a layer registers one, and then no default state is kept.
std::atomic<ExpansionHandler::DefaultStateExporter> defaultStateExporter { nullptr };

ImagePool::EntryHandle loadFromProjectImagePool (MainControllerBase* mc, const PoolHelpers::Reference& r,
                                                 PoolHelpers::LoadingType type, juce::String* refusal)
{
    // Cleared before anything can return, so the caller never reads the text of an earlier load as
    // the reason for this one.
    if (refusal != nullptr)
        *refusal = {};

    if (mc == nullptr || ! r.isValid())
        return {};

    auto* pools = mc->getProjectFileHandler().getPoolCollection();
    auto* images = pools != nullptr ? pools->getImagePool() : nullptr;
    return images != nullptr ? images->loadFromReference (r, type, refusal) : ImagePool::EntryHandle();
}
} // namespace

// Only stores the product's type setting and applies nothing: the creation function stays empty,
// and no expansion is made until a type is set.
ExpansionHandler::ExpansionHandler (MainControllerBase* mc)
    : ControlledObject (mc),
      expansionTypeSetting (ProductInfo::expansionType)
{
    auto& r = getRegistry();
    const juce::ScopedLock sl (r.lock);
    r.handlers.add (this);
}

// The order matters. Leaving the registry first stops new lookups from finding a handler that is
// half gone, and the rest then shuts down while the members still exist.
ExpansionHandler::~ExpansionHandler()
{
    {
        auto& r = getRegistry();
        const juce::ScopedLock sl (r.lock);
        r.handlers.removeFirstMatchingValue (this);
    }

    defaultHandler.reset();
    // From here on weak references to this handler give null, so an install still waiting for its
    // thread does nothing when its turn comes.
    masterReference.clear();
    // Disabled before the cancel, so that a change raised from now on cannot queue a new update
    // behind it.
    notifier.enabled = false;
    notifier.cancelPendingUpdate();
    currentExpansion = nullptr;
}

ExpansionHandler* ExpansionHandler::getForController (MainControllerBase* mc)
{
    if (mc == nullptr)
        return nullptr;

    auto& r = getRegistry();
    // Held for the search only. The pointer is used without the lock afterwards, so the caller
    // relies on the handler outliving that use.
    const juce::ScopedLock sl (r.lock);

    for (auto* h : r.handlers)
        if (h->getMainController() == mc)
            return h;

    return nullptr;
}

void ExpansionHandler::addListener (Listener* l)
{
    // Adding a listener twice keeps one entry, so it is still told once per event.
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void ExpansionHandler::removeListener (Listener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);
        listeners.removeAllInstancesOf (l);
        calls.entriesLeft();
    }

    // Waits with the listener lock released: the call being waited for may itself add or remove a
    // listener and would otherwise block on that lock for good.
    calls.waitForCallsOnOtherThreads (l);
}

void ExpansionHandler::setDefaultHandler (std::unique_ptr<Listener> newDefaultHandler)
{
    defaultHandler = std::move (newDefaultHandler);
}

void ExpansionHandler::callListeners (const std::function<void (Listener&)>& f)
{
    // With the lock let go: a listener may run a script's callback, which
    // takes locks that a thread holds while it adds or removes a listener here.
    calls.tellListed (listenerLock, listeners, [&f] (Listener& l, auto&&) { f (l); });
}

Expansion* ExpansionHandler::getExpansionForResource (MainControllerBase* mc, const juce::String& referenceText)
{
    // Asked first, so in full-instrument mode the current expansion answers whatever the text
    // names, even for a text without an expansion prefix.
    if (auto* full = FullInstrumentExpansion::getCurrentFullExpansion (mc))
        return full;

    auto* eh = getForController (mc);
    return eh != nullptr ? eh->findExpansionForReference (referenceText) : nullptr;
}

PoolCollection* ExpansionHandler::getPoolCollectionForResource (MainControllerBase* mc, const juce::String& referenceText)
{
    // The expansion's answer is final: the project's pools are used only when no expansion was
    // found, not when the expansion has no collection.
    if (auto* e = getExpansionForResource (mc, referenceText))
        return e->getPoolCollection();

    return mc != nullptr ? mc->getProjectFileHandler().getPoolCollection() : nullptr;
}

FileHandlerBase& ExpansionHandler::getCurrentFileHandler (MainControllerBase& mc)
{
    // An expansion is itself a file handler, so callers can read subfolders from the result
    // without knowing which of the two they got.
    if (auto* eh = getForController (&mc))
        if (auto* e = eh->getCurrentExpansion())
            return *e;

    return mc.getProjectFileHandler();
}

void ExpansionHandler::setDefaultStateExporter (DefaultStateExporter exporter)
{
    defaultStateExporter = exporter;
}

void ExpansionHandler::setExpansionTypeFromSetting (const juce::String& typeSetting)
{
    // Stored even when no branch below matches. Setting a type replaces the creation function and
    // the enabled flag only; expansions already listed keep the type they were made with.
    expansionTypeSetting = typeSetting;

    if (typeSetting == "FilesOnly")
        setExpansionType<Expansion>();
    else if (typeSetting == "Full")
        setExpansionType<IntermediateExpansion>();
    else if (typeSetting == "Disabled")
        setExpansionType<Disabled>();
}

juce::File ExpansionHandler::getExpansionRootFolder()
{
    // Tested on every call, so a root that was deleted or unmounted is looked up again instead of
    // being returned from memory.
    if (expansionRoot.isDirectory())
        return expansionRoot;

    auto folder = platform::getProductDataFolder().getChildFile ("Expansions");

    // A project without expansions names their folder, but neither makes it
    // nor follows its link (a script's FileSystem, the preset browser ask).
    if (! enabled)
        return folder;

    if (! folder.isDirectory())
        folder.createDirectory();

    // A link is followed only into a folder that is there: one to a missing
    // folder made it, parents and all.
    if (const auto ignored = FileHandlerBase::describeIgnoredRedirect (folder); ignored.isNotEmpty())
    {
        if (auto* mc = getMainController())
            mc->getDebugLogger().logMessage (ignored);

        juce::Logger::writeToLog (ignored);
    }
    else if (const auto linked = FileHandlerBase::getRedirectedFolder (folder); linked != juce::File())
    {
        folder = linked;
    }

    // Reached only with expansions enabled, so the plain name returned while they are off is never
    // remembered as the resolved root.
    expansionRoot = folder;
    return folder;
}

bool ExpansionHandler::isValidExpansionFolder (const juce::File& folder)
{
    return folder.getChildFile ("expansion_info.xml").existsAsFile() || folder.getChildFile ("info.zqy").existsAsFile();
}

bool ExpansionHandler::createAvailableExpansions()
{
    // A project without expansions never looks for their folder.
    if (! creationFunction || ! enabled)
        return false;

    bool added = false;

    // Compares paths without regard to case, so the same folder spelled "Piano" and "piano" does
    // not get a second expansion.
    auto hasRoot = [] (const juce::OwnedArray<Expansion>& list, const juce::File& folder)
    {
        return std::any_of (list.begin(), list.end(), [&folder] (Expansion* e)
        {
            return e->getRootFolder().getFullPathName().equalsIgnoreCase (folder.getFullPathName());
        });
    };

    for (const auto& folder : getExpansionRootFolder().findChildFiles (juce::File::findDirectories, false, "*"))
    {
        // A folder whose expansion failed keeps that one failed expansion.
        if (hasRoot (expansions, folder) || hasRoot (uninitialised, folder) || ! isValidExpansionFolder (folder))
            continue;

        auto* e = createExpansionForFile (folder);

        // A failed expansion also comes back non-null but is already owned by the failed list.
        // Adding it here too would give it two owners, and it would be deleted twice.
        if (e != nullptr && ! uninitialised.contains (e))
        {
            expansions.add (e);
            added = true;
        }
    }

    if (added)
    {
        sortExpansions();

        // An install calls this on the loading thread, where listeners must not be told directly,
        // so only the message thread delivers at once. The instance is asked for without creating
        // one, as creating it here could tie it to the wrong thread.
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        raise (ListChanged, mm != nullptr && mm->isThisTheMessageThread() ? juce::sendNotificationSync : juce::sendNotificationAsync);
    }

    return added;
}

void ExpansionHandler::sortExpansions()
{
    // Stable, so expansions sharing a name keep their relative order and a lookup by name keeps
    // finding the same one. The comparison is case-sensitive: "Zither" comes before "alto".
    std::stable_sort (expansions.begin(), expansions.end(), [] (Expansion* a, Expansion* b) { return a->getName() < b->getName(); });
}

// Ownership depends on the outcome. A working expansion is released to the caller, who must put it
// into the list; a failed one is returned as well but already belongs to the failed list. Callers
// tell them apart by looking in that list.
Expansion* ExpansionHandler::createExpansionForFile (const juce::File& folder)
{
    if (! creationFunction)
        return nullptr;

    auto e = creationFunction (folder);

    if (e == nullptr)
        return nullptr;

    // The type is checked after initialising, so a failure to initialise is reported with its own
    // reason rather than as a type that is not allowed.
    const auto r = checkAllowedExpansionType (e->initialise(), *e);

    if (r.wasOk())
        return e.release();

    // The folder name and colon in front are what a later initialising searches for to replace
    // this entry, so both places must build the prefix alike.
    errors.add (folder.getFileName() + ": " + r.getErrorMessage());
    sendLogMessage (r.getErrorMessage(), false);
    return uninitialised.add (e.release());
}

juce::Result ExpansionHandler::checkAllowedExpansionType (const juce::Result& r, const Expansion& e) const
{
    // An earlier failure passes through unchanged; only a success can be turned into the type
    // error.
    if (r.failed() || allowedTypes.contains (e.getExpansionType()))
        return r;

    return juce::Result::fail ("Trying to load a " + Expansion::getTypeName (e.getExpansionType()) + " expansion");
}

void ExpansionHandler::createNewExpansion (const juce::File& folder)
{
    // A folder that already holds an expansion is left as it is, without a message.
    if (isValidExpansionFolder (folder))
        return;

    // Only direct children are accepted: with the root "Expansions", "Expansions/Piano" passes and
    // "Expansions/Keys/Piano" is refused. The scan for expansions does not look deeper either.
    if (! folder.getParentDirectory().getFullPathName().equalsIgnoreCase (getExpansionRootFolder().getFullPathName()))
    {
        if (auto* mc = getMainController())
            mc->getDialogService().showMessage ("Invalid location", "An expansion must be a child folder of the expansion folder",
                                                DialogService::Error);
        return;
    }

    folder.createDirectory();
    folder.getChildFile (Expansion::infoFileName).create();

    auto* e = createExpansionForFile (folder);

    if (e != nullptr && ! uninitialised.contains (e))
    {
        expansions.add (e);
        raise (ListChanged, juce::sendNotificationAsync);
    }
}

// Reads only the start of the package and unpacks nothing: a begin marker, JSON text closed by a
// zero byte, then an end marker. Whatever deviates from this gives an empty file, which the caller
// takes as a refusal.
juce::File ExpansionHandler::getInstallTargetFolder (const juce::File& resourceFile)
{
    // The size limit passed below is the largest possible, so large packages are accepted and only
    // the kind of file is tested.
    std::unique_ptr<platform::RegularFileStream> stream;

    // A device or a pipe in a package's place is never read (nor installed):
    // its read would not end.
    if (platform::openRegularFile (resourceFile, std::numeric_limits<juce::int64>::max(), stream).failed())
        return {};

    auto& in = *stream;

    if (in.readInt() != brik::BrikArchiver::BeginMetadata)
        return {};

    juce::MemoryOutputStream text;

    // The metadata is a short JSON object; a text without its end is refused.
    for (int i = 0; i < 65536; ++i)
    {
        // Tested before each read, because a juce stream delivers 0 past its end and a file cut
        // short would look like a properly closed text.
        if (in.isExhausted())
            return {};

        const auto c = in.readByte();

        if (c == 0)
            break;

        text.writeByte (c);
    }

    // Also catches text longer than the loop allows: no zero byte was met, so the next four bytes
    // are more text instead of the marker.
    if (in.readInt() != brik::BrikArchiver::EndMetadata)
        return {};

    // The package's bytes: text only when they are well-formed UTF-8.
    juce::String metadataText;

    if (! utf8::toString (text.getData(), text.getDataSize(), metadataText))
        return {};

    juce::var metadata;

    if (const auto r = utf8::parseJson (metadataText, metadata); r.failed())
    {
        reportCriticalError (resourceFile.getFullPathName().quoted() + ": its metadata is not read: " + r.getErrorMessage());
        return {};
    }

    // A missing property becomes an empty string and is refused like one. "Grand Piano" passes,
    // while "..", "Keys/Piano", "C:" and " Piano" with its leading space do not.
    const auto name = metadata.getProperty ("ZqyName", {}).toString();

    // One plain folder name: nothing that climbs out of the root or names
    // another place.
    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf ("/\\:") || name.trim() != name)
        return {};

    return getExpansionRootFolder().getChildFile (name);
}

bool ExpansionHandler::installFromResourceFile (const juce::File& resourceFile, const juce::File& sampleFolder)
{
    // Worked out before anything is queued, so an unusable package is answered with false right
    // away. True only says that the install was handed over, not that it succeeded.
    const auto target = getInstallTargetFolder (resourceFile);

    if (target == juce::File())
        return false;

    auto* mc = getMainController();

    if (mc == nullptr)
        return false;

    // The deferred call may run after the handler is gone, so it holds a weak reference, and
    // copies of the files instead of references to the arguments.
    juce::WeakReference<ExpansionHandler> self (this);

    mc->getKillStateHandler().deferToThread (mc->getMainSynthChain(), [self, resourceFile, target, sampleFolder] (Processor*)
    {
        if (auto* h = self.get())
            h->runInstallInTurn (resourceFile, target, sampleFolder);

        return SafeFunctionCall::Done;
    }, MainControllerBase::KillStateHandler::SampleLoadingThread);

    return true;
}

void ExpansionHandler::runInstallInTurn (const juce::File& resourceFile, const juce::File& target, const juce::File& sampleFolder)
{
    InstallRequest request { resourceFile, target, sampleFolder };

    {
        const std::lock_guard<std::mutex> sl (installsLock);

        // Also covers a listener that asks for another install from within a running one: it is
        // queued here instead of unpacking inside the first.
        if (installing)
        {
            installsWaiting.push_back (std::move (request));
            return;
        }

        installing = true;
    }

    for (;;)
    {
        // Runs without the lock, so others can queue meanwhile. If B and then C are asked for
        // during A, this same thread installs A, B and C in that order.
        runInstall (request.resourceFile, request.target, request.sampleFolder);

        const std::lock_guard<std::mutex> sl (installsLock);

        // The empty test and the clearing of the flag share one lock. A request arriving at this
        // moment is therefore either seen by this loop or finds the flag cleared and starts its
        // own; none is left waiting in the list.
        if (installsWaiting.empty())
        {
            installing = false;
            return;
        }

        request = std::move (installsWaiting.front());
        installsWaiting.erase (installsWaiting.begin());
    }
}

void ExpansionHandler::runInstall (const juce::File& resourceFile, const juce::File& target, const juce::File& sampleFolder)
{
    target.getChildFile ("Samples").createDirectory();

    const auto samples = target.getChildFile ("Samples");
    const auto ownSamples = getMainController()->getProjectFileHandler().getSubDirectory (FileHandlerBase::Samples);
    const auto same = [] (const juce::File& a, const juce::File& b) { return a.getFullPathName().equalsIgnoreCase (b.getFullPathName()); };

    // Samples stored elsewhere are reached through a link written into the expansion's "Samples"
    // folder. For the expansion root or the project's own sample folder no link is kept, and one
    // from an earlier install is deleted.
    if (! same (sampleFolder, getExpansionRootFolder()) && ! same (sampleFolder, ownSamples))
        FileHandlerBase::writeRedirectFile (samples, sampleFolder);
    else
        samples.getChildFile ("LinkOSX").deleteFile();

    callListeners ([&] (Listener& l) { l.expansionInstallStarted (target, resourceFile, sampleFolder); });

    // Set back so that a progress display does not start with the end value of the previous
    // install.
    installProgress = 0.0;
    totalInstallProgress = 0.0;
    getMainController()->setSamplePreloadProgress (0.0);

    // The header is moved from the folder it was written into to the folder
    // opened here, whatever takes either path meanwhile (a sync client, a
    // second script): never read from or put where a link swapped in leads.
    platform::OpenFolder samplesOpened, targetOpened;

    // One another extraction made meanwhile is as good.
    if (! sampleFolder.isDirectory() && ! sampleFolder.createDirectory() && ! sampleFolder.isDirectory())
        logStatusMessage ("Can't create target directory");

    // Opened only after both folders were created, and before the extraction, which writes through
    // the opened sample folder.
    platform::OpenFolder::open (sampleFolder, samplesOpened);
    platform::OpenFolder::open (target, targetOpened);

    // The archiver reports to this object, so its status texts and errors reach the listeners
    // through the log methods below.
    brik::BrikArchiver archiver (this);
    brik::BrikArchiver::DecompressData d;
    d.option = brik::BrikArchiver::ForceOverwrite;
    // Read once per install: changing the option during an extraction affects the next one.
    d.normalise = fullDynamics.load();
    d.sourceFile = resourceFile;
    d.targetDirectory = sampleFolder;
    d.targetFolder = &samplesOpened;
    d.progress = &installProgress;
    d.partProgress = &installPartProgress;
    d.totalProgress = &totalInstallProgress;
    const bool complete = archiver.extractSampleData (d);
    getMainController()->setSamplePreloadProgress (installProgress.load());

    // A move across file systems is written there first: one cut off
    // earlier left its file beside the metadata.
    targetOpened.removeLeftovers();

    // A damaged package must not replace the metadata of an installed
    // expansion with a header it may not even hold whole. The old metadata
    // stays until the new one is whole in its place.
    if (! complete)
        samplesOpened.removeFile ("header.dat");
    else if (samplesOpened.moveFile ("header.dat", targetOpened, Expansion::archiveInfoFileName).failed())
        sendLogMessage ("Can't override expansion metadata file", false);
    else
        createAvailableExpansions();

    // Needed besides the scan above, which skips folders already known. Reinstalling over an
    // expansion that had failed brings it back to the list here, and one already listed reads its
    // new metadata.
    initialiseExpansions();

    Expansion* installed = nullptr;

    // Searched by folder, because the scan does not say which expansion it added and the expansion
    // may have been listed before.
    for (auto* e : expansions)
    {
        if (same (e->getRootFolder(), target))
        {
            installed = e;
            break;
        }
    }

    if (installed != nullptr)
        installed->initialise();

    // Sent after failed installs too, so each start is followed by an end. The pointer is null
    // when no listed expansion has the target folder, as when expansions are disabled.
    callListeners ([installed] (Listener& l) { l.expansionInstalled (installed); });
}

void ExpansionHandler::logStatusMessage (const juce::String& m)
{
    if (auto* mc = getMainController())
    {
        mc->setSamplePreloadMessage (m);
        mc->setSamplePreloadProgress (installProgress.load());
    }

    sendLogMessage (m, false);
}

void ExpansionHandler::reportCriticalError (const juce::String& m) { sendLogMessage (m, true); }

void ExpansionHandler::sendLogMessage (const juce::String& text, bool critical)
{
    callListeners ([&] (Listener& l) { l.logMessage (text, critical); });
}

// Records the strongest kind not yet delivered and then delivers now or later. A list change (2)
// outranks a change of the current expansion (1), since its callback passes the current expansion
// as well.
void ExpansionHandler::raise (PendingKind kind, juce::NotificationType n)
{
    if (! notifier.enabled)
        return;

    auto old = notifier.pending.load();

    // Only ever raises the value: with 2 pending, a raise of 1 leaves it alone. A failed exchange
    // reloads the old value, so a stronger kind set by another thread in between ends the loop.
    while (old < kind && ! notifier.pending.compare_exchange_weak (old, kind))
    {
    }

    // A synchronous delivery empties the pending value, so an update queued earlier finds nothing
    // and stays silent. With any other notification type the kind just stays recorded until the
    // next delivery.
    if (n == juce::sendNotificationSync)
        deliver();
    else if (n == juce::sendNotificationAsync)
        notifier.triggerAsyncUpdate();
}

void ExpansionHandler::deliver()
{
    const auto kind = notifier.pending.exchange (NothingPending);

    if (kind == NothingPending)
        return;

    // Read at delivery, not when the change was raised: after two quick switches the listeners
    // hear once, with the latest expansion.
    auto* current = currentExpansion.get();

    callListeners ([kind, current] (Listener& l)
    {
        if (kind == CurrentChanged)
            l.expansionPackLoaded (current);
        else
            l.expansionPackCreated (current);
    });
}

void ExpansionHandler::setCurrentExpansion (Expansion* e, juce::NotificationType n)
{
    makeCurrent (e, n, currentExpansion.get() == nullptr);
}

void ExpansionHandler::makeCurrent (Expansion* e, juce::NotificationType n, bool noneWasCurrent)
{
    if (currentExpansion.get() == e)
        return;

    // Must happen before the switch is announced, while the chain still holds the project's own
    // state. Clearing the current expansion, or going from one to another, takes no new default.
    if (e != nullptr && noneWasCurrent)
        keepDefaultState();

    currentExpansion = e;
    raise (CurrentChanged, n);
}

void ExpansionHandler::keepDefaultState()
{
    auto* mc = getMainController();
    // Loaded once, so the null test and the call below use the same function even if another is
    // registered meanwhile.
    auto* exporter = defaultStateExporter.load();

    // Exporting the whole chain costs: only the full-instrument mode keeps it.
    if (mc == nullptr || exporter == nullptr || ! FullInstrumentExpansion::isFullExpansionTypeSet (expansionTypeSetting))
        return;

    FullInstrumentExpansion::setNewDefault (mc, exporter (*mc));
}

bool ExpansionHandler::setCurrentExpansionByName (const juce::String& name)
{
    if (currentExpansion.get() != nullptr && name.isEmpty())
    {
        currentExpansion = nullptr;
        raise (CurrentChanged, juce::sendNotificationAsync);
        return true;
    }

    // A switch from one expansion to another keeps the default it has: the
    // state loaded now is the other expansion's, not the project's.
    const bool noneWasCurrent = currentExpansion.get() == nullptr;
    // Cleared directly, without an announcement, so that choosing the expansion that is already
    // current gets past the equality test in makeCurrent and is announced again.
    currentExpansion = nullptr;

    for (auto* e : expansions)
    {
        if (e->getName() == name)
        {
            makeCurrent (e, juce::sendNotificationAsync, noneWasCurrent);
            return true;
        }
    }

    return false;
}

bool ExpansionHandler::initialiseExpansions()
{
    bool movedOut = false, movedBack = false;

    // The index moves on only for expansions that stay; after a removal the next one has slid into
    // the same place.
    for (int i = 0; i < expansions.size();)
    {
        auto* e = expansions[i];
        const auto r = checkAllowedExpansionType (e->initialise(), *e);

        if (r.wasOk())
        {
            ++i;
            continue;
        }

        errors.add (e->getRootFolder().getFileName() + ": " + r.getErrorMessage());
        uninitialised.add (expansions.removeAndReturn (i));
        movedOut = true;
    }

    // Includes those the first loop has just moved here, so an expansion that failed there gets a
    // second try in the same call and can return at once.
    for (int i = 0; i < uninitialised.size();)
    {
        auto* e = uninitialised[i];
        const auto r = checkAllowedExpansionType (e->initialise(), *e);
        const auto prefix = e->getRootFolder().getFileName() + ": ";

        // Drops the older errors of this folder, so each failure is listed once with its latest
        // reason. Runs backwards because removing an entry shifts those behind it.
        for (int j = errors.size(); --j >= 0;)
            if (errors[j].startsWith (prefix))
                errors.remove (j);

        if (r.failed())
        {
            errors.add (prefix + r.getErrorMessage());
            sendLogMessage (r.getErrorMessage(), false);
            ++i;
            continue;
        }

        expansions.add (uninitialised.removeAndReturn (i));
        movedBack = true;
    }

    // If the current expansion is cleared below as well, the list change stays the pending kind
    // and the listeners normally get one call, with no current expansion.
    if (movedBack)
    {
        sortExpansions();
        raise (ListChanged, juce::sendNotificationAsync);
    }

    if (movedBack || movedOut)
    {
        setCurrentExpansion (nullptr, juce::sendNotificationAsync);
        return true;
    }

    return false;
}

void ExpansionHandler::unloadExpansion (Expansion* e)
{
    const int index = expansions.indexOf (e);

    if (index < 0)
        return;

    // Done while the expansion is still listed, and at once on the message thread, so listeners
    // can let go of it before it leaves the list.
    if (currentExpansion.get() == e)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        const bool onMessageThread = mm != nullptr && mm->isThisTheMessageThread();
        setCurrentExpansion (nullptr, onMessageThread ? juce::sendNotificationSync : juce::sendNotificationAsync);
    }

    // Moved rather than deleted: pointers that others still hold stay valid until the handler is
    // destroyed.
    removed.add (expansions.removeAndReturn (index));
}

juce::var ExpansionHandler::getExpansionNames (const juce::Array<Expansion*>& list)
{
    juce::Array<juce::var> names;

    // A null entry gives an empty name instead of being skipped, so positions match those in the
    // list.
    for (auto* e : list)
        names.add (e != nullptr ? e->getName() : juce::String());

    return names;
}

Expansion* ExpansionHandler::findExpansionForReference (const juce::String& text) const
{
    if (! enabled || ! text.startsWith ("{EXP::"))
        return nullptr;

    // Greedy up to the last "}": a "}" in the path joins the name and matches nothing.
    static const std::regex pattern (R"(^\{EXP::(.*)\})");
    // Kept in a variable of its own because the match refers into this string. "{EXP::Piano}a.png"
    // yields "Piano"; "{EXP::Piano}a}b.png" yields "Piano}a".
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
                                                           PoolHelpers::LoadingType type, juce::String* refusal) const
{
    // A reference whose expansion is not loaded, or has no image pool, goes on to the project's
    // pool. Once an expansion's pool is asked, its answer stands, even an empty handle.
    if (r.getMode() == PoolHelpers::Reference::ExpansionFolder)
        if (auto* e = findExpansionForReference (r.getReferenceString()))
            if (auto* pools = e->getPoolCollection(); pools != nullptr && pools->getImagePool() != nullptr)
                return pools->getImagePool()->loadFromReference (r, type, refusal);

    return loadFromProjectImagePool (getMainController(), r, type, refusal);
}

ImagePool::EntryHandle ExpansionHandler::loadImageReference (MainControllerBase* mc, const PoolHelpers::Reference& r,
                                                           PoolHelpers::LoadingType type, juce::String* refusal)
{
    if (auto* eh = getForController (mc))
        return eh->loadImageReference (r, type, refusal);

    return loadFromProjectImagePool (mc, r, type, refusal);
}

} // namespace taiv
