#pragma once

#include "data/ExternalData.h"

namespace snex
{

/** The sample one voice plays, as a note lookup found it: its root note, the
    played note, the loop range (counted from the first sample of the channels)
    and two channel views into the data object's audio. The views stay valid
    only until the data object replaces its audio: users clear their records
    whenever new data is bound. */
struct NoteSample
{
    struct Channel
    {
        int numSamples = 0;
        const float* data = nullptr;
    };

    /** Root -1, the request's note and velocity, an empty range and no channels. */
    void clear (double note, int velo) noexcept
    {
        rootNote = -1.0;
        noteNumber = note;
        rangeStart = rangeEnd = 0;
        velocity = velo;
        left = right = {};
    }

    bool hasAudio() const noexcept { return left.numSamples > 0 && left.data != nullptr; }

    /** 2^((note - root) / 12): the speed that plays the note from its root. */
    double getPitchFactor() const noexcept { return std::pow (2.0, (noteNumber - rootNote) / 12.0); }

    double rootNote = -1.0;
    double noteNumber = 0.0;
    int rangeStart = 0, rangeEnd = 0;
    int velocity = 0;
    int rrGroup = 1;
    Channel left, right;
};

/** Finds the sample for a note in audio-file data: the first item of a
    multi-sample set whose key, velocity and group ranges hold it (low ends
    included), or the one sample with its loop range cut to the sample range.
    Takes the data object's read side without waiting: false when another
    thread writes, when there is no data object or when no item matches; the
    record is cleared first in every case. Audio thread; never allocates. */
bool findNoteSample (const ExternalData& d, NoteSample& record, int noteNumber, int velocity, int transpose) noexcept;

/** Where a loop read finds sample k of a channel of n samples: below the loop
    start it is k itself, from there it wraps inside [start, start + length).
    Loop ranges that do not fit the channel are cut to it, and an empty one
    loops the whole channel from its first sample, so the index always lies in
    [0, n). */
struct LoopIndex
{
    LoopIndex (int start, int end, int n) noexcept
    {
        numSamples = n > 0 ? n : 1;
        loopStart = start < 0 ? 0 : (start > numSamples ? numSamples : start);
        const int e = end > numSamples ? numSamples : end;
        loopLength = e - loopStart;

        if (loopLength <= 0)
        {
            loopStart = 0;
            loopLength = numSamples;
        }
    }

    int operator() (int k) const noexcept
    {
        if (k < loopStart)
            return k < 0 ? 0 : k;

        auto r = (k - loopStart) % loopLength;
        return loopStart + (r < 0 ? r + loopLength : r);
    }

    int numSamples, loopStart, loopLength;
};

} // namespace snex
