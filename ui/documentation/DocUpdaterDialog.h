#pragma once

#include "core/dialogs/DialogService.h"
#include "ui/documentation/DocUpdater.h"
#include "ui/documentation/MarkdownHelpButton.h"
#include "ui/frontend/DialogWindowWithBackgroundThread.h"

namespace taiv
{

/** The "Update documentation" dialog: the user picks an action (rebuild the cache from
    the markdown sources, download the blobs from the documentation server, or write an
    offline HTML site), OK runs it on the dialog's worker and a message through the
    dialog service reports the outcome. In fast mode it has no controls and no messages:
    it starts at once, downloads what changed and switches the holder between the sources
    (editing) and the cache. Built, shown and deleted on the message thread; the holder
    outlives it. */
class DocUpdaterDialog : public DialogWindowWithBackgroundThread,
                         public juce::ComboBox::Listener
{
public:
    enum Action
    {
        UpdateCache = 0,
        DownloadFromServer,
        CreateHtml
    };

    /** configure sees the job before a fast-mode dialog starts it (tests swap its fetchers). */
    DocUpdaterDialog (MarkdownDatabaseHolder& holder, bool fastMode, bool editing, MainControllerBase* mc = nullptr,
                      const std::function<void (DocUpdater&)>& configure = {});
    ~DocUpdaterDialog() override;

    void runJob() override;
    void jobFinished() override;
    void comboBoxChanged (juce::ComboBox* b) override;

    /** The selected action; the cache action while none is shown (fast mode). */
    int getSelectedAction() const;

    /** Where the outcome is told: the one set, else the controller's. */
    void setDialogService (DialogService* s) noexcept { dialogService = s; }
    DialogService* getDialogService() const;

    DocUpdater& getUpdater() noexcept { return updater; }
    juce::FilenameComponent* getTargetChooser() const noexcept { return targetChooser.get(); }
    juce::FilenameComponent* getRepositoryChooser() const noexcept { return repositoryChooser.get(); }
    MarkdownHelpButton* getActionHelp() const noexcept { return actionHelp.get(); }

    static juce::String getActionHelpText();
    static juce::String getBaseUrlHelpText();

    const bool fastMode, editing;

    /** What the last cache or HTML job reported. */
    juce::Result lastJobResult = juce::Result::ok();

private:
    MarkdownDatabaseHolder& holder;
    MainControllerBase* controller;
    DialogService* dialogService = nullptr;
    DocUpdater updater;
    std::unique_ptr<MarkdownHelpButton> actionHelp, baseUrlHelp;
    std::unique_ptr<juce::FilenameComponent> repositoryChooser, targetChooser;

    // Read on the message thread when OK starts the job; the worker reads only these.
    int action = UpdateCache;
    juce::String baseURLText;
    juce::File htmlTarget;

    bool canStartJob() override;
};

} // namespace taiv
