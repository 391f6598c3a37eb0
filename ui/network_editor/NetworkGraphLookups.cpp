/*
 * Finds the node whose block size a cable reports and paints the text made from it as a pill on
 * the cable. The lookup climbs the ValueTree from the start node until a tree also holds the end
 * node; when none does, it returns null and no label is painted.
 */
#include "ui/network_editor/NetworkGraphLookups.h"

#include "core/ids/Typefaces.h"
#include "dsp_network/ConnectionBase.h"
#include "dsp_network/DspNetwork.h"

namespace scriptnode
{

namespace
{
bool isAncestorOrSelf (const juce::ValueTree& ancestor, juce::ValueTree t)
{
    // ValueTree's == compares identity, so two separate trees with equal content don't match.
    for (; t.isValid(); t = t.getParent())
        if (t == ancestor)
            return true;

    return false;
}
} // namespace

NodeBase* getUpdateRateNode (NodeBase* start, NodeBase* end)
{
    if (start == nullptr || end == nullptr || start == end)
        return start;

    auto* network = start->getRootNetwork();

    if (network == nullptr)
        return start;

    // The climb begins at the innermost tree, so the first match is the closest shared one. The
    // node is looked up from the parent of that match, not from the match itself.
    for (auto t = start->getValueTree(); t.isValid(); t = t.getParent())
        if (isAncestorOrSelf (t, end->getValueTree()))
            return network->getNodeForTree (t.getParent());

    return nullptr;
}

void paintUpdateRateLabel (juce::Graphics& g, juce::Colour cableColour, NodeBase* start, NodeBase* end,
                           juce::Point<float> centre, float alpha)
{
    auto* n = getUpdateRateNode (start, end);

    if (n == nullptr)
        return;

    const auto a = juce::jlimit (0.0f, 1.0f, alpha);
    const auto text = getUpdateRateText (n->getCurrentBlockSize());
    const auto f = taiv::Typefaces::getBoldFont (14.0f);
    const auto w = (float) f.getStringWidth (text) + 15.0f;
    // The radius of 12 is half the height, which makes the ends full semicircles; the extra 15 in
    // the width keeps the text clear of them.
    const auto area = juce::Rectangle<float> (w, 24.0f).withCentre (centre);

    g.setColour (juce::Colours::black.withAlpha (a));
    g.fillRoundedRectangle (area, 12.0f);
    g.setColour (cableColour.withAlpha (a));
    g.drawRoundedRectangle (area, 12.0f, 1.0f);
    g.setFont (f);
    g.drawText (text, area, juce::Justification::centred, true);
}

} // namespace scriptnode
