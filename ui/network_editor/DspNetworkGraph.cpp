/*
 * Keeps the tree of node boxes in step with the network's value tree and paints the cables that
 * join them. Tree listeners set up in the constructor lead to a repaint, a new root component or a
 * new measurement; the last two end in resizeToRoot, which takes the size from the root node and
 * hands it down through resized. Cables are not components: paintCables gathers the showing knobs,
 * handles, headers and cable editors on each run and matches them against the network afresh. Its
 * passes depend on their order, since the macro pass extends the hover lists that the output and
 * modulation passes read.
 */
#include "ui/network_editor/DspNetworkGraph.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/util/CheckedNumber.h"
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/NetworkTreeEditing.h"
#include "dsp_network/Parameter.h"
#include "dsp_network/containers/CloneNode.h"
#include "dsp_network/routing/LocalRouting.h"
#include "ui/floating_tiles/ZoomableViewport.h"
#include "ui/frontend/PresetHandler.h"
#include "ui/network_editor/ContainerComponent.h"
#include "ui/network_editor/DynamicListEditor.h"
#include "ui/network_editor/KeyboardPopup.h"
#include "ui/network_editor/ModulationSourceBaseComponent.h"
#include "ui/network_editor/PropertyEditor.h"
#include "ui/network_editor/NetworkGraphLookups.h"
#include "ui/network_editor/ParameterSlider.h"
#include "ui/network_editor/routing/SendConnectionEditor.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace canvas_paint
{
// Transparent black stands for "no enclosing node box"; nodeColourOrWhite tests its alpha to tell
// that case apart.
juce::Colour nodeColourOf (juce::Component* c)
{
    if (auto* nc = NodeComponent::findAbove (c))
        return nc->getHeaderColour();

    return juce::Colour (0x00000000);
}

/** The node box colour when it has saturation, else the fallback. */
juce::Colour nodeColourWithFallback (juce::Component* c, juce::Colour fallback)
{
    auto* nc = NodeComponent::findAbove (c);

    if (nc == nullptr)
        return fallback;

    const auto col = nc->getHeaderColour();
    return col.getSaturation() != 0.0f ? col : fallback;
}

// Unlike nodeColourWithFallback, this keeps a grey header colour; white replaces only a fully
// transparent one.
juce::Colour nodeColourOrWhite (juce::Component* c)
{
    const auto col = nodeColourOf (c);
    return col.getAlpha() != 0 ? col : juce::Colours::white;
}

// The walk starts at the node itself, so a folded node loses its own cables as well as those of
// its descendants. Null gives false, so callers that need a node test for it separately.
bool isHidden (NodeBase* n)
{
    for (auto* p = n; p != nullptr; p = p->findParentNode())
        if ((bool) p->getValueTree().getProperty (ids::Folded, false))
            return true;

    return false;
}

bool isControlNode (NodeBase* n)
{
    return dynamic_cast<InterpretedCableNode*> (n) != nullptr;
}

juce::Path createConnectorIcon()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
    p.addEllipse (3.0f, 3.0f, 4.0f, 4.0f);
    // Even-odd filling turns the inner circle (3 to 7) into a hole in the outer one (0 to 10),
    // which leaves a ring.
    p.setUsingNonZeroWinding (false);
    return p;
}

juce::Rectangle<int> boundsInGraph (DspNetworkGraph& g, juce::Component* c)
{
    // A component's bounds are relative to its parent, so the parent is the space to convert from.
    return g.getLocalArea (c->getParentComponent(), c->getBounds());
}

/** A small lab flask: neck, shoulders and a wide base. */
juce::Path createFlaskPath()
{
    // Drawn in a 20 x 20 box; the caller scales it to fit its target.
    juce::Path p;
    p.startNewSubPath (7.0f, 0.0f);
    p.lineTo (13.0f, 0.0f);
    p.lineTo (13.0f, 2.0f);
    p.lineTo (12.0f, 2.0f);
    p.lineTo (12.0f, 8.0f);
    p.lineTo (20.0f, 20.0f);
    p.lineTo (0.0f, 20.0f);
    p.lineTo (8.0f, 8.0f);
    p.lineTo (8.0f, 2.0f);
    p.lineTo (7.0f, 2.0f);
    p.closeSubPath();
    return p;
}
} // namespace canvas_paint

