#pragma once

#include "core/ids/IdentifierTable.h"

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

/** Property names of the sound entries of a sample map. Built at load time, read
    from any thread without a lock. */
namespace SampleEntryIds
{

#define TAIV_SAMPLE_ENTRY_IDS(X) \
    X (Unused) X (ID) X (FileName) X (Root) X (HiKey) X (LoKey) X (LoVel) X (HiVel) \
    X (RRGroup) X (Volume) X (Pan) X (Normalized) X (NormalizedPeak) X (Pitch) \
    X (SampleStart) X (SampleEnd) X (SampleStartMod) X (LoopStart) X (LoopEnd) \
    X (LoopXFade) X (LoopEnabled) X (LowerVelocityXFade) X (UpperVelocityXFade) \
    X (SampleState) X (Reversed) X (GainTable) X (PitchTable) X (LowPassTable)

TAIV_DECLARE_IDENTIFIERS (TAIV_SAMPLE_ENTRY_IDS)

juce::Array<juce::Identifier> getAll();

/** The number under which scripts know a property (FileName 1 ... Reversed 22), or -1
    for the names that scripts do not get (ID, Unused, NormalizedPeak, the tables). */
int getScriptIndex (const juce::Identifier& id);

/** The range a property is kept in that does not depend on other properties (Root,
    Volume, Pan, Pitch, SampleState and the switches); an empty range for the others. */
juce::Range<int> getFixedRange (const juce::Identifier& id);

/** Keeps a value of a property with a fixed range inside it (rounded to a whole
    number); RRGroup is kept within 1 .. numGroups. Other properties pass unchanged. */
int clampToFixedRange (const juce::Identifier& id, double value, int numGroups = 1);

/** "C3" for note 60; empty for notes outside 0 .. 127. */
juce::String getNoteName (int noteNumber);

/** A property's value as the sample editor shows it: Root as a note name, Volume
    with " dB", Pan with " L" or " R", Pitch with " ct", the switches as "Enabled" or
    "Disabled", SampleState as "Normal", "Purged", "Missing" or "Purged+Missing";
    other values as they are. */
juce::String getDisplayText (const juce::Identifier& id, const juce::var& value);

} // namespace SampleEntryIds

/** Names under which a sample map records its monolith layout. */
namespace MonolithInfoIds
{

#define TAIV_MONOLITH_INFO_IDS(X) \
    X (MonolithSplitAmount) X (MonolithSplitIndex) X (MonolithReference) X (MonolitSplitParts) \
    X (MonolithLength) X (MonolithOffset) X (FileName) X (SampleRate)

TAIV_DECLARE_IDENTIFIERS (TAIV_MONOLITH_INFO_IDS)

juce::Array<juce::Identifier> getAll();

/** The name of the monolith a sample map uses: MonolithReference, else the map's ID. */
juce::String getMonolithName (const juce::ValueTree& sampleMap);

/** Parts per channel file; 0 (one file) when the map does not say. */
int getSplitAmount (const juce::ValueTree& sampleMap);

/** Whether a sound entry carries both the offset and the length into its channel file. */
bool hasMonolithMetadata (const juce::ValueTree& soundEntry);

} // namespace MonolithInfoIds

} // namespace taiv
