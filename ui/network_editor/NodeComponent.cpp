/*
 * Paints and operates the box of one node: its outline, a title bar with buttons, a bar for an
 * embedded network, and the covers for frozen and faulty nodes. Clicks write properties into the
 * node's ValueTree, and asynchronous listeners carry changes of Bypassed, NodeColour and Frozen
 * back into buttons and colours, so an undo takes the same way back to the screen. Dragging the
 * header moves the box out of its container into the graph, which owns it until mouseUp() inserts
 * the node into the drop target, rebuilds the components and deletes the box.
 */
#include "ui/network_editor/NodeComponent.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/ids/Typefaces.h"
#include "dsp_network/containers/CloneNode.h"
#include "dsp_network/containers/ContainerNodes.h"
#include "modules/Processor.h"
#include "ui/floating_tiles/ZoomableViewport.h"
#include "ui/network_editor/DspNetworkGraph.h"
#include "ui/network_editor/routing/SendConnectionEditor.h"
#include "widgets/markdown/MarkdownParser.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace node_box
{
// Negative sizes become 0, so callers can subtract margins from a box that is smaller than the
// margins.
juce::Rectangle<float> rect (int x, int y, int w, int h)
{
    return { (float) x, (float) y, (float) juce::jmax (0, w), (float) juce::jmax (0, h) };
}

// The path is taken by value because it is transformed here; the caller's copy keeps its own
// units. An empty path or area paints nothing.
void fitAndFill (juce::Graphics& g, juce::Path p, juce::Rectangle<float> area)
{
    if (p.isEmpty() || area.isEmpty())
        return;

    p.applyTransform (p.getTransformToScaleToFit (area, true));
    g.fillPath (p);
}

// The search starts at the parent, so the node itself is never tested. A null node gives false.
bool hasAncestorOfType (NodeBase* n, const std::function<bool (NodeBase*)>& test)
{
    for (auto* p = n != nullptr ? n->findParentNode() : nullptr; p != nullptr; p = p->findParentNode())
        if (test (p))
            return true;

    return false;
}
} // namespace node_box

using namespace node_box;

//==============================================================================
juce::Path NodeComponent::Factory::createPath (const juce::String& name) const
{
    // Plain geometric icons: the names and roles matter, not the outlines.
    juce::Path p;

    if (name == "on")
    {
        // JUCE measures arc angles clockwise from the top, so 0.6 to 2π - 0.6 leaves a gap up
        // there for the vertical bar. The open arc is stroked into an outline before the bar is
        // added: filling the bare arc would give a disc segment, and stroking later would thicken
        // the bar.
        p.addCentredArc (10.0f, 11.0f, 8.0f, 8.0f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
        juce::PathStrokeType (2.0f).createStrokedPath (p, p);
        p.addRectangle (9.0f, 0.0f, 2.0f, 10.0f);
    }
    else if (name == "delete")
    {
        p.addRectangle (0.0f, 8.0f, 20.0f, 4.0f);
        p.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f, 10.0f, 10.0f));
        // The second bar is turned in a path of its own; a transform on p would turn the first bar
        // back again.
        juce::Path q;
        q.addRectangle (0.0f, 8.0f, 20.0f, 4.0f);
        q.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::pi / 4.0f, 10.0f, 10.0f));
        p.addPath (q);
    }
    else if (name == "parameter")
    {
        for (int i = 0; i < 3; ++i)
        {
            p.addRectangle (0.0f, 3.0f + 7.0f * (float) i, 20.0f, 1.5f);
            p.addEllipse (4.0f + 5.0f * (float) i, 1.0f + 7.0f * (float) i, 5.0f, 5.0f);
        }
    }
    else if (name == "freeze")
    {
        for (int i = 0; i < 3; ++i)
        {
            // The arms are turned by 0, 60 and 120 degrees about the centre. Each one spans the
            // full 20 units, so three arms make a star with six points.
            juce::Path arm;
            arm.addRectangle (9.0f, 0.0f, 2.0f, 20.0f);
            arm.applyTransform (juce::AffineTransform::rotation ((float) i * juce::MathConstants<float>::pi / 3.0f, 10.0f, 10.0f));
            p.addPath (arm);
        }
    }
    else if (name == "newnode")
    {
        p.addRectangle (8.0f, 0.0f, 4.0f, 20.0f);
        p.addRectangle (0.0f, 8.0f, 20.0f, 4.0f);
    }
    else if (name == "clone")
    {
        p.addRectangle (0.0f, 4.0f, 14.0f, 14.0f);
        p.addRectangle (4.0f, 0.0f, 14.0f, 2.0f);
        p.addRectangle (16.0f, 0.0f, 2.0f, 14.0f);
    }
    else if (name.isNotEmpty())
    {
        // Container kinds ("chain", "midichain", "frame", ...): a small column.
        p.addRoundedRectangle (6.0f, 0.0f, 8.0f, 5.0f, 1.0f);
        p.addRoundedRectangle (6.0f, 7.5f, 8.0f, 5.0f, 1.0f);
        p.addRoundedRectangle (6.0f, 15.0f, 8.0f, 5.0f, 1.0f);

        if (name.contains ("midi"))
            p.addEllipse (0.0f, 0.0f, 4.0f, 4.0f);
    }

    return p;
}

