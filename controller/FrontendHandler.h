#pragma once

#include "controller/MainController.h"
#include "pools/FileHandlerBase.h"

#include <functional>
#include <memory>
#include <vector>

namespace taiv
{

/** The plug-in's own project folders below the product data folder (audio
    files, user presets, the linked sample folder), the embedded networks and
    whether the samples the project needs are installed. Lives in the sample
    manager as long as the controller; message thread, but for the walk of
    the sample folder, which has a thread of its own. */
class FrontendHandler : public FileHandlerBase
{
public:
    explicit FrontendHandler (MainController* mc);
    ~FrontendHandler() override;

    juce::File getSubDirectory (SubDirectories kind) const override;

    /** The first embedded network whose "ID" is networkId; empty when none. */
    juce::ValueTree getEmbeddedNetwork (const juce::String& networkId) override;

    /** The product data folder. */
    juce::File getRootFolder() const override;

    void setNetworks (const juce::ValueTree& networksTree) { networks = networksTree; }

    /** True once a check found the samples or the user or the installer said
        they are there; false while a check waits for its walk, for nothing is
        known then (a plug-in closed meanwhile notes them as not found, and
        the next start checks again). */
    bool areSamplesFound() const noexcept { return samplesFound && ! isCheckingSamples(); }

    /** The word of the user (ignore) or of the installer. That the samples
        are there ends a check waiting for its walk at once: its callers are
        answered "", and no older walk's answer replaces the word. */
    void setAllSamplesFound (bool found);

    /** Loads the embedded sample maps and asks the sampler's check of each:
        one complete map (or none at all) is enough; otherwise the flag clears
        and the overlay shows the missing sample of the later map (state 10).
        onChecked gets that sample's text, empty when the samples are there.
        The check of a map that names samples needs every file below the
        sample folder: that walk runs on a thread of its own, and the check
        ends later, on the message thread. Without such a map nothing is
        walked and the check ends before this returns. Every caller is
        answered once, unless the handler goes first: a check asked for while
        one walks the same folder joins it; one for another folder waits and
        runs once that walk has ended (so do the checks asked for meanwhile,
        as one). Asked on another thread, the check is handed to the message
        thread. */
    void checkAllSampleReferences (std::function<void (const juce::String& missing)> onChecked = {});

    /** Whether a check waits for the walk of the sample folder. Message thread. */
    bool isCheckingSamples() const noexcept { return running != nullptr; }

    /** The check of one map: (controller, map, sample folder, all files below
        it) gives "" when complete, else the missing sample's text. */
    using SampleMapCheck = std::function<juce::String (MainController*, const juce::ValueTree&, const juce::File&,
                                                       const juce::Array<juce::File>&)>;

    /** Replaces the sampler's check (tests); an empty function restores it. */
    void setSampleMapCheck (SampleMapCheck newCheck) { sampleMapCheck = std::move (newCheck); }

    /** The walk of the sample folder: every file below it. It runs on the
        walk's thread and ends early once that thread should exit. */
    using SampleFolderWalk = std::function<juce::Array<juce::File> (const juce::File& sampleFolder)>;

    /** Replaces the walk (tests: where and how often it runs); an empty
        function restores it. */
    void setSampleFolderWalk (SampleFolderWalk newWalk) { sampleFolderWalk = std::move (newWalk); }

    /** Starts a thread that runs the function; false when none could start.
        The thread must be a juce::Thread (the walk asks it whether to exit). */
    using ThreadStarter = std::function<bool (std::function<void()> run)>;

    /** Replaces launchThread for the walk (tests); an empty function restores it. */
    void setWalkThreadStarter (ThreadStarter newStarter) { threadStarter = std::move (newStarter); }

    /** Every file below the folder. Each folder is entered once, by its real
        path, and a link is followed only to a folder inside the root: a link
        to the root under another name, or out of it, walked the disk round.
        Folders reached without a link come first, so their files keep their
        own paths. */
    static juce::Array<juce::File> walkSampleFolder (const juce::File& sampleFolder);

    /** Found: processing runs and the samplers preload. Missing: the host
        processor is held off. While a check waits for its walk, processing
        is held off as well and the state applies when the check ends. Each
        is a reason of its own (MainControllerBase::ProcessingHold). */
    void applySampleState();

    /** How long the handler's end waits for a walk to stop: a walk held in
        the kernel (a folder on a lost network) is left to end on its own. */
    static constexpr int walkStopTimeoutMs = 2000;

private:
    struct Walk;
    using Callers = std::vector<std::function<void (const juce::String&)>>;

    /** Starts a check for these callers: ends it at once or starts its walk. */
    void startCheck (Callers callers);

    /** The maps' answer for the files below the sample folder. */
    juce::String findMissingSample (const juce::File& sampleFolder, const juce::Array<juce::File>& allFiles);

    /** Settles the flag and the overlay with the answer, applies the state
        if asked meanwhile, then answers the callers. */
    void finishCheck (const juce::String& missing, Callers callers);

    void walkEnded (const Walk& walk, const juce::Array<juce::File>& allFiles);

    MainController* const owner; // the sampler's check is asked with the whole controller
    juce::ValueTree networks;
    bool samplesFound = true;
    SampleMapCheck sampleMapCheck;
    SampleFolderWalk sampleFolderWalk;
    ThreadStarter threadStarter;

    // Message thread: the walk a check waits for and its callers; the callers
    // of checks asked for meanwhile for another folder; every walk whose
    // thread may still run (stopped and waited for, within bounds, at the end).
    std::shared_ptr<Walk> running;
    Callers runningCallers, queuedCallers;
    bool checkQueued = false;
    std::vector<std::shared_ptr<Walk>> walks;
    bool applyWhenChecked = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FrontendHandler)

    // Made with the handler: a check asked for on another thread copies it,
    // and never makes the first reference there.
    const juce::WeakReference<FrontendHandler> selfReference { this };
};

} // namespace taiv
