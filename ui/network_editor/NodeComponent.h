#pragma once

#include "core/valuetree/ChildListener.h"
#include "core/valuetree/PropertyListener.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/NodeBase.h"
#include "widgets/PathFactory.h"
#include "widgets/TaivShapeButton.h"
#include "widgets/markdown/MarkdownLink.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode
{

class DspNetworkGraph;

/** The box of one node in the network editor: a header with the node's title
    and buttons, the bar of an embedded network and a body that subclasses
    fill (knobs, child nodes). Draws the outline that tells the node's state and
    the selection, copy-drag and error overlays. Keeps its node alive and
    follows the network's selection. The editors inside it (knobs, drag
    handles, node editors) find it by walking up their parents. Message thread. */
class NodeComponent : public juce::Component,
                      public DspNetwork::SelectionListener
{
public:
    /** The icons of the node boxes by name. */
    class Factory : public taiv::PathFactory
    {
    public:
        juce::String getId() const override { return "NodeIcons"; }
        juce::Path createPath (const juce::String& name) const override;
    };

    class Header;
    class EmbeddedNetworkBar;

    explicit NodeComponent (NodeBase* n);
    ~NodeComponent() override;

    NodeBase* getNode() const noexcept { return node.get(); }

    /** The node's "NodeColour" as the header keeps it; transparent black while it has none. */
    juce::Colour getHeaderColour() const;

    /** The nearest node component above c (its parent first), or null. */
    static NodeComponent* findAbove (juce::Component* c)
    {
        return c != nullptr ? c->findParentComponentOfClass<NodeComponent>() : nullptr;
    }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    /** "scriptnode/list/<factory>/<node>/" from the node's "FactoryPath". */
    virtual taiv::DocLink getDocumentationLink() const;
    void selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>& selection) override;
    virtual void fillContextMenu (juce::PopupMenu& m);
    /** The id of a chosen context-menu entry: "Edit Properties" (5) asks the
        canvas to show the node's properties; the other entries have no action yet. */
    virtual void handleContextMenuHook (int id);
    virtual juce::Colour getOutlineColour() const;

    /** "<id> - <message>" of the node's error entry; empty without one. */
    juce::String getErrorMessage() const;

    bool isDraggedByHeader() const;
    Header& getHeader() noexcept { return *header; }
    EmbeddedNetworkBar* getEmbeddedNetworkBar() const noexcept { return embeddedNetworkBar.get(); }

    bool selected = false;
    juce::ValueTree dataReference;
    NodeBase::Ptr nodeHolder;
    juce::WeakReference<NodeBase> node;

protected:
    std::unique_ptr<Header> header;
    std::unique_ptr<EmbeddedNetworkBar> embeddedNetworkBar;
    taiv::valuetree::PropertyListener propertyUpdater;
};

/** The title strip of a node box: power, parameter, delete and freeze buttons,
    the title with its markers, and the node's handle for the mouse (select,
    drag to move or copy, double-click to fold or clear the bypass cable). A
    soft-bypass container accepts a bypass cable on its power button. */
class NodeComponent::Header : public juce::Component,
                              public juce::Button::Listener,
                              public juce::DragAndDropTarget
{
public:
    explicit Header (NodeComponent& parent);
    ~Header() override;

    static juce::String getPowerButtonIconName (NodeBase* n, bool offIcon);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    /** The title text: id, " [poly]" and the CPU share while profiling. */
    juce::String getTitle() const;

    NodeComponent& parent;
    Factory factory;
    juce::Colour colour { 0x00000000 };
    taiv::valuetree::RecursiveTypedChildListener dynamicBypassUpdater;
    taiv::valuetree::PropertyListener powerButtonUpdater;
    taiv::valuetree::PropertyListener colourUpdater;
    taiv::TaivShapeButton powerButton, deleteButton, parameterButton, freezeButton;
    bool isDragging = false;
    juce::ComponentDragger dragger;
    bool isHoveringOverBypass = false;

private:
    void updatePowerButtonVisibility();
    bool bypassDriven = false;
};

/** The bar under the header of a node that embeds a network: "goto" opens the
    embedded network in the enclosing viewport, "freeze" writes the node's
    "Frozen" property, "warning" only tells that a compiled version exists. */
class NodeComponent::EmbeddedNetworkBar : public juce::Component,
                                          public juce::Button::Listener
{
public:
    class Factory : public taiv::PathFactory
    {
    public:
        juce::String getId() const override { return "EmbeddedNetworkBar"; }
        juce::Path createPath (const juce::String& name) const override;
    };

    EmbeddedNetworkBar (NodeBase* n, DspNetwork* embedded);
    ~EmbeddedNetworkBar() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void updateFrozenState (const juce::Identifier& id, const juce::var& value);

    Factory factory;
    taiv::TaivShapeButton gotoButton, freezeButton, warningButton;
    taiv::valuetree::PropertyListener frozenListener;
    juce::WeakReference<NodeBase> node;
    juce::WeakReference<DspNetwork> embeddedNetwork;
};

} // namespace scriptnode
