/*
 * Puts a bar of action buttons and a zoom readout above the viewport that shows the network graph.
 * The buttons store actions taking a graph, and the graph is looked up at each click rather than
 * kept. rebuildAfterContentChange() discards the bar and makes it again for the current content,
 * and zoomChanged() refreshes the readout.
 */
#include "ui/network_editor/DspNetworkEditorFrame.h"

#include "core/ids/Typefaces.h"

namespace scriptnode
{

DspNetworkEditorFrame::DspNetworkEditorFrame (DspNetwork* network, taiv::ZoomableViewport::Clock clock)
    : viewport (new DspNetworkGraph (network), std::move (clock))
{
    addAndMakeVisible (viewport);
    viewport.addZoomListener (this);
    // Sets the readout's first value, which would otherwise stay empty until the zoom changes.
    zoomChanged (viewport.getZoomFactor());
    rebuildAfterContentChange();
    setSize (900, 600);
}

DspNetworkEditorFrame::~DspNetworkEditorFrame()
{
    // Cleared before the buttons are deleted, so it cannot be left pointing at one of them.
    focusedButton = nullptr;
    actionButtons.clear();
}

DspNetworkGraph* DspNetworkEditorFrame::getGraph() const
{
    // Gives null when the viewport holds another kind of component, so callers have to check.
    return dynamic_cast<DspNetworkGraph*> (viewport.getContentComponent());
}

void DspNetworkEditorFrame::addAction (const juce::String& text, std::function<bool (DspNetworkGraph&)> action)
{
    auto* b = new juce::TextButton (text);
    b->setName (text);
    b->setWantsKeyboardFocus (false);

    // Each click asks for the canvas again: the bar may outlive a swap.
    b->onClick = [this, action]
    {
        if (auto* g = getGraph())
            action (*g);
    };

    actionButtons.add (b);
    addAndMakeVisible (b);
}

void DspNetworkEditorFrame::rebuildAfterContentChange()
{
    focusedButton = nullptr;
    actionButtons.clear();

    auto* graph = getGraph();
    barNetwork = graph != nullptr ? graph->getNetwork() : nullptr;

    // Without a graph the bar stays empty, as the old buttons are already gone.
    if (graph == nullptr)
        return;

    using A = DspNetworkGraph::Actions;
    addAction ("Add", A::showKeyboardPopup);
    addAction ("Fit", A::zoomFit);
    addAction ("Cables", A::flipAllCablesVisible);
    addAction ("Signal", A::flipSignalDisplay);
    addAction ("Freeze", A::switchFrozenState);

    auto undoStep = [] (bool redo)
    {
        // Only the direction is captured; the undo manager is fetched from the graph at click
        // time, and without one the step returns false.
        return [redo] (DspNetworkGraph& g)
        {
            auto* n = g.getNetwork();
            auto* um = n != nullptr ? n->getUndoManager() : nullptr;
            return um != nullptr && (redo ? um->redo() : um->undo());
        };
    };

    addAction ("Undo", undoStep (false));
    addAction ("Redo", undoStep (true));
    resized();
}

void DspNetworkEditorFrame::zoomChanged (float newZoomFactor)
{
    // A factor of 0.756 reads "76%".
    zoomText = juce::String (juce::roundToInt (newZoomFactor * 100.0f)) + "%";
    repaint (getLocalBounds().removeFromTop (barHeight));
}

juce::Button* DspNetworkEditorFrame::findActionButton (const juce::String& text) const
{
    for (auto* c : actionButtons)
        if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getButtonText() == text)
            return b;

    return nullptr;
}

void DspNetworkEditorFrame::paint (juce::Graphics& g)
{
    auto bar = getLocalBounds().removeFromTop (barHeight);
    g.setColour (juce::Colour (0xff262626));
    g.fillRect (bar);
    g.setColour (juce::Colour (0xff060609));
    g.fillRect (bar.removeFromBottom (1));

    g.setColour (juce::Colour (0xffaaaaaa));
    g.setFont (taiv::Typefaces::getBoldFont (13.0f));
    g.drawText (zoomText, bar.removeFromRight (buttonWidth).reduced (4, 0), juce::Justification::centredRight, false);
}

void DspNetworkEditorFrame::resized()
{
    auto area = getLocalBounds();
    auto bar = area.removeFromTop (barHeight).reduced (2);

    for (auto* b : actionButtons)
    {
        // Buttons shrink once the bar runs out: at a width of 300 the bar has 296 pixels, so four
        // buttons get 64, the fifth 40 and the rest nothing.
        b->setBounds (bar.removeFromLeft (juce::jmin (bar.getWidth(), buttonWidth)).reduced (2, 1));
    }

    viewport.setBounds (area);
}

} // namespace scriptnode
