/*
 * Lists folders, presets or expansions in one list box and passes clicks on to the browser.
 * Changes to the folder, the search text or the tags end in refreshList(), where the model fills
 * its entries again before the list box and the background are redrawn. A click goes the other
 * way: the model hands the row's file to its listener. The current folder is held twice, in the
 * column and in its model, and the two copies have to agree. New presets are written through
 * UserPresetFiles and stars through the browser, after which the column lists itself again.
 */
#include "ui/preset_browser/PresetBrowserColumn.h"

#include "controller/MainController.h"
#include "controller/PresetBrowserFiles.h"
#include "controller/UserPresetFileFormat.h"
#include "pools/Expansion.h"
#include "pools/ExpansionHandler.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "ui/preset_browser/PresetBrowser.h"

namespace taiv
{

namespace
{
// The extension test is case-sensitive: "Pad.preset" is listed, "Pad.PRESET" is not.
bool isListedPreset (const juce::File& f)
{
    // On Windows isHidden() goes by the file attribute, so names that start with a dot need their
    // own test.
    return ! f.isHidden() && ! f.getFileName().startsWithChar ('.') && f.getFileExtension() == ".preset";
}

void sortByPath (juce::Array<juce::File>& files)
{
    struct ByPath
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            // Compares whole paths, so a recursive listing stays grouped by folder: "A/Zed.preset"
            // comes before "B/Alpha.preset", although the rows show just the file names.
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName());
        }
    } byPath;

    // sort() takes the comparator by reference, hence the named object.
    files.sort (byPath);
}
} // namespace

//==============================================================================
PresetBrowserColumn::ColumnListModel::FavoriteOverlay::FavoriteOverlay (ColumnListModel& m, int row)
    : model (m), rowIndex (row), button ("Favorite", juce::Colours::white.withAlpha ((juce::uint8) 0x33),
                                         juce::Colours::white, juce::Colours::white)
{
    addAndMakeVisible (button);
    updateIcon();
    button.addListener (this);
    // The overlay lies over the row but lets clicks through, while its child button still gets
    // them. Without this, rows with a star could not be selected by mouse.
    setInterceptsMouseClicks (false, true);
    // Keyboard focus stays with the list box, so the arrow keys and Return go on working after a
    // click on a star.
    setWantsKeyboardFocus (false);
    button.setWantsKeyboardFocus (false);
}

// Reads the state from the favourites database instead of keeping its own, so the icon follows
// what was stored.
void PresetBrowserColumn::ColumnListModel::FavoriteOverlay::updateIcon()
{
    auto& m = model.column.getMethods();
    const auto on = model.readFavorite (model.getEntry (rowIndex));
    const auto text = m.textColour;

    button.setColours (text.withAlpha ((juce::uint8) (on ? 0x80 : 0x33)), text.withAlpha ((juce::uint8) 0xcc), text);
    // buttonClicked() takes this toggle state as the present value and asks for the opposite, so
    // it has to match the database. A notification would reach buttonClicked() and flip the star
    // again.
    button.setToggleState (on, juce::dontSendNotification);
    button.setShape (m.createPresetBrowserIcons (on ? "favorite_on" : "favorite_off"), false, true, true);
}

void PresetBrowserColumn::ColumnListModel::FavoriteOverlay::resized()
{
    updateIcon();
    const auto h = (int) model.column.getMethods().font.getHeight();
    // A font height of 14 gives a 20 pixel square; in a row of 28 it starts at 28 / 2 - 14 + 4 = 4
    // and so sits in the middle. Fonts of 4 pixels or less give size 0, not a negative one.
    const auto size = juce::jmax (0, 2 * h - 8);
    button.setBounds (4, getHeight() / 2 - h + 4, size, size);
}

