#pragma once

#include "dsp_network/ParameterRange.h"
#include "dsp_network/ProcessData.h"
#include "dsp_network/WaitingValues.h"
#include "dsp_network/data/DataWrapper.h"
#include "dsp_network/filters/FilterDisplayLink.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace scriptnode::jdsp
{

/** JUCE's Linkwitz-Riley filter as a node ("jdsp.jlinkwitzriley"), one state for
    all voices, publishing a second-order stand-in of its curve to the linked
    filter data object. Setters run on any thread: they store the new values and
    post a display update; the audio thread hands them to the JUCE filter at its
    next block or frame, so the filter is only ever touched by the thread that
    processes (and by prepare). Processing never allocates or locks. */
class jlinkwitzriley : public data::filter_base,
                       public taiv::ComplexDataUIUpdaterBase::EventListener
{
public:
    enum Parameters
    {
        Frequency = 0,
        Type,
        numParameters
    };

    jlinkwitzriley() = default;
    ~jlinkwitzriley() override;

    static juce::Identifier getStaticId();

    //==============================================================================
    /** Sizes the filter's state for the channel count (allocates; not the audio road). */
    void prepare (PrepareSpecs ps);
    void reset() noexcept;
    void process (ProcessBlockData& d) noexcept;
    void processFrame (float* data, int numChannels) noexcept;

    //==============================================================================
    void setFrequency (double v) noexcept;

    /** The integer part of the value: 0 low-pass, 1 high-pass, 2 all-pass; other
        values (and NaN) keep the type. */
    void setType (double v) noexcept;

    float getFrequency() const noexcept { return frequency.load (std::memory_order_relaxed); }
    int getType() const noexcept { return type.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    void createParameters (juce::Array<ParameterSpec>& specs);

    /** A value waits for the audio thread: the curve is drawn again with it. */
    void showWaitingValue (int index, const parameter::dynamic_base& waiting) noexcept;

    //==============================================================================
    /** Also moves the listener registration and hands a known sample rate over. */
    void attachFilterData (taiv::FilterDataObject* newObject) override;

    /** Second-order sections with a damping of 1 at the set cut-off (the audio is
        fourth-order); five zeros before the first prepare. A setting that waits
        for the audio thread shows as the setter will take it. */
    taiv::FilterCoefficients getDisplayCoefficients() const override;

    void onComplexDataEvent (taiv::ComplexDataUIUpdaterBase::EventType t, const juce::var&) override;

    /** Posts one content change to the linked object; merged until the next tick. */
    void postDisplayUpdate() noexcept;

    /** The filter as the audio thread runs it (tests compare against it). */
    const juce::dsp::LinkwitzRileyFilter<float>& getFilter() const noexcept { return filter; }

private:
    void applySettings() noexcept;
    void publishWithSampleRate();

    juce::dsp::LinkwitzRileyFilter<float> filter;
    std::atomic<float> frequency { 2000.0f };
    std::atomic<int> type { 0 };
    std::atomic<bool> settingsChanged { true };
    std::atomic<double> sampleRate { 0.0 };
    int numPreparedChannels = 0;
    parameter::WaitingValues<numParameters> waitingValues;
};

using jlinkwitzriley_node = wrap::data<jlinkwitzriley, data::dynamic::filter>;

} // namespace scriptnode::jdsp
