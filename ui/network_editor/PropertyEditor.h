#pragma once

#include "dsp_network/NodeBase.h"
#include "widgets/PathFactory.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode
{

/** A property panel over one tree of a network: one text row per property
    except the hidden ones, written through the network's undo manager; with
    includeNodeProperties the node's own "Properties" follow. 400 wide, as high
    as its rows. Message thread. */
class PropertyEditor : public juce::Component
{
public:
    PropertyEditor (NodeBase* node, bool connectionOnly, juce::ValueTree data,
                    const juce::Array<juce::Identifier>& hiddenIds = {}, bool includeNodeProperties = false);

    void resized() override;

    juce::PropertyPanel panel;
};

/** The icons of the network editor's node components ("delete", "goto"). */
struct NodeComponentFactory : public taiv::PathFactory
{
    juce::Path createPath (const juce::String& name) const override;
};

} // namespace scriptnode
