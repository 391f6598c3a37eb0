/*
 * Drives a DebugLogger from opening to closing and reads back the markdown it writes. Checks,
 * failures, messages and performance watches put records into the logger from whichever thread
 * calls them; timerCallback() writes them to the file and tells the listeners. So a test opens the
 * log, makes records, calls timerCallback() and then reads records(). The fake environment stands
 * in for the surroundings: it supplies processor names, the sample rate and a clock that the tests
 * move by hand. The last tests cover the audio dump and writing while other threads add records.
 */
#include "tests/core/debug/LoggerTestSupport.h"
#include "tests/support/CountingAllocator.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
// Counts notifications, not records: problems goes up once for a writing, however many failures it
// held.
struct CountingListener : public DebugLogger::Listener
{
    void logOpened() override { ++opened; }
    void logClosed() override { ++closed; }
    void problemsLogged() override { ++problems; }
    void recordingChanged (bool isRecording) override { recordingStates.add (isRecording); }

    int opened = 0, closed = 0, problems = 0;
    juce::Array<bool> recordingStates;
};

struct DebugLoggerTest : public ::testing::Test
{
    DebugLoggerTest()
    {
        // The measurements are static and so shared by the whole process; without this reset a
        // test would see those of the tests before it.
        ScopedPerformanceWatch::resetStatistics();
        environment.ids[&interfaceProcessor] = "Interface";
        // Makes this processor the front interface, the one whose parameter changes are logged.
        environment.frontInterface = &interfaceProcessor;
    }

    // A failed ASSERT leaves only this helper. The test is marked as failed but carries on after
    // the call.
    void open()
    {
        const auto r = logger.openLogFile();
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    }

    /** The records part of the log (everything after the header). */
    juce::String records()
    {
        // Cuts at the last line of the header. The result is empty when that exact text is not
        // found, so this marker and the header's last line have to change together.
        return readLog (logger).fromFirstOccurrenceOf ("Sandboxed: ** No**  \n\n", false, false);
    }

    // Time and callback index are fixed so that the tests can expect exact text: 1.5 is printed as
    // 1.50 and the index as 7. A value of 0 stands for no additional information.
    DebugLogger::Failure failure (int type, double value = 0.0)
    {
        DebugLogger::Failure f;
        f.failureType = type;
        f.value = value;
        f.time = 1.5;
        f.callbackIndex = 7;
        f.location = DebugLogger::MainRenderCallback;
        f.environment = &environment;
        return f;
    }

    // The logger comes last because it takes the environment's address; it is then destroyed
    // first, while the environment and the processor still exist.
    TemporaryHome home;
    FakeEnvironment environment;
    Processor interfaceProcessor { nullptr };
    DebugLogger logger { &environment };
};
} // namespace

TEST_F (DebugLoggerTest, OpeningWritesTheHeaderIntoANewFile)
{
    CountingListener listener;
    logger.addListener (&listener);
    // Added twice on purpose: a listener is kept once, so opened must be 1 below.
    logger.addListener (&listener);

    open();

    EXPECT_TRUE (logger.isLogActive());
    EXPECT_EQ (listener.opened, 1);
    EXPECT_EQ (logger.getLogFile(), home.home.getChildFile (".config/Trelm Audio/Quandrel ZARN/Logs/Debuglog.txt"));

    juce::StringArray lines;
    lines.addLines (readLog (logger));

    ASSERT_GT (lines.size(), 20);
    EXPECT_EQ (lines[0], "# Debug Log file");
    EXPECT_EQ (lines[1], "");
    EXPECT_EQ (lines[2], "");
    EXPECT_EQ (lines[3], "Product: **Trelm Audio - Quandrel ZARN**  ");
    EXPECT_EQ (lines[4], "Version: **1.0.0**  ");
    EXPECT_TRUE (lines[5].startsWith ("Time created: **"));
    EXPECT_EQ (lines[7], "## System specification");

    const auto os = lines[lines.indexOf ("Page size: **" + juce::String (juce::SystemStats::getPageSize()) + "**  ") + 1];
    EXPECT_TRUE (os.startsWith ("OS: **Linux")) << os;
    EXPECT_FALSE (os.contains ("Mac"));
    EXPECT_TRUE (lines.contains ("Process bit architecture: **64 bit**  "));
    EXPECT_TRUE (lines.contains ("Sandboxed: ** No**  "));

    logger.closeLog();
    EXPECT_FALSE (logger.isEnabled());
    EXPECT_EQ (listener.closed, 1);
}

