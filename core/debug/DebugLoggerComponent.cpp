/*
 * Shows the running log as a bar that appears and vanishes with the logger's opened and closed
 * calls. Becoming visible builds the bar's controls, which until then do not exist, so layout and
 * teardown cope with null pointers. A write with problems turns the bar red and starts a timer
 * that turns it back after one tick. Clicks and level changes go straight to the logger.
 */
#include "core/debug/DebugLoggerComponent.h"

#include "core/ids/Typefaces.h"
#include "core/platform/Platform.h"

namespace taiv
{

DebugLoggerComponent::DebugLoggerComponent (DebugLogger& l)
    : logger (l)
{
    // Its timer only ends a flash, so it starts with the first one.
    logger.addListener (this);
}

void DebugLoggerComponent::createControls()
{
    // Several methods call this, so a second call must leave the existing controls alone;
    // levelSelector is made last and stands for all three.
    if (levelSelector != nullptr)
        return;

    childLookAndFeel = logger.getEnvironment().createBarLookAndFeel();

    openFolderButton = std::make_unique<juce::TextButton> ("Open log folder");
    stopButton = std::make_unique<juce::TextButton> ("Stop & show file");
    levelSelector = std::make_unique<juce::ComboBox> ("Warning Level");

    addAndMakeVisible (*openFolderButton);
    addAndMakeVisible (*stopButton);
    addAndMakeVisible (*levelSelector);

    // Item ids start at 1 because a ComboBox reserves 0 for no selection. The warning level uses
    // the index instead, so "High" is id 3 but level 2, which is also the logger's initial level.
    levelSelector->addItemList ({ "Low", "Mid", "High" }, 1);
    levelSelector->setSelectedItemIndex (2, juce::dontSendNotification);

    for (auto* b : { openFolderButton.get(), stopButton.get() })
    {
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        b->setLookAndFeel (childLookAndFeel.get());
        b->addListener (this);
    }

    levelSelector->setLookAndFeel (childLookAndFeel.get());
    levelSelector->addListener (this);
    // Earlier resized() calls returned without controls to place, so the layout is caught up here.
    resized();
}

void DebugLoggerComponent::visibilityChanged()
{
    if (isVisible())
        createControls();
}

juce::TextButton& DebugLoggerComponent::getOpenFolderButton()
{
    createControls();
    return *openFolderButton;
}

juce::TextButton& DebugLoggerComponent::getStopButton()
{
    createControls();
    return *stopButton;
}

juce::ComboBox& DebugLoggerComponent::getLevelSelector()
{
    createControls();
    return *levelSelector;
}

DebugLoggerComponent::~DebugLoggerComponent()
{
    logger.removeListener (this);

    // The controls point to childLookAndFeel without owning it, so they must let go of it before
    // it is destroyed below.
    for (auto* c : { (juce::Component*) openFolderButton.get(), (juce::Component*) stopButton.get(),
                     (juce::Component*) levelSelector.get() })
        if (c != nullptr)
            c->setLookAndFeel (nullptr);

    openFolderButton.reset();
    stopButton.reset();
    levelSelector.reset();
    childLookAndFeel.reset();
}

void DebugLoggerComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    g.fillAll ((flashing ? juce::Colours::red : juce::Colours::black).withAlpha ((juce::uint8) 0xCC));

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
    g.drawLine (0.0f, 0.0f, (float) w, 0.0f, 2.0f);

    const juce::Rectangle<int> area (20, 20, w - 200, juce::jmax (0, h - 40));

    g.setFont (Typefaces::getBoldFont (40.0f));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1A));
    g.drawText ("DEBUG LOG ENABLED", area, juce::Justification::centred, true);

    g.setFont (Typefaces::getBoldFont (14.0f));
    g.setColour (juce::Colours::white);
    g.drawText ("# Errors: " + juce::String (logger.getErrorCount()) + ", Last Error Type: " + logger.getLastErrorType(),
                area, juce::Justification::centredLeft, true);

    g.drawText ("Warning Level:", juce::Rectangle<int> (getLevelSelectorX(), 5, 140, 20),
                juce::Justification::centred, true);
}

void DebugLoggerComponent::resized()
{
    if (levelSelector == nullptr)
        return;

    const int w = getWidth();
    // In a bar 900 wide the buttons start at 780; the selector runs from 620 to 760, leaving a gap
    // of 20.
    openFolderButton->setBounds (w - 120, 5, 100, 20);
    stopButton->setBounds (w - 120, 35, 100, 20);
    levelSelector->setBounds (getLevelSelectorX(), 25, 140, 30);
}

void DebugLoggerComponent::logOpened()
{
    setVisible (true);
}

void DebugLoggerComponent::logClosed()
{
    setVisible (false);
}

void DebugLoggerComponent::problemsLogged()
{
    flashing = true;
    repaint();
    // Restarts the countdown when a flash is already on, so the red lasts until about 100 ms after
    // the latest problem.
    startTimer (100);
}

void DebugLoggerComponent::timerCallback()
{
    flashing = false;
    stopTimer();
    repaint();
}

void DebugLoggerComponent::buttonClicked (juce::Button* b)
{
    if (b == openFolderButton.get())
    {
        platform::revealInFileBrowser (DebugLogger::getLogFolder());
        return;
    }

    // Read before closing, so the file shown is the one that was being written.
    const auto file = logger.getLogFile();
    logger.closeLog();
    platform::revealInFileBrowser (file);
}

void DebugLoggerComponent::comboBoxChanged (juce::ComboBox*)
{
    logger.setWarningLevel (levelSelector->getSelectedItemIndex());
}

} // namespace taiv
