/*
 * Lists the metadata and expansion names and reads both kinds of data with fallbacks for what is
 * absent, so callers need not check for a property first.
 */
#include "core/ids/ExpansionIds.h"

#include "core/ProductInfo.h"

namespace taiv
{

juce::Array<juce::Identifier> AudioFileMetadataIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_AUDIO_FILE_METADATA_IDS); }
juce::Array<juce::Identifier> ExpansionInfoIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_EXPANSION_INFO_IDS); }

juce::Range<int> AudioFileMetadataIds::getLoopRange (const juce::NamedValueSet& metadata)
{
    if (! (bool) metadata.getWithDefault (LoopEnabled, false))
        return {};

    const int start = (int) metadata.getWithDefault (LoopStart, 0);
    // LoopEnd names the last sample inside the loop, while juce::Range excludes its end, hence the
    // + 1: 100 and 199 give 100 to 200, a length of 200 - 100 = 100.
    const int end = (int) metadata.getWithDefault (LoopEnd, 0) + 1;
    return { start, juce::jmax (start, end) };
}

juce::String ExpansionInfoIds::getInfo (const juce::ValueTree& info, const juce::Identifier& property,
                                        const juce::File& expansionFolder)
{
    // A stored property wins even when its text is empty; the defaults below stand in only for an
    // absent one.
    if (info.hasProperty (property))
        return info[property].toString();

    if (property == Name)
        return expansionFolder.getFileName();

    if (property == ProjectName)
        return ProductInfo::productName;

    if (property == Version || property == ProjectVersion)
        return "1.0.0";

    return {};
}

} // namespace taiv
