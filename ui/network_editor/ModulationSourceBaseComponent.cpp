/*
 * Draws the pill from which a modulation output is dragged and turns mouse gestures on it into a
 * drag or a target editor. Dragging, right clicks and painting look up the source through
 * findSourceNode(), which keeps it in a weak reference; without a source a drag or a right click
 * does nothing. A drag hands createDragDescription() to the drag container and switches the
 * graph's overlay on, and mouseUp() switches it off again. resized() has to run before paint(),
 * because it scales the two icon paths that paint() fills.
 */
#include "ui/network_editor/ModulationSourceBaseComponent.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/ids/Typefaces.h"
#include "ui/floating_tiles/ZoomableViewport.h"
#include "ui/network_editor/MacroPropertyEditor.h"
#include "ui/network_editor/DspNetworkGraph.h"
#include "ui/network_editor/NodeComponent.h"

namespace scriptnode
{

namespace
{
/** A small up-and-down arrow: the mark of an output in its source's own unit. */
juce::Path createUnscaledPath()
{
    juce::Path p;
    p.addTriangle (5.0f, 0.0f, 10.0f, 5.0f, 0.0f, 5.0f);
    p.addRectangle (4.0f, 5.0f, 2.0f, 6.0f);
    p.addTriangle (0.0f, 11.0f, 10.0f, 11.0f, 5.0f, 16.0f);
    return p;
}
} // namespace

// The cross hairs reach from 0 to 28 on both axes, so the bounds are the full box around (14, 14)
// and a fit into a square keeps the ring centred. The ring is stroked into an outline first
// because callers fill the path, and a filled ellipse would come out as a disc.
juce::Path ModulationSourceBaseComponent::createDragPath()
{
    juce::Path ring;
    ring.addEllipse (3.25f, 3.25f, 21.5f, 21.5f);

    juce::Path p;
    juce::PathStrokeType (2.5f).createStrokedPath (p, ring);
    p.addEllipse (11.0f, 11.0f, 6.0f, 6.0f);
    p.addRectangle (13.0f, 0.0f, 2.0f, 8.0f);
    p.addRectangle (13.0f, 20.0f, 2.0f, 8.0f);
    p.addRectangle (0.0f, 13.0f, 8.0f, 2.0f);
    p.addRectangle (20.0f, 13.0f, 8.0f, 2.0f);
    return p;
}

ModulationSourceBaseComponent::ModulationSourceBaseComponent (taiv::PooledUIUpdater* updater)
    : taiv::PooledUIUpdater::SimpleTimer (updater, false),
      dragPath (createDragPath()),
      unscaledPath (createUnscaledPath())
{
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor (makeDragIcon (true), 14, 14));
    // Runs resized(), which fits the icons and publishes the cable offsets, so both exist before a
    // parent lays this component out.
    setSize (256, 28);
    start();
}

ModulationSourceBaseComponent::~ModulationSourceBaseComponent()
{
    detach();
}

juce::Image ModulationSourceBaseComponent::makeDragIcon (bool withIcon)
{
    double scale = 1.0;

    if (auto* d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        scale = d->scale;

    // A display scale of 2 gives 56 pixels. The lower limit of 1 below keeps the image valid when
    // a tiny scale rounds to 0.
    const int size = juce::roundToInt (28.0 * scale);
    juce::Image image (juce::Image::ARGB, juce::jmax (1, size), juce::jmax (1, size), true);

    if (withIcon)
    {
        juce::Graphics g (image);
        auto p = createDragPath();
        p.applyTransform (p.getTransformToScaleToFit (juce::Rectangle<float> (0.0f, 0.0f, (float) size, (float) size), true));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xe6));
        g.fillPath (p);
    }

    return image;
}

ModulationSourceNode* ModulationSourceBaseComponent::findSourceNode()
{
    // The weak reference turns null when the node is deleted, and the next call searches again. A
    // node of another type fails the cast and leaves it null.
    if (sourceNode == nullptr)
        if (auto* nc = NodeComponent::findAbove (this))
            sourceNode = dynamic_cast<ModulationSourceNode*> (nc->getNode());

    return sourceNode.get();
}

juce::var ModulationSourceBaseComponent::createDragDescription()
{
    auto* o = new juce::DynamicObject();

    if (auto* n = findSourceNode())
        o->setProperty (NetworkTreeIds::ID, n->getValueTree()[NetworkTreeIds::ID]);

    o->setProperty (NetworkTreeIds::Automated, true);
    return juce::var (o);
}

void ModulationSourceBaseComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        return;

    auto* n = findSourceNode();
    auto* viewport = findParentComponentOfClass<taiv::ZoomableViewport>();

    if (n == nullptr || viewport == nullptr)
        return;

    auto* editor = new MacroPropertyEditor (n, n->getValueTree(), NetworkTreeIds::ModulationTargets);
    editor->setName ("Edit Modulation Targets");
    viewport->showModalWindow (editor, viewport->getLocalArea (this, getLocalBounds()));
}

void ModulationSourceBaseComponent::mouseDrag (const juce::MouseEvent&)
{
    if (findSourceNode() == nullptr)
        return;

    // Inside the network editor the root container hosts the drag, so the
    // canvas sees it whichever container the handle sits in.
    auto* graph = findParentComponentOfClass<DspNetworkGraph>();
    juce::DragAndDropContainer* container = nullptr;

    if (graph != nullptr)
        container = dynamic_cast<juce::DragAndDropContainer*> (graph->getRootComponent());
    else
        container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    if (container == nullptr)
        return;

    // mouseDrag() arrives many times in one gesture, so a running drag isn't started twice. The
    // image is transparent but not null: given a null image, JUCE would drag a snapshot of this
    // component.
    if (! container->isDragAndDropActive())
        container->startDragging (createDragDescription(), this, juce::ScaledImage (makeDragIcon (false), 1.0), false);

    if (graph != nullptr)
    {
        graph->dragOverlay.setEnabled (true);
        graph->repaint();
    }
}

void ModulationSourceBaseComponent::mouseUp (const juce::MouseEvent&)
{
    if (auto* graph = findParentComponentOfClass<DspNetworkGraph>())
    {
        graph->dragOverlay.setEnabled (false);
        graph->repaint();
    }

    if (auto* nc = NodeComponent::findAbove (this))
        nc->repaint();
}

void ModulationSourceBaseComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    auto c = juce::Colour (0xff717171);

    // Hover and press multiply: the grey level 113 becomes about 158 under the mouse and about 221
    // when the button is down as well.
    if (isMouseOver (true))
        c = c.withMultipliedBrightness (1.4f);

    if (isMouseButtonDown (true))
        c = c.withMultipliedBrightness (1.4f);

    const auto area = juce::Rectangle<float> (1.0f, 1.0f, (float) juce::jmax (W - 2, 0), (float) juce::jmax (H - 2, 0));
    g.setColour (c);
    g.drawRoundedRectangle (area, area.getHeight() / 2.0f, 1.0f);

    const auto font = taiv::Typefaces::getBoldFont (14.0f);
    g.setFont (font);
    g.fillPath (dragPath);

    if (auto* n = findSourceNode(); n != nullptr && ! n->usesNormalisedModulation())
        g.fillPath (unscaledPath);

    const juce::String text ("Drag to modulation target");

    // At a width of 256 the limit is 0.8 × 254 = 203.2. A text that doesn't fit is left out, not
    // squeezed in between the icons.
    if (std::ceil (font.getStringWidthFloat (text)) < 0.8f * area.getWidth())
        g.drawText (text, area, juce::Justification::centred, true);
}

void ModulationSourceBaseComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    const int m = juce::jmin (W, H);

    auto fit = [] (juce::Path& p, juce::Rectangle<float> area)
    {
        if (! area.isEmpty())
            p.applyTransform (p.getTransformToScaleToFit (area, true));
    };

    // fit() transforms a path in place, so each resize starts from the unit path again; otherwise
    // rounding would pile up. An empty area leaves the path unscaled.
    dragPath = createDragPath();
    fit (dragPath, { 4.0f, 4.0f, (float) juce::jmax (m - 8, 0), (float) juce::jmax (H - 8, 0) });

    // The right-hand square gets what the left one leaves: at 256 × 28, r is 28 and the arrow's
    // box starts at x = 232.
    const int r = juce::jmin (W - m, H);
    unscaledPath = createUnscaledPath();
    fit (unscaledPath, { (float) (W - r + 4), 4.0f, (float) juce::jmax (r - 8, 0), (float) juce::jmax (H - 8, 0) });

    // At 256 × 28 the target icon's box is 20 wide from x = 4, so its centre lies at 14, which is
    // 14 - 128 = -114 from the middle. The second value is -14 - 3 = -17.
    getProperties().set ("circleOffsetX", (double) juce::jmax (m - 8, 0) * 0.5 + 4.0 - (double) (W / 2));
    getProperties().set ("circleOffsetY", -0.5 * (double) H - 3.0);
}

} // namespace scriptnode
