#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** The 19 note values that time-based parameters synchronise to, and conversions of a
    note value at a tempo. The table is constant from load on; every function may be
    called from any thread, including the audio thread (none allocates or locks). */
struct TempoSyncer
{
    enum Tempo
    {
        Whole = 0, HalfDuet, Half, HalfTriplet, QuarterDuet, Quarter, QuarterTriplet,
        EighthDuet, Eighth, EighthTriplet, SixteenthDuet, Sixteenth, SixteenthTriplet,
        ThirtyTwoDuet, ThirtyTwo, ThirtyTwoTriplet, SixtyForthDuet, SixtyForth, SixtyForthTriplet,
        numTempos
    };

    /** Kept for the controllers that call it when they start; the table is built when
        the library loads and never rewritten, so concurrent readers never see a write. */
    static void fillTempoTable() noexcept {}

    static juce::StringArray getTempoNames();

    /** The index's name, "Invalid" outside 0 .. 18. */
    static juce::String nameForTempo (int tempoIndex);

    /** Index of the entry named exactly so; 5 ("1/4") when none is. */
    static int tempoForName (const juce::String& name);

    /** Length of the note value in quarter notes; 1 (that of "1/4") outside 0 .. 18. */
    static float factorForTempo (int tempoIndex) noexcept;

    // A tempo of 0 counts as 120 bpm.
    static float millisecondsForTempo (double bpm, int tempoIndex) noexcept;
    static float frequencyForTempo (double bpm, int tempoIndex) noexcept;
    static int samplesForTempo (double bpm, double sampleRate, int tempoIndex) noexcept;

    /** The index whose duration at the tempo lies nearest to the time (the lower index
        on a tie); 5 when none comes within 200 seconds. */
    static int nearestTempoForMilliseconds (double bpm, double milliseconds) noexcept;
};

} // namespace taiv