using namespace canvas_paint;

//==============================================================================
void DspNetworkGraph::DragOverlay::setEnabled (bool shouldBeEnabled)
{
    if (enabled != shouldBeEnabled)
    {
        enabled = shouldBeEnabled;
        // The timer starts only on a real change and stops itself at either end of the fade. A
        // reversal halfway carries on from the current alpha.
        startTimer (30);
    }

    parent.repaint();
}

void DspNetworkGraph::DragOverlay::timerCallback()
{
    // One step per 30 ms tick, so a full fade takes ten ticks, about 300 ms.
    alpha += enabled ? 0.1f : -0.1f;

    // Ten float steps of 0.1 miss 0 and 1 by a rounding error.
    if (alpha >= 1.0f - 1.0e-4f || alpha <= 1.0e-4f || std::isnan (alpha))
        stopTimer();

    // Snapping to exactly 0 matters because paintCables skips the veil only when alpha compares
    // equal to 0.
    if (alpha >= 1.0f - 1.0e-4f)
        alpha = 1.0f;
    else if (alpha <= 1.0e-4f)
        alpha = 0.0f;

    alpha = std::isnan (alpha) ? 0.0f : juce::jlimit (0.0f, 1.0f, alpha);
    parent.repaint();
}

//==============================================================================
DspNetworkGraph::DspNetworkGraph (DspNetwork* n)
    : dataReference (n->getValueTree()),
      network (n)
{
    installNetworkEditor();

    // Default hooks that read the real mouse and the real timer; they are plain members, so they
    // can be replaced after construction.
    getMousePosition = [this] { return getMouseXYRelative(); };
    isAnyMouseButtonDown = [] { return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); };
    callAfterDelay = [] (int ms, std::function<void()> f) { juce::Timer::callAfterDelay (ms, std::move (f)); };

    showNodeProperties = [] (DspNetworkGraph& g, NodeBase* n)
    {
        // No node: the network's own properties, which its root stands for.
        showNodePropertyEditor (g, n != nullptr ? n : g.network->getRootNode());
    };

    showCreationPopup = [] (DspNetworkGraph& g, NodeContainer* c, int insertIndex)
    {
        if (c != nullptr)
            showNodeCreationPopup (g, c->asNode(), insertIndex);
    };

    // Paired with removeSelectionListener in the destructor.
    network->addSelectionListener (this);

    if (auto* r = network->getRootNode())
        root.reset (r->createComponent());

    if (root != nullptr)
        addAndMakeVisible (*root);

    // The canvas gets its first size here, before any listener is connected.
    resizeToRoot();
    setWantsKeyboardFocus (true);

    // The asynchronous callbacks below can arrive after the canvas is deleted. The safe pointer is
    // null by then, so they do nothing.
    juce::Component::SafePointer<DspNetworkGraph> safeThis (this);

    // Bypassing changes colours but no sizes, so a repaint is enough; paintCables reads the bypass
    // state again for its cables.
    bypassListener.setCallback (dataReference, { ids::Bypassed }, taiv::valuetree::AsyncMode::Asynchronous,
                                [safeThis] (juce::ValueTree, juce::Identifier)
    {
        if (safeThis != nullptr)
            safeThis->repaint();
    });

    // Synchronous: it may run on the thread that edits the network, so it only
    // schedules the rebuild, which coalesces every node change of one turn.
    rootNodeListener.setCallback (dataReference, taiv::valuetree::AsyncMode::Synchronous,
                                  [this] (juce::ValueTree child, bool)
    {
        // Other child types, such as parameters or modulation targets, do not pass this test.
        // Adding and removing are treated alike, because the rebuild starts from the current tree
        // anyway.
        if (child.hasType (ids::Node))
            triggerAsyncUpdate();
    });
    rootNodeListener.setWatchDescendants (true);

    parameterListener.setTypeToWatch (ids::Parameters);
    parameterListener.setCallback (dataReference, taiv::valuetree::AsyncMode::Asynchronous,
                                   [safeThis] (juce::ValueTree, bool)
    {
        if (safeThis != nullptr)
            safeThis->rebuildNodeComponents();
    });

    displayListener.setCallback (dataReference, { ids::Folded, ids::ShowParameters, ids::ShowClones, ids::DisplayedClones },
                                 taiv::valuetree::AsyncMode::Asynchronous,
                                 [safeThis] (juce::ValueTree, juce::Identifier id)
    {
        if (safeThis == nullptr)
            return;

        // The clone properties get new components. Folding and showing parameters keep the
        // existing ones and only measure and lay them out again.
        if (id == ids::ShowClones || id == ids::DisplayedClones)
            safeThis->rebuildNodeComponents();
        else
            safeThis->resizeToRoot();
    });

    // An opaque component must cover its whole area, which paint does by filling it with a colour
    // of full alpha.
    setOpaque (true);
}

