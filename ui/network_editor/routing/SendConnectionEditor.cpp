/*
 * Lets the user connect a local send and a local receive by dragging one editor onto the other,
 * and shows the signal level once they are connected. One class serves both ends and finds its
 * role by casting the node. A drag starts in mouseDown(), which also highlights the possible
 * targets; the drop then calls connect() on the send's cable, and mouseUp() removes the
 * highlights. A right click or double click on a receive detaches it. The timer feeds the meter
 * separately from all this.
 */
#include "ui/network_editor/routing/SendConnectionEditor.h"

#include "core/ids/Typefaces.h"
#include "ui/network_editor/ModulationSourceBaseComponent.h"

namespace scriptnode::cable
{

namespace
{
/** A small arrow into a box: the routing icon. */
juce::Path createRoutingIcon()
{
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    // Even-odd filling leaves the triangle as a hole in the square; with non-zero winding the
    // overlap could be filled in.
    p.setUsingNonZeroWinding (false);
    p.addTriangle (2.0f, 2.0f, 8.0f, 5.0f, 2.0f, 8.0f);
    return p;
}

// Gives the peak regardless of sign: samples between -0.8 and 0.5 yield 0.8. Missing or empty data
// counts as silence.
float largestMagnitude (const float* data, int num) noexcept
{
    if (data == nullptr || num <= 0)
        return 0.0f;

    const auto r = juce::FloatVectorOperations::findMinAndMax (data, num);
    return juce::jmax (std::abs (r.getStart()), std::abs (r.getEnd()));
}
} // namespace

dynamic::editor::editor (routing::base* nodeObject, taiv::PooledUIUpdater* updater)
    : SimpleTimer (updater, false),
      node (nodeObject)
{
    meter.setColour (taiv::VuMeter::ledColour, juce::Colour (0xFFAAAAAA));
    meter.setColour (taiv::VuMeter::backgroundColour, juce::Colour (0xFF383838));
    // Clicks pass through the meter to the editor, which would otherwise get no drag from its
    // middle part.
    meter.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (meter);

    setSize (100, 18);
    setMouseCursor (juce::MouseCursor (ModulationSourceBaseComponent::makeDragIcon (true), 14, 14));
    refresh();
    // Comes last because the callback writes to the meter set up above.
    start();
}

dynamic::editor::~editor()
{
    detach();
}

juce::Image dynamic::editor::createDragImage()
{
    return ModulationSourceBaseComponent::makeDragIcon (false);
}

routing::send<dynamic>* dynamic::editor::getSend() const
{
    return dynamic_cast<routing::send<dynamic>*> (node.get());
}

routing::receive<dynamic>* dynamic::editor::getReceive() const
{
    return dynamic_cast<routing::receive<dynamic>*> (node.get());
}

// False for a receive, but also when the node is gone, so code that needs a receive asks
// getReceive() instead.
bool dynamic::editor::isSend() const
{
    return getSend() != nullptr;
}

// The two ends are asked differently: a receive knows its link, while a send counts as connected
// when its connection property holds any text.
bool dynamic::editor::isConnected() const
{
    if (auto* r = getReceive())
        return r->isConnected();

    if (auto* s = getSend())
        return s->cable.connectionProperty.getValue().isNotEmpty();

    return false;
}

juce::String dynamic::editor::getHintText() const
{
    return juce::String ("Drag to ") + (isSend() ? "receive" : "send");
}

void dynamic::editor::refresh()
{
    // paint() takes the meter's visibility as the connected state and draws the hint while it is
    // hidden, so a changed connection shows only after a refresh().
    meter.setVisible (isConnected());
    repaint();
}

void dynamic::editor::resized()
{
    const int w = getWidth(), h = getHeight();
    const int b = w < 15 ? 0 : w - 15;
    const int x = juce::jmin (b, 15);
    // At the default 100 by 18, b is 85 and x is 15, which gives a meter 68 wide from x = 16 to
    // 84. The room left on both sides takes the icon.
    const int meterWidth = b - x - 2;
    meter.setBounds (x + 1, 1, meterWidth < 2 ? 0 : meterWidth, juce::jmax (0, h - 2));

    const bool send = isSend();
    const float side = (float) juce::jmax (0, juce::jmin (w, h) - 4);
    // The icon sits on the right of a send and on the left of a receive. At 100 by 18 its side is
    // 14 and it starts at 84 or 2.
    const float iconX = send ? (float) (w - juce::jmin (w, h) + 2) : 2.0f;
    icon = createRoutingIcon();
    icon.scaleToFit (iconX, 2.0f, side, (float) juce::jmax (0, h - 4), true);

    // Fixed for the default width of 100: the icon's centre is then at x = 91 or 9, which is 41 to
    // the right or left of the middle. Another default width needs other values.
    getProperties().set ("circleOffsetX", send ? 41.0 : -41.0);
    getProperties().set ("circleOffsetY", -11.5);
}

void dynamic::editor::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto c = juce::Colours::white.withAlpha ((juce::uint8) 0x80);

