/*
 * Checks how a preset tree is built from the engine's state, written to a file and read back, and
 * what a save does when it must ask, is refused or fails to write. Most tests save through a
 * callback that records the result, then compare the file's text, the dialogs asked and the
 * listener's counts. A save that has to ask, or one made by name, finishes later, so these tests
 * queue the dialog answer first and then pump messages or run the pending saves before they look.
 */
#include "tests/core/presets/PresetFixture.h"
#include "tests/support/LinearWork.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NestedTrees.h"
#include "tests/support/QuotedPreset.h"

#include "controller/PresetBrowserFiles.h"
#include "tests/support/JuceAssertionTrap.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace taiv::test
{
namespace
{

// Lists the direct children in order, so one comparison checks which parts a preset has and how
// they are arranged; deeper levels are not looked at.
juce::StringArray childTypes (const juce::ValueTree& v)
{
    juce::StringArray types;

    for (const auto& c : v)
        types.add (c.getType().toString());

    return types;
}

TEST (UserPresetFiles, PresetTreeHasTheFixedLayout)
{
    PresetFixture f;
    auto tree = UserPresetFiles::createPresetTree (f.mc, f.root.get());

    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), "Preset");
    EXPECT_EQ (tree.getProperty ("Version").toString(), "1.0.0");
    EXPECT_FALSE (tree.hasProperty ("RequiredExpansions"));
    EXPECT_EQ (childTypes (tree), juce::StringArray ({ "Content", "MidiAutomation", "MPEData" }));
    EXPECT_EQ (tree.getChild (0).getProperty ("Processor").toString(), "Interface");

    // A stored module adds "Modules" after the content; stored macros add "macro_controls" last.
    f.presets().addStoredModuleData ("Osc", f.osc);
    f.mc.getMacroLearnState().frontendMacrosEnabled = true;
    tree = UserPresetFiles::createPresetTree (f.mc, f.root.get());
    EXPECT_EQ (childTypes (tree), juce::StringArray ({ "Content", "Modules", "MidiAutomation", "MPEData", "macro_controls" }));
    EXPECT_FALSE (tree.getChildWithName ("Modules").getChild (0).getChildWithName ("EditorStates").isValid());
}

TEST (UserPresetFiles, NoInterfaceScriptGivesNoTree)
{
    PresetFixture f;
    f.access.frontInterface = nullptr;
    EXPECT_FALSE (UserPresetFiles::createPresetTree (f.mc, f.root.get()).isValid());

    auto target = f.folder.get().getChildFile ("None.preset");
    // Starts as ok and is checked with no messages pumped between, so the failure has to be
    // reported through the callback before the call returns.
    juce::Result result = juce::Result::ok();
    UserPresetFiles::writePresetFile (f.mc, target, true, [&] (const juce::Result& r) { result = r; });
    EXPECT_TRUE (result.failed());
    EXPECT_FALSE (target.exists());
}

TEST (UserPresetFiles, CustomDataModelTakesTheFirstObjectAnswer)
{
    PresetFixture f;
    // Registered in this order. The array is no object and is passed over, so the second answer is
    // the one written; had the third won, the data would be an empty object instead of {"x": 0.5}.
    RecordingPresetListener arrayAnswer, objectAnswer, notAsked;
    arrayAnswer.customAnswer = juce::Array<juce::var> { 1, 2 };
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("x", 0.5);
    objectAnswer.customAnswer = juce::var (obj);
    notAsked.customAnswer = juce::var (new juce::DynamicObject());

    f.presets().addListener (&arrayAnswer);
    f.presets().addListener (&objectAnswer);
    f.presets().addListener (&notAsked);
    f.presets().setUseCustomDataModel (true);

    const auto tree = UserPresetFiles::createPresetTree (f.mc, f.root.get());
    EXPECT_EQ (childTypes (tree), juce::StringArray ({ "CustomJSON", "MidiAutomation", "MPEData" }));
    EXPECT_EQ (tree.getChild (0).getProperty ("Data").toString(), "{\"x\": 0.5}");

    // Nobody answers with an object: neither alternative is written.
    f.presets().removeListener (&objectAnswer);
    // Has to go as well: its empty object is still an object and would be taken now that the one
    // before it is gone.
    f.presets().removeListener (&notAsked);
    EXPECT_EQ (childTypes (UserPresetFiles::createPresetTree (f.mc, f.root.get())),
               juce::StringArray ({ "MidiAutomation", "MPEData" }));
    f.presets().removeListener (&arrayAnswer);
}

