/*
 * Puts a dialog, or in fast mode an unattended worker, around a DocUpdater. The constructor first
 * ties the updater to this dialog's progress value, status text and exit flag; fast mode then
 * starts the job at once, otherwise the controls are built and OK starts it. canStartJob copies
 * the controls into members, runJob passes these to the updater, and jobFinished turns
 * lastJobResult or the updater's result code into a message box. The holder's progress counters
 * point into the dialog while it is open, so the destructor has to clear them.
 */
#include "ui/documentation/DocUpdaterDialog.h"

namespace taiv
{

// Two spaces before a newline are markdown's hard line break; without them the lines would run
// together in the rendered help.
juce::String DocUpdaterDialog::getActionHelpText()
{
    juce::String s;
    s << "### Action\n";
    s << "There are three actions available here:  \n";
    s << "- You can create the cached files from the markdown files on your system\n";
    s << "- You can choose to download the cached files from the server.\n";
    s << "- You can create an HTML version of your documentation using the supplied templates\n";
    return s;
}

// The slash matters because relative links are resolved against the base up to its last slash:
// with the base /docs the link a.html gives /a.html, with /docs/ it gives /docs/a.html.
juce::String DocUpdaterDialog::getBaseUrlHelpText()
{
    juce::String s;
    s << "### BaseURL\n";
    s << "You can specify a Base URL that will be used in the generated HTML files to resolve relative links.  \n";
    s << "If you want it to work on your local computer, leave it empty to use the html link to your specified html folder:  \n";
    s << "`file::///{PATH}/`  \n";
    s << "otherwise just add your root URL for the online docs, eg.:  \n";
    s << "`https://docs.example.com/`  \n";
    s << "> Important: The Base URL **must** end with a slash (`/`), otherwise the links won't work.  \n";
    s << "Also your template header has to have this wildcard (which will be replaced before creating the HTML files...:  \n";
    s << "\n";
    s << "```\n";
    s << "<base href=\"{BASE_URL}\"/>\n";
    s << "```\n";
    return s;
}

DocUpdaterDialog::DocUpdaterDialog (MarkdownDatabaseHolder& h, bool isFastMode, bool isEditing, MainControllerBase* mc,
                                    const std::function<void (DocUpdater&)>& configure)
    : DialogWindowWithBackgroundThread ("Update documentation", mc),
      fastMode (isFastMode),
      editing (isEditing),
      holder (h),
      controller (mc),
      updater (h)
{
    // All hooks of the updater are set before the fast-mode branch below, since startJob there
    // lets the worker use them while this constructor is still finishing.
    updater.fastMode = fastMode;
    updater.setProgressTarget (&getProgressValue());
    updater.shouldExit = [this] { return threadShouldExit(); };
    updater.onStatus = [this] (const juce::String& text)
    {
        if (! fastMode)
            showStatusMessage (text);
    };

    if (configure)
        configure (updater);

    if (fastMode)
    {
        addStandardControls (false);
        startJob();
        return;
    }

    // The entries must stay in the order of the Action enum, because getSelectedAction returns the
    // item index as the action: 0 UpdateCache, 1 DownloadFromServer, 2 CreateHtml.
    addComboBox ("action", { "Update local cached file", "Update docs from server", "Create local HTML offline docs" }, "Action");
    auto* box = getComboBoxComponent ("action");
    box->setSelectedItemIndex (UpdateCache, juce::dontSendNotification);
    box->addListener (this);

    actionHelp = std::make_unique<MarkdownHelpButton>();
    actionHelp->setHelpText (getActionHelpText());
    actionHelp->popupWidth = 400;
    actionHelp->attachTo (box, MarkdownHelpButton::TopRight);

    // Without editing, the download (index 1) is preselected instead of the cache build.
    if (! editing)
        box->setSelectedItemIndex (DownloadFromServer, juce::dontSendNotification);

    addTextEditor ("baseURL", {}, "Base URL");
    baseUrlHelp = std::make_unique<MarkdownHelpButton>();
    baseUrlHelp->setHelpText (getBaseUrlHelpText());
    baseUrlHelp->popupWidth = 400;
    baseUrlHelp->attachTo (getTextEditor ("baseURL"), MarkdownHelpButton::TopRight);

    const auto root = holder.getDatabaseRootDirectory();
    repositoryChooser = std::make_unique<juce::FilenameComponent> ("Markdown Repository", root, false, true, false, juce::String(),
                                                                   juce::String(), "No markdown repository specified");
    repositoryChooser->setSize (400, 32);

    // The default target lies beside the root: for a root /docs/source it is /docs/html.
    targetChooser = std::make_unique<juce::FilenameComponent> ("Target directory", root.getParentDirectory().getChildFile ("html"),
                                                               true, true, true, juce::String(), juce::String(),
                                                               "Select a HTML target directory");
    targetChooser->setSize (400, 32);
    // Stays disabled until comboBoxChanged sees CreateHtml selected.
    targetChooser->setEnabled (false);

    addCustomComponent (repositoryChooser.get());
    addCustomComponent (targetChooser.get());

    // Both counters receive a plain pointer to a value inside this dialog.
    holder.setProgressCounter (&getProgressValue());
    holder.getDatabase().progressCounter = &getProgressValue();

    addStandardControls (true);
}

DocUpdaterDialog::~DocUpdaterDialog()
{
    // The job reads the holder and the choices below: it has ended before this runs
    // (the dialog is only deleted once its worker returned).
    holder.setProgressCounter (nullptr);
    holder.getDatabase().progressCounter = nullptr;

    // Runs backwards because a removal shifts the later indexes. The choosers leave the dialog
    // here, before the unique_ptrs that own them are reset below.
    for (int i = getNumCustomComponents(); --i >= 0;)
        removeCustomComponent (i);

    if (auto* box = getComboBoxComponent ("action"))
        box->removeListener (this);

    actionHelp = nullptr;
    baseUrlHelp = nullptr;
    repositoryChooser = nullptr;
    targetChooser = nullptr;
}

int DocUpdaterDialog::getSelectedAction() const
{
    if (auto* box = getComboBoxComponent ("action"))
        return box->getSelectedItemIndex();

    return UpdateCache;
}

void DocUpdaterDialog::comboBoxChanged (juce::ComboBox* b)
{
    // Only ever enabled: a target once chosen stays choosable.
    if (b->getSelectedItemIndex() == CreateHtml && targetChooser != nullptr)
        targetChooser->setEnabled (true);
}

DialogService* DocUpdaterDialog::getDialogService() const
{
    if (dialogService != nullptr)
        return dialogService;

    return controller != nullptr ? &controller->getDialogService() : nullptr;
}

// Takes a snapshot of the controls and wipes the outcome of the previous run, so that a rerun
// can't report an old code. It refuses nothing itself: an empty target is caught in runJob.
bool DocUpdaterDialog::canStartJob()
{
    action = getSelectedAction();
    baseURLText = getTextEditorContents ("baseURL");
    htmlTarget = targetChooser != nullptr ? targetChooser->getCurrentFile() : juce::File();
    updater.resultCode = DocUpdater::NothingDownloaded;
    updater.keepDialogOpen = false;
    lastJobResult = juce::Result::ok();
    return true;
}

void DocUpdaterDialog::runJob()
{
    if (fastMode)
    {
        updater.runFastUpdate (editing);
        return;
    }

    switch (action)
    {
        case UpdateCache:
            lastJobResult = updater.updateCache();
            break;

        case CreateHtml:
            // resultCode is still NothingDownloaded from canStartJob here, so jobFinished shows no
            // box and the status text carries the error.
            if (htmlTarget == juce::File())
            {
                lastJobResult = juce::Result::fail ("Select a HTML target directory");
                showStatusMessage (lastJobResult.getErrorMessage());
                resetForRerun();
                break;
            }

            lastJobResult = updater.createLocalHtmlFiles (htmlTarget, baseURLText);

            // An input error keeps the dialog open for another try.
            if (updater.keepDialogOpen)
                resetForRerun();

            break;

        // For this action jobFinished looks at updater.resultCode; lastJobResult stays ok.
        case DownloadFromServer:
        default:
            updater.downloadFromServer();
            break;
    }
}

void DocUpdaterDialog::jobFinished()
{
    if (fastMode)
        return;

    auto* service = getDialogService();

    if (action == UpdateCache)
    {
        // After a failed write the holder keeps its present source: no switch and no rebuild.
        if (lastJobResult.failed())
        {
            if (service != nullptr)
                service->showMessage ("Cache update failed", lastJobResult.getErrorMessage(), DialogService::Error);

            return;
        }

        // The dialog is gone when the box is closed: the holder is captured weakly.
        juce::WeakReference<MarkdownDatabaseHolder> weakHolder (&holder);
        auto rebuild = [weakHolder]
        {
            if (auto* h = weakHolder.get(); h != nullptr && ! h->isForcingCachedDataUse())
            {
                // Set before the rebuild, so that the rebuild reads the blobs just written instead
                // of the markdown sources.
                h->setForceCachedDataUse (true);
                h->rebuildDatabase();
            }
        };

        // With a service the rebuild waits until the box is closed; without one it runs at once.
        if (service != nullptr)
            service->showMessage ("Cache was updated", "Press OK to rebuild the indexes", DialogService::Info, rebuild);
        else
            rebuild();

        return;
    }

    const auto code = updater.resultCode;

    if (code == DocUpdater::NothingDownloaded || service == nullptr)
        return;

    // Bit 8 picks the icon: UpdatedBoth (7) has it clear and shows Info, while ImagesCorrupt (13 =
    // 8 + 4 + 1) and Aborted (24 = 16 + 8) show Error.
    service->showMessage ("Update finished", DocUpdater::getResultMessage (code),
                          DocUpdater::isError (code) ? DialogService::Error : DialogService::Info);
}

} // namespace taiv
