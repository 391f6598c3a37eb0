#pragma once

#include "modules/EffectProcessor.h"

namespace taiv
{

/** Adds channels of a sound generator's multichannel buffer into others by the
    send connections of its routing matrix, to build auxiliary channel pairs.
    Audio thread; reads the connections without a lock and drops a block's
    levels while another thread holds the matrix lock. */
class RouteEffect : public MasterEffectProcessor
{
public:
    RouteEffect (MainControllerBase* mc, const juce::String& id);

    juce::Identifier getType() const override { return "RouteFX"; }
    juce::String getName() const override { return "Routing Matrix"; }
    juce::String getDescription() const override
    {
        return "A signal chain tool that allows to duplicate and send the signal to other channels to build AUX signal paths.";
    }

    float getAttribute (int) const override { return 1.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }
    void setSoftBypass (bool, bool) override {}
    void applyEffect (juce::AudioBuffer<float>&, int, int) override {}
    void renderWholeBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    void writeLevels (const juce::AudioBuffer<float>& buffer, bool source) noexcept;
};

} // namespace taiv
