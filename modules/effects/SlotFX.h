#pragma once

#include "modules/EffectProcessor.h"
#include "modules/HotswappableProcessor.h"

namespace taiv
{

/** A whole-buffer effect that holds one other whole-buffer effect, loaded by
    type id and exchangeable while the tree runs, and forwards processing to it.
    Loading, clearing and swapping run on the caller's thread under the
    iterator and audio locks (while the slot is part of the running tree); the
    removed effect is deleted off the audio path. A slot that holds nothing
    real (an empty effect) reports "No Effect". */
class SlotFX : public MasterEffectProcessor,
               public HotswappableProcessor
{
public:
    SlotFX (MainControllerBase* mc, const juce::String& id);
    ~SlotFX() override;

    juce::Identifier getType() const override { return "SlotFX"; }
    juce::String getName() const override { return "Effect Slot"; }
    juce::String getDescription() const override { return "A placeholder for another effect that can be swapped dynamically."; }

    float getAttribute (int) const override { return -1.0f; }
    void setInternalAttribute (int, float) override {}
    Processor* getChildProcessor (int) override;
    const Processor* getChildProcessor (int) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 0; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    bool hasTail() const override;
    void clearTail() override;
    void setSoftBypass (bool shouldBeSoftBypassed, bool useRamp) override;
    void handleEvent (TaivEvent& e) override;
    void startMonophonicVoice() override;
    void stopMonophonicVoice() override;
    void resetMonophonicVoice() override;
    void applyEffect (juce::AudioBuffer<float>&, int, int) override {}
    void renderWholeBuffer (juce::AudioBuffer<float>& buffer) override;

    bool setEffect (const juce::String& effectId, bool synchronously = false) override;
    bool swap (HotswappableProcessor* other) override;
    void clearEffect() override;
    juce::StringArray getModuleList() const override { return effectList; }
    Processor* getCurrentEffect() override { return wrappedEffect.get(); }
    const Processor* getCurrentEffect() const override { return wrappedEffect.get(); }
    juce::String getCurrentEffectId() const override;
    juce::var getParameterProperties() const override { return {}; }

    bool isClear() const noexcept { return isClearFlag; }

private:
    /** Takes the held effect out under the locks and hands it to the deferred removal. */
    void removeWrappedEffect();

    /** Installs an effect under the locks; null leaves the slot holding nothing. */
    void installEffect (std::unique_ptr<MasterEffectProcessor> newEffect);

    void adopt (MasterEffectProcessor& e, const juce::String& typeName);

    int currentIndex = -1;
    juce::StringArray effectList;
    bool isClearFlag = true;
    std::unique_ptr<MasterEffectProcessor> wrappedEffect;
};

} // namespace taiv
