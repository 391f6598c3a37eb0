/*
 * Covers the interface with a blurred, darkened picture of it while a state is set, and offers
 * buttons that resolve or dismiss that state. The states are bits in currentState, and the changes
 * made here go through setState, which updates label, buttons and visibility together. A new
 * background is requested with triggerAsyncUpdate, which leads to refreshBackground and then
 * paint; fadeSteps sets both blur and darkening. Clearing the last state starts the timer, whose
 * callback hides the overlay and drops the pictures.
 */
#include "ui/frontend/DeactiveOverlay.h"

#include "controller/FrontendHandler.h"
#include "controller/MainController.h"
#include "controller/SampleManager.h"
#include "core/util/ImageEffects.h"
#include "core/util/ImageNoise.h"
#include "ui/frontend/ModalBaseWindow.h"
#include "ui/frontend/PresetHandler.h"
#include "ui/frontend/SampleDataImporter.h"

namespace taiv
{

DeactiveOverlay::DeactiveOverlay (MainControllerBase* mc)
    : ControlledObject (mc)
{
    laf = PresetHandler::getSharedDialogLookAndFeel (mc);

    if (auto* alertMethods = dynamic_cast<juce::AlertWindow::LookAndFeelMethods*> (laf.get()))
        descriptionLabel.setFont (alertMethods->getAlertWindowMessageFont());

    descriptionLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    descriptionLabel.setEditable (false);
    descriptionLabel.setJustificationType (juce::Justification::centredTop);
    addAndMakeVisible (descriptionLabel);

    for (auto* b : { &installButton, &chooseButton, &ignoreButton })
    {
        addAndMakeVisible (b);
        b->setLookAndFeel (laf.get());
        b->addListener (this);
    }
}

DeactiveOverlay::~DeactiveOverlay()
{
    stopTimer();
    cancelPendingUpdate();

    for (auto* b : { &installButton, &chooseButton, &ignoreButton })
        b->setLookAndFeel (nullptr);
}

juce::String DeactiveOverlay::getTextForState (int state) const
{
    switch (state)
    {
        case ApplicationFolderMissing:
            return "The application directory is not found. (The installation seems to be broken. Please reinstall this software.)";
        case NoSamplesInstalled:
            return "Please click below to install the samples from the downloaded archive or point to the location where you've already installed the samples.";
        case SampleFolderMissing:
            return "The sample directory could not be located. \nClick below to choose the sample folder.";
        case BlockingMessage:
        case DismissableError:
        case DismissableInfo:
            return customMessage;
        default:
            return {};
    }
}

// Compares the bits before and after the change, which gives four cases: the last bit goes, some
// bits remain, the first bit arrives, or an empty set stays empty. State numbers outside 0 to 31
// are ignored.
void DeactiveOverlay::setState (int state, bool on)
{
    if (! juce::isPositiveAndBelow (state, 32))
        return;

    const auto wasSet = ! currentState.isZero();
    currentState.setBit (state, on);
    const auto isSet = ! currentState.isZero();

    if (wasSet && ! isSet)
    {
        refreshLabel();
        // One step at 30 ms: the first tick finds 1, counts down to 0 and hides the overlay.
        fadeSteps = 1;
        startTimer (30);
        resized();
    }
    else if (wasSet)
    {
        refreshLabel();
        resized();
    }
    else if (isSet)
    {
        // Ends a fade still running from an earlier clear, whose next tick would hide the overlay
        // being shown here.
        stopTimer();
        fadeSteps = 10;
        // Has to come before resized, which asks for a background only while the overlay is
        // visible.
        setVisible (true);
        refreshLabel();
        resized();
    }
    else
    {
        setVisible (false);
        refreshLabel();
        resized();
    }
}

void DeactiveOverlay::clearAllStates()
{
    // Going down from the highest bit keeps the label on the lowest state until the last call,
    // which starts the fade. With no bit set getHighestBit is -1 and the loop does not run.
    for (int i = currentState.getHighestBit(); i >= 0; --i)
        if (currentState[i])
            setState (i, false);
}

void DeactiveOverlay::refreshLabel()
{
    // The lowest set bit picks the text: with states 2 and 5 set, state 2 is described. A result
    // of -1 means that none is set, and the label is emptied.
    const auto lowest = currentState.findNextSetBit (0);
    descriptionLabel.setText (lowest < 0 ? juce::String() : getTextForState (lowest), juce::dontSendNotification);
}

void DeactiveOverlay::resized()
{
    // The blocks below run in a fixed order and a later one overrides the buttons of an earlier
    // one, so with several states set the last match decides. BlockingMessage comes last and
    // leaves no button. Install is hidden up front because only the NoSamplesInstalled block shows
    // it.
    installButton.setVisible (false);

    if (getParentComponent() != nullptr && isVisible())
        triggerAsyncUpdate();

    if (! currentState.isZero())
        descriptionLabel.setBounds (getLocalBounds().withSizeKeepingCentre (getWidth() - 20, 150));

    const auto centred = getLocalBounds().withSizeKeepingCentre (200, 32);

    if (check (DismissableInfo))
    {
        chooseButton.setVisible (false);
        ignoreButton.setVisible (true);
        ignoreButton.setBounds (centred);
        ignoreButton.setButtonText ("OK");
    }

    if (check (DismissableError))
    {
        chooseButton.setVisible (false);
        ignoreButton.setVisible (true);
        ignoreButton.setBounds (centred);
        ignoreButton.setButtonText ("Ignore");
    }

    if (check (SampleFolderMissing))
    {
        chooseButton.setVisible (true);
        ignoreButton.setVisible (true);
        chooseButton.setBounds (centred);
        ignoreButton.setBounds (centred.withY (chooseButton.getY() + 40));
        ignoreButton.setButtonText ("Ignore");
    }

    if (check (NoSamplesInstalled))
    {
        const auto x = (getWidth() - 200) / 2;
        // Centres a stack 50 pixels high, 32 for install and 18 for choose: in a 600 by 400
        // overlay install starts at y 175 and choose at 207.
        const auto y = (getHeight() - 50) / 2;
        installButton.setVisible (true);
        installButton.setBounds (x, y, 200, 32);
        chooseButton.setVisible (true);
        chooseButton.setBounds (x, y + 32, 200, 18);
        ignoreButton.setVisible (false);
    }

    if (check (BlockingMessage))
    {
        chooseButton.setVisible (false);
        installButton.setVisible (false);
        ignoreButton.setVisible (false);
    }
}

// Ten steps give 0.66 * 255, rounded to 168, and one step gives 17. From 16 steps on the limit
// holds the result at 255.
int DeactiveOverlay::getDarkeningAlpha() const noexcept
{
    return juce::roundToInt (juce::jlimit (0.0, 1.0, fadeSteps * 0.066) * 255.0);
}

void DeactiveOverlay::paint (juce::Graphics& g)
{
    g.fillAll();

    if (blurredBackground.isValid())
        g.drawImageAt (blurredBackground, 0, 0);

    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) getDarkeningAlpha()));
}

