/*
 * Describes the properties of sample map entries: their script numbers, limits and display texts,
 * and reads the monolith details of a map. Clamping builds on the fixed range table, and the
 * display text of Root on the note names. The methods hold no changing state; each result follows
 * from the arguments and constant tables.
 */
#include "core/ids/SampleIds.h"

#include <iterator>
#include "core/valuetree/NumericProperty.h"

namespace taiv
{

namespace SampleEntryIds
{

juce::Array<juce::Identifier> getAll()
{
    return TAIV_IDENTIFIER_LIST (TAIV_SAMPLE_ENTRY_IDS);
}

int getScriptIndex (const juce::Identifier& id)
{
    // The position in this array is the script number less one, so reordering or inserting entries
    // renumbers properties for existing scripts; new ones belong at the end. The order is
    // independent of the declaration list.
    static const juce::Identifier published[] = {
        FileName, Root, HiKey, LoKey, LoVel, HiVel, RRGroup, Volume, Pan, Normalized, Pitch,
        SampleStart, SampleEnd, SampleStartMod, LoopStart, LoopEnd, LoopXFade, LoopEnabled,
        LowerVelocityXFade, UpperVelocityXFade, SampleState, Reversed
    };

    for (int i = 0; i < (int) std::size (published); ++i)
        if (published[i] == id)
            return i + 1;

    return -1;
}

juce::Range<int> getFixedRange (const juce::Identifier& id)
{
    // Both ends are allowed values here, unlike the usual reading of juce::Range:
    // clampToFixedRange lets Root reach 127.
    if (id == Root)
        return { 0, 127 };

    if (id == Volume)
        return { -100, 18 };

    if (id == Pan || id == Pitch)
        return { -100, 100 };

    if (id == SampleState)
        return { 0, 2 };

    if (id == Normalized || id == LoopEnabled || id == Reversed)
        return { 0, 1 };

    return {};
}

int clampToFixedRange (const juce::Identifier& id, double value, int numGroups)
{
    const int v = checkedRoundToInt (value, 0);

    // Comes before the range lookup because the upper limit depends on the caller. The inner jmax
    // keeps the limits in order when numGroups is 0; group 5 of 3 becomes 3.
    if (id == RRGroup)
        return juce::jlimit (1, juce::jmax (1, numGroups), v);

    const auto r = getFixedRange (id);

    // An empty range means no fixed limits, so the value is returned rounded but not limited.
    if (r.isEmpty())
        return v;

    return juce::jlimit (r.getStart(), r.getEnd(), v);
}

juce::String getNoteName (int noteNumber)
{
    // Must precede the array access, as a negative remainder would index before the names.
    if (! juce::isPositiveAndBelow (noteNumber, 128))
        return {};

    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Octaves start at -2: note 0 is C-2, 60 is C3 (60 / 12 - 2) and 127 is G8.
    return juce::String (names[noteNumber % 12]) + juce::String (noteNumber / 12 - 2);
}

juce::String getDisplayText (const juce::Identifier& id, const juce::var& value)
{
    if (id == Root)
        return getNoteName (checkedInt (value, -1));

    if (id == Volume)
        return numberText::toText (checkedDouble (value, 0.0), 1) + " dB";

    if (id == Pan)
    {
        const int pan = checkedInt (value, 0, -100, 100);
        // The side letter replaces the sign: -30 reads "30 L" and 25 reads "25 R".
        return pan == 0 ? juce::String ("0") : juce::String (std::abs (pan)) + (pan > 0 ? " R" : " L");
    }

    if (id == Pitch)
        return juce::String (checkedInt (value, 0)) + " ct";

    if (id == Normalized || id == LoopEnabled)
        return (bool) value ? "Enabled" : "Disabled";

    if (id == SampleState)
    {
        static const char* states[] = { "Normal", "Purged", "Missing", "Purged+Missing" };
        const int state = checkedInt (value, -1);
        return juce::isPositiveAndBelow (state, 4) ? juce::String (states[state]) : numberText::toText (value);
    }

    return numberText::toText (value);
}

} // namespace SampleEntryIds

namespace MonolithInfoIds
{

juce::Array<juce::Identifier> getAll()
{
    return TAIV_IDENTIFIER_LIST (TAIV_MONOLITH_INFO_IDS);
}

juce::String getMonolithName (const juce::ValueTree& sampleMap)
{
    if (sampleMap.hasProperty (MonolithReference))
        return sampleMap[MonolithReference].toString();

    return sampleMap[SampleEntryIds::ID].toString();
}

int getSplitAmount (const juce::ValueTree& sampleMap)
{
    return readIntProperty (sampleMap, MonolithSplitAmount, 0);
}

bool hasMonolithMetadata (const juce::ValueTree& soundEntry)
{
    // An offset or a length alone does not locate a sample, so both must be present.
    return soundEntry.hasProperty (MonolithOffset) && soundEntry.hasProperty (MonolithLength);
}

} // namespace MonolithInfoIds

} // namespace taiv