void PresetBrowserColumn::ColumnListModel::FavoriteOverlay::buttonClicked (juce::Button*)
{
    // The button doesn't toggle itself on a click, so its state is still the old one and the
    // opposite is the new value.
    if (auto* browser = model.column.getPresetBrowser())
        browser->setFavorite (model.getEntry (rowIndex), ! button.getToggleState());

    updateIcon();

    // In favourites mode an entry that lost its star leaves at once.
    auto& column = model.column;
    // A refresh makes refreshComponentForRow() delete this overlay with its button, so it has to
    // wait until the button's own callback has returned. The weak pointer covers a column
    // destroyed in the meantime.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PresetBrowserColumn> (&column)]
                                     {
                                         if (safe != nullptr)
                                             safe->refreshList();
                                     });
}

//==============================================================================
PresetBrowserColumn::ColumnListModel::ColumnListModel (PresetBrowserColumn& c, int index, Listener* l, const juce::File& root)
    : column (c), totalRoot (root), listsFolders (index != 2), listener (l), columnIndex (index)
{
}

// Without a browser nothing counts as a favourite, so the favourites filter then leaves the preset
// column empty.
bool PresetBrowserColumn::ColumnListModel::readFavorite (const juce::File& f) const
{
    if (auto* browser = column.getPresetBrowser())
        return browser->getFavoriteDatabase().isFavorite (f);

    return false;
}

// Search text or tags scan the whole of totalRoot for presets, whatever the current folder is.
// With neither, the current folder is listed, or the root in favourites mode. Text and tags narrow
// together: a file has to pass both.
void PresetBrowserColumn::ColumnListModel::rebuild()
{
    if (searchText.isNotEmpty() || ! selectedTags.isEmpty())
    {
        auto cache = PresetBrowserFiles::TagCache::getShared();
        juce::Array<juce::File> found;

        if (totalRoot.isDirectory())
        {
            for (const auto& f : totalRoot.findChildFiles (juce::File::findFiles, true, "*"))
            {
                // The folder names count as well: "bass" finds "Bass/Sub.preset".
                if (searchText.isNotEmpty() && ! f.getFullPathName().containsIgnoreCase (searchText))
                    continue;

                if (! selectedTags.isEmpty())
                {
                    // The shown flags were set by applyTagSelection(). A file unknown to the cache
                    // is left out while tags are selected.
                    const auto* entry = cache->findEntry (f);

                    if (entry == nullptr || ! entry->shown)
                        continue;
                }

                if (isListedPreset (f))
                    found.add (f);
            }
        }

        entries = found;
    }
    else
    {
        const auto folder = favoritesOnly ? totalRoot : currentFolder;

        if (! folder.isDirectory())
        {
            entries.clear();
            return;
        }

        const auto type = listsFolders ? juce::File::findDirectories : juce::File::findFiles;
        // Favourites may lie at different depths below the root, so their filter forces a
        // recursive listing.
        const auto files = folder.findChildFiles (type, recursive || favoritesOnly, "*");
        entries = PresetBrowserFiles::cleanFileList (asMainController (column.mainController), files);

        // Folders pass the cleaning untouched; presets are listed by the rules of presets.
        if (! listsFolders)
            entries.removeIf ([] (const juce::File& f) { return ! isListedPreset (f); });
    }

    // Placed after both kinds of listing, so that favourites narrow search results too.
    if (columnIndex == 2 && favoritesOnly)
        entries.removeIf ([this] (const juce::File& f) { return ! readFavorite (f); });

    // findChildFiles() promises no order; sorting keeps the row numbers steady from one refresh to
    // the next.
    sortByPath (entries);
    isEmpty = entries.isEmpty();
}

void PresetBrowserColumn::ColumnListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A ListBox may ask for a row beyond the current entries.
    if (! juce::isPositiveAndBelow (row, entries.size()))
        return;

    column.getMethods().drawPresetBrowserListItem (g, columnIndex, row, entries[row].getFileNameWithoutExtension(), selected,
                                                   { 0, 1, width, height - 2 }, editMode, false);
}

