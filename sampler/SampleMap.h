#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

class MainControllerBase;

/** The sampler's map of samples. So far only the check the start-up runs
    over the embedded maps. */
class SampleMap
{
public:
    /** Empty when the map needs no sample or every sample it needs is among
        the files; else the first missing sample's name, or "Sample Root folder
        does not exist". The sampler's sample format is not read yet, so every
        map counts as complete. */
    static juce::String checkSampleReferences (MainControllerBase* mc, const juce::ValueTree& sampleMap,
                                               const juce::File& sampleFolder, const juce::Array<juce::File>& allFiles)
    {
        juce::ignoreUnused (mc, sampleMap, sampleFolder, allFiles);
        return {};
    }
};

} // namespace taiv
