/*
 * Shows the preset files of a root folder in one to three columns, with an optional expansion
 * column in front, and saves, renames, adds, deletes, imports and exports them. A selection
 * arrives in columnSelectionChanged(), which points the columns to its right at the chosen folder
 * or, in the preset column, loads the file. Edits that need a name or a confirmation are pushed on
 * the dialog's action stack and run when its OK button is clicked. After a change on disk
 * collectAllPresets() scans the root again, and revealLoadedPreset() relies on the index found
 * there. Search text, tags and the favorites toggle set flatResultMode, which resized() turns into
 * a single wide list. Answers of dialogs and choosers come back through callbacks that first check
 * whether the browser still exists.
 */
#include "ui/preset_browser/PresetBrowser.h"

#include "controller/MainController.h"
#include "controller/UserPresetFileFormat.h"
#include "core/platform/Platform.h"
#include "pools/Expansion.h"
#include "scripting/graphics/ApiHelpers.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "ui/frontend/PresetHandler.h"

namespace taiv
{

namespace pbf = PresetBrowserFiles;
namespace ex = PresetBrowserFiles::Exchange;

namespace
{
// Two crossing strokes in a unit square, 0.15 thick. The unit size is enough, since a ShapeButton
// scales its path to its own bounds when it paints.
juce::Path closeIcon()
{
    juce::Path p;
    p.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.15f);
    p.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.15f);
    return p;
}

// Reads bounds from a list of exactly four numbers. An empty list, a wrong count or a non-numeric
// value returns false and leaves r alone, which resized() takes as "use the built-in place". The
// conversion at the end assigns r before its result is looked at, so callers may use r only after
// true.
bool toRectangle (const juce::Array<juce::var>& values, juce::Rectangle<int>& r)
{
    if (values.size() != 4)
        return false;

    for (const auto& v : values)
        if (! (v.isInt() || v.isInt64() || v.isDouble()))
            return false;

    juce::Result ok = juce::Result::ok();
    r = ApiHelpers::intRectangleFromArray (juce::var (values), &ok);
    return ok.wasOk();
}

// Index 0 is the padding of the expansion column and 1 to 3 those of the bank, category and preset
// columns; applyOptions() counts in the same order.
double rowPaddingOf (const PresetBrowser::Options& o, int column)
{
    return checkedDouble (o.columnRowPadding[column], 0.0, (double) -largestLayoutPixels, (double) largestLayoutPixels);
}
} // namespace

//==============================================================================
PresetBrowser::ModalWindow::ModalWindow (PresetBrowser* b)
    : PresetBrowserChildComponentBase (b), nameEditor (b)
{
    // Has to exist before the loop below hands its raw pointer to both buttons.
    alertLookAndFeel = PresetHandler::makeDialogLookAndFeel (b != nullptr ? b->getMainController() : nullptr);

    addAndMakeVisible (nameEditor);
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    nameEditor.setEditingColours();
    nameEditor.setColour (juce::TextEditor::highlightColourId, juce::Colours::white);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::white);
    nameEditor.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
    nameEditor.setFont (getMethods().font);
    nameEditor.notifyTextChangeOnEdit = false;

    for (auto* button : { &okButton, &cancelButton })
    {
        button->addListener (this);
        button->setLookAndFeel (alertLookAndFeel.get());
    }

    // Without this grabKeyboardFocus() in refreshDialog() would have no effect, and a question
    // without a name field would get neither Return nor Escape.
    setWantsKeyboardFocus (true);
    // The browser adds its save and more buttons, and later the expansion column, after this
    // dialog. Being always on top keeps the dialog above those siblings.
    setAlwaysOnTop (true);
}

PresetBrowser::ModalWindow::~ModalWindow()
{
    // The buttons point to alertLookAndFeel without owning it, so they are detached before it is
    // destroyed; JUCE asserts when a look and feel dies while a component still uses it.
    for (auto* button : { &okButton, &cancelButton })
        button->setLookAndFeel (nullptr);
}

// The text goes into the editor before refreshDialog(), which opens the editor on it. Rename and
// add name their object by column and row, so both files of the action stay empty.
void PresetBrowser::ModalWindow::pushAction (ActionKind kind, const juce::String& text, int columnIndex, int rowIndex)
{
    nameEditor.setText (text, juce::dontSendNotification);
    actionStack.add ({ kind, {}, {}, columnIndex, rowIndex });
    refreshDialog();
}

void PresetBrowser::ModalWindow::askDelete (int columnIndex, const juce::File& file)
{
    actionStack.add ({ ActionKind::Delete, {}, file, columnIndex, -1 });
    refreshDialog();
}

// Mind the order: an Action stores the target file before the source file, the reverse of the
// parameters here. The two -1 values say that no column or row belongs to the question.
void PresetBrowser::ModalWindow::askReplace (const juce::File& source, const juce::File& target)
{
    actionStack.add ({ ActionKind::Replace, target, source, -1, -1 });
    refreshDialog();
}

PresetBrowser::ModalWindow::Action PresetBrowser::ModalWindow::getCurrentAction() const
{
    return actionStack.isEmpty() ? Action() : actionStack.getLast();
}

// Brings the dialog in line with the top of the stack and so has to run after every push and pop.
// It hides the dialog when nothing is pending, shows the name editor only for rename and add, and
// tells the columns whether a name is being entered. The questions without a name field take the
// focus themselves, so that keyPressed() gets the keys.
void PresetBrowser::ModalWindow::refreshDialog()
{
    const auto a = getCurrentAction();
    const auto withName = a.kind == ActionKind::Rename || a.kind == ActionKind::AddNew;

    nameEditor.setVisible (withName);
    setVisible (a.kind != ActionKind::None);
    repaint();

    // Off screen (headless, or before the browser is shown) nothing takes focus.
    if (isShowing())
    {
        if (withName)
            nameEditor.showEditor();
        else
            grabKeyboardFocus();
    }

    if (auto* b = getPresetBrowser())
        for (auto* c : { b->bankColumn.get(), b->categoryColumn.get(), b->presetColumn.get() })
            c->updateEditButtons (withName);
}

