#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>

namespace taiv
{

/** Finds the channel files of a monolith sample map: names them from the
    map's id, mic positions and split parts, and looks for each in an ordered
    list of sample folders. Failures are thrown as a failed juce::Result. */
class MonolithFileReference
{
public:
    /** Low key, high key, low velocity, high velocity, root note. */
    using MappingData = std::array<juce::uint8, 5>;

    /** Id from `MonolithReference`, else `ID`; parts from
        `MonolithSplitAmount`; mic positions from the first sample's children. */
    explicit MonolithFileReference (const juce::ValueTree& sampleMap);

    /** The file of the current channel and part. Throws juce::Result. */
    juce::File getFile();

    /** Every file, channels in order and each channel's parts in order, each
        listed once. Throws juce::Result. */
    juce::Array<juce::File> getAllFiles();

    /** The file name (no folder) of the current channel and part. */
    juce::String getFileName() const;

    static juce::String getSampleMapId (const juce::ValueTree& sampleMap);

    /** The map's monolith id: `MonolithReference`, else `ID`. */
    static juce::String getMonolithId (const juce::ValueTree& sampleMap);

    static MappingData getBasicMappingData (const juce::ValueTree& sample);

    juce::String id;
    int channelIndex = 0;
    int partIndex = 0;
    bool fileNotFoundOk = false;
    juce::Array<juce::File> sampleRoots;
    int numParts = 0;
    int numChannels = 1;
};

} // namespace taiv
