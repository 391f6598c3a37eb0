#pragma once

#include "core/threads/PooledUIUpdater.h"
#include "dsp_network/HelpManager.h"
#include "dsp_network/containers/NodeContainer.h"
#include "ui/network_editor/DspNetworkGraph.h"
#include "ui/network_editor/MacroToolbar.h"
#include "ui/network_editor/ParameterSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode
{

using NodeLassoItem = juce::WeakReference<NodeBase>;

/** A container parameter's knob with a drag mode: while it is on, the knob is
    locked and dragging from it starts a new connection. Backspace or Delete
    removes the parameter, F11 selects the nodes it drives. */
class MacroParameterSlider : public juce::Component
{
public:
    MacroParameterSlider (NodeBase* container, int index);
    ~MacroParameterSlider() override;

    void setDragMode (bool shouldBeOn);
    bool isInDragMode() const noexcept { return dragMode; }

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& k) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    void resized() override;

    /** {Automated: false, ID, ParameterId} of this parameter. */
    juce::var createDragDescription() const;

    bool dragMode = false;
    ParameterSlider slider;
};

class ContainerComponent;

/** A node box that holds the boxes of a container's children, its macro
    parameters, the insert and drop markers and the rubber band. The serial
    and side-by-side forms do the layout and drawing. */
class ContainerComponent : public NodeComponent,
                           public NodeDropTarget,
                           public juce::DragAndDropContainer,
                           public HelpManager::Listener,
                           public juce::Value::Listener,
                           public juce::LassoSource<NodeLassoItem>,
                           public taiv::PooledUIUpdater::SimpleTimer
{
public:
    /** The row of the container's parameters: its option strip, then a knob per parameter. */
    class ParameterComponent : public juce::Component,
                               public juce::ValueTree::Listener,
                               public juce::AsyncUpdater,
                               public MacroToolbar::Host
    {
    public:
        explicit ParameterComponent (ContainerComponent& parent);
        ~ParameterComponent() override;

        void rebuildSliders();
        void paint (juce::Graphics& g) override;
        void resized() override;
        void handleAsyncUpdate() override { rebuildSliders(); }
        void valueTreeChildAdded (juce::ValueTree& p, juce::ValueTree&) override { treeChanged (p); }
        void valueTreeChildRemoved (juce::ValueTree& p, juce::ValueTree&, int) override { treeChanged (p); }
        void valueTreeChildOrderChanged (juce::ValueTree& p, int, int) override { treeChanged (p); }
        void setMacroDragMode (bool shouldBeOn) override;

        ContainerComponent& parentContainer;
        juce::ValueTree parameterTree;
        std::unique_ptr<juce::Component> optionComponent;
        juce::OwnedArray<juce::Component> sliders;

    private:
        void treeChanged (const juce::ValueTree& parent);
    };

    /** Coalesces the property changes below the container into one repaint or rebuild. */
    struct Updater : public juce::ValueTree::Listener,
                     public juce::AsyncUpdater
    {
        Updater (ContainerComponent& p, juce::ValueTree t);
        ~Updater() override;

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override;
        void handleAsyncUpdate() override;

        ContainerComponent& parent;
        juce::ValueTree tree;
        int updateLevel = 0;
    };

    explicit ContainerComponent (NodeBase* containerNode);
    ~ContainerComponent() override;

    NodeContainer* getContainer() const { return dynamic_cast<NodeContainer*> (getNode()); }

    void rebuildNodes();

    void repaintHelp() override { repaint(); }
    void helpChanged (float newWidth, float newHeight) override;

    virtual float getSignalArrowSize (float peak) const = 0;
    /** The size of the arrows for a peak: 0 (none) while the network's signal
        display is off, else the layout's size scaled by the clamped peak. */
    float getArrowSize (float peak) const;
    /** Moves the arrows: repaints at each tick while the signal display is on. */
    void timerCallback() override;
    virtual int getInsertPosition (juce::Point<int> p) const = 0;
    virtual juce::Rectangle<float> getInsertMarker (int index) const { juce::ignoreUnused (index); return {}; }

    void setDropTarget (juce::Point<int> position) override;
    void nodeDragStarted (NodeComponent* dragged) override;
    void insertDraggedNode (NodeComponent* dragged, bool copy) override;
    void clearDropTarget() override;
    void valueChanged (juce::Value& v) override;

    void findLassoItemsInArea (juce::Array<NodeLassoItem>& results, const juce::Rectangle<int>& area) override;
    juce::SelectedItemSet<NodeLassoItem>& getLassoSelection() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override;

    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& d) override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& d) override;

    /** Arrow triangles along a line, moving at 20 px per second of time. */
    static void addSignalArrows (juce::Path& p, juce::Point<float> start, juce::Point<float> end, float time, float size);
    /** The comment panels beside the children whose comment is open. */
    static void paintHelpPanels (const juce::OwnedArray<NodeComponent>& children, juce::Graphics& g);
    /** The 2.27 x 2.62 nut that marks a channel's input and output. */
    static juce::Path createSocketPath();
    /** The node colour at 70 % saturation, or 0xffaaaaaa without one. */
    juce::Colour getCableColour() const;

    juce::Value verticalValue;
    juce::OwnedArray<NodeComponent> childNodeComponents;
    int dropPosition = -1;
    int addPosition = -1;
    std::unique_ptr<juce::Component> cloneDisplay;
    float animationTime = 0.0f;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<ParameterComponent> parameters;
    juce::LassoComponent<NodeLassoItem> lasso;

private:
    juce::SelectedItemSet<NodeLassoItem> lassoSelection;
};

/** A container whose children stand in a column (serial containers with "IsVertical"). */
class SerialNodeComponent : public ContainerComponent
{
public:
    using ContainerComponent::ContainerComponent;

    void paint (juce::Graphics& g) override;
    void resized() override;
    juce::Colour getOutlineColour() const override;
    float getSignalArrowSize (float) const override { return 4.0f; }
    int getInsertPosition (juce::Point<int> p) const override;
    juce::Rectangle<float> getInsertMarker (int index) const override;
};

/** A container whose children stand side by side (split, multi and serial
    containers laid out horizontally). */
class ParallelNodeComponent : public ContainerComponent
{
public:
    using ContainerComponent::ContainerComponent;

    void paint (juce::Graphics& g) override;
    void resized() override;
    juce::Colour getOutlineColour() const override;
    float getSignalArrowSize (float) const override { return 6.0f; }
    int getInsertPosition (juce::Point<int> p) const override;
    juce::Rectangle<float> getInsertMarker (int index) const override;
};

/** The grey placeholder of a child whose box is being dragged. */
class DeactivatedComponent : public NodeComponent
{
public:
    using NodeComponent::NodeComponent;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics&) override {}
    void resized() override {}
};

/** The stack of cards that stands in for the clones a clone container hides;
    a click asks for the range of clones to show. */
class DuplicateComponent : public juce::Component,
                           public juce::SettableTooltipClient
{
public:
    DuplicateComponent (NodeBase* cloneContainer, int numHidden);

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseUp (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** The cards paint draws: rectangle and opacity. */
    juce::Array<std::pair<juce::Rectangle<int>, float>> getCards() const;
    static void paintCard (juce::Graphics& g, juce::Rectangle<int> r, float opacity);

    juce::WeakReference<NodeBase> node;
    int hiddenCloneCount = 0;
};

/** Installs the node box factory, the node editors and the container option
    strips the network editor needs; safe to call more than once. */
void installNetworkEditor();

} // namespace scriptnode
