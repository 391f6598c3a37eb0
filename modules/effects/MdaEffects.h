/*
 * Wraps small audio kernels as master effects. A kernel holds its parameters and the coefficients
 * that belong to them; MdaEffectWrapper owns one through a base-class pointer and presents it to
 * the host as attributes, audio blocks and a saved tree. The two concrete wrappers add typed
 * access to their own kernel, and the degrader also brings a wet amount and a child processor.
 * Parameters and coefficients cross threads as single atomics, so a block may meet the new value
 * of one beside the old value of another.
 */
#pragma once

#include "modules/EffectProcessor.h"
#include "modules/effects/EffectHelpers.h"

#include <array>
#include <memory>

namespace taiv
{

/** A small stereo effect kernel with a plug-in-like interface of normalised
    parameters. Parameters and the coefficients derived from them are atomics:
    any thread may set them while the audio thread processes, which reads each
    once per block. */
class MdaEffect
{
public:
    // Virtual because the wrapper deletes its kernel through std::unique_ptr<MdaEffect>; without
    // it that deletion would be undefined.
    virtual ~MdaEffect() = default;

    /** Adds the processed signal into the outputs. */
    virtual void process (float** inputs, float** outputs, int numSamples) = 0;

    /** Writes the processed signal into the outputs. */
    virtual void processReplacing (float** inputs, float** outputs, int numSamples) = 0;

    virtual void setParameter (int index, float value) = 0;
    virtual float getParameter (int index) const = 0;
    virtual juce::String getParameterLabel (int index) const = 0;
    virtual juce::String getParameterDisplay (int index) const = 0;
    virtual juce::String getParameterName (int index) const = 0;
    virtual int getNumParameters() const = 0;
    virtual juce::String getEffectName() const = 0;

    // Stores the rate and nothing else: a coefficient that depends on it keeps its old value until
    // it is worked out again.
    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }

    /** Coefficients need a rate before the host gives one: then 44100 Hz. */
    double getSampleRateOrDefault() const noexcept
    {
        // One load serves both the test and the result, so a concurrent setSampleRate() cannot
        // slip a non-positive value past the test. The initial -1 gives 44100, as do 0 and NaN,
        // while 48000 is returned as it stands.
        const auto r = sampleRate.load();
        return r > 0.0 ? r : 44100.0;
    }

protected:
    std::atomic<double> sampleRate { -1.0 };
};

/** A feed-forward limiter with a hard or a soft knee. */
class mdaLimiter : public MdaEffect
{
public:
    // The initial values in params follow this order. Release stands before Attack, so 0.5 is the
    // release and 0.15 the attack; a new entry in the middle shifts the later indices and needs
    // its default at the same place.
    enum Parameters
    {
        Thresh = 0,
        Output,
        Release,
        Attack,
        Knee,
        numParameters
    };

    void process (float** inputs, float** outputs, int numSamples) override;
    void processReplacing (float** inputs, float** outputs, int numSamples) override;
    void setParameter (int index, float value) override;
    float getParameter (int index) const override;
    juce::String getParameterLabel (int index) const override;
    juce::String getParameterDisplay (int index) const override;
    juce::String getParameterName (int index) const override;
    int getNumParameters() const override { return numParameters; }
    juce::String getEffectName() const override { return "Limiter"; }

    float getThresholdFactor() const noexcept { return threshold; }
    float getAttackCoefficient() const noexcept { return attack; }
    float getReleaseCoefficient() const noexcept { return release; }
    float getTrim() const noexcept { return trim; }
    float getGainState() const noexcept { return gain; }

private:
    template <bool Add> void run (float** inputs, float** outputs, int numSamples) noexcept;

    std::array<AtomicFloat, numParameters> params { { 0.6f, 0.6f, 0.5f, 0.15f, 0.4f } };
    // Literals, since the class declares no constructor that could derive them from params.
    // Changing a default there means changing the matching coefficient here.
    AtomicFloat threshold { 0.15848933f }, attack { 0.4897788f }, release { 0.00031622776f }, trim { 1.5848933f };
    float gain = 1.0f;
};