TEST_F (DebugLoggerTest, EachOpeningTakesTheNextFreeName)
{
    const auto folder = DebugLogger::getLogFolder();
    // With the plain name and (2) taken, the search has to go on to (3). create() also makes
    // missing parent folders.
    folder.getChildFile ("Debuglog.txt").create();
    folder.getChildFile ("Debuglog(2).txt").create();

    open();
    EXPECT_EQ (logger.getLogFile().getFileName(), "Debuglog(3).txt");

    // Closing leaves Debuglog(3).txt behind, so the next opening moves on to (4) and does not
    // overwrite or append.
    logger.closeLog();
    open();
    EXPECT_EQ (logger.getLogFile().getFileName(), "Debuglog(4).txt");
    EXPECT_TRUE (readLog (logger).startsWith ("# Debug Log file"));
}

TEST_F (DebugLoggerTest, AFolderThatCannotHoldTheLogIsReported)
{
    // A text file takes the place of the log folder, so the folder cannot be made. Opening then
    // has to return an error, stay closed and tell no listener.
    platform::getProductDataFolder().getChildFile ("Logs").replaceWithText ("not a folder");

    CountingListener listener;
    logger.addListener (&listener);

    const auto r = logger.openLogFile();
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("could not be created")) << r.getErrorMessage();
    EXPECT_FALSE (logger.isEnabled());
    EXPECT_EQ (listener.opened, 0);
}

TEST_F (DebugLoggerTest, ALogThatCannotBeWrittenAnyMoreCloses)
{
    CountingListener listener;
    logger.addListener (&listener);
    open();

    const auto file = logger.getLogFile();
    file.deleteFile();
    // A folder with the log's name makes the next write fail.
    file.createDirectory();

    logger.logMessage ("lost");
    // The failure shows up here, where the queued text is written: the logger closes itself and
    // tells its listeners once.
    logger.timerCallback();

    EXPECT_FALSE (logger.isEnabled());
    EXPECT_EQ (listener.closed, 1);
}

TEST_F (DebugLoggerTest, TextWhileClosedIsDropped)
{
    // Text that arrives while the log is closed is thrown away, not held back for the next
    // opening.
    logger.logMessage ("before opening");
    open();
    logger.logMessage ("after opening");
    logger.timerCallback();

    EXPECT_FALSE (records().contains ("before opening"));
    EXPECT_TRUE (records().contains ("after opening(CI: `0`)  \n"));
}

TEST_F (DebugLoggerTest, FailureMarkdown)
{
    // An index of -1 means an unnumbered record. With 3 the title starts with "#3: " instead.
    EXPECT_EQ (failure (DebugLogger::Empty).toMarkdown (-1), "All OK");

    const auto noValue = failure (DebugLogger::Assertion).toMarkdown (-1);
    EXPECT_EQ (noValue, "### Assertion\n- Time: **1.50**   / CallbackIndex: **7**  \n- Location: `MainRenderCallback`  \n\n");

    // Values are printed with three decimals, and a value of exactly 0 drops the line. NaN is not
    // equal to 0, so it keeps its line.
    EXPECT_TRUE (failure (DebugLogger::Assertion, 0.5).toMarkdown (-1).contains ("- AdditionalInfo: **0.500**  \n"));
    EXPECT_TRUE (failure (DebugLogger::Assertion, std::nan ("")).toMarkdown (-1).contains ("AdditionalInfo"));
    EXPECT_TRUE (failure (DebugLogger::Assertion).toMarkdown (3).startsWith ("### #3: Assertion\n"));
    EXPECT_TRUE (failure (99).toMarkdown (-1).startsWith ("### Unknown failure\n"));

    auto located = failure (DebugLogger::ClickLeft);
    located.processor = &interfaceProcessor;
    located.locationText = "left";
    located.location = DebugLogger::ScriptFXRendering;
    // The location is joined from processor name, location text and region name. Parts that are
    // not there are left out, as the first example shows with the bare region name.
    EXPECT_TRUE (located.toMarkdown (-1).contains ("- Location: `Interface::left::ScriptFXRendering`  \n"));

    located.location = 77;
    EXPECT_TRUE (located.toMarkdown (-1).contains ("::Unknown Location`"));

    {
        Processor gone (nullptr);
        // The name stays in the map after the processor is destroyed. A lookup by the old address
        // would still print "Gone", so its absence below shows that the failure noticed the
        // deletion.
        environment.ids[&gone] = "Gone";
        located.processor = &gone;
    }

    located.location = DebugLogger::ScriptFXRendering;
    EXPECT_TRUE (located.toMarkdown (-1).contains ("- Location: `left::ScriptFXRendering`  \n"));
}

