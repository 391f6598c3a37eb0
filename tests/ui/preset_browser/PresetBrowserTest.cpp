/*
 * Runs a preset browser, built over a temporary folder of banks, categories and presets, through
 * its public members and checks what it lists, draws, asks and leaves on disk. A fixture writes
 * the preset files, then hands out browsers whose columns are driven from left to right: picking a
 * bank fills the categories, picking a category fills the presets, picking a preset loads it.
 * Posted clicks and dialogs take effect when pumpMessages runs, so expectations about them come
 * after it. Answers to dialogs are queued before the action that asks, and the dialogs asked are
 * read back from the fixture. Later groups cover the floating tile panel, missing folders, the
 * expansion column and the label used for text entry.
 */
#include "tests/core/presets/PresetFixture.h"

#include "controller/PresetBrowserFiles.h"
#include "core/platform/Platform.h"
#include "pools/Expansion.h"
#include "pools/ExpansionHandler.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/FakeOpener.h"
#include "tests/support/ForeignNames.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/preset_browser/PresetBrowserPanel.h"

namespace taiv::test
{
namespace
{
namespace pbf = PresetBrowserFiles;
using Kind = PresetBrowser::ModalWindow::ActionKind;

/** A controller with a private "User Presets" tree of two banks. */
struct BrowserFixture : public PresetFixture
{
    // Gives three presets that count, in two banks, and two files that must stay out of the
    // listings. Several tests depend on this exact tree, for example on "3 presets" in the export
    // message and on Keys/Soft holding a single preset.
    BrowserFixture()
    {
        padFile = writePreset ("Keys/Soft/Warm Pad.preset", " Tags=\"Warm;Pad\" Notes=\"soft one\"");
        leadFile = writePreset ("Keys/Hard/Lead.preset");
        bassFile = writePreset ("Bass/Deep/Sub.preset", " Tags=\"Dark\"");
        // The leading dot and the upper-case extension are the two reasons for refusal checked
        // later. If either file were listed, getPresetFiles() would return more than 3.
        writePreset ("Bass/Deep/.hidden.preset");
        writePreset ("Bass/Deep/caps.PRESET");
    }

    // Pastes extra unescaped into the root element, so it needs its own leading space: "
    // Tags=\"Dark\"" gives <Preset Version="1.0.0" Tags="Dark">. The body never contains the word
    // "Knob", which lets tests tell this text from a file that the browser has saved over it.
    juce::File writePreset (const juce::String& path, const juce::String& extra = {})
    {
        auto f = folder.get().getChildFile (path);
        // Bank and category folders must exist before the text is written, as writing a file does
        // not make its missing parents.
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset Version=\"1.0.0\"" + extra
                           + "><Content Processor=\"Interface\"/></Preset>\n");
        return f;
    }

    // Sets the same three colours that the panel test expects as the panel's defaults. The browser
    // is given the address of mc, so it must be destroyed before the fixture; tests get this by
    // declaring it after the fixture.
    std::unique_ptr<PresetBrowser> makeBrowser()
    {
        auto b = std::make_unique<PresetBrowser> (&mc);
        PresetBrowser::Options o;
        o.highlightColour = juce::Colour (0xff90ffb1);
        o.backgroundColour = juce::Colour (0xf7000000);
        o.textColour = juce::Colours::white;
        b->applyOptions (o);
        return b;
    }

    // Returns the names in the order of the model, so comparisons check sorting as well as
    // content. A name that starts with its sole dot has no extension for JUCE: "Warm Pad.preset"
    // becomes "Warm Pad", while ".Hidden" stays whole.
    static juce::StringArray names (PresetBrowserColumn& c)
    {
        juce::StringArray result;

        for (const auto& f : c.getModel().entries)
            result.add (f.getFileNameWithoutExtension());

        return result;
    }

