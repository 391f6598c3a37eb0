#pragma once

#include "ui/preset_browser/PresetBrowserChildren.h"

namespace taiv
{

/** One column of the preset browser: banks (0), categories (1) or presets (2).
    It lists a folder (or, in the preset column, search results), reports
    clicks to the browser and offers Add, Rename and Delete. The listing is
    kept until something changes it: a new folder, a filter, the 4000 ms
    refresh or a write of the browser. Message thread. */
class PresetBrowserColumn : public juce::Component,
                            public PresetBrowserChildComponentBase,
                            public juce::Button::Listener,
                            public juce::Label::Listener,
                            public TagList::Listener,
                            private juce::Timer
{
public:
    static constexpr int refreshIntervalMs = 4000;

    class ColumnListModel : public juce::ListBoxModel
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void columnSelectionChanged (int columnIndex, int rowIndex, const juce::File& file, bool doubleClick) = 0;
            virtual void deleteColumnEntry (int columnIndex, const juce::File& file) = 0;
            virtual void renameColumnEntry (int columnIndex, int rowIndex, const juce::String& newName) = 0;
        };

        /** The star of a preset row. */
        class FavoriteOverlay : public juce::Component,
                                public juce::Button::Listener
        {
        public:
            FavoriteOverlay (ColumnListModel& model, int rowIndex);

            void updateIcon();
            void resized() override;
            void buttonClicked (juce::Button*) override;

            ColumnListModel& model;
            const int rowIndex;
            juce::ShapeButton button;
        };

        ColumnListModel (PresetBrowserColumn& column, int columnIndex, Listener* listener, const juce::File& totalRoot);
        ~ColumnListModel() override = default;

        /** Lists the rows again from disk (and the tag cache). */
        virtual void rebuild();

        int getNumRows() override { return entries.size(); }
        void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        juce::Component* refreshComponentForRow (int rowNumber, bool isRowSelected, juce::Component* existing) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
        void returnKeyPressed (int lastRowSelected) override;

        void applyTagSelection (const juce::StringArray& tags);

        juce::File getEntry (int row) const { return entries[row]; }
        bool readFavorite (const juce::File& f) const;

        PresetBrowserColumn& column;
        juce::Array<juce::File> entries;
        juce::File currentFolder, totalRoot;
        juce::String searchText;
        juce::Array<juce::Identifier> selectedTags;
        bool listsFolders = true, recursive = false, favoritesOnly = false, editMode = false, isEmpty = false;
        Listener* listener = nullptr;
        const int columnIndex;
    };

    /** The expansion column's rows: the root folder of every expansion. */
    class ExpansionColumnModel : public ColumnListModel
    {
    public:
        ExpansionColumnModel (PresetBrowserColumn& column, Listener* listener, const juce::File& expansionRoot);

        void rebuild() override;
        void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;

        /** What a click on a row does (a second click on the selected row clears it). */
        void rowClicked (int row);

        int selectedIndex = -1;
    };

    PresetBrowserColumn (MainControllerBase* mc, PresetBrowser* browser, int columnIndex, const juce::File& totalRoot,
                         ColumnListModel::Listener* listener);
    ~PresetBrowserColumn() override;

    void showFolder (const juce::File& folder);
    void selectFile (const juce::File& file, juce::NotificationType notification);
    void updateEditButtons (bool nameFieldShown);

    /** Makes this the expansion column over the folder that holds the expansions. */
    void setExpansionModel (const juce::File& expansionRoot);
    void setListAreaOffset (const juce::Array<juce::var>& offsets);

    /** Lists the rows again and repaints. */
    void refreshList();

    /** Makes a new preset (written from the current state) or folder; see the
        edit dialog. The name was checked by the dialog. */
    void createEntry (const juce::String& name);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override { repaint(); }
    void refreshLook() override;
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label* label) override;
    void selectedTagsChanged (const juce::StringArray& tags) override;
    void presetTagsEdited() override {}

    /** The text painted in an empty column ("No results", "Add a Bank", ...). */
    juce::String getEmptyText() const;

    int getColumnIndex() const noexcept { return columnIndex; }
    ColumnListModel& getModel() noexcept { return *listModel; }
    juce::ListBox& getListBox() noexcept { return *listBox; }
    const juce::File& getCurrentFolder() const noexcept { return currentFolder; }

    MainControllerBase* const mainController;
    const int columnIndex;

    juce::TextButton addButton { "Add" }, renameButton { "Rename" }, deleteButton { "Delete" };

    bool showEditButtons = true, showAddButton = true, showRenameButton = true, showDeleteButton = true;
    bool buttonsInsideBorder = false, showsSearchResults = false;
    int editButtonOffset = 10;
    double rowPadding = 0.0;
    juce::Rectangle<int> listArea;
    juce::Array<juce::var> listAreaOffset;

private:
    void timerCallback() override;

    juce::File currentFolder, selectedFile;
    std::unique_ptr<ColumnListModel> listModel;
    std::unique_ptr<juce::ListBox> listBox;
};

} // namespace taiv