//==============================================================================
NodeComponent::NodeComponent (NodeBase* n)
    : dataReference (n != nullptr ? n->getValueTree() : juce::ValueTree()),
      nodeHolder (n),
      node (n)
{
    // Created in the body because Header's constructor reads dataReference and getNode() from this
    // object, so the initialisers above must have run.
    header = std::make_unique<Header> (*this);

    if (n != nullptr)
    {
        if (auto* embedded = n->getEmbeddedNetwork())
        {
            // Exists just for a node with an embedded network; resized() therefore checks it for
            // null.
            embeddedNetworkBar = std::make_unique<EmbeddedNetworkBar> (n, embedded);
            addAndMakeVisible (*embeddedNetworkBar);
        }

        if (auto* network = n->getRootNetwork())
            network->addSelectionListener (this);

        setName (dataReference[ids::ID].toString());
    }

    // The header is added after the bar, so it lies in front of it.
    addAndMakeVisible (*header);
    setOpaque (false);

    // The callback is asynchronous and can arrive when the component is already gone; the safe
    // pointer is then null.
    juce::Component::SafePointer<NodeComponent> safeThis (this);
    propertyUpdater.setCallback (dataReference, { ids::ID, ids::NodeColour }, taiv::valuetree::AsyncMode::Asynchronous,
                                 [safeThis] (const juce::Identifier& id, const juce::var&)
    {
        if (safeThis == nullptr)
            return;

        if (id == ids::NodeColour)
            if (auto* g = safeThis->findParentComponentOfClass<DspNetworkGraph>())
                g->repaint();

        safeThis->repaint();
    });
}

NodeComponent::~NodeComponent()
{
    // The listener has to be removed while node still leads to its network, so this comes before
    // the references are cleared. The header refers back to this component and goes before the
    // members it reads.
    if (auto* n = node.get())
        if (auto* network = n->getRootNetwork())
            network->removeSelectionListener (this);

    embeddedNetworkBar = nullptr;
    header = nullptr;
    node = nullptr;
    nodeHolder = nullptr;
}

juce::Colour NodeComponent::getHeaderColour() const
{
    // An alpha of 0 stands for "no colour set", here and in getOutlineColour().
    if (header != nullptr && header->colour.getAlpha() != 0)
        return header->colour;

    // The header learns the colour a message later; the tree already knows it.
    if (dataReference.isValid())
        return NodeBase::colourFromVar (dataReference.getProperty (ids::NodeColour, 0));

    return juce::Colour (0x00000000);
}

bool NodeComponent::isDraggedByHeader() const
{
    return header != nullptr && header->isDragging;
}

void NodeComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // The header gets up to 24 units and the embedded bar up to 24 of what is left. A height of 60
    // gives 24 and 24; a height of 30 gives 24 and 6.
    const int hh = juce::jmin (h, 24);
    header->setBounds (0, 0, w, hh);

    if (embeddedNetworkBar != nullptr)
        embeddedNetworkBar->setBounds (0, hh, w, juce::jmin (h - hh, 24));
}

void NodeComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int hh = juce::jmin (h, header->getHeight());
    const int rest = h - hh;

    g.fillAll (juce::Colour (0xff353535));

    // A shadow below the header that fades out over 15 units, or over less when the body is
    // shorter.
    const int band = juce::jmin (rest, 15);

    if (band > 0)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x26000000), 0.0f, (float) hh,
                                                 juce::Colour (0x00000000), 0.0f, (float) (hh + band), false));
        g.fillRect (0, hh, w, band);
    }

    g.setColour (getOutlineColour());
    g.drawRect (getLocalBounds(), 1);

    g.setColour (juce::Colour (0x69181818));
    g.drawRect (rect (2, hh + 1, w - 4, rest - 3), 1.0f);
}