// Joins the verb of the action with the noun of its column: a rename in column 1 gives "Rename
// Category". A replace question carries column -1 and takes the default branch, so its title is
// the verb alone.
juce::String PresetBrowser::ModalWindow::getTitleText() const
{
    const auto a = getCurrentAction();
    juce::String title;

    switch (a.kind)
    {
        case ActionKind::None: return {};
        case ActionKind::Rename: title = "Rename "; break;
        case ActionKind::AddNew: title = "Add new "; break;
        case ActionKind::Delete: title = "Delete "; break;
        case ActionKind::Replace: title = "Replace "; break;
    }

    switch (a.columnIndex)
    {
        case 2: return title + "User Preset";
        case 1: return title + "Category";
        case 0: return title + "Bank";
        default: return title;
    }
}

juce::String PresetBrowser::ModalWindow::getMessageText() const
{
    const auto a = getCurrentAction();

    switch (a.kind)
    {
        case ActionKind::Rename:
        case ActionKind::AddNew: return "Enter the name";
        case ActionKind::Delete: return "Are you sure you want to delete the file " + a.sourceFile.getFileNameWithoutExtension() + "?";
        // Names the target, as that is the file whose content is lost; the source may be the
        // temporary file of a save.
        case ActionKind::Replace: return "Are you sure you want to replace the file " + a.targetFile.getFileNameWithoutExtension() + "?";
        case ActionKind::None: break;
    }

    return {};
}

void PresetBrowser::ModalWindow::paint (juce::Graphics& g)
{
    // The editor keeps its bounds while it is hidden, so the panel is placed around them for every
    // kind of question. An empty rectangle tells the drawing code that there is no name field.
    const auto field = nameEditor.getBounds();
    getMethods().drawPresetBrowserDialog (g, field.expanded (50), nameEditor.isVisible() ? field : juce::Rectangle<int>(),
                                          getTitleText(), getMessageText());
}

void PresetBrowser::ModalWindow::resized()
{
    // The buttons hang on the edges of the name field: with its width of 300, OK takes the first
    // 100 pixels and Cancel the last 100. They end 20 + 30 = 50 pixels below the field, which is
    // just where the panel drawn by paint() ends, as that is the field expanded by 50.
    nameEditor.setSize (300, 30);
    nameEditor.setCentrePosition (getLocalBounds().getCentre());
    const auto f = nameEditor.getBounds();
    okButton.setBounds (f.getX(), f.getBottom() + 20, 100, 30);
    cancelButton.setBounds (f.getRight() - 100, f.getBottom() + 20, 100, 30);
}

// Both keys go through the buttons, so keyboard and mouse share the one path in buttonClicked().
// triggerClick() posts the click, which means that the action runs after this method has returned.
bool PresetBrowser::ModalWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        cancelButton.triggerClick();
        return true;
    }

    if (key == juce::KeyPress::returnKey)
    {
        okButton.triggerClick();
        return true;
    }

    return false;
}

void PresetBrowser::ModalWindow::buttonClicked (juce::Button* b)
{
    // Clicks from triggerClick() arrive later, so a second one can come when the stack has already
    // been emptied.
    if (actionStack.isEmpty())
        return;

    // An open editor holds the typed name until it is committed.
    if (nameEditor.isBeingEdited())
        nameEditor.hideEditor (false);

    // The action leaves the stack before it runs, because running it can push a new one: a rename
    // to a name that is taken calls askReplace(). Popping afterwards would throw that new question
    // away. Here it stays on top, and refreshDialog() at the end shows it.
    const auto a = actionStack.removeAndReturn (actionStack.size() - 1);
    auto* browser = getPresetBrowser();

    if (b == &okButton && browser != nullptr)
    {
        const auto name = nameEditor.getText();

        switch (a.kind)
        {
            case ActionKind::Rename:
                // A refused name gives a message and ends the action, which is already off the
                // stack; the dialog doesn't ask again.
                if (browser->checkNameOrTell (name))
                    browser->renameColumnEntry (a.columnIndex, a.rowIndex, name);
                break;

            case ActionKind::AddNew:
                if (auto* column = browser->getColumn (a.columnIndex); column != nullptr && browser->checkNameOrTell (name))
                    column->createEntry (name);
                break;

            case ActionKind::Delete:
                browser->deleteColumnEntry (a.columnIndex, a.sourceFile);
                break;

            case ActionKind::Replace:
            {
                // Notes and tags of the file to be overwritten are read first, since the move puts
                // another file in its place. They are written back only after a successful move
                // and only if they were not empty, so a saved preset keeps the notes and tags it
                // had before.
                const auto notes = pbf::readNotesFromPresetFile (a.targetFile);
                const auto tags = pbf::readTagsFromPresetFile (a.targetFile);

                if (a.sourceFile.moveFileTo (a.targetFile))
                {
                    if (notes.isNotEmpty())
                        pbf::writeNotesToPresetFile (a.targetFile, notes);

                    if (! tags.isEmpty())
                        pbf::writeTagsToPresetFile (a.targetFile, tags);
                }

                browser->collectAllPresets();
                break;
            }

            case ActionKind::None: break;
        }
    }

    // Cleans up the temporary file of a save that was cancelled or could not be moved; after a
    // successful move there is nothing left at that path. The check of the name is vital: in a
    // replace that comes from a rename the source is the user's real preset, which must survive a
    // Cancel.
    if (a.kind == ActionKind::Replace && a.sourceFile.getFileName() == tempFileName)
        a.sourceFile.deleteFile();

    refreshDialog();
}