    // These are paths, not open files, so they remain usable after a test deletes or replaces what
    // they name.
    juce::File padFile, leadFile, bassFile;
};

TEST (PresetBrowser, BuildsItsChildrenInOrderAt810By500)
{
    BrowserFixture f;
    auto b = f.makeBrowser();

    EXPECT_EQ (b->getName(), "Preset Browser");
    EXPECT_EQ (b->getBounds(), juce::Rectangle<int> (0, 0, 810, 500));

    // Child 0 is the rearmost in JUCE, so this list runs from back to front. A child added to the
    // browser needs its place here, or the count check stops the test before the loop.
    const juce::Component* expected[] = { b->bankColumn.get(), b->categoryColumn.get(), b->presetColumn.get(),
                                          b->searchField.get(), b->closeButton.get(), b->notesEditor.get(),
                                          b->tagBar.get(), b->favoritesToggle.get(), b->saveButton.get(),
                                          b->moreButton.get(), b->editDialog.get() };

    // The dialog is always on top, so JUCE keeps it in front of the buttons made after it.
    ASSERT_EQ (b->getNumChildComponents(), (int) std::size (expected));

    for (int i = 0; i < b->getNumChildComponents(); ++i)
        EXPECT_EQ (b->getChildComponent (i), expected[i]) << i;

    EXPECT_FALSE (b->closeButton->isVisible());
    EXPECT_FALSE (b->editDialog->isVisible());
    EXPECT_EQ (b->closeButton->getName(), "Close");
    EXPECT_EQ (b->favoritesToggle->getName(), "Show Favorites");

    // Top row: Save at the right, More at x 3, star, then the search field.
    EXPECT_EQ (b->saveButton->getBounds(), juce::Rectangle<int> (707, 6, 100, 30));
    EXPECT_EQ (b->moreButton->getBounds(), juce::Rectangle<int> (3, 6, 100, 30));
    EXPECT_EQ (b->favoritesToggle->getBounds(), juce::Rectangle<int> (103, 6, 30, 30));
    // The star ends at 103 + 30 = 133, and the field starts 10 further on. It fills the rest up to
    // the Save button: 143 + 564 = 707.
    EXPECT_EQ (b->searchField->getBounds(), juce::Rectangle<int> (143, 6, 564, 30));

    // Notes under the band; no tags set, so no tag bar height; three equal columns.
    EXPECT_EQ (b->notesEditor->getBounds(), juce::Rectangle<int> (6, 45, 798, 30));
    // Three columns share 810, so 270 each, with 2 off either side: 270 - 4 = 266 wide, at x 2,
    // 272 and 542. They end at 82 + 413 = 495, which leaves 5 below.
    EXPECT_EQ (b->bankColumn->getBounds(), juce::Rectangle<int> (2, 82, 266, 413));
    EXPECT_EQ (b->categoryColumn->getBounds(), juce::Rectangle<int> (272, 82, 266, 413));
    EXPECT_EQ (b->presetColumn->getBounds(), juce::Rectangle<int> (542, 82, 266, 413));

    // The notes label's background with the default highlight colour.
    PresetBrowser plain (&f.mc);
    // This browser never gets applyOptions, so its label shows the default highlight and not the
    // colour that makeBrowser sets.
    plain.notesEditor->refreshLook();
    EXPECT_EQ (plain.notesEditor->findColour (juce::Label::backgroundColourId), juce::Colour (0x1affa8a8));
}

TEST (PresetBrowser, ColumnsListBanksCategoriesAndPresets)
{
    BrowserFixture f;
    auto b = f.makeBrowser();

    EXPECT_EQ (BrowserFixture::names (*b->bankColumn), juce::StringArray ({ "Bass", "Keys" }));
    EXPECT_EQ (b->categoryColumn->getEmptyText(), "Select a Bank");

    // Hidden folders are still banks; the 4000 ms refresh finds new ones.
    f.folder.get().getChildFile (".Hidden").createDirectory();
    EXPECT_EQ (b->bankColumn->getModel().entries.size(), 2) << "the listing is kept until a refresh";
    // Called by hand so that the test need not wait for the timer.
    b->bankColumn->refreshList();
    EXPECT_EQ (BrowserFixture::names (*b->bankColumn), juce::StringArray ({ ".Hidden", "Bass", "Keys" }));
    EXPECT_EQ (b->getPresetFiles().size(), 3) << "dot files and .PRESET are never presets";

    // The notification is what makes this act like a click: the next column lists the chosen
    // folder in response. Columns have to be picked from left to right, as each listing depends on
    // the pick before it.
    b->bankColumn->selectFile (f.folder.get().getChildFile ("Keys"), juce::sendNotification);
    EXPECT_EQ (BrowserFixture::names (*b->categoryColumn), juce::StringArray ({ "Hard", "Soft" }));

    b->categoryColumn->selectFile (f.folder.get().getChildFile ("Keys/Soft"), juce::sendNotification);
    EXPECT_EQ (BrowserFixture::names (*b->presetColumn), juce::StringArray ({ "Warm Pad" }));

    // A click on the preset loads it and shows its notes.
    b->presetColumn->selectFile (f.padFile, juce::sendNotification);
    EXPECT_EQ (f.presets().getCurrentlyLoadedFile(), f.padFile);
    EXPECT_EQ (b->notesEditor->getText(), "soft one");

    // An empty category asks for a preset.
    f.folder.get().getChildFile ("Keys/Empty").createDirectory();
    // The category was made after the column had listed its folder, so the column must list again
    // before the new entry can be picked.
    b->categoryColumn->refreshList();
    b->categoryColumn->selectFile (f.folder.get().getChildFile ("Keys/Empty"), juce::sendNotification);
    EXPECT_EQ (b->presetColumn->getEmptyText(), "Add a Preset");
}

// Presets copied from an older system may carry Latin-1 names, their bank and
// category too: the columns list each, a click loads it, and the browser
// draws them. Listing them wrote past the text of each name.
TEST (PresetBrowser, ColumnsListPresetsWhoseNamesAreNoUtf8AndAClickLoadsThem)
{
    // In this style the child process starts the test program afresh and runs this test again up
    // to EXPECT_EXIT, instead of carrying on from a fork of a process that may have threads. The
    // fixture and the files below are thus made in the child as well.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    BrowserFixture f;
    const auto bank = makeFolderNamed (f.folder.get(), "Caf\xe9");
    // The literal is split because a hex escape takes every hex digit that follows: "\xfcance"
    // would read "fca" as one number. Split, the byte is 0xfc and "ance" follows as text.
    const auto category = makeFolderNamed (bank, "N\xfc" "ance");
    const auto names = namesThatAreNoUtf8 (".preset");
    // Stops here on failure, since the files below are written into this folder.
    ASSERT_NE (category, juce::File());

    for (const auto& name : names)
        ASSERT_TRUE (writeFileNamed (category, name, "<Preset Version=\"1.0.0\"><Content Processor=\"Interface\"/></Preset>"));

    // The block runs in a child process, and its exit code is what comes back. Results are
    // therefore gathered in ok, and code 0 means that all of them held; a crash ends the child by
    // a signal and fails the test too. The expected count is the fixture's 3 presets plus the ones
    // written here. _Exit leaves at once, without running the destructors of the browser or the
    // fixture.
    EXPECT_EXIT (
        {
            auto b = f.makeBrowser();
            b->bankColumn->refreshList();
            bool ok = b->bankColumn->getModel().entries.contains (bank) && b->getPresetFiles().size() == 3 + (int) names.size();

            b->bankColumn->selectFile (bank, juce::sendNotification);
            ok = ok && b->categoryColumn->getModel().entries == juce::Array<juce::File> ({ category });
            b->categoryColumn->selectFile (category, juce::sendNotification);
            ok = ok && areTheFilesNamed (b->presetColumn->getModel().entries, category, names);

            // A click lists the column again.
            const auto presets = b->presetColumn->getModel().entries;

            for (const auto& preset : presets)
            {
                // The loop walks a copy of the entries, so a new listing made by the click cannot
                // invalidate the iteration.
                b->presetColumn->selectFile (preset, juce::sendNotification);
                ok = ok && f.presets().getCurrentlyLoadedFile() == preset;
                }

            juce::Image image (juce::Image::ARGB, 810, 500, true);
            juce::Graphics g (image);
            b->paintEntireComponent (g, true);
            std::_Exit (ok ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (PresetBrowser, SearchIsFlatOverFullPathsIgnoringCase)
{
    BrowserFixture f;
    auto b = f.makeBrowser();
    auto& label = b->searchField->inputLabel;

    // The synchronous notification runs the search before setText returns, so no messages need
    // pumping here. Neither preset has "keys" in its own name; both match through the bank folder
    // "Keys" in their path.
    label.setText ("keys", juce::sendNotificationSync);
    EXPECT_TRUE (b->isInFlatResultMode());
    EXPECT_EQ (b->getSearchWildcard(), "*keys*");
    EXPECT_FALSE (b->bankColumn->isVisible());
    EXPECT_FALSE (b->categoryColumn->isVisible());
    EXPECT_EQ (BrowserFixture::names (*b->presetColumn), juce::StringArray ({ "Lead", "Warm Pad" }));
    // With the bank and category columns hidden, the preset column moves from x 542 to the left
    // edge.
    EXPECT_EQ (b->presetColumn->getBounds().getX(), 5);

    label.setText ("nothing matches", juce::sendNotificationSync);
    EXPECT_EQ (b->presetColumn->getEmptyText(), "No results");

    // An empty search ends the flat list, and the wildcard falls back to "*" rather than "**".
    label.setText ({}, juce::sendNotificationSync);
    EXPECT_FALSE (b->isInFlatResultMode());
    EXPECT_EQ (b->getSearchWildcard(), "*");
    EXPECT_TRUE (b->bankColumn->isVisible());
}

TEST (PresetBrowser, FavoritesFilterAndStarsShareTheDatabase)
{
    BrowserFixture f;
    auto b = f.makeBrowser();

    // Starred before the filter goes on, so that the filtered list has one row to work with.
    b->getFavoriteDatabase().setFavorite (f.padFile, true);
    // Calling the handler directly skips the button's own click, so the toggle state checked next
    // was changed by the handler itself.
    b->buttonClicked (b->favoritesToggle.get());
    EXPECT_TRUE (b->favoritesToggle->getToggleState());
    EXPECT_TRUE (b->isInFlatResultMode());
    EXPECT_EQ (BrowserFixture::names (*b->presetColumn), juce::StringArray ({ "Warm Pad" }));

    // The star of that row turns it off; the row leaves the list.
    auto& model = b->presetColumn->getModel();
    // Passing no existing component asks the model for a new one, and the caller owns it under
    // JUCE's list box contract. Holding it here also keeps the overlay valid after its row has
    // left the list.
    std::unique_ptr<juce::Component> row (model.refreshComponentForRow (0, false, nullptr));
    auto* overlay = dynamic_cast<PresetBrowserColumn::ColumnListModel::FavoriteOverlay*> (row.get());
    ASSERT_NE (overlay, nullptr);
    EXPECT_TRUE (overlay->button.getToggleState());
    // triggerClick posts the click as a message, so nothing has happened until pumpMessages has
    // run.
    overlay->button.triggerClick();
    pumpMessages();
    EXPECT_FALSE (b->getFavoriteDatabase().isFavorite (f.padFile));
    EXPECT_EQ (model.entries.size(), 0);
    EXPECT_EQ (b->presetColumn->getEmptyText(), "No results");

    // Written soon, and at the latest when the browser goes.
    EXPECT_TRUE (b->getFavoriteDatabase().hasPendingWrite());
    // Destroying the browser writes what is still pending, so the file can be read right after
    // this line without waiting.
    b = nullptr;
    // The key is built from the path below the root: "Keys/Soft/Warm Pad.preset" becomes
    // "Keys_Soft_WarmPad", with slashes turned into underscores and the space and extension
    // dropped.
    const auto db = juce::JSON::parse (f.folder.get().getChildFile ("db.json"));
    EXPECT_FALSE ((bool) db["Keys_Soft_WarmPad"]["Favorite"]);
}

// A star pressed on a favourites list the engine cannot read tells why, and
// the list stays on disk as it was when the browser goes.
TEST (PresetBrowser, AStarOnAListThatCannotBeReadTellsWhy)
{
    BrowserFixture f;
    const auto dbFile = f.folder.get().getChildFile ("db.json");
    // The literal true lacks its last letter, so the JSON parser fails inside the value. The text
    // sits on one line and the value starts at its 36th character, which is where the "1:36" in
    // the expected message comes from.
    const juce::String broken ("{\"Keys_Soft_WarmPad\": {\"Favorite\": tru}}");
    ASSERT_TRUE (dbFile.replaceWithText (broken));
    // The broken file has to be in place before the browser that uses it exists.
    auto b = f.makeBrowser();
    b->bankColumn->selectFile (f.folder.get().getChildFile ("Keys"), juce::sendNotification);
    b->categoryColumn->selectFile (f.folder.get().getChildFile ("Keys/Soft"), juce::sendNotification);

    auto& model = b->presetColumn->getModel();
    const auto row = model.entries.indexOf (f.padFile);
    ASSERT_GE (row, 0);
    std::unique_ptr<juce::Component> component (model.refreshComponentForRow (row, false, nullptr));
    auto* overlay = dynamic_cast<PresetBrowserColumn::ColumnListModel::FavoriteOverlay*> (component.get());
    ASSERT_NE (overlay, nullptr);

    // Compared as a difference, so dialogs asked while the browser was set up do not affect the
    // check.
    const auto before = f.dialogs->asked.size();
    overlay->button.triggerClick();
    pumpMessages();

    ASSERT_EQ (f.dialogs->asked.size(), before + 1);
    EXPECT_EQ (f.dialogs->asked.back().title, "Favorites");
    EXPECT_TRUE (f.dialogs->asked.back().message.startsWith (dbFile.getFullPathName().quoted() + ": 1:36: error: Syntax error"))
        << f.dialogs->asked.back().message;
    // The refused press must leave the database and the button in agreement: neither shows the
    // preset as a favourite.
    EXPECT_FALSE (b->getFavoriteDatabase().isFavorite (f.padFile));
    EXPECT_FALSE (overlay->button.getToggleState());

    b = nullptr;
    // The browser writes pending changes when it goes, and that write must not replace a file it
    // could not read. The user can still repair the text by hand.
    EXPECT_EQ (dbFile.loadFileAsString(), broken);
}

TEST (PresetBrowser, TagBarFiltersAndEditsTheLoadedPreset)
{
    BrowserFixture f;
    // The semicolon separates tags in the preset file, as in Tags="Warm;Pad", so a tag that held
    // one would read back as two. The list and the loaded preset are both set before the browser
    // is made.
    f.presets().setTagList ({ "Warm", "Pad", "Dark", "Bad;Name" });
    f.presets().setCurrentlyLoadedFile (f.padFile);
    auto b = f.makeBrowser();
    auto& tags = *b->tagBar;

    ASSERT_EQ (tags.getNumTags(), 3) << "a name with ';' is refused";
    // Tags 0 and 1 are active because the loaded preset carries them; "Dark" belongs to the bass
    // preset.
    EXPECT_TRUE (tags.getTag (0)->active);
    EXPECT_FALSE (tags.getTag (2)->active);
    EXPECT_TRUE (tags.editButton.isVisible());

    // Layout: "Edit Tags" at (W - w + 3, 3, w - 6, H - 6) with w = min(W, 80).
    EXPECT_EQ (tags.getHeight(), 30);
    // With W of at least 80, w is 80: x is W - 80 + 3 = W - 77, the width 80 - 6 = 74 and the
    // height 30 - 6 = 24.
    EXPECT_EQ (tags.editButton.getBounds(), juce::Rectangle<int> (tags.getWidth() - 77, 3, 74, 24));

    // Filter: "Dark" leaves only the bass.
    tags.getTag (2)->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f,
                                                  0.0f, 0.0f, 0.0f, tags.getTag (2), tags.getTag (2), juce::Time(), {},
                                                  juce::Time(), 1, false));
    EXPECT_TRUE (b->isInFlatResultMode());
    EXPECT_EQ (BrowserFixture::names (*b->presetColumn), juce::StringArray ({ "Sub" }));

    // Edit mode: a click adds "Dark" to the loaded preset's file.
    tags.buttonClicked (&tags.editButton);
    EXPECT_TRUE (tags.isEditMode());
    EXPECT_TRUE (tags.isBlinking());
    // The same click as before, but edit mode gives it another meaning: it changes the tags in the
    // file of the loaded preset, where outside edit mode it sets the filter. The new tag goes to
    // the end of the list.
    tags.getTag (2)->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f,
                                                  0.0f, 0.0f, 0.0f, tags.getTag (2), tags.getTag (2), juce::Time(), {},
                                                  juce::Time(), 1, false));
    EXPECT_EQ (pbf::readTagsFromPresetFile (f.padFile), juce::StringArray ({ "Warm", "Pad", "Dark" }));

    tags.buttonClicked (&tags.editButton);
    // Leaving edit mode must clear the blink phase as well as stop the blinking, or the tags could
    // be left drawn in their lit state.
    EXPECT_FALSE (tags.getBlinkState());
    EXPECT_FALSE (tags.isBlinking());
}

TEST (PresetBrowser, EditDialogAddsRenamesDeletesAndRefusesHostileNames)
{
    BrowserFixture f;
    auto b = f.makeBrowser();
    auto& dialog = *b->editDialog;
    const auto keys = f.folder.get().getChildFile ("Keys");

    // The column dialogs act below the current selection, so the bank must be picked before a
    // category can be added to it.
    b->bankColumn->selectFile (keys, juce::sendNotification);

    // Add a category.
    dialog.pushAction (Kind::AddNew, "New Directory", 1, -1);
    // The third argument of pushAction is the column: 1 gives "Category" in the title, and 2 gives
    // "User Preset" in a later test. The -1 is the row, as adding concerns no existing entry.
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.getTitleText(), "Add new Category");
    EXPECT_EQ (dialog.getMessageText(), "Enter the name");
    // The field is centred in the 810 by 500 browser: (810 - 300) / 2 = 255 across, and its middle
    // is at 235 + 15 = 250.
    EXPECT_EQ (dialog.nameEditor.getBounds(), juce::Rectangle<int> (255, 235, 300, 30));
    dialog.nameEditor.setText ("Pads", juce::dontSendNotification);
    dialog.okButton.triggerClick();
    pumpMessages();
    EXPECT_TRUE (keys.getChildFile ("Pads").isDirectory());
    EXPECT_FALSE (dialog.isVisible());

