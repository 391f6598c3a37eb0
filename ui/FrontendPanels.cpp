/*
 * Ties a floating tile to the script content of the front interface processor found in the main
 * synth chain. The constructor, the button and a preset load all go through connectToScript(),
 * which makes the content component and remembers its processor. A component made there has no
 * bounds yet, so resized() has to follow. While content is null, paint() draws the fallback text
 * and the button offers another attempt.
 */
#include "ui/FrontendPanels.h"

#include "controller/MainController.h"
#include "core/ids/Typefaces.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "ui/floating_tiles/FloatingTile.h"

namespace taiv
{

InterfaceContentPanel::InterfaceContentPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    // Clicks on the panel itself pass through to what lies behind it, while its children still
    // receive theirs.
    setInterceptsMouseClicks (false, true);

    // The button is made only when this first attempt fails, so every later use of it has to test
    // for null.
    if (! connectToScript())
    {
        buttonLookAndFeel = std::make_unique<BlackTextButtonLookAndFeel>();
        refreshButton = std::make_unique<juce::TextButton> ("Refresh");
        addAndMakeVisible (*refreshButton);
        refreshButton->setLookAndFeel (buttonLookAndFeel.get());
        refreshButton->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        refreshButton->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        refreshButton->addListener (this);
    }

    if (auto* mc = getController())
    {
        if (auto* settings = dynamic_cast<GlobalSettingManager*> (mc))
            settings->addScaleFactorListener (this);

        mc->addScriptCompileListener (this);
        mc->getLockFreeDispatcher().addPresetLoadListener (this);

        if (auto* expansions = ExpansionHandler::getForController (mc))
            expansions->addListener (this);
    }
}

InterfaceContentPanel::~InterfaceContentPanel()
{
    if (auto* mc = getController())
    {
        if (auto* settings = dynamic_cast<GlobalSettingManager*> (mc))
            settings->removeScaleFactorListener (this);

        mc->removeScriptCompileListener (this);
        mc->getLockFreeDispatcher().removePresetLoadListener (this);

        if (auto* expansions = ExpansionHandler::getForController (mc))
            expansions->removeListener (this);
    }

    content = nullptr;
    connectedProcessor = nullptr;

    // The button lets go of its look-and-feel before either is destroyed, as JUCE expects.
    if (refreshButton != nullptr)
        refreshButton->setLookAndFeel (nullptr);

    refreshButton = nullptr;
}

MainController* InterfaceContentPanel::getController() const
{
    if (auto* tile = getParentTile())
        return tile->getMainController();

    return nullptr;
}

bool InterfaceContentPanel::connectToScript()
{
    // Existing content is kept and counts as success, so a repeated call changes nothing.
    if (content != nullptr)
        return true;

    auto* mc = getController();
    auto* front = mc != nullptr ? JavascriptMidiProcessor::findFrontInterfaceProcessor (mc->getMainSynthChain()) : nullptr;

    if (front == nullptr)
        return false;

    content = std::make_unique<ScriptContentComponent> (static_cast<ProcessorWithScriptingContent*> (front));
    addAndMakeVisible (*content);
    connectedProcessor = front;

    if (refreshButton != nullptr)
        refreshButton->setVisible (false);

    repaint();
    return true;
}

juce::Rectangle<int> InterfaceContentPanel::getInterfaceBounds() const
{
    // The weak reference turns null once the processor is deleted; the cast then gives null and
    // the result is an empty rectangle.
    if (auto* p = dynamic_cast<ProcessorWithScriptingContent*> (connectedProcessor.get()))
        if (auto* c = p->getScriptingContent())
            return { 0, 0, c->width, c->height };

    return {};
}

void InterfaceContentPanel::paint (juce::Graphics& g)
{
    if (content != nullptr)
        return;

    g.setFont (Typefaces::getBoldFont (14.0f));
    g.setColour (juce::Colours::white);
    // The text takes a strip of at most 40 pixels at the top: a panel 300 high uses 40, one 20
    // high uses 20. The button is centred, so at 300 high it starts at y 135, clear of the text.
    g.drawText ("No interface found", juce::Rectangle<int> (0, 0, getWidth(), juce::jmin (getHeight(), 40)),
                juce::Justification::centred, true);
}

void InterfaceContentPanel::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());
    else if (refreshButton != nullptr)
        refreshButton->setBounds (getLocalBounds().withSizeKeepingCentre (200, 30));
}

void InterfaceContentPanel::buttonClicked (juce::Button*)
{
    connectToScript();
    resized();
}

void InterfaceContentPanel::presetLoaded()
{
    // The old content must go first, because connectToScript() returns early while there is any.
    content = nullptr;
    connectToScript();
    resized();
}

} // namespace taiv
