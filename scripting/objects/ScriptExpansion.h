#pragma once

#include "core/ControlledObject.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "pools/ExpansionHandler.h"
#include "scripting/objects/WeakCallbackHolder.h"

namespace taiv
{

/** "Expansion": a script's handle on one expansion of the controller's
    expansion handler, held weakly; every method answers neutrally once the
    expansion object is gone (an unloaded expansion still exists). Data files
    are read and written only inside the expansion's own data folder. Runs on
    the calling script's thread. */
class ScriptExpansionReference : public ConstScriptingObject
{
public:
    ScriptExpansionReference (ProcessorWithScriptingContent* owner, Expansion* e);
    ~ScriptExpansionReference() override;

    juce::Identifier getObjectName() const override;
    bool referenceIsValid() const override { return expansion.get() != nullptr; }
    bool referenceIsGone() const override { return expansion.get() == nullptr; }

    Expansion* getExpansion() const noexcept { return expansion.get(); }

    juce::var getSampleMapList() const;
    juce::var getImageList() const;
    juce::var getAudioFileList() const;
    juce::var getMidiFileList() const;
    juce::var getDataFileList() const;
    juce::var getUserPresetList() const;
    juce::var getProperties() const;

    /** The parsed JSON of a data file; void for a missing file, a folder, text
        that is no JSON or a path that leaves the data folder (reported). */
    juce::var loadDataFile (const juce::String& relativePath) const;

    /** Replaces the data file with the JSON text of data; false when it cannot
        be written or the path leaves the data folder (reported). */
    bool writeDataFile (const juce::String& relativePath, const juce::var& data) const;

    juce::var getRootFolder() const;
    int getExpansionType() const;
    juce::String getWildcardReference (const juce::String& relativePath) const;

    /** Redirects the samples to another folder; false for no File object or
        the folder the samples are in already. */
    bool setSampleFolder (const juce::var& folder) const;
    juce::var getSampleFolder() const;

    /** Rewrites the user presets from the expansion's package; an expansion
        made of plain files has none and answers false, as does one whose
        presets were not all written (the script hears why). */
    bool rebuildUserPresets() const;

    void setAllowDuplicateSamples (bool allow) const;
    void unloadExpansion() const;

    /** The file of relativePath below the kind's sub-folder, or an empty
        file (and a report) when the path would lead outside it: an absolute
        path, a ".." part or a link to elsewhere. */
    juce::File getConfinedFile (const juce::String& relativePath, int subDirectoryKind) const;

private:
    juce::var listReferences (int subDirectoryKind, bool loadFolderFirst, const juce::String& cutBefore = {}) const;

    juce::WeakReference<Expansion> expansion;
};

/** "ExpansionHandler": the script's view of the controller's expansion
    handler: lists, selects, rescans and installs expansions and calls the
    script back for the handler's messages, list changes and installs. The
    calls it makes back are queued on the script thread pool, whatever thread
    the expansion handler told it on. Without an expansion handler (or with
    expansions off) the list is empty and nothing can be chosen. */
class ScriptExpansionHandler : public ConstScriptingObject,
                               public ControlledObject,
                               public ExpansionHandler::Listener
{
public:
    /** Follows one install for the install callback: a report when it starts,
        one every 300 ms while it runs (message thread), one when it ends. */
    class InstallState : public juce::Timer,
                         public ExpansionHandler::Listener
    {
    public:
        enum Status
        {
            Made = -1,
            Started = 0,
            Running = 1,
            Ended = 2
        };

        explicit InstallState (ScriptExpansionHandler& parent);
        ~InstallState() override;

        void timerCallback() override;

        void expansionPackCreated (Expansion*) override {}
        void expansionInstallStarted (const juce::File& target, const juce::File& packageFile, const juce::File& sampleFolder) override;
        void expansionInstalled (Expansion* e) override;

        int getStatus() const noexcept { return status.load(); }

        /** The object the install callback receives: "Status", "Progress",
            "TotalProgress", "SourceFile", "TargetFolder", "SampleFolder",
            "Expansion". */
        juce::var createStatusObject();

    private:
        void report();

        ScriptExpansionHandler& parent;
        std::atomic<int> status { Made };
        juce::File sourceFile, targetFolder, sampleFolder;
        juce::WeakReference<Expansion> expansion;
        ReadWriteSpinLock lock;

        JUCE_DECLARE_WEAK_REFERENCEABLE (InstallState)
    };

    explicit ScriptExpansionHandler (ProcessorWithScriptingContent* owner);
    ~ScriptExpansionHandler() override;

    juce::Identifier getObjectName() const override;

    void setErrorFunction (const juce::var& f);
    void setErrorMessage (const juce::String& message);

    /** One new reference per expansion of the handler, in its order. */
    juce::var getExpansionList();
    juce::var getExpansion (const juce::String& name);
    void setExpansionCallback (const juce::var& f);

    /** A name or an expansion reference; false for any other value. */
    bool setCurrentExpansion (const juce::var& expansionOrName);
    void setInstallFullDynamics (bool shouldInstallFullDynamics);
    bool refreshExpansions();

    /** False for a package that is no File object or names no target; true
        once the install is handed to the loading thread. */
    bool installExpansionFromPackage (const juce::var& packageFile, const juce::var& sampleDirectory);
    void setAllowedExpansionTypes (const juce::var& kinds);
    juce::var getCurrentExpansion();
    void setInstallCallback (const juce::var& f);
    juce::var getExpansionForInstallPackage (const juce::var& packageFile);

    InstallState* getInstallState() const noexcept { return installState.get(); }

    // ExpansionHandler::Listener
    void expansionPackCreated (Expansion* e) override;
    void expansionPackLoaded (Expansion* e) override { expansionPackCreated (e); }
    void logMessage (const juce::String& message, bool isCritical) override;

private:
    ExpansionHandler* getHandler() const;
    juce::var createReference (Expansion* e) const;

    WeakCallbackHolder errorFunction, expansionCallback, installCallback;
    std::unique_ptr<InstallState> installState;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptExpansionHandler)
};

} // namespace taiv