    // Hostile names: a message, and nothing on disk.
    for (const char* name : { "../Escape", "a/b", ".hidden", "" })
    {
        // "../Escape" would climb out of the bank, "a/b" would name a folder inside another,
        // ".hidden" would be a dot folder and the empty name would stand for the bank itself. The
        // number of dialogs is noted for each name, so a message left from the previous round
        // cannot pass for a new one.
        const auto before = f.dialogs->asked.size();
        dialog.pushAction (Kind::AddNew, "New Directory", 1, -1);
        dialog.nameEditor.setText (name, juce::dontSendNotification);
        dialog.okButton.triggerClick();
        pumpMessages();
        ASSERT_EQ (f.dialogs->asked.size(), before + 1) << name;
        EXPECT_EQ (f.dialogs->asked.back().title, "Invalid name");
    }

    // Looked for in the root folder, because that is where "../Escape" leads when resolved from
    // the bank "Keys".
    EXPECT_FALSE (f.folder.get().getChildFile ("Escape").exists());
    EXPECT_FALSE (keys.getChildFile (".hidden").exists());

    // Rename onto an existing category changes nothing; onto a free name moves it.
    b->categoryColumn->refreshList();
    // The row is looked up after the column has listed "Pads". It serves both renames below: the
    // first one changes nothing, so the row still means the same folder for the second.
    const auto row = b->categoryColumn->getModel().entries.indexOf (keys.getChildFile ("Pads"));
    b->renameColumnEntry (1, row, "Hard");
    EXPECT_TRUE (keys.getChildFile ("Pads").isDirectory());
    b->renameColumnEntry (1, row, "Strings");
    EXPECT_TRUE (keys.getChildFile ("Strings").isDirectory());

