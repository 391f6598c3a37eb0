#pragma once

#include "script_objects/ApiClass.h"

namespace taiv::ScriptingApi::EngineUtilities
{

using V = const juce::var&;

// Time, tempo and units. The tempo is the controller's, 120 when it is not
// above 0; the sample rate the root container's.
juce::var getTempoName (ApiClass*, V tempoIndex);
juce::var getMilliSecondsForTempo (ApiClass*, V tempoIndex);
juce::var getSamplesForMilliSeconds (ApiClass*, V ms);
juce::var getMilliSecondsForSamples (ApiClass*, V samples);
juce::var getQuarterBeatsForMilliSeconds (ApiClass*, V ms);
juce::var getQuarterBeatsForSamples (ApiClass*, V samples);
juce::var getSamplesForQuarterBeats (ApiClass*, V quarters);
juce::var getMilliSecondsForQuarterBeats (ApiClass*, V quarters);
juce::var getQuarterBeatsForMilliSecondsWithTempo (ApiClass*, V ms, V bpm);
juce::var getQuarterBeatsForSamplesWithTempo (ApiClass*, V samples, V bpm);
juce::var getSamplesForQuarterBeatsWithTempo (ApiClass*, V quarters, V bpm);
juce::var getMilliSecondsForQuarterBeatsWithTempo (ApiClass*, V quarters, V bpm);
juce::var getGainFactorForDecibels (ApiClass*, V dB);
juce::var getDecibelsForGainFactor (ApiClass*, V gain);
juce::var getFrequencyForMidiNoteNumber (ApiClass*, V note);
juce::var getPitchRatioFromSemitones (ApiClass*, V semitones);
juce::var getSemitonesFromPitchRatio (ApiClass*, V ratio);
juce::var setHostBpm (ApiClass*, V bpm);
juce::var setMinimumSampleRate (ApiClass*, V rate);
juce::var getMidiNoteName (ApiClass*, V note);
juce::var getMidiNoteFromName (ApiClass*, V name);

/** Samples per quarter note as tempo-synced modules count them: single
    precision, truncated. */
int samplesPerQuarter (double sampleRate, double bpm) noexcept;

// Data tools.
/** True when the file now holds the object's text; false, the file as it
    was and the reason reported, when it does not. */
juce::var dumpAsJSON (ApiClass*, V object, V fileName);
juce::var loadFromJSON (ApiClass*, V fileName);
juce::var matchesRegex (ApiClass*, V text, V pattern);
juce::var getRegexMatches (ApiClass*, V text, V pattern);
juce::var doubleToString (ApiClass*, V value, V decimalPlaces);
juce::var intToHexString (ApiClass*, V value);
juce::var sortWithFunction (ApiClass*, V array, V function);
juce::var getSystemStats (ApiClass*);
juce::var getSystemTime (ApiClass*, V withDividers);
juce::var decodeBase64ValueTree (ApiClass*, V text);

/** The ISO-8601 text of a local time whose zone lies `utcOffsetSeconds` east. */
juce::String formatSystemTime (const juce::Time& t, int utcOffsetSeconds, bool withDividers);

} // namespace taiv::ScriptingApi::EngineUtilities
