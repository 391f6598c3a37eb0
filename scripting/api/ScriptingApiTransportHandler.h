#pragma once

#include "core/audio/TempoListener.h"
#include "core/threads/PooledUIUpdater.h"
#include "script_objects/ScriptingObject.h"
#include "scripting/objects/WeakCallbackHolder.h"

#include <array>
#include <atomic>
#include <memory>

namespace taiv::ScriptingApi
{

/** "TransportHandler": tempo, play state, signature, beats and grid steps of
    the engine's clock, each to one synchronous callback (an inline function,
    run on the thread that reports, mostly the audio thread) and one that runs
    later as a script job; it also drives the master clock. The delivery
    operations only store values and queue: they never allocate or lock. */
class TransportHandler : public ConstScriptingObject,
                         public TempoListener,
                         public PooledUIUpdater::Listener
{
public:
    enum class Event { Tempo = 0, Transport, Signature, Beat, Grid, numEvents };

    explicit TransportHandler (ProcessorWithScriptingContent* owner);
    ~TransportHandler() override;

    juce::Identifier getObjectName() const override { return "TransportHandler"; }

    void tempoChanged (double bpm) override;
    void onTransportChange (bool isPlaying) override;
    void onBeatChange (int beatIndex, bool isNewBar) override;
    void onSignatureChange (int numerator, int denominator) override;
    void onGridChange (int gridIndex, uint16_t timestamp, bool firstGridEventInPlayback) override;

    void handlePooledMessage (PooledUIUpdater::Broadcaster* b) override;

    /** Installs (and for tempo, transport and signature calls once at once);
        fails the script call for a synchronous one that is not a fitting
        inline function. */
    void setCallback (Event event, bool synchronous, const juce::var& function);

    void setSyncMode (int mode);
    void startInternalClock (int timestamp);
    void stopInternalClock (int timestamp);
    void setEnableGrid (bool enabled, int tempoIndex);

    /** One installed function: its latest arguments, each one atomic value,
        so the audio thread writes while the message thread reads. */
    class Callback : public PooledUIUpdater::Broadcaster
    {
    public:
        Callback (TransportHandler& parent, Event event, const juce::var& function, bool synchronous);
        ~Callback() override;

        void setArguments (double a, double b = 0.0, double c = 0.0) noexcept;

        /** The stored arguments as the event's script values. */
        int fillArguments (juce::var* target) const;

        /** Synchronous now; else one pooled message, merged with later ones. */
        void deliver();
        void callNow();
        void callLater();

        bool isSynchronous() const noexcept { return synchronous; }
        bool holds (const juce::var& function) const;

    private:
        const Event event;
        const bool synchronous;
        std::array<std::atomic<double>, 3> arguments;
        WeakCallbackHolder holder;
        juce::var functionObject;
    };

private:
    static int getNumArguments (Event e) noexcept;
    std::unique_ptr<Callback>& slot (Event e, bool synchronous) noexcept;
    void deliver (Event e, double a, double b = 0.0, double c = 0.0) noexcept;

    // Written by the reporting thread, read when a callback is installed.
    std::atomic<double> lastTempo { 120.0 };
    std::atomic<bool> playing { false };
    std::atomic<int> numerator { 4 }, denominator { 4 };
    std::atomic<int> lastBeat { 0 };
    std::atomic<bool> lastNewBar { true };
    std::atomic<int> lastGridIndex { 0 }, lastGridTimestamp { 0 };
    std::atomic<bool> lastFirstGrid { false };

    std::array<std::unique_ptr<Callback>, (size_t) Event::numEvents> syncCallbacks, asyncCallbacks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TransportHandler)
};

} // namespace taiv::ScriptingApi
