#pragma once

#include "codec/brik/BrikArchiver.h"
#include "ui/frontend/DialogWindowWithBackgroundThread.h"

namespace taiv
{

class DeactiveOverlay;

/** Installs the product's samples from the downloaded archive into a folder
    the user picks and makes it the sample folder. launch asks for the archive
    and the folder first (through the dialog service, one step after the
    other), then shows the dialog on the editor; OK extracts on the worker. */
class SampleDataImporter : public DialogWindowWithBackgroundThread,
                           public brik::BrikArchiver::Listener
{
public:
    SampleDataImporter (ModalBaseWindow& window, MainControllerBase* mc, const juce::File& archive,
                        const juce::File& targetFolder, DeactiveOverlay* overlay);
    ~SampleDataImporter() override;

    /** The two choosers, then the dialog on the window. Message thread. */
    static void launch (ModalBaseWindow& window, MainControllerBase* mc, DeactiveOverlay* overlay);

    /** "Please select the <product> Resources <version>.pz1 file that you've downloaded". */
    static juce::String getArchiveText();

    /** music / company / product / "Samples", created when missing. */
    static juce::File getDefaultTargetFolder();

    bool canStartJob() override;
    void runJob() override;
    void jobFinished() override;

    void logStatusMessage (const juce::String& message) override { showStatusMessage (message); }
    void logVerboseMessage (const juce::String&) override {}
    void reportCriticalError (const juce::String& message) override;

    juce::FilenameComponent& getArchiveField() noexcept { return *archiveField; }
    juce::FilenameComponent& getFolderField() noexcept { return *folderField; }
    juce::Result getResult() const { return result; }
    juce::String getErrorMessage() const;
    juce::String getStatusText() { return getTextEditorContents ("state"); }

private:
    MainControllerBase* controller;
    juce::Component::SafePointer<juce::Component> overlayComponent;
    juce::Result result = juce::Result::ok();

    juce::CriticalSection errorLock;
    juce::String errorMessage;

    // Read on the worker: copied from the fields when OK starts the job.
    juce::File jobArchive, jobTarget;
    int jobOverwrite = 0;

    std::unique_ptr<juce::FilenameComponent> archiveField, folderField;
    std::atomic<double> partProgress { 0.0 }, totalProgress { 0.0 };
    double shownTotalProgress = 0.0;
    std::unique_ptr<juce::ProgressBar> totalProgressBar;

    struct TotalMirror : public juce::Timer
    {
        explicit TotalMirror (SampleDataImporter& i) : importer (i) {}
        void timerCallback() override { importer.shownTotalProgress = importer.totalProgress.load(); }
        SampleDataImporter& importer;
    } totalMirror { *this };
};

} // namespace taiv
