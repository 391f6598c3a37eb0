#pragma once

#include "controller/PresetBrowserFiles.h"
#include "core/dialogs/DialogService.h"
#include "pools/ExpansionHandler.h"
#include "ui/frontend/ModalBaseWindow.h"
#include "ui/preset_browser/PresetBrowserColumn.h"

namespace taiv
{

/** The user-preset browser: bank, category and preset columns over the
    preset root, a search field, a tag bar, a notes line, a favourites toggle,
    "Save Preset", "More" (exchange through the clipboard and ".wvo" files)
    and an edit dialog laid over itself. Questions, messages, choosers and the
    menu go through the controller's dialog service. Message thread. */
class PresetBrowser : public juce::Component,
                      public ControlledObject,
                      public QuasiModalComponent,
                      public juce::Button::Listener,
                      public PresetBrowserColumn::ColumnListModel::Listener,
                      public juce::Label::Listener,
                      public MainControllerBase::UserPresetHandler::Listener,
                      public TagList::Listener,
                      public ExpansionHandler::Listener
{
public:
    struct Options
    {
        juce::Colour highlightColour, backgroundColour, textColour;
        juce::Font font;
        int numColumns = 3;
        juce::Array<juce::var> columnWidthRatio;
        bool showNotes = true, showEditButtons = true, showAddButton = true, showRenameButton = true,
             showDeleteButton = true, buttonsInsideBorder = false;
        int editButtonOffset = 10;
        juce::Array<juce::var> listAreaOffset, columnRowPadding, searchBarBounds, favoriteButtonBounds,
            moreButtonBounds, saveButtonBounds;
        bool showSaveButton = true, showFolderButton = true, showFavoriteIcon = true, showExpansionsAsColumn = false;
    };

    /** The dialog laid over the browser: a stack of add, rename, delete and
        replace actions, the top one shown with a name field or as a question. */
    class ModalWindow : public juce::Component,
                        public PresetBrowserChildComponentBase,
                        public juce::Button::Listener
    {
    public:
        enum class ActionKind
        {
            None = 0,
            Rename,
            AddNew,
            Delete,
            Replace
        };

        struct Action
        {
            ActionKind kind = ActionKind::None;
            juce::File targetFile, sourceFile;
            int columnIndex = -1, rowIndex = -1;
        };

        explicit ModalWindow (PresetBrowser* browser);
        ~ModalWindow() override;

        void pushAction (ActionKind kind, const juce::String& text, int columnIndex, int rowIndex);
        void askDelete (int columnIndex, const juce::File& file);
        void askReplace (const juce::File& source, const juce::File& target);
        void refreshDialog();

        Action getCurrentAction() const;
        juce::String getTitleText() const;
        juce::String getMessageText() const;
        int getNumPendingActions() const noexcept { return actionStack.size(); }

        void paint (juce::Graphics& g) override;
        void resized() override;
        bool keyPressed (const juce::KeyPress& key) override;
        void refreshLook() override {}
        void buttonClicked (juce::Button* b) override;

        static constexpr const char* tempFileName = "tempFileBeforeMove.preset";

        std::unique_ptr<juce::LookAndFeel> alertLookAndFeel;
        juce::TextButton okButton { "OK" }, cancelButton { "Cancel" };
        BetterLabel nameEditor;

    private:
        juce::Array<Action> actionStack;
    };

    explicit PresetBrowser (MainControllerBase* mc);
    ~PresetBrowser() override;

    static constexpr int defaultWidth = 810, defaultHeight = 500;

    void applyOptions (const Options& options);

    void collectAllPresets();
    void revealLoadedPreset();
    void updateFavoritesToggle();

    /** The drawing methods of the current look-and-feel, else the own ones. */
    PresetBrowserLookAndFeelMethods& getMethods();

    //==========================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    void onUserPresetApplied (const juce::File& file) override;
    void onUserPresetListChanged() override;
    void buttonClicked (juce::Button* b) override;
    void columnSelectionChanged (int columnIndex, int rowIndex, const juce::File& file, bool doubleClick) override;
    void renameColumnEntry (int columnIndex, int rowIndex, const juce::String& newName) override;
    void deleteColumnEntry (int columnIndex, const juce::File& file) override;
    void presetTagsEdited() override {}
    void selectedTagsChanged (const juce::StringArray& tags) override;
    void labelTextChanged (juce::Label* label) override;
    void expansionPackLoaded (Expansion* e) override;
    void expansionPackCreated (Expansion*) override;

    //==========================================================================
    /** The "More" menu's texts and ids ("presets in <Category>" or "all presets"). */
    juce::PopupMenu createMoreMenu() const;
    void moreMenuItemChosen (int id);

    /** A typed name that checkName() refuses gets a message instead of a file operation. */
    bool checkNameOrTell (const juce::String& name);

    PresetBrowserFiles::FavoriteDatabase& getFavoriteDatabase() noexcept { return favorites; }

    /** Marks a preset in the favourites list; a mark not taken is told with its reason. */
    void setFavorite (const juce::File& presetFile, bool favorite);

    /** Tells why a preset file's notes or tags were not written. */
    void tellNotWritten (const juce::Result& r);
    const juce::File& getRootFolder() const noexcept { return rootFolder; }
    const juce::Array<juce::File>& getPresetFiles() const noexcept { return presetFiles; }
    int getLoadedPresetIndex() const noexcept { return loadedPresetIndex; }
    bool isInFlatResultMode() const noexcept { return flatResultMode; }
    const juce::String& getSearchWildcard() const noexcept { return searchWildcard; }
    int getNumColumns() const noexcept { return numColumns; }
    bool isShowingFavoriteIcons() const noexcept { return showFavoriteIcon; }

    PresetBrowserColumn* getColumn (int index) const;

    DefaultPresetBrowserLookAndFeel lookAndFeel;
    const juce::File& selectedBankFolder() const noexcept { return selectedBank; }
    const juce::File& selectedCategoryFolder() const noexcept { return selectedCategory; }

    std::unique_ptr<PresetBrowserColumn> expansionColumn, bankColumn, categoryColumn, presetColumn;
    std::unique_ptr<PresetBrowserSearchBar> searchField;
    std::unique_ptr<juce::ShapeButton> closeButton;
    std::unique_ptr<BetterLabel> notesEditor;
    std::unique_ptr<TagList> tagBar;
    std::unique_ptr<juce::ShapeButton> favoritesToggle;
    std::unique_ptr<ModalWindow> editDialog;
    std::unique_ptr<juce::TextButton> saveButton, moreButton;

    Expansion* getSelectedExpansion() const { return selectedExpansion.get(); }

private:
    DialogService::AliveCheck whileAlive();
    ExpansionHandler* getExpansionHandler() const;
    void showMessage (const juce::String& title, const juce::String& message, int icon);
    /** Asks whether to export the selected category (or everything), collects
        its presets and hands them on; a failed collection is shown instead. */
    void askAndCollectForExport (std::function<void (PresetBrowser&, const juce::ValueTree&)> exportCollection);
    void exportToClipboard();
    void importFromClipboard();
    void exportAsCollection();
    void importFromCollection();
    void askAndImport (const juce::ValueTree& collection);
    juce::String getTargetText() const;

    int numColumns = 3;
    juce::Array<juce::var> columnWidthRatio, searchBarBounds, favoriteButtonBounds, saveButtonBounds, moreButtonBounds;
    juce::File rootFolder, defaultRootFolder, selectedBank, selectedCategory;
    PresetBrowserFiles::FavoriteDatabase favorites;
    juce::Array<juce::File> presetFiles;
    int loadedPresetIndex = -1;
    bool showFavoriteIcon = true, flatResultMode = false;
    juce::String searchWildcard { "*" };
    juce::StringArray selectedTags;
    juce::WeakReference<Expansion> selectedExpansion;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetBrowser)
    JUCE_DECLARE_NON_COPYABLE (PresetBrowser)
};

} // namespace taiv
