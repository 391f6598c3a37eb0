#pragma once

#include "core/valuetree/ChildListener.h"
#include "core/valuetree/PropertyListener.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/containers/NodeContainer.h"
#include "ui/network_editor/NodeComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace taiv
{
class ZoomableViewport;
}

namespace scriptnode
{

/** A container editor that takes node boxes dragged over it. The dragging
    header holds it weakly. */
class NodeDropTarget
{
public:
    virtual ~NodeDropTarget() = default;

    /** A point in the target's space; (0, 0) clears the drop position. */
    virtual void setDropTarget (juce::Point<int> position) = 0;
    virtual void nodeDragStarted (NodeComponent* dragged) = 0;
    virtual void insertDraggedNode (NodeComponent* dragged, bool copy) = 0;
    virtual void clearDropTarget() = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeDropTarget)
};

/** The canvas of one DSP network: owns the editor component of the root node
    (which nests every node box), keeps its size at the root's bounds plus a
    10-pixel margin, rebuilds or resizes when the network's tree changes, draws
    the cables over its children and answers the editor's keys. Lives as the
    content of a zoomable viewport and holds its network alive. Message thread. */
class DspNetworkGraph : public juce::Component,
                        public juce::AsyncUpdater,
                        public DspNetwork::SelectionListener
{
public:
    /** The veil that fades in while a modulation connection is dragged. */
    struct DragOverlay : public juce::Timer
    {
        explicit DragOverlay (DspNetworkGraph& g) : parent (g) {}

        void setEnabled (bool shouldBeEnabled);
        void timerCallback() override;

        DspNetworkGraph& parent;
        bool enabled = false;
        float alpha = 0.0f;
    };

    /** The editing and navigation commands of the canvas; each answers whether
        the key that ran it was used. */
    struct Actions
    {
        static bool clearNodeSelection (DspNetworkGraph& g);
        static bool zoomByKeyStep (DspNetworkGraph& g, bool zoomIn);
        static bool flipAllCablesVisible (DspNetworkGraph& g);
        static bool flipSignalDisplay (DspNetworkGraph& g);
        static bool stepSelectionVertically (DspNetworkGraph& g, const juce::KeyPress& k);
        static bool moveNodeWithinParent (DspNetworkGraph& g, const juce::KeyPress& k);
        static bool foldUnselectedNodes (DspNetworkGraph& g);
        static bool zoomFit (DspNetworkGraph& g);
        static bool showKeyboardPopup (DspNetworkGraph& g);
        static bool selectAndShowNode (DspNetworkGraph& g, NodeBase* n);

        static bool removeSelectedNodes (DspNetworkGraph& g);
        static bool cloneSelectedNodes (DspNetworkGraph& g);
        static bool toggleFoldOfSelection (DspNetworkGraph& g);
        static bool flipBypassOfSelection (DspNetworkGraph& g);
        static bool switchFrozenState (DspNetworkGraph& g);
        static bool openPropertiesForSelection (DspNetworkGraph& g);
        static bool storeSelectionAsBookmark (DspNetworkGraph& g);

        /** Writes the bookmark (what the name prompt of storeSelectionAsBookmark does). */
        static void storeBookmark (DspNetwork& network, const juce::String& name);

        /** Where a popup for inserting into the container at that index is
            anchored: the container's insert marker, in the enclosing viewport's
            space (the canvas's without one); empty when the container is not shown. */
        static juce::Rectangle<int> getInsertArea (DspNetworkGraph& g, NodeContainer* container, int index);

        /** Zooms the enclosing viewport so that the area fills it. */
        static void zoomToArea (DspNetworkGraph& g, juce::Rectangle<int> area);
    };

    /** The network's selection flags: 1 shift, 2 ctrl, 4 alt, 8 command. */
    static constexpr int commandSelectionFlag = 8;
    static int getSelectionFlags (const juce::ModifierKeys& mods);

    explicit DspNetworkGraph (DspNetwork* n);
    ~DspNetworkGraph() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& k) override;
    void resized() override;
    void selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>&) override {}
    void handleAsyncUpdate() override;

    /** Replaces the root component by a new one from the root node and resizes. */
    void rebuildNodeComponents();
    /** The root node's bounds at (10, 10) plus 20 in each direction, then resized. */
    void resizeToRoot();

    DspNetwork* getNetwork() const noexcept { return network.get(); }
    juce::Component* getRootComponent() const noexcept { return root.get(); }
    taiv::ZoomableViewport* findViewport() const;

    /** The showing descendants of that type of c, depth first, each before its children. */
    template <typename T> static void fillChildComponentList (juce::Array<T*>& list, juce::Component* c)
    {
        for (auto* child : c->getChildren())
        {
            if (auto* typed = dynamic_cast<T*> (child))
            {
                if (! isVisibleUpToTop (child))
                    continue;

                list.add (typed);
            }

            fillChildComponentList (list, child);
        }
    }

    static bool isVisibleUpToTop (juce::Component* c);

    /** The 6 x 6 connector of a component in canvas coordinates: centred, hanging
        below y 66 (knob position) or the component's bottom, shifted by its
        "circleOffsetX" and "circleOffsetY"; empty outside a canvas. */
    static juce::Rectangle<float> getCircle (juce::Component* c, bool useKnobPosition);

    /** One cable between two connectors: black connectors with the cable icon,
        a curve sagging 100 px below the lower connector's top, 3 px black and 2
        px colour at alpha. Returns the curve's middle when measuring, else (0, 0). */
    static juce::Point<float> paintCable (juce::Graphics& g, juce::Rectangle<float> r1, juce::Rectangle<float> r2,
                                          juce::Colour colour, float alpha, juce::Colour iconColour, bool measure = false);

    /** The mouse in canvas coordinates, and whether a button is down. Tests
        hand in their own. */
    std::function<juce::Point<int>()> getMousePosition;
    std::function<bool()> isAnyMouseButtonDown;
    /** Runs f after ms milliseconds (juce::Timer::callAfterDelay); tests hand in their own. */
    std::function<void (int ms, std::function<void()> f)> callAfterDelay;

    /** Shows the property editor of the node, or of the whole network for null.
        Connected by whoever builds the property editor; does nothing until then. */
    std::function<void (DspNetworkGraph&, NodeBase*)> showNodeProperties;
    /** Shows the node-creation popup for the container at that insert index
        (-1: the container's add position). Does nothing until connected. */
    std::function<void (DspNetworkGraph&, NodeContainer*, int insertIndex)> showCreationPopup;

    /** The component that a drag of the root container started from (a drag
        handle or a macro knob), while the drag lasts. */
    juce::Component::SafePointer<juce::Component> currentDragSource;

    bool showCables = true;
    DragOverlay dragOverlay { *this };
    juce::ValueTree dataReference;
    bool copyDraggedNode = false;
    taiv::valuetree::RecursivePropertyListener bypassListener;
    taiv::valuetree::ChildListener rootNodeListener;
    taiv::valuetree::RecursivePropertyListener displayListener;
    taiv::valuetree::RecursiveTypedChildListener parameterListener;
    std::unique_ptr<juce::Component> root;
    juce::WeakReference<NodeDropTarget> currentDropTarget;
    std::unique_ptr<juce::Component> currentlyDraggedComponent;
    DspNetwork::Ptr network;

    /** Counts the rebuilds, for tests. */
    int numRebuilds = 0;

private:
    void paintCables (juce::Graphics& g);
};

} // namespace scriptnode
