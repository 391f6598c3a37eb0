#pragma once

#include "core/threads/ReadWriteSpinLock.h"
#include "dsp/filters/MultiChannelFilter.h"
#include "dsp/filters/StaticBiquadSubType.h"
#include "modules/EffectProcessor.h"
#include "modules/ProcessorWithExternalData.h"

#include <atomic>

namespace taiv
{

/** The parametric equaliser: any number of static biquad bands run in list
    order over the block, and the equalised signal fed into a spectrum buffer.
    The band list changes only under the controller's audio lock and the list's
    write lock (restore, append, remove). The audio thread renders under the
    audio lock and reads the list as it is; every other thread reads it (band
    count, attributes, coefficients, the saved state) under the list's read
    lock, so a band deleted meanwhile is never read. A band's values are
    atomics that setters on any thread write and the audio thread takes over
    at its next block. */
class CurveEq : public MasterEffectProcessor,
                public ProcessorWithStaticExternalData
{
public:
    /** Slots of one band's five parameters; a band's index is band * BandOffset + slot. */
    enum BandParameter
    {
        Gain = 0,
        Freq,
        Q,
        Enabled,
        Type,
        BandOffset
    };

    enum FilterType
    {
        LowPass = 0,
        HighPass,
        LowShelf,
        HighShelf,
        Peak,
        ResoLow,
        numFilterTypes
    };

    static constexpr double bandSmoothingSeconds = 0.015;
    /** A restored band count above this is taken as this: the count comes from outside. */
    static constexpr int maxRestoredBands = 512;

    /** One band: its filter (whose set values are the band's targets) and its on/off state. */
    struct Band
    {
        explicit Band (double sampleRate);

        MultiChannelFilter<StaticBiquadSubType> filter;
        std::atomic<bool> enabled { true };
    };

    CurveEq (MainControllerBase* mc, const juce::String& id);
    ~CurveEq() override;

    juce::Identifier getType() const override { return "CurveEq"; }
    juce::String getName() const override { return "Parametriq EQ"; }
    juce::String getDescription() const override { return "A parametric EQ with a variable amount of filter bands."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    int getNumInternalChains() const override { return 0; }
    bool hasTail() const override { return false; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples) override;

    //==============================================================================
    /** A peak band at that frequency (Hz) and gain (dB), appended under the audio lock. */
    void addFilterBand (double frequency, double gainInDecibels);
    /** Later bands move down by one; an index outside the list only sends the change message. */
    void removeFilterBand (int index);
    void removeAllBands();

    int getNumFilterBands() const noexcept;
    /** For the thread that changes the list (the message thread): the band stays
        valid until that thread removes it; null outside the list. */
    Band* getFilterBand (int index) const noexcept;
    /** The response of a band's set values; flat when the band does not exist. */
    FilterCoefficients getCoefficients (int bandIndex) const noexcept;

    void enableSpectrumAnalyser (bool shouldBeEnabled);
    bool isSpectrumEnabled() const;

    double getBandSampleRate() const noexcept { return currentSampleRate > 0.0 ? currentSampleRate : 44100.0; }

private:
    class BandListRead;

    Band* createBand();
    float getBandAttribute (int index) const;
    void setBandAttribute (int index, float newValue);

    SimpleRingBuffer* displayBuffer = nullptr;
    mutable ReadWriteSpinLock bandListLock;
    juce::OwnedArray<Band> bands;
    double currentSampleRate = 0.0;
};

} // namespace taiv
