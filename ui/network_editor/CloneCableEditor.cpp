/*
 * Lays out and draws the clone cable's box: the mode box on top, the graph in the middle, the drag
 * handle at the bottom. resized() works out graphArea, and paint() and getPoints() map the clones
 * into it with the same formula, so a change to one belongs in the other too. timerCallback()
 * fills the mode box as soon as a parent with a node can be found and then repaints on each tick,
 * which is how new settings reach the screen.
 */
#include "ui/network_editor/CloneCableEditor.h"

#include "dsp_network/NodeEditorRegistry.h"
#include "ui/network_editor/NodeComponent.h"

namespace scriptnode
{

void registerCloneCableEditor()
{
    NodeEditorRegistry::addEditor<control::clone_cable, duplilogic::clone_cable_editor>();
}

namespace duplilogic
{

clone_cable_editor::clone_cable_editor (control::clone_cable* o, taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<control::clone_cable> (o, updater),
      dragger (updater)
{
    addAndMakeVisible (mode);
    addAndMakeVisible (dragger);
    setSize (150, 236);
}

clone_cable_editor::~clone_cable_editor()
{
    // Runs before the members are destroyed, so the dragger and the mode box still exist while the
    // editor detaches.
    detach();
}

void clone_cable_editor::resized()
{
    // Slices are cut from both ends and the graph keeps the rest: of 236 pixels, 28 + 10 go at the
    // top and 10 + 28 + 10 at the bottom, which leaves 150. Each cut is capped at the height still
    // left, so a small box gives empty areas, not negative ones.
    auto b = getLocalBounds();
    mode.setBounds (b.removeFromTop (juce::jmin (b.getHeight(), 28)));
    b.removeFromTop (juce::jmin (b.getHeight(), 10));
    b.removeFromBottom (juce::jmin (b.getHeight(), 10));
    dragger.setBounds (b.removeFromBottom (juce::jmin (b.getHeight(), 28)));
    b.removeFromBottom (juce::jmin (b.getHeight(), 10));
    graphArea = b.toFloat();
}

void clone_cable_editor::timerCallback()
{
    // The constructor runs before the editor has a parent, so the modes are set up from here. The
    // flag stays false while the parent has no node, and the next tick tries again.
    if (! modesInitialised)
    {
        if (auto* nc = NodeComponent::findAbove (this))
        {
            mode.setupModes (dynamic::getModeNames(), nc->getNode());
            modesInitialised = nc->getNode() != nullptr;
        }
    }

    repaint();
}

juce::Array<juce::Point<float>> clone_cable_editor::getPoints() const
{
    juce::Array<juce::Point<float>> points;
    auto* o = object.get();

    if (o == nullptr)
        return points;

    const auto shown = o->getShownSettings();
    const int n = shown.numClones;
    const double value = shown.value, gamma = shown.gamma;
    const auto b = graphArea.reduced (juce::jmin (5.0f, graphArea.getWidth() * 0.5f), juce::jmin (5.0f, graphArea.getHeight() * 0.5f));

    // Two clones are the least that have a spacing; with one, the division by n - 1 below would be
    // by zero.
    if (n < 2)
        return points;

    const float d = b.getWidth() / (float) (n - 1);

    for (int k = 0; k < n; ++k)
    {
        // A value of 1 lands on the top edge and 0 on the bottom edge, as y grows downwards.
        const double v = dynamic::getValue (o->obj.getModeIndex(), k, n, value, gamma, 0.5);
        points.add ({ b.getX() + (float) k * d, (float) ((1.0 - v) * b.getHeight() + b.getY()) });
    }

    return points;
}

void clone_cable_editor::paint (juce::Graphics& g)
{
    const auto a = graphArea;
    g.setColour (juce::Colour (0xff262626));
    g.fillRect (a);
    g.setColour (juce::Colour (0xff060609));
    g.drawRect (a, 1.0f);

    auto* o = object.get();

    if (o == nullptr)
        return;

    const auto shown = o->getShownSettings();
    const int n = shown.numClones;
    const double value = shown.value, gamma = shown.gamma;
    const auto b = a.reduced (juce::jmin (5.0f, a.getWidth() * 0.5f), juce::jmin (5.0f, a.getHeight() * 0.5f));

    auto c = juce::Colours::white.withAlpha ((juce::uint8) 0x99);

    if (auto* nc = NodeComponent::findAbove (this))
    {
        c = nc->getHeaderColour();

        if (c == juce::Colour (0x00000000))
            c = juce::Colour (0xffdadada);
    }

    // One device pixel wide lines, on whole device pixels.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float onePixel = 1.0f / juce::jmax (1.0f, std::floor (scale));
    auto snap = [scale] (float x) { return scale > 0.0f ? std::round (x * scale) / scale : x; };

    // The limits start reversed so that the first clone sets both. Without clones they stay
    // reversed, hence the n >= 1 test before the band is filled.
    float minY = std::numeric_limits<float>::max(), maxY = std::numeric_limits<float>::lowest();
    juce::Array<float> ys;

    // "Random" shows the middle of its spread; the node draws its own values.
    for (int k = 0; k < n; ++k)
    {
        const double v = dynamic::getValue (o->obj.getModeIndex(), k, n, value, gamma, 0.5);
        const float y = (float) ((1.0 - v) * b.getHeight() + b.getY());
        ys.add (y);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x08));
        g.fillRect (b.getX(), snap (y), b.getWidth(), onePixel);
        minY = juce::jmin (minY, y);
        maxY = juce::jmax (maxY, y);
    }

    if (n >= 1)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x05));
        g.fillRect (juce::Rectangle<float> (b.getX(), minY, b.getWidth(), maxY - minY));
    }

    if (n < 2)
        return;

    // The clones span the full width: five of them on 140 pixels sit 35 apart.
    const float d = b.getWidth() / (float) (n - 1);
    juce::Path p;

    for (int k = 0; k < n; ++k)
    {
        const float x = b.getX() + (float) k * d;
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x08));
        g.fillRect (snap (x), b.getY(), onePixel, b.getHeight());

        const juce::Point<float> pt (x, ys[k]);

        if (k == 0)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);

        g.setColour (c);
        g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (pt));
    }

    g.setColour (c);
    g.strokePath (p, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

} // namespace duplilogic
} // namespace scriptnode
