#pragma once

#include "core/util/CheckedNumber.h"
#include "dsp/filters/MultiChannelFilter.h"
#include "dsp_network/ParameterRange.h"
#include "dsp_network/ProcessData.h"
#include "dsp_network/WaitingValues.h"
#include "dsp_network/data/PolyphonicBase.h"
#include "dsp_network/filters/FilterDisplayLink.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace scriptnode
{
class NodeBase;
}

namespace scriptnode::filters
{

/** The network node around a filter object, one filter per voice (NV = 1 or 256):
    six parameters turned into the filter's setters, blocks and frames through the
    current voice's filter, and the response curve kept up to date in the linked
    filter data object. Setters run on any thread, the audio thread included, and
    never wait; processing never allocates or locks. A value that waits for the
    audio thread is shown at once: the thread that left it notes its callback,
    which the display (message thread) reads. */
template <class FilterType, int NV>
class FilterNodeBase : public data::filter_base,
                       public polyphonic_base,
                       public taiv::ComplexDataUIUpdaterBase::EventListener
{
public:
    static constexpr int NumVoices = NV;
    using FilterObject = FilterType;

    enum Parameters
    {
        Frequency = 0,
        Q,
        Gain,
        Smoothing,
        Mode,
        Enabled,
        numParameters
    };

    FilterNodeBase() : polyphonic_base (getStaticId()) {}

    ~FilterNodeBase() override
    {
        if (auto* fd = getFilterData())
            fd->getUpdater().removeEventListener (this);
    }

    static juce::Identifier getStaticId() { return FilterType::getStaticId(); }
    static juce::String getDescription() { return "A filter node"; }

    //==============================================================================
    void prepare (PrepareSpecs ps)
    {
        lastSampleRate.store (ps.sampleRate, std::memory_order_relaxed);
        voiceHandler.store (ps.voiceIndex, std::memory_order_relaxed);

        forEachSelectedFilter ([&ps] (FilterType& f)
        {
            f.setNumChannels (ps.numChannels);
            f.setSampleRate (ps.sampleRate);
        });

        if (auto* fd = getFilterData())
            if (fd->getSampleRate() != ps.sampleRate)
                fd->setSampleRate (ps.sampleRate);
    }

    void reset() noexcept
    {
        forEachSelectedFilter ([] (FilterType& f) { f.reset(); });
    }

    void process (ProcessBlockData& d) noexcept
    {
        if (! enabled.load (std::memory_order_relaxed))
            return;

        // Channels beyond 16 pass unchanged.
        const auto n = juce::jlimit (0, taiv::FilterLimits::maxChannels, d.numChannels);

        if (d.channels == nullptr || n == 0)
            return;

        getFirstSelectedFilter().processChannels (d.channels, n, 0, d.numSamples);
    }

    void processFrame (float* data, int numChannels) noexcept
    {
        if (enabled.load (std::memory_order_relaxed))
            getFirstSelectedFilter().processFrame (data, numChannels);
    }

    //==============================================================================
    void setFrequency (double v) noexcept
    {
        forEachSelectedFilter ([v] (FilterType& f) { f.setFrequency (v); });
        postDisplayUpdate();
    }

    void setQ (double v) noexcept
    {
        forEachSelectedFilter ([v] (FilterType& f) { f.setQ (v); });
        postDisplayUpdate();
    }

    void setGain (double dB) noexcept
    {
        const auto factor = toGainFactor (dB);
        forEachSelectedFilter ([factor] (FilterType& f) { f.setGain (factor); });
        postDisplayUpdate();
    }

    /** Changes no curve, so it posts nothing. */
    void setSmoothing (double seconds) noexcept
    {
        forEachSelectedFilter ([seconds] (FilterType& f) { f.setSmoothing (seconds); });
    }

    /** A mode from outside, truncated: not a number gives the default (the
        first). An index beyond the list reaches the filter type, which does
        what it does for an unknown mode, so a stored network sounds the same
        whatever the list's length. */
    void setMode (double v) noexcept
    {
        const auto m = toMode (v);
        forEachSelectedFilter ([m] (FilterType& f) { f.setType (m); });
        postDisplayUpdate();
    }

    void setEnabled (double v) noexcept
    {
        enabled.store (v != 0.0, std::memory_order_relaxed);
        postDisplayUpdate();
    }

    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }

