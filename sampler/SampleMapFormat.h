#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

/** Reading and writing the "samplemap" tree: the map-level properties as the
    readers interpret them, and the XML file form. Values are read through
    their var conversions, never their stored type (XML gives text). */
namespace SampleMapFormat
{
/** `SaveMode` 2; every other value stores one file per sample. */
bool isMonolith (const juce::ValueTree& sampleMap);

/** `MicPositions` split at ";", empty and whitespace-only names dropped. */
juce::StringArray getMicPositionNames (const juce::ValueTree& sampleMap);

/** The names' count, else the first sample's child count, at least 1. */
int getNumMicPositions (const juce::ValueTree& sampleMap);

/** Whether a tree can be a map's data: a valid tree of type "samplemap";
    else the reason it can't. */
juce::Result checkTree (const juce::ValueTree& sampleMap);

/** What a tree gets when it becomes a map's data: `CrossfadeGamma` 1.0. */
void addMissingDefaults (juce::ValueTree& sampleMap);

/** Parses a sample-map file; the tree stays untouched on failure. */
juce::Result readFromFile (const juce::File& file, juce::ValueTree& sampleMap);

/** Parses the XML text of a map. */
juce::Result readFromText (const juce::String& xmlText, juce::ValueTree& sampleMap);

/** Writes the tree as an XML document (root "samplemap"). */
juce::Result writeToFile (const juce::ValueTree& sampleMap, const juce::File& file);
} // namespace SampleMapFormat

} // namespace taiv
