#pragma once

#include "dsp_network/NodeBase.h"
#include "widgets/PathFactory.h"
#include "widgets/look_and_feel/QxPropertyPanelLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode
{

/** Holds property rows and lays them out in one column, or alternating in two
    columns (an odd last row spans both). Owns its rows. Message thread. */
class MultiColumnPropertyPanel : public juce::Component
{
public:
    ~MultiColumnPropertyPanel() override;

    /** Takes the rows (owned from now on) in order; two-column rows get a grey background. */
    void addProperties (const juce::Array<juce::PropertyComponent*>& newRows, bool shouldUseTwoColumns);

    /** The height the rows need: every row in one column, the left column's rows in two. */
    int getTotalContentHeight() const;

    void resized() override;

    bool useTwoColumns = true;
    int totalHeight = 0;
    juce::OwnedArray<juce::PropertyComponent> rows;
};

/** A panel of rows over one tree of a network (the network's own, a node's, a
    parameter's or a connection's): one row per property except the hidden
    ones, its editor chosen by the property's id; in one column the node's
    "Properties" may follow. Every row writes into the tree through the
    network's undo manager; the editor keeps no copy. 400 wide, as high as its
    rows. Message thread. */
class PropertyEditor : public juce::Component
{
public:
    PropertyEditor (NodeBase* node, bool useTwoColumns, juce::ValueTree data,
                    const juce::Array<juce::Identifier>& hiddenIds = {}, bool showNodeProperties = false);
    ~PropertyEditor() override;

    void resized() override;

    /** The id's part after its last ".", the whole id without one. */
    static juce::Identifier getShortId (const juce::Identifier& id);

    taiv::QxPropertyPanelLookAndFeel laf;
    MultiColumnPropertyPanel panel;
};

/** Shows the property editor of the node's own tree (one column, with its
    node properties) as the modal window of the zoomable viewport above
    canvas, or in the root popup of the floating tile above it when there is
    no viewport; the network's root node edits the network's tree, titled
    "Edit Network Properties". Nothing happens without a node or a host. */
void showNodePropertyEditor (juce::Component& canvas, NodeBase* node);

/** The icons of the network editor's node components and popups ("delete",
    "goto", "newnode", "oldnode", "clipboard"). */
struct NodeComponentFactory : public taiv::PathFactory
{
    juce::String getId() const override { return "Scriptnode"; }
    juce::Path createPath (const juce::String& name) const override;
};

} // namespace scriptnode