// Runs after the child components have been painted, so the covers lie on top of nested nodes and
// buttons. The order matters: the frozen cover comes first, then the selection frame and the copy
// mark, and an error message is painted over them all.
void NodeComponent::paintOverChildren (juce::Graphics& g)
{
    auto* n = node.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    const int W2 = juce::jmax (getWidth() - 2, 0), H2 = juce::jmax (getHeight() - 2, 0);

    if (network != nullptr && n == network->getRootNode() && network->getProjectNodeHolder().isEnabled())
    {
        // The cover starts below the header and, while the parameters are shown, below up to 86
        // units of them, so both stay readable. For a root of 400 × 400 with parameters shown,
        // rest is 398 - 24 = 374 and the cover runs from y = 111 with a height of 288.
        const int hh = juce::jmin (header->getHeight(), H2);
        const int rest = H2 - hh;
        const int p = header->parameterButton.getToggleState() ? juce::jmin (rest, 86) : 0;
        const auto area = rect (1, hh + 1 + p, W2, rest - p);

        const bool matches = network->getProjectNodeHolder().matchesGraph();
        g.setColour (juce::Colour (matches ? 0xee171717 : 0xee221111));
        g.fillRect (area);

        if (! matches)
        {
            g.setColour (juce::Colours::white);
            g.setFont (taiv::Typefaces::getBoldFont (14.0f));
            g.drawText ("The compiled node doesn't match the interpreted network. Recompile this node in order to ensure consistent behaviour",
                        area, juce::Justification::centred, true);
        }

        // The icon is at most 200 square and centred in the cover: in the 400 × 400 case without
        // parameters x is 100 and y is (374 - 200) / 2 + 25 = 112. The caption below starts 16
        // units under the icon, at 328, as long as the icon is at least 24 high.
        const int s = juce::jmin (getWidth(), getHeight(), 200);
        const int x = (W2 - s) / 2 + 1, y = (rest - p - s) / 2 + hh + 1 + p;
        auto icon = header->factory.createPath ("freeze");
        icon.applyTransform (icon.getTransformToScaleToFit (rect (x, y, s, s), true));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.strokePath (icon, juce::PathStrokeType (4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        g.fillPath (icon);

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        g.setFont (taiv::Typefaces::getBoldFont (14.0f));
        g.drawText ("Using the project DLL node", rect (x, y + s - juce::jmin (s, 24) + 40, s, juce::jmin (s, 24)),
                    juce::Justification::centred, true);
    }

    if (network != nullptr && network->isSelected (n))
    {
        g.setColour (juce::Colour (0xff90ffb1));
        // The line width is divided by the zoom so that the frame looks equally thin at each zoom
        // level: at a scale of 0.5 it is 2 units wide. The lower limit of 0.01 prevents a division
        // by zero.
        const auto scale = juce::Component::getApproximateScaleFactorForComponent (this);
        const auto b = getLocalBounds().toFloat();
        const auto px = 1.0f / juce::jmax (scale, 0.01f);
        g.drawRect (b, px);
    }

    if (auto* graph = findParentComponentOfClass<DspNetworkGraph>())
    {
        // Header::mouseDrag() sets copyDraggedNode while Alt is held; the plus tells the user that
        // the drop will ask for a copy.
        if (graph->currentlyDraggedComponent.get() == this && graph->copyDraggedNode)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
            fitAndFill (g, header->factory.createPath ("newnode"),
                        juce::Rectangle<float> (32.0f, 32.0f).withCentre (getLocalBounds().toFloat().getCentre()));
        }
    }

    const auto message = getErrorMessage();

    if (message.isNotEmpty())
    {
        const int hh = juce::jmin (header->getHeight(), getHeight());
        g.setColour (juce::Colour (0xaa683333));
        g.drawRect (rect (1, 1, W2, H2), 1.0f);
        g.fillRect (rect (1, hh + 1, W2, getHeight() - hh - 2));
        taiv::MarkdownRenderer r (message);
        auto style = r.getStyleData();
        style.fontSize = 13.0f;
        r.setStyleData (style);
        r.parse();

        const auto area = juce::Rectangle<float> (20.0f, (float) (hh + 20), (float) juce::jmax (getWidth() - 40, 0),
                                                  (float) juce::jmax (getHeight() - hh - 40, 0));
        r.getHeightForWidth (area.getWidth());
        r.draw (g, area);
    }
}

// An empty string means "no error", and callers use it as that test. Without a node there is no
// network either, so the error list isn't asked about a null node.
juce::String NodeComponent::getErrorMessage() const
{
    auto* n = node.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

    if (network == nullptr || network->getErrorList().getError (n).kind == 0)
        return {};

    return network->getErrorList().getErrorText (n);
}

// The first rule that applies wins: the processor's colour for the root, red for an error, the
// node's own colour, grey during a drag, then the default. An error on a root with a processor
// therefore doesn't change its outline, and a coloured node keeps its colour while dragged.
// Header::paint() fills the title bar with the same colour.
juce::Colour NodeComponent::getOutlineColour() const
{
    auto* n = node.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

    if (network != nullptr && n == network->getRootNode())
        if (auto* p = network->getProcessor())
            return p->getColour();

    if (getErrorMessage().isNotEmpty())
        return juce::Colour (0xffff0000);

    if (header != nullptr && header->colour.getAlpha() != 0)
        return header->colour;

    if (isDraggedByHeader())
        return juce::Colour (0x88444444);

    return juce::Colour (0xff555555);
}

void NodeComponent::selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>& selection)
{
    bool nowSelected = false;

    for (auto& s : selection)
        if (s.get() == node.get())
            nowSelected = true;

    // The network reports selections of other nodes here too; comparing with the last state saves
    // a repaint when nothing changed for this one.
    if (nowSelected != selected)
    {
        selected = nowSelected;
        repaint();
    }
}

