#pragma once

#include "modules/EffectProcessor.h"

namespace taiv
{

/** The effect that does nothing: it fills an effect slot while no effect is
    loaded and passes its audio unchanged. */
class EmptyFX : public MasterEffectProcessor
{
public:
    EmptyFX (MainControllerBase* mc, const juce::String& id) : MasterEffectProcessor (mc, id) { modChains.createChains(); }

    juce::Identifier getType() const override { return "EmptyFX"; }
    juce::String getName() const override { return "Empty"; }
    juce::String getDescription() const override { return "A simple effect that does nothing."; }

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }
    void setSoftBypass (bool, bool) override {}
    void applyEffect (juce::AudioBuffer<float>&, int, int) override {}
};

} // namespace taiv
