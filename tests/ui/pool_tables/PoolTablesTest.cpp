/*
 * Checks the pool tables: what they list, their row menu, the double click that inserts a
 * reference into a code editor, and the previews as picture, sound and text. The tests write real
 * files into a temporary folder, load them through the controller's pools and keep the returned
 * handle in a local while a table works on the entry. One controller stands behind the tile, the
 * pools, the dialog service and the preview player, so a table and its test look at the same
 * state. Messages are pumped after loads and reloads before the rows are counted.
 */
#include "controller/MainController.h"
#include "core/platform/Platform.h"
#include "pools/FileHandlerBase.h"
#include "pools/PoolCollection.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/pool_tables/PoolTables.h"
#include "widgets/code_editor/FullEditor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <limits>

namespace taiv::test
{
namespace
{
using FH = FileHandlerBase;

struct PoolTableFixture : public ::testing::Test
{
    // mc is already built when this body runs, so its dialog service can be given the scripted
    // answerer. The shared record that comes back lets a test count what was asked.
    PoolTableFixture() { dialogs = ScriptedDialogAnswerer::install (mc.getDialogService()); }

    juce::File writePng (const juce::String& name, int w, int h)
    {
        const auto f = folder.getChildFile (name);
        juce::Image img (juce::Image::RGB, w, h, true);
        // A FileOutputStream opens an existing file at its end, so name must be new in the folder,
        // or the picture would land behind the old bytes. The stream is closed when the function
        // returns, so the caller gets a complete file.
        juce::FileOutputStream out (f);
        juce::PNGImageFormat().writeImageToStream (img, out);
        return f;
    }

    ImagePool& images() { return *mc.getProjectFileHandler().getPoolCollection()->getImagePool(); }