TEST_F (DebugLoggerTest, EventMarkdown)
{
    DebugLogger::Event e;
    e.callbackIndex = 2;
    // For a note the first value is shown as a name: 61 is C#3, which puts C3 at 60. A controller
    // number such as 74 stays a number.
    e.event = TaivEvent (TaivEvent::Type::NoteOn, 1, 61, 100);
    EXPECT_TRUE (e.toMarkdown (-1).contains ("V1: `C#3`, V2: `100`, Ch: `1`  ")) << e.toMarkdown (-1);

    e.event = TaivEvent (TaivEvent::Type::Controller, 1, 74, 20);
    EXPECT_TRUE (e.toMarkdown (-1).contains ("V1: `74`")) << e.toMarkdown (-1);
}

TEST_F (DebugLoggerTest, SampleDataChecks)
{
    open();

    struct Case
    {
        bool left;
        std::vector<float> samples;
        bool expectedOk;
        const char* expectedText;
    };

    // The limit is 32 on either side and 32 itself still passes. One sample beyond it makes a
    // click, as with 40; two make a burst, as with the pair of -33. With both signs beyond the
    // limit the negative peak is reported: 33 and -35 give -35.
    const Case cases[] = {
        { true, { 0.0f, 40.0f, 0.5f }, false, "### ClickLeft\n" },
        { false, { -33.0f, 0.0f, -33.0f }, false, "### BurstRight\n" },
        { true, { 32.0f, -32.0f, 1.0f }, true, nullptr },
        { true, { 33.0f, -35.0f }, false, "### BurstLeft\n" },
    };

    for (auto& c : cases)
        EXPECT_EQ (logger.checkSampleData (nullptr, DebugLogger::MasterEffectRendering, c.left, c.samples.data(),
                                           (int) c.samples.size()),
                   c.expectedOk);

    // The checks above returned their verdict at once; the text and the error count are looked at
    // after this writing.
    logger.timerCallback();
    const auto text = records();

    EXPECT_TRUE (text.contains ("### ClickLeft\n"));
    EXPECT_TRUE (text.contains ("- AdditionalInfo: **40.000**  "));
    EXPECT_TRUE (text.contains ("### BurstRight\n"));
    EXPECT_TRUE (text.contains ("- AdditionalInfo: **-33.000**  "));
    EXPECT_TRUE (text.contains ("- AdditionalInfo: **-35.000**  ")); // the minimum wins
    EXPECT_EQ (logger.getErrorCount(), 3);
}

TEST_F (DebugLoggerTest, ChecksDoNothingWhileClosed)
{
    const float loud[] = { 100.0f };
    // A closed log reports even a sample of 100 as fine, so callers see no failure while nobody is
    // logging.
    EXPECT_TRUE (logger.checkSampleData (nullptr, 1, true, loud, 1));
    logger.checkAssertion (nullptr, 1, false, 1.0);
    logger.logAudioSettingChange (1, 44100.0, 48000.0);

    open();
    logger.checkAssertion (nullptr, 1, true, 1.0); // holds: nothing recorded
    logger.timerCallback();

    // Nothing from before the opening may turn up later, neither the loud sample nor the failed
    // assertion nor the setting change.
    EXPECT_EQ (records(), "");
    EXPECT_EQ (logger.getErrorCount(), 0);
}

