#pragma once

#include "core/events/EventIdHandler.h"
#include "data/MultiChannelAudioBuffer.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace taiv
{

class MainControllerBase;

/** Services of the controller that MIDI players, scripts and multi-sample
    providers share: note ids of generated notes, the global undo manager, the
    multi-sample pool, the global playback ratio and the master clock's grid tempo. The controller attaches them in its
    constructor and releases them in its destructor. */
namespace ControllerServices
{
void attach (MainControllerBase& mc);
void release (MainControllerBase& mc);

/** The controller's event-id handler, made by the first call (never on an
    audio thread: MIDI players keep the reference from their constructor); its
    methods are audio thread safe. */
EventIdHandler& getEventIdHandler (MainControllerBase& mc);

/** The undo manager scripts may hand to MIDI players. */
juce::UndoManager* getGlobalUndoManager (MainControllerBase& mc);

/** The pool where multi-sample providers of this controller share the samples
    they are preparing. */
MultiChannelAudioBuffer::XYZPool::Ptr getMultiSamplePool (MainControllerBase& mc);

/** A factor on the tick rate of every MIDI player; 1 unless a script sets it. */
double getGlobalPlaybackRatio (const MainControllerBase& mc);
void setGlobalPlaybackRatio (MainControllerBase& mc, double newRatio);

/** The ratio itself, for the audio thread to read without a look-up. */
const std::atomic<double>& getGlobalPlaybackRatioValue (const MainControllerBase& mc);

/** The master clock's grid step as an index into the tempo table (5 is a quarter). */
int getGridTempoIndex (const MainControllerBase& mc) noexcept;
} // namespace ControllerServices

} // namespace taiv