    // Delete asks first; Escape drops the action, then Return runs it.
    dialog.askDelete (1, keys.getChildFile ("Strings"));
    EXPECT_EQ (dialog.getTitleText(), "Delete Category");
    EXPECT_EQ (dialog.getMessageText(), "Are you sure you want to delete the file Strings?");
    dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessages();
    EXPECT_TRUE (keys.getChildFile ("Strings").isDirectory());
    // Asked again because Escape dropped the first action; without this, Return would have nothing
    // to run.
    dialog.askDelete (1, keys.getChildFile ("Strings"));
    dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages();
    EXPECT_FALSE (keys.getChildFile ("Strings").exists());
}

TEST (PresetBrowser, ReplaceKeepsNotesAndTagsAndCancelRemovesTheTemporaryFile)
{
    BrowserFixture f;
    auto b = f.makeBrowser();
    auto& dialog = *b->editDialog;

    // "Save Preset" without a loaded preset does nothing.
    b->buttonClicked (b->saveButton.get());
    // Pumped before checking that nothing is pending, as a dialog pushed by a message would not
    // show up sooner.
    pumpMessages();
    EXPECT_EQ (dialog.getNumPendingActions(), 0);

    f.presets().setCurrentlyLoadedFile (f.padFile);
    b->buttonClicked (b->saveButton.get());
    pumpMessages();
    // The current state is saved under this name first, beside the target, while the question is
    // open. The old preset stays intact until OK, and both answers must leave no such file behind.
    const auto temp = f.padFile.getSiblingFile ("tempFileBeforeMove.preset");
    ASSERT_EQ (dialog.getNumPendingActions(), 1);
    EXPECT_TRUE (temp.existsAsFile());
    // The trailing space belongs to the title, and the comparison is exact.
    EXPECT_EQ (dialog.getTitleText(), "Replace ");
    EXPECT_EQ (dialog.getMessageText(), "Are you sure you want to replace the file Warm Pad?");

    dialog.cancelButton.triggerClick();
    pumpMessages();
    EXPECT_FALSE (temp.exists());
    EXPECT_EQ (pbf::readNotesFromPresetFile (f.padFile), "soft one");

    b->buttonClicked (b->saveButton.get());
    pumpMessages();
    dialog.okButton.triggerClick();
    pumpMessages();
    EXPECT_FALSE (temp.exists());
    // Notes and tags live in the file that is being replaced, so they have to be carried over from
    // it into the new one. The word "Knob" checked below shows that the rest did change.
    EXPECT_EQ (pbf::readNotesFromPresetFile (f.padFile), "soft one");
    EXPECT_EQ (pbf::readTagsFromPresetFile (f.padFile), juce::StringArray ({ "Warm", "Pad" }));
    EXPECT_TRUE (f.padFile.loadFileAsString().contains ("Knob")) << "the current state was written";
}

