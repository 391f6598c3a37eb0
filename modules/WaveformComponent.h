#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace taiv
{

/** Waveform displays of modules. The module side is its Broadcaster: a source
    of one table of values per display that a display reads when the source
    flags a change. Holds no component, so modules stay headless. */
struct WaveformComponent
{
    /** A source of waveform display tables. Any thread may flag an update;
        the display reads the tables on the message thread. */
    class Broadcaster
    {
    public:
        virtual ~Broadcaster() { masterReference.clear(); }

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

    private:
        std::atomic<bool> updatePending { false };
        std::function<float (float)> shapingFunction;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Broadcaster)
    };
};

} // namespace taiv