void DeactiveOverlay::handleAsyncUpdate()
{
    refreshBackground();
    repaint();
}

void DeactiveOverlay::refreshBackground()
{
    auto fresh = false;

    if (snapshot.isValid())
    {
        // A copy, because the blur below works in place and would otherwise build up in the kept
        // snapshot with each refresh.
        blurredBackground = snapshot.createCopy();
    }
    else if (auto* parent = getParentComponent())
    {
        // The overlay is a child of the component being pictured, so it hides for the moment;
        // otherwise it would appear in its own background.
        setVisible (false);
        snapshot = parent->createComponentSnapshot (parent->getLocalBounds(), true, 1.0f);
        setVisible (true);
        ++numSnapshots;
        blurredBackground = snapshot.createCopy();
        fresh = true;
    }

    if (! blurredBackground.isValid())
        return;

    juce::Image::BitmapData pixels (blurredBackground, juce::Image::BitmapData::readWrite);

    if (fresh)
    {
        addImageNoise (pixels, (float) fadeSteps * 0.01f);
        ImageEffects::applyStackBlur (pixels, 6);
    }

    if (fadeSteps != 0)
        ImageEffects::applyStackBlur (pixels, fadeSteps);

    if (fresh)
        addImageNoise (pixels, 0.03f);
}

