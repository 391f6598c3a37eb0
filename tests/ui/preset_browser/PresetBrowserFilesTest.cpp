/*
 * Checks the file side of the preset browser: favourite marks in db.json, tags and notes inside
 * the preset files, and collections that travel as clipboard text or as a file. Marks go into a
 * shared JSON object first and reach the disk with writePending or at destruction, while tags and
 * notes are written straight into the preset. A collection is gathered from a folder, encoded,
 * decoded and spread out again below a root. One rule runs through the writers: what their own
 * reader would refuse is not written, the reason is returned, and a file already there stays as it
 * was.
 */
#include "controller/PresetBrowserFiles.h"
#include "controller/UserPresetFileFormat.h"
#include "tests/support/EndlessPipe.h"
#include "tests/support/LinearTime.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/NestedTrees.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace taiv::test
{
namespace
{
namespace pbf = PresetBrowserFiles;
namespace ex = PresetBrowserFiles::Exchange;

juce::File writePreset (const juce::File& root, const juce::String& relativePath, const juce::String& extra = {})
{
    // extra is pasted as it is into the root tag behind Version, so it has to begin with a space
    // and be escaped as XML already. Folders named in relativePath are created first, since
    // replaceWithText needs them.
    auto f = root.getChildFile (relativePath);
    f.getParentDirectory().createDirectory();
    f.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset Version=\"1.0.0\"" + extra
                       + "><Content Processor=\"Interface\"/></Preset>\n");
    return f;
}

// No file is written here, so the keys come from the path alone. A mark is looked up by this key,
// which is why a preset without one cannot be a favourite.
TEST (PresetBrowserFiles, FavoriteKeysFollowThePathThreeLevelsUp)
{
    PrivateTempFolder tmp ("taiv_pb");
    const auto root = tmp.get();

    struct Case
    {
        const char* path;
        const char* key;
    };

    // Bank, category and file name are joined with "_". Spaces, "&", "!" and "+" are dropped, so
    // "Rock & Roll!+" becomes "RockRoll", and an apostrophe turns into "_". Parentheses, a letter
    // beyond ASCII or an extension in capitals give no key.
    const Case cases[] = {
        { "Keys/Soft/Warm Pad.preset", "Keys_Soft_WarmPad" },
        { "Keys/Soft/Pad (old).preset", "" },
        { "Keys/Soft/Rock & Roll!+.preset", "Keys_Soft_RockRoll" },
        { "Keys/Soft/Loud.PRESET", "" },
        { "Keys/Soft/Caf\xc3\xa9.preset", "" },
        { "Keys/Soft/it's.preset", "Keys_Soft_it_s" },
    };

    for (const auto& c : cases)
    {
        // The path with the accented letter is UTF-8; the plain String constructor takes ASCII.
        const auto f = root.getChildFile (juce::String::fromUTF8 (c.path));
        const auto key = pbf::getFavoriteKey (f);
        EXPECT_EQ (key.isValid() ? key.toString() : juce::String(), c.key) << c.path;
    }
}

TEST (PresetBrowserFiles, FavoriteFlagsReadAndWriteTheSharedObject)
{
    PrivateTempFolder tmp ("taiv_pb");
    const auto pad = writePreset (tmp.get(), "Keys/Soft/Warm Pad.preset");
    const auto old = writePreset (tmp.get(), "Keys/Soft/Pad (old).preset");

    juce::var db (new juce::DynamicObject());
    // Copies of a var that holds a DynamicObject refer to the same object, so a write through db
    // has to show up here.
    auto alias = db;

    EXPECT_FALSE (pbf::readFavoriteFlag (db, pad));
    EXPECT_TRUE (pbf::writeFavoriteFlag (db, pad, true));
    EXPECT_TRUE (pbf::readFavoriteFlag (alias, pad)) << "the object is shared, not copied";
    EXPECT_FALSE (pbf::writeFavoriteFlag (db, old, true)) << "no key, no favourite";
    EXPECT_FALSE (pbf::readFavoriteFlag (db, old));

    // Unfavouring keeps the entry with false.
    EXPECT_TRUE (pbf::writeFavoriteFlag (db, pad, false));
    // readFavoriteFlag gives false for an entry that is absent too, so the entry itself is looked
    // up.
    EXPECT_TRUE (db.hasProperty ("Keys_Soft_WarmPad"));
    EXPECT_FALSE (pbf::readFavoriteFlag (db, pad));

    // Not an object, a missing file, a folder: never favourite.
    juce::var notObject (42);
    EXPECT_FALSE (pbf::writeFavoriteFlag (notObject, pad, true));
    EXPECT_FALSE (pbf::readFavoriteFlag (notObject, pad));
    // Marks the preset again first, so that the false after the deletion comes from the missing
    // file and not from an unset mark.
    pbf::writeFavoriteFlag (db, pad, true);
    pad.deleteFile();
    EXPECT_FALSE (pbf::readFavoriteFlag (db, pad));
}

TEST (PresetBrowserFiles, DatabaseIsWrittenAfterAChangeAndAtDestruction)
{
    PrivateTempFolder tmp ("taiv_pb");
    const auto root = tmp.get();
    const auto pad = writePreset (root, "Keys/Soft/Warm Pad.preset");
    const auto dbFile = root.getChildFile ("db.json");

    // A property that belongs to no preset; it has to survive both writes.
    dbFile.replaceWithText ("{\"Other\": {\"x\": 1}}");

    {
        pbf::FavoriteDatabase db (root);
        EXPECT_TRUE (db.getData().hasProperty ("Other"));
        EXPECT_TRUE (db.setFavorite (pad, true));
        EXPECT_TRUE (db.hasPendingWrite());

        // The debounced write: what the timer runs, without waiting for it.
        EXPECT_TRUE (db.writePending().wasOk());
        EXPECT_FALSE (db.hasPendingWrite());

        const auto written = juce::JSON::parse (dbFile);
        EXPECT_TRUE ((bool) written["Keys_Soft_WarmPad"]["Favorite"]);
        EXPECT_EQ ((int) written["Other"]["x"], 1) << "other properties stay";
        EXPECT_FALSE (dbFile.loadFileAsString().contains ("\r")) << "\\n line feeds";

        // No writePending follows, so the destructor at the end of this scope has to store this
        // change.
        db.setFavorite (pad, false);
    }

    // The change made just before destruction is not lost.
    EXPECT_FALSE ((bool) juce::JSON::parse (dbFile)["Keys_Soft_WarmPad"]["Favorite"]);
    // A removed entry would also read as false above; this tells the two apart.
    EXPECT_TRUE (juce::JSON::parse (dbFile)["Keys_Soft_WarmPad"].isObject());

    // No temporary file is left behind.
    EXPECT_EQ (root.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

// JUCE writes each line of the list with "\r\n"; they became "\n" one at a
// time, over the whole text for each (4,000 marked presets took ten seconds,
// on the message thread).
TEST (PresetBrowserFiles, AListOfManyFavoritesIsWrittenInTimeInLineWithItsLength)
{
    PrivateTempFolder tmp ("taiv_pb");
    // The closures returned below refer to these databases after the setup has finished. Each lies
    // behind a unique_ptr, so it stays in place when the vector grows.
    std::vector<std::unique_ptr<pbf::FavoriteDatabase>> databases;

    // The outer lambda fills a list of 500 x scale entries and hands back just the write, which
    // keeps the filling apart from the work that is measured.
    const auto ratio = timeRatioForEightTimesTheInput ([&] (int scale) -> std::function<void()>
    {
        const auto root = tmp.get().getChildFile (juce::String (scale));
        root.createDirectory();
        auto& db = *databases.emplace_back (std::make_unique<pbf::FavoriteDatabase> (root));

        for (int i = 0; i < 500 * scale; ++i)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("Favorite", true);
            // Goes straight into the data, since these names have no preset files that setFavorite
            // could take.
            db.getData().getDynamicObject()->setProperty ("Bank_Category_Preset" + juce::String (i), entry);
        }

        return [&db]
        {
            // The data was changed directly, so the change has to be reported before there is
            // anything to write. Doing it inside the closure lets each run write the whole list
            // again.
            db.markChanged();
            EXPECT_TRUE (db.writePending().wasOk());
        };
    });

    // Work that grows in line with the list gives a ratio near 8; going over the whole text for
    // each line would give one near 64.
    EXPECT_LT (ratio, linearTimeBound);

    // Scale 8 makes 500 x 8 = 4000 entries, so Preset3999 is the last one.
    const auto written = tmp.get().getChildFile ("8/db.json").loadFileAsString();
    EXPECT_FALSE (written.containsChar ('\r'));
    EXPECT_TRUE ((bool) juce::JSON::parse (written)["Bank_Category_Preset3999"]["Favorite"]);
}

// Whatever the file holds, the caller gets an empty object to work with; whether the content was
// refused is told by the result alone. Of these texts the empty one counts as no failure.
TEST (PresetBrowserFiles, BrokenDatabasesReadAsEmptyObjects)
{
    PrivateTempFolder tmp ("taiv_pb");
    const auto dbFile = tmp.getChildFile ("db.json");

    // A reader that calls itself for each bracket, with no limit, would run out of stack on 100000
    // levels.
    const auto deep = "{\"a\": " + juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000) + "}";

    for (const juce::String& text : { juce::String(), juce::String ("[1, 2]"), juce::String ("{broken"), juce::String ("42"),
                                      juce::String ("\"text\""), deep })
    {
        dbFile.replaceWithText (text);
        juce::var v;
        const auto r = pbf::FavoriteDatabase::readDatabase (tmp.get(), v);
        // Stops the test here if there is no object, because the next line goes through the
        // pointer.
        ASSERT_NE (v.getDynamicObject(), nullptr) << text.substring (0, 20);
        EXPECT_EQ (v.getDynamicObject()->getProperties().size(), 0) << text.substring (0, 20);
        EXPECT_EQ (r.failed(), text.isNotEmpty()) << text.substring (0, 20);
    }

    // A root that vanished: nothing is written, no failure escapes.
    const auto gone = tmp.getChildFile ("gone");
    gone.createDirectory();
    writePreset (gone, "A/B/C.preset");
    {
        pbf::FavoriteDatabase db (gone);
        db.setFavorite (gone.getChildFile ("A/B/C.preset"), true);
        // The folder disappears while a write is pending. Neither the failed write nor the
        // destructor after it may create the folder again, which is why gone is looked at after
        // this scope.
        gone.deleteRecursively();
        EXPECT_TRUE (db.writePending().failed());
    }
    EXPECT_FALSE (gone.exists());
}

/** A favourites list of `numKeys` presets, each marked, under the keys the
    presets A/B/P0 ... below the root have. */
juce::String favoritesText (int numKeys)
{
    juce::MemoryOutputStream out;
    out << "{";

    // The comma and line feed go before each entry but the first, so the text is valid JSON for
    // any count, zero included.
    for (int i = 0; i < numKeys; ++i)
        out << (i > 0 ? ",\n" : "") << "\"A_B_P" << i << "\": {\"Favorite\": true}";

    out << "}";
    return out.toString();
}

// A list the engine cannot read is left on disk as it is, byte for byte: no
// mark is taken, the reason is told on each, and neither a write nor the end
// of the database writes over it. A missing or empty file is an empty list.
TEST (PresetBrowserFiles, AListItCannotReadIsLeftAsItIsAndTakesNoMark)
{
    PrivateTempFolder tmp ("taiv_pb");
    const auto root = tmp.get();
    const auto pad = writePreset (root, "Keys/Soft/Warm Pad.preset");
    const auto dbFile = root.getChildFile ("db.json");
    const auto path = dbFile.getFullPathName().quoted();

    // reason is the whole message the reader gives, with the quoted path in front.
    struct Case { juce::String text; juce::String reason; };
    // Four ways to be refused: too many names, a syntax error, a root that is no object and too
    // deep a nesting. The second text is 40 characters long and leaves its outer brace open, so
    // the error is reported at column 41, just past its end. In the fourth, 65 arrays go beyond
    // the limit of 64 levels.
    const Case cases[] = {
        { favoritesText (10000), path + ": The JSON text holds more than 10000 different names" },
        { "{\"Keys_Soft_WarmPad\": {\"Favorite\": true}", path + ": 1:41: error: Expected ',' or '}'" },
        { "[\"Keys_Soft_WarmPad\"]", path + ": The favourites list holds no JSON object" },
        { "{\"a\": " + juce::String::repeatedString ("[", 65) + juce::String::repeatedString ("]", 65) + "}",
          path + ": The JSON text is nested deeper than 64 levels" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (dbFile.replaceWithText (c.text));
        // The raw bytes are kept, not the text, so a changed line feed or encoding would be
        // noticed as well.
        juce::MemoryBlock before;
        ASSERT_TRUE (dbFile.loadFileAsData (before));

        {
            pbf::FavoriteDatabase db (root);
            EXPECT_EQ (db.getReadResult().getErrorMessage(), c.reason);

            const auto r = db.setFavorite (pad, true);
            // The refusal repeats why the list could not be read and adds what that means for the
            // mark, so the user gets the cause at each click and not just at the start.
            EXPECT_EQ (r.getErrorMessage(), c.reason + "\nThe favourites list is left as it is: no mark is stored in it");
            EXPECT_FALSE (db.isFavorite (pad));
            EXPECT_FALSE (db.hasPendingWrite());

            // A change made to the data directly is not written over it either.
            pbf::writeFavoriteFlag (db.getData(), pad, true);
            // Forces a write, which answers with the reader's reason. The destructor gets its turn
            // at the end of this scope, and the bytes are compared after that.
            db.markChanged();
            EXPECT_EQ (db.writePending().getErrorMessage(), c.reason);
        }

        juce::MemoryBlock after;
        ASSERT_TRUE (dbFile.loadFileAsData (after));
        EXPECT_TRUE (after == before) << c.reason;
    }

    // White space alone counts as an empty list too: it takes marks and is replaced by a real one.
    for (const juce::String& text : { juce::String(), juce::String (" \n") })
    {
        ASSERT_TRUE (dbFile.replaceWithText (text));
        pbf::FavoriteDatabase db (root);
        EXPECT_TRUE (db.getReadResult().wasOk());
        EXPECT_TRUE (db.setFavorite (pad, true).wasOk());
        EXPECT_TRUE (db.writePending().wasOk());
        EXPECT_TRUE ((bool) juce::JSON::parse (dbFile)["Keys_Soft_WarmPad"]["Favorite"]);
    }
}

// A mark that would make a list its reader refuses is not taken, with the
// reason; a mark the list already holds still turns on and off, and what is
// written is read again. The engine wrote a list of 10,000 presets (10,001
// different names with "Favorite") and then refused it.
TEST (PresetBrowserFiles, AMarkIsNotTakenWhereItsListWouldBeRefused)
{
    PrivateTempFolder tmp ("taiv_pb");
    const auto root = tmp.get();
    const auto dbFile = root.getChildFile ("db.json");
    const auto held = writePreset (root, "A/B/P0.preset");
    const auto next = writePreset (root, "A/B/P9999.preset");
    // 9999 preset names and "Favorite" make 10000 different names, exactly the limit. The key of
    // next would be the 10001st.
    ASSERT_TRUE (dbFile.replaceWithText (favoritesText (9999)));

    {
        pbf::FavoriteDatabase db (root);
        ASSERT_TRUE (db.getReadResult().wasOk()) << db.getReadResult().getErrorMessage();

        EXPECT_EQ (db.setFavorite (next, true).getErrorMessage(),
                   dbFile.getFullPathName().quoted() + ": The JSON text holds more than 10000 different names\nThe mark of \"P9999.preset\" is not stored");
        EXPECT_FALSE (db.isFavorite (next));
        // isFavorite would also be false for an entry stored as false, so the data is asked for
        // the key itself. A refused mark must not leave one behind, or later writes would fail
        // because of it.
        EXPECT_FALSE (db.getData().hasProperty ("A_B_P9999"));

        // Turning off a mark that is in the list changes a value and adds no name, so a list at
        // the limit still takes it.
        EXPECT_TRUE (db.setFavorite (held, false).wasOk());
        EXPECT_FALSE (db.isFavorite (held));
        EXPECT_TRUE (db.writePending().wasOk());
    }

    // A second database reads what the first has written: the count is still 9999, and the preset
    // turned off is kept as an entry with false.
    pbf::FavoriteDatabase again (root);
    ASSERT_TRUE (again.getReadResult().wasOk()) << again.getReadResult().getErrorMessage();
    EXPECT_EQ (again.getData().getDynamicObject()->getProperties().size(), 9999);
    EXPECT_FALSE (again.isFavorite (held));
}

TEST (PresetBrowserFiles, TagsAreFoundByTextAndWrittenAsOneAttribute)
{
    PrivateTempFolder tmp ("taiv_pb");
    const auto f = writePreset (tmp.get(), "A/B/P.preset");

    ASSERT_TRUE (pbf::writeTagsToPresetFile (f, { "Warm", "Pad" }).wasOk());
    EXPECT_TRUE (f.loadFileAsString().contains ("Tags=\"Warm;Pad\""));
    EXPECT_EQ (pbf::readTagsFromPresetFile (f), juce::StringArray ({ "Warm", "Pad" }));

    // The text search takes the first occurrence, even in a file XML refuses.
    const auto broken = tmp.getChildFile ("broken.preset");
    // The first Tags attribute sits in a child and not in the root, and a second one follows as
    // loose text. The double ";" has to give an empty tag between the two others instead of being
    // closed up.
    broken.replaceWithText ("<Preset><Child Tags=\"Dark;;Bass\"/> Tags=\"Other\" <");
    EXPECT_EQ (pbf::readTagsFromPresetFile (broken), juce::StringArray ({ "Dark", "", "Bass" }));
    EXPECT_TRUE (pbf::readNotesFromPresetFile (broken).isEmpty());

    EXPECT_TRUE (pbf::readTagsFromPresetFile (tmp.getChildFile ("missing.preset")).isEmpty());
    // A folder in place of the preset reads as no tags, like a missing file.
    EXPECT_TRUE (pbf::readTagsFromPresetFile (tmp.get()).isEmpty());

    // The notes go into the same file as the tags, so writing them must keep the tags. "&" and "<"
    // have to be escaped on the way in and turned back on the way out.
    ASSERT_TRUE (pbf::writeNotesToPresetFile (f, "Soft & <warm>").wasOk());
    EXPECT_EQ (pbf::readNotesFromPresetFile (f), "Soft & <warm>");
    EXPECT_EQ (pbf::readTagsFromPresetFile (f), juce::StringArray ({ "Warm", "Pad" }));
}

// A tag comes back as it was written: the text search took the attribute's
// text with its references ("R&amp;B" as "R&amp" and "B", "Cl&#225;sico" cut
// at its ";"). One that cannot come back, holding the separator or a quote,
// is not written and says why.
TEST (PresetBrowserFiles, ATagComesBackAsItWasWritten)
{
    PrivateTempFolder tmp ("taiv_pb");
    const auto f = writePreset (tmp.get(), "A/B/P.preset");
    const juce::String clasico (juce::CharPointer_UTF8 ("Cl\xc3\xa1sico"));
    // Characters that XML escapes, a letter beyond ASCII, an empty tag between two others and an
    // apostrophe, which unlike the double quote is allowed.
    const juce::StringArray tags { "R&B", "Lo<Fi>", clasico, "Warm", "", "a'b" };

    ASSERT_TRUE (pbf::writeTagsToPresetFile (f, tags).wasOk());
    EXPECT_EQ (pbf::readTagsFromPresetFile (f), tags);

    // A preset written before, whose other attributes the XML reader refuses, reads as before.
    const auto broken = tmp.getChildFile ("broken.preset");
    broken.replaceWithText ("<Preset Tags=\"R&amp;B;Cl&#225;sico;Lo&lt;Fi&gt;\" Notes=\"a\" <");
    EXPECT_EQ (pbf::readTagsFromPresetFile (broken), juce::StringArray (juce::String ("R&B"), clasico, juce::String ("Lo<Fi>")));

    const auto before = f.loadFileAsString();

    for (const auto& bad : { "a;b", "x\"y" })
    {
        // One tag that cannot be stored stops the whole write: "Warm" alone would be fine, but the
        // file is not touched.
        const auto r = pbf::writeTagsToPresetFile (f, { "Warm", bad });
        EXPECT_EQ (r.getErrorMessage(), "The tags of " + f.getFullPathName() + " are not written: the tag " + juce::String (bad).quoted()
                                            + " holds a \";\" or a '\"', which a preset's tags cannot hold");
        EXPECT_EQ (f.loadFileAsString(), before);
    }

    // The tags a preset keeps when it is saved over.
    auto preset = UserPresetFiles::readPresetFile (f);
    // All tags travel as one text joined with ";". Splitting it gives the same list again because
    // a tag holding ";" is refused when it is written.
    preset.setProperty ("Tags", pbf::readTagsFromPresetFile (f).joinIntoString (";"), nullptr);
    ASSERT_TRUE (UserPresetFiles::writePresetFile (f, preset).wasOk());
    EXPECT_EQ (pbf::readTagsFromPresetFile (f), tags);
}

// Notes or tags that would make a preset its reader refuses (an attribute
// of a number JUCE's readers fault on) are not written: the preset stays
// as it was, readable, and the reason is returned. The preset was written,
// and then read as no preset at all.
TEST (PresetBrowserFiles, NotesAndTagsAreWrittenOnlyWhereThePresetIsReadBack)
{
    PrivateTempFolder tmp ("taiv_pb");
    // The preset already has both attributes, so a refused write that had removed or emptied one
    // of them would be noticed.
    const auto f = writePreset (tmp.get(), "A/B/P.preset", " Tags=\"Warm\" Notes=\"soft\"");
    const auto before = f.loadFileAsString();

    // The text merely begins with the number and goes on with words, and it is refused all the
    // same. Without the minus sign the same digits are accepted, as the last lines show.
    const auto notes = pbf::writeNotesToPresetFile (f, "-2147483648 is where it starts");
    EXPECT_EQ (notes.getErrorMessage(), "Can't write " + f.getFullPathName() + ", the engine would not read it back: The XML attribute "
                                        "Notes of \"Preset\" holds the text \"-2147483648 is where it starts\", a number JUCE's readers fault on");

    // The same rule holds for tags; here it is a number with a ten-digit exponent.
    const auto tags = pbf::writeTagsToPresetFile (f, { "1e1234567890" });
    EXPECT_TRUE (tags.getErrorMessage().endsWith ("holds the text \"1e1234567890\", a number JUCE's readers fault on"))
        << tags.getErrorMessage();

    EXPECT_EQ (f.loadFileAsString(), before);
    EXPECT_TRUE (UserPresetFiles::readPresetFile (f).isValid());
    EXPECT_EQ (pbf::readNotesFromPresetFile (f), "soft");
    EXPECT_TRUE (pbf::writeNotesToPresetFile (f, "2147483648 is fine").wasOk());
    EXPECT_EQ (pbf::readNotesFromPresetFile (f), "2147483648 is fine");
}

// A pipe named like a preset, a favourites database or a collection is not
// read: each reader ends at once with what a missing file gives, where a read
// of the pipe waited in its open or went on for ever.
TEST (PresetBrowserFiles, APipeInAFilesPlaceIsNotRead)
{
    PrivateTempFolder tmp ("taiv_pb");
    const auto root = tmp.get();
    // An ordinary preset beside the pipe, to show that the scan of the folder still reads its
    // neighbours.
    const auto a = writePreset (root, "A/B/a.preset", " Tags=\"Warm\"");
    const auto pipePreset = root.getChildFile ("A/B/pipe.preset");

    // Each refuses the pipe as it refuses a missing file.
    expectEveryPipeRefused ({
        { "the tag reader", pipePreset, [&] { return pbf::readTagsFromPresetFile (pipePreset).isEmpty(); } },
        { "the tag cache", pipePreset, [&]
          {
              // The pipe is listed as an entry without tags and a.preset keeps its own, hence two
              // entries: one that cannot be read does not end the rebuild.
              pbf::TagCache cache;
              cache.setRootFolder (root);
              cache.rebuild (true);
              const auto* entry = cache.findEntry (pipePreset);
              return cache.entries.size() == 2 && entry != nullptr && entry->tags.isEmpty()
                     && cache.findEntry (a)->tags == juce::Array<juce::Identifier> { juce::Identifier ("Warm") };
          } },
        { "the favourites database", root.getChildFile ("db.json"), [&]
          {
              // db starts out void, so readDatabase has to supply the empty object itself.
              juce::var db;
              pbf::FavoriteDatabase::readDatabase (root, db);
              return db.getDynamicObject() != nullptr && db.getDynamicObject()->getProperties().isEmpty();
          } },
        { "the collection reader", root.getChildFile ("c.wvo"), [&]
          {
              // Starts as a valid tree, so finding it invalid afterwards shows that the reader has
              // reset it.
              juce::ValueTree back ("Left");
              return ex::readCollectionFile (root.getChildFile ("c.wvo"), back).getErrorMessage() == "Preset Data is corrupt"
                     && ! back.isValid();
          } },
    });
}

TEST (PresetBrowserFiles, HostileNamesAreRefusedWithAMessage)
{
    struct Case
    {
        juce::String name;
        bool ok;
    };

    // Refused are blank names, both kinds of slash, ".." anywhere, a leading dot and control
    // characters, 0x7f among them. Parentheses and accented letters are allowed in a name,
    // although such a preset gets no favourite key.
    const Case cases[] = {
        { "Warm Pad", true },      { "Pad (old)", true },   { "", false },        { "   ", false },
        { "a/b", false },          { "a\\b", false },       { "..", false },      { "a..b", false },
        { ".hidden", false },      { "tab\tname", false },  { "nl\nname", false }, { juce::String::charToString (0x7f), false },
        { juce::String::fromUTF8 ("Caf\xc3\xa9"), true },
    };

    for (const auto& c : cases)
    {
        const auto r = pbf::checkName (c.name);
        // The name is quoted in the output so that blanks can be seen when a case fails.
        EXPECT_EQ (r.wasOk(), c.ok) << c.name.quoted();

        if (! c.ok)
        {
            EXPECT_TRUE (r.getErrorMessage().isNotEmpty());
        }
    }
}

TEST (PresetBrowserFiles, TagNamesWithSeparatorsOrQuotesAreRefused)
{
    pbf::TagCache cache;
    // Failure is not all or nothing here: the names that can be used are stored in their order,
    // the others are left out, the empty one included, and the message names what was refused.
    const auto r = cache.setTagNames ({ "Warm", "Bad;Tag", "Pad", "Say \"hi\"", "" });
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("Bad;Tag"));
    EXPECT_EQ (cache.tagNames, juce::StringArray ({ "Warm", "Pad" }));
    EXPECT_TRUE (cache.setTagNames ({ "A", "B" }).wasOk());
}

TEST (PresetBrowserFiles, TagCacheMarksEntriesHoldingEverySelectedTag)
{
    PrivateTempFolder tmp ("taiv_pb");
    const auto a = writePreset (tmp.get(), "A/B/a.preset", " Tags=\"Warm;Pad\"");
    const auto b = writePreset (tmp.get(), "A/B/b.preset", " Tags=\"Warm\"");
    // A name that begins with a dot is passed over by the scan, so the cache holds two entries and
    // not three.
    writePreset (tmp.get(), "A/B/.c.preset", " Tags=\"Warm\"");

    pbf::TagCache cache;
    cache.setRootFolder (tmp.get());
    EXPECT_TRUE (cache.dirty);
    cache.rebuild (false);
    EXPECT_EQ (cache.entries.size(), 2);

    // An entry has to hold both tags to be shown: a.preset does, while b.preset lacks "Pad".
    cache.updateShownFlags ({ juce::Identifier ("Warm"), juce::Identifier ("Pad") });
    EXPECT_TRUE (cache.findEntry (a)->shown);
    EXPECT_FALSE (cache.findEntry (b)->shown);

    // With nothing selected there is nothing to lack, so b.preset is shown again.
    cache.updateShownFlags ({});
    EXPECT_TRUE (cache.findEntry (b)->shown);

    // The same root does not mark it dirty again.
    cache.setRootFolder (tmp.get());
    EXPECT_FALSE (cache.dirty);
}

//==============================================================================
juce::ValueTree collectionOf (const juce::StringArray& paths)
{
    // Builds the collection in memory, with no preset on disk. FilePath says where below the root
    // the import is to put a preset; the paths go in unchecked, so that a test can pass bad ones.
    juce::ValueTree c ("PresetCollection");

    for (const auto& p : paths)
    {
        juce::ValueTree preset ("Preset");
        preset.setProperty ("Version", "1.0.0", nullptr);
        preset.setProperty ("Tags", "Warm", nullptr);
        preset.setProperty ("FilePath", p, nullptr);
        c.appendChild (preset, nullptr);
    }

    return c;
}

TEST (PresetExchange, ClipboardRoundTripKeepsPathsNotesAndTags)
{
    PrivateTempFolder tmp ("taiv_pb");
    const auto root = tmp.get();
    writePreset (root, "Keys/Soft/Warm Pad.preset", " Tags=\"Warm;Pad\" Notes=\"n1\"");
    writePreset (root, "Keys/Hard/Edge.preset");
    writePreset (root, "Keys/Hard/.hidden.preset");
    writePreset (root, "Keys/Hard/caps.PRESET");

    juce::ValueTree collection;
    ASSERT_TRUE (ex::collectPresets (root, root, collection).wasOk());
    // Four files were written, but the one with a leading dot and the one with its extension in
    // capitals are not collected.
    EXPECT_EQ (collection.getNumChildren(), 2);

    // The text has to begin and end exactly with its markers and to contain no line breaks; the
    // parser refuses anything outside the markers.
    const auto text = ex::createClipboardText (collection);
    EXPECT_TRUE (text.startsWith ("[START_PRESETS]"));
    EXPECT_TRUE (text.endsWith ("[END_PRESETS]"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    juce::ValueTree back;
    ASSERT_TRUE (ex::parseClipboardText (text, back).wasOk());
    EXPECT_TRUE (back.isEquivalentTo (collection));

    const auto pad = back.getChildWithProperty ("FilePath", "Keys/Soft/Warm Pad.preset");
    ASSERT_TRUE (pad.isValid());
    EXPECT_EQ (pad.getProperty ("Tags").toString(), "Warm;Pad");
    EXPECT_EQ (pad.getProperty ("Notes").toString(), "n1");

    // Into another root: banks and categories come back.
    PrivateTempFolder other ("taiv_pb");
    // With no category given, each preset goes to its FilePath below the new root. The false keeps
    // presets that are already there, which does not matter yet in an empty folder but decides the
    // second import.
    const auto count = ex::importCollection (other.get(), {}, back, false);
    EXPECT_EQ (count.imported, 2);
    EXPECT_EQ (ex::getImportMessage (count), "2 presets were imported from the collection");

    const auto imported = other.getChildFile ("Keys/Soft/Warm Pad.preset");
    ASSERT_TRUE (imported.existsAsFile());
    EXPECT_EQ (pbf::readNotesFromPresetFile (imported), "n1");
    // FilePath belongs to the collection and is taken out before the preset is stored, since a
    // preset's place is given by its folder.
    EXPECT_FALSE (imported.loadFileAsString().contains ("FilePath"));

    // Keeping old ones counts them on a second line; a category gets all flat.
    const auto again = ex::importCollection (other.get(), {}, back, false);
    EXPECT_EQ (ex::getImportMessage (again), "0 presets were imported from the collection\n2 presets were not updated.");

    const auto category = other.getChildFile ("Pads/Flat");
    category.createDirectory();
    // With a category given, just the file name of FilePath is used, so presets from Keys/Soft and
    // Keys/Hard end up side by side.
    EXPECT_EQ (ex::importCollection (other.get(), category, back, true).imported, 2);
    EXPECT_TRUE (category.getChildFile ("Warm Pad.preset").existsAsFile());
    EXPECT_TRUE (category.getChildFile ("Edge.preset").existsAsFile());
}

TEST (PresetExchange, EmptyCategoryExportsAnEmptyCollection)
{
    PrivateTempFolder tmp ("taiv_pb");
    juce::ValueTree collection;
    ASSERT_TRUE (ex::collectPresets (tmp.get(), tmp.get(), collection).wasOk());
    EXPECT_EQ (collection.getNumChildren(), 0);

    juce::ValueTree back;
    // A collection without presets is still a valid tree of its type, so it must not be taken for
    // a corrupt one.
    EXPECT_TRUE (ex::parseClipboardText (ex::createClipboardText (collection), back).wasOk());
    EXPECT_EQ (back.getType().toString(), "PresetCollection");
}

TEST (PresetExchange, UnreadablePresetStopsTheExport)
{
    PrivateTempFolder tmp ("taiv_pb");
    tmp.getChildFile ("A/B").createDirectory();
    tmp.getChildFile ("A/B/bad.preset").replaceWithText ("no XML here");

    juce::ValueTree collection;
    const auto r = ex::collectPresets (tmp.get(), tmp.get(), collection);
    EXPECT_TRUE (r.failed());
    // The file exists but holds no XML, so this wording also covers a preset that cannot be
    // parsed.
    EXPECT_EQ (r.getErrorMessage(), "The preset " + tmp.getChildFile ("A/B/bad.preset").getFullPathName() + " could not be found");
    // One bad preset stops the export as a whole; the caller does not get a collection with the
    // preset silently left out.
    EXPECT_FALSE (collection.isValid());
}

TEST (PresetExchange, BadClipboardTextsAreRefusedWithTheRightTitle)
{
    const auto good = ex::createClipboardText (collectionOf ({ "A/B/C.preset" }));
    // What lies between the markers, taken from a good text so that a case can shorten it and put
    // the markers back.
    const auto body = good.fromFirstOccurrenceOf ("[START_PRESETS]", false, false).upToFirstOccurrenceOf ("[END_PRESETS]", false, false);

    juce::MemoryOutputStream notCollection;
    juce::ValueTree ("Other").writeToStream (notCollection);
    // These bytes are a tree of another type that was never deflated, so they fail even though
    // their base 64 form is correct.
    juce::MemoryBlock raw (notCollection.getData(), notCollection.getDataSize());

    struct Case
    {
        juce::String text;
        const char* error;
    };

    // The first three lack an exact frame, for which one space or line feed outside the markers is
    // enough. The others have the frame but cannot be decoded. JUCE's base 64 text starts with a
    // byte count and a dot; the counts here are too large for an int, larger than the data or
    // negative, so the count must be checked before memory is set aside for it.
    const Case cases[] = {
        { good + "\n", "No preset data found in clipboard" },
        { " " + good, "No preset data found in clipboard" },
        { "", "No preset data found in clipboard" },
        { "[START_PRESETS]abc[END_PRESETS]", "Preset Data is corrupt" },
        { "[START_PRESETS][END_PRESETS]", "Preset Data is corrupt" },
        { "[START_PRESETS]99999999999.abc[END_PRESETS]", "Preset Data is corrupt" },
        { "[START_PRESETS]500.AB[END_PRESETS]", "Preset Data is corrupt" },
        { "[START_PRESETS]-5.AB[END_PRESETS]", "Preset Data is corrupt" },
        { "[START_PRESETS]" + body.dropLastCharacters (4) + "[END_PRESETS]", "Preset Data is corrupt" },
        { "[START_PRESETS]" + raw.toBase64Encoding() + "[END_PRESETS]", "Preset Data is corrupt" },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree result;
        const auto r = ex::parseClipboardText (c.text, result);
        EXPECT_EQ (r.getErrorMessage(), c.error) << c.text.substring (0, 60);
        EXPECT_FALSE (result.isValid());
    }
}

TEST (PresetExchange, InflatingPastTheCapIsRefused)
{
    // A tree whose binary form is past 64 MB but deflates to little.
    juce::MemoryOutputStream out;
    {
        // The compressor finishes its stream when it is destroyed, so it lives in an inner scope
        // that ends before out is read. 65 blocks of 1 << 20 bytes are 65 MB, one more than the
        // cap, and zeros deflate to very little, so the size of the input gives no warning.
        juce::GZIPCompressorOutputStream zipper (out, 9);
        juce::HeapBlock<char> zeros (1 << 20, true);

        for (int i = 0; i < 65; ++i)
            zipper.write (zeros, 1 << 20);
    }

    juce::ValueTree result;
    EXPECT_EQ (ex::decompressCollection (out.getData(), out.getDataSize(), result).getErrorMessage(), "Preset Data is corrupt");
    EXPECT_FALSE (result.isValid());
}

TEST (PresetExchange, CollectionFilesAlwaysEndInWvoAndRoundTrip)
{
    PrivateTempFolder tmp ("taiv_pb");
    // Another extension is replaced, not added to, and a name without one gets it.
    EXPECT_EQ (ex::withCollectionExtension (tmp.getChildFile ("mine.zip")).getFileName(), "mine.wvo");
    EXPECT_EQ (ex::withCollectionExtension (tmp.getChildFile ("mine")).getFileName(), "mine.wvo");

    const auto file = tmp.getChildFile ("c.wvo");
    const auto c = collectionOf ({ "A/B/C.preset" });
    ASSERT_TRUE (ex::writeCollectionFile (file, c).wasOk());

    // zlib format: the deflate header, no gzip magic.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    EXPECT_EQ ((juce::uint8) bytes[0], 0x78);

    juce::ValueTree back;
    ASSERT_TRUE (ex::readCollectionFile (file, back).wasOk());
    EXPECT_TRUE (back.isEquivalentTo (c));

    file.replaceWithText ("not a collection");
    EXPECT_TRUE (ex::readCollectionFile (file, back).failed());
    EXPECT_TRUE (ex::readCollectionFile (tmp.getChildFile ("missing.wvo"), back).failed());
}

// A collection the import would refuse is not written: more bytes than the
// import inflates, a preset nested past the tree reader's levels. Both were
// written, and the import said "Preset Data is corrupt".
TEST (PresetExchange, ACollectionIsWrittenOnlyWhereItIsImportedAgain)
{
    PrivateTempFolder tmp ("taiv_pb");
    const auto file = tmp.getChildFile ("c.wvo");

    auto deep = collectionOf ({ "A/B/C.preset" });
    // The collection, its preset and 63 modules make 65 levels, one past the limit.
    auto level = appendChain (deep.getChild (0), "Module", 63);

    auto large = collectionOf ({ "A/B/C.preset" });
    // The notes alone fill the limit, so the names and the other properties go beyond it. One
    // repeated letter deflates to very little, so the check has to count the bytes before they are
    // compressed.
    large.getChild (0).setProperty ("Notes", juce::String::repeatedString ("n", (int) ex::maxDecodedBytes), nullptr);

    const std::pair<juce::ValueTree, juce::String> cases[] = {
        { deep, "The presets would not be imported again: The tree is nested deeper than 64 levels" },
        { large, "The presets would not be imported again: they take more than " + juce::String (ex::maxDecodedBytes) + " bytes" },
    };

    for (const auto& [collection, reason] : cases)
    {
        // The check and the writer must give the same reason, and the writer must refuse before it
        // creates the file.
        EXPECT_EQ (ex::checkCollection (collection).getErrorMessage(), reason);
        EXPECT_EQ (ex::writeCollectionFile (file, collection).getErrorMessage(), reason);
        EXPECT_FALSE (file.exists());
    }

    // With level taken out the same collection is written and read again, so the nesting was the
    // sole reason for the refusal.
    level.getParent().removeChild (level, nullptr);
    ASSERT_TRUE (ex::writeCollectionFile (file, deep).wasOk());
    juce::ValueTree back;
    EXPECT_TRUE (ex::readCollectionFile (file, back).wasOk());
}

TEST (PresetExchange, PathsOutsideTheRootOrHostileNamesAreSkipped)
{
    PrivateTempFolder tmp ("taiv_pb");
    // One folder below the temporary one, so "../escape.preset" would land in tmp, where the test
    // can look for it.
    const auto root = tmp.getChildFile ("root");
    root.createDirectory();

    // The first six are refused: a step upwards at the start, an absolute path, steps upwards in
    // the middle, a hidden folder, another extension and an empty path. Backslashes count as
    // separators, so "A\B\ok.preset" is stored in the folder A/B.
    const auto c = collectionOf ({ "../escape.preset", "/abs/olute.preset", "A/../../x.preset", "A/.hidden/x.preset",
                                   "A/B/script.sh", "", "A\\B\\ok.preset", "A/B/fine.preset" });

    const auto count = ex::importCollection (root, {}, c, true);
    EXPECT_EQ (count.imported, 2);
    // A skipped preset counts as not updated, so 2 and 6 account for the eight paths and the
    // user's message leaves none out.
    EXPECT_EQ (count.notUpdated, 6);
    EXPECT_FALSE (tmp.getChildFile ("escape.preset").exists());
    EXPECT_FALSE (juce::File ("/abs/olute.preset").exists());
    EXPECT_TRUE (root.getChildFile ("A/B/ok.preset").existsAsFile());
    EXPECT_TRUE (root.getChildFile ("A/B/fine.preset").existsAsFile());
    EXPECT_FALSE (root.getChildFile ("A/B/script.sh").exists());
}

} // namespace
} // namespace taiv::test
