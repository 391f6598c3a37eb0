#pragma once

#include "ui/network_editor/ScriptnodeExtraComponent.h"

namespace scriptnode
{

/** Base of the small curve displays of effect and envelope nodes: a subclass
    builds its curve from the node's parameter values in buildCurve; each tick
    rebuilds it, fits it into the display and repaints. Finds its node through
    the node component above it. Message thread. */
class simple_visualiser : public ScriptnodeExtraComponent<NodeBase>
{
public:
    explicit simple_visualiser (taiv::PooledUIUpdater* updater);
    ~simple_visualiser() override;

    /** The value of parameter index of the node above: the callback's last
        value when one is installed, else the stored "Value"; 0 outside a node
        or past its parameters. */
    double getParameterValue (int index) const;

    virtual void buildCurve (juce::Path& curve) = 0;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    juce::Path dashedPath;
    juce::Path guidePath;
    juce::Path curvePath;
    bool drawBackground = true;
    float curveThickness = 1.0f;
};

} // namespace scriptnode
