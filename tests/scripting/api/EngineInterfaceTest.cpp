/*
 * Drives script calls to Engine through a compiled onInit script or a directly built
 * ScriptingApi::Engine, then checks the effect on the controller: keyboard state, overlay, pitch
 * factor, dialogs, undo and the sample pool. Scripts hand results back through Globals, which the
 * tests read with global() or globalJson(); problems arrive in the fixture's reports, cleared
 * before a test that inspects them. Dialog answers and undo steps wait for the message loop, so
 * those tests look once before pumpMessages() and once after. The browser opener and the dialogs
 * are replaced by doubles that record what they were asked.
 */
#include "tests/scripting/api/ApiFixture.h"

#include "controller/MainController.h"
#include "core/dialogs/DialogService.h"
#include "core/notify/CustomKeyboardState.h"
#include "pools/PoolCollection.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "tests/support/FakeOpener.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace taiv::test
{
namespace
{

struct EngineInterface : public ApiFixture
{
};

TEST_F (EngineInterface, KeyColoursAndTheLowestKey)
{
    // Key 60 gets its colour, and key 126, the neighbour of the coloured 127, must still hold the
    // default-constructed one.
    runInit ("Engine.setKeyColour(60, 0xFFFF0000);\n"
             "Engine.setKeyColour(127, 0xFF00FF00);\n"
             "Engine.setLowestKeyToDisplay(24);\n");

    auto& keyboard = mc.getKeyboardState();
    EXPECT_EQ (keyboard.getColourForSingleKey (60), juce::Colour (0xFFFF0000));
    EXPECT_EQ (keyboard.getColourForSingleKey (126), juce::Colour());
    EXPECT_EQ (keyboard.getLowestKeyToDisplay(), 24);
}

// The rows are one sequence, not separate cases: the overlay left by a row is the starting point
// of the next, so reordering them changes what is tested. Once "broken" is up as a blocking
// message, neither an info text nor a second critical error takes its place.
TEST_F (EngineInterface, ACriticalErrorIsNeverReplaced)
{
    struct Case { const char* code; int state; const char* text; };
    // A non-critical error leaves the overlay at None with no text, while showMessage gives a
    // dismissable one. The last two rows expect the text of the third, since the first critical
    // error stays.
    const Case cases[] = {
        { "Engine.showErrorMessage(\"quiet\", false);", OverlayMessageBroadcaster::None, "" },
        { "Engine.showMessage(\"hello\");", OverlayMessageBroadcaster::DismissableInfo, "hello" },
        { "Engine.showErrorMessage(\"broken\", true);", OverlayMessageBroadcaster::BlockingMessage, "broken" },
        { "Engine.showMessage(\"later\");", OverlayMessageBroadcaster::BlockingMessage, "broken" },
        { "Engine.showErrorMessage(\"again\", true);", OverlayMessageBroadcaster::BlockingMessage, "broken" },
    };

    for (const auto& c : cases)
    {
        runInit (c.code);
        EXPECT_EQ (mc.getOverlayState(), c.state) << c.code;
        EXPECT_EQ (mc.getOverlayText(), c.text) << c.code;
    }
}

TEST_F (EngineInterface, AnEmptyWebsiteIsReported)
{
    reports.clear();
    runInit ("Engine.openWebsite(\"\");");
    EXPECT_TRUE (reports.getReports().contains ("not a valid URL"));
}

// An address reaches the system's browser as the script wrote it, and
// nothing it holds runs: JUCE's opener pasted it into a shell command.
TEST_F (EngineInterface, AWebsiteReachesTheBrowserAsItIsAndRunsNothing)
{
    // Has to exist before the script runs, so that it receives the call in place of the real
    // xdg-open.
    FakeOpener opener;

    // The first address carries two forms of shell command substitution, the second a space, a
    // dollar sign and quotes. The quotes are escaped once more so that the address still fits
    // inside the script's own string literal.
    for (const auto* address : { "https://example.org/Kit$(echo ran >ran-by-the-name)`echo ran >ran-by-the-name`",
                                 "https://example.org/Drums $5 pack?\\\"a\\\"" })
    {
        reports.clear();
        runInit ("Engine.openWebsite(\"" + juce::String (address) + "\");");
        EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");

        // The script parser turns \" into a plain quote, so the same replacement is made here
        // before comparing. The address is expected in the escaped form that juce::URL gives, as
        // one single argument after the program name.
        const auto expected = juce::URL (juce::String (address).replace ("\\\"", "\"")).toString (true).toStdString();
        EXPECT_EQ (opener.waitForCall(), std::vector<std::string> ({ "xdg-open", expected })) << address;
        EXPECT_FALSE (opener.aCommandRan());
    }
}

// Semitones are limited to one octave each way before they become a ratio: 24 acts as 12, giving
// the factor 2.0 and reading back as 12. Values inside the range pass unchanged, so 7 gives
// 2^(7/12), about 1.498, and reads back as 7.
TEST_F (EngineInterface, GlobalPitchFactorInSemitones)
{
    struct Case { double semitones; double factor; double readBack; };
    const Case cases[] = { { 24, 2.0, 12 }, { -24, 0.5, -12 }, { 0, 1.0, 0 }, { 7, std::pow (2.0, 7.0 / 12.0), 7 } };

    for (const auto& c : cases)
    {
        runInit ("Engine.setGlobalPitchFactor(" + juce::String (c.semitones) + "); Globals.p = Engine.getGlobalPitchFactor();");
        EXPECT_NEAR (mc.getGlobalPitchFactor(), c.factor, 1e-12) << c.semitones;
        EXPECT_NEAR ((double) global ("p"), c.readBack, 1e-9) << c.semitones;
    }
}

TEST_F (EngineInterface, DialogsGoThroughTheDialogServiceAndAnswerLater)
{
    // Two answers for three dialogs: the yes/no windows use up ok and cancel in that order, and
    // the message box has no callback to answer.
    auto answers = ScriptedDialogAnswerer::install (mc.getDialogService());
    answers->answers.push_back (ScriptedDialogAnswerer::ok());
    answers->answers.push_back (ScriptedDialogAnswerer::cancel());

    // The length is stored as the script's last statement, so "before" tells whether a callback
    // ran while the script was still running.
    runInit ("Globals.answers = [];\n"
             "Engine.showYesNoWindow(\"Sure?\", \"Really\", function(ok) { Globals.answers.push(ok); });\n"
             "Engine.showYesNoWindow(\"Sure?\", \"Really\", function(ok) { Globals.answers.push(ok); });\n"
             "Engine.showMessageBox(\"Note\", \"**Done**\", 1);\n"
             "Globals.before = Globals.answers.length;\n");
    pumpMessages();

    // Zero here and two entries after the pump show that the callbacks came from the message loop,
    // in the order the windows were asked for.
    EXPECT_EQ ((int) global ("before"), 0);
    EXPECT_EQ (globalJson ("answers"), "[true, false]");
    // An assertion, because the lines below index into the list.
    ASSERT_EQ (answers->asked.size(), 3u);
    EXPECT_EQ (answers->asked[0].kind, DialogService::Kind::OkCancel);
    EXPECT_EQ (answers->asked[0].icon, (int) DialogService::Question);
    EXPECT_EQ (answers->asked[2].kind, DialogService::Kind::Message);
    // The number given by the script arrives as the icon unchanged, and the markdown in the
    // message is not stripped.
    EXPECT_EQ (answers->asked[2].icon, 1);
    EXPECT_EQ (answers->asked[2].message, "**Done**");
}

TEST_F (EngineInterface, UndoRunsLaterAndNotAfterTheModuleWent)
{
    auto* um = mc.getControlUndoManager();
    ASSERT_NE (um, nullptr);

    // Counts up on perform and down on undo, so value is 1 while the step is done and 0 while it
    // is undone. It refers to the test's local variable.
    struct Step : public juce::UndoableAction
    {
        explicit Step (int& v) : value (v) {}
        bool perform() override { ++value; return true; }
        bool undo() override { --value; return true; }
        int& value;
    };

    int value = 0;
    // Starts a transaction of its own, so one undo takes back just this step. The undo manager
    // takes ownership of the new Step.
    um->beginNewTransaction();
    um->perform (new Step (value));
    EXPECT_EQ (value, 1);

    // Built directly on the module, so undo can be called without compiling a script, and the
    // object is still there after the module is removed.
    ScriptingApi::Engine engine (processor);

    // Looks the method up by name and calls it by slot, as it takes no arguments. The assertion
    // inside leaves only the lambda, not the test.
    auto callEngine = [&engine] (const char* name)
    {
        int slot = -1, numArgs = -1;
        ASSERT_TRUE (engine.findFunction (name, slot, numArgs));
        engine.callFunction (slot, nullptr, 0);
    };

    // The call itself changes nothing; the step is taken back when the message loop runs.
    callEngine ("undo");
    EXPECT_EQ (value, 1);
    pumpMessages();
    EXPECT_EQ (value, 0);

    runInit ("Engine.redo();");
    pumpMessages();
    EXPECT_EQ (value, 1);

    // Queues a second undo and removes the module before the loop runs. The pending call must then
    // do nothing, so value stays 1 and not 0. Pumping before the removal would defeat the test.
    callEngine ("undo");
    synth->getMidiProcessorChain()->getHandler()->remove (processor, true);
    // The fixture's pointer would otherwise dangle after the removal.
    processor = nullptr;
    pumpMessages();
    EXPECT_EQ (value, 1);
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

TEST_F (EngineInterface, AudioFilesLoadIntoOneBufferPerChannelOrReport)
{
    PrivateTempFolder temp;
    const auto wav = temp.get().getChildFile ("stereo.wav");

    {
        // Constant but different values per channel, so swapped or mixed channels would show. Both
        // are exact in 24 bits.
        juce::AudioBuffer<float> audio (2, 100);

        for (int i = 0; i < 100; ++i)
        {
            audio.setSample (0, i, 0.25f);
            audio.setSample (1, i, -0.5f);
        }

        juce::WavAudioFormat format;
        // The writer owns the stream, and its destruction at the end of this block completes and
        // closes the file. The script may only load it after that.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, 100);
    }

    reports.clear();
    // One file that exists and one that doesn't, in the same script: the failed load reports and
    // yields void, but must not stop the script or spoil the first result.
    runInit ("Globals.b = Engine.loadAudioFileIntoBufferArray(\"" + wav.getFullPathName() + "\");\n"
             "Globals.missing = Engine.loadAudioFileIntoBufferArray(\"" + temp.get().getChildFile ("none.wav").getFullPathName() + "\");\n");

    const auto buffers = global ("b");
    // One entry per channel, in channel order; each is a buffer of the file's 100 samples.
    ASSERT_EQ (buffers.size(), 2);
    auto* left = juce::VariantBuffer::fromVar (buffers[0]);
    auto* right = juce::VariantBuffer::fromVar (buffers[1]);
    ASSERT_NE (left, nullptr);
    EXPECT_EQ (left->size, 100);
    EXPECT_NEAR ((float) left->getSample (10), 0.25f, 1e-6f);
    EXPECT_NEAR ((float) right->getSample (10), -0.5f, 1e-6f);

    EXPECT_TRUE (global ("missing").isVoid());
    EXPECT_TRUE (reports.getReports().contains ("Can't load audio file " + temp.get().getChildFile ("none.wav").getFullPathName()));
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

/** Every controller's project handler has the sampler's sound pool from the
    start, before any sampler exists. */
struct EngineWithSounds : public ApiFixture
{
};

TEST_F (EngineWithSounds, DuplicateSamplesAreASwitchOfTheSoundPool)
{
    auto* pools = mc.getProjectFileHandler().getPoolCollection();
    // The collection hands out the pool under a more general type, while the duplicate switch
    // belongs to the sampler's own pool class.
    auto* sounds = dynamic_cast<ModulatorSamplerSoundPool*> (pools->getSampleSoundPool());
    ASSERT_NE (sounds, nullptr);

    // Switched off and then on, so at least one of the two calls has to change the state, whatever
    // the default is.
    runInit ("Engine.setAllowDuplicateSamples(false);");
    EXPECT_FALSE (sounds->isAllowDuplicateSamples());
    runInit ("Engine.setAllowDuplicateSamples(true);");
    EXPECT_TRUE (sounds->isAllowDuplicateSamples());
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

// The pool counts bytes and the script gets them divided by 1024 twice: 3145728 bytes would read
// as 3.0. The pool must not change between the script's reading and the comparison.
TEST_F (EngineWithSounds, MemoryUsageIsTheSoundPoolsInMegabytes)
{
    runInit ("Globals.m = Engine.getMemoryUsage();");
    auto* sounds = dynamic_cast<ModulatorSamplerSoundPool*> (mc.getProjectFileHandler().getPoolCollection()->getSampleSoundPool());
    ASSERT_NE (sounds, nullptr);
    EXPECT_DOUBLE_EQ ((double) global ("m"), (double) sounds->getTotalMemoryUsage() / 1024.0 / 1024.0);
}

} // namespace
} // namespace taiv::test
