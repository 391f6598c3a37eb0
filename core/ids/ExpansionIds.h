#pragma once

#include "core/ids/IdentifierTable.h"

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

/** Loop and rate keys of the metadata object the audio-file pool attaches to each
    loaded file. Built at load time, read from any thread without a lock. */
namespace AudioFileMetadataIds
{
#define TAIV_AUDIO_FILE_METADATA_IDS(X) X (SampleRate) X (LoopEnabled) X (LoopStart) X (LoopEnd)

TAIV_DECLARE_IDENTIFIERS (TAIV_AUDIO_FILE_METADATA_IDS)
juce::Array<juce::Identifier> getAll();

/** The loop range a buffer gets from the metadata: LoopStart up to and excluding
    LoopEnd + 1 when LoopEnabled is true (empty at LoopStart when the end lies before
    the start); an empty range at 0 without a loop. */
juce::Range<int> getLoopRange (const juce::NamedValueSet& metadata);
} // namespace AudioFileMetadataIds

/** Element and property names of an expansion's information tree. */
namespace ExpansionInfoIds
{
#define TAIV_EXPANSION_INFO_IDS(X) \
    X (ExpansionInfo) X (FullData) X (Preset) X (Scripts) X (Script) X (HeaderData) X (Fonts) X (Icon) \
    X (TaivVersion) X (Name) X (ProjectName) X (ProjectVersion) X (Version) X (Tags) X (Data) X (URL) X (UUID)

TAIV_DECLARE_IDENTIFIERS (TAIV_EXPANSION_INFO_IDS)
juce::Array<juce::Identifier> getAll();

/** A property of an expansion's information tree, or its default when the tree lacks
    it: Name the folder's name, ProjectName the product's, both versions "1.0.0",
    Tags empty. */
juce::String getInfo (const juce::ValueTree& info, const juce::Identifier& property, const juce::File& expansionFolder);
} // namespace ExpansionInfoIds

} // namespace taiv