    g.setColour (c);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0), (float) (h / 2), 1.0f);
    g.fillPath (icon);

    if (! meter.isVisible())
    {
        g.setFont (taiv::Typefaces::getBoldFont (12.0f));
        g.drawText (getHintText(), meter.getBounds(), juce::Justification::centred, true);
    }

    if (isDragHovering)
    {
        g.setColour (dragCheck.kind != Error::OK ? juce::Colour (0xFFFF0000) : juce::Colour (hoverColour));
        g.drawRect (getLocalBounds(), 1);
    }
}

// The tints are drawn here because the meter is a child and would cover anything painted in
// paint().
void dynamic::editor::paintOverChildren (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const auto corner = (float) (getHeight() / 2);

    if (isDropCandidate)
    {
        g.setColour (juce::Colour (0x1A90FFB1));
        g.fillRoundedRectangle (area, corner);
    }

    // Red marks the one case in which detachReceive() acts: a connected receive under the mouse,
    // its children included.
    if (isMouseOver (true) && getReceive() != nullptr && isConnected())
    {
        g.setColour (juce::Colours::red.withAlpha ((juce::uint8) 0x33));
        g.fillRoundedRectangle (area, corner);
    }
}

// Returns true only if a link was cut, so callers can skip the repaint. The connection test comes
// before source is used, and a send is left alone.
bool dynamic::editor::detachReceive()
{
    auto* r = getReceive();

    if (r == nullptr || ! r->isConnected())
        return false;

    r->source.load()->connect (*r, false);
    return true;
}

// Keeps climbing after the first match, because an inner container would limit the search for drop
// targets to its own part of the graph. Null when no parent is a container.
juce::Component* dynamic::editor::findDragContainer()
{
    juce::Component* outermost = nullptr;

    for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (dynamic_cast<juce::DragAndDropContainer*> (p) != nullptr)
            outermost = p;

    return outermost;
}

void dynamic::editor::repaintGraph()
{
    if (auto* c = findDragContainer())
        c->repaint();
}

void dynamic::editor::markDropCandidates (bool dragStarting)
{
    auto* root = findDragContainer();

    if (root == nullptr)
        return;

    const bool mine = isSend();

    // A std::function, since the lambda has to call itself to walk the whole tree. At the start of
    // a drag it marks the editors of the opposite role; at the end it clears every editor,
    // whatever its role.
    std::function<void (juce::Component*)> sweep = [&] (juce::Component* c)
    {
        for (auto* child : c->getChildren())
        {
            if (auto* other = dynamic_cast<editor*> (child))
            {
                if (! dragStarting)
                    other->isDropCandidate = false;
                else if (other != this && other->isSend() != mine)
                    other->isDropCandidate = true;

                other->repaint();
            }

            sweep (child);
        }
    };

    sweep (root);
}

void dynamic::editor::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        if (detachReceive())
            repaintGraph();

        // The right button never starts a drag or marks targets.
        return;
    }

    // The drag description stays empty: a target identifies the source by casting its component,
    // not by text.
    if (auto* container = dynamic_cast<juce::DragAndDropContainer*> (findDragContainer()))
    {
        // A drag needs a real pressed mouse; a made-up event only marks the targets.
        if (e.source.isDragging())
            container->startDragging ({}, this, juce::ScaledImage (createDragImage()), false);
    }

    repaintGraph();
    markDropCandidates (true);
}