// Custom data its reader would refuse (an object of 10,001 properties) is not
// written into the preset, and the log says why; it was written and read
// back as nothing.
TEST (UserPresetFiles, CustomDataIsWrittenOnlyWhereItIsReadBack)
{
    PresetFixture f;
    RecordingPresetListener listener;
    // The var in customAnswer keeps the object alive by its reference count, so this bare pointer
    // stays usable while the listener holds it, and changes made through it show in the next
    // answer.
    auto* obj = new juce::DynamicObject();
    listener.customAnswer = juce::var (obj);

    // The names n0 to n10000 are 10001, one more than the 10000 the reader accepts in one object.
    for (int i = 0; i < 10001; ++i)
        obj->setProperty ("n" + juce::String (i), i);

    f.presets().addListener (&listener);
    f.presets().setUseCustomDataModel (true);

    {
        LogCapture log;
        EXPECT_EQ (childTypes (UserPresetFiles::createPresetTree (f.mc, f.root.get())), juce::StringArray ({ "MidiAutomation", "MPEData" }));
        EXPECT_EQ (log.lines, juce::StringArray ("The preset's custom data is not saved, the engine would not read it back: "
                                                 "The JSON text holds more than 10000 names in one object"));
    }

    // Read back, one fewer: the listener gets it.
    obj->removeProperty ("n10000");
    // With n10000 gone, n0 to n9999 remain: exactly 10000 names, the largest object that passes,
    // so the two halves of the test pin the limit from both sides.
    const auto tree = UserPresetFiles::createPresetTree (f.mc, f.root.get());
    ASSERT_EQ (tree.getChild (0).getType().toString(), "CustomJSON");
    f.presets().loadUserPreset (tree, false);
    ASSERT_EQ (listener.customData.size(), 1);
    EXPECT_EQ ((int) listener.customData[0]["n9999"], 9999);
    f.presets().removeListener (&listener);
}

// A save whose custom data its reader would refuse fails with the reason
// and leaves the preset it would replace as it was: the data was dropped
// from the preset written over the old one, and the save reported ok.
TEST (UserPresetFiles, ASaveWhoseCustomDataIsRefusedLeavesTheOldPresetAndSaysWhy)
{
    PresetFixture f;
    RecordingPresetListener listener;
    auto* obj = new juce::DynamicObject();
    listener.customAnswer = juce::var (obj);
    obj->setProperty ("kept", "earlier data");
    f.presets().addListener (&listener);
    f.presets().setUseCustomDataModel (true);

    const auto target = f.folder.get().getChildFile ("Held.preset");
    juce::StringArray results;
    const auto record = [&] (const juce::Result& r) { results.add (r.wasOk() ? "ok" : r.getErrorMessage()); };
    // No file is there yet, so no question is asked and the result is recorded before the call
    // returns, without pumping messages.
    UserPresetFiles::writePresetFile (f.mc, target, true, record);
    ASSERT_EQ (results, juce::StringArray ("ok"));
    const auto before = target.loadFileAsString();
    ASSERT_TRUE (before.contains ("earlier data"));

    // The listener hands out this same object, so the next save meets "kept" and 10001 more names,
    // 10002 in all.
    for (int i = 0; i < 10001; ++i)
        obj->setProperty ("n" + juce::String (i), i);

    results.clear();
    f.dialogs->answers.push_back (ScriptedDialogAnswerer::ok());
    UserPresetFiles::writePresetFile (f.mc, target, true, record);
    pumpMessages();

    const juce::String reason ("The preset's custom data is not saved, the engine would not read it back: "
                               "The JSON text holds more than 10000 names in one object");
    // The list was cleared before the save, so this also proves that the callback ran once, with
    // the reason and no "ok" beside it.
    EXPECT_EQ (results, juce::StringArray (reason));
    EXPECT_EQ (target.loadFileAsString(), before);
    // Looks at the last dialog rather than at a fixed index: the report has to come last, whether
    // or not an overwrite question came before it.
    ASSERT_FALSE (f.dialogs->asked.empty());
    EXPECT_EQ (f.dialogs->asked.back().title, "Preset not saved");
    EXPECT_EQ (f.dialogs->asked.back().message, reason);
    f.presets().removeListener (&listener);
}