taiv::DocLink NodeComponent::getDocumentationLink() const
{
    if (node == nullptr)
        return taiv::DocLink (juce::File(), {});

    // The factory path becomes a folder path: "container.chain" gives
    // "scriptnode/list/container/chain/".
    return taiv::DocLink (juce::File(), "scriptnode/list/" + dataReference[ids::FactoryPath].toString().replace (".", "/") + "/");
}

// The numbers are the ids that handleContextMenuHook() receives, so an item can be moved or
// renamed but its number has to stay in step with that method.
void NodeComponent::fillContextMenu (juce::PopupMenu& m)
{
    m.addItem (3, "Export as snippet");
    m.addItem (5, "Edit Properties");
    m.addSectionHeader ("Wrap into container");
    m.addItem (9, "Chain");
    m.addItem (10, "Split");
    m.addItem (11, "Multi");
    m.addItem (12, "Frame");
    m.addItem (18, "Oversample(4x)");
    m.addSectionHeader ("Surround with nodes");
    m.addItem (19, "send / receive");
    m.addItem (20, "ms_encode / ms_decode");
}

// Header::mouseDown() calls this with 5 directly, so a right click on the title bar opens the
// properties without a menu. showNodeProperties is a hook that may be unset.
void NodeComponent::handleContextMenuHook (int id)
{
    if (id != 5)
        return;

    if (auto* g = findParentComponentOfClass<DspNetworkGraph>())
        if (g->showNodeProperties != nullptr)
            g->showNodeProperties (*g, getNode());
}

//==============================================================================
juce::String NodeComponent::Header::getPowerButtonIconName (NodeBase* n, bool offIcon)
{
    // Containers show their kind as the icon and other nodes the plain power symbol; soft_bypass
    // counts as one of the others. "container.midichain" gives "midichain" when on and "chain"
    // when off, while "container.chain" gives "chain" and "on", so the two states differ in shape.
    // A null node has an empty path and gets "on".
    const auto path = n != nullptr ? n->getValueTree()[ids::FactoryPath].toString() : juce::String();

    if (! path.startsWith ("container.") || path == "container.soft_bypass")
        return "on";

    const auto name = path.fromFirstOccurrenceOf ("container.", false, false);

    if (! offIcon)
        return name;

    if (name.contains ("frame") || name.contains ("oversample") || name.contains ("midi") || name.startsWith ("fix"))
        return "chain";

    return "on";
}

NodeComponent::Header::Header (NodeComponent& p)
    : parent (p),
      powerButton (getPowerButtonIconName (p.getNode(), false), this, factory, getPowerButtonIconName (p.getNode(), true)),
      deleteButton ("delete", this, factory),
      parameterButton ("parameter", this, factory),
      freezeButton ("freeze", this, factory)
{
    juce::Component::SafePointer<Header> safeThis (this);
    auto tree = parent.dataReference;

    // The tree is the master: the button follows Bypassed, inverted, because a lit button means
    // that the node is running. This also catches changes made by undo.
    powerButtonUpdater.setCallback (tree, { ids::Bypassed }, taiv::valuetree::AsyncMode::Asynchronous,
                                    [safeThis] (const juce::Identifier&, const juce::var& v)
    {
        if (safeThis == nullptr)
            return;

        safeThis->powerButton.setToggleStateAndUpdateIcon (! (bool) v, true);
        safeThis->repaint();
    });

    colourUpdater.setCallback (tree, { ids::NodeColour }, taiv::valuetree::AsyncMode::Asynchronous,
                               [safeThis] (const juce::Identifier&, const juce::var& v)
    {
        if (safeThis == nullptr)
            return;

        safeThis->colour = NodeBase::colourFromVar (v);
        safeThis->repaint();
    });

    auto* n = parent.getNode();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

    if (network != nullptr)
    {
        // A connection that drives this node's bypass can start at another node, so the whole
        // network's tree is watched and not just this node's.
        dynamicBypassUpdater.setTypesToWatch ({ ids::Nodes, ids::Connections });
        dynamicBypassUpdater.setCallback (network->getValueTree(), taiv::valuetree::AsyncMode::Asynchronous,
                                          [safeThis] (juce::ValueTree, bool)
        {
            if (safeThis == nullptr)
                return;

            safeThis->updatePowerButtonVisibility();

            if (auto* g = safeThis->findParentComponentOfClass<DspNetworkGraph>())
                g->repaint();
        });
    }

    addAndMakeVisible (powerButton);
    addAndMakeVisible (deleteButton);
    addAndMakeVisible (parameterButton);
    addAndMakeVisible (freezeButton);

    // These three keep a toggle state that has to flip with the click, before buttonClicked()
    // reads it. Each is also registered as a listener of itself, which the destructor undoes. The
    // delete button has no state and is left out.
    for (auto* b : { &powerButton, &parameterButton, &freezeButton })
    {
        b->setClickingTogglesState (true);
        b->addListener (b);
    }

    // The initial states are read from the tree here, since the listeners above answer
    // asynchronously and the first paint may come earlier.
    powerButton.setToggleStateAndUpdateIcon (! (bool) tree[ids::Bypassed], true);
    // Set without notification, because a notified change would reach buttonClicked() and write
    // the value back into the tree.
    parameterButton.setToggleState ((bool) tree[ids::ShowParameters], juce::dontSendNotification);
    parameterButton.setVisible (dynamic_cast<NodeContainer*> (n) != nullptr);

    // Freezing needs a loaded project library; without one the button stays in place but is
    // disabled and faded.
    const bool canFreeze = network != nullptr && network->getProjectNodeHolder().isLoaded();
    freezeButton.setEnabled (canFreeze);
    freezeButton.setToggleState (network != nullptr && network->getProjectNodeHolder().isEnabled(), juce::dontSendNotification);

    if (! canFreeze)
        freezeButton.setAlpha (0.1f);
}

