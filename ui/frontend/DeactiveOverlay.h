#pragma once

#include "core/ControlledObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

class ModalBaseWindow;

/** Covers the whole editor while the front end cannot work normally (no
    application folder, samples not installed or not found, a message for the
    user): a blurred, darkened picture of the interface, the text of the lowest
    state set and the buttons that resolve it. Hidden while no state is set.
    Message thread; states from other threads arrive through the overlay
    messages of the controller. */
class DeactiveOverlay : public juce::Component,
                        public juce::Button::Listener,
                        public ControlledObject,
                        public juce::Timer,
                        public juce::AsyncUpdater
{
public:
    enum State
    {
        ApplicationFolderMissing = 0,
        BlockingMessage = 8,
        NoSamplesInstalled = 9,
        SampleFolderMissing = 10,
        DismissableError = 11,
        DismissableInfo = 12
    };

    explicit DeactiveOverlay (MainControllerBase* mc);
    ~DeactiveOverlay() override;

    void setState (int state, bool on);
    bool check (int state) const { return currentState[state]; }
    bool hasAnyState() const { return ! currentState.isZero(); }
    void clearAllStates();

    /** The text of the states 8, 11 and 12; set before such a state. */
    juce::String customMessage;
    void setCustomMessage (const juce::String& m) { customMessage = m; refreshLabel(); }

    /** The text shown. */
    juce::String getText() const { return descriptionLabel.getText(); }

    /** The text of a state (customMessage for the message states). */
    juce::String getTextForState (int state) const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    juce::TextButton& getInstallButton() noexcept { return installButton; }
    juce::TextButton& getChooseButton() noexcept { return chooseButton; }
    juce::TextButton& getIgnoreButton() noexcept { return ignoreButton; }
    int getFadeSteps() const noexcept { return fadeSteps; }
    const juce::Image& getBlurredBackground() const noexcept { return blurredBackground; }
    int getNumSnapshotsTaken() const noexcept { return numSnapshots; }

    /** The amount of black over the picture, 0 to 255 (168 while shown). */
    int getDarkeningAlpha() const noexcept;

    /** Opens the sample installer on the window around the overlay. */
    void openSampleInstaller();

private:
    void refreshLabel();
    void refreshBackground();
    void chooseSampleFolder();

    juce::BigInteger currentState;
    int fadeSteps = 0;
    int numSnapshots = 0;
    juce::Image snapshot, blurredBackground;
    std::shared_ptr<juce::LookAndFeel> laf;
    juce::Label descriptionLabel;
    juce::TextButton installButton { "Install Samples" };
    juce::TextButton chooseButton { "Choose Sample Folder" };
    juce::TextButton ignoreButton { "Ignore" };

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeactiveOverlay)
    JUCE_DECLARE_NON_COPYABLE (DeactiveOverlay)
};

} // namespace taiv