// Custom data that holds itself is not written, and the log says why: JUCE's
// writer went round it until the stack ran out.
TEST (UserPresetFiles, CustomDataThatHoldsItselfIsNotWritten)
{
    PresetFixture f;
    RecordingPresetListener listener;
    auto* obj = new juce::DynamicObject();
    listener.customAnswer = juce::var (obj);
    obj->setProperty ("a", 1);
    obj->setProperty ("self", listener.customAnswer);

    f.presets().addListener (&listener);
    f.presets().setUseCustomDataModel (true);

    {
        LogCapture log;
        EXPECT_EQ (childTypes (UserPresetFiles::createPresetTree (f.mc, f.root.get())), juce::StringArray ({ "MidiAutomation", "MPEData" }));
        EXPECT_EQ (log.lines, juce::StringArray ("The preset's custom data is not saved, the engine would not read it back: "
                                                 "The JSON text of a value that holds itself has no end"));
    }

    // Breaks the ring. The object holds a counted reference to itself, so its count would not
    // reach zero when the listener goes, and it would leak.
    obj->removeProperty ("self");
    f.presets().removeListener (&listener);
}

// A preset its reader would refuse is not written over the file, and the
// reason says why: elements nested past the reader's depth, an attribute of
// a number JUCE's readers fault on.
TEST (UserPresetFiles, APresetIsWrittenOnlyWhereItIsReadBack)
{
    PrivateTempFolder folder ("taiv_presets");
    const auto file = folder.get().getChildFile ("P.preset");
    ASSERT_TRUE (file.replaceWithText ("held"));

    juce::ValueTree deep ("Preset");
    appendChain (deep, "Level", 1000).appendChild (juce::ValueTree ("Leaf"), nullptr);

    juce::ValueTree lowest ("Preset");
    // The lowest 64-bit integer, whose magnitude is one more than a signed 64-bit integer can
    // hold. The value one above it is written and read back below, so only the very end of the
    // range is refused.
    lowest.setProperty ("Value", "-9223372036854775808", nullptr);

    for (const auto& preset : { deep, lowest })
    {
        // This overload takes a finished tree and returns its result directly, so the test needs
        // no controller, dialog or callback.
        const auto r = UserPresetFiles::writePresetFile (file, preset);
        EXPECT_TRUE (r.getErrorMessage().startsWith ("Can't write " + file.getFullPathName() + ", the engine would not read it back: "))
            << r.getErrorMessage();
        // The refusal has to come before the file is touched: a check made after writing would
        // already have lost "held".
        EXPECT_EQ (file.loadFileAsString(), "held");
    }

    juce::ValueTree fine ("Preset");
    fine.setProperty ("Value", "-9223372036854775807", nullptr);
    ASSERT_TRUE (UserPresetFiles::writePresetFile (file, fine).wasOk());
    // Compared as text, because a double would round this number up to 9223372036854775808 and
    // hide a change in the last digit.
    EXPECT_EQ (UserPresetFiles::readPresetFile (file)["Value"].toString(), "-9223372036854775807");
}