TEST_F (DebugLoggerTest, WritingOrderAndStackTraces)
{
    open();

    // The assertion is recorded before the performance warning but has to appear after it: the
    // file is ordered by kind of record, not by time.
    logger.addFailure (failure (DebugLogger::Assertion, 1.0));

    Processor measured (nullptr);
    environment.ids[&measured] = "Synth";

    {
        ScopedPerformanceWatch watch (logger, &measured, DebugLogger::MainRenderCallback);
        // The watch measures from its construction to the end of its scope. Moving the clock by 20
        // ms in between exceeds the 8.13 ms allowed here, 70 % of 11.61 ms.
        environment.clock += 20.0;
    }

    // The stored trace belongs to one inversion: the first record uses it up and the second is
    // written without it.
    logger.setLockStackTrace ("frame 1\nframe 2\n");
    logger.logAudioLockInversion();
    logger.logAudioLockInversion();
    logger.timerCallback();

    const auto text = records();
    const int warning = text.indexOf ("### PerformanceWarning");
    const int assertion = text.indexOf ("### Assertion");
    const int firstInversion = text.indexOf ("### PriorityInversion");
    const int secondInversion = text.indexOf (firstInversion + 1, "### PriorityInversion");
    const int trace = text.indexOf ("#### Stack back trace\n\n```\nframe 1\nframe 2\n```\n\n");

    // indexOf gives -1 for missing text, which would satisfy the comparison on the next line, so
    // the presence of the warning is checked first.
    EXPECT_GE (warning, 0);
    EXPECT_LT (warning, assertion);
    EXPECT_LT (assertion, firstInversion);
    EXPECT_GT (trace, firstInversion);
    EXPECT_LT (trace, secondInversion);
    // Searching on from just behind the first trace proves that there is no second one.
    EXPECT_EQ (text.indexOf (trace + 1, "#### Stack back trace"), -1);
}

TEST_F (DebugLoggerTest, TwoHundredErrorsStopTheChecks)
{
    CountingListener listener;
    logger.addListener (&listener);
    open();

    // 200 failures reach the limit exactly. They are written in one go, so the listener is told
    // once and not 200 times.
    for (int i = 0; i < 200; ++i)
        logger.checkAssertion (nullptr, 1, false, i);

    logger.timerCallback();
    EXPECT_EQ (logger.getErrorCount(), 200);
    EXPECT_FALSE (logger.isLogActive());
    // Two states part here: the log is no longer active, so checks and change records are ignored,
    // but it is still enabled, so the file stays open and takes messages.
    EXPECT_TRUE (logger.isEnabled());
    EXPECT_EQ (listener.problems, 1);

    // The values above run from 0 to 199, so "1000.000" could come only from this ignored call.
    logger.checkAssertion (nullptr, 1, false, 1000.0);
    logger.logParameterChange (&interfaceProcessor, "Knob", 1.0);
    logger.logAudioSettingChange (1, 1.0, 2.0);
    logger.logMessage ("still written");
    logger.timerCallback();

    const auto text = records();
    EXPECT_FALSE (text.contains ("1000.000"));
    EXPECT_FALSE (text.contains ("Parameter Change"));
    EXPECT_TRUE (text.contains ("still written"));

    logger.closeLog();
    open();
    // Reopening lifts the stop, so the next log records again.
    EXPECT_TRUE (logger.isLogActive());
}

TEST_F (DebugLoggerTest, ParameterChangesKeepOneLinePerControl)
{
    open();
    Processor other (nullptr);

    // Three changes of one control before a writing become a single line with the last value, 0.3.
    // It keeps the place of the first change, ahead of "Button".
    logger.logParameterChange (&interfaceProcessor, "Knob", 0.1);
    logger.logParameterChange (&interfaceProcessor, "Knob", 0.2);
    logger.logParameterChange (&interfaceProcessor, "Knob", 0.3);
    logger.logParameterChange (&interfaceProcessor, "Button", 1);
    // A processor other than the front interface, or none, leaves no line.
    logger.logParameterChange (&other, "Elsewhere", 5);
    logger.logParameterChange (nullptr, "Nobody", 5);
    logger.timerCallback();

    const auto text = records();
    EXPECT_EQ (text, "**Parameter Change** ID: `Knob` value: `0.3`  CI: `0`  \n"
                     "**Parameter Change** ID: `Button` value: `1`  CI: `0`  \n");
}

TEST_F (DebugLoggerTest, FirstChunkRecordsTheAudioSettings)
{
    open();
    // No settings are known before the first chunk, so it records a change of both from -1. The
    // second chunk repeats them and records nothing; the third changes the rate alone. Each chunk
    // still raises the callback index, to 3.
    logger.audioChunkStarted (44100.0, 512);
    logger.audioChunkStarted (44100.0, 512);
    logger.audioChunkStarted (48000.0, 512);
    logger.timerCallback();

    EXPECT_EQ (logger.getCallbackIndex(), 3);

    const auto text = records();
    EXPECT_TRUE (text.contains ("### SampleRateChange\n"));
    EXPECT_TRUE (text.contains ("- Old: **-1**  \n- New: **44100**  \n"));
    EXPECT_TRUE (text.contains ("### BufferSizeChange\n"));
    EXPECT_TRUE (text.contains ("- Old: **-1**  \n- New: **512**  \n"));
    EXPECT_TRUE (text.contains ("- Old: **44100**  \n- New: **48000**  \n"));
    EXPECT_EQ (logger.getErrorCount(), 0); // setting changes are not errors
}

