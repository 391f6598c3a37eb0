#pragma once

#include "core/threads/SuspendableTimer.h"
#include "data/ComplexDataUIBase.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace taiv
{

/** Waveform displays of modules. The module side is its Broadcaster: a source
    of one table of values per display that a display reads when the source
    flags a change. Holds no component, so modules stay headless. */
struct WaveformComponent
{
    /** The tile panel that shows a module's waveform; lives with the interface. */
    class Panel;

    /** What a display offers its broadcaster: the waveform index it shows and
        a place for the table. Message thread. */
    class Display
    {
    public:
        virtual ~Display() { masterReference.clear(); }

        /** The table to draw; the values stay owned by the broadcaster. */
        virtual void setDisplayTable (const float* values, int numValues, float normalizeValue) = 0;

        int waveformIndex = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Display)
    };

    /** A source of waveform display tables. Any thread may flag an update; a
        30 ms timer on the message thread hands the tables to the attached
        displays, at most once per tick. The timer runs once a display is
        attached, so modules nobody looks at keep no timer. */
    class Broadcaster : public SuspendableTimer::Manager
    {
    public:
        Broadcaster() : updater (std::make_unique<Updater> (*this)) {}

        ~Broadcaster() override
        {
            updater.reset();
            masterReference.clear();
        }

        /** The table of one display: its values, how many there are and the
            factor that scales them to -1 .. 1 (the table stays owned here). */
        virtual void getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue) = 0;

        virtual int getNumWaveformDisplays() const { return 1; }

        /** Marks the tables as changed; the display redraws at its next tick. */
        void triggerWaveformUpdate() noexcept { updatePending.store (true); }
        bool isWaveformUpdatePending() const noexcept { return updatePending.load(); }

        /** Clears the flag and tells whether it was set (the display's tick). */
        bool consumeWaveformUpdate() noexcept { return updatePending.exchange (false); }

        /** Applied to every displayed value; the identity unless set. */
        void setValueShapingFunction (std::function<float (float)> f) { shapingFunction = std::move (f); }
        float shapeDisplayValue (float x) const { return shapingFunction ? shapingFunction (x) : x; }

        /** 1: displays interpolate between neighbouring values; 0: they step. */
        void setInterpolationFlag (bool shouldInterpolate) noexcept { interpolate.store (shouldInterpolate); }
        bool shouldInterpolate() const noexcept { return interpolate.load(); }

        /** Message thread. Starts the updater with the first display. */
        void addDisplay (Display* d)
        {
            displays.addIfNotAlreadyThere (d);

            if (! updater->isSuspended() && ! updater->isTimerRunning())
                updater->startTimer (30);
        }

        void removeDisplay (Display* d) { displays.removeAllInstancesOf (d); }

        /** Any edit of the object (not a moving display position) flags an update. */
        void attachToComplexData (ComplexDataUIBase* data)
        {
            if (data != nullptr)
                data->getUpdater().addEventListener (updater.get());
        }

        void detachFromComplexData (ComplexDataUIBase* data)
        {
            if (data != nullptr)
                data->getUpdater().removeEventListener (updater.get());
        }

        /** Stops or restarts the updater; a flag set meanwhile is served after resuming. */
        void suspendStateChanged (bool shouldBeSuspended) override { updater->suspendTimer (shouldBeSuspended); }

        /** The timer's work: when flagged, every waveform goes to the displays that show it. */
        void updateDisplays()
        {
            if (! consumeWaveformUpdate())
                return;

            for (int i = 0; i < getNumWaveformDisplays(); ++i)
            {
                const float* values = nullptr;
                int numValues = 0;
                float normalizeValue = 1.0f;
                getWaveformTableValues (i, &values, numValues, normalizeValue);

                for (auto& d : displays)
                    if (auto* display = d.get())
                        if (display->waveformIndex == i)
                            display->setDisplayTable (values, numValues, normalizeValue);
            }
        }

        SuspendableTimer& getUpdateTimer() noexcept { return *updater; }

    private:
        struct Updater : public SuspendableTimer, public ComplexDataUIUpdaterBase::EventListener
        {
            explicit Updater (Broadcaster& b) : owner (b) {}
            ~Updater() override { stopTimer(); }

            void timerCallback() override { owner.updateDisplays(); }

            void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var&) override
            {
                if (t != ComplexDataUIUpdaterBase::EventType::DisplayValue)
                    owner.triggerWaveformUpdate();
            }

            Broadcaster& owner;
        };

        std::atomic<bool> updatePending { false };
        std::atomic<bool> interpolate { true };
        std::function<float (float)> shapingFunction;
        juce::Array<juce::WeakReference<Display>> displays;
        std::unique_ptr<Updater> updater;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Broadcaster)
    };
};

} // namespace taiv
