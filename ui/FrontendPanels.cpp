#include "ui/FrontendPanels.h"

#include "core/MainController.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "ui/floating_tiles/FloatingTile.h"

namespace taiv
{

InterfaceContentPanel::InterfaceContentPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    setInterceptsMouseClicks (false, true);

    auto* mc = parent != nullptr ? parent->getMainController() : nullptr;

    if (mc == nullptr)
        return;

    if (auto* front = JavascriptMidiProcessor::findFrontInterfaceProcessor (mc->getMainSynthChain()))
        if (auto* content = front->getScriptingContent())
        {
            width = content->width;
            height = content->height;
        }
}

void InterfaceContentPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1a1a1a));
}

DeactiveOverlay::DeactiveOverlay()
{
    setVisible (false);
}

void DeactiveOverlay::setState (int state, bool on)
{
    if (! juce::isPositiveAndBelow (state, 32))
        return;

    const auto bit = 1u << (unsigned) state;
    stateBits = on ? (stateBits | bit) : (stateBits & ~bit);
    refresh();
}

void DeactiveOverlay::clearAllStates()
{
    stateBits = 0;
    refresh();
}

void DeactiveOverlay::refresh()
{
    if (check (CustomErrorMessage))
        text = customMessage;
    else if (check (SamplesNotFound))
        text = "The sample directory could not be located. Please choose the sample folder.";
    else if (check (AppDataDirectoryNotFound))
        text = "The application directory is not found.";
    else
        text = {};

    setVisible (stateBits != 0);
    repaint();
}

void DeactiveOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.9f));
    g.setColour (juce::Colours::white);
    g.drawFittedText (text, getLocalBounds().reduced (40), juce::Justification::centred, 6);
}

ThreadWithQuasiModalProgressWindow::Overlay::Overlay()
{
    setInterceptsMouseClicks (true, true);
    bar.setOpaque (true);
    addAndMakeVisible (bar);
}

void ThreadWithQuasiModalProgressWindow::Overlay::setDialog (juce::Component* newDialog)
{
    if (auto* old = dialog.getComponent())
        removeChildComponent (old);

    dialog = newDialog;

    if (newDialog != nullptr)
        addAndMakeVisible (newDialog);

    resized();
}

void ThreadWithQuasiModalProgressWindow::Overlay::resized()
{
    bar.setBounds (getLocalBounds().withSizeKeepingCentre (juce::jmin (300, getWidth()), 24));

    if (auto* d = dialog.getComponent())
        d->setCentrePosition (getLocalBounds().getCentre());
}

} // namespace taiv