NodeComponent::Header::~Header()
{
    for (auto* b : { &powerButton, &parameterButton, &freezeButton })
        b->removeListener (b);
}

// Stores the state and leaves the visibility to resized(), so that the rule for the power button
// is kept in one place.
void NodeComponent::Header::updatePowerButtonVisibility()
{
    auto* n = parent.getNode();
    bypassDriven = n != nullptr && n->getDynamicBypassSource().isNotEmpty();
    resized();
}

void NodeComponent::Header::resized()
{
    const int w = getWidth(), h = getHeight();
    // The squares are handed out in order: power, parameters, then delete at the right edge. A
    // header of 200 × 24 gives 24 to each, with the buttons at x = 3, 27 and 179, each 18 wide. At
    // a width of 60 the delete square shrinks to 12 and its button to 6.
    const int s = juce::jmin (w, h);
    const int c = juce::jmax (0, juce::jmin (h, w - s));
    const int d = juce::jmax (0, juce::jmin (h, w - s - c));

    auto box = [] (int x, int y, int bw, int bh) { return juce::Rectangle<int> (x, y, juce::jmax (0, bw), juce::jmax (0, bh)); };

    powerButton.setBounds (box (3, 3, s - 6, h - 6));
    parameterButton.setBounds (box (s + 3, 3, c - 6, h - 6));
    deleteButton.setBounds (box (w - d + 3, 3, d - 6, h - 6));
    // Both buttons can share one place because the rules at the end show freeze on the root and
    // delete on other nodes, never the two together.
    freezeButton.setBounds (deleteButton.getBounds());

    auto* n = parent.getNode();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    const bool isRoot = network != nullptr && network->getRootNode() == n;

    // Both rules together: no power button on the root nor on a node whose
    // bypass a cable drives.
    powerButton.setVisible (! isRoot && ! bypassDriven);
    deleteButton.setVisible (! isRoot);
    freezeButton.setVisible (isRoot);
}

juce::String NodeComponent::Header::getTitle() const
{
    auto* n = parent.getNode();
    auto title = parent.dataReference[ids::ID].toString();

    if (n == nullptr)
        return title;

    if (n->isPolyphonic())
        title << " [poly]";

    auto* network = n->getRootNetwork();

    if (network != nullptr && network->enableCpuProfiling.load())
    {
        // The usage is scaled by 0.001 to seconds and divided by the duration of one block. A
        // value of 0.5 at 512 samples and 44100 Hz is 0.0005 / 0.01161, shown as "4.3%". The check
        // skips the figure until the node has real specs, which also avoids dividing by zero.
        const auto& specs = n->getLastSpecs();

        if (specs.sampleRate > 0.0 && specs.blockSize > 0)
        {
            const auto share = n->getCpuUsage() * 0.001 / ((double) specs.blockSize / specs.sampleRate) * 100.0;
            title << " - " << juce::String (share, 1) << "%";
        }
    }

    return title;
}