juce::Component* PresetBrowserColumn::ColumnListModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    // The list box gives up the old component here and takes ownership of the returned one. It is
    // replaced, not reused, because a FavoriteOverlay is tied to one row number for life.
    delete existing;

    auto* browser = column.getPresetBrowser();

    if (columnIndex == 2 && browser != nullptr && browser->isShowingFavoriteIcons() && juce::isPositiveAndBelow (row, entries.size()))
        return new FavoriteOverlay (*this, row);

    return nullptr;
}

void PresetBrowserColumn::ColumnListModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    const auto rowHeight = column.getListBox().getRowHeight();

    // In edit mode the right end of a row is its delete zone, as wide as the row is high. With a
    // list 200 wide and rows of 28, a press beyond x = 172 asks for deletion and isn't reported as
    // a selection.
    if (editMode && e.getMouseDownX() > column.getListBox().getWidth() - rowHeight)
    {
        if (auto* browser = column.getPresetBrowser())
            browser->editDialog->askDelete (columnIndex, getEntry (row));

        return;
    }

    // Dragging scrolls the list, so a press that moved is not taken as a choice.
    if (! e.mouseWasDraggedSinceMouseDown() && listener != nullptr)
        listener->columnSelectionChanged (columnIndex, row, getEntry (row), false);
}

void PresetBrowserColumn::ColumnListModel::returnKeyPressed (int row)
{
    // Reports the row just as a click does, so a keyboard choice takes the same path through the
    // listener.
    if (listener != nullptr)
        listener->columnSelectionChanged (columnIndex, row, getEntry (row), false);
}

void PresetBrowserColumn::ColumnListModel::applyTagSelection (const juce::StringArray& tags)
{
    selectedTags.clear();

    // An Identifier can't be made from an empty string, so empty tags are dropped. If none remain,
    // rebuild() stops filtering by tags.
    for (const auto& t : tags)
        if (t.isNotEmpty())
            selectedTags.add (juce::Identifier (t));

    // rebuild() reads these flags from the shared cache, so they have to be updated before the
    // next refresh.
    PresetBrowserFiles::TagCache::getShared()->updateShownFlags (selectedTags);
}

//==============================================================================
PresetBrowserColumn::ExpansionColumnModel::ExpansionColumnModel (PresetBrowserColumn& c, Listener* l, const juce::File& root)
    : ColumnListModel (c, -1, l, root)
{
    currentFolder = root;
}

// Keeps the handler's order and doesn't sort, because paintListBoxItem() looks up the expansion by
// row number.
void PresetBrowserColumn::ExpansionColumnModel::rebuild()
{
    entries.clear();

    if (auto* h = ExpansionHandler::getForController (column.mainController); h != nullptr && h->isEnabled())
        for (int i = 0; i < h->getNumExpansions(); ++i)
            entries.add (h->getExpansion (i)->getRootFolder());

    isEmpty = entries.isEmpty();
}

void PresetBrowserColumn::ExpansionColumnModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    auto* h = ExpansionHandler::getForController (column.mainController);

    if (h == nullptr || ! juce::isPositiveAndBelow (row, entries.size()))
        return;

    auto* e = h->getExpansion (row);
    const auto name = e != nullptr ? e->getName() : juce::String();
    // The highlight follows selectedIndex and not the list box's own selection, which stays on the
    // row when a second click clears the choice.
    column.getMethods().drawPresetBrowserListItem (g, columnIndex, row, name, selectedIndex == row, { 0, 1, width, height - 2 }, editMode, false);
}

// Replaces the base class's click handling, so expansions have no delete zone in edit mode.
void PresetBrowserColumn::ExpansionColumnModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown())
        rowClicked (row);
}

void PresetBrowserColumn::ExpansionColumnModel::rowClicked (int row)
{
    // A first click on row 2 stores 2, a second one stores -1. The listener then gets row -1 with
    // an empty File.
    selectedIndex = row == selectedIndex ? -1 : row;

    if (listener != nullptr)
        listener->columnSelectionChanged (-1, selectedIndex, getEntry (selectedIndex), false);
}