TEST (UserPresetFiles, FileTextRoundTrips)
{
    PresetFixture f;
    // 0.25 has an exact binary form, so its way through text and back brings in no rounding that
    // could upset the comparison of the trees.
    f.iface->setAttribute (0, 0.25f, juce::dontSendNotification);
    const auto target = f.folder.get().getChildFile ("Round.preset");

    // Starts as a failure, so a callback that is not run shows up as "not called" instead of
    // passing for a success.
    juce::Result result = juce::Result::fail ("not called");
    UserPresetFiles::writePresetFile (f.mc, target, false, [&] (const juce::Result& r) { result = r; });
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    const auto text = target.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    // JUCE's XML writer ends lines with a carriage return and a line feed unless told otherwise; a
    // preset file has line feeds alone.
    EXPECT_FALSE (text.containsChar ('\r'));

    const auto read = UserPresetFiles::readPresetFile (target);
    // The tree is built afresh from the state that was saved, which has not changed since, so any
    // difference comes from the writing or the reading.
    EXPECT_TRUE (read.isEquivalentTo (UserPresetFiles::createPresetTree (f.mc, f.root.get())));

    // Without notify the file does not become the current one.
    EXPECT_EQ (f.presets().getCurrentlyLoadedFile(), juce::File());

    // No temporary file is left beside it.
    EXPECT_EQ (f.folder.get().findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

// A preset file from outside that holds text between its elements reads as
// the same file without it, and JUCE asserts nothing on the way.
TEST (UserPresetFiles, TextInAPresetFileIsLeftOutWithoutJuceAsserting)
{
    PresetFixture f;
    const auto target = f.folder.get().getChildFile ("Text.preset");
    ASSERT_TRUE (target.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                         "<Preset Version=\"1.0.0\">a note<Content Processor=\"Interface\">"
                                         "words<Control type=\"ScriptSlider\" id=\"Knob\" value=\"0.5\"/></Content></Preset>\n"));

    // Set only after the file is written, and emptied right after the read, so what it caught
    // belongs to the read alone.
    JuceAssertionTrap assertions;
    const auto read = UserPresetFiles::readPresetFile (target);
    const auto fired = assertions.takeFired();

    EXPECT_TRUE (fired.isEmpty()) << "JUCE's checks fired: " << fired.joinIntoString (", ");
    // "a note" and "words" must not become children: the preset keeps its one Content, and the
    // Content its one Control.
    ASSERT_EQ (read.getNumChildren(), 1);
    EXPECT_EQ (read.getChild (0).getNumChildren(), 1);
    EXPECT_EQ ((double) read.getChild (0).getChild (0).getProperty ("value"), 0.5);
}

// A preset whose knob holds a JSON text full of quotes is one XML attribute
// of entities, each of which JUCE's reader added to the text on its own,
// copying it whole (4 MB took 82 seconds). The largest preset read (16 MB)
// asks the heap for bytes in line with its length; the smaller one first,
// which the square of its length makes fail quickly.
TEST (UserPresetFiles, APresetOfAnAttributeOfManyEntitiesIsReadInWorkInLineWithItsLength)
{
    PrivateTempFolder folder;

    for (const size_t bytes : { (size_t) 256 * 1024, (size_t) 16 * 1024 * 1024 - 1024 })
    {
        const auto file = folder.get().getChildFile ("Quotes.preset");
        ASSERT_TRUE (file.replaceWithText (presetOfQuotes (bytes)));
        juce::ValueTree read;
        // The tree is declared outside the measured call, so it outlives the count and its text
        // can be checked afterwards.
        const auto asked = bytesAllocatedBy ([&] { read = UserPresetFiles::readPresetFile (file); });

        ASSERT_TRUE (read.isValid());
        // Looks at the end of the text, so a reader that stopped early, and so asked for little
        // memory, would not pass.
        EXPECT_TRUE (read.getChildWithName ("Content").getChild (0)["value"].toString().endsWith ("\\\"\"]"));
        // The bound is 4 MiB for the small preset and just under 256 MiB for the large one. ASSERT
        // ends the test at the first failure, so a reader whose work grows with the square is
        // stopped before it meets the large file.
        ASSERT_LT (asked, 16 * bytes) << asked << " bytes asked for a preset of " << bytes;
    }
}

TEST (UserPresetFiles, OverwriteAsksAndKeepsNoteAndTags)
{
    PresetFixture f;
    RecordingPresetListener listener;
    f.presets().addListener (&listener);

    const auto target = f.folder.get().getChildFile ("Lead.preset");
    UserPresetFiles::writePresetFile (f.mc, target, true);
    ASSERT_TRUE (target.existsAsFile());
    EXPECT_TRUE (f.dialogs->asked.empty());
    ASSERT_TRUE (PresetBrowserFiles::writeNotesToPresetFile (target, "warm").wasOk());
    ASSERT_TRUE (PresetBrowserFiles::writeTagsToPresetFile (target, { "Bass", "Dark" }).wasOk());
    pumpMessages();
    // The save counts as one change of the list; writing the note and the tags into the file adds
    // none.
    EXPECT_EQ (listener.listChanges, 1);

    const auto before = target.loadFileAsString();
    // Changed after the first save, so the save confirmed below has a new value to write, while
    // the note and tags must come from the old file.
    f.iface->setAttribute (0, 0.5f, juce::dontSendNotification);

    // Cancel: the file stays, nobody hears of a list change.
    f.dialogs->answers.push_back (ScriptedDialogAnswerer::cancel());
    juce::StringArray results;
    UserPresetFiles::writePresetFile (f.mc, target, true, [&] (const juce::Result& r) { results.add (r.wasOk() ? "ok" : r.getErrorMessage()); });
    EXPECT_TRUE (results.isEmpty()); // the answer comes later
    pumpMessages();
    ASSERT_EQ (f.dialogs->asked.size(), 1u);
    EXPECT_EQ (f.dialogs->asked[0].title, "Confirm overwrite");
    EXPECT_EQ (f.dialogs->asked[0].message, "Do you want to overwrite the preset (Press cancel to create a new user preset?");
    EXPECT_EQ (f.dialogs->asked[0].icon, 2);
    EXPECT_EQ (target.loadFileAsString(), before);
    EXPECT_EQ (listener.listChanges, 1);

    // OK: the new state with the old note and tags.
    f.dialogs->answers.push_back (ScriptedDialogAnswerer::ok());
    UserPresetFiles::writePresetFile (f.mc, target, true, [&] (const juce::Result& r) { results.add (r.wasOk() ? "ok" : r.getErrorMessage()); });
    pumpMessages();
    // Both saves add to one list, which shows that each called back once and that cancelling is
    // reported as a failure, not passed over in silence.
    EXPECT_EQ (results, juce::StringArray ({ "Overwrite declined", "ok" }));
    EXPECT_EQ (PresetBrowserFiles::readNotesFromPresetFile (target), "warm");
    EXPECT_EQ (PresetBrowserFiles::readTagsFromPresetFile (target), juce::StringArray ({ "Bass", "Dark" }));
    EXPECT_NEAR ((double) UserPresetFiles::readPresetFile (target).getChild (0).getChild (0).getProperty ("value"), 0.5, 1e-6);
    EXPECT_EQ (listener.listChanges, 2);
    EXPECT_EQ (f.presets().getCurrentlyLoadedFile(), target);

    f.presets().removeListener (&listener);
}

/** Makes a folder unwritable, for root too (the immutable flag), while in scope. */
struct UnwritableFolder
{
    // Takes the write permission away by mode first and checks whether that worked. Root is not
    // held back by mode bits, so if a file can still be made, the immutable flag is tried as well.
    // Neither step is certain to work, so the user of this struct has to ask canWrite() before
    // relying on it.
    explicit UnwritableFolder (const juce::File& f) : folder (f)
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0555);

        if (canWrite())
        {
            // A read-only descriptor is enough for the flag calls, and it stays open because the
            // destructor needs it to take the flag off again.
            fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
            int flags = 0;

            // The present flags are read first, so that setting them adds one and keeps the rest.
            // On a file system without such flags the call fails and nothing is changed.
            if (fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
            {
                flags |= FS_IMMUTABLE_FL;
                immutable = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
        }
    }

    ~UnwritableFolder()
    {
        // The flag comes off before the mode is restored, because an immutable folder refuses a
        // change of mode. Left in place, it would also stop the temporary folder from being
        // deleted.
        if (immutable)
        {
            int flags = 0;
            ::ioctl (fd, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
        }

        if (fd >= 0)
            ::close (fd);

        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    }

    // Tries a real write instead of reading the permissions, since these do not tell what root or
    // the file system lets through. The probe file is removed again, so the folder's content is
    // unchanged.
    bool canWrite() const
    {
        const auto probe = folder.getChildFile ("probe");
        const auto ok = probe.create().wasOk();
        probe.deleteFile();
        return ok;
    }

    juce::File folder;
    int fd = -1;
    // True only once the flag was set here, so the destructor does not clear a flag that this
    // object did not set.
    bool immutable = false;
};

TEST (UserPresetFiles, AFailedWriteKeepsTheOldFileAndIsReported)
{
    PresetFixture f;
    RecordingPresetListener listener;
    f.presets().addListener (&listener);

    const auto sub = f.folder.get().getChildFile ("Locked");
    ASSERT_TRUE (sub.createDirectory().wasOk());
    const auto target = sub.getChildFile ("Old.preset");
    ASSERT_TRUE (target.replaceWithText ("old content"));

    juce::Result result = juce::Result::ok();
    {
        // The inner scope gives the folder its permissions back before the old file is read and
        // the temporary folder is removed, and does so on the skip below too.
        UnwritableFolder locked (sub);

        if (locked.canWrite())
            GTEST_SKIP() << "this file system lets every write through";

        // Answers the overwrite question. The failure report is a second dialog, for which no
        // answer is queued.
        f.dialogs->answers.push_back (ScriptedDialogAnswerer::ok());
        UserPresetFiles::writePresetFile (f.mc, target, true, [&] (const juce::Result& r) { result = r; });
        // Has to run while the folder is still locked: the write follows the answer, and the
        // answer arrives only with the messages.
        pumpMessages();
    }

    EXPECT_TRUE (result.failed());
    EXPECT_EQ (target.loadFileAsString(), "old content");
    // The save asked to notify, but a failed one must neither count as a change of the list nor
    // make its target the current preset.
    EXPECT_EQ (listener.listChanges, 0);
    EXPECT_EQ (f.presets().getCurrentlyLoadedFile(), juce::File());

    // The user hears of it.
    ASSERT_EQ (f.dialogs->asked.size(), 2u);
    EXPECT_EQ (f.dialogs->asked[1].title, "Preset not saved");
    EXPECT_EQ (f.dialogs->asked[1].icon, 3);

    f.presets().removeListener (&listener);
}

TEST (UserPresetFiles, NamesWithSeparatorsOrDotsAreRefused)
{
    struct Case
    {
        const char* name;
        bool valid;
    };

    // Slashes of both kinds are refused, and so are two dots in a row anywhere: "x..y" fails
    // although it leads to no parent folder. Spaces and digits pass.
    for (const auto& c : { Case { "Lead", true }, Case { "Lead 2", true }, Case { "a/b", false }, Case { "a\\b", false },
                           Case { "..", false }, Case { "../up", false }, Case { "x..y", false }, Case { ".", false },
                           Case { "", false } })
        EXPECT_EQ (UserPresetFiles::isValidFileName (c.name), c.valid) << c.name;

    PresetFixture f;
    EXPECT_TRUE (f.presets().savePreset ("../Escape").failed());
    EXPECT_TRUE (f.presets().savePreset ("sub/Escape").failed());
    // A bad name has to be refused when savePreset is called, not when the queue runs, so nothing
    // is left waiting.
    EXPECT_EQ (f.presets().getNumPendingSaves(), 0);

    juce::Result result = juce::Result::ok();
    // Calls writePresetFile directly, so the name is refused there too and not only in savePreset.
    // Without its extension this name is a single dot, which the table above refuses.
    UserPresetFiles::writePresetFile (f.mc, f.folder.get().getChildFile ("..preset"), true,
                                      [&] (const juce::Result& r) { result = r; });
    EXPECT_TRUE (result.failed());
}

TEST (UserPresetFiles, SaveByNameWritesBesideTheCurrentFileLater)
{
    PresetFixture f;
    const auto category = f.folder.get().getChildFile ("Bank").getChildFile ("Pads");
    ASSERT_TRUE (category.createDirectory().wasOk());
    const auto old = category.getChildFile ("Old.preset");
    // This file is never created: the save by name needs only the folder of the current preset,
    // not the preset itself.
    f.presets().setCurrentlyLoadedFile (old);

    ASSERT_TRUE (f.presets().savePreset ("Lead").wasOk());
    // savePreset only queues the work, so ok means here that the name was accepted, not that a
    // file exists.
    EXPECT_EQ (f.presets().getNumPendingSaves(), 1);
    EXPECT_FALSE (category.getChildFile ("Lead.preset").exists());

    f.presets().runPendingSavesNow();
    EXPECT_TRUE (category.getChildFile ("Lead.preset").existsAsFile());
    EXPECT_EQ (f.presets().getCurrentlyLoadedFile(), category.getChildFile ("Lead.preset"));

    // Without a current file the save goes to the preset folder.
    f.presets().setCurrentlyLoadedFile ({});
    // The current file had to be cleared first: the save before made "Lead.preset" current, so
    // "Top" would have gone beside it into Bank/Pads.
    f.presets().savePreset ("Top");
    f.presets().runPendingSavesNow();
    EXPECT_TRUE (f.folder.get().getChildFile ("Top.preset").existsAsFile());
}

TEST (UserPresetFiles, BrowserFileListDropsHiddenForeignAndExpansionPresets)
{
    PrivateTempFolder folder;
    const auto dir = folder.get();
    dir.getChildFile ("B.preset").replaceWithText ("<Preset/>");
    dir.getChildFile ("a.preset").replaceWithText ("<Preset/>");
    dir.getChildFile (".hidden.preset").replaceWithText ("<Preset/>");
    dir.getChildFile ("notes.txt").replaceWithText ("x");
    // Asks for an expansion "X", which decides below whether the preset is listed.
    dir.getChildFile ("Exp.preset").replaceWithText ("<Preset RequiredExpansions=\"X;\"/>");

    juce::StringArray names;

    for (const auto& file : PresetBrowserFiles::findPresetFiles (nullptr, dir, false))
        names.add (file.getFileName());

    // Without a controller the expansion is not checked, so "Exp.preset" stays; the hidden file
    // and the text file are gone. The order ignores case: by character code "B" (66) would come
    // before "a" (97).
    EXPECT_EQ (names, juce::StringArray ({ "a.preset", "B.preset", "Exp.preset" }));

    RootController mc;
    // The same folder with a controller that has no expansion "X": "Exp.preset" drops out, and
    // "a.preset" and "B.preset" remain.
    EXPECT_EQ (PresetBrowserFiles::findPresetFiles (&mc, dir, false).size(), 2);
    // Each character is added to 101 times the hash so far: for "ab", 97 * 101 + 98 = 9895. The
    // order counts, as "ba" would give 9995.
    EXPECT_EQ (PresetBrowserFiles::TagCache::hashPath ("ab"), (juce::int64) ('a' * 101 + 'b'));
}

} // namespace
} // namespace taiv::test