void NodeComponent::Header::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    auto* n = parent.getNode();

    g.fillAll (parent.getOutlineColour());
    g.setColour (juce::Colour (0x2b000000));
    g.fillRect (1, 1, juce::jmax (0, W - 2), juce::jmax (0, H - 1));

    // left and right count the width that buttons and marks take on each side. slot is the strip
    // to the left of the last square, and each mark cuts one square off its right end, so the
    // clone mark is outermost and the MIDI mark moves in when both are present.
    int left = parameterButton.isVisible() ? 2 * H : H;
    int right = H + (freezeButton.isVisible() ? H : 0);
    auto slot = juce::Rectangle<int> (0, 0, juce::jmax (0, W - H), H);
    const bool bypassed = n != nullptr && n->isBypassed();

    if (hasAncestorOfType (n, [] (NodeBase* p) { return dynamic_cast<CloneNode*> (p) != nullptr; }))
    {
        const int side = juce::jmin (slot.getWidth(), H);
        auto square = slot.removeFromRight (side);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (bypassed ? 0x0d : 0x33)));
        fitAndFill (g, factory.createPath ("clone"), square.reduced (5).toFloat());
        right += H;
    }

    if (n != nullptr && n->isProcessingTaivEvent())
    {
        const int side = juce::jmin (slot.getWidth(), H);
        auto square = slot.removeFromRight (side);
        auto* network = n->getRootNetwork();
        // The mark is bright when events can reach the node: below a MidiChainNode or in a
        // polyphonic network. A NoMidiChainNode above it overrules both and dims the mark.
        const bool reached = (hasAncestorOfType (n, [] (NodeBase* p) { return dynamic_cast<MidiChainNode*> (p) != nullptr; })
                              || (network != nullptr && network->isPolyphonic()))
                             && ! hasAncestorOfType (n, [] (NodeBase* p) { return dynamic_cast<NoMidiChainNode*> (p) != nullptr; });
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (reached ? 0x80 : 0x1a)));
        fitAndFill (g, factory.createPath ("midichain"), square.reduced (4).toFloat());
        right += H;
    }

    if (isHoveringOverBypass)
    {
        g.setColour (juce::Colour (0xff90ffb1));
        g.drawRect (powerButton.getBounds().expanded (3), 1);
    }

    // The larger margin is used on both sides to keep the title centred in the whole header. At
    // 256 × 24, a container with both marks has left = 48 and right = 72, so the title gets 256 -
    // 144 = 112 units.
    const int m = juce::jmax (left, right);
    g.setFont (taiv::Typefaces::getBoldFont (14.0f));
    g.setColour (juce::Colours::white.withAlpha (bypassed ? 0.5f : 1.0f));
    g.drawText (getTitle(), juce::Rectangle<int> (m, 0, juce::jmax (0, W - 2 * m), H), juce::Justification::centred, true);
}

void NodeComponent::Header::buttonClicked (juce::Button* b)
{
    auto* n = parent.getNode();

    if (n == nullptr)
        return;

    auto tree = parent.dataReference;
    auto* network = n->getRootNetwork();
    // Bypass and deletion go through the undo manager. ShowParameters below, like Folded in
    // mouseDoubleClick(), is written with nullptr, so a change of view adds no undo step.
    auto* um = network != nullptr ? network->getUndoManager() : nullptr;

    if (b == &powerButton)
    {
        // The click has already flipped the button, so its new state is the wanted "on" state and
        // Bypassed is the opposite.
        tree.setProperty (ids::Bypassed, ! powerButton.getToggleState(), um);
    }
    else if (b == &deleteButton)
    {
        // The node leaves the selection while it is still part of the network. The local tree
        // keeps a reference to the data, so removing it from its parent doesn't destroy it under
        // this method.
        if (network != nullptr)
            network->deselect (n);

        auto p = tree.getParent();

        if (p.isValid())
            p.removeChild (tree, um);
    }
    else if (b == &freezeButton)
    {
        if (network != nullptr)
        {
            try
            {
                // Switching can throw. The handler then puts the button back to off without
                // notification, so that no second click is triggered.
                network->setUseFrozenNode (freezeButton.getToggleState());
            }
            catch (const Error&)
            {
                // A library that fails to switch leaves the graph processing.
                freezeButton.setToggleState (false, juce::dontSendNotification);
            }
        }

        parent.repaint();
    }
    else if (b == &parameterButton)
    {
        tree.setProperty (ids::ShowParameters, parameterButton.getToggleState(), nullptr);
    }
}

void NodeComponent::Header::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        parent.handleContextMenuHook (5);
}