DspNetworkGraph::~DspNetworkGraph()
{
    if (network != nullptr)
        network->removeSelectionListener (this);

    // An update still pending must not reach a canvas that is being destroyed.
    cancelPendingUpdate();
    currentlyDraggedComponent = nullptr;
    // The node boxes go before the network reference, which may be the last one that keeps the
    // nodes alive.
    root = nullptr;
    network = nullptr;
}

// The flags add up: shift and alt give 1 + 4 = 5. Command is tested before ctrl, so ctrl with
// shift gives 2 + 1 = 3 on macOS, but 8 + 1 = 9 where the two keys share one modifier bit.
int DspNetworkGraph::getSelectionFlags (const juce::ModifierKeys& mods)
{
    // Where command and ctrl are one key (not on macOS), it counts as command.
    int flags = mods.isShiftDown() ? 1 : 0;

    if (mods.isAltDown())
        flags |= 4;

    if (mods.isCommandDown())
        flags |= commandSelectionFlag;
    else if (mods.isCtrlDown())
        flags |= 2;

    return flags;
}

taiv::ZoomableViewport* DspNetworkGraph::findViewport() const
{
    return findParentComponentOfClass<taiv::ZoomableViewport>();
}

// Checks the visible flags only, not whether there is a window on screen, so a canvas that was
// never added to the desktop still counts as visible. Null gives true.
bool DspNetworkGraph::isVisibleUpToTop (juce::Component* c)
{
    for (auto* p = c; p != nullptr; p = p->getParentComponent())
        if (! p->isVisible())
            return false;

    return true;
}

void DspNetworkGraph::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1d1d1d));
}

void DspNetworkGraph::resized()
{
    if (root == nullptr)
        return;

    // Takes the 10-pixel margin off each side: a 420 x 320 canvas gives the root 400 x 300. The
    // lower limit of 0 covers a canvas smaller than its margins.
    root->setBounds (10, 10, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - 20));
    root->setBounds (10, 10, root->getWidth(), root->getHeight());
    // setBounds does not call resized when the size stays the same, so this call makes the root
    // lay out its children in that case too.
    root->resized();
}

void DspNetworkGraph::handleAsyncUpdate()
{
    rebuildNodeComponents();
}

// Builds the new root completely before the old one goes. Without a network or a root node the
// canvas ends up with no root component.
void DspNetworkGraph::rebuildNodeComponents()
{
    ++numRebuilds;
    std::unique_ptr<juce::Component> newRoot;

    if (network != nullptr)
        if (auto* r = network->getRootNode())
            newRoot.reset (r->createComponent());

    // This deletes the old root and the node boxes it owns, so plain pointers to them must not be
    // kept across a rebuild. currentDragSource is a SafePointer and becomes null if its component
    // goes.
    root = std::move (newRoot);

    if (root != nullptr)
        addAndMakeVisible (*root);

    resizeToRoot();
}

