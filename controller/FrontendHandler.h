#pragma once

#include "controller/MainController.h"
#include "pools/FileHandlerBase.h"

#include <functional>

namespace taiv
{

/** The plug-in's own project folders below the product data folder (audio
    files, user presets, the linked sample folder), the embedded networks and
    whether the samples the project needs are installed. Lives in the sample
    manager as long as the controller; message thread. */
class FrontendHandler : public FileHandlerBase
{
public:
    explicit FrontendHandler (MainController* mc) : FileHandlerBase (mc), owner (mc) {}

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
        Returns that sample's text, empty when the samples are there. */
    juce::String checkAllSampleReferences();

    /** The check of one map: (controller, map, sample folder, all files below
        it) gives "" when complete, else the missing sample's text. */
    using SampleMapCheck = std::function<juce::String (MainController*, const juce::ValueTree&, const juce::File&,
                                                       const juce::Array<juce::File>&)>;

    /** Replaces the sampler's check (tests); an empty function restores it. */
    void setSampleMapCheck (SampleMapCheck newCheck) { sampleMapCheck = std::move (newCheck); }

    /** Found: processing runs and the samplers preload. Missing: the host
        processor is suspended (under its callback lock). */
    void applySampleState();

private:
    MainController* const owner; // the sampler's check is asked with the whole controller
    juce::ValueTree networks;
    bool samplesFound = true;
    SampleMapCheck sampleMapCheck;
};

} // namespace taiv