//==============================================================================
PresetBrowser::PresetBrowser (MainControllerBase* mc)
    : ControlledObject (mc),
      rootFolder (mc->getUserPresetHandler().getPresetFolder()),
      favorites (rootFolder)
{
    setName ("Preset Browser");

    // A missing folder is only reported. The browser is still built, and collectAllPresets() then
    // finds no files.
    if (! rootFolder.isDirectory())
        mc->sendOverlayMessage (8, "The preset folder " + rootFolder.getFullPathName() + " can't be found");

    pbf::TagCache::getShared()->setRootFolder (rootFolder);

    auto& presets = mc->getUserPresetHandler();
    presets.addListener (this);

    bankColumn = std::make_unique<PresetBrowserColumn> (mc, this, 0, rootFolder, this);
    categoryColumn = std::make_unique<PresetBrowserColumn> (mc, this, 1, rootFolder, this);
    presetColumn = std::make_unique<PresetBrowserColumn> (mc, this, 2, rootFolder, this);

    for (auto* c : { bankColumn.get(), categoryColumn.get(), presetColumn.get() })
        addAndMakeVisible (c);

    searchField = std::make_unique<PresetBrowserSearchBar> (this);
    addAndMakeVisible (*searchField);

    closeButton = std::make_unique<juce::ShapeButton> ("Close", juce::Colour (0x80ffffff), juce::Colour (0xccffffff), juce::Colour (0xffffffff));
    addChildComponent (*closeButton);

    notesEditor = std::make_unique<BetterLabel> (this);
    notesEditor->addListener (this);
    notesEditor->setEditingColours();
    notesEditor->setJustificationType (juce::Justification::centred);
    addAndMakeVisible (*notesEditor);

    tagBar = std::make_unique<TagList> (mc, this);
    addAndMakeVisible (*tagBar);

    favoritesToggle = std::make_unique<juce::ShapeButton> ("Show Favorites", juce::Colours::white, juce::Colours::white, juce::Colours::white);
    addAndMakeVisible (*favoritesToggle);
    favoritesToggle->addListener (this);

    editDialog = std::make_unique<ModalWindow> (this);
    addAndMakeVisible (*editDialog);
    editDialog->setVisible (false);

    closeButton->addListener (this);
    closeButton->setShape (closeIcon(), true, true, true);

    // Two listeners share the search text: the browser derives the wildcard and the layout from
    // it, while the preset column receives the same text directly. The tag bar below is wired in
    // the same way.
    searchField->inputLabel.addListener (this);
    searchField->inputLabel.addListener (presetColumn.get());

    tagBar->addListener (presetColumn.get());
    tagBar->addListener (this);

    presetColumn->getModel().recursive = true;
    presetColumn->refreshList();

    saveButton = std::make_unique<juce::TextButton> ("Save Preset");
    moreButton = std::make_unique<juce::TextButton> ("More");

    for (auto* b : { saveButton.get(), moreButton.get() })
    {
        addAndMakeVisible (b);
        b->addListener (this);
    }

    // Setting the size calls resized(), which uses all children but the expansion column without a
    // null check, so this has to come after they have been created.
    setSize (defaultWidth, defaultHeight);
    // Remembers the folder outside of any expansion before rootFolder may be changed below.
    // columnSelectionChanged() goes back to it when no expansion is chosen.
    defaultRootFolder = rootFolder;

    if (auto* h = getExpansionHandler(); h != nullptr && h->getCurrentExpansion() != nullptr)
    {
        selectedExpansion = h->getCurrentExpansion();
        rootFolder = selectedExpansion->getSubDirectory (FileHandlerBase::UserPresets);
    }

    bankColumn->showFolder (rootFolder);
    // Has to run before revealLoadedPreset(), which looks up the loaded preset by the list and the
    // index that are filled here.
    collectAllPresets();
    revealLoadedPreset();
    updateFavoritesToggle();
    setOpaque (false);
    setLookAndFeel (&lookAndFeel);

    if (auto* h = getExpansionHandler(); h != nullptr && h->isEnabled())
        h->addListener (this);
}

ExpansionHandler* PresetBrowser::getExpansionHandler() const
{
    return ExpansionHandler::getForController (getMainController());
}

PresetBrowser::~PresetBrowser()
{
    // Handlers and labels that outlive parts of this object are unhooked first. The search field
    // still exists when presetColumn is deleted below, so its label must not keep that column as a
    // listener.
    getMainController()->getUserPresetHandler().removeListener (this);
    favorites.writePending();

    searchField->inputLabel.removeListener (this);
    searchField->inputLabel.removeListener (presetColumn.get());

    if (auto* h = getExpansionHandler())
        h->removeListener (this);

    // Must come while the columns exist: changing the look and feel calls lookAndFeelChanged(),
    // which goes through updateFavoritesToggle() to the preset column and to resized().
    setLookAndFeel (nullptr);

    // The dialog goes first because it reaches the columns through the browser. The tag bar goes
    // before the preset column, which is registered as its listener.
    editDialog = nullptr;
    tagBar = nullptr;
    presetColumn = nullptr;
    categoryColumn = nullptr;
    bankColumn = nullptr;
    expansionColumn = nullptr;
}

// A look and feel that implements the drawing methods wins; with any other one the browser's own
// member draws. The returned reference is therefore always usable, also after the look and feel
// has been reset to null.
PresetBrowserLookAndFeelMethods& PresetBrowser::getMethods()
{
    if (auto* m = dynamic_cast<PresetBrowserLookAndFeelMethods*> (&getLookAndFeel()))
        return *m;

    return lookAndFeel;
}

// Any index outside 0 to 2 gives null. That includes -1, which stands for the expansion column in
// selections and for "no column" in actions, so callers have to check.
PresetBrowserColumn* PresetBrowser::getColumn (int index) const
{
    switch (index)
    {
        case 0: return bankColumn.get();
        case 1: return categoryColumn.get();
        case 2: return presetColumn.get();
        default: return nullptr;
    }
}

DialogService::AliveCheck PresetBrowser::whileAlive()
{
    return DialogService::whileAlive (this);
}

void PresetBrowser::setFavorite (const juce::File& presetFile, bool favorite)
{
    if (const auto r = favorites.setFavorite (presetFile, favorite); r.failed())
        showMessage ("Favorites", r.getErrorMessage(), DialogService::Error);
}

void PresetBrowser::tellNotWritten (const juce::Result& r)
{
    if (r.failed())
        showMessage ("Preset not changed", r.getErrorMessage(), DialogService::Error);
}

void PresetBrowser::showMessage (const juce::String& title, const juce::String& message, int icon)
{
    getMainController()->getDialogService().showMessage (title, message, icon, {}, whileAlive());
}

bool PresetBrowser::checkNameOrTell (const juce::String& name)
{
    const auto r = pbf::checkName (name);

    if (r.failed())
        showMessage ("Invalid name", r.getErrorMessage(), DialogService::Error);

    return r.wasOk();
}

