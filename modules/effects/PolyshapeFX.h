/*
 * Declares the shaping effect along with its table-based curve and two small helpers for the
 * display. Parameters sit in atomics shared between the setters, the voice rendering and the
 * display, while the per-voice objects are indexed by voice number. The constructor builds them,
 * prepareToPlay sets them up for the sample rate, and startVoice primes a voice's drive before
 * applyEffect renders it.
 */
#pragma once

#include "core/threads/SuspendableTimer.h"
#include "dsp/filters/MultiChannelFilter.h"
#include "dsp/filters/SimpleOnePoleSubType.h"
#include "modules/effects/ShapeFX.h"

namespace taiv
{

/** A per-voice waveshaper: each voice gets its own drive (modulated per voice
    and sample), optional four-times oversampling, a bias and a 20 Hz DC
    high-pass. Setters store atomics on any thread; per-voice processing runs on
    the audio thread and allocates nothing (everything is built in the
    constructor and prepared in prepareToPlay). */
class PolyshapeFX : public VoiceEffectProcessor,
                    public ProcessorWithStaticExternalData,
                    public WaveformComponent::Broadcaster
{
public:
    // The values index parameterNames and the loops that save and restore state, so a change of
    // order must be matched in the constructor's name list.
    enum Parameters
    {
        Drive = 0,
        Mode,
        Oversampling,
        Bias,
        numParameters
    };

    // Size of the smoother array and upper limit for the voice count given to the constructor.
    static constexpr int maxVoices = 256;
    // The slot where the constructor places the table-based asymmetrical shaper. This mode runs
    // the DC filter even with a bias of 0.
    static constexpr int asymmetricalMode = 33;

    /** The whole second table as the curve over -1 .. 1, its 0 .. 1 mapped to -1 .. 1. */
    class PolytableAsymetricalShaper : public ShapeFX::ShaperBase
    {
    public:
        PolytableAsymetricalShaper (snex::ExternalDataHolder& h, int index) : holder (h), tableIndex (index) {}

        void shapeBlock (float* l, float* r, int numSamples) override;
        float shapeValue (float x) override;

    private:
        const float* values() const;
        static float lookup (const float* v, float x) noexcept;

        // Held by reference, so the holder must outlive the shaper. The effect passes itself and
        // owns the shaper, which satisfies this.
        snex::ExternalDataHolder& holder;
        const int tableIndex;
    };

    PolyshapeFX (MainControllerBase* mc, const juce::String& id, int numVoices);
    ~PolyshapeFX() override;

    juce::Identifier getType() const override { return "PolyshapeFX"; }
    juce::String getName() const override { return "Polyshape FX"; }
    juce::String getDescription() const override { return "A polyphonic wave shaper."; }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override { return index == Mode ? 1.0f : 0.0f; }
    void setInternalAttribute (int index, float newValue) override;
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    int getNumInternalChains() const override { return 1; }
    int getNumChildProcessors() const override { return 1; }
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    bool hasTail() const override { return false; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    // Left empty because the shaping happens per voice in applyEffect, not on the summed signal.
    void renderAllChains (juce::AudioBuffer<float>&, int, int) override {}
    void startVoice (int voiceIndex, const TaivEvent& e) override;
    void applyEffect (int voiceIndex, juce::AudioBuffer<float>& b, int startSample, int numSamples) override;

    void getWaveformTableValues (int, float const** tableValues, int& numValues, float& normalizeValue) override;

    const juce::StringArray& getModeNames() const noexcept { return modeNames; }
    // An index outside the array yields null, as OwnedArray's operator[] does, so callers must
    // check the result.
    ShapeFX::ShaperBase* getShaper (int mode) const noexcept { return shapers[mode]; }

private:
    struct PolyUpdater : public SuspendableTimer
    {
        explicit PolyUpdater (PolyshapeFX& p) : parent (p) {}
        ~PolyUpdater() override { stopTimer(); }
        // Periodic redraw requests let the display follow modulation, which changes without any
        // parameter being set.
        void timerCallback() override { parent.triggerWaveformUpdate(); }
        PolyshapeFX& parent;
    };

    /** Registered on both tables; the poly updater keeps the display current instead. */
    struct TableUpdater : public Table::Listener
    {
        void graphHasChanged (int) override {}
    };

    // Replaces a mode outside the valid range, such as -1 from a restored state, with Linear. The
    // result is dereferenced without a null check, so every slot below numModes must hold a
    // shaper.
    ShapeFX::ShaperBase& shaperFor (int mode) const noexcept
    {
        return *shapers[juce::isPositiveAndBelow (mode, ShapeFX::numModes) ? mode : (int) ShapeFX::Linear];
    }

    void processChunk (int voiceIndex, juce::AudioBuffer<float>& b, int startSample, int numSamples) noexcept;

    // Drive is a linear gain here, with 1 meaning 0 dB, although the attribute is in decibels.
    AtomicFloat drive { 1.0f }, bias { 0.0f };
    std::atomic<int> mode { ShapeFX::Linear };
    std::atomic<bool> oversamplingOn { false };
    // Fixed at construction, as the oversamplers and filters are built for exactly this many
    // voices.
    const int numVoicesInUse;

    // These hold drive minus 1, so 0 means unity gain.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> driveSmoothers[maxVoices];
    juce::OwnedArray<juce::dsp::Oversampling<float>> oversamplers;
    juce::OwnedArray<MultiChannelFilter<SimpleOnePoleSubType>> dcFilters;

    juce::OwnedArray<ShapeFX::ShaperBase> shapers;
    juce::StringArray modeNames;

    // The display reads the curve through a pointer handed out by getWaveformTableValues, so it
    // must be a member, not a local array.
    float displayCurve[512] = {}, displayScratch[512] = {};
    float displayDrive = 1.0f;

    PolyUpdater polyUpdater { *this };
    TableUpdater tableUpdater;
};

} // namespace taiv