    // Members are destroyed in reverse order. The tile holds a pointer to the controller, so the
    // controller has to be declared before it.
    MainController mc;
    PrivateTempFolder folder { "taiv_pool_table" };
    std::shared_ptr<ScriptedDialogAnswerer::Shared> dialogs;
    FloatingTile tile { &mc, nullptr };
};

TEST_F (PoolTableFixture, ColumnsHeaderAndSizes)
{
    // Made while the pool is empty, so the two rows found later show that an open table follows
    // what is loaded after it.
    ExternalFileTableBase<juce::Image> table (&tile);
    table.setSize (400, 300);

    EXPECT_EQ (table.getTypeId().toString(), "ImagePool");
    EXPECT_EQ (table.getHeaderText(), "Size: 0 (0.00 MB)");
    EXPECT_EQ (table.getNumRows(), 0);

    auto& header = table.getTable().getHeader();
    ASSERT_EQ (header.getNumColumns (true), 3);
    EXPECT_EQ (header.getColumnName (1), "File Name");
    EXPECT_EQ (header.getColumnName (2), "Size");
    EXPECT_EQ (header.getColumnName (3), "References");
    EXPECT_EQ (header.getColumnWidth (1), 300);
    EXPECT_EQ (header.getColumnWidth (2), 50);

    auto a = images().loadFromReference (PoolHelpers::Reference (&mc, writePng ("a.png", 1024, 512).getFullPathName(), FH::Images),
                                         PoolHelpers::ReuseOrLoadStrong);
    auto b = images().loadFromReference (PoolHelpers::Reference (&mc, writePng ("b.png", 1024, 512).getFullPathName(), FH::Images),
                                         PoolHelpers::ReuseOrLoadStrong);
    pumpMessages();

    EXPECT_EQ (table.getNumRows(), 2);
    // The size counts 4 bytes a pixel, although the files were written as RGB: 1024 x 512 x 4
    // bytes are 2 MB, taking a megabyte as 1024 x 1024 bytes, and two images make 4.00.
    EXPECT_EQ (table.getHeaderText(), "Size: 2 (4.00 MB)");

    // The narrow tile: buttons of no width, the table below its strip.
    table.setSize (6, 20);
    EXPECT_EQ (table.previewButton.getWidth(), 0);
    // The strip above the table takes all 20 pixels of the height, so the table begins at y = 20
    // with a height of 0, not a negative one.
    EXPECT_EQ (table.getTable().getBounds(), juce::Rectangle<int> (0, 20, 6, 0));

    for (const auto& id : { "ImagePool", "AudioFilePool", "MidiFilePool", "SampleMapPool" })
    {
        // The caller owns what the factory creates, so the unique_ptr destroys it at the end of
        // the pass, before the next id is tried.
        std::unique_ptr<FloatingTileContent> c (FloatingTileContent::ContentFactory().createContent (id, &tile));
        juce::ignoreUnused (c);
    }
}

TEST_F (PoolTableFixture, RowMenuRevealsReloadsAndLoadsAll)
{
    ExternalFileTableBase<juce::ValueTree> samples (&tile);
    juce::StringArray texts;

    const auto menu = samples.createRowMenu();

    // Collects the id together with the text because the two orders differ: Reload File has id 4
    // but stands above the item with id 3. rowMenuItemChosen goes by the id, not by the position.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);

    EXPECT_EQ (texts, juce::StringArray ({ "1 Properties", "2 Show in Finder", "4 Reload File", "3 Load all SampleMapPool into pool" }));

    ExternalFileTableBase<juce::Image> table (&tile);
    table.setSize (400, 300);
    const auto png = writePng ("a.png", 64, 32);
    auto a = images().loadFromReference (PoolHelpers::Reference (&mc, png.getFullPathName(), FH::Images), PoolHelpers::ReuseOrLoadStrong);

    juce::File revealed;
    // Takes the place of the call that would open a window on the desktop, and records the file
    // instead. The lambda refers to the local revealed, so it has to be taken out again before
    // this function ends.
    platform::setRevealFunction ([&] (const juce::File& f) { revealed = f; });
    table.rowMenuItemChosen (0, 2);
    EXPECT_EQ (revealed, png);
    platform::setRevealFunction ({});

    // Index 2 is the References column. A reload has to replace the content in place: a second
    // entry would change the row count, and a handle left over would change this text.
    const auto referencesBefore = images().getTextDataForIndex (0)[2];
    table.rowMenuItemChosen (0, 4);
    pumpMessages();
    EXPECT_EQ (table.getNumRows(), 1);
    EXPECT_EQ (images().getTextDataForIndex (0)[2], referencesBefore);

    // A left click shows no menu; a right click asks the dialog service.
    const auto asked = dialogs->asked.size();
    table.cellClicked (0, 1, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                               &table, &table, juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_EQ (dialogs->asked.size(), asked);
    table.cellClicked (0, 1, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {},
                                               juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f,
                                               0.0f, &table, &table, juce::Time(), {}, juce::Time(), 1, false));
    pumpMessages();
    // Counted against the number taken before the clicks, so requests from earlier steps do not
    // matter.
    ASSERT_EQ (dialogs->asked.size(), asked + 1);
    EXPECT_EQ (dialogs->asked.back().kind, DialogService::Kind::Menu);

    // The drag description and picture.
    juce::SparseSet<int> rows;
    // A juce::Range leaves out its end, so 0 to 1 selects row 0 alone.
    rows.addRange ({ 0, 1 });
    EXPECT_EQ (table.getDragSourceDescription (rows)["Type"].toString().isNotEmpty(), true);
    const auto picture = table.createDragImage (0);
    EXPECT_EQ (picture.getWidth(), 64) << "narrower than 256: as it is, at most 500 high";
}

// One pass inserts and five must not, each for its own reason: the file, the target or the row is
// no longer usable at the moment of the double click. An insertion has to be the exact reference
// string, and a refusal must leave the editor empty.
TEST_F (PoolTableFixture, DoubleClickInsertsAUsableReferenceIntoTheCodeEditor)
{
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &tile, &tile, juce::Time(), {}, juce::Time(), 2, false);