/** A sample-rate and bit-depth reducer with a non-linear stage and an
    eight-stage post low-pass. */
class mdaDegrade : public MdaEffect
{
public:
    enum Parameters
    {
        Headroom = 0,
        Quant,
        Rate,
        PostFilt,
        NonLin,
        Output,
        numParameters
    };

    mdaDegrade();

    // Adds nothing and leaves the outputs as they were; this kernel is heard through
    // processReplacing() only.
    void process (float**, float**, int) override {}
    void processReplacing (float** inputs, float** outputs, int numSamples) override;
    void setParameter (int index, float value) override;
    float getParameter (int index) const override;
    juce::String getParameterLabel (int index) const override;
    juce::String getParameterDisplay (int index) const override;
    juce::String getParameterName (int index) const override;
    int getNumParameters() const override { return numParameters; }
    juce::String getEffectName() const override { return "Degrade"; }

    int getHoldLength() const noexcept { return holdLength.load(); }

private:
    // Each of the two channels has one of these, so their filter histories stay apart. holdLength
    // and counter lie outside it and are common to both.
    struct ChannelState
    {
        float acc = 0.0f;
        float stages[8] = {};
        float held = 0.0f;
    };

    std::array<AtomicFloat, numParameters> params { { 0.8f, 0.5f, 0.5f, 0.9f, 0.58f, 0.5f } };
    std::atomic<int> holdLength { 1 }, counter { 1 };
    std::atomic<bool> accumulate { false };
    AtomicFloat clip, quantStep, quantGain, fo, fi, outputGain, linPos { 1.0f }, linNeg { 1.0f };
    ChannelState state[2];
};

/** A master effect around an mda kernel: attributes are the kernel's parameters. */
class MdaEffectWrapper : public MasterEffectProcessor
{
public:
    MdaEffectWrapper (MainControllerBase* mc, const juce::String& id);
    ~MdaEffectWrapper() override;

    // While kernel is empty the type is "Mda", so it can be asked for before a kernel is in place.
    juce::Identifier getType() const override { return kernel != nullptr ? juce::Identifier (kernel->getEffectName()) : juce::Identifier ("Mda"); }
    juce::String getName() const override { return getType().toString(); }
    juce::String getDescription() const override { return "deprecated"; }
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    bool hasTail() const override { return false; }
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples) override;

    MdaEffect* getKernel() const noexcept { return kernel.get(); }

protected:
    std::unique_ptr<MdaEffect> kernel;
    juce::AudioBuffer<float> scratch;
};

/** "Limiter": the mda limiter. */
class MdaLimiterEffect : public MdaEffectWrapper
{
public:
    MdaLimiterEffect (MainControllerBase* mc, const juce::String& id);

    // The cast is unchecked: kernel must be non-null and hold an mdaLimiter. getKernel() is the
    // accessor that may return null.
    mdaLimiter& getLimiter() const noexcept { return *static_cast<mdaLimiter*> (kernel.get()); }
};

/** "Degrade": the mda degrader with a modulated dry/wet of its own at index 5. */
class MdaDegradeEffect : public MdaEffectWrapper
{
public:
    MdaDegradeEffect (MainControllerBase* mc, const juce::String& id);

    // Index 5 means the wet amount on this effect but mdaDegrade::Output on the kernel, so a call
    // through getDegrade() with 5 reaches a different value.
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    int getNumInternalChains() const override { return 1; }
    int getNumChildProcessors() const override { return 1; }
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    void applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples) override;

    // Bound by the same condition as getLimiter(): kernel has to hold an mdaDegrade.
    mdaDegrade& getDegrade() const noexcept { return *static_cast<mdaDegrade*> (kernel.get()); }

private:
    AtomicFloat dryWet { 1.0f };
};

} // namespace taiv
