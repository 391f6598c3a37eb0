/*
 * Draws the icons of two buttons, lays them out, and turns their clicks into a mode switch on the
 * enclosing strip or a prompt for a name. An answered prompt arrives in nameEntered(), which drops
 * it, asks again through askForName() when the name is taken, or passes it to the node's script
 * function. The prompts answer through callbacks, so toolbar and node are held weakly and checked
 * again at each step.
 */
#include "ui/network_editor/MacroToolbar.h"

#include "dsp_network/DspNetwork.h"
#include "dsp_network/containers/NodeContainer.h"
#include "ui/frontend/PresetHandler.h"
#include "widgets/markdown/MarkdownParser.h"

namespace scriptnode
{

juce::Path MacroToolbar::Factory::createPath (const juce::String& name) const
{
    // The comparison uses the sanitised form of the name, and a name that matches neither icon
    // yields an empty path.
    const auto url = taiv::DocLink::Helpers::getSanitizedFilename (name);
    juce::Path p;

    if (url == "add")
    {
        // A plus inside a ring.
        p.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
        // With even-odd filling an area covered twice stays empty, so the bars are cut out of the
        // disc instead of merging with it.
        p.setUsingNonZeroWinding (false);
        p.addRectangle (4.25f, 2.0f, 1.5f, 6.0f);
        p.addRectangle (2.0f, 4.25f, 6.0f, 1.5f);
    }
    else if (url == "drag")
    {
        // Four arrow heads around a centre dot.
        p.addTriangle (5.0f, 0.0f, 3.0f, 2.5f, 7.0f, 2.5f);
        p.addTriangle (5.0f, 10.0f, 3.0f, 7.5f, 7.0f, 7.5f);
        p.addTriangle (0.0f, 5.0f, 2.5f, 3.0f, 2.5f, 7.0f);
        p.addTriangle (10.0f, 5.0f, 7.5f, 3.0f, 7.5f, 7.0f);
        p.addEllipse (3.75f, 3.75f, 2.5f, 2.5f);
    }

    return p;
}

// The factory is declared before the buttons, so it is constructed before they receive it and
// destroyed after them.
MacroToolbar::MacroToolbar (NodeContainer& container)
    : node (container.asNode()),
      dragButton ("drag", this, factory),
      addButton ("add", this, factory)
{
    addAndMakeVisible (dragButton);
    addAndMakeVisible (addButton);

    // A toggle that shows its own state.
    dragButton.setClickingTogglesState (true);
    dragButton.addListener (&dragButton);

    setSize (32, 40);
}

MacroToolbar::~MacroToolbar()
{
    dragButton.removeListener (&dragButton);
}

void MacroToolbar::resized()
{
    // Each button gets a square cell a third of the height, shrunk by 3 pixels per side. At 32 x
    // 40, a and m are 13, so "add" sits at (3, 3) and "drag" at (3, 16), both 7 x 7. The jmax
    // calls keep sizes from going negative in a tiny toolbar.
    const int w = getWidth(), h = getHeight();
    const int a = juce::jmin (h / 3, w);
    const int m = juce::jmin (a, h);

    addButton.setBounds (3, 3, juce::jmax (0, a - 6), juce::jmax (0, m - 6));
    dragButton.setBounds (3, m + 3, juce::jmax (0, a - 6), juce::jmax (0, juce::jmin (h - m, a) - 6));
}

void MacroToolbar::buttonClicked (juce::Button* b)
{
    if (b == &addButton)
    {
        askForName ("Enter the parameter name");
    }
    else if (b == &dragButton)
    {
        // Clicking has already flipped the toggle here, so its state is the new mode. Outside a
        // Host the click changes nothing else.
        if (auto* host = findParentComponentOfClass<Host>())
            host->setMacroDragMode (dragButton.getToggleState());
    }
}

void MacroToolbar::askForName (const juce::String& message)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    juce::WeakReference<MacroToolbar> safeThis (this);

    taiv::PresetHandler::askForCustomName (network != nullptr ? network->getMainController() : nullptr, "Parameter", message,
                                           [safeThis] (const juce::String& name)
    {
        if (safeThis != nullptr)
            safeThis->nameEntered (name);
    });
}

void MacroToolbar::nameEntered (const juce::String& name)
{
    // A cancelled prompt adds nothing: a macro parameter without an id could
    // never be told apart from the next cancelled one.
    if (name.isEmpty() || node == nullptr)
        return;

    // A taken name leads to a warning and then a fresh prompt, whose answer comes back through
    // this method, until the name is free or empty.
    if (node->getParameterFromName (name) != nullptr)
    {
        auto* network = node->getRootNetwork();
        juce::WeakReference<MacroToolbar> safeThis (this);

        taiv::PresetHandler::showMessageWindow (network != nullptr ? network->getMainController() : nullptr, "Already there",
                                                "The parameter " + name + " already exists. You need to be more creative.",
                                                taiv::DialogService::Warning, [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->askForName ("Enter a new parameter name");
        });

        return;
    }

    // The script method, which adds a macro parameter of that name.
    int slot = -1, numArgs = -1;

    // The slot and argument count are filled in by the lookup; if it fails, no parameter is added.
    if (node->findFunction ("getParameter", slot, numArgs))
    {
        juce::var arg (name);
        node->callFunction (slot, &arg, 1);
    }
}

} // namespace scriptnode