    juce::CodeDocument code;
    mcl::FullEditor editor (code);
    juce::Component panel;
    // The panel is registered as the target, not the editor, so the insertion has to find the
    // editor below it. addChildComponent does not make the editor visible, and the insertion works
    // all the same.
    panel.addChildComponent (editor);

    // What happens between loading the file and the double click. The number also names the file
    // of the pass, c0.png to c5.png, so that no pass writes over the picture of another.
    enum class Change
    {
        none,
        fileDeleted,
        fileBecameFolder,
        noTarget,
        targetGone,
        rowPastTheEnd
    };

    const std::pair<Change, bool> cases[] = {
        { Change::none, true },          { Change::fileDeleted, false }, { Change::fileBecameFolder, false },
        { Change::noTarget, false },     { Change::targetGone, false },  { Change::rowPastTheEnd, false },
    };

    for (const auto& [change, inserted] : cases)
    {
        const auto name = "c" + juce::String ((int) change) + ".png";
        const auto png = writePng (name, 8, 8);
        auto handle = images().loadFromReference (PoolHelpers::Reference (&mc, png.getFullPathName(), FH::Images),
                                                  PoolHelpers::ReuseOrLoadStrong);
        pumpMessages();

        ExternalFileTableBase<juce::Image> table (&tile);
        // The newest entry is expected in the last row; the check of the file name below stops the
        // test if that does not hold.
        const auto row = table.getNumRows() - 1;
        ASSERT_GE (row, 0);
        const auto referenceText = images().getReference (row).getReferenceString();
        ASSERT_TRUE (referenceText.endsWith (name));

        auto temporary = std::make_unique<juce::Component>();
        // A component has one parent, so this takes the editor out of panel for the moment. A
        // parent does not delete its children when it is destroyed, so the editor outlives
        // temporary.
        temporary->addChildComponent (editor);
        mc.setTextInsertionTarget (change == Change::targetGone ? temporary.get() : &panel);

        switch (change)
        {
            case Change::fileDeleted: png.deleteFile(); break;
            case Change::fileBecameFolder: png.deleteFile(); png.createDirectory(); break;
            case Change::noTarget: mc.setTextInsertionTarget (nullptr); break;
            // Destroys the component while it is still registered. The double click must then find
            // no target instead of following the old pointer.
            case Change::targetGone: temporary = nullptr; break;
            case Change::none:
            case Change::rowPastTheEnd: break;
        }

        // Puts the editor back below panel, where the pass without a change needs it.
        panel.addChildComponent (editor);
        // Clears what the pass before has inserted, and then the selections, which could otherwise
        // point past the end of the now empty text.
        code.replaceAllContent ("");
        editor.getEditor().getTextDocument().selections.clearQuick();

        table.cellDoubleClicked (change == Change::rowPastTheEnd ? row + 1 : row, 1, click);
        EXPECT_EQ (code.getAllContent(), inserted ? referenceText : juce::String()) << (int) change;
    }