TEST_F (DebugLoggerTest, WarningLevelIsLogged)
{
    open();
    logger.setWarningLevel (0);
    logger.timerCallback();

    EXPECT_EQ (logger.getWarningLevel(), 0);
    EXPECT_TRUE (records().startsWith ("New Warning level selected: 0(CI: `0`)  \n"));
}

TEST_F (DebugLoggerTest, PerformanceWatchesAgainstTheBudget)
{
    Processor measured (nullptr);
    environment.ids[&measured] = "Synth";
    open();

    // 512 samples at 44.1 kHz last 11.61 ms; location 1 may take 70 % of that.
    {
        ScopedPerformanceWatch watch (logger, &measured, DebugLogger::MainRenderCallback);
        environment.clock += 9.0;
    }

    logger.timerCallback();
    auto text = records();
    // 9.0 ms of 11.61 ms is 77.52 %, above the limit of 70 %. With a single measurement, average
    // and peak are the same.
    EXPECT_TRUE (text.contains ("- Limit: `70.0%` Avg: `77.52%`, Peak: `77.5%`  ")) << text;
    EXPECT_TRUE (text.contains ("- Voice Amount: **3**  \n"));
    EXPECT_TRUE (text.contains ("- Location: `Synth::MainRenderCallback`  \n"));
    EXPECT_EQ (ScopedPerformanceWatch::getNumMeasurements (1), 1);
    EXPECT_DOUBLE_EQ (ScopedPerformanceWatch::getTotalMilliseconds (1), 9.0);
}

TEST_F (DebugLoggerTest, OnlyTheFirstOverrunWarnsUntilItsLocationStartsAgain)
{
    Processor measured (nullptr);
    open();

    // The watch ends with the lambda, after the clock has moved, so each call is one finished
    // measurement of ms milliseconds.
    auto overrun = [&] (int location, double ms)
    {
        ScopedPerformanceWatch watch (logger, &measured, location);
        environment.clock += ms;
    };

    overrun (DebugLogger::SynthRendering, 5.0);         // 0.15 x 11.61 = 1.74 ms: warns
    overrun (DebugLogger::MasterEffectRendering, 10.0); // suppressed
    // Without this second start of the location that warned, the next call would stay suppressed
    // like the one before it.
    overrun (DebugLogger::SynthRendering, 1.0);         // re-arms, within budget
    overrun (DebugLogger::SynthPreVoiceRendering, 0.001); // a budget of 0 warns above 0

    logger.timerCallback();
    const auto text = records();
    EXPECT_TRUE (text.contains ("SynthRendering`"));
    EXPECT_FALSE (text.contains ("MasterEffectRendering"));
    EXPECT_TRUE (text.contains ("SynthPreVoiceRendering`"));
    // Two warnings from four regions: the first overrun and the one after the re-arming.
    EXPECT_EQ (logger.getErrorCount(), 2);
}

TEST_F (DebugLoggerTest, LowLevelAllowsThreeTimesTheBudget)
{
    Processor measured (nullptr);
    open();
    logger.setWarningLevel (0);

    // At the low level the limit is 3 x 70 % of 11.61 ms, which is 24.38 ms. 24.3 stays below it
    // and 24.5 goes above, so just one warning is due; 24.5 ms is 211.0 % of the buffer.
    for (double ms : { 24.3, 24.5 })
    {
        ScopedPerformanceWatch watch (logger, &measured, DebugLogger::MainRenderCallback);
        environment.clock += ms;
    }

    logger.timerCallback();
    EXPECT_EQ (logger.getErrorCount(), 1);
    EXPECT_TRUE (records().contains ("Peak: `211.0%`"));
}