TEST (PresetBrowser, MoreMenuNamesItsTargetAndExchangesThroughTheClipboard)
{
    BrowserFixture f;
    auto b = f.makeBrowser();

    // Flattens a menu into one text per entry, with the item's ID in front and "-" for a
    // separator. The IDs are the numbers passed to moreMenuItemChosen, and they do not follow the
    // order of the menu: 4 stands before 3.
    auto itemTexts = [] (const juce::PopupMenu& m)
    {
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            texts.add (it.getItem().isSeparator ? juce::String ("-") : juce::String (it.getItem().itemID) + " " + it.getItem().text);

        return texts;
    };

    EXPECT_EQ (itemTexts (b->createMoreMenu()),
               juce::StringArray ({ "1 Show Preset Folder", "-", "2 Import all presets from Clipboard", "4 Export all presets to Clipboard",
                                    "-", "3 Import all presets from Collection", "5 Export all presets as Collection" }));

    // Picking a category narrows the export from all presets to that folder, and the menu text
    // must name it.
    b->bankColumn->selectFile (f.folder.get().getChildFile ("Keys"), juce::sendNotification);
    b->categoryColumn->selectFile (f.folder.get().getChildFile ("Keys/Soft"), juce::sendNotification);
    EXPECT_TRUE (itemTexts (b->createMoreMenu()).contains ("4 Export presets in Soft to Clipboard"));

    // The menu goes through the dialog service; the headless answer 0 does nothing.
    b->buttonClicked (b->moreButton.get());
    pumpMessages();
    ASSERT_FALSE (f.dialogs->asked.empty());
    EXPECT_EQ (f.dialogs->asked.back().kind, DialogService::Kind::Menu);

    // Without a clipboard the export says so instead of reporting success.
    f.dialogs->answers.push_back (ScriptedDialogAnswerer::ok());
    // The OK queued above answers the question asked before the export. Error is then the last
    // dialog, as no clipboard function has been set yet in this test.
    b->moreMenuItemChosen (4);
    pumpMessages();
    EXPECT_EQ (f.dialogs->asked.back().title, "Error");

    // Export the category to the clipboard.
    juce::String clipboard;
    // Both functions are held globally and refer to the local string, so they have to be taken out
    // again before this test returns.
    platform::setClipboard ([&] (const juce::String& t) { clipboard = t; });
    platform::setClipboardReader ([&] { return clipboard; });

    f.dialogs->answers.push_back (ScriptedDialogAnswerer::ok());
    b->moreMenuItemChosen (4);
    pumpMessages();
    EXPECT_TRUE (clipboard.startsWith ("[START_PRESETS]"));
    // Keys/Soft holds one preset, so a count of 1 shows that the selected category was exported
    // and not the whole tree.
    EXPECT_EQ (f.dialogs->asked.back().message, "1 presets were compressed and stored to the clipboard");

    // Import it into "Bass/Deep": OK, keep old ones.
    b->bankColumn->selectFile (f.folder.get().getChildFile ("Bass"), juce::sendNotification);
    b->categoryColumn->selectFile (f.folder.get().getChildFile ("Bass/Deep"), juce::sendNotification);
    // The answers are used in the order they are queued: the OK starts the import and the cancel
    // answers the question about the old presets.
    f.dialogs->answers.push_back (ScriptedDialogAnswerer::ok());
    f.dialogs->answers.push_back (ScriptedDialogAnswerer::cancel());
    b->moreMenuItemChosen (2);
    pumpMessages();
    EXPECT_EQ (f.dialogs->asked.back().title, "Successful");
    EXPECT_EQ (f.dialogs->asked.back().message, "1 presets were imported from the collection");
    EXPECT_TRUE (f.folder.get().getChildFile ("Bass/Deep/Warm Pad.preset").existsAsFile());

    // A trailing line break is no preset data.
    clipboard << "\n";
    b->moreMenuItemChosen (2);
    pumpMessages();
    EXPECT_EQ (f.dialogs->asked.back().title, "No preset data found in clipboard");

    // Both markers are present, so this text gets past the search for preset data and fails at its
    // content, which has a message of its own.
    clipboard = "[START_PRESETS]nodot[END_PRESETS]";
    b->moreMenuItemChosen (2);
    pumpMessages();
    EXPECT_EQ (f.dialogs->asked.back().title, "Preset Data is corrupt");

    // Empties both functions, so that no later test calls a lambda whose string has gone out of
    // scope.
    platform::setClipboard ({});
    platform::setClipboardReader ({});
}

// "Show Preset Folder" opens the folder through the system's opener as its
// exact bytes, whatever its name: JUCE's opener pasted it into a shell
// command, which ran what a name holds.
TEST (PresetBrowser, ShowPresetFolderOpensTheFolderAsItsBytesAndRunsNothing)
{
    BrowserFixture f;
    FakeOpener opener;
    // The name has spaces, a "$5" and a command substitution. A shell would split it, replace "$5"
    // and run the echo, which would leave the file "ran-by-the-name" as a trace.
    const auto root = makeFolderNamed (opener.getFolder(), "User $5 Presets $(echo ran >ran-by-the-name)");
    ASSERT_TRUE (root.isDirectory());
    // Set before the browser is made, which takes its root from here; the ASSERT below confirms
    // it.
    f.presets().setPresetFolder (root);

    auto b = f.makeBrowser();
    ASSERT_EQ (b->getRootFolder(), root);
    b->moreMenuItemChosen (1);
    // Two entries mean that the whole path arrived as a single argument, spaces included. It is
    // compared as bytes, so a change of encoding would show as well. The opener is a separate
    // process, hence the wait.
    EXPECT_EQ (opener.waitForCall(), std::vector<std::string> ({ "xdg-open", bytesOf (root) }));
    EXPECT_FALSE (opener.aCommandRan());
}

