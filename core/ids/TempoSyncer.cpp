/*
 * Converts between note values, their names and their durations at a tempo, using one constant
 * table indexed by TempoSyncer::Tempo. The forward conversions share secondsForTempo, which scales
 * the length of a beat by the factor from factorForTempo; the reverse search measures each row
 * against a given time. An index or name without a row falls back to the quarter note, except that
 * nameForTempo answers "Invalid".
 */
#include "core/ids/TempoSyncer.h"

#include <cmath>

namespace taiv
{

namespace
{
struct Entry
{
    // Names such as "1/16T" fill five characters plus the terminator.
    char name[6];
    float factor;
};

// Rows must follow the order of the Tempo enum, as the index is the only link. Factors count
// quarter notes: "1/2D" is 2 * 1.5 = 3.
constexpr Entry table[TempoSyncer::numTempos] = {
    { "1/1", 4.0f },            { "1/2D", 3.0f },           { "1/2", 2.0f },
    { "1/2T", 4.0f / 3.0f },    { "1/4D", 1.5f },           { "1/4", 1.0f },
    { "1/4T", 2.0f / 3.0f },    { "1/8D", 0.75f },          { "1/8", 0.5f },
    { "1/8T", 1.0f / 3.0f },    { "1/16D", 0.375f },        { "1/16", 0.25f },
    { "1/16T", 1.0f / 6.0f },   { "1/32D", 0.1875f },       { "1/32", 0.125f },
    { "1/32T", 1.0f / 12.0f },  { "1/64D", 0.09375f },      { "1/64", 0.0625f },
    { "1/64T", 1.0f / 24.0f }
};

constexpr int fallbackIndex = TempoSyncer::Quarter;

float tempoOrDefault (double bpm) noexcept
{
    // A zero tempo would otherwise divide by zero in secondsForTempo.
    return bpm == 0.0 ? 120.0f : (float) bpm;
}

float secondsForTempo (double bpm, int tempoIndex) noexcept
{
    return 60.0f / tempoOrDefault (bpm) * TempoSyncer::factorForTempo (tempoIndex);
}
} // namespace

juce::StringArray TempoSyncer::getTempoNames()
{
    juce::StringArray names;

    for (auto& e : table)
        names.add (e.name);

    return names;
}

juce::String TempoSyncer::nameForTempo (int tempoIndex)
{
    return juce::isPositiveAndBelow (tempoIndex, (int) numTempos) ? juce::String (table[tempoIndex].name)
                                                                   : juce::String ("Invalid");
}

int TempoSyncer::tempoForName (const juce::String& name)
{
    for (int i = 0; i < numTempos; ++i)
        if (name == table[i].name)
            return i;

    return fallbackIndex;
}

float TempoSyncer::factorForTempo (int tempoIndex) noexcept
{
    return table[juce::isPositiveAndBelow (tempoIndex, (int) numTempos) ? tempoIndex : fallbackIndex].factor;
}

float TempoSyncer::millisecondsForTempo (double bpm, int tempoIndex) noexcept
{
    return secondsForTempo (bpm, tempoIndex) * 1000.0f;
}

float TempoSyncer::frequencyForTempo (double bpm, int tempoIndex) noexcept
{
    return 1.0f / secondsForTempo (bpm, tempoIndex);
}

int TempoSyncer::samplesForTempo (double bpm, double sampleRate, int tempoIndex) noexcept
{
    // The cast drops the fraction: "1/64" at 120 bpm and 44100 Hz lasts 0.03125 s, or 1378.125
    // samples, giving 1378.
    return (int) ((float) sampleRate * secondsForTempo (bpm, tempoIndex));
}

int TempoSyncer::nearestTempoForMilliseconds (double bpm, double milliseconds) noexcept
{
    const float tempo = (float) bpm;
    const float time = (float) milliseconds;
    const float secondsPerBeat = tempo == 0.0f ? 0.5f : 60.0f / tempo;

    float bestDistance = 200000.0f;
    int best = -1;

    for (int i = 0; i < numTempos; ++i)
    {
        // At 120 bpm, 300 ms is 33.3 from "1/4T" but 50 from "1/8", so index 6 wins.
        const float distance = std::abs (table[i].factor * secondsPerBeat * 1000.0f - time);

        if (bestDistance > distance)
        {
            bestDistance = distance;
            best = i;
        }
    }

    return best >= 0 ? best : fallbackIndex;
}

} // namespace taiv