void NodeComponent::Header::mouseDrag (const juce::MouseEvent& e)
{
    auto* n = parent.getNode();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    auto* graph = findParentComponentOfClass<DspNetworkGraph>();

    if (! isDragging)
    {
        // Below 26 units a movement still counts as a click, which mouseUp() turns into a
        // selection. The root has no container to be taken from and can't be dragged.
        if (juce::roundToInt (e.getDistanceFromDragStart()) < 26 || network == nullptr || network->getRootNode() == n)
            return;

        // Set before the checks that may give up. If the drag can't start, later events stop at
        // the ownership test further down, and mouseUp() just clears the flag and doesn't select
        // the node.
        isDragging = true;

        auto* container = dynamic_cast<NodeDropTarget*> (parent.getParentComponent());

        if (graph == nullptr || container == nullptr)
            return;

        auto* containerComponent = parent.getParentComponent();
        // The box is cached as an image, so moving it doesn't repaint all its children at each
        // step.
        parent.setBufferedToImage (true);
        // The position has to be converted while the box is still in its old container;
        // addAndMakeVisible() below gives it the graph as its parent, and the same bounds would
        // then mean another place.
        const auto newBounds = graph->getLocalArea (containerComponent, parent.getBounds());

        // The container is told first, then the graph takes ownership through
        // currentlyDraggedComponent. The reset() at the end of mouseUp() deletes the box through
        // that same pointer.
        container->nodeDragStarted (&parent);
        graph->currentlyDraggedComponent.reset (&parent);
        graph->addAndMakeVisible (parent);
        parent.setBounds (newBounds);
        dragger.startDraggingComponent (&parent, e.getEventRelativeTo (&parent));
        return;
    }

    if (graph == nullptr || graph->currentlyDraggedComponent.get() != &parent)
        return;

    // The pointer in the canvas before the box moves under it.
    const auto p = e.getEventRelativeTo (graph).getPosition();

    dragger.dragComponent (&parent, e.getEventRelativeTo (&parent), nullptr);
    graph->repaint();

    const bool copy = e.mods.isAltDown();

    if (copy != graph->copyDraggedNode)
        repaint();

    graph->copyDraggedNode = copy;

    if (auto* rootTarget = dynamic_cast<NodeDropTarget*> (graph->root.get()))
        rootTarget->setDropTarget ({});

    if (graph->root == nullptr)
        return;

    // The search goes through the root and not the graph. The dragged box is now a child of the
    // graph, so it can't be found under the pointer itself, and a container can't become the
    // target of its own drag.
    auto* under = graph->root->getComponentAt (graph->root->getLocalPoint (graph, p));
    NodeDropTarget* target = nullptr;

    // Climbing from the innermost component makes the most deeply nested container under the
    // pointer the target.
    for (auto* c = under; c != nullptr && c != graph; c = c->getParentComponent())
        if ((target = dynamic_cast<NodeDropTarget*> (c)) != nullptr)
            break;

    if (target == nullptr)
        return;

    // The previous target gets (-1, -1), a point outside its area, before another one takes over,
    // so two containers don't both show a drop position.
    if (graph->currentDropTarget != nullptr && graph->currentDropTarget.get() != target)
        graph->currentDropTarget->setDropTarget ({ -1, -1 });

    graph->currentDropTarget = target;

    // The target expects the point in its own coordinates, while p is in those of the graph.
    if (auto* tc = dynamic_cast<juce::Component*> (target))
        target->setDropTarget (tc->getLocalPoint (graph, p));
}

// Ends either a click, which selects the node with the modifier keys taken into account, or a
// drag. For a drag the order is fixed: the target needs the living box to insert its node, the
// shared drag state is cleared next, and the components are rebuilt from the changed network
// before the old box goes.
void NodeComponent::Header::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    auto* n = parent.getNode();

    if (! isDragging)
    {
        if (n != nullptr)
            if (auto* network = n->getRootNetwork())
                network->addToSelection (n, DspNetworkGraph::getSelectionFlags (e.mods));

        return;
    }

    auto* graph = findParentComponentOfClass<DspNetworkGraph>();

    // The drag was flagged but the box never moved into the graph, so there is nothing to insert.
    if (graph == nullptr || graph->currentlyDraggedComponent.get() != &parent)
    {
        isDragging = false;
        return;
    }

    if (auto* target = graph->currentDropTarget.get())
        target->insertDraggedNode (&parent, graph->copyDraggedNode);

    graph->currentDropTarget = nullptr;
    graph->copyDraggedNode = false;
    graph->rebuildNodeComponents();

    // Deletes this header with its node component: nothing may run after it.
    graph->currentlyDraggedComponent.reset();
}

void NodeComponent::Header::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* n = parent.getNode();

    if (n == nullptr)
        return;

    // Tests the bounds and not the button itself. A driven bypass hides the power button, but its
    // bounds remain and the clicks then land on the header, so a double click there can still
    // remove the connection. The empty value passed stands for "no source".
    if (powerButton.getBounds().expanded (2).contains (e.getPosition()))
    {
        n->connectToBypass ({});

        if (auto* g = findParentComponentOfClass<DspNetworkGraph>())
            g->repaint();

        return;
    }

    auto tree = parent.dataReference;
    tree.setProperty (ids::Folded, ! (bool) tree[ids::Folded], nullptr);

    if (auto* p = parent.getParentComponent())
        p->repaint();
}

bool NodeComponent::Header::isInterestedInDragSource (const SourceDetails& details)
{
    // Drags from this kind of editor are refused whatever the node is; other sources are accepted
    // when the node is a soft bypass.
    if (dynamic_cast<cable::dynamic::editor*> (details.sourceComponent.get()) != nullptr)
        return false;

    return NodeBase::isSoftBypassNode (parent.getNode());
}

void NodeComponent::Header::itemDragEnter (const SourceDetails& details)
{
    itemDragMove (details);
}

void NodeComponent::Header::itemDragMove (const SourceDetails& details)
{
    const auto p = details.localPosition;
    isHoveringOverBypass = p.x >= 0 && p.x < powerButton.getWidth() && p.y >= 0 && p.y < powerButton.getHeight();
    repaint();
}

void NodeComponent::Header::itemDragExit (const SourceDetails&)
{
    isHoveringOverBypass = false;
    repaint();
}

void NodeComponent::Header::itemDropped (const SourceDetails& details)
{
    // The flag comes from the last itemDragMove(), so a drop elsewhere on the header connects
    // nothing. It is cleared here as well because JUCE may send no itemDragExit() after a drop.
    if (isHoveringOverBypass)
        if (auto* n = parent.getNode())
            n->connectToBypass (details.description);

    isHoveringOverBypass = false;
    repaint();
}