TEST (PresetBrowser, CollectionFilesRoundTripThroughTheChooser)
{
    BrowserFixture f;
    auto b = f.makeBrowser();
    PrivateTempFolder out ("taiv_pb_out");

    // The export asks for confirmation first and for the file second, so the answers are queued in
    // that order.
    f.dialogs->answers.push_back (ScriptedDialogAnswerer::ok());
    f.dialogs->answers.push_back (ScriptedDialogAnswerer::ok ({}, out.getChildFile ("all.zip")));
    b->moreMenuItemChosen (5);
    pumpMessages();

    // The chooser answered "all.zip", yet the file is "all.wvo": the browser replaces the
    // extension with its own.
    const auto file = out.getChildFile ("all.wvo");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (f.dialogs->asked.back().message, "3 presets were compressed and stored to " + file.getFullPathName());

    // Removes two of the three presets, so the import has something to restore while "Sub" is
    // still on disk.
    f.folder.get().getChildFile ("Keys").deleteRecursively();
    // Here the order is the other way round from the export: the file comes first, then the two
    // confirmations. The import counts all 3 presets of the collection, including the one that was
    // still there.
    f.dialogs->answers.push_back (ScriptedDialogAnswerer::ok ({}, file));
    f.dialogs->answers.push_back (ScriptedDialogAnswerer::ok());
    f.dialogs->answers.push_back (ScriptedDialogAnswerer::ok());
    b->moreMenuItemChosen (3);
    pumpMessages();
    EXPECT_EQ (f.dialogs->asked.back().message, "3 presets were imported from the collection");
    EXPECT_TRUE (f.padFile.existsAsFile());
}

TEST (PresetBrowser, DrawsIntoAnImage)
{
    BrowserFixture f;
    auto b = f.makeBrowser();

    // The image starts out fully transparent, so the alpha read below comes from the painting. The
    // background colour has alpha 0xf7, and 0xe0 as the limit leaves room for the gradient.
    juce::Image image (juce::Image::ARGB, 810, 500, true);
    {
        juce::Graphics g (image);
        b->paintEntireComponent (g, true);
    }

    // The background gradient covers the corner; the dialog is hidden.
    EXPECT_GT (image.getPixelAt (400, 490).getAlpha(), 0xe0);

    b->editDialog->askDelete (2, f.padFile);
    juce::Image withDialog (juce::Image::ARGB, 810, 500, true);
    {
        juce::Graphics g (withDialog);
        b->paintEntireComponent (g, true);
    }

    // The dialog's box: 0xfa212121 over the centre.
    const auto c = withDialog.getPixelAt (405, 200);
    // The box has alpha 0xfa, so about two percent of what lies under it shows through; the
    // tolerance of 3 allows for that.
    EXPECT_NEAR (c.getRed(), 0x21, 3);
    EXPECT_NEAR (c.getGreen(), 0x21, 3);
}