//==============================================================================
void PresetBrowser::applyOptions (const Options& o)
{
    // The browser's own look and feel gets the colours in any case, as getMethods() falls back to
    // it. An installed one that also implements the methods gets a copy below; the pointer
    // comparison keeps the member from being written twice.
    lookAndFeel.highlightColour = o.highlightColour;
    lookAndFeel.backgroundColour = o.backgroundColour;
    lookAndFeel.textColour = o.textColour;
    lookAndFeel.font = o.font;

    if (auto* m = dynamic_cast<PresetBrowserLookAndFeelMethods*> (&getLookAndFeel()); m != nullptr && m != &lookAndFeel)
    {
        m->highlightColour = o.highlightColour;
        m->backgroundColour = o.backgroundColour;
        m->textColour = o.textColour;
        m->font = o.font;
    }

    favoritesToggle->setColours (o.highlightColour.withAlpha ((juce::uint8) 0xb2), o.highlightColour.withAlpha ((juce::uint8) 0x80),
                                 o.highlightColour.withAlpha ((juce::uint8) 0x99));
    // Only a background with full alpha may be declared opaque. JUCE doesn't paint what lies
    // behind an opaque component, so a translucent background would show leftovers.
    setOpaque (o.backgroundColour.getAlpha() == 0xff);

    // Clamped before it is compared, so 0 counts as 1 and 5 as 3. A change to a single column
    // needs a new scan, since collectAllPresets() is what points the preset column at the whole
    // root in that mode.
    const auto newNumColumns = juce::jlimit (1, 3, o.numColumns);

    if (newNumColumns != numColumns)
    {
        numColumns = newNumColumns;

        if (numColumns == 1)
            collectAllPresets();
    }

    columnWidthRatio = o.columnWidthRatio;
    searchBarBounds = o.searchBarBounds;
    favoriteButtonBounds = o.favoriteButtonBounds;
    saveButtonBounds = o.saveButtonBounds;
    moreButtonBounds = o.moreButtonBounds;

    // The expansion column is built once and kept over later calls until the option is turned off.
    // Without an expansion handler there is nothing to list and the pointer stays null, which the
    // rest of the class checks for.
    if (o.showExpansionsAsColumn && expansionColumn == nullptr)
    {
        if (auto* h = getExpansionHandler())
        {
            expansionColumn = std::make_unique<PresetBrowserColumn> (getMainController(), this, -1, h->getExpansionRootFolder(), this);
            expansionColumn->setExpansionModel (h->getExpansionRootFolder());
            addAndMakeVisible (*expansionColumn);
            expansionColumn->refreshLook();
            revealLoadedPreset();
        }
    }
    else if (! o.showExpansionsAsColumn)
    {
        expansionColumn = nullptr;
    }

    moreButton->setVisible (o.showFolderButton);
    saveButton->setVisible (o.showSaveButton);

    // Starts at 1 because padding 0 belongs to the expansion column. Bank, category and preset get
    // 1, 2 and 3 even when some of them are hidden or there is no expansion column.
    int i = 1;

    if (expansionColumn != nullptr)
        expansionColumn->rowPadding = rowPaddingOf (o, 0);

    for (auto* c : { bankColumn.get(), categoryColumn.get(), presetColumn.get() })
    {
        c->showEditButtons = o.showEditButtons;
        c->showAddButton = o.showAddButton;
        c->showRenameButton = o.showRenameButton;
        c->showDeleteButton = o.showDeleteButton;
        c->buttonsInsideBorder = o.buttonsInsideBorder;
        c->editButtonOffset = o.editButtonOffset;
        c->rowPadding = rowPaddingOf (o, i++);
        c->setListAreaOffset (o.listAreaOffset);
    }

    tagBar->editButton.setVisible (o.showEditButtons);
    notesEditor->setVisible (o.showNotes);
    showFavoriteIcon = o.showFavoriteIcon;

    searchField->refreshLook();

    for (auto* c : { bankColumn.get(), categoryColumn.get(), presetColumn.get() })
        c->refreshLook();

    notesEditor->refreshLook();
    tagBar->refreshLook();
    editDialog->refreshLook();

    // Ratios, custom bounds and visibilities were only stored above; the layout takes them up
    // here.
    resized();
    repaint();
}

//==============================================================================
void PresetBrowser::collectAllPresets()
{
    // The list is rebuilt from disk each time, so an index kept from an earlier scan is no longer
    // valid. A root that isn't a folder leaves the list empty.
    presetFiles.clear();

    if (rootFolder.isDirectory())
        for (const auto& f : rootFolder.findChildFiles (juce::File::findFiles, true, "*.preset"))
            if (! f.isHidden() && ! f.getFileName().startsWithChar ('.') && f.getFileExtension() == ".preset")
                presetFiles.add (f);

    const auto current = getMainController()->getUserPresetHandler().getCurrentlyLoadedFile();
    // Gives -1 when no preset is loaded or when it lies outside the current root, for example in
    // another expansion. revealLoadedPreset() then leaves the columns alone.
    loadedPresetIndex = presetFiles.indexOf (current);

    if (numColumns == 1)
    {
        // With one column there are no folders to pick from, so the preset column is set on the
        // root itself.
        presetColumn->showFolder (rootFolder);
        bankColumn->repaint();
        presetColumn->selectFile (current, juce::dontSendNotification);
        presetColumn->updateEditButtons (false);
    }

    // The browser's own writes show at once, not at the next refresh.
    for (auto* c : { bankColumn.get(), categoryColumn.get(), presetColumn.get() })
        c->refreshList();
}

void PresetBrowser::revealLoadedPreset()
{
    if (loadedPresetIndex == -1)
        return;

    // Bank and category are derived from the path. With three columns, Keys/Soft/A.preset gives
    // the category Soft and the bank Keys. With two columns the files lie directly in the bank, so
    // Keys/A.preset gives Keys for both.
    const auto f = presetFiles[loadedPresetIndex];
    const auto category = f.getParentDirectory();
    const auto bank = numColumns == 2 ? category : category.getParentDirectory();

    // Each column is set on its folder before an entry is selected in it. No notifications are
    // sent, because a reported selection would run columnSelectionChanged() and load the preset
    // again.
    bankColumn->selectFile (bank, juce::dontSendNotification);
    categoryColumn->showFolder (bank);
    categoryColumn->selectFile (category, juce::dontSendNotification);
    presetColumn->showFolder (category);
    presetColumn->selectFile (f, juce::dontSendNotification);

    if (auto* h = getExpansionHandler(); expansionColumn != nullptr && h != nullptr && h->getCurrentExpansion() != nullptr)
        expansionColumn->selectFile (h->getCurrentExpansion()->getRootFolder(), juce::dontSendNotification);
}

void PresetBrowser::updateFavoritesToggle()
{
    // Icon, filter of the preset column and layout all follow from the toggle state here, so code
    // that changes the state has to call this method afterwards. A search wildcard other than "*"
    // keeps the flat list even with the toggle off.
    const auto on = favoritesToggle->getToggleState();
    flatResultMode = on || searchWildcard != "*";

    favoritesToggle->setShape (getMethods().createPresetBrowserIcons (on ? "favorite_on" : "favorite_off"), false, true, true);
    presetColumn->getModel().favoritesOnly = on;
    presetColumn->refreshList();
    resized();
}

