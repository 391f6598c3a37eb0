/*
 * Moves the transport forward by one chunk and finds the grid step that falls into it. With an
 * internal clock, processTransport counts samples itself and writes its own position over the
 * host's; otherwise it follows the host's position and looks for a grid line inside the chunk. At
 * most one grid event comes out per chunk. requestState only leaves a wish, which the next
 * internally clocked chunk carries out. The step length is stored and must be renewed when tempo,
 * sample rate or grid change.
 */
#include "core/audio/AudioRoadState.h"
#include "core/ids/TempoSyncer.h"
#include "core/platform/CodeLayout.h"
#include "core/util/CheckedNumber.h"

#include <cmath>

namespace taiv
{

namespace
{
/** A tempo from the host or the engine as a float: a host may report any number. */
float clockTempoOf (double bpm) noexcept { return checkedFloat<float> (bpm, 120.0f, -1.0e6f, 1.0e6f); }
} // namespace

float MasterClock::getGridLengthInQuarters() const noexcept
{
    const auto index = gridTempoIndex >= 19 ? (int) TempoSyncer::Quarter : gridTempoIndex;
    return TempoSyncer::factorForTempo (index);
}

void MasterClock::updateSamplesPerGridStep() noexcept
{
    // At 120 BPM and 48000 a quarter grid gives 60 / 120 * 1 * 48000 = 24000 samples.
    const auto t = tempo == 0.0 ? 120.0f : clockTempoOf (tempo);
    samplesPerGridStep = checkedInt ((float) sampleRate * (60.0f / t * getGridLengthInQuarters()), 0);
}

bool MasterClock::setGrid (bool shouldBeOn, int tempoIndex) noexcept
{
    // A refused index leaves the old grid fully in place.
    if (tempoIndex < 0 || tempoIndex > 18)
        return false;

    gridOn = shouldBeOn;
    gridTempoIndex = tempoIndex;

    if (gridOn)
        updateSamplesPerGridStep();

    return true;
}

void MasterClock::requestState (int newState, int offsetInNextChunk) noexcept
{
    if (syncMode == SyncModes::Inactive || state == newState)
        return;

    // In these modes only the host's own start leads to FollowingHost, in processTransport.
    if ((syncMode == SyncModes::ExternalOnly || syncMode == SyncModes::PreferExternal) && state == FollowingHost)
        return;

    startOffset = offsetInNextChunk;
    requestedState = newState;
}

bool MasterClock::processTransport (juce::AudioPlayHead::CurrentPositionInfo& pos, bool hostAnswered,
                                    int numSamples, GridEvent& grid) noexcept
{
    // Without a clock (the common case) a block only asks whether the host answered.
    if (syncMode == SyncModes::Inactive)
        return hostAnswered;

    return [&] () TAIV_OUT_OF_LINE
    {
        const auto produce = [&grid] (int index, int timestamp, bool first)
        {
            grid.produced = true;
            grid.index = index;
            grid.timestamp = timestamp;
            grid.first = first;
        };

        bool internal;

        switch (syncMode)
        {
            case SyncModes::ExternalOnly:   internal = false; break;
            // The state test keeps the chunk in which the host stops on the external path, which
            // sets the state to Stopped. The internal clock can take over from the next chunk.
            case SyncModes::PreferExternal: internal = ! (pos.isPlaying || state == FollowingHost); break;
            default:                        internal = true; break;
        }

        if (internal)
        {
            if (pos.bpm != tempo)
            {
                tempo = pos.bpm;
                updateSamplesPerGridStep();
            }

            if (syncMode == SyncModes::SyncInternal && pos.isPlaying)
            {
                position = pos.timeInSamples;

                // At position 30000 with steps of 24000 the next line is 24000 - 6000 = 18000
                // samples away.
                if (samplesPerGridStep > 0)
                    samplesToNextGrid = samplesPerGridStep - (int) (position % samplesPerGridStep);
            }

            if (requestedState != state)
            {
                state = requestedState;
                // The part of this chunk after the start: with 512 samples and an offset of 100
                // the position is 412.
                position = numSamples - startOffset;
                gridIndex = 0;

                if (state != Stopped && gridOn)
                {
                    // Counted from the start of the next chunk, so that the
                    // following steps fall whole grid lengths after this one.
                    samplesToNextGrid = samplesPerGridStep + startOffset - numSamples;
                    produce (0, startOffset, true);
                }

                startOffset = 0;
            }
            else if (state == Stopped)
            {
                position = 0;
            }
            else
            {
                position += numSamples;
                // The count before the subtraction is the line's offset in this chunk. With 300
                // left and 512 samples the event falls at 300 and the new count is 24000 - 212 =
                // 23788. With exactly 512 left it falls at 0 of the next chunk.
                const auto t = samplesToNextGrid;
                samplesToNextGrid -= numSamples;

                if (samplesToNextGrid < 0 && gridOn)
                {
                    ++gridIndex;
                    samplesToNextGrid += samplesPerGridStep;
                    produce (gridIndex, t, false);
                }
            }

            const auto t = tempo == 0.0 ? 120.0f : clockTempoOf (tempo);
            AudioRoadState::resetPosition (pos);
            pos.bpm = tempo;
            pos.timeInSamples = position;
            // Milliseconds over milliseconds per quarter: 48000 samples at 48000 and 120 BPM are
            // 1000 / 500 = 2 quarters.
            pos.ppqPosition = (double) ((float) checkedInt ((double) position * 1000.0 / sampleRate, 0) / (60.0f / t * 1000.0f));
            pos.isPlaying = state != Stopped;
            return true;
        }

        const auto gridLength = (double) getGridLengthInQuarters();
        bool producedFirst = false;

        if ((state == FollowingHost) != pos.isPlaying)
        {
            startOffset = 0;
            state = pos.isPlaying ? FollowingHost : Stopped;

            if (state == FollowingHost && gridOn)
            {
                // A start right on a line gives the first event at once; otherwise the next line
                // crossed is marked as the first.
                if (std::fmod (pos.ppqPosition, gridLength) == 0.0)
                {
                    gridIndex = checkedInt (pos.ppqPosition / gridLength, 0);
                    waitingForGrid = false;
                    produce (gridIndex, 0, true);
                    producedFirst = true;
                }
                else
                {
                    waitingForGrid = true;
                }
            }
        }

        position = pos.timeInSamples;

        if (pos.isPlaying && gridOn)
        {
            const auto hostTempo = pos.bpm == 0.0 ? 120.0f : clockTempoOf (pos.bpm);
            const auto q = checkedInt (60.0f / hostTempo * (float) sampleRate, 0);

            if (q > 0)
            {
                const auto s = checkedInt (pos.ppqPosition / gridLength, 0);
                const auto e = checkedInt ((pos.ppqPosition + (double) numSamples / (double) q) / gridLength, 0);

                if (s != e)
                {
                    const auto clockTempo = tempo == 0.0 ? 120.0f : clockTempoOf (tempo);
                    const auto first = waitingForGrid || producedFirst;
                    waitingForGrid = false;
                    gridIndex = e;
                    produce (e, checkedInt ((float) ((double) e * gridLength - pos.ppqPosition) * (60.0f / clockTempo) * (float) sampleRate, 0), first);
                }
            }
        }

        return hostAnswered;
    }();
}

} // namespace taiv
