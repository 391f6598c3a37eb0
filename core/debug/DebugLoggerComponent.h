#pragma once

#include "core/debug/DebugLogger.h"

namespace taiv
{

/** The strip along the editor's bottom edge while the debug log is active: says that
    logging runs, shows the error count, flashes red after a write with problems, and
    offers the warning level, the log folder and "Stop & show file". Message thread;
    the logger must outlive it. */
class DebugLoggerComponent : public juce::Component,
                             public DebugLogger::Listener,
                             public juce::Button::Listener,
                             public juce::ComboBox::Listener,
                             public juce::Timer
{
public:
    explicit DebugLoggerComponent (DebugLogger& logger);
    ~DebugLoggerComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    void logOpened() override;
    void logClosed() override;
    void problemsLogged() override;

    void buttonClicked (juce::Button* b) override;
    void comboBoxChanged (juce::ComboBox* c) override;
    void timerCallback() override;

    bool isFlashing() const noexcept { return flashing; }

    /** The controls, built the first time the bar shows or one is asked for:
        most editors never show the bar. */
    juce::TextButton& getOpenFolderButton();
    juce::TextButton& getStopButton();
    juce::ComboBox& getLevelSelector();

private:
    void createControls();
    int getLevelSelectorX() const noexcept { return getWidth() - 280; }

    DebugLogger& logger;
    bool flashing = false;

    std::unique_ptr<juce::LookAndFeel> childLookAndFeel;
    std::unique_ptr<juce::TextButton> openFolderButton, stopButton;
    std::unique_ptr<juce::ComboBox> levelSelector;

    JUCE_DECLARE_NON_COPYABLE (DebugLoggerComponent)
};

} // namespace taiv
