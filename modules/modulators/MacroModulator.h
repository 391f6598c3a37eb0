#pragma once

#include "modules/MacroControlBroadcaster.h"
#include "data/Table.h"
#include "modules/Modulators.h"
#include "modules/ProcessorWithExternalData.h"
#include "modules/modulators/ValueSmoother.h"

#include <atomic>

namespace taiv
{

/** A macro slot of the root container as a smoothed control value: its own
    "MacroValue" attribute is connected to the slot, so every move of the
    macro sets it, and the block glides to it. Connections change on the
    message or loading thread; MacroValue may be set from any thread, the
    block runs on the audio thread and never allocates. */
class MacroModulator : public TimeVariantModulator,
                       public MacroControlBroadcaster::MacroConnectionListener,
                       public LookupTableProcessor
{
public:
    enum Parameters
    {
        MacroIndex = 0,
        SmoothTime,
        UseTable,
        MacroValue,
        numParameters
    };

    MacroModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~MacroModulator() override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    juce::Identifier getType() const override { return "MacroModulator"; }
    juce::String getName() const override { return "Macro Control Modulator"; }
    juce::String getDescription() const override { return "A Modulator that enhances the macro control system."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    void handleEvent (const TaivEvent&) override {}
    void calculateBlock (int startSample, int numSamples) override;

    /** Moves the connection of MacroValue to another slot; -1 (and any index
        that names no slot) disconnects it. */
    void setMacroIndex (int index);

    void onMacroConnectionChanged (int macroIndex, Processor* p, int parameterIndex, bool wasAdded) override;

    juce::NormalisableRange<double> getValueRange() const { return { 0.0, 1.0 }; }
    float getTargetValue() const noexcept { return targetValue.load(); }

private:
    MacroControlBroadcaster* getBroadcaster() const;

    int macroIndex = -1;
    float smoothTime = 200.0f;
    bool useTable = false;
    float inputValue = 0.0f;
    std::atomic<float> targetValue { 1.0f };
    float currentValue = 1.0f;
    ValueSmoother smoother;
    juce::WeakReference<MacroControlBroadcaster> registeredWith;
};

} // namespace taiv