void DspNetworkGraph::resizeToRoot()
{
    if (network != nullptr)
    {
        if (auto* r = network->getRootNode())
        {
            // The node, not its component, supplies the size: a root of 400 x 300 makes the canvas
            // 420 x 320, and resized then gives the component 400 x 300 back.
            const auto b = r->getBoundsInGraph ({ 10, 10 });
            setSize (b.getWidth() + 20, b.getHeight() + 20);
        }
    }

    // Needed when the size did not change, because setSize then triggers no layout. When it did
    // change, the layout runs a second time.
    resized();
}

//==============================================================================
juce::Rectangle<float> DspNetworkGraph::getCircle (juce::Component* c, bool useKnobPosition)
{
    // Null, or a component outside a canvas, gives an empty rectangle.
    auto* graph = c != nullptr ? c->findParentComponentOfClass<DspNetworkGraph>() : nullptr;

    if (graph == nullptr)
        return {};

    const auto& props = c->getProperties();
    const double offX = props.getWithDefault ("circleOffsetX", 0.0);
    const double offY = props.getWithDefault ("circleOffsetY", 0.0);
    const double baseY = useKnobPosition ? 66.0 : (double) c->getHeight();

    // Half the width minus half the connector: a component 100 wide puts it at x 47 to 53.
    const int x = juce::roundToInt (c->getWidth() * 0.5 - 3.0 + offX);
    const int y = juce::roundToInt (baseY + offY);

    return graph->getLocalArea (c, juce::Rectangle<int> (x, y, 6, 6)).toFloat();
}