//==============================================================================
void PresetBrowser::paint (juce::Graphics& g)
{
    getMethods().drawPresetBrowserBackground (g, *this);
}

void PresetBrowser::resized()
{
    const auto W = getWidth(), H = getHeight();

    editDialog->setBounds (0, 0, W, H);

    juce::Rectangle<int> r;
    const auto searchPlaced = searchBarBounds.size() == 4 && toRectangle (searchBarBounds, r);

    if (searchPlaced)
        searchField->setBounds (r);

    // f is the width still free in the top row and x the next free position from the left. With W
    // = 600 and no custom bounds, the save button takes 497 to 597 and leaves f = 494. The more
    // button leaves f = 394 and x = 103, the favorites icon f = 364 and x = 133. After a gap of 10
    // the search bar gets x = 143 and a width of 354, and so ends at 497 where the save button
    // begins.
    auto f = W - 6;
    auto x = 3;

    if (toRectangle (saveButtonBounds, r))
    {
        saveButton->setBounds (r);
    }
    else
    {
        const auto s = juce::jmin (W - 6, 100);
        saveButton->setBounds (W - s - 3, 6, s, 30);
        f = W - s - 6;
    }

    if (toRectangle (moreButtonBounds, r))
    {
        moreButton->setBounds (r);
    }
    else
    {
        const auto m = juce::jmin (f, 100);
        moreButton->setBounds (3, 6, m, 30);
        f -= m;
        x = m + 3;
    }

    favoritesToggle->setVisible (showFavoriteIcon);

    if (showFavoriteIcon)
    {
        if (toRectangle (favoriteButtonBounds, r))
        {
            favoritesToggle->setBounds (r);
        }
        else
        {
            const auto t = juce::jmin (f, 30);
            favoritesToggle->setBounds (x, 6, t, 30);
            f -= t;
            x += t;
        }
    }

    if (! searchPlaced)
    {
        const auto g = juce::jmin (f, 10);
        searchField->setBounds (x + g, 6, juce::jmax (0, f - g), 30);
    }

    // The strip of 40 pixels goes away only if all four controls are missing. A search bar that
    // was given a height of 0 counts as missing.
    const auto band = (searchField->getHeight() > 0 || saveButton->isVisible() || moreButton->isVisible() || favoritesToggle->isVisible()) ? 40 : 0;

    bankColumn->setVisible (! flatResultMode && numColumns > 1);
    categoryColumn->setVisible (! flatResultMode && numColumns > 2);
    presetColumn->showsSearchResults = flatResultMode;
    presetColumn->updateEditButtons (false);

    // y and R are the top and the height of what is left, and each strip takes its part from both.
    // With H = 400 and a band of 40, R is 357; notes take 40 and tags 30, which leaves 287. The
    // columns then start at 112 and are 283 high.
    auto y = band;
    auto R = H - band - 3;

    if (notesEditor->isVisible())
    {
        const auto a = juce::jmin (R, 40);
        notesEditor->setBounds (6, y + 5, juce::jmax (0, W - 12), juce::jmax (0, a - 10));
        y += a;
        R -= a;
    }

    if (tagBar->getNumTags() > 0)
    {
        const auto a = juce::jmin (R, 30);
        tagBar->setBounds (3, y, W - 6, a);
        y += a;
        R -= a;
    }
    else
    {
        // Without tags the bar stays visible but gets no height, so the columns move up by its 30
        // pixels.
        tagBar->setBounds (3, y, W - 6, 0);
    }

    const auto top = y + 2;
    const auto height = juce::jmax (0, R - 4);
    const auto F = W - 6;

    if (flatResultMode)
    {
        // The flat list takes everything that the expansion column leaves. With W = 600 and an
        // expansion column 146 wide, c is 150, the list starts at 155 and is 444 - 4 = 440 wide.
        auto x = 5;
        auto free = F;

        if (expansionColumn != nullptr)
        {
            const auto c = juce::jmin (expansionColumn->getWidth() + 4, free);
            free -= c;
            x = c + 5;
        }

        presetColumn->setBounds (x, top, juce::jmax (0, free - 4), height);
        return;
    }

    // n has to match the number of columns added to "shown" below, as widths are looked up by the
    // same index.
    const auto n = juce::jmin (4, numColumns + (expansionColumn != nullptr ? 1 : 0));
    juce::Array<int> widths;

    for (int i = 0; i < n; ++i)
        widths.add (columnWidthRatio.size() == n ? juce::roundToInt (checkedDouble (columnWidthRatio[i], 1.0 / n, 0.0, 1.0) * W)
                                                 : juce::roundToInt ((double) W / n));

    juce::Array<PresetBrowserColumn*> shown;

    if (expansionColumn != nullptr)
        shown.add (expansionColumn.get());

    if (numColumns >= 2)
        shown.add (bankColumn.get());

    if (numColumns == 3)
        shown.add (categoryColumn.get());

    shown.add (presetColumn.get());

    auto cursor = 0;
    auto free = W;

    for (int i = 0; i < shown.size(); ++i)
    {
        // Ratios may add up to more than 1, so each column gets at most what is still free. Three
        // times 0.5 at W = 600 gives 300, 300 and 0.
        const auto w = juce::jmin (widths[i], juce::jmax (0, free));

        if (shown[i] == expansionColumn.get())
        {
            // The expansion column starts at 5 instead of 2, and the extra 3 pixels go into the
            // cursor. It ends at w + 1 and the next column starts at w + 5, which is the same gap
            // of 4 as between the others.
            shown[i]->setBounds (5, top, juce::jmax (0, w - 4), height);
            cursor = w + 3;
        }
        else
        {
            shown[i]->setBounds (cursor + 2, top, juce::jmax (0, w - 4), height);
            cursor += w;
        }

        free -= w;
    }
}

void PresetBrowser::lookAndFeelChanged()
{
    // JUCE can report a change of look and feel before the toggle has been created. The update is
    // needed because the icon's path comes from getMethods().
    if (favoritesToggle != nullptr)
        updateFavoritesToggle();
}

