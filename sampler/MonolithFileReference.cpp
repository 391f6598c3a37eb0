/*
 * Works out the file names of a monolith's channels and parts and finds each in the sample
 * folders. channelIndex and partIndex select the file that getFileName and getFile refer to, and
 * getAllFiles steps them through the combinations.
 */
#include "sampler/MonolithFileReference.h"
#include "core/util/CheckedNumber.h"

namespace taiv
{

MonolithFileReference::MonolithFileReference (const juce::ValueTree& sampleMap)
    : id (getMonolithId (sampleMap)),
      numParts (checkedInt (sampleMap.getProperty ("MonolithSplitAmount", 0), 0)),
      numChannels (juce::jmax (1, sampleMap.getChild (0).getNumChildren()))
{
}

juce::String MonolithFileReference::getSampleMapId (const juce::ValueTree& sampleMap)
{
    return sampleMap.getProperty ("ID").toString();
}

juce::String MonolithFileReference::getMonolithId (const juce::ValueTree& sampleMap)
{
    const auto reference = sampleMap.getProperty ("MonolithReference").toString();
    return reference.isNotEmpty() ? reference : getSampleMapId (sampleMap);
}

juce::String MonolithFileReference::getFileName() const
{
    juce::String extension ("ch");

    // A single mic uses the number for the part: the second of three parts ends in "ch2". With
    // several mics the number is the channel and a letter the part, so channel index 1 with part
    // index 2 ends in "ch2c".
    if (numChannels < 2)
    {
        extension << (numParts > 0 ? juce::String (partIndex + 1) : juce::String ("1"));
    }
    else
    {
        extension << juce::String (channelIndex + 1);

        if (numParts > 0 && partIndex >= 0)
            extension << (juce::juce_wchar) ('a' + juce::jlimit (0, 26, partIndex));
    }

    // An id with a folder, such as "Strings/Legato", becomes the flat name "Strings_Legato.ch1".
    return id.replaceCharacter ('/', '_') + "." + extension;
}

juce::File MonolithFileReference::getFile()
{
    if (sampleRoots.isEmpty())
    {
        if (fileNotFoundOk)
            return {};

        throw juce::Result::fail ("No sample directory specified");
    }

    const auto name = getFileName();
    juce::File candidate;

    for (const auto& root : sampleRoots)
    {
        candidate = root.getChildFile (name);

        // The first folder that has the file wins, so the order of sampleRoots matters.
        if (candidate.existsAsFile())
            return candidate;
    }

    if (fileNotFoundOk)
        return {};

    throw juce::Result::fail (candidate.getFullPathName() + " can't be found");
}

juce::Array<juce::File> MonolithFileReference::getAllFiles()
{
    channelIndex = 0;
    partIndex = 0;
    juce::Array<juce::File> files;
    // An unsplit monolith has zero parts but still one file per channel.
    const int parts = juce::jmax (1, numParts);

    for (int c = 0; c < numChannels; ++c)
    {
        for (int p = 0; p < parts; ++p)
        {
            channelIndex = c;
            partIndex = p;
            files.addIfNotAlreadyThere (getFile());
        }
    }

    channelIndex = 0;
    partIndex = 0;
    return files;
}

MonolithFileReference::MappingData MonolithFileReference::getBasicMappingData (const juce::ValueTree& sample)
{
    MappingData d {};
    // The order must match the layout that MappingData documents.
    const char* names[] = { "LoKey", "HiKey", "LoVel", "HiVel", "Root" };

    for (size_t i = 0; i < d.size(); ++i)
        d[i] = (juce::uint8) checkedInt (sample.getProperty (names[i]), 0);

    return d;
}

} // namespace taiv
