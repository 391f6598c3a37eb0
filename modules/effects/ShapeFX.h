#pragma once

#include "data/Table.h"
#include "dsp/delay/DelayLine.h"
#include "dsp/dynamics/ChunkwareSimple.h"
#include "modules/EffectProcessor.h"
#include "modules/ProcessorWithExternalData.h"
#include "modules/WaveformComponent.h"
#include "modules/effects/EffectHelpers.h"

#include <juce_dsp/juce_dsp.h>

namespace taiv
{

/** A stereo waveshaper: input filters, drive, bias, an input limiter, one of 34
    transfer functions (oversampled on request), bit reduction, a 30 Hz high-pass,
    automatic gain compensation and a dry/wet mix with a latency-matched dry path.

    Setters run on any thread and store atomics; the audio thread takes new
    filter frequencies, ramp targets and lengths at the start of its next block.
    A new oversampler is built on the setter's thread and swapped in under a
    spin lock that the audio thread only tries: a block that finds it taken
    passes the shaping by. applyEffect never allocates. */
class ShapeFX : public MasterEffectProcessor,
                public LookupTableProcessor,
                public WaveformComponent::Broadcaster
{
public:
    enum Parameters
    {
        BiasLeft = 0,
        BiasRight,
        HighPass,
        LowPass,
        Mode,
        Oversampling,
        Gain,
        Reduce,
        Autogain,
        LimitInput,
        Drive,
        Mix,
        BypassFilters,
        numParameters
    };

    enum ShapeMode
    {
        Linear = 1,
        Atan,
        Tanh,
        Sin,
        Asinh,
        Saturate,
        Square,
        SquareRoot,
        Curve = 32,
        numModes = 34
    };

    /** One transfer function: both channels in place, or one value. Shapers keep
        no signal state, so any thread may use them at once. */
    class ShaperBase
    {
    public:
        virtual ~ShaperBase() = default;
        virtual void shapeBlock (float* left, float* right, int numSamples) = 0;
        virtual float shapeValue (float x) = 0;
    };

    /** The stateless transfer functions, single precision. */
    struct ShapeFunctions
    {
        static float sign (float x) noexcept { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

        struct Linear { static float op (float x) noexcept { return x; } };
        struct Atan { static float op (float x) noexcept { return std::atan (x); } };
        struct Tanh { static float op (float x) noexcept { return std::tanh (x); } };
        struct Sin { static float op (float x) noexcept { return std::sin (x); } };
        struct Asinh { static float op (float x) noexcept { return std::asinh (x); } };
        struct Square { static float op (float x) noexcept { return juce::jlimit (-1.0f, 1.0f, sign (x) * x * x); } };
        struct SquareRoot { static float op (float x) noexcept { return sign (x) * std::sqrt (std::abs (x)); } };

        struct Chebichev1
        {
            static float op (float x) noexcept
            {
                const auto u = 0.25f * x;
                return 4.0f * u * u * u - 3.0f * u;
            }
        };

        struct Chebichev2
        {
            static float op (float x) noexcept
            {
                const auto x2 = x * x;
                return x * (5.0f + x2 * (-20.0f + 16.0f * x2));
            }
        };

        struct Chebichev3
        {
            static float op (float x) noexcept
            {
                const auto x2 = x * x;
                return x * (-7.0f + x2 * (56.0f + x2 * (-112.0f + 64.0f * x2)));
            }
        };

        struct TanCos { static float op (float x) noexcept { return std::atan (2.0f * x) * std::cos (0.5f * x); } };
    };

    template <typename F> class FuncShaper : public ShaperBase
    {
    public:
        void shapeBlock (float* l, float* r, int numSamples) override
        {
            if constexpr (std::is_same_v<F, ShapeFunctions::Linear>)
                return;

            for (int i = 0; i < numSamples; ++i)
            {
                l[i] = F::op (l[i]);
                r[i] = F::op (r[i]);
            }
        }

        float shapeValue (float x) override { return F::op (x); }
    };

    /** The rational saturator (1 + k) x / (1 + k |x|) with k = 2a / (1 - a). */
    class InternalSaturator : public ShaperBase
    {
    public:
        void setAmount (float a) noexcept
        {
            amount = a;
            k = 2.0f * a / (1.0f - a);
        }

        float getAmount() const noexcept { return amount; }
        float getFactor() const noexcept { return k; }

        void shapeBlock (float* l, float* r, int numSamples) override
        {
            const auto f = k.get();

            for (int i = 0; i < numSamples; ++i)
            {
                l[i] = op (l[i], f);
                r[i] = op (r[i], f);
            }
        }

        float shapeValue (float x) override { return op (x, k); }

    private:
        static float op (float x, float f) noexcept { return (1.0f + f) * x / (1.0f + f * std::abs (x)); }

        AtomicFloat amount { 0.0f }, k { 0.0f };
    };

    /** A symmetric lookup of a table owned by the effect, over |x| = 0 .. 1 at a
        scale of 511. The table is fetched from its holder for every call, so a
        linked table is followed; the values are read without the table's lock. */
    class TableShaper : public ShaperBase
    {
    public:
        TableShaper (snex::ExternalDataHolder& h, int index, float tableScale = 511.0f, bool scaleBeforeClamp = false)
            : holder (h), tableIndex (index), scale (tableScale), scaleFirst (scaleBeforeClamp)
        {
        }

        void shapeBlock (float* l, float* r, int numSamples) override
        {
            if (auto* v = values())
            {
                for (int i = 0; i < numSamples; ++i)
                {
                    l[i] = lookup (v, l[i]);
                    r[i] = lookup (v, r[i]);
                }
            }
        }

        float shapeValue (float x) override
        {
            auto* v = values();
            return v != nullptr ? lookup (v, x) : x;
        }

    private:
        const float* values() const
        {
            auto* t = holder.getTable (tableIndex);
            return t != nullptr && t->getTableSize() >= 512 ? t->getReadPointer() : nullptr;
        }

        float lookup (const float* v, float x) const noexcept
        {
            const auto a = std::abs (x);
            auto p = scaleFirst ? juce::jmin (a * scale, 511.0f) : juce::jmin (a, 1.0f) * scale;

            if (! (p >= 0.0f))
                p = 0.0f;

            const auto i0 = (int) p;
            const auto i1 = juce::jmin (i0 + 1, 511);
            const auto f = p - (float) i0;
            return ((1.0f - f) * v[i0] + f * v[i1]) * ShapeFunctions::sign (x);
        }

        snex::ExternalDataHolder& holder;
        const int tableIndex;
        const float scale;
        const bool scaleFirst;
    };

    /** Fills 34 places with Linear "unused", then the listed ones. */
    static void fillLinear (juce::OwnedArray<ShaperBase>& shapers, juce::StringArray& names);

    ShapeFX (MainControllerBase* mc, const juce::String& id);
    ~ShapeFX() override;

    juce::Identifier getType() const override { return "ShapeFX"; }
    juce::String getName() const override { return "Shape FX"; }
    juce::String getDescription() const override { return "A general purpose waveshaper effect. "; }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    bool hasTail() const override { return false; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples) override;

    void getWaveformTableValues (int, float const** tableValues, int& numValues, float& normalizeValue) override;

    /** Recomputes the display curve from the current mode and gain (the table updater's work). */
    void updateDisplayCurve();

    const juce::StringArray& getModeNames() const noexcept { return modeNames; }
    ShaperBase* getShaper (int mode) const noexcept { return shapers[mode]; }
    float getAutogainFactor() const noexcept { return autogain; }
    int getLatencySamples() const noexcept { return latency.load(); }
    InternalSaturator& getSaturator() const noexcept { return *static_cast<InternalSaturator*> (shapers[Saturate]); }

private:
    struct TableUpdater : public Table::Listener
    {
        explicit TableUpdater (ShapeFX& p) : parent (p) {}
        void graphHasChanged (int) override { parent.updateDisplayCurve(); }
        ShapeFX& parent;
    };

    /** Second-order IIR (Butterworth) in transposed direct form II, one channel. */
    struct Biquad
    {
        void setHighPass (double f, double rate) noexcept;
        void setLowPass (double f, double rate) noexcept;
        void reset() noexcept { s1 = s2 = 0.0f; }
        void process (float* x, int numSamples) noexcept;

        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;
    };

    /** The shaper of a mode; a mode outside the list shapes as Linear. */
    ShaperBase& shaperFor (int mode) const noexcept { return *shapers[juce::isPositiveAndBelow (mode, numModes) ? mode : (int) Linear]; }

    void updateAutogain();
    void updateOversampling();
    void updateFilters() noexcept;
    void processPiece (float* l, float* r, int numSamples) noexcept;
    static void applySmoothedGain (Smoother& s, float target, float* l, float* r, int numSamples) noexcept;
    void reduce (float* l, float* r, int numSamples) noexcept;

    double getRateOrDefault() const noexcept { return getSampleRate() > 0.0 ? getSampleRate() : 44100.0; }

    juce::OwnedArray<ShaperBase> shapers;
    juce::StringArray modeNames;

    AtomicFloat biasLeft { 0.0f }, biasRight { 0.0f }, highPass { 20.0f }, lowPass { 20000.0f };
    std::atomic<int> mode { Linear }, oversampling { 1 }, reduceAmount { 0 }, latency { 0 };
    AtomicFloat gain { 1.0f }, drive { 0.0f }, mix { 1.0f }, autogain { 1.0f };
    std::atomic<bool> autogainEnabled { true }, limitInput { true }, bypassFilters { false };

    // Audio-thread copies of what the setters publish.
    std::atomic<bool> filtersChanged { true }, rampsChanged { true };
    std::atomic<int> reductionRampSteps { 0 };
    int appliedReductionSteps = -1;

    float displayCurve[512] = {}, displayScratch[512] = {};
    float displayNormalisation = 0.0f;

    DelayLine<1024> dryDelays[2];
    juce::AudioBuffer<float> dryBuffer { 2, 0 };
    Smoother gainSmoother, autogainSmoother;
    AtomicFloat gainInput { 1.0f }, autogainInput { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetLeft, dryLeft, wetRight, dryRight, reductionGain;
    Biquad highPassFilters[2], lowPassFilters[2], dcFilters[2];
    chunkware_simple::SimpleLimit limiter;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    YieldingSpinLock oversamplerLock;
    int preparedBlockSize = 0;

    std::unique_ptr<TableUpdater> tableUpdater;

};

} // namespace taiv
