#include "core/MainControllerBase.h"
#include "dsp_network/WrapperNode.h"
#include "ui/network_editor/ContainerComponent.h"
#include "ui/network_editor/ContainerOptionComponents.h"
#include "ui/network_editor/ControlNodeEditors.h"
#include "ui/network_editor/DefaultParameterNodeComponent.h"
#include "ui/network_editor/KeyboardPopup.h"
#include "ui/network_editor/ModulationSourceBaseComponent.h"
#include "ui/network_editor/SpecNodeComponent.h"
#include "ui/network_editor/routing/GlobalRoutingEditors.h"
#include "ui/network_editor/routing/RoutingEditorFactory.h"
#include "widgets/markdown/MarkdownParser.h"

namespace scriptnode
{

namespace node_box_factory
{
taiv::PooledUIUpdater* nodeUiUpdater (NodeBase& n)
{
    if (auto* network = n.getRootNetwork())
        if (auto* mc = network->getMainController())
            return mc->getGlobalUIUpdater();

    return nullptr;
}

/** The box of a node by its kind: a column or a row of children for
    containers, else the knobs with the node type's own editor below the header. */
juce::Component* createNodeComponent (NodeBase& n)
{
    if (dynamic_cast<NodeContainer*> (&n) != nullptr)
    {
        if (auto* serial = dynamic_cast<SerialNode*> (&n); serial != nullptr && serial->isVertical())
            return new SerialNodeComponent (&n);

        return new ParallelNodeComponent (&n);
    }

    if (auto* spec = analyse::SpecNodeComponent::create (&n, nodeUiUpdater (n)))
        return spec;

    auto* c = new DefaultParameterNodeComponent (&n);
    c->hasEmbeddedNetworkBar = n.getEmbeddedNetwork() != nullptr;

    juce::Component* nodeEditor = nullptr;

    if (auto* w = dynamic_cast<WrapperNode*> (&n); w != nullptr && w->extraComponentFactory != nullptr)
        nodeEditor = w->extraComponentFactory (static_cast<char*> (w->getObjectPtr()) + w->uiOffset, nodeUiUpdater (n));

    // A node type without an editor of its own (the local sends and receives
    // among them) may still be a routing node.
    if (nodeEditor != nullptr)
    {
        c->setExtraComponent (nodeEditor);
    }
    else if (auto routingEditor = routing::createRoutingEditor (&n))
    {
        // A global cable drives parameters like a modulation source: it gets the drag handle.
        if (auto* cableEditor = dynamic_cast<routing::GlobalCableNode::Editor*> (routingEditor.get()))
            cableEditor->setDragHandle (std::make_unique<ModulationSourceBaseComponent> (nodeUiUpdater (n)));

        c->setExtraComponent (routingEditor.release());
    }

    return c;
}

/** A node comment drawn as markdown at the editor's size. */
struct CommentRenderer : public HelpManager::Renderer
{
    CommentRenderer (const juce::String& text, juce::Colour c) : renderer (text)
    {
        setTextColour (c);
    }

    void setTextColour (juce::Colour c) override
    {
        auto style = renderer.getStyleData();
        style.fontSize = 15.0f;
        style.textColour = c.getARGB();
        renderer.setStyleData (style);
        renderer.parse();
    }

    float getHeightForWidth (float width) override { return renderer.getHeightForWidth (width); }
    void draw (juce::Graphics& g, juce::Rectangle<float> area) override { renderer.draw (g, area); }

    taiv::MarkdownRenderer renderer;
};
} // namespace node_box_factory

using namespace node_box_factory;

void installNetworkEditor()
{
    static bool installed = false;

    if (installed)
        return;

    installed = true;
    registerNodeEditors();
    routing::registerRoutingNodeEditors();
    installContainerOptionComponents();
    NodeBase::setComponentFactory (createNodeComponent);

    // A preview in the creation popup shows the box the canvas would show.
    KeyboardPopup::ImagePreviewCreator::getComponentCreator() = [] (NodeBase* n) -> juce::Component*
    {
        return n->createComponent();
    };

    HelpManager::setRendererFactory ([] (const juce::String& text, juce::Colour c) -> std::unique_ptr<HelpManager::Renderer>
    {
        return std::make_unique<CommentRenderer> (text, c);
    });
}

} // namespace scriptnode