TEST_F (DebugLoggerTest, RegionStartedWhileClosedRecordsNothing)
{
    Processor measured (nullptr);

    {
        ScopedPerformanceWatch watch (logger, &measured, DebugLogger::MainRenderCallback);
        // Opening in the middle of the region does not help: the watch began while the log was
        // closed, so its 50 ms are neither reported nor counted.
        open();
        environment.clock += 50.0;
    }

    {
        auto* gone = new Processor (nullptr);
        ScopedPerformanceWatch watch (logger, gone, DebugLogger::MainRenderCallback);
        // The measured processor goes while the watch is still running. The watch has to notice
        // this at its end and drop the measurement, though the log is open and the time far over
        // the budget.
        delete gone;
        environment.clock += 50.0;
    }

    logger.timerCallback();
    EXPECT_EQ (records(), "");
    EXPECT_EQ (ScopedPerformanceWatch::getNumMeasurements (1), 0);
}

TEST_F (DebugLoggerTest, RecordMakersDoNotAllocate)
{
    Processor measured (nullptr);
    open();
    const float samples[] = { 0.0f, 50.0f, 0.0f, -40.0f };
    // The text is made before the counter starts, as building a string allocates. Passing it on
    // shares its storage, so that costs no heap call.
    const juce::String where ("left");
    std::atomic<int> lockWord { 1 };

    ScopedAllocationCounter counter;

    for (int i = 0; i < 20; ++i)
    {
        // The rate differs in each round, so each round makes a setting change record; an
        // unchanged rate would leave that path untested.
        logger.audioChunkStarted (44100.0 + i, 512);
        logger.checkSampleData (&measured, DebugLogger::ScriptFXRendering, true, samples, 4, where);
        logger.checkAssertion (&measured, DebugLogger::SynthRendering, false, 1.0);
        logger.checkPriorityInversion (lockWord, DebugLogger::DspInstanceRendering, &measured, where);

        // 100 ms is beyond the budget, so the code that records an overrun runs as the watch ends.
        // Writing the log is left out of the count, since timerCallback() is not called here.
        ScopedPerformanceWatch watch (logger, &measured, DebugLogger::MainRenderCallback);
        environment.clock += 100.0;
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST_F (DebugLoggerTest, PriorityInversionOnlyWhenTheLockIsHeld)
{
    open();
    std::atomic<int> lockWord { 0 };

    // A word of 0 means that the lock is free. The check must not record anything then, nor change
    // the word; with 1 it records but again leaves the word as it was.
    logger.checkPriorityInversion (lockWord, DebugLogger::DspInstanceRendering, nullptr);
    EXPECT_EQ (lockWord.load(), 0);

    lockWord = 1;
    logger.checkPriorityInversion (lockWord, DebugLogger::DspInstanceRendering, nullptr, "dsp");
    EXPECT_EQ (lockWord.load(), 1);

    logger.timerCallback();
    // First and last position are equal when there is one record, but also when there is none, as
    // both are -1 then. The next check rules out the second case.
    EXPECT_EQ (records().indexOf ("### PriorityInversion"), records().lastIndexOf ("### PriorityInversion"));
    EXPECT_TRUE (records().contains ("`dsp::DspInstanceRendering`"));
}

TEST_F (DebugLoggerTest, ListenersThatAreGoneAreSkipped)
{
    auto listener = std::make_unique<CountingListener>();
    CountingListener stays;
    logger.addListener (listener.get());
    logger.addListener (&stays);
    // Destroyed without removeListener(), so the logger has to notice by itself that the listener
    // is gone and still reach the other one.
    listener.reset();

    open();
    logger.addFailure (failure (DebugLogger::Assertion));
    logger.timerCallback();

    EXPECT_EQ (stays.opened, 1);
    EXPECT_EQ (stays.problems, 1);

    logger.removeListener (&stays);
    logger.closeLog();
    // The log was closed after the removal, so the removed listener must not hear of it.
    EXPECT_EQ (stays.closed, 0);
}

TEST_F (DebugLoggerTest, OneSecondDump)
{
    RevealRecorder reveals;
    CountingListener listener;
    logger.addListener (&listener);

    const auto dump = DebugLogger::RecordDumper::getDumpFile();
    ASSERT_TRUE (dump.getParentDirectory().createDirectory());
    // An existing dump must be replaced as a whole; leftover text would keep the reader from
    // opening the file.
    dump.replaceWithText ("an older dump");

    // Called directly, as no message loop runs to deliver the update. Nothing was recorded, so
    // this is the empty case: the dump must still be a valid stereo file with 0 samples.
    logger.dumper.handleAsyncUpdate();

    ASSERT_TRUE (dump.existsAsFile());
    juce::WavAudioFormat wav;
    // The reader takes over the released stream and, through the true, it is deleted even if no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (dump.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    reader.reset();

    EXPECT_EQ (logger.recordBuffer.getNumChannels(), 2);
    // The dump ends by emptying the buffer, showing the file and telling the listeners once that
    // recording is off.
    EXPECT_EQ (logger.recordBuffer.getNumSamples(), 0);
    EXPECT_EQ (reveals.revealed, juce::Array<juce::File> ({ dump }));
    EXPECT_EQ (listener.recordingStates, juce::Array<bool> ({ false }));
}

TEST_F (DebugLoggerTest, DumpWritesTheRecordedAudio)
{
    RevealRecorder reveals;
    DebugLogger::RecordDumper::getDumpFile().getParentDirectory().createDirectory();

    logger.recordBuffer.setSize (2, 100);
    logger.recordBuffer.clear();
    // One marked sample in the second channel shows that channel and position survive the way
    // through the file.
    logger.recordBuffer.setSample (1, 50, 0.5f);
    // The rate in the file has to come from the environment at the time of the dump, not from the
    // default of 44100.
    environment.sampleRate = 48000.0;

    logger.dumper.handleAsyncUpdate();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (DebugLogger::RecordDumper::getDumpFile().createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 100);
    EXPECT_EQ (reader->sampleRate, 48000.0);

    juce::AudioBuffer<float> read (2, 100);
    reader->read (&read, 0, 100, 0, true, true);
    // A 24-bit sample has steps of about 1.2e-7, so the rounding stays well within this tolerance.
    EXPECT_NEAR (read.getSample (1, 50), 0.5f, 1.0e-6f);
}

TEST_F (DebugLoggerTest, DumpOntoAFolderWritesNothingButStillFinishes)
{
    RevealRecorder reveals;
    CountingListener listener;
    logger.addListener (&listener);

    const auto dump = DebugLogger::RecordDumper::getDumpFile();
    // A folder under the dump's name makes it impossible to write the file. The steps after the
    // writing must run all the same, or the listeners would go on believing that a recording is
    // under way.
    ASSERT_TRUE (dump.createDirectory());

    logger.recordBuffer.setSize (2, 10);
    logger.dumper.handleAsyncUpdate();

    EXPECT_TRUE (dump.isDirectory());
    EXPECT_EQ (logger.recordBuffer.getNumSamples(), 0);
    EXPECT_EQ (reveals.revealed.size(), 1);
    EXPECT_EQ (listener.recordingStates.size(), 1);
}

TEST_F (DebugLoggerTest, RecordsFromManyThreadsWhileTheWriterRuns)
{
    open();

    // 4 x 40 gives 160 clicks, which stays below the 200 errors that stop the checks. With larger
    // numbers clicks would go missing without any being lost between threads.
    constexpr int numThreads = 4, perThread = 40;
    std::atomic<int> running { numThreads };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&, t]
        {
            const float click[] = { 50.0f };

            for (int i = 0; i < perThread; ++i)
            {
                logger.logMessage ("thread " + juce::String (t) + " message " + juce::String (i));
                logger.checkSampleData (nullptr, DebugLogger::SynthVoiceRendering, true, click, 1);
                // The threads use different buffer sizes, so setting changes are also recorded
                // from several threads. They do not count as errors.
                logger.audioChunkStarted (44100.0, 256 + t);
            }

            // The last step of a thread, so at 0 the threads have made their records.
            --running;
        });
    }

    // This thread is the only writer and keeps writing while the others add records, so that
    // adding and writing overlap.
    while (running.load() > 0)
        logger.timerCallback();

    for (auto& t : threads)
        t.join();

    // Writes what was added after the last round of the loop had passed.
    logger.timerCallback();

    const auto text = records();
    int messages = 0, clicks = 0;

    // Each hit moves the start on by one, so the next search finds the following occurrence; -1
    // ends the loop.
    for (int from = 0; (from = text.indexOf (from, " message ")) >= 0; ++from)
        ++messages;

    for (int from = 0; (from = text.indexOf (from, "### ClickLeft")) >= 0; ++from)
        ++clicks;

    EXPECT_EQ (messages, numThreads * perThread);
    EXPECT_EQ (clicks, numThreads * perThread);
    // Equal totals mean that no record was lost and none was written or counted twice.
    EXPECT_EQ (logger.getErrorCount(), numThreads * perThread);
}
