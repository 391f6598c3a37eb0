#pragma once

#include "dsp_network/routing/GlobalRoutingNodes.h"
#include "ui/network_editor/routing/SlotBaseEditor.h"

namespace scriptnode::routing
{

/** Under a global send or receive: the slot box (a receive is offered only
    the slots whose format fits it), a meter of the slot's peaks and a line
    saying what the node is connected to. */
class GlobalRoutingNodeBase::Editor : public SlotBaseEditor<GlobalRoutingNodeBase, GlobalRoutingManager::SlotType::Signal>
{
public:
    explicit Editor (GlobalRoutingNodeBase* n);
    ~Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isValidSlot (GlobalRoutingManager::SlotBase::Ptr slot) override;
    void valueChanged (juce::Value& v) override;
    void timerCallback() override;

    /** The status line: the last connection result, else what the node is
        connected to, else nothing. */
    juce::String getStatusText() const;

    /** The two values a stereo meter shows (-100 .. 0). */
    float getShownLeft() const noexcept { return shown[0]; }
    float getShownRight() const noexcept { return shown[1]; }

private:
    float shown[2] = { -100.0f, -100.0f };
    float lastMono = 0.0f;
};

/** Under a global cable: the cable box, a meter of the cable's value and room
    for the drag handle of the node's modulation output. Hides the first knob
    of its node component while the output drives a parameter. */
class GlobalCableNode::Editor : public SlotBaseEditor<GlobalCableNode, GlobalRoutingManager::SlotType::Cable>
{
public:
    explicit Editor (GlobalCableNode* n);
    ~Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** The network editor's drag handle for the modulation output; owned. */
    void setDragHandle (std::unique_ptr<juce::Component> handle);
    juce::Rectangle<int> getDragHandleArea() const noexcept { return dragHandleArea; }

private:
    std::unique_ptr<juce::Component> dragHandle;
    juce::Rectangle<int> dragHandleArea;
    float lastValue = -1.0f;
};

} // namespace scriptnode::routing