//==============================================================================
PresetBrowserColumn::PresetBrowserColumn (MainControllerBase* mc, PresetBrowser* browser, int index,
                                          const juce::File& totalRoot, ColumnListModel::Listener* listener)
    : PresetBrowserChildComponentBase (browser), mainController (mc), columnIndex (index)
{
    for (auto* b : { &addButton, &renameButton, &deleteButton })
    {
        addAndMakeVisible (b);
        b->addListener (this);
    }

    // The list box gets a raw pointer to the model, so the model is made first.
    listModel = std::make_unique<ColumnListModel> (*this, index, listener, totalRoot);
    // Timer callbacks arrive later on the message thread, when the list box below exists.
    startTimer (refreshIntervalMs);

    listBox = std::make_unique<juce::ListBox> ("", listModel.get());
    addAndMakeVisible (*listBox);
    listBox->setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    listBox->setWantsKeyboardFocus (true);
    listBox->getViewport()->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    // Mouse moves over the rows go to the list box's children; listening to them too lets
    // mouseMove() repaint the column.
    listBox->addMouseListener (this, true);

    // setSize() calls resized(), which uses the list box, so it has to stay below the list box's
    // creation.
    setSize (150, 300);
    setRepaintsOnMouseActivity (true);
}

PresetBrowserColumn::~PresetBrowserColumn()
{
    stopTimer();
    // The list box points to the model and its star overlays hold references to it, so it goes
    // first.
    listBox = nullptr;
    listModel = nullptr;
}

void PresetBrowserColumn::setExpansionModel (const juce::File& expansionRoot)
{
    auto* listener = listModel->listener;
    // The assignment below destroys the old model; detaching it first keeps the list box from
    // holding a dangling pointer.
    listBox->setModel (nullptr);
    listModel = std::make_unique<ExpansionColumnModel> (*this, listener, expansionRoot);
    listBox->setModel (listModel.get());
    currentFolder = expansionRoot;
    refreshList();
}

void PresetBrowserColumn::refreshList()
{
    // updateContent() asks the model for its row count and row components, so the entries have to
    // be rebuilt before it. The column itself is repainted because it draws the text of an empty
    // list.
    listModel->rebuild();
    listBox->updateContent();
    listBox->repaint();
    repaint();
}

void PresetBrowserColumn::showFolder (const juce::File& folder)
{
    currentFolder = folder;
    // rebuild() lists the model's copy, while createEntry() and the buttons use the column's.
    // Setting just one would list one folder and write into another.
    listModel->currentFolder = folder;
    // Rows are selected by number, which means nothing in another folder. Clearing them also hides
    // Rename and Delete in the update below.
    listBox->deselectAllRows();
    refreshList();
    updateEditButtons (false);
}

// Searches the rows as last listed, without reading the disk, so the file's folder has to be shown
// first. A file that isn't listed leaves the present selection alone.
void PresetBrowserColumn::selectFile (const juce::File& file, juce::NotificationType notification)
{
    int found = -1;

    for (int i = 0; i < listModel->entries.size(); ++i)
        if (listModel->entries[i].getFullPathName() == file.getFullPathName())
            found = i;

    if (found >= 0)
    {
        if (auto* e = dynamic_cast<ExpansionColumnModel*> (listModel.get()))
            e->selectedIndex = found;

        selectedFile = file;
        listBox->selectRow (found, false, true);
        listBox->repaint();
    }

    // A miss is reported too, as row -1 with an empty File.
    if (notification != juce::dontSendNotification && listModel->listener != nullptr)
        listModel->listener->columnSelectionChanged (columnIndex, found, found >= 0 ? listModel->entries[found] : juce::File(), false);
}