    //==============================================================================
    void createParameters (juce::Array<ParameterSpec>& specs)
    {
        auto add = [&] (int index, const char* id, float start, float end, float defaultValue, float centre,
                        ParameterSpec::Callback cb, const juce::StringArray& names)
        {
            ParameterSpec p (index, id, start, end, defaultValue);

            if (centre > start && centre < end)
                p.setSkewForCentre (centre);

            if (! names.isEmpty())
            {
                p.valueNames = names;

                // One name keeps the plain 0 .. 1 range without a step.
                if (names.size() >= 2)
                {
                    p.start = 0.0f;
                    p.end = (float) (names.size() - 1);
                    p.interval = 1.0f;
                    p.skew = 1.0f;
                    p.inverted = false;
                }
            }

            p.setCallback (this, cb);
            specs.add (p);
        };

        add (Frequency, "Frequency", 20.0f, 20000.0f, 1000.0f, 1000.0f,
             [] (void* o, double v) { static_cast<FilterNodeBase*> (o)->setFrequency (v); }, {});
        add (Q, "Q", 0.3f, 9.9f, 1.0f, 1.0f,
             [] (void* o, double v) { static_cast<FilterNodeBase*> (o)->setQ (v); }, {});
        add (Gain, "Gain", -18.0f, 18.0f, 0.0f, 0.0f,
             [] (void* o, double v) { static_cast<FilterNodeBase*> (o)->setGain (v); }, {});
        add (Smoothing, "Smoothing", 0.0f, 1.0f, 0.01f, 0.1f,
             [] (void* o, double v) { static_cast<FilterNodeBase*> (o)->setSmoothing (v); }, {});
        add (Mode, "Mode", 0.0f, 1.0f, 0.0f, 0.0f,
             [] (void* o, double v) { static_cast<FilterNodeBase*> (o)->setMode (v); }, FilterType::getModes());
        add (Enabled, "Enabled", 0.0f, 1.0f, 1.0f, 0.0f,
             [] (void* o, double v) { static_cast<FilterNodeBase*> (o)->setEnabled (v); }, { "Off", "On" });

        // Smoothing changes no curve.
        parameter::WaitingValues<numParameters>::template tellWhenWaiting<FilterNodeBase> (specs);
    }

    /** A value of a parameter waits for the audio thread (any thread but the
        audio thread's holder): the curve is drawn again with it. */
    void showWaitingValue (int index, const parameter::dynamic_base& waiting) noexcept
    {
        if (index == Smoothing)
            return;

        waitingValues.note (index, waiting);
        postDisplayUpdate();
    }

    //==============================================================================
    /** Also moves the listener registration and hands a known sample rate over. */
    void attachFilterData (taiv::FilterDataObject* newObject) override
    {
        if (auto* old = getFilterData())
            old->getUpdater().removeEventListener (this);

        data::filter_base::attachFilterData (newObject);

        if (newObject != nullptr)
        {
            newObject->getUpdater().addEventListener (this);
            const auto sr = lastSampleRate.load (std::memory_order_relaxed);

            if (sr > 0.0 && sr != newObject->getSampleRate())
                newObject->setSampleRate (sr);
        }
    }

    /** The first selected filter's curve, or five zeros while disabled. A
        setting that waits for the audio thread shows as its setter will give
        it: the curve follows a knob while no block comes (a stopped host),
        and the filters stay the audio thread's. */
    taiv::FilterCoefficients getDisplayCoefficients() const override
    {
        const auto waitingEnabled = waitingValues.get (Enabled);
        const bool on = waitingEnabled.has_value() ? *waitingEnabled != 0.0 : enabled.load (std::memory_order_relaxed);

        if (! on)
            return {};

        const auto& f = filters[(size_t) juce::jmax (0, getVoiceIndex())];
        const auto mode = waitingValues.get (Mode);
        const auto gain = waitingValues.get (Gain);

        return f.getDisplayCoefficients (mode.has_value() ? toMode (*mode) : f.getType(),
                                         waitingValues.get (Frequency).value_or (f.getFrequency()),
                                         waitingValues.get (Q).value_or (f.getQ()),
                                         gain.has_value() ? toGainFactor (*gain) : f.getGain());
    }

    void onComplexDataEvent (taiv::ComplexDataUIUpdaterBase::EventType t, const juce::var&) override
    {
        if (t == taiv::ComplexDataUIUpdaterBase::EventType::ContentEdit)
            publishCoefficients();
    }

    /** Posts a content change to the linked object; never waits and never
        allocates, so any thread may call it. Changes between two timer ticks are
        merged into one. */
    void postDisplayUpdate() noexcept
    {
        if (auto* fd = getFilterData())
        {
            const taiv::ReadWriteSpinLock::ScopedTryReadLock sl (fd->getDataLock());
            fd->getUpdater().sendEvent (taiv::ComplexDataUIUpdaterBase::EventType::ContentEdit, 0,
                                        juce::sendNotificationAsync);
        }
    }

    //==============================================================================
    /** The voice the calling thread addresses: -1 for all (also before prepare). */
    int getVoiceIndex() const noexcept
    {
        if constexpr (NV == 1)
            return 0;
        else
            return juce::jmin (NV - 1, VoiceIndex::get (voiceHandler.load (std::memory_order_relaxed)));
    }

    template <typename F> void forEachSelectedFilter (F&& f)
    {
        const auto v = getVoiceIndex();

        if (v < 0)
        {
            for (auto& filter : filters)
                f (filter);
        }
        else
        {
            f (filters[(size_t) v]);
        }
    }

    FilterType& getFirstSelectedFilter() noexcept { return filters[(size_t) juce::jmax (0, getVoiceIndex())]; }
    FilterType& getFilter (int voice) noexcept { return filters[(size_t) voice]; }

    double getLastSampleRate() const noexcept { return lastSampleRate.load (std::memory_order_relaxed); }

private:
    static double toGainFactor (double dB) noexcept { return dB > -100.0 ? std::pow (10.0, dB * 0.05) : 0.0; }
    static int toMode (double v) noexcept { return taiv::checkedInt (v, 0); }

    std::atomic<snex::Types::PolyHandler*> voiceHandler { nullptr };
    // Read by every block, so right ahead of the filters' own first fields.
    std::atomic<bool> enabled { true };
    std::array<FilterType, (size_t) NV> filters;
    std::atomic<double> lastSampleRate { -1.0 };
    parameter::WaitingValues<numParameters> waitingValues;
};

} // namespace scriptnode::filters