//==============================================================================
void PresetBrowser::onUserPresetApplied (const juce::File& file)
{
    // If the applied file is the one already noted as loaded, marking its row is enough and the
    // columns keep their folders. The range check covers an index of -1 and a list that has become
    // shorter.
    if (juce::isPositiveAndBelow (loadedPresetIndex, presetFiles.size()) && presetFiles[loadedPresetIndex] == file)
    {
        presetColumn->selectFile (file, juce::dontSendNotification);
        return;
    }

    const auto category = file.getParentDirectory();
    const auto bank = numColumns == 2 ? category : category.getParentDirectory();

    // Goes from left to right, because choosing a bank or category in columnSelectionChanged()
    // points the columns after it at new folders. That also empties the notes, which is why the
    // notes of the file are set last.
    if (numColumns > 1)
        bankColumn->selectFile (bank, juce::sendNotification);

    if (numColumns > 2)
        categoryColumn->selectFile (category, juce::sendNotification);

    presetColumn->selectFile (file, juce::dontSendNotification);
    notesEditor->setText (pbf::readNotesFromPresetFile (file), juce::dontSendNotification);
}

void PresetBrowser::onUserPresetListChanged()
{
    collectAllPresets();
}

void PresetBrowser::buttonClicked (juce::Button* b)
{
    if (b == saveButton.get())
    {
        auto* mc = asMainController (getMainController());
        const auto current = getMainController()->getUserPresetHandler().getCurrentlyLoadedFile();

        // Saving replaces the loaded preset, so without such a file on disk the button does
        // nothing.
        if (mc == nullptr || ! current.existsAsFile())
            return;

        // The current state is first written next to the loaded preset and only then is the user
        // asked. OK moves the temporary file over the preset, Cancel deletes it; both happen in
        // the dialog's buttonClicked(), which knows the file by this name. A failed write asks
        // nothing.
        const auto temp = current.getSiblingFile (ModalWindow::tempFileName);
        juce::Component::SafePointer<PresetBrowser> safe (this);

        UserPresetFiles::writePresetFile (*mc, temp, false, [safe, temp, current] (const juce::Result& r)
                                          {
                                              if (safe != nullptr && r.wasOk())
                                                  safe->editDialog->askReplace (temp, current);
                                          });
    }
    else if (b == favoritesToggle.get())
    {
        // The button isn't set to toggle on clicks, so its state is flipped by hand. With a
        // notification the change would send another click and end up here again.
        favoritesToggle->setToggleState (! favoritesToggle->getToggleState(), juce::dontSendNotification);
        updateFavoritesToggle();
    }
    else if (b == moreButton.get())
    {
        juce::PopupMenu::Options options;
        options = options.withTargetComponent (moreButton.get());

        juce::Component::SafePointer<PresetBrowser> safe (this);
        getMainController()->getDialogService().showMenu (createMoreMenu(), options, [safe] (int id)
                                                          {
                                                              if (safe != nullptr)
                                                                  safe->moreMenuItemChosen (id);
                                                          },
                                                          whileAlive());
    }
}

juce::String PresetBrowser::getTargetText() const
{
    if (selectedCategory.isDirectory())
        return "presets in " + selectedCategory.getFileNameWithoutExtension();

    return "all presets";
}

juce::PopupMenu PresetBrowser::createMoreMenu() const
{
    const auto t = getTargetText();
    juce::PopupMenu m;
    // The ids are paired with the cases of moreMenuItemChosen() and don't follow the order in the
    // menu: 2 and 3 import, 4 and 5 export. Change both places together.
    m.addItem (1, "Show Preset Folder");
    m.addSeparator();
    m.addItem (2, "Import " + t + " from Clipboard");
    m.addItem (4, "Export " + t + " to Clipboard");
    m.addSeparator();
    m.addItem (3, "Import " + t + " from Collection");
    m.addItem (5, "Export " + t + " as Collection");
    return m;
}

void PresetBrowser::moreMenuItemChosen (int id)
{
    switch (id)
    {
        case 1: platform::revealInFileBrowser (rootFolder); break;
        case 2: importFromClipboard(); break;
        case 3: importFromCollection(); break;
        case 4: exportToClipboard(); break;
        case 5: exportAsCollection(); break;
        default: break;
    }
}

//==============================================================================
void PresetBrowser::askAndCollectForExport (std::function<void (PresetBrowser&, const juce::ValueTree&)> exportCollection)
{
    // Copies of the folders go into the callback, so the answer applies to the folder named in the
    // question even if another one is selected in the meantime. Without a category the whole root
    // is exported. exportCollection runs only after OK and a successful collection.
    const auto root = rootFolder;
    const auto category = selectedCategory;
    const auto text = category.isDirectory() ? "Export all presets from the Category " + category.getRelativePathFrom (root) + "?"
                                             : juce::String ("Export All Presets?");

    juce::Component::SafePointer<PresetBrowser> safe (this);

    getMainController()->getDialogService().askOkCancel ("Export Presets", text, DialogService::Question,
                                                         [safe, root, category, exportCollection] (bool ok)
                                                         {
                                                             if (! ok || safe == nullptr)
                                                                 return;

                                                             juce::ValueTree c;

                                                             if (const auto r = ex::collectPresets (root, category.isDirectory() ? category : root, c); r.failed())
                                                             {
                                                                 safe->showMessage ("Error", r.getErrorMessage(), DialogService::Info);
                                                                 return;
                                                             }

                                                             exportCollection (*safe, c);
                                                         },
                                                         whileAlive());
}

void PresetBrowser::exportToClipboard()
{
    askAndCollectForExport ([] (PresetBrowser& b, const juce::ValueTree& c)
    {
        // Checked before anything is copied, so a refused collection leaves the clipboard as it
        // was.
        if (const auto r = ex::checkCollection (c); r.failed())
        {
            b.showMessage ("Error", r.getErrorMessage(), DialogService::Error);
            return;
        }

        if (! platform::copyTextToClipboard (ex::createClipboardText (c)))
        {
            b.showMessage ("Error", "The clipboard can't be reached", DialogService::Error);
            return;
        }

        b.showMessage ("Success", juce::String (c.getNumChildren()) + " presets were compressed and stored to the clipboard",
                       DialogService::Info);
    });
}

