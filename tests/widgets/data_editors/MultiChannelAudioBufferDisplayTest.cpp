/*
 * Exercises MultiChannelAudioBufferDisplay off the desktop: a test loads or ranges a
 * MultiChannelAudioBuffer, lets the change travel through the updater and the message loop, then
 * reads the result from painted pixels, bounds or getters. The fixture pairs one buffer with a
 * display 100 pixels wide, so x positions convert to samples by simple division. The thumbnail
 * builds apart from the caller, so settle() has to run before its pixels are compared. File
 * choosing goes through a DialogService whose answerer replies at once, with a provider that makes
 * up its audio.
 */
#include "widgets/data_editors/MultiChannelAudioBufferDisplay.h"

#include "core/dialogs/DialogService.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace taiv
{
namespace
{

// Both opaque and far apart in red, so a pixel check can tell the waveform from the background.
const juce::Colour audioDisplayTestBg { 0xFF202020 }, audioDisplayTestFill { 0xFFFF0000 };

/** Two channels at full scale, the second half silent. */
juce::AudioBuffer<float> makeHalfLoudBuffer (int n = 800)
{
    juce::AudioBuffer<float> b (2, n);
    b.clear();

    // The sign flips on each sample, so a pixel column holding several samples spans the full
    // height and the loud half paints as a solid block. With 800 samples on 100 pixels that block
    // covers x 0 to 49.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n / 2; ++i)
            b.setSample (c, i, (i % 2) == 0 ? 1.0f : -1.0f);

    return b;
}

/** Runs posted refreshes, the thumbnail's build and its hand-over. */
void settle (MultiChannelAudioBufferDisplay& d)
{
    // The first pump lets a posted refresh start the build. Waiting before it could find no build
    // to wait for, and without the second pump the finished result would still sit in the message
    // queue.
    test::pumpMessages();
    d.getThumbnail().waitForBuild();
    test::pumpMessages();
}

struct AudioBufferDisplayTest : public ::testing::Test
{
    AudioBufferDisplayTest()
    {
        display.setSize (100, 100);
        display.setColour (MultiChannelAudioBufferDisplay::bgColour, audioDisplayTestBg);
        display.getThumbnail().setColour (TaivAudioThumbnail::fillColourId, audioDisplayTestFill);
        // The outline and the file name would put other colours into the areas that the tests
        // compare.
        display.getThumbnail().setColour (TaivAudioThumbnail::outlineColourId, juce::Colours::transparentBlack);
        display.setFileNameVisible (false);
    }

    // The body runs before the members are destroyed, so messages still queued find the display
    // and buffer alive.
    ~AudioBufferDisplayTest() override { test::pumpMessages(); }

    // Must stay above the display, whose initialiser takes this pointer. Members die in reverse
    // order, so the display goes first.
    MultiChannelAudioBuffer::Ptr buffer { new MultiChannelAudioBuffer() };
    MultiChannelAudioBufferDisplay display { buffer.get() };
};

TEST_F (AudioBufferDisplayTest, AudioLoadedOnAnotherThreadShowsAfterTheMessageLoopRuns)
{
    EXPECT_TRUE (test::areaIs (test::paintComponent (display), { 0, 0, 100, 20 }, audioDisplayTestBg));

    // Joined at once: what matters here is that the load ran on another thread, not that it
    // overlaps with anything.
    std::thread loader ([this] { buffer->loadBuffer (makeHalfLoudBuffer(), 44100.0); });
    loader.join();
    buffer->getUpdater().deliverPendingEvent();
    settle (display);
    // The sample area lies over the waveform, so it is hidden to leave the thumbnail's own pixels.
    display.getSampleArea (0)->setVisible (false);

    const auto image = test::paintComponent (display);
    EXPECT_TRUE (test::areaIs (image, { 10, 10, 30, 30 }, audioDisplayTestFill)) << "first channel, loud half";
    EXPECT_TRUE (test::areaIs (image, { 10, 60, 30, 30 }, audioDisplayTestFill)) << "second channel";
    // x 60 is sample 480, past the loud 400. The box ends at y 20, above the first channel's
    // centre line at y 25, where silence may still draw a line.
    EXPECT_TRUE (test::areaIs (image, { 60, 5, 30, 15 }, audioDisplayTestBg, 8)) << "silent half";
}

TEST_F (AudioBufferDisplayTest, TheAreaSpansTheUsedRangeAndADragSetsIt)
{
    buffer->loadBuffer (makeHalfLoudBuffer (1000), 1000.0);
    // 1000 samples on 100 pixels make 10 samples a pixel, so 200 to 800 becomes x 20 to 80: an
    // area 60 wide with 20 left on both sides.
    buffer->setRange ({ 200, 800 });
    settle (display);

    auto* area = display.getSampleArea (0);
    ASSERT_NE (area, nullptr);
    EXPECT_TRUE (area->isEditable());
    EXPECT_EQ (area->getBounds(), juce::Rectangle<int> (20, 0, 60, 100));
    EXPECT_EQ (display.getThumbnail().getLeftMargin(), 20);
    EXPECT_EQ (display.getThumbnail().getRightMargin(), 20);

    // Drag the right edge to x 50: the edge resizes, the release writes the range.
    auto& edge = area->getRightEdge();
    // The event names the edge as its component although the area receives it, and setBounds does
    // the resizing by hand. The new right side is 20 + 30 = 50, which is sample 500.
    area->mouseDown (test::mouseEventAt (edge, { 4.0f, 10.0f }));
    area->setBounds (20, 0, 30, 100);
    area->mouseDrag (test::mouseEventAt (edge, { 4.0f, 10.0f }));
    area->mouseUp (test::mouseEventAt (edge, { 4.0f, 10.0f }));
    buffer->getUpdater().deliverPendingEvent();
    settle (display);

    EXPECT_EQ (buffer->getCurrentRange(), juce::Range<int> (200, 500));
    EXPECT_EQ (area->getBounds(), juce::Rectangle<int> (20, 0, 30, 100));
}

TEST_F (AudioBufferDisplayTest, LoopShowsOnlyWhenItLiesInsideTheUsedRange)
{
    struct Case
    {
        juce::Range<int> used, loop;
        bool shown;
        const char* what;
    };

    // A loop may run past the used range and still show: 300 to 600 starts inside 200 to 400. One
    // from 400 to 600 does not, as the end of a range is exclusive. Equal ranges hide the loop
    // too.
    const Case cases[] = {
        { { 0, 1000 }, { 200, 400 }, true, "strictly inside" },
        { { 200, 400 }, { 200, 400 }, false, "covers it" },
        { { 200, 400 }, { 100, 600 }, false, "used range inside the loop" },
        { { 200, 400 }, { 300, 600 }, true, "overlaps the end" },
        { { 200, 400 }, { 400, 600 }, false, "starts at the end" },
    };

    for (const auto& c : cases)
    {
        buffer->loadBuffer (makeHalfLoudBuffer (1000), 1000.0);
        buffer->setRange (c.used);
        buffer->setLoopRange (c.loop);
        // Calls the handler directly, so the check does not wait for the updater to deliver an
        // event.
        display.bufferWasLoaded();
        test::pumpMessages();
        EXPECT_EQ (display.isLoopVisible(), c.shown) << c.what;
    }

    // Once is enough, as the visibility checks above do not look at the thumbnail.
    settle (display);
}

TEST_F (AudioBufferDisplayTest, DoubleClickUnloads)
{
    buffer->loadBuffer (makeHalfLoudBuffer(), 44100.0);
    display.mouseDoubleClick (test::mouseEventAt (display, { 50.0f, 50.0f }));
    // Read before any message runs, so the unload has to happen inside the double click itself.
    EXPECT_EQ (buffer->getAsString(), juce::String());
    settle (display);
}

TEST (AudioBufferDisplayNames, FileNamesShowTheirLastPart)
{
    struct Case
    {
        const char* reference;
        const char* shown;
    };

    // Both slash directions count as separators, and so does the closing brace of a wildcard with
    // no slash after it. The reference "-1" shows as no name.
    for (const auto& c : { Case { "{PROJECT_FOLDER}Drums/Kick.wav", "Kick.wav" }, Case { "C:\\Audio\\Snare.wav", "Snare.wav" },
                           Case { "-1", "" }, Case { "Plain.wav", "Plain.wav" }, Case { "{PROJECT_FOLDER}Hat.wav", "Hat.wav" } })
        EXPECT_EQ (MultiChannelAudioBufferDisplay::getDisplayedFileName (c.reference), juce::String (c.shown)) << c.reference;
}

TEST (AudioBufferDisplayDrops, OnlyOneExistingAudioFileIsTaken)
{
    // createTempFile only picks an unused name; the folder exists once createDirectory has run.
    const auto dir = juce::File::createTempFile ("drops");
    dir.createDirectory();
    const auto wav = dir.getChildFile ("a.wav"), lossless = dir.getChildFile ("b.brik"), text = dir.getChildFile ("c.txt");

    // The content is not audio, so a file that is accepted is accepted by its name and presence,
    // not by decoding it.
    for (auto f : { wav, lossless, text })
        f.replaceWithText ("x");

    // No buffer is attached, so the answers below rest on the paths alone.
    MultiChannelAudioBufferDisplay d;
    EXPECT_TRUE (d.isInterestedInFileDrag ({ wav.getFullPathName() }));
    EXPECT_TRUE (d.isInterestedInFileDrag ({ lossless.getFullPathName() }));
    EXPECT_FALSE (d.isInterestedInFileDrag ({ text.getFullPathName() }));
    EXPECT_FALSE (d.isInterestedInFileDrag ({ wav.getFullPathName(), lossless.getFullPathName() })) << "two files";
    EXPECT_FALSE (d.isInterestedInFileDrag ({ dir.getFullPathName() })) << "a folder";
    EXPECT_FALSE (d.isInterestedInFileDrag ({ "a.wav" })) << "a relative path";
    EXPECT_FALSE (d.isInterestedInFileDrag ({ dir.getChildFile ("missing.wav").getFullPathName() }));

    dir.deleteRecursively();
    test::pumpMessages();
}

/** Answers the file chooser with a file, recording what was asked. */
struct ChosenFileAnswerer : public DialogService::Answerer
{
    // Replies before returning and always with ok set, so the cancelled case is not covered. The
    // recorded strings stay empty until a first request, which lets a test prove that nothing was
    // asked.
    void answer (const DialogService::Request& r, DialogService::Reply reply) override
    {
        title = r.title;
        wildcard = r.wildcard;
        location = r.initialLocation;
        DialogService::Answer a;
        a.ok = true;
        a.file = chosen;
        reply (a);
    }

    // Need not exist on disk, because RecordingProvider makes up the audio for whatever path it is
    // given.
    juce::File chosen { "/tmp/chosen.wav" };
    juce::String title, wildcard;
    juce::File location;
};

/** Records the texts it is asked to load. */
struct RecordingProvider : public MultiChannelAudioBuffer::DataProvider
{
    // Gives the same half-loud audio for every text. The raw pointer becomes owned by the
    // reference-counted Ptr on return.
    MultiChannelAudioBuffer::SampleReference::Ptr loadFile (const juce::String& ref) override
    {
        asked.add (ref);
        auto r = new MultiChannelAudioBuffer::SampleReference();
        r->reference = ref;
        r->buffer = makeHalfLoudBuffer();
        r->sampleRate = 44100.0;
        return r;
    }

    juce::File getRootDirectory() override { return juce::File ("/tmp"); }

    juce::StringArray asked;
};

TEST_F (AudioBufferDisplayTest, RightClickOpensTheChooserThroughTheDialogService)
{
    DialogService dialogs;
    auto owned = std::make_unique<ChosenFileAnswerer>();
    // Taken before the move below, so the recordings stay readable. It is valid as long as the
    // service keeps this answerer.
    auto& answerer = *owned;
    dialogs.setAnswerer (std::move (owned));
    display.setDialogService (&dialogs);

    display.mouseDown (test::mouseEventAt (display, { 50.0f, 50.0f }, test::rightButton));
    test::pumpMessages();
    EXPECT_EQ (answerer.title, juce::String()) << "no provider: nothing is asked";

    RecordingProvider::Ptr provider (new RecordingProvider());
    buffer->setProvider (provider);
    display.mouseDown (test::mouseEventAt (display, { 50.0f, 50.0f }));
    test::pumpMessages();
    EXPECT_EQ (answerer.title, juce::String()) << "a left click asks nothing";

    display.mouseDown (test::mouseEventAt (display, { 50.0f, 50.0f }, test::rightButton));
    test::pumpMessages();
    EXPECT_EQ (answerer.title, juce::String ("Load File"));
    EXPECT_EQ (answerer.wildcard, juce::String (MultiChannelAudioBufferDisplay::fileWildcard));
    EXPECT_EQ (answerer.location, juce::File ("/tmp"));
    // Compares the whole list, so the chosen file has to be loaded exactly once and by its full
    // path.
    EXPECT_EQ (dynamic_cast<RecordingProvider*> (provider.get())->asked, juce::StringArray ("/tmp/chosen.wav"));

    settle (display);
    // The service is local and dies before the fixture's display, which must not keep a pointer to
    // it.
    display.setDialogService (nullptr);
}

TEST_F (AudioBufferDisplayTest, TheHintShowsWithoutAudioOnWideDisplays)
{
    display.setSize (400, 100);
    const auto empty = test::paintComponent (display);
    // A single column at the centre, x 200 of 400, is enough: one pixel that differs from the
    // background makes areaIs false.
    EXPECT_FALSE (test::areaIs (empty, { 200, 45, 1, 10 }, audioDisplayTestBg)) << "hint box";

    display.setSize (100, 100);
    EXPECT_TRUE (test::areaIs (test::paintComponent (display), { 0, 40, 100, 20 }, audioDisplayTestBg));
    test::pumpMessages();
}

TEST_F (AudioBufferDisplayTest, PlayPositionIsRelativeToTheUsedRange)
{
    buffer->loadBuffer (makeHalfLoudBuffer (1000), 1000.0);
    buffer->setRange ({ 0, 500 });
    settle (display);

    // 250 of the 500 used samples is 0.5; measured against the whole file it would be 0.25.
    display.sampleIndexChanged (250);
    EXPECT_DOUBLE_EQ (display.getPlaybackPosition(), 0.5);
    test::pumpMessages();
}

TEST_F (AudioBufferDisplayTest, APlayerPostingThePositionMovesTheRuler)
{
    buffer->loadBuffer (makeHalfLoudBuffer (1000), 1000.0);
    // The thumbnail must be finished before the first picture, or its arrival would show up as
    // changed columns.
    settle (display);
    const auto before = test::paintComponent (display);
    const auto atLoad = display.getPlaybackPosition();

    // As a player posts from the audio thread; the hub's pooled timer delivers it.
    buffer->getUpdater().postDisplayValue (500.0f);
    EXPECT_DOUBLE_EQ (display.getPlaybackPosition(), atLoad) << "nothing before the delivery";
    buffer->getUpdater().deliverPendingEvent();
    EXPECT_DOUBLE_EQ (display.getPlaybackPosition(), 0.5);
    test::pumpMessages();

    const auto after = test::paintComponent (display);
    // Compares whole columns with the earlier picture, so the ruler is found even where it crosses
    // the waveform.
    auto columnChanged = [&] (int x)
    {
        for (int y = 0; y < after.getHeight(); ++y)
            if (after.getPixelAt (x, y) != before.getPixelAt (x, y))
                return true;

        return false;
    };

    // Position 0.5 on 100 pixels puts the line at x 50. Columns 30 and 80 lie outside the line and
    // its band and must stay identical.
    EXPECT_TRUE (columnChanged (50)) << "the line at the position";
    EXPECT_TRUE (columnChanged (55)) << "the band to its right";
    EXPECT_FALSE (columnChanged (30));
    EXPECT_FALSE (columnChanged (80));
}

TEST_F (AudioBufferDisplayTest, LoadsDuringABuildNeverFreeWhatTheWorkerReads)
{
    // Long enough to make it likely that the worker is still reading when the next load arrives.
    buffer->loadBuffer (makeHalfLoudBuffer (200000), 44100.0);
    test::pumpMessages(); // the build of the first file starts

    // The thumbnail holds its own copy, so the next load may free the old audio at once.
    auto* shown = juce::VariantBuffer::fromVar (display.getThumbnail().getLeftBuffer());
    ASSERT_NE (shown, nullptr);
    // Compares addresses, not samples: equal pointers would mean that the thumbnail reads memory
    // the buffer may free.
    EXPECT_NE (shown->getReadPointer(), buffer->getFileBuffer().getReadPointer (0));

    std::thread loader ([this] { buffer->loadBuffer (makeHalfLoudBuffer (1000), 44100.0); });
    loader.join();
    settle (display);
    // The second file has to win, even if the first build ended after it was loaded.
    EXPECT_EQ (juce::VariantBuffer::fromVar (display.getThumbnail().getLeftBuffer())->size, 1000);
}

TEST_F (AudioBufferDisplayTest, PlayPositionsFromAnotherThreadWhilePainting)
{
    buffer->loadBuffer (makeHalfLoudBuffer (1000), 1000.0);
    settle (display);

    std::thread player ([this]
    {
        for (int i = 0; i < 500; ++i)
            display.sampleIndexChanged (i * 2);
    });

    // Asserts nothing by itself; it overlaps paints and message handling with the position writes
    // of the other thread.
    for (int i = 0; i < 20; ++i)
    {
        test::paintComponent (display);
        test::pumpMessages();
    }

    player.join();
    test::pumpMessages();
    // The last step is i = 499, which posts sample 998 of 1000. The join makes sure that it has
    // been written.
    EXPECT_DOUBLE_EQ (display.getPlaybackPosition(), 998.0 / 1000.0);
}

} // namespace
} // namespace taiv