//==============================================================================
juce::Path NodeComponent::EmbeddedNetworkBar::Factory::createPath (const juce::String& name) const
{
    juce::Path p;

    if (name == "goto")
    {
        p.addTriangle (0.0f, 0.0f, 20.0f, 10.0f, 0.0f, 20.0f);
    }
    else if (name == "freeze")
    {
        // Taken from the node's own factory so that the two freeze icons stay the same.
        NodeComponent::Factory f;
        p = f.createPath ("freeze");
    }
    else if (name == "warning")
    {
        p.addTriangle (10.0f, 0.0f, 20.0f, 20.0f, 0.0f, 20.0f);
        // With even-odd filling, the two bars inside the triangle become holes and form the
        // exclamation mark. Under the default winding rule they could vanish in the filled shape.
        p.setUsingNonZeroWinding (false);
        p.addRectangle (9.0f, 6.0f, 2.0f, 8.0f);
        p.addRectangle (9.0f, 16.0f, 2.0f, 2.0f);
    }

    return p;
}

NodeComponent::EmbeddedNetworkBar::EmbeddedNetworkBar (NodeBase* n, DspNetwork* embedded)
    : gotoButton ("goto", this, factory),
      freezeButton ("freeze", this, factory),
      warningButton ("warning", this, factory),
      node (n),
      embeddedNetwork (embedded)
{
    const bool hasCompiled = embedded != nullptr && embedded->getProjectNodeHolder().isLoaded();

    addAndMakeVisible (warningButton);
    // addAndMakeVisible() has just made the button visible, so hiding it has to come afterwards.
    warningButton.setVisible (hasCompiled);
    addAndMakeVisible (gotoButton);
    addAndMakeVisible (freezeButton);

    if (hasCompiled && n != nullptr)
    {
        // Brings changes of Frozen, including those from undo, back to the button; buttonClicked()
        // writes the same property.
        frozenListener.setCallback (n->getValueTree(), { ids::Frozen }, taiv::valuetree::AsyncMode::Asynchronous,
                                    [this] (const juce::Identifier& id, const juce::var& v) { updateFrozenState (id, v); });
    }
    else
    {
        freezeButton.setEnabled (false);
        freezeButton.setAlpha (0.1f);
    }

    freezeButton.setClickingTogglesState (true);
    freezeButton.addListener (&freezeButton);
    freezeButton.setToggleState (n != nullptr && (bool) n->getValueTree()[ids::Frozen], juce::dontSendNotification);
    // Comes last because it runs resized(), which asks whether the warning button is visible
    // before it hands out the squares.
    setSize (100, 24);
}

NodeComponent::EmbeddedNetworkBar::~EmbeddedNetworkBar()
{
    freezeButton.removeListener (&freezeButton);
}

void NodeComponent::EmbeddedNetworkBar::updateFrozenState (const juce::Identifier&, const juce::var& value)
{
    freezeButton.setToggleStateAndUpdateIcon ((bool) value, false);
}

void NodeComponent::EmbeddedNetworkBar::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0x1e000000));
    g.fillRect (1, 0, juce::jmax (0, getWidth() - 2), getHeight());
}

void NodeComponent::EmbeddedNetworkBar::resized()
{
    const int h = getHeight();
    int w = getWidth();
    // Each call cuts one square off the right end and shrinks w. At 100 × 24 the freeze button
    // lands at x = 78 and the warning at x = 54, both 20 wide, and 52 units remain for the goto
    // button. A hidden warning button uses no square.
    auto square = [&w, h]
    {
        const int s = juce::jmin (w, h);
        const auto r = juce::Rectangle<int> (w - s + 2, 2, juce::jmax (0, s - 4), juce::jmax (0, h - 4));
        w -= s;
        return r;
    };

    freezeButton.setBounds (square());

    if (warningButton.isVisible())
        warningButton.setBounds (square());

    gotoButton.setBounds (4, 4, juce::jmax (0, juce::jmin (w, h) - 8), juce::jmax (0, h - 8));
}

void NodeComponent::EmbeddedNetworkBar::buttonClicked (juce::Button* b)
{
    if (b == &freezeButton)
    {
        // The button has already toggled, so its state is the new value. The write goes through
        // the node's undo manager.
        if (auto* n = node.get())
            n->getValueTree().setProperty (ids::Frozen, freezeButton.getToggleState(), n->getUndoManager());
    }
    else if (b == &gotoButton)
    {
        auto* viewport = findParentComponentOfClass<taiv::ZoomableViewport>();

        // Opens the embedded network in a graph of its own inside the same viewport. It needs both
        // the viewport and a network that still exists, otherwise the click does nothing.
        if (viewport != nullptr && embeddedNetwork != nullptr)
            viewport->setNewContent (new DspNetworkGraph (embeddedNetwork.get()), getParentComponent());
    }
}

} // namespace scriptnode