void PresetBrowserColumn::updateEditButtons (bool nameFieldShown)
{
    // The buttons act inside a folder, so search results or an unset folder hide them.
    const auto mayShow = showEditButtons && ! showsSearchResults && currentFolder.isDirectory() && ! nameFieldShown;
    const auto anySelected = listBox->getNumSelectedRows() > 0;

    addButton.setVisible (mayShow && showAddButton);
    renameButton.setVisible (mayShow && anySelected && showRenameButton);
    deleteButton.setVisible (mayShow && anySelected && showDeleteButton);
}

void PresetBrowserColumn::setListAreaOffset (const juce::Array<juce::var>& offsets)
{
    listAreaOffset = offsets;
    resized();
}

void PresetBrowserColumn::createEntry (const juce::String& name)
{
    if (! currentFolder.isDirectory())
        return;

    auto* browser = getPresetBrowser();

    if (columnIndex == 2)
    {
        auto* mc = asMainController (mainController);

        if (name.isEmpty() || mc == nullptr)
            return;

        const auto target = currentFolder.getChildFile (name + ".preset");
        // The write reports through a callback, and the column may be gone by then.
        juce::Component::SafePointer<PresetBrowserColumn> safe (this);

        if (! target.existsAsFile())
        {
            UserPresetFiles::writePresetFile (*mc, target, true, [safe] (const juce::Result&)
                                              {
                                                  if (safe == nullptr)
                                                      return;

                                                  // Gives the new preset its row. As this also drops
                                                  // the selection, it comes before the browser reveals
                                                  // the loaded preset.
                                                  safe->showFolder (safe->currentFolder);

                                                  if (auto* b = safe->getPresetBrowser())
                                                  {
                                                      b->collectAllPresets();
                                                      b->revealLoadedPreset();
                                                  }
                                              });
        }
        else
        {
            // The name is taken, so the state goes into a temporary file beside the target and the
            // dialog asks about replacing it. A failed write ends without the question.
            const auto temp = target.getSiblingFile (PresetBrowser::ModalWindow::tempFileName);

            UserPresetFiles::writePresetFile (*mc, temp, true, [safe, temp, target] (const juce::Result& r)
                                              {
                                                  if (safe == nullptr || r.failed())
                                                      return;

                                                  if (auto* b = safe->getPresetBrowser())
                                                      b->editDialog->askReplace (temp, target);
                                              });
        }
    }
    else
    {
        // createDirectory() also succeeds for a folder that exists, so a repeated name just lists
        // the folder again.
        currentFolder.getChildFile (name).createDirectory();
        showFolder (currentFolder);
    }

    juce::ignoreUnused (browser);
    updateEditButtons (false);
}

juce::String PresetBrowserColumn::getEmptyText() const
{
    if (dynamic_cast<ExpansionColumnModel*> (listModel.get()) != nullptr)
        return {};

    const juce::String title = columnIndex == 0 ? "Bank" : (columnIndex == 1 ? "Category" : "Preset");

    // The favourites filter lists the whole root, like a search.
    if (currentFolder != juce::File() || listModel->searchText.isNotEmpty() || ! listModel->selectedTags.isEmpty()
        || listModel->favoritesOnly)
    {
        if (! listModel->isEmpty)
            return {};

        return showsSearchResults ? "No results" : "Add a " + title;
    }

    // The index is shifted by one, so column 1 without a folder reads words[2] and asks to "Select
    // a Bank".
    static const char* words[] = { "Expansion", "Nothing", "Bank", "Column" };
    return "Select a " + juce::String (words[juce::jlimit (0, 3, columnIndex + 1)]);
}

void PresetBrowserColumn::paint (juce::Graphics& g)
{
    // The frame is drawn around the whole column or around the list alone, which leaves the
    // buttons outside it.
    getMethods().drawPresetBrowserColumnBackground (g, buttonsInsideBorder ? getLocalBounds() : listArea, getEmptyText());
}

