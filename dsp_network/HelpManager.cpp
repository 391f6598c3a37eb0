/*
 * Turns a node's comment and colour properties into a measured text panel and tells the listeners
 * to lay out or repaint around it. Property changes arrive through one callback, registered with
 * the first listener. A colour change recolours the existing renderer, while a comment change
 * rebuilds it and measures again.
 */
#include "dsp_network/HelpManager.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/ids/Typefaces.h"
#include "dsp_network/NodeBase.h"

namespace scriptnode
{

namespace
{
HelpManager::RendererFactory& rendererFactory()
{
    // Built on first call, so a factory can be installed even during static initialisation.
    static HelpManager::RendererFactory f;
    return f;
}
} // namespace

void HelpManager::setRendererFactory (RendererFactory f)
{
    rendererFactory() = std::move (f);
}

HelpManager::HelpManager (juce::ValueTree nodeTree)
    : tree (nodeTree)
{
}

HelpManager::~HelpManager()
{
    masterReference.clear();
}

void HelpManager::addHelpListener (Listener* l)
{
    if (l != nullptr && ! listeners.contains (l))
        listeners.add (l);

    // The mode is Off only until the callback is set, so later listeners don't register it again.
    if (commentListener.getMode() == taiv::valuetree::AsyncMode::Off)
        commentListener.setCallback (tree, { NetworkTreeIds::Comment, NetworkTreeIds::NodeColour },
                                     taiv::valuetree::AsyncMode::Asynchronous,
                                     [this] (const juce::Identifier& id, const juce::var& v) { update (id, v); });
}

void HelpManager::removeHelpListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
}

void HelpManager::update (const juce::Identifier& id, const juce::var& value)
{
    if (id == NetworkTreeIds::NodeColour)
    {
        auto c = NodeBase::colourFromVar (value);

        // A fully transparent colour counts as unset and falls back to the default.
        if (c.getAlpha() == 0)
            c = juce::Colour (0xff90ffb1);

        highlightColour = c;

        if (renderer != nullptr)
            renderer->setTextColour (highlightColour);

        for (auto& l : listeners)
            if (l != nullptr)
                l->repaintHelp();

        return;
    }

    comment = value.toString();
    lastWidth = 0.0f;

    if (comment.isNotEmpty())
    {
        const auto f = taiv::Typefaces::getBoldFont (14.0f);

        // The longest line sets the width: 120 px of text gives 130, capped at 300.
        for (const auto& line : juce::StringArray::fromLines (comment))
            lastWidth = juce::jmax (lastWidth, f.getStringWidthFloat (line) + 10.0f);

        lastWidth = juce::jmin (lastWidth, 300.0f);
    }

    renderer.reset();
    lastHeight = 0.0f;

    // Without a renderer the height stays 0, though the width is kept.
    if (comment.isNotEmpty() && rendererFactory() != nullptr)
    {
        renderer = rendererFactory() (comment, highlightColour);

        if (renderer != nullptr)
            lastHeight = renderer->getHeightForWidth (lastWidth);
    }

    // Listeners run last, so they see the new renderer and size. An empty comment reports 30 by 0.
    for (auto& l : listeners)
        if (l != nullptr)
            l->helpChanged (lastWidth + 30.0f, lastHeight);
}

} // namespace scriptnode
