#pragma once

#include "codec/brik/BrikArchiver.h"
#include "core/threads/ListenerCalls.h"
#include "pools/Expansion.h"
#include "pools/IntermediateExpansion.h"
#include "pools/SharedPool.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace taiv
{

/** Keeper of the project's expansions: the function that makes one of the
    project's type for a folder, the expansions found below the expansion
    root sorted by name, and the current one. Built with the front end and
    used on the message thread (and the thread restoring the state). */
class ExpansionHandler : public ControlledObject,
                         private brik::BrikArchiver::Listener
{
public:
    /** Told about installs and their messages, on the thread doing them. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The list changed (and maybe the current one); by default as a load. */
        virtual void expansionPackCreated (Expansion* current) { expansionPackLoaded (current); }

        /** The current expansion changed. */
        virtual void expansionPackLoaded (Expansion* current) {}

        virtual void expansionInstallStarted (const juce::File& target, const juce::File& resourceFile, const juce::File& sampleFolder) {}
        virtual void expansionInstalled (Expansion* e) {}
        virtual void logMessage (const juce::String& text, bool critical) {}

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Any thread: an install walks the list on the loading thread while
        panels come and go on the message thread. Removing a listener that
        another thread is telling returns once that call ended. */
    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** The type of a project without expansions: it makes none. */
    struct Disabled
    {
    };

    explicit ExpansionHandler (MainControllerBase* mc);
    ~ExpansionHandler() override;

    /** Expansion (file-based), IntermediateExpansion (packed folders, those
        with "info.zqy", become packed ones; the others stay plain files) or
        Disabled. */
    template <typename ExpansionType>
    void setExpansionType()
    {
        if constexpr (std::is_same_v<ExpansionType, Disabled>)
        {
            creationFunction = [] (const juce::File&) { return std::unique_ptr<Expansion>(); };
            enabled = false;
        }
        else if constexpr (std::is_same_v<ExpansionType, IntermediateExpansion>)
        {
            creationFunction = [this] (const juce::File& folder)
            {
                return IntermediateExpansion::createForFolder (getMainController(), folder);
            };
            enabled = true;
        }
        else
        {
            creationFunction = [this] (const juce::File& folder)
            {
                return std::unique_ptr<Expansion> (new ExpansionType (getMainController(), folder));
            };
            enabled = true;
        }
    }

    /** The project's expansion type setting: "FilesOnly", "Full" (whole
        instruments come packed, so packed folders are read too) or
        "Disabled"; anything else changes no type. The text is kept: the
        full-instrument mode follows it. */
    void setExpansionTypeFromSetting (const juce::String& typeSetting);

    /** The setting last given, the product's own until then. */
    const juce::String& getExpansionTypeSetting() const noexcept { return expansionTypeSetting; }

    /** The exported state of the controller's root chain, which this layer
        cannot build: the layer that can registers it. */
    using DefaultStateExporter = juce::ValueTree (*) (MainControllerBase& mc);
    static void setDefaultStateExporter (DefaultStateExporter exporter);

    bool isEnabled() const noexcept { return enabled; }

    /** "Expansions" in the product data folder (created when missing), or the
        folder its "LinkOSX" names when that is there; a link to a folder that
        is missing is reported and ignored. Kept once it exists. With
        expansions off, that folder's name alone: nothing is made or followed. */
    juce::File getExpansionRootFolder();

    /** Uses this folder as the expansion root while it exists. */
    void setExpansionRootFolder (const juce::File& folder) { expansionRoot = folder; }

    /** Adds the expansions of the valid child folders of the root that are
        not listed yet; true when any was added. A folder whose expansion
        failed is tried once: its failed expansion stays the only one. */
    bool createAvailableExpansions();

    /** A new, initialised expansion for the folder, checked against the
        allowed types; a failed one goes to the uninitialised list (and
        its error is logged). Null without a type. */
    Expansion* createExpansionForFile (const juce::File& folder);

    /** Makes an expansion in an empty child folder of the root; a folder
        elsewhere gets the "Invalid location" message instead. */
    void createNewExpansion (const juce::File& folder);

    /** The types expansions may have; all by default. */
    void setAllowedExpansionTypes (const juce::Array<int>& types) { allowedTypes = types; }
    const juce::Array<int>& getAllowedExpansionTypes() const noexcept { return allowedTypes; }

    /** Handed to the extraction of every later install. */
    void setInstallFullDynamics (bool shouldInstallFullDynamics) noexcept { fullDynamics = shouldInstallFullDynamics; }
    bool isInstallingFullDynamics() const noexcept { return fullDynamics; }

    /** A success becomes "Trying to load a " + type name + " expansion"
        when the expansion's type is not allowed. */
    juce::Result checkAllowedExpansionType (const juce::Result& r, const Expansion& e) const;

    /** The folder an archive installs into: the root joined with its
        "ZqyName", which must be one plain folder name; none otherwise, and
        none for an archive that is no regular file. */
    juce::File getInstallTargetFolder (const juce::File& resourceFile);

    /** Installs the archive on the loading thread (voices killed); false
        without a target. Expansions that are disabled still get the files
        unpacked, but no expansion is made of them. */
    bool installFromResourceFile (const juce::File& resourceFile, const juce::File& sampleFolder);

    /** The install's own progress, written while it extracts. */
    std::atomic<double> totalInstallProgress { 0.0 }, installProgress { 0.0 }, installPartProgress { 0.0 };

    /** A folder holding "expansion_info.xml" or "info.zqy" as a file. */
    static bool isValidExpansionFolder (const juce::File& folder);

    int getNumExpansions() const noexcept { return expansions.size(); }
    Expansion* getExpansion (int index) const noexcept { return expansions[index]; }

    Expansion* getCurrentExpansion() const noexcept { return currentExpansion.get(); }

    /** Nothing when e is current already; otherwise the listeners hear of it,
        at once for a synchronous notification. An expansion made current
        while none was first keeps the root chain's state as the default to
        come back to (full-instrument mode only). */
    void setCurrentExpansion (Expansion* e, juce::NotificationType n = juce::sendNotificationAsync);

    /** Initialises the listed and the failed expansions again; failed ones
        wait in the failed list, those that work again return to the list.
        True when the list changed (the current expansion is then cleared). */
    bool initialiseExpansions();

    /** Takes the expansion out of the list (it lives until the handler goes);
        the current one is cleared first. */
    void unloadExpansion (Expansion* e);

    static juce::var getExpansionNames (const juce::Array<Expansion*>& list);

    /** The first expansion of that name becomes current; an empty name or a
        name no expansion has leaves none current (false for the latter). */
    bool setCurrentExpansionByName (const juce::String& name);

    /** The loaded expansion an "{EXP::name}" text names (case-sensitive), or
        null; always null while expansions are disabled. */
    Expansion* findExpansionForReference (const juce::String& text) const;

    /** The pooled image a reference names: from the pool of the expansion it
        names, else from the project's image pool; an empty handle when it
        cannot be found or read, and then `refusal`, when given, takes why a
        file that is there was not read (empty for one that is missing). Any
        thread but the audio thread. */
    ImagePool::EntryHandle loadImageReference (const PoolHelpers::Reference& r,
                                               PoolHelpers::LoadingType type = PoolHelpers::ReuseOrLoadWeak,
                                               juce::String* refusal = nullptr) const;

    /** As above for a controller that may have no expansion handler: then the
        project's image pool alone answers. */
    static ImagePool::EntryHandle loadImageReference (MainControllerBase* mc, const PoolHelpers::Reference& r,
                                                      PoolHelpers::LoadingType type = PoolHelpers::ReuseOrLoadWeak,
                                                      juce::String* refusal = nullptr);

    /** The expansion whose pools a resource of that reference text comes
        from: the current one in full-instrument mode, else the loaded one the
        text names; null for the project's own pools. */
    static Expansion* getExpansionForResource (MainControllerBase* mc, const juce::String& referenceText);

    /** Those pools: the expansion's, else the project's (null without a controller). */
    static PoolCollection* getPoolCollectionForResource (MainControllerBase* mc, const juce::String& referenceText);

    /** The current expansion, else the project's own file handler. */
    static FileHandlerBase& getCurrentFileHandler (MainControllerBase& mc);

    /** The expansion handler built for that controller, or null; any thread.
        Pools resolve expansion references through it. */
    static ExpansionHandler* getForController (MainControllerBase* mc);

    /** The one keeper of the project's own state in full-instrument mode;
        a new one replaces (and deletes) the old one. */
    void setDefaultHandler (std::unique_ptr<Listener> newDefaultHandler);
    Listener* getDefaultHandler() const noexcept { return defaultHandler.get(); }

    /** Expansions that failed to initialise, with their errors. */
    juce::StringArray getErrors() const { return errors; }

private:
    void logStatusMessage (const juce::String& m) override;
    void logVerboseMessage (const juce::String&) override {}
    void reportCriticalError (const juce::String& m) override;
    void sendLogMessage (const juce::String& text, bool critical);

    /** Calls f on every listener still listed, with the listener lock let
        go; a listener removing itself on another thread waits for its call
        to end instead of being destroyed under it. */
    void callListeners (const std::function<void (Listener&)>& f);
    void runInstall (const juce::File& resourceFile, const juce::File& target, const juce::File& sampleFolder);

    /** One install at a time: one asked while another runs (before the first
        block every thread runs its deferred calls itself) waits in a list
        that the running one goes through before it ends; nobody waits. */
    void runInstallInTurn (const juce::File& resourceFile, const juce::File& target, const juce::File& sampleFolder);
    void sortExpansions();
    void makeCurrent (Expansion* e, juce::NotificationType n, bool noneWasCurrent);
    void keepDefaultState();

    enum PendingKind { NothingPending = 0, CurrentChanged = 1, ListChanged = 2 };
    void raise (PendingKind kind, juce::NotificationType n);
    void deliver();

    struct Notifier : public juce::AsyncUpdater
    {
        explicit Notifier (ExpansionHandler& h) : handler (h) {}
        ~Notifier() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { handler.deliver(); }
        ExpansionHandler& handler;
        std::atomic<int> pending { NothingPending };
        bool enabled = true;
    };

    Notifier notifier { *this };
    std::unique_ptr<Listener> defaultHandler;
    juce::OwnedArray<Expansion> removed;

    std::function<std::unique_ptr<Expansion> (const juce::File&)> creationFunction;
    juce::Array<int> allowedTypes { Expansion::fileBasedType, IntermediateExpansion::intermediateType };
    juce::String expansionTypeSetting;
    struct InstallRequest
    {
        juce::File resourceFile, target, sampleFolder;
    };

    /** Held only around the list and the flag. */
    std::mutex installsLock;
    std::vector<InstallRequest> installsWaiting;
    bool installing = false;

    mutable juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    ListenerCalls calls;
    bool enabled = true;
    std::atomic<bool> fullDynamics { false };
    juce::File expansionRoot;
    juce::OwnedArray<Expansion> expansions, uninitialised;
    juce::WeakReference<Expansion> currentExpansion;
    juce::StringArray errors;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExpansionHandler)
    JUCE_DECLARE_NON_COPYABLE (ExpansionHandler)
};

} // namespace taiv