void dynamic::editor::mouseDrag (const juce::MouseEvent&)
{
    repaintGraph();
}

// JUCE sends the release to the component that was pressed, so the dragged editor clears the marks
// even when the mouse is let go elsewhere.
void dynamic::editor::mouseUp (const juce::MouseEvent&)
{
    markDropCandidates (false);
    repaintGraph();
}

void dynamic::editor::mouseDoubleClick (const juce::MouseEvent&)
{
    if (detachReceive())
        repaintGraph();

    refresh();
}

bool dynamic::editor::isInterestedInDragSource (const SourceDetails& details)
{
    auto* other = dynamic_cast<editor*> (details.sourceComponent.get());

    if (other == nullptr || other == this)
        return false;

    // Only opposite roles fit together; send onto send or receive onto receive is refused.
    return other->isSend() != isSend();
}

void dynamic::editor::itemDragEnter (const SourceDetails& details)
{
    isDragHovering = true;
    // Clears the result of an earlier hover, which would otherwise colour the frame if no check
    // runs this time.
    dragCheck = {};

    if (auto* other = dynamic_cast<editor*> (details.sourceComponent.get()))
    {
        // The check the cable itself runs once it is prepared: what the send
        // writes against what its receives read.
        if (auto* s = isSend() ? getSend() : other->getSend())
            dragCheck = dynamic::compareSpecs (s->cable.sourceSpecs, s->cable.targetSpecs);
    }

    repaint();
}

void dynamic::editor::itemDragExit (const SourceDetails&)
{
    isDragHovering = false;
    repaint();
}

// The direction of the drag does not matter: the send's cable makes the connection and the receive
// is its argument. If a node has gone in the meantime, its cast gives null and nothing is
// connected.
void dynamic::editor::itemDropped (const SourceDetails& details)
{
    auto* other = dynamic_cast<editor*> (details.sourceComponent.get());

    if (other != nullptr)
    {
        if (auto* s = getSend())
        {
            if (auto* r = other->getReceive())
                s->cable.connect (*r, true);
        }
        else if (auto* r = getReceive())
        {
            if (auto* os = other->getSend())
                os->cable.connect (*r, true);
        }
    }

    repaintGraph();
    // Reset by hand, because JUCE may not call itemDragExit() after a drop.
    isDragHovering = false;
    refresh();

    // The other end's meter or hint depends on the new connection too.
    if (other != nullptr)
        other->refresh();
}

void dynamic::editor::timerCallback()
{
    float peaks[2] = { 0.0f, 0.0f };

    if (node.get() != nullptr)
    {
        const dynamic* c = nullptr;
        float gain = 1.0f;

        if (auto* r = getReceive())
        {
            // A receive has no signal of its own to show, so it reads its source's cable and
            // scales it by the feedback amount; a send shows its cable unscaled.
            c = r->source;
            gain = r->getShownFeedback();
        }
        else if (auto* s = getSend())
        {
            c = &s->cable;
        }

        if (c != nullptr)
        {
            // Anything other than two channels shows channel 0 in both bars.
            const bool stereo = c->numChannels == 2;

            if (c->isFrameProcessing)
            {
                peaks[0] = c->frameData[0];
                peaks[1] = stereo ? c->frameData[1] : c->frameData[0];
            }
            else if (c->hasStorage())
            {
                peaks[0] = largestMagnitude (c->channels[0], c->channelLength);
                peaks[1] = stereo ? largestMagnitude (c->channels[1], c->channelLength) : peaks[0];
            }

            peaks[0] *= gain;
            peaks[1] *= gain;
        }

        // Rises at once and falls by 3 per tick: a peak of 0.8 shows -20, and silence after it
        // gives -23, then -26. Without a cable the peaks stay 0, so the bars sink in the same way.
        for (int i = 0; i < 2; ++i)
            shown[i] = juce::jmax (shown[i] - 3.0f, peaks[i] * 100.0f - 100.0f);
    }
    else
    {
        // With the node gone the bars still run down and stop at -100; -98 goes to -100, not -101.
        for (auto& v : shown)
            v = juce::jmax (-100.0f, v - 3.0f);
    }

    meter.setPeak (shown[0], shown[1]);
}

} // namespace scriptnode::cable