//==============================================================================
TEST (PresetBrowserPanel, PropertiesDefaultsAndClamping)
{
    BrowserFixture f;
    FloatingTile tile (&f.mc, nullptr);
    // The tile makes its content from the type name, so this also checks that the name
    // "PresetBrowser" leads to this panel.
    ASSERT_TRUE (tile.setContent (juce::JSON::parse ("{\"Type\": \"PresetBrowser\"}")).wasOk());

    auto* panel = dynamic_cast<PresetBrowserPanel*> (tile.getCurrentContent());
    ASSERT_NE (panel, nullptr);
    ASSERT_NE (panel->getBrowser(), nullptr);

    // The valid indices are 0 to 25. The panel's own properties start at 7, which makes 19 of
    // them, and index 26 must give an invalid identifier rather than read past the end.
    EXPECT_EQ (panel->getNumDefaultableProperties(), 26);
    EXPECT_EQ (panel->getDefaultablePropertyId (7).toString(), "ShowFolderButton");
    EXPECT_EQ (panel->getDefaultablePropertyId (25).toString(), "FavoriteButtonBounds");
    EXPECT_FALSE (panel->getDefaultablePropertyId (26).isValid());

    // The same colours that makeBrowser sets by hand, here as the panel's defaults: background,
    // text and highlight.
    EXPECT_EQ (panel->getColourHolder().getColour (0), juce::Colour (0xf7000000));
    EXPECT_EQ (panel->getColourHolder().getColour (1), juce::Colours::white);
    EXPECT_EQ (panel->getColourHolder().getColour (2), juce::Colour (0xff90ffb1));

    // Nothing of the panel's own is written while everything is at its default.
    const auto out = panel->toDynamicObject();

    for (int i = 7; i < 26; ++i)
        EXPECT_FALSE (out.hasProperty (panel->getDefaultablePropertyId (i))) << panel->getDefaultablePropertyId (i).toString();

    // One input for "NumColumns" with the number the browser should end up with.
    struct Case
    {
        int numColumns, expected;
    };

    // The number is limited to 1 to 3: 7 becomes 3, 0 becomes 1 and 2 stays as it is.
    for (const auto c : { Case { 7, 3 }, Case { 0, 1 }, Case { 2, 2 } })
    {
        // The object is reference counted and the var made from it below takes over its lifetime,
        // so there is no delete.
        auto* o = new juce::DynamicObject();
        o->setProperty ("Type", "PresetBrowser");
        o->setProperty ("NumColumns", c.numColumns);
        // This property is a list of four values, so a plain number is not usable for it and the
        // four values must remain.
        o->setProperty ("ColumnRowPadding", 5);
        panel->fromDynamicObject (juce::var (o));
        EXPECT_EQ (panel->getBrowser()->getNumColumns(), c.expected);
        EXPECT_EQ (panel->getOptions().columnRowPadding.size(), 4) << "a non-array leaves the field";
    }

    // Buttons hidden by the options stay hidden after a resize.
    auto* o = new juce::DynamicObject();
    o->setProperty ("ShowSaveButton", false);
    panel->fromDynamicObject (juce::var (o));
    // A resize runs the layout again, and placing the save button there must not make it visible.
    // The cast reaches setSize through the Component base.
    dynamic_cast<juce::Component*> (panel)->setSize (600, 400);
    EXPECT_FALSE (panel->getBrowser()->saveButton->isVisible());
    EXPECT_FALSE ((bool) panel->toDynamicObject()["ShowSaveButton"]);
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

TEST (PresetBrowserEdges, AMissingPresetFolderShowsTheOverlayOnce)
{
    BrowserFixture f;
    const auto missing = f.folder.get().getChildFile ("gone/User Presets");
    // Set before the browser is made and never created on disk, so the browser meets a root that
    // does not exist.
    f.presets().setPresetFolder (missing);

    auto b = f.makeBrowser();
    EXPECT_EQ (f.mc.getOverlayState(), 8);
    const auto firstText = f.mc.getOverlayText();
    EXPECT_TRUE (firstText.contains ("gone"));

    // A second browser leaves the first message standing.
    f.presets().setPresetFolder (f.folder.get().getChildFile ("other/User Presets"));
    // This folder is missing too, so the second browser has its own path to report. The comparison
    // shows that it does not overwrite the text the user is already looking at.
    auto second = f.makeBrowser();
    EXPECT_EQ (f.mc.getOverlayText(), firstText);
    EXPECT_EQ (b->bankColumn->getModel().entries.size(), 0);
}

TEST (PresetBrowserEdges, AddingUnderATakenNameAsksAndCancelLeavesNoTemporaryFile)
{
    BrowserFixture f;
    auto b = f.makeBrowser();
    const auto soft = f.folder.get().getChildFile ("Keys/Soft");

    // A new preset goes into the selected category, so both columns have to be set before the
    // dialog is used.
    b->bankColumn->selectFile (f.folder.get().getChildFile ("Keys"), juce::sendNotification);
    b->categoryColumn->selectFile (soft, juce::sendNotification);

    auto& dialog = *b->editDialog;
    dialog.pushAction (PresetBrowser::ModalWindow::ActionKind::AddNew, "New Preset", 2, -1);
    EXPECT_EQ (dialog.getTitleText(), "Add new User Preset");
    dialog.nameEditor.setText ("Warm Pad", juce::dontSendNotification);
    dialog.okButton.triggerClick();
    pumpMessages();

    // The add action has turned into a question about replacing: one action is pending, not two.
    // The new state already waits in the temporary file, and the taken preset is untouched.
    ASSERT_EQ (dialog.getNumPendingActions(), 1);
    EXPECT_EQ (dialog.getTitleText(), "Replace ");
    EXPECT_TRUE (soft.getChildFile ("tempFileBeforeMove.preset").existsAsFile());

    dialog.cancelButton.triggerClick();
    pumpMessages();
    EXPECT_FALSE (soft.getChildFile ("tempFileBeforeMove.preset").exists());
    EXPECT_FALSE (f.padFile.loadFileAsString().contains ("Knob")) << "the taken preset is unchanged";

    // A free name: written at once, current, listed.
    dialog.pushAction (PresetBrowser::ModalWindow::ActionKind::AddNew, "New Preset", 2, -1);
    dialog.nameEditor.setText ("Fresh", juce::dontSendNotification);
    dialog.okButton.triggerClick();
    pumpMessages();
    const auto fresh = soft.getChildFile ("Fresh.preset");
    EXPECT_TRUE (fresh.existsAsFile());
    EXPECT_EQ (f.presets().getCurrentlyLoadedFile(), fresh);
    EXPECT_TRUE (BrowserFixture::names (*b->presetColumn).contains ("Fresh"));
    // The index counts through all presets of the tree, not through the rows of the preset column.
    EXPECT_EQ (b->getLoadedPresetIndex(), b->getPresetFiles().indexOf (fresh));
}

TEST (PresetBrowserEdges, StarColoursAndTagWidths)
{
    BrowserFixture f;
    f.presets().setTagList ({ "Warm", "Pad" });
    auto b = f.makeBrowser();
    // Keys/Soft holds one preset, so row 0 below is the one starred here.
    b->getFavoriteDatabase().setFavorite (f.padFile, true);

    b->bankColumn->selectFile (f.folder.get().getChildFile ("Keys"), juce::sendNotification);
    b->categoryColumn->selectFile (f.folder.get().getChildFile ("Keys/Soft"), juce::sendNotification);

    auto& model = b->presetColumn->getModel();
    std::unique_ptr<juce::Component> row (model.refreshComponentForRow (0, false, nullptr));
    auto* star = dynamic_cast<PresetBrowserColumn::ColumnListModel::FavoriteOverlay*> (row.get());
    ASSERT_NE (star, nullptr);

    // Painted in the normal colour: white at alpha 0x80 when on, 0x33 when off
    // (over the same drop shadow, so the on star is the more opaque).
    auto maxAlphaOf = [] (juce::Component& c)
    {
        // Paints the row by itself into an empty image and returns the highest alpha in the left
        // 30 by 30 square, where the star sits. The maximum does not depend on the exact shape or
        // edges of the star.
        c.setSize (200, 30);
        juce::Image img (juce::Image::ARGB, 200, 30, true);
        {
            juce::Graphics g (img);
            c.paintEntireComponent (g, false);
        }

        int maxAlpha = 0;

        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x)
                maxAlpha = juce::jmax (maxAlpha, (int) img.getPixelAt (x, y).getAlpha());

        return maxAlpha;
    };

    EXPECT_TRUE (star->button.getToggleState());
    const auto onAlpha = maxAlphaOf (*star);

    b->getFavoriteDatabase().setFavorite (f.padFile, false);
    // A new row is made after the change, so the second measurement starts from the off state.
    std::unique_ptr<juce::Component> offRow (model.refreshComponentForRow (0, false, nullptr));
    const auto offAlpha = maxAlphaOf (*offRow);
    // The two stars differ by 0x80 - 0x33 = 0x4d before the shadow. Asking for 0x30 leaves room
    // for what the shadow adds to both, and the next check makes sure that the off star is still
    // drawn.
    EXPECT_GT (onAlpha, offAlpha + 0x30);
    EXPECT_GT (offAlpha, 0);

    // Without the icon option no star is made.
    PresetBrowser::Options o;
    o.showFavoriteIcon = false;
    b->applyOptions (o);
    std::unique_ptr<juce::Component> none (model.refreshComponentForRow (0, false, nullptr));
    EXPECT_EQ (none, nullptr);

    // Tags: text width + 20 each, 5 in from their slot.
    auto& tags = *b->tagBar;
    const auto font = b->getMethods().font;
    // Measured with the font the browser itself draws with, so the expected width holds whatever
    // font the system supplies.
    const auto warm = (int) font.getStringWidthFloat ("Warm") + 20;
    // The slot is as wide as the text plus 20, and the tag is set in by 5 on both sides, hence 10
    // less. The second slot starts where the first ends, so its tag is at warm + 5.
    EXPECT_EQ (tags.getTag (0)->getBounds(), juce::Rectangle<int> (5, 5, warm - 10, tags.getHeight() - 10));
    EXPECT_EQ (tags.getTag (1)->getX(), warm + 5);
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

// With expansions off the column shows none, and making it made the folder
// they would live in.
TEST (PresetBrowserEdges, WithExpansionsOffTheExpansionColumnMakesNoFolder)
{
    BrowserFixture f;
    // Declared before the handler, so it outlives the handler and everything that is built after
    // it.
    TemporaryHome home;
    ExpansionHandler handler (&f.mc);
    // Set before the column is made, because making the column is the moment at which the folder
    // could appear.
    handler.setExpansionTypeFromSetting ("Disabled");

    auto b = f.makeBrowser();
    PresetBrowser::Options o;
    o.showExpansionsAsColumn = true;
    b->applyOptions (o);

    // The option alone decides whether the column exists; with expansions off it is there and
    // empty.
    ASSERT_NE (b->expansionColumn, nullptr);
    EXPECT_TRUE (b->expansionColumn->getModel().entries.isEmpty());
    EXPECT_FALSE (platform::getProductDataFolder().getChildFile ("Expansions").exists());
}

TEST (PresetBrowserEdges, TheExpansionColumnSwitchesTheRoot)
{
    BrowserFixture f;
    PrivateTempFolder expansionRoot ("taiv_pb_exp");
    ExpansionHandler handler (&f.mc);
    handler.setExpansionType<Expansion>();
    handler.setExpansionRootFolder (expansionRoot.get());
    handler.createNewExpansion (expansionRoot.getChildFile ("Pads"));
    // The new expansion is waited for before it is counted; the tests below need it at index 0.
    pumpMessages();
    ASSERT_EQ (handler.getNumExpansions(), 1);

    const auto padsPresets = handler.getExpansion (0)->getSubDirectory (FileHandlerBase::UserPresets);
    // The expansion's folder has the same bank, category and preset levels as the user's own tree,
    // so the other columns can list it unchanged.
    padsPresets.getChildFile ("ExpBank/ExpCat").createDirectory();
    padsPresets.getChildFile ("ExpBank/ExpCat/Exp.preset").replaceWithText ("<Preset/>");

    auto b = f.makeBrowser();
    PresetBrowser::Options o;
    o.showExpansionsAsColumn = true;
    b->applyOptions (o);

    ASSERT_NE (b->expansionColumn, nullptr);
    EXPECT_EQ (b->expansionColumn->getModel().entries.size(), 1);
    EXPECT_EQ (b->expansionColumn->getBounds().getX(), 5);
    EXPECT_EQ (b->expansionColumn->getEmptyText(), juce::String());

    // The column hands out its general model type, while the selected row is known to the
    // expansion model, so the cast has to succeed first.
    auto* model = dynamic_cast<PresetBrowserColumn::ExpansionColumnModel*> (&b->expansionColumn->getModel());
    ASSERT_NE (model, nullptr);

    model->rowClicked (0);
    // Choosing an expansion replaces the root of the whole browser, and the bank column lists the
    // new root without a refresh.
    EXPECT_EQ (b->getRootFolder(), handler.getExpansion (0)->getRootFolder().getChildFile ("UserPresets"));
    EXPECT_EQ (b->getSelectedExpansion(), handler.getExpansion (0));
    EXPECT_EQ (BrowserFixture::names (*b->bankColumn), juce::StringArray ({ "ExpBank" }));

    // The same row again: back to the default root.
    model->rowClicked (0);
    // -1 stands for no selection. The root, the selected expansion and this index have to go back
    // together.
    EXPECT_EQ (model->selectedIndex, -1);
    EXPECT_EQ (b->getRootFolder(), f.folder.get());
    EXPECT_EQ (b->getSelectedExpansion(), nullptr);

    o.showExpansionsAsColumn = false;
    // Applying the options again removes the column, so the pointer to its model taken above must
    // not be used after this line.
    b->applyOptions (o);
    EXPECT_EQ (b->expansionColumn, nullptr);
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

/** Counts what the label reports. */
struct CountingLabel : public NiceLabel
{
    // Counts first and then calls the base class, so the label under test behaves as it would
    // without the counter.
    void textWasEdited() override
    {
        ++edited;
        NiceLabel::textWasEdited();
    }

    using NiceLabel::textEditorReturnKeyPressed;
    int edited = 0;
};

// Counts what reaches a listener from outside, apart from the label's own hook, so a notification
// sent twice would show here.
struct CountingListener : public juce::Label::Listener
{
    void labelTextChanged (juce::Label*) override { ++heard; }
    int heard = 0;
};

TEST (PresetBrowserLabels, ReturnCommitsTheSameTextOnceAndANewTextOnce)
{
    juce::Component parent;
    parent.setSize (200, 40);
    CountingLabel label;
    parent.addAndMakeVisible (label);
    label.setBounds (0, 0, 200, 40);
    label.setEditable (true);

    CountingListener listener;
    label.addListener (&listener);
    // Set without a notification, so the listener's count still starts at 0.
    label.setText ("warm", juce::dontSendNotification);

    // Has a name so that it lasts until the end of the test; an unnamed temporary would be gone
    // before the first editor opens.
    const OffTheScreenFocus offTheScreen;
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getLeftIndent(), 4);
    EXPECT_EQ (editor->getTopIndent(), 7);

    // A plain JUCE label tells its listeners when the text has changed. Here Return on unchanged
    // text must notify too, and exactly once. The call compiles because CountingLabel makes the
    // method public with its using declaration.
    label.textEditorReturnKeyPressed (*editor);
    EXPECT_EQ (listener.heard, 1) << "the same text still notifies";
    EXPECT_EQ (label.edited, 1);
    EXPECT_FALSE (label.isBeingEdited());

    label.showEditor();
    label.getCurrentTextEditor()->setText ("dark", false);
    // The editor is fetched again, because closing it deletes it and showEditor makes a new one;
    // the pointer from the first round is no longer valid.
    label.textEditorReturnKeyPressed (*label.getCurrentTextEditor());
    EXPECT_EQ (listener.heard, 2);
    EXPECT_EQ (label.getText(), "dark");

    // The listener is declared after the label and so is destroyed first; it is taken off while
    // both still exist.
    label.removeListener (&listener);
}

} // namespace
} // namespace taiv::test
