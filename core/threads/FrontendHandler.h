#pragma once

#include "core/threads/FileHandlerBase.h"

namespace taiv
{

/** The plug-in's own project folders below the product data folder (audio
    files, user presets, the linked sample folder), the embedded networks and
    whether the samples the project needs are installed. Lives in the sample
    manager as long as the controller; message thread. */
class FrontendHandler : public FileHandlerBase
{
public:
    explicit FrontendHandler (MainController* mc) : FileHandlerBase (mc) {}

    juce::File getSubDirectory (SubDirectories kind) const override;

    /** The first embedded network whose "ID" is networkId; empty when none. */
    juce::ValueTree getEmbeddedNetwork (const juce::String& networkId) override;

    /** The product data folder. */
    juce::File getRootFolder() const override;

    /** "AudioFiles" in the product data folder, created when missing. */
    static juce::File getAudioFilesFolder();

    /** The folder the "LinkOSX" file of the product data folder names (created
        when missing); the empty file without a link. */
    static juce::File getLinkedSampleFolder();

    void setNetworks (const juce::ValueTree& networksTree) { networks = networksTree; }

    bool areSamplesFound() const noexcept { return samplesFound; }
    void setAllSamplesFound (bool found) noexcept { samplesFound = found; }

    /** Checks that the samples of the embedded sample maps are installed and
        sets the flag; returns the missing sample's name, empty when all are
        there. A project without sample maps needs none. */
    juce::String checkAllSampleReferences();

    /** Found: processing runs and the samplers preload. Missing: the host
        processor is suspended (under its callback lock). */
    void applySampleState();

private:
    juce::ValueTree networks;
    bool samplesFound = true;
};

} // namespace taiv