void PresetBrowser::exportAsCollection()
{
    askAndCollectForExport ([] (PresetBrowser& b, const juce::ValueTree& c)
    {
        // The reference b is good only for this call, while the chooser answers later; from here
        // on the pointer that can turn null is used.
        juce::Component::SafePointer<PresetBrowser> safe (&b);

        b.getMainController()->getDialogService().chooseFile (
            "Select Preset Archive Destination", {}, "*.wvo", true, [safe, c] (const juce::File& chosen)
            {
                if (safe == nullptr || chosen == juce::File())
                    return;

                // The name is completed before writing, so the message below shows the path that
                // was really written.
                const auto file = ex::withCollectionExtension (chosen);

                if (const auto r = ex::writeCollectionFile (file, c); r.failed())
                {
                    safe->showMessage ("Error", r.getErrorMessage(), DialogService::Error);
                    return;
                }

                safe->showMessage ("Success", juce::String (c.getNumChildren()) + " presets were compressed and stored to "
                                                  + file.getFullPathName(),
                                   DialogService::Info);
            },
            b.whileAlive());
    });
}

void PresetBrowser::importFromClipboard()
{
    juce::ValueTree c;
    const auto r = ex::parseClipboardText (platform::getTextFromClipboard(), c);

    if (r.failed())
    {
        // The error text itself is the key that separates "nothing found" from "found but
        // unreadable". If the parser's wording changes, this comparison has to change with it.
        if (r.getErrorMessage() == "No preset data found in clipboard")
            showMessage (r.getErrorMessage(), "Make sure you've copied everything including the [START_PRESETS] and [END_PRESETS] tags",
                         DialogService::Error);
        else
            showMessage (r.getErrorMessage(), "The preset data can't be parsed from the clipboard data. Aborting...", DialogService::Error);

        return;
    }

    askAndImport (c);
}

void PresetBrowser::importFromCollection()
{
    juce::Component::SafePointer<PresetBrowser> safe (this);

    getMainController()->getDialogService().chooseFile ("Select Preset Collection to load", {}, "*.wvo", false,
                                                        [safe] (const juce::File& chosen)
                                                        {
                                                            if (safe == nullptr || chosen == juce::File())
                                                                return;

                                                            juce::ValueTree c;

                                                            if (ex::readCollectionFile (chosen, c).failed())
                                                            {
                                                                safe->showMessage ("Preset Data is corrupt", "The preset collection " + chosen.getFileName()
                                                                                                                 + " can't be read. Aborting...",
                                                                                   DialogService::Error);
                                                                return;
                                                            }

                                                            safe->askAndImport (c);
                                                        },
                                                        whileAlive());
}

void PresetBrowser::askAndImport (const juce::ValueTree& collection)
{
    // Asks two questions in a row. Cancel on the first one ends the import; Cancel on the second
    // one still imports but keeps presets that exist already. Root and category are copied so that
    // both answers apply to the folder named at the start.
    const auto root = rootFolder;
    const auto category = selectedCategory;
    const auto text = category.isDirectory() ? "Import all presets from the collection into " + category.getRelativePathFrom (root) + "?"
                                             : juce::String ("Import All Presets from the collection?");

    juce::Component::SafePointer<PresetBrowser> safe (this);

    getMainController()->getDialogService().askOkCancel ("Import Presets", text, DialogService::Question, [safe, root, category, collection] (bool ok)
                                                         {
                                                             if (! ok || safe == nullptr || ! collection.isValid())
                                                                 return;

                                                             safe->getMainController()->getDialogService().askOkCancel (
                                                                 "Replace existing presets", "Do you want to replace existing presets? Press Cancel to keep the old ones.",
                                                                 DialogService::Question, [safe, root, category, collection] (bool replace)
                                                                 {
                                                                     if (safe == nullptr)
                                                                         return;

                                                                     const auto count = ex::importCollection (root, category, collection, replace);
                                                                     safe->showMessage ("Successful", ex::getImportMessage (count), DialogService::Info);
                                                                 },
                                                                 safe->whileAlive());
                                                         },
                                                         whileAlive());
}

//==============================================================================
void PresetBrowser::columnSelectionChanged (int columnIndex, int, const juce::File& file, bool)
{
    if (columnIndex == -1)
    {
        selectedBank = selectedCategory = juce::File();
        loadedPresetIndex = 0;

        if (file != juce::File())
        {
            if (rootFolder.isAChildOf (file))
                return;

            // A row of the expansion column stands for the root folder of a pack, and the presets
            // lie in a subfolder of it. The loop below finds the pack by comparing root folders;
            // without a match selectedExpansion stays null.
            rootFolder = file.getChildFile ("UserPresets");
            selectedExpansion = nullptr;

            if (auto* h = getExpansionHandler())
                for (int i = 0; i < h->getNumExpansions(); ++i)
                    if (h->getExpansion (i)->getRootFolder() == file)
                        selectedExpansion = h->getExpansion (i);
        }
        else
        {
            rootFolder = defaultRootFolder;
            selectedExpansion = nullptr;
        }

        if (expansionColumn != nullptr)
            expansionColumn->repaint();

        // The models keep the root themselves, so they get the new one before the columns are
        // pointed at folders.
        for (auto* c : { bankColumn.get(), categoryColumn.get(), presetColumn.get() })
        {
            c->getModel().totalRoot = rootFolder;
            c->getModel().recursive = false;
        }

        bankColumn->showFolder (rootFolder);
        // Nothing is chosen under the new root yet, so the columns to the right are emptied. The
        // scan comes after this on purpose: with a single column it puts the preset column back on
        // the root.
        categoryColumn->showFolder ({});
        presetColumn->showFolder ({});
        collectAllPresets();
        return;
    }

    if (columnIndex == 0)
    {
        selectedBank = file;

        // With three columns a bank holds categories, and the presets stay empty until one is
        // picked. With fewer columns the bank holds the preset files directly, so they are listed
        // at once and the loaded one is marked.
        if (numColumns == 3)
        {
            categoryColumn->showFolder (selectedBank);
            selectedCategory = juce::File();
            presetColumn->showFolder ({});
        }
        else
        {
            presetColumn->showFolder (selectedBank);
            presetColumn->selectFile (getMainController()->getUserPresetHandler().getCurrentlyLoadedFile(), juce::dontSendNotification);
            presetColumn->updateEditButtons (false);
        }

        bankColumn->updateEditButtons (false);
        notesEditor->setText ({}, juce::dontSendNotification);
    }
    else if (columnIndex == 1)
    {
        selectedCategory = file;
        presetColumn->showFolder (selectedCategory);
        presetColumn->selectFile (getMainController()->getUserPresetHandler().getCurrentlyLoadedFile(), juce::dontSendNotification);
        categoryColumn->updateEditButtons (false);
        presetColumn->updateEditButtons (false);
        notesEditor->setText ({}, juce::dontSendNotification);
    }
    else if (columnIndex == 2)
    {
        // The expansion is switched before the preset is loaded, and synchronously, so that its
        // listeners have finished when the load begins.
        if (auto* h = getExpansionHandler(); h != nullptr && h->getCurrentExpansion() != selectedExpansion.get())
            h->setCurrentExpansion (selectedExpansion.get(), juce::sendNotificationSync);

        if (file.existsAsFile())
        {
            getMainController()->getUserPresetHandler().loadUserPresetFromBrowser (file);

            // labelTextChanged() writes edited notes to the file at this index, so it has to
            // follow each load.
            loadedPresetIndex = presetFiles.indexOf (file);
            notesEditor->setText (pbf::readNotesFromPresetFile (file), juce::dontSendNotification);
        }

        bankColumn->repaint();
        categoryColumn->repaint();
        presetColumn->updateEditButtons (false);
    }
}