    // mc outlives panel, which is a local, so the target is withdrawn before panel goes.
    mc.setTextInsertionTarget (nullptr);
}

TEST_F (PoolTableFixture, PreviewImagesPerType)
{
    // Wider than the preview: rescaled to it.
    juce::Image wide (juce::Image::ARGB, 1024, 512, true);
    // 1024 to 256 is a quarter, so the height of 512 becomes 128 and the proportions stay.
    EXPECT_EQ (PoolTableHelpers::getPreviewImage (&wide, 256).getBounds(), juce::Rectangle<int> (0, 0, 256, 128));

    // Tall images show their top part.
    juce::Image tall (juce::Image::ARGB, 200, 2000, true);
    // 200 is less than 256, so nothing is scaled; the height is cut from 2000 to 400.
    EXPECT_EQ (PoolTableHelpers::getPreviewImage (&tall, 256).getBounds(), juce::Rectangle<int> (0, 0, 200, 400));

    // The pointer has a type so that the version for images is chosen; a bare nullptr would not
    // say which preview is meant.
    const juce::Image* noImage = nullptr;
    EXPECT_EQ (PoolTableHelpers::getPreviewImage (noImage, 256).getBounds(), juce::Rectangle<int> (0, 0, 256, 150));

    // Audio: the waveform is drawn before the preview is handed out.
    juce::AudioBuffer<float> audio (2, 4410);

    // 4410 samples over 256 pixels are about 17 for each pixel, so with the sign changing at every
    // sample each drawn column spans both 0.9 and -0.9.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, i % 2 == 0 ? 0.9f : -0.9f);

    const auto wave = PoolTableHelpers::getPreviewImage (&audio, 256);
    EXPECT_EQ (wave.getBounds(), juce::Rectangle<int> (0, 0, 256, 150));
    EXPECT_GT (wave.getPixelAt (128, 20).getAlpha(), 0) << "the full-scale wave reaches near the top";

    // A sample map: one rectangle per sample.
    juce::ValueTree map ("samplemap");
    juce::ValueTree s ("sample");
    s.setProperty ("LoKey", 0, nullptr);
    s.setProperty ("HiKey", 63, nullptr);
    s.setProperty ("LoVel", 0, nullptr);
    s.setProperty ("HiVel", 127, nullptr);
    map.appendChild (s, nullptr);

    const auto img = PoolTableHelpers::getPreviewImage (&map, 256);
    EXPECT_EQ (img.getBounds(), juce::Rectangle<int> (0, 0, 256, 128));
    // 128 keys share 256 pixels, so the 64 keys from 0 to 63 cover the left half up to x = 128. x
    // = 50 lies inside the rectangle and x = 200 outside.
    EXPECT_GT (img.getPixelAt (50, 60).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (200, 60).getAlpha(), 0);

    // Keys and velocities that are no MIDI values are clamped into them, so the
    // sample still draws inside the image.
    s.setProperty ("LoKey", std::numeric_limits<double>::quiet_NaN(), nullptr);
    // s and the child in map are the same node, so these changes reach the map. Converting NaN or
    // a double outside int's range to int is undefined in C++, so the clamping has to come first;
    // the velocities lie just past either end of int. The high key becomes the top one, and x =
    // 200, empty before, is now covered.
    s.setProperty ("HiKey", 1.0e300, nullptr);
    s.setProperty ("LoVel", -2147483649.0, nullptr);
    s.setProperty ("HiVel", 2147483648.0, nullptr);
    const auto clamped = PoolTableHelpers::getPreviewImage (&map, 256);
    EXPECT_GT (clamped.getPixelAt (200, 60).getAlpha(), 0);

    juce::AudioBuffer<float> buffer (2, 1000);
    buffer.clear();
    EXPECT_EQ (PoolTableHelpers::getPreviewImage (&buffer, 256).getBounds(), juce::Rectangle<int> (0, 0, 256, 150));
}

TEST_F (PoolTableFixture, ThePreviewButtonPlaysTheSelectedAudioFileOrStopsIt)
{
    // A stereo file of 32-bit floats, so the samples come back as written.
    juce::AudioBuffer<float> audio (2, 800);

    // Two ramps of opposite sign, so swapped channels or a shift by one sample would change the
    // values compared below.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 800; ++i)
            audio.setSample (c, i, (c == 0 ? 0.5f : -0.5f) * (float) i / 800.0f);

    const auto wav = folder.getChildFile ("a.wav");

    {
        // The writer owns the stream it is given, and the WAV header gets its final sizes when the
        // writer is destroyed. The inner scope makes that happen before the pool opens the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (wav), 44100.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, 800);
    }

    auto& pool = *mc.getProjectFileHandler().getPoolCollection()->getAudioSampleBufferPool();
    auto handle = pool.loadFromReference (PoolHelpers::Reference (&mc, wav.getFullPathName(), FH::AudioFiles),
                                          PoolHelpers::ReuseOrLoadStrong);
    pumpMessages();

    ExternalFileTableBase<juce::AudioBuffer<float>> table (&tile);
    table.setSize (400, 300);
    ASSERT_EQ (table.getNumRows(), 1);

    auto& player = mc.getPreviewPlayer();
    // Runs the player for one block. A new AudioBuffer is not initialised, so it is cleared first;
    // the rate equals the file's, so samples can be compared one to one without resampling.
    auto playBlock = [&player] (int n)
    {
        juce::AudioBuffer<float> out (2, n);
        out.clear();
        player.process (out, 44100.0);
        return out;
    };

    // Nothing selected: nothing to play.
    table.buttonClicked (&table.previewButton);
    playBlock (10);
    // -1 is the index while nothing plays.
    EXPECT_EQ (mc.getPreviewIndex(), -1);

    table.getTable().selectRow (0);
    table.buttonClicked (&table.previewButton);
    // The sound has 800 samples, so it ends inside this block of 1000: index 799 is the last one
    // played and 800 is silent again.
    const auto out = playBlock (1000);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (out.getSample (c, 0), 0.0f);
        EXPECT_EQ (out.getSample (c, 400), audio.getSample (c, 400));
        EXPECT_EQ (out.getSample (c, 799), audio.getSample (c, 799));
        EXPECT_EQ (out.getSample (c, 800), 0.0f);
    }

