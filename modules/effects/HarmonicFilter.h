#pragma once

#include "modules/EffectProcessor.h"
#include "modules/ProcessorWithExternalData.h"

#include <vector>

namespace taiv
{

/** Up to 16 resonant peak filters in series on the fundamental and harmonics of
    one note (state-variable bells). Mono: the first channel is filtered and
    copied to the second. Audio thread only; never allocates. */
struct HarmonicFilterSet
{
    static constexpr int maxNumBands = 16;

    struct Band
    {
        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, m1 = 0.0f;
        float A = 1.0f;
        float ic1 = 0.0f, ic2 = 0.0f;
        float g = 0.0f, k = 0.0f, Q = 1.0f;
        float lastGainDb = 0.0f;

        void updateCoefficients() noexcept;
    };

    void reset() noexcept;
    void setNumBands (int numBands) noexcept;
    void clearStates() noexcept;
    void retune (double rootFrequency) noexcept;

    /** Gains in dB of the active bands from two spectra and a mix value. */
    void setGains (const float* a, const float* b, int numValues, float mix) noexcept;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    int maxBands = maxNumBands;
    int activeBands = maxNumBands;
    double q = 1.0;
    double sampleRate = 44100.0;
    double rootFrequency = 440.0;
    Band bands[maxNumBands];
};

/** What both harmonic filters share: the attributes, the three slider packs
    (spectrum A, spectrum B, and the blend shown to the user), the filter sets
    and the stored state. The owning effect forwards its module operations. */
class BaseHarmonicFilter : public SliderPackProcessor
{
public:
    enum Parameters
    {
        NumFilterBands = 0,
        QFactor,
        Crossfade,
        SemiToneTranspose,
        numParameters
    };

    BaseHarmonicFilter (MainControllerBase* mc, int numFilterSets);
    ~BaseHarmonicFilter() override;

    /** Stores the blend and shows it in the mix pack. */
    virtual void setCrossfadeValue (double x);

    /** The fundamental of a note with its transpose (plus ours, wrapping like a signed byte) and detune. */
    double getFundamental (const TaivEvent& e) const noexcept;

    int getNumBands() const noexcept { return numBands; }
    HarmonicFilterSet& getFilterSet (int voiceIndex) noexcept;

protected:
    float getHarmonicAttribute (int index) const;
    void setHarmonicAttribute (int index, float value);
    void setBandCount (int index);
    void prepareSets (double sampleRate);
    void writeState (juce::ValueTree& v) const;
    void readState (const juce::ValueTree& v);

    /** Band gains for a mix value, then the range filtered with the set. */
    void processSet (HarmonicFilterSet& set, float mix, juce::AudioBuffer<float>& b, int start, int num) noexcept;

    int bandIndex = 0;
    int numBands = 1;
    float q = 12.0f;
    float crossfade = 0.5f;
    int semitoneTranspose = 0;
    std::vector<HarmonicFilterSet> sets;
};

/** Peak filters on the harmonics of each voice's note; the crossfade between
    the two spectra follows "X-Fade Modulation". */
class HarmonicFilter : public VoiceEffectProcessor,
                       public BaseHarmonicFilter
{
public:
    HarmonicFilter (MainControllerBase* mc, const juce::String& id, int numVoices);

    juce::Identifier getType() const override { return "HarmonicFilter"; }
    juce::String getName() const override { return "Harmonic Filter"; }
    juce::String getDescription() const override
    {
        return "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of each note";
    }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override { return getHarmonicAttribute (index); }
    void setInternalAttribute (int index, float value) override { setHarmonicAttribute (index, value); }
    Processor* getChildProcessor (int) override;
    const Processor* getChildProcessor (int) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    bool hasTail() const override { return true; }

    void startVoice (int voiceIndex, const TaivEvent& e) override;
    void applyEffect (int voiceIndex, juce::AudioBuffer<float>& b, int startSample, int numSamples) override;
    void renderAllChains (juce::AudioBuffer<float>&, int, int) override {}

private:
    int lastStartedVoice = -1;
};

/** One set of peak filters over the summed signal, retuned at every note-on. */
class HarmonicMonophonicFilter : public MonophonicEffectProcessor,
                                 public BaseHarmonicFilter
{
public:
    HarmonicMonophonicFilter (MainControllerBase* mc, const juce::String& id);

    juce::Identifier getType() const override { return "HarmonicFilterMono"; }
    juce::String getName() const override { return "Harmonic Filter Monophonic"; }
    juce::String getDescription() const override
    {
        return "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of the last played note";
    }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override { return getHarmonicAttribute (index); }
    void setInternalAttribute (int index, float value) override { setHarmonicAttribute (index, value); }
    Processor* getChildProcessor (int) override;
    const Processor* getChildProcessor (int) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    bool hasTail() const override { return true; }

    /** A note-on retunes the set (the monophonic start carries no event). */
    void handleEvent (TaivEvent& e) override;
    void applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples) override;
};

} // namespace taiv