void DeactiveOverlay::timerCallback()
{
    const auto previous = fadeSteps;
    fadeSteps = previous - 1;

    if (previous > 1)
    {
        triggerAsyncUpdate();
        return;
    }

    stopTimer();
    setVisible (false);
    // Dropping both pictures makes the next showing take a new snapshot of the interface.
    snapshot = {};
    blurredBackground = {};
}

void DeactiveOverlay::openSampleInstaller()
{
    auto* window = findParentComponentOfClass<ModalBaseWindow>();

    if (window == nullptr)
        return;

    SampleDataImporter::launch (*window, getMainController(), this);
}

void DeactiveOverlay::buttonClicked (juce::Button* b)
{
    if (b == &installButton)
    {
        openSampleInstaller();
        return;
    }

    if (b == &chooseButton)
    {
        if (check (NoSamplesInstalled))
        {
            // The question is answered later, when the overlay may be gone. Cancel does not end
            // the matter but opens the installer.
            juce::WeakReference<DeactiveOverlay> weak (this);

            PresetHandler::askOkCancel (getMainController(), "Have you installed the samples yet",
                                        "Use this only if you have previously installed and extracted all samples from the .pz1 file.\n"
                                        "If you don't have installed them yet, press cancel to open the sample install dialogue instead",
                                        PresetHandler::IconType::Question, [weak] (bool ok)
            {
                if (auto* o = weak.get())
                {
                    if (ok)
                        o->chooseSampleFolder();
                    else
                        o->openSampleInstaller();
                }
            });

            return;
        }

        chooseSampleFolder();
        return;
    }

    if (b == &ignoreButton)
    {
        // There is no return here, so one click can clear an error and a missing sample folder
        // together. An info message ends the click, and a missing folder then needs another one.
        if (check (DismissableError))
            setState (DismissableError, false);

        if (check (DismissableInfo))
        {
            setState (DismissableInfo, false);
            return;
        }

        if (check (SampleFolderMissing))
        {
            // Ignoring the missing folder marks all samples as found in the project handler;
            // without a MainController only the overlay's state is cleared.
            if (auto* mc = asMainController (getMainController()))
                mc->getSampleManager().getProjectHandler().setAllSamplesFound (true);

            setState (SampleFolderMissing, false);
        }
    }
}

void DeactiveOverlay::chooseSampleFolder()
{
    auto* mc = asMainController (getMainController());

    if (mc == nullptr)
        return;

    juce::WeakReference<DeactiveOverlay> weak (this);

    mc->getDialogService().chooseFolder ("Select Sample Location", FileHandlerBase::getLinkedSampleFolder(),
                                         [weak, mc] (const juce::File& chosen)
    {
        auto* o = weak.get();

        if (o == nullptr || chosen == juce::File())
            return;

        FileHandlerBase::setLinkedSampleFolder (chosen);

        if (! FileHandlerBase::getLinkedSampleFolder().isDirectory())
        {
            o->setState (SampleFolderMissing, true);
            return;
        }

        // The check may end later: it walks the new folder off the message thread.
        mc->getSampleManager().getProjectHandler().checkAllSampleReferences ([weak, mc] (const juce::String& missing)
        {
            // Tested again because the overlay may go while the folder is walked; mc is used only
            // after this test.
            auto* overlay = weak.get();

            if (overlay == nullptr)
                return;

            const auto found = missing.isEmpty();

            if (found)
                PresetHandler::showMessageWindow (mc, "Sample Folder changed",
                                                  "The sample folder was relocated, but you might need to open a new instance of this plugin before it can be used.",
                                                  PresetHandler::IconType::Info);

            // Both states follow the same result. When samples are missing both are set, and the
            // NoSamplesInstalled block, which comes later in resized, overrides the buttons of
            // SampleFolderMissing.
            overlay->setState (SampleFolderMissing, ! found);
            overlay->setState (NoSamplesInstalled, ! found);
        });
    }, DialogService::whileAlive (this));
}

} // namespace taiv