    EXPECT_EQ (mc.getPreviewIndex(), -1) << "played to its end";

    // Clicked again while it plays: it stops.
    table.buttonClicked (&table.previewButton);
    playBlock (100);
    // The index is the position in samples, 100 of 800 after this block. The next click sets it
    // back to -1 at once, without another block in between.
    EXPECT_EQ (mc.getPreviewIndex(), 100);
    table.buttonClicked (&table.previewButton);
    EXPECT_EQ (mc.getPreviewIndex(), -1);
    EXPECT_EQ (playBlock (100).getMagnitude (0, 100), 0.0f);

    // The other tables have no audio to play.
    ExternalFileTableBase<juce::Image> images (&tile);
    images.buttonClicked (&images.previewButton);
    playBlock (10);
    EXPECT_EQ (mc.getPreviewIndex(), -1);
}

TEST_F (PoolTableFixture, PreviewTextNamesFileReferenceAndMetadata)
{
    const auto png = writePng ("a.png", 8, 8);
    const PoolHelpers::Reference ref (&mc, png.getFullPathName(), FH::Images);

    // The var made for the call below is the first to hold this reference-counted object. It frees
    // the object when it goes, so meta must not be used after that call.
    auto* meta = new juce::DynamicObject();
    meta->setProperty ("Width", 8);
    meta->setProperty ("Height", 8);

    const auto text = PoolTableHelpers::createPreviewText (ref, juce::var (meta));
    // Two spaces before a line feed are Markdown's forced line break, so they are part of the
    // expected text.
    EXPECT_TRUE (text.startsWith ("### File  \n**File:** " + png.getFullPathName() + "  \n"));
    EXPECT_TRUE (text.contains ("### Metadata  \n**Width**: 8  \n**Height**: 8  \n"));
    EXPECT_TRUE (text.endsWith ("### Preview  \n![preview](/images/preview)  \n"));
    EXPECT_FALSE (PoolTableHelpers::createPreviewText (ref, {}).contains ("Metadata"));
    // An empty reference gives no text at all, whereas empty metadata merely leaves out its
    // section.
    EXPECT_TRUE (PoolTableHelpers::createPreviewText ({}, {}).isEmpty());

    // The preview is given a weak handle, so h holds the image while the component is built.
    auto h = images().loadFromReference (ref, PoolHelpers::ReuseOrLoadStrong);
    ExternalFileTableBase<juce::Image>::PreviewComponent preview (images().getWeakHandle (ref));
    EXPECT_EQ (preview.getWidth(), 256);
    EXPECT_GT (preview.getHeight(), 20);
}

} // namespace
} // namespace taiv::test
