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

    bool areSamplesFound() const noexcept { return samplesFound; }
    void setAllSamplesFound (bool found) noexcept { samplesFound = found; }

    /** Loads the embedded sample maps and asks the sampler's check of each:
        one complete map (or none at all) is enough; otherwise the flag clears
        and the overlay shows the missing sample of the later map (state 10).
        onChecked gets that sample's text, empty when the samples are there.
        The check of a map that names samples needs every file below the
        sample folder: that walk runs on a thread of its own, and the check
        ends later, on the message thread. Without such a map nothing is
        walked and the check ends before this returns. A check asked for
        while one waits for its walk takes its place. Message thread. */
    void checkAllSampleReferences (std::function<void (const juce::String& missing)> onChecked = {});

    /** Whether a check waits for the walk of the sample folder. */
    bool isCheckingSamples() const noexcept { return pending != nullptr; }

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

    /** Every file below the folder, links followed but never round a cycle. */
    static juce::Array<juce::File> walkSampleFolder (const juce::File& sampleFolder);

    /** Found: processing runs and the samplers preload. Missing: the host
        processor is suspended (under its callback lock). While a check waits
        for its walk, processing stays suspended and the state applies when
        the check ends. */
    void applySampleState();

private:
    class FolderWalk;

    /** The rest of the check, with the files below the sample folder. */
    void finishCheck (const juce::File& sampleFolder, const juce::Array<juce::File>& allFiles,
                      const std::function<void (const juce::String&)>& onChecked);

    void walkEnded (int walkId, const juce::Array<juce::File>& allFiles);

    MainController* const owner; // the sampler's check is asked with the whole controller
    juce::ValueTree networks;
    bool samplesFound = true;
    SampleMapCheck sampleMapCheck;
    SampleFolderWalk sampleFolderWalk;

    // The walk a check waits for, and those that have ended or were replaced.
    std::unique_ptr<FolderWalk> pending;
    std::vector<std::unique_ptr<FolderWalk>> done;
    int numWalks = 0;
    bool applyWhenChecked = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FrontendHandler)
};

} // namespace taiv