// The roles go by height, not by source and target: the first rectangle counts as upper when it is
// higher or level. Callers may pass the ends in either order, and the cable still hangs below the
// lower one.
juce::Point<float> DspNetworkGraph::paintCable (juce::Graphics& g, juce::Rectangle<float> r1, juce::Rectangle<float> r2,
                                                juce::Colour colour, float alpha, juce::Colour iconColour, bool measure)
{
    const bool firstIsUpper = r1.getCentreY() <= r2.getCentreY();
    const auto upper = firstIsUpper ? r1 : r2;
    const auto lower = firstIsUpper ? r2 : r1;

    const auto icon = createConnectorIcon();
    auto drawConnector = [&] (juce::Rectangle<float> r, juce::Colour c)
    {
        g.setColour (juce::Colour (0xff000000));
        g.fillEllipse (r);

        auto p = icon;
        p.applyTransform (p.getTransformToScaleToFit (r.expanded (1.5f), true));
        g.setColour (c);
        g.fillPath (p);
    };

    drawConnector (upper, juce::Colour (0xffaaaaaa));
    // The icon colour, which carries the hover red, shows only at full alpha. A fainter cable has
    // its lower connector in the cable's own colour.
    drawConnector (lower, alpha == 1.0f ? iconColour : colour);

    juce::Path cable;
    cable.startNewSubPath (upper.getCentre());
    // The curve bends towards this control point without reaching it. With 6 x 6 connectors at (0,
    // 0) and (200, 50) the control point is (100, 150), while the middle of the curve lies at
    // (101.5, 89).
    cable.quadraticTo (upper.getX() + (lower.getX() - upper.getX()) / 2.0f, lower.getY() + 100.0f, lower.getCentreX(),
                       lower.getCentreY());

    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // The wider black stroke goes first, so that half a pixel of it stays visible on each side of
    // the coloured one.
    g.setColour (juce::Colour (0xff000000).withMultipliedAlpha (alpha));
    g.strokePath (cable, stroke);
    g.setColour (colour.withMultipliedAlpha (alpha));
    g.strokePath (cable, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Measuring the path is extra work, so it happens only on request. Callers take the origin to
    // mean "not measured".
    if (measure)
        return cable.getPointAlongPath (cable.getLength() * 0.5f);

    return {};
}

void DspNetworkGraph::paintOverChildren (juce::Graphics& g)
{
    // paintCables uses the network without testing it, so it relies on this check.
    if (network == nullptr || network->getProjectNodeHolder().isEnabled())
        return;

    paintCables (g);
}

void DspNetworkGraph::paintCables (juce::Graphics& g)
{
    juce::Array<ModulationSourceBaseComponent*> modHandles;
    juce::Array<ParameterSlider*> knobs;
    juce::Array<MultiOutputDragSource*> outputHandles;
    juce::Array<NodeComponent::Header*> headers;
    juce::Array<cable::dynamic::editor*> cableEditors;

    collectShowingChildren (this, knobs);

    // 1. The veil of a modulation drag leaves the knobs, its targets, bright.
    if (dragOverlay.alpha != 0.0f)
    {
        // Confines the excluded knob areas to the veil. Without it, the cables drawn later would
        // be cut out over the knobs too.
        juce::Graphics::ScopedSaveState ss (g);

        for (auto* k : knobs)
        {
            auto b = boundsInGraph (*this, k);
            g.excludeClipRegion ({ b.getX() + 1, b.getY() + 1, juce::jmax (0, b.getWidth() - 2), juce::jmax (0, b.getHeight() - 2) });
        }

        // The exponent makes the fade start slowly: alpha 0.5 gives an opacity of about 0.14,
        // alpha 1 the full 0.4.
        const auto opacity = 0.4f * std::pow (dragOverlay.alpha, 1.5f);
        g.setColour (juce::Colour (0xff1d1d1d).withAlpha (opacity));
        g.fillAll();
    }

    // Read once, so that the hover tests of one paint agree on the position.
    const auto mouse = getMousePosition != nullptr ? getMousePosition() : juce::Point<int>();

    auto isMouseOver = [this, mouse] (juce::Component* c)
    {
        return getLocalArea (c->getParentComponent(), c->getBounds()).contains (mouse);
    };

    // 2. A connection being dragged out of a handle or a macro knob.
    if (auto* source = currentDragSource.getComponent())
    {
        const auto start = getCircle (source, false);
        // The loose end has its top left corner at the mouse and the size of the start connector,
        // which is 0 when the source lies outside a canvas.
        const auto end = juce::Rectangle<float> ((float) mouse.x, (float) mouse.y, juce::jmax (0.0f, start.getWidth()),
                                                 juce::jmax (0.0f, start.getHeight()));
        paintCable (g, start, end, juce::Colours::white, 0.6f, juce::Colour (0xffaaaaaa));
    }

    // 3. Hover lists and strengths.
    collectShowingChildren (this, modHandles);
    {
        // Multi-output handles are found by casting from plain components; pass 5 casts them back
        // to get their position.
        juce::Array<juce::Component*> all;
        collectShowingChildren (this, all);

        for (auto* c : all)
            if (auto* o = dynamic_cast<MultiOutputDragSource*> (c))
                outputHandles.add (o);
    }

    juce::Array<MacroParameterSlider*> hoveredMacros;
    juce::Array<ModulationSourceBaseComponent*> hoveredMods;
    juce::Array<MultiOutputDragSource*> hoveredOutputs;

    // The hover lists stay empty while cables are shown, since those cables have full alpha
    // already.
    if (! showCables)
    {
        auto* under = getComponentAt (mouse);

        // getComponentAt returns the canvas itself where no child is hit.
        if (under != nullptr && under != this)
        {
            if (auto* m = dynamic_cast<MacroParameterSlider*> (under))
                hoveredMacros.add (m);
            else if (auto* pm = under->findParentComponentOfClass<MacroParameterSlider>())
                hoveredMacros.add (pm);

            if (auto* h = dynamic_cast<ModulationSourceBaseComponent*> (under))
                hoveredMods.add (h);

            if (auto* o = dynamic_cast<MultiOutputDragSource*> (under))
                hoveredOutputs.add (o);
        }
    }

    // Hidden cables are drawn at 0.1, hovered ones at 0.4, or 0.5 with a mouse button down. These
    // values never equal 0.1 or 1, which pass 6 relies on when it compares with strongAlpha.
    const float strongAlpha = (isAnyMouseButtonDown != nullptr && isAnyMouseButtonDown()) ? 0.5f : 0.4f;
    const float normalAlpha = showCables ? 1.0f : 0.1f;
    const bool profiling = network->enableCpuProfiling.load();

    // Carries a highlight on through a control node: when a highlighted cable ends at t, the
    // outputs of t's node join the hover lists, and their cables light up when their handles are
    // visited.
    auto addControlHandles = [&] (ParameterSlider* t, bool withModHandle)
    {
        auto* nc = NodeComponent::findAbove (t);

        if (nc == nullptr)
            return;

        if (withModHandle)
        {
            juce::Array<ModulationSourceBaseComponent*> found;
            collectShowingChildren (nc, found);

            if (! found.isEmpty())
                hoveredMods.add (found.getFirst());
        }

        juce::Array<juce::Component*> all;
        collectShowingChildren (nc, all);

        for (auto* c : all)
            if (auto* o = dynamic_cast<MultiOutputDragSource*> (c))
                hoveredOutputs.add (o);
    };

    auto secondColour = [&isMouseOver] (juce::Component* c)
    {
        return isMouseOver (c) ? juce::Colour (0xffff0000) : juce::Colour (0xffaaaaaa);
    };

    // 4. Macro parameters.
    for (auto* knob : knobs)
    {
        auto* p = knob->parameter.get();

        if (p == nullptr)
            continue;

        // A parameter a script set from parameter data carries a flask in the knob's corner.
        if (p->isMarked())
        {
            // Comes before the macro test below, so that ordinary parameters get the flask as
            // well.
            const auto b = boundsInGraph (*this, knob);
            const juce::Rectangle<int> r (b.getX() + 1, b.getY() + 1, juce::jmax (0, b.getWidth() - 2), juce::jmax (0, b.getHeight() - 2));
            // A knob 48 wide at x 100 gives r from 101 to 147 and m = 17, so the box runs from 132
            // to 145, 2 pixels inside r. Knobs too small for this give an empty box and no flask.
            const int m = juce::jmin (r.getWidth(), 17);
            const juce::Rectangle<int> box (r.getRight() - m + 2, r.getY() + 2, juce::jmax (0, m - 4), juce::jmax (0, juce::jmin (r.getHeight(), 17) - 4));

            if (! box.isEmpty())
            {
                auto flask = createFlaskPath();
                flask.applyTransform (flask.getTransformToScaleToFit (box.toFloat(), true));
                g.setColour (juce::Colours::white.withAlpha (0.3f));
                g.fillPath (flask);
            }
        }

        auto* macro = dynamic_cast<NodeContainer::MacroParameter*> (p);

        if (macro == nullptr)
            continue;

        const auto fallback = nodeColourWithFallback (knob, juce::Colour (0xffc65638));
        bool hovered = false;

        // This loop ends before hoveredMacros grows below, so adding to the list cannot disturb
        // it.
        for (auto* m : hoveredMacros)
            if (m->slider.parameter.get() == p)
                hovered = true;

        hovered = hovered && ! showCables;

        for (auto* t : knobs)
        {
            auto* tp = t->parameter.get();

            if (tp == nullptr || isHidden (tp->getParentNode()) || ! Parameter::isInConnectionList (*macro, *tp))
                continue;

            // The cable takes the colour of the target's node box; the macro's own colour serves
            // only when the target has none.
            const auto first = NodeComponent::findAbove (t) != nullptr ? nodeColourOrWhite (t) : fallback;
            float alpha = normalAlpha;

            if (hovered)
            {
                // A macro driven by this one joins the list, so its cables are highlighted too if
                // its knob comes later in the loop.
                if (auto* ms = t->findParentComponentOfClass<MacroParameterSlider>())
                    hoveredMacros.addIfNotAlreadyThere (ms);

                if (isControlNode (tp->getParentNode()))
                    addControlHandles (t, true);

                alpha = strongAlpha;
            }

            paintCable (g, getCircle (knob, true), getCircle (t, true), first, alpha, secondColour (t));
        }
    }

    // 5. Outputs of multi-output nodes.
    for (auto* h : outputHandles)
    {
        auto* hn = h->getNode();

        if (hn == nullptr || isHidden (hn))
            continue;

        const bool hovered = ! showCables && hoveredOutputs.contains (h);
        auto* hc = dynamic_cast<juce::Component*> (h);

        for (auto* t : knobs)
        {
            auto* tp = t->parameter.get();

            if (tp == nullptr || isHidden (tp->getParentNode()) || ! h->matchesParameter (tp))
                continue;

            float alpha = normalAlpha;

            if (hovered)
            {
                if (isControlNode (tp->getParentNode()))
                    addControlHandles (t, true);

                alpha = strongAlpha;
            }

            const int n = h->getNumOutputs(), i = h->getOutputIndex();
            // Spreads the outputs over the hues from 0.2 to below 0.8: with four outputs, index 1
            // gets 0.35. The test for 0 avoids a division by zero.
            const auto first = n == 0 ? juce::Colour (0xff000000)
                                      : juce::Colour::fromHSV (0.2f + 0.6f * (float) i / (float) n, 0.3f, 1.0f, 1.0f);
            const auto mid = paintCable (g, getCircle (hc, false), getCircle (t, true), first, alpha, secondColour (t), profiling);

            // A label appears only while profiling, as the middle is not measured otherwise.
            if (! mid.isOrigin())
                paintUpdateRateLabel (g, first, hn, tp->getParentNode(), mid, alpha);
        }
    }

    // 6. Modulation outputs, with faint copies into the other clones.
    for (auto* h : modHandles)
    {
        const float alpha = (! showCables && hoveredMods.contains (h)) ? strongAlpha : normalAlpha;
        const auto start = getCircle (h, false);
        const auto first = nodeColourWithFallback (h, juce::Colour (0xffbe952c));
        auto* s = h->findSourceNode();

        if (s == nullptr || isHidden (s))
            continue;

        // A missing list reads as empty: painting never writes the tree.
        const auto targets = s->getValueTree().getChildWithName (ids::ModulationTargets);

        for (auto c : targets)
        {
            ParameterSlider* t = nullptr;

            for (auto* k : knobs)
            {
                auto* kp = k->parameter.get();

                // Targets are stored as a node ID and a parameter ID, not as pointers. The first
                // showing knob that matches both is taken; a target without one gets no cable.
                if (kp != nullptr && ! isHidden (kp->getParentNode())
                    && kp->getParentNode()->getValueTree()[ids::ID].toString() == c[ids::NodeId].toString()
                    && kp->data[ids::ID].toString() == c[ids::ParameterId].toString())
                {
                    t = k;
                    break;
                }
            }

            if (t == nullptr)
                continue;

            auto* tn = t->parameter->getParentNode();

            // Comparing with strongAlpha stands in for a hovered flag here.
            if (alpha == strongAlpha && ! showCables && isControlNode (tn))
                addControlHandles (t, true);

            const auto second = secondColour (t);
            const auto mid = paintCable (g, start, getCircle (t, true), first, alpha, second, profiling);

            if (! mid.isOrigin())
                paintUpdateRateLabel (g, first, s, tn, mid, alpha);

            // Finds the nearest clone container around the target. A source that sits in a clone
            // container itself gets no copies.
            CloneNode* clone = nullptr;

            for (auto* p = tn->findParentNode(); p != nullptr && clone == nullptr; p = p->findParentNode())
                clone = dynamic_cast<CloneNode*> (p);

            bool sourceInClone = false;

            for (auto* p = s->findParentNode(); p != nullptr; p = p->findParentNode())
                sourceInClone = sourceInClone || dynamic_cast<CloneNode*> (p) != nullptr;

            if (clone == nullptr || sourceInClone || clone->getNumParameters() == 0)
                continue;

            // The first parameter of the clone container is read as the number of active clones.
            // With a value of 3, the copies with i from 0 to 2 take the cable's colour and later
            // ones are grey.
            const auto numClones = (int) clone->getParameterFromIndex (0)->getValue();
            int i = 0;

            // The same parameter of the same node in each other clone, in clone order.
            for (auto& equivalent : CloneIterator (clone->getValueTree(), t->parameter->data, true))
            {
                for (auto* u : knobs)
                {
                    if (u->parameter != nullptr && u->parameter->data == equivalent)
                        paintCable (g, start, getCircle (u, true), i < numClones ? first : juce::Colour (0xff808080),
                                    alpha * 0.1f, second);
                }

                // Counts equivalents without a showing knob too, so that i stays in step with the
                // clone order.
                ++i;
            }
        }
    }

    // 7. Bypass connections.
    collectShowingChildren (this, headers);

    for (auto* h : headers)
    {
        auto* n = h->parent.getNode();

        if (n == nullptr || isHidden (n))
            continue;

        const auto source = n->getDynamicBypassSource();

        if (source.isEmpty())
            continue;

        // Knob position puts the connector at y 66, so moving it up by 60 leaves it at y 6 below
        // the power button's top.
        const auto end = getCircle (&h->powerButton, true).translated (0.0f, -60.0f);
        const auto plain = n->isBypassed() ? juce::Colour (0xff808080) : juce::Colour (0xcc90ffb1);

        // The source has two forms: "name[1]" means output 1 of the node "name", and "name.param"
        // means a parameter of that node. Only the first dot splits, so later dots belong to the
        // parameter ID.
        if (source.contains ("["))
        {
            const auto id = source.upToFirstOccurrenceOf ("[", false, false);
            const auto index = taiv::numberText::readInt (source.fromFirstOccurrenceOf ("[", false, false).initialSectionContainingOnly ("0123456789"));

            for (auto* o : outputHandles)
            {
                auto* on = o->getNode();

                if (on == nullptr || isHidden (on) || on->getId() != id || o->getOutputIndex() != index)
                    continue;

                paintCable (g, getCircle (dynamic_cast<juce::Component*> (o), false), end, plain, normalAlpha, secondColour (h));
            }
        }
        else
        {
            const auto id = source.upToFirstOccurrenceOf (".", false, false);
            const auto pid = source.fromFirstOccurrenceOf (".", false, false);

            for (auto* k : knobs)
            {
                auto* kp = k->parameter.get();

                if (kp == nullptr || isHidden (kp->getParentNode()) || kp->data[ids::ID].toString() != pid
                    || kp->getParentNode()->getId() != id)
                    continue;

                // The bypass colour shows only when the knob's node box has a grey colour or there
                // is no box.
                paintCable (g, getCircle (k, true), end, nodeColourWithFallback (k, plain), normalAlpha, secondColour (k));
                break;
            }
        }
    }

    // 8. Local sends and their receives.
    collectShowingChildren (this, cableEditors);

    // Each editor is tried as a send, then all editors are searched for its receives, so one send
    // can have several cables.
    for (auto* e : cableEditors)
    {
        auto* enc = NodeComponent::findAbove (e);

        if (enc == nullptr || isHidden (enc->getNode()) || e->getSend() == nullptr)
            continue;

        const auto first = nodeColourWithFallback (e, juce::Colours::white);

        for (auto* r : cableEditors)
        {
            auto* rnc = NodeComponent::findAbove (r);
            auto* receive = r->getReceive();

            // A receive belongs to the send whose cable object its source points to; names play no
            // part.
            if (rnc == nullptr || isHidden (rnc->getNode()) || receive == nullptr || receive->source != &e->getSend()->cable)
                continue;

            paintCable (g, getCircle (e, false), getCircle (r, false), first, normalAlpha, secondColour (r));
        }
    }
}

} // namespace scriptnode
