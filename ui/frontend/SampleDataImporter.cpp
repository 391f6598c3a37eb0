#include "ui/frontend/SampleDataImporter.h"

#include "controller/FrontendHandler.h"
#include "controller/MainController.h"
#include "controller/SampleManager.h"
#include "core/ProductInfo.h"
#include "ui/frontend/DeactiveOverlay.h"
#include "ui/frontend/PresetHandler.h"

namespace taiv
{

juce::String SampleDataImporter::getArchiveText()
{
    return juce::String ("Please select the ") + ProductInfo::productName + " Resources " + ProductInfo::version
           + ".pz1 file that you've downloaded";
}

juce::File SampleDataImporter::getDefaultTargetFolder()
{
    auto f = juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                 .getChildFile (ProductInfo::companyName)
                 .getChildFile (ProductInfo::productName)
                 .getChildFile ("Samples");

    if (! f.isDirectory())
        f.createDirectory();

    return f;
}

void SampleDataImporter::launch (ModalBaseWindow& window, MainControllerBase* mc, DeactiveOverlay* overlay)
{
    if (mc == nullptr)
        return;

    // Each step runs only while the editor is still there.
    juce::WeakReference<ModalBaseWindow> weakWindow (&window);
    juce::Component::SafePointer<juce::Component> safeOverlay (static_cast<juce::Component*> (overlay));
    auto alive = [weakWindow] { return weakWindow.get() != nullptr; };
    auto& dialogs = mc->getDialogService();

    dialogs.showMessage ("Choose the Sample Archive", getArchiveText(), DialogService::Info, [=, &dialogs]
    {
        dialogs.chooseFile ("Choose the Sample Archive", juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                            "*.pz1", false, [=, &dialogs] (const juce::File& archive)
        {
            dialogs.showMessage ("Choose the Sample location folder",
                                 "Please select the location where you want to install the samples", DialogService::Info, [=, &dialogs]
            {
                const auto defaultFolder = getDefaultTargetFolder();

                dialogs.chooseFolder ("Choose the Sample location folder", defaultFolder, [=] (const juce::File& chosen)
                {
                    auto* w = weakWindow.get();

                    if (w == nullptr)
                        return;

                    const auto target = chosen != juce::File() ? chosen : defaultFolder;
                    auto* o = dynamic_cast<DeactiveOverlay*> (safeOverlay.getComponent());
                    auto* importer = new SampleDataImporter (*w, mc, archive, target, o);

                    if (auto* c = dynamic_cast<juce::Component*> (w))
                        importer->showOnModalBaseWindow (c);

                    if (! importer->isQuasiModal)
                        delete importer;
                }, alive);
            }, alive);
        }, alive);
    }, alive);
}

SampleDataImporter::SampleDataImporter (ModalBaseWindow& window, MainControllerBase* mc, const juce::File& archive,
                                        const juce::File& targetFolder, DeactiveOverlay* overlay)
    : DialogWindowWithBackgroundThread ("Install Sample Archive", mc),
      controller (mc != nullptr ? mc : window.getController()),
      overlayComponent (overlay)
{
    archiveField = std::make_unique<juce::FilenameComponent> ("Sample Archive Location", archive, true, false, false,
                                                               "*.pz1", juce::String(), "Choose the Sample Archive");
    archiveField->setSize (300, 24);
    addCustomComponent (archiveField.get());

    folderField = std::make_unique<juce::FilenameComponent> ("Sample Folder", targetFolder, true, true, true, juce::String(), juce::String(),
                                                              "Choose the Sample location folder");
    folderField->setSize (300, 24);
    addCustomComponent (folderField.get());

    addComboBox ("overwrite", { "Overwrite if newer", "Leave existing files", "Force overwrite" }, "Overwrite existing samples");
    addComboBox ("deleteArchive", { "No", "Yes" }, "Delete Sample Archive after extraction");

    totalProgressBar = std::make_unique<juce::ProgressBar> (shownTotalProgress);
    totalProgressBar->setName ("Total Progress");
    totalProgressBar->setSize (300, 24);
    addCustomComponent (totalProgressBar.get());

    addStandardControls (true);
    totalMirror.startTimer (30);

    if (! archive.existsAsFile())
        showStatusMessage ("Please choose the Sample Archive file");
    else if (! targetFolder.isDirectory())
        showStatusMessage ("Please choose the target directory");
    else
        showStatusMessage ("Press OK to extract the samples");

    updateFromWorker();
}

SampleDataImporter::~SampleDataImporter()
{
    totalMirror.stopTimer();

    // The window does not own its custom components; they go before it does.
    while (getNumCustomComponents() > 0)
        removeCustomComponent (0);
}

juce::String SampleDataImporter::getErrorMessage() const
{
    const juce::ScopedLock sl (errorLock);
    return errorMessage;
}

void SampleDataImporter::reportCriticalError (const juce::String& message)
{
    showStatusMessage (message);

    const juce::ScopedLock sl (errorLock);
    errorMessage = message;
}

bool SampleDataImporter::canStartJob()
{
    const auto archive = archiveField->getCurrentFile();

    if (! archive.existsAsFile())
    {
        PresetHandler::showMessageWindow (controller, "No Sample Archive selected", getArchiveText(), PresetHandler::IconType::Warning);
        return false;
    }

    if (! folderField->getCurrentFile().isDirectory())
    {
        PresetHandler::showMessageWindow (controller, "No Sample Location selected",
                                          "Please select the location where you want to install the samples",
                                          PresetHandler::IconType::Warning);
        return false;
    }

    jobArchive = archive;
    jobTarget = folderField->getCurrentFile();
    jobOverwrite = juce::jlimit (0, 2, getComboBoxComponent ("overwrite")->getSelectedItemIndex());
    return true;
}

void SampleDataImporter::runJob()
{
    if (! jobTarget.isDirectory())
    {
        result = juce::Result::fail ("You haven't specified a valid target directory");
        return;
    }

    showStatusMessage ("Reading metadata");
    showStatusMessage ("Importing Samples");

    brik::BrikArchiver archiver (this, getCurrentThread());

    brik::BrikArchiver::DecompressData data;
    data.option = (brik::BrikArchiver::OverwriteOption) jobOverwrite;
    data.normalise = false;
    data.sourceFile = jobArchive;
    data.targetDirectory = jobTarget;
    data.progress = &getProgressValue();
    data.partProgress = &partProgress;
    data.totalProgress = &totalProgress;

    if (archiver.extractSampleData (data))
    {
        FileHandlerBase::setLinkedSampleFolder (jobTarget);
        result = juce::Result::ok();
    }
    else
    {
        result = juce::Result::fail ("Something went wrong during extraction");
    }
}

void SampleDataImporter::jobFinished()
{
    const auto error = getErrorMessage();

    if (error.isNotEmpty())
    {
        PresetHandler::showMessageWindow (controller, "Error during sample installation", error, PresetHandler::IconType::Info);
        return;
    }

    if (result.failed())
    {
        PresetHandler::showMessageWindow (controller, "Error during sample installation", result.getErrorMessage(),
                                          PresetHandler::IconType::Info);
        return;
    }

    PresetHandler::showMessageWindow (controller, "Samples imported",
                                      "All samples were imported successfully. Please relaunch the instrument.",
                                      PresetHandler::IconType::Info);

    if (auto* o = dynamic_cast<DeactiveOverlay*> (overlayComponent.getComponent()))
        o->setState (DeactiveOverlay::NoSamplesInstalled, false);

    if (auto* mc = asMainController (controller))
    {
        auto& handler = mc->getSampleManager().getProjectHandler();
        handler.setAllSamplesFound (true);
        handler.applySampleState(); // resumes processing and preloads every sampler
    }

    if (getComboBoxComponent ("deleteArchive")->getSelectedItemIndex() == 1 && jobArchive.existsAsFile())
        jobArchive.deleteFile();
}

} // namespace taiv
