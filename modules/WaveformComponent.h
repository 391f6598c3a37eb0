#pragma once

#include "core/threads/SuspendableTimer.h"
#include "data/ComplexDataUIBase.h"
#include "data/SimpleRingBuffer.h"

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
        /** What a ring buffer fed by a broadcaster means to its displays: one
            channel of the broadcaster's 128-value table, drawn as its path. */
        class BroadcasterPropertyObject;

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

        /** Any edit of the object (not a moving display position) flags an update.
            A ring buffer also takes the broadcaster's property object (1 × 128). */
        void attachToComplexData (ComplexDataUIBase* data);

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

class WaveformComponent::Broadcaster::BroadcasterPropertyObject : public SimpleRingBuffer::PropertyObject
{
public:
    explicit BroadcasterPropertyObject (Broadcaster* b) : broadcaster (b) {}

    /** "BufferLength" is always 128 and "NumChannels" 1; true when the value had to change. */
    bool validateInt (const juce::Identifier& id, int& v) const override
    {
        int forced = 0;

        if (id == SimpleRingBuffer::BufferLength)
            forced = 128;
        else if (id == SimpleRingBuffer::NumChannels)
            forced = 1;
        else
            return true;

        const bool changed = v != forced;
        v = forced;
        return changed;
    }

    /** Message thread: the display copy becomes the broadcaster's first table. */
    void transformReadBuffer (juce::AudioBuffer<float>& b) override
    {
        const float* values = nullptr;
        int numValues = 0;

        if (! readTable (values, numValues) || numValues != 128 || b.getNumChannels() == 0 || b.getNumSamples() < 128)
            return;

        b.setNotClear();
        juce::FloatVectorOperations::copy (b.getWritePointer (0), values, 128);
    }

    /** The first table in table units, stretched onto the target. */
    juce::Path createPath (juce::Range<int>, juce::Range<float>, juce::Rectangle<float> targetBounds) const override
    {
        juce::Path p;
        const float* values = nullptr;
        int numValues = 0;

        if (! readTable (values, numValues) || numValues <= 0)
            return p;

        p.startNewSubPath (0.0f, 0.0f);
        p.startNewSubPath (0.0f, -1.0f);
        p.startNewSubPath (0.0f, -values[0]);

        for (int i = 1; i < numValues; ++i)
            p.lineTo ((float) i, -values[i]);

        const auto bounds = p.getBounds();

        if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f && targetBounds.getWidth() > 0.0f
            && targetBounds.getHeight() > 0.0f)
            p.scaleToFit (targetBounds.getX(), targetBounds.getY(), targetBounds.getWidth(), targetBounds.getHeight(),
                          false);

        return p;
    }

    Broadcaster* getBroadcaster() const { return broadcaster.get(); }

private:
    bool readTable (const float*& values, int& numValues) const
    {
        auto* b = broadcaster.get();

        if (b == nullptr)
            return false;

        float normalizeValue = 1.0f;
        b->getWaveformTableValues (0, &values, numValues, normalizeValue);
        return values != nullptr;
    }

    juce::WeakReference<Broadcaster> broadcaster;
};

inline void WaveformComponent::Broadcaster::attachToComplexData (ComplexDataUIBase* data)
{
    if (data == nullptr)
        return;

    data->getUpdater().addEventListener (updater.get());

    if (auto* rb = dynamic_cast<SimpleRingBuffer*> (data))
        rb->setPropertyObject (new BroadcasterPropertyObject (this));
}

} // namespace taiv
