#pragma once

#include "core/valuetree/ChildListener.h"
#include "ui/network_editor/NodeComponent.h"
#include "ui/network_editor/ParameterSlider.h"

namespace scriptnode
{

/** The editor component of an ordinary node: the header, the node type's
    extra editor below it, then a knob per parameter in centred rows of
    100-pixel knobs. Rebuilds every knob when the "Parameters" list changes.
    Message thread. */
class DefaultParameterNodeComponent : public NodeComponent
{
public:
    explicit DefaultParameterNodeComponent (NodeBase* n);
    ~DefaultParameterNodeComponent() override;

    /** Takes the node type's editor, shows it and lays it out. */
    void setExtraComponent (juce::Component* c);

    void updateSliders (juce::ValueTree, bool);
    void resized() override;

    /** Whether the node shows the bar of an embedded network under its header. */
    bool hasEmbeddedNetworkBar = false;

    std::unique_ptr<juce::Component> extraComponent;
    /** The editor's own height, kept: a layout at size 0 must not shrink it for good. */
    int extraComponentHeight = 0;
    juce::OwnedArray<ParameterSlider> sliders;
    taiv::valuetree::ChildListener parameterListener;
};

} // namespace scriptnode