void PresetBrowser::renameColumnEntry (int columnIndex, int rowIndex, const juce::String& newName)
{
    // The name is checked again without a message, for callers that didn't go through
    // checkNameOrTell(). The folder branches below also do nothing if a folder of the new name
    // exists, so two folders are never merged.
    if (newName.isEmpty() || pbf::checkName (newName).failed())
        return;

    if (columnIndex == 0 && numColumns >= 2)
    {
        const auto target = selectedBank.getSiblingFile (newName);

        if (target.isDirectory() || ! selectedBank.isDirectory())
            return;

        selectedBank.moveFileTo (target);
        categoryColumn->showFolder ({});
        presetColumn->showFolder ({});
        collectAllPresets();
    }
    else if (columnIndex == 1 && numColumns == 3)
    {
        // The category is taken from the row, unlike the bank above, which is the one selected
        // last. An invalid bank gives an empty file, and the check below stops there.
        selectedCategory = selectedBank.isDirectory() ? categoryColumn->getModel().getEntry (rowIndex) : juce::File();

        if (! selectedCategory.isDirectory())
            return;

        const auto target = selectedCategory.getSiblingFile (newName);

        if (target.isDirectory())
            return;

        selectedCategory.moveFileTo (target);
        categoryColumn->showFolder (selectedBank);
        presetColumn->showFolder (target);
        collectAllPresets();
    }
    else if (columnIndex == 2)
    {
        // Renames the loaded file and ignores rowIndex; a click on a preset row loads that preset,
        // so the loaded file stands for the row.
        const auto current = getMainController()->getUserPresetHandler().getCurrentlyLoadedFile();
        const auto shown = numColumns == 1 ? rootFolder : (numColumns == 2 ? selectedBank : selectedCategory);

        if (! current.existsAsFile())
            return;

        // The user types the name without extension: "Lead" becomes "Lead.preset" in the same
        // folder. If that file exists, nothing is moved here and the dialog asks whether to
        // replace it.
        const auto target = current.getSiblingFile (newName + ".preset");

        if (target.existsAsFile())
        {
            editDialog->askReplace (current, target);
            return;
        }

        current.moveFileTo (target);
        presetColumn->showFolder (shown);
        collectAllPresets();
        revealLoadedPreset();
    }
}

void PresetBrowser::deleteColumnEntry (int columnIndex, const juce::File& file)
{
    // Only what the columns list may go: never anything outside the root.
    if (! file.isAChildOf (rootFolder))
        return;

    // isAChildOf() is also false for the root itself, so the root can't be deleted either. Bank
    // and category are removed with all their contents, and the columns to their right are emptied
    // because their folder is gone.
    if (columnIndex == 0 && numColumns >= 2)
    {
        file.deleteRecursively();
        bankColumn->showFolder (rootFolder);
        categoryColumn->showFolder ({});
        presetColumn->showFolder ({});
    }
    else if (columnIndex == 1 && numColumns == 3)
    {
        file.deleteRecursively();
        categoryColumn->showFolder (selectedBank);
        presetColumn->showFolder ({});
    }
    else if (columnIndex == 2)
    {
        file.deleteFile();
        presetColumn->showFolder (numColumns == 1 ? rootFolder : (numColumns == 2 ? selectedBank : selectedCategory));
    }

    collectAllPresets();
}

void PresetBrowser::expansionPackLoaded (Expansion* e)
{
    // With an expansion column a loaded pack acts like a click on its row. With no pack or no such
    // column the browser goes back to its default root.
    if (e != nullptr && expansionColumn != nullptr)
        columnSelectionChanged (-1, -1, e->getRootFolder(), false);
    else
        columnSelectionChanged (-1, -1, {}, false);
}

void PresetBrowser::expansionPackCreated (Expansion*)
{
    if (expansionColumn != nullptr)
        expansionColumn->refreshLook();
}

void PresetBrowser::selectedTagsChanged (const juce::StringArray& tags)
{
    selectedTags = tags;
    // One active filter out of tags, search text and favorites is enough for the flat list; bank
    // and category columns come back only when all three are off.
    flatResultMode = ! (tags.isEmpty() && searchWildcard == "*") || favoritesToggle->getToggleState();
    resized();
}

void PresetBrowser::labelTextChanged (juce::Label* label)
{
    // The notes and the search field share this callback, and the pointer tells them apart. Notes
    // go straight into the loaded preset's file; without a valid index they are not stored.
    if (label == notesEditor.get())
    {
        if (juce::isPositiveAndBelow (loadedPresetIndex, presetFiles.size()))
            tellNotWritten (pbf::writeNotesToPresetFile (presetFiles[loadedPresetIndex], notesEditor->getText()));

        return;
    }

    const auto text = label->getText();

    if (! selectedTags.isEmpty())
        flatResultMode = true;
    else
        flatResultMode = text.isNotEmpty() || favoritesToggle->getToggleState();

    // Typing "pad" gives "*pad*", which matches the text anywhere in a name, and an empty field
    // gives "*". updateFavoritesToggle() and selectedTagsChanged() compare with exactly "*" to see
    // whether a search is active.
    searchWildcard = text.isEmpty() ? juce::String ("*") : "*" + text + "*";

    if (! flatResultMode)
        searchWildcard = "*";

    resized();
}

} // namespace taiv