void PresetBrowserColumn::resized()
{
    listArea = getLocalBounds().reduced (1);
    updateEditButtons (false);

    if (showEditButtons)
    {
        // Worked through for 150 x 300 with offset 10 and no list offsets: the strip starts at y =
        // 271, so the buttons sit at y = 263, 24 high and 48 wide. The list area shrinks from 270
        // to 260 and then to 250, ending at 251, above the buttons.
        const auto stripHeight = juce::jmin (28, listArea.getHeight());
        const auto strip = listArea.removeFromBottom (stripHeight);
        const auto y = strip.getY() - editButtonOffset + 2;
        const auto h = juce::jmax (0, strip.getHeight() - 4);
        const auto w = juce::jmax (0, listArea.getWidth() - 4);
        auto x = listArea.getX() + 2;
        auto rest = w;

        for (auto* b : { &addButton, &renameButton, &deleteButton })
        {
            const auto bw = juce::jmin (w / 3, rest);
            b->setBounds (x, y, bw, h);
            x += bw;
            rest -= bw;
        }

        auto offset = [this] (int i)
        {
            // Indexing a juce::Array past its end gives a void var, so an empty or short offset
            // list can be read here.
            return checkedDouble (listAreaOffset[i], 0.0, (double) -largestLayoutPixels, (double) largestLayoutPixels);
        };

        listArea = { (int) (listArea.getX() + offset (0)), (int) (listArea.getY() + offset (1)),
                     (int) (listArea.getWidth() + offset (2)),
                     (int) (listArea.getHeight() + offset (3) - editButtonOffset) };
        listArea.setHeight (juce::jmax (0, listArea.getHeight() - 10));
    }

    const auto inner = listArea.reduced (3);
    listBox->setBounds (inner.getX(), inner.getY(), juce::jmax (0, inner.getWidth()), juce::jmax (0, inner.getHeight()));
}

void PresetBrowserColumn::refreshLook()
{
    auto& m = getMethods();
    // The font height is cut to whole pixels first: 14.6 with a padding of 5 gives 2 * 14 + 5 =
    // 33.
    listBox->setRowHeight (juce::jmax (1, (int) (2 * (int) m.font.getHeight() + rowPadding)));
    listBox->getViewport()->setSingleStepSizes (20, listBox->getRowHeight());
    listBox->getViewport()->getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    listBox->getViewport()->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, m.highlightColour.withAlpha ((juce::uint8) 0x1a));
    // The refresh makes new star overlays, which then take up the new colours and icons.
    refreshList();
}

void PresetBrowserColumn::buttonClicked (juce::Button* b)
{
    auto* browser = getPresetBrowser();

    if (browser == nullptr)
        return;

    using Kind = PresetBrowser::ModalWindow::ActionKind;
    const auto row = listBox->getSelectedRow();

    // A new entry has no row yet, so -1 is passed. Rename and Delete do nothing without a selected
    // row.
    if (b == &addButton)
        browser->editDialog->pushAction (Kind::AddNew, columnIndex == 2 ? "New Preset" : "New Directory", columnIndex, -1);
    else if (b == &renameButton && row >= 0)
        browser->editDialog->pushAction (Kind::Rename, listModel->getEntry (row).getFileNameWithoutExtension(), columnIndex, row);
    else if (b == &deleteButton && row >= 0)
        browser->editDialog->askDelete (columnIndex, listModel->getEntry (row));
}

void PresetBrowserColumn::labelTextChanged (juce::Label* label)
{
    // An emptied search field ends the text filter, and the next rebuild() can list the folder
    // again.
    listModel->searchText = label->getText();
    listBox->deselectAllRows();
    refreshList();
}

void PresetBrowserColumn::selectedTagsChanged (const juce::StringArray& tags)
{
    listModel->applyTagSelection (tags);
    listBox->deselectAllRows();
    refreshList();
}

void PresetBrowserColumn::timerCallback()
{
    // Picks up files changed outside the browser. Hidden columns skip the disk scan and catch up
    // within 4 seconds of being shown.
    if (isVisible())
        refreshList();
}

} // namespace taiv
