/*
 * Runs the sample check of many short-lived processors beside threads that read, rewrite and
 * export files, and looks for hangs, races and wrong answers. Three helper threads, a writer, a
 * reader and one for the documentation, loop until a shared flag stops them, while the test's own
 * thread acts as the message thread: it creates a processor, gives it an audio thread, asks for
 * checks, pumps messages and deletes it again. Problems are gathered under a lock and judged at
 * the end, next to counters that prove each road was really travelled. Processors with an even
 * number are waited for; the odd ones are deleted without waiting.
 */
#include "codec/zstd/ZCompressor.h"
#include "controller/FrontendHandler.h"
#include "controller/SampleManager.h"
#include "core/audio/AudioFormats.h"
#include "core/platform/Platform.h"
#include "modules/MidiProcessorChain.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthChain.h"
#include "plugin/FrontendProcessor.h"
#include "pools/PoolHelpers.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tests/pools/pool/PoolTestHelpers.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"
#include "ui/documentation/DocUpdater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace taiv;

namespace
{
/** Documentation whose template and cache lie in one folder, with a local server. */
struct LocalDocs : public MarkdownDatabaseHolder
{
    LocalDocs (const juce::File& c, const juce::File& s) : cache (c), server (s) { setForceCachedDataUse (true); }

    // A URL made from a file points into the local disk, so the download takes its ordinary path
    // without any network.
    juce::URL getBaseURL() const override { return juce::URL (server); }
    void registerContentProcessor (MarkdownContentProcessor*) override {}
    void registerItemGenerators() override {}
    // Cache and database root are one folder, so the template lies where the cached blobs are
    // kept.
    juce::File getCachedDocFolder() const override { return cache; }
    juce::File getDatabaseRootDirectory() const override { return cache; }

    const juce::File cache, server;
};

/** Problems the threads met, gathered for the end. */
struct Problems
{
    void add (const juce::String& p)
    {
        const std::lock_guard<std::mutex> sl (lock);

        // Stops at twenty entries: a fault that repeats in each round of a loop would otherwise
        // fill memory and bury the first message.
        if (list.size() < 20)
            list.add (p);
    }

    juce::String text()
    {
        // Takes the same lock as add(), since the list may be growing on another thread while it
        // is joined.
        const std::lock_guard<std::mutex> sl (lock);
        return list.joinIntoString ("\n");
    }

    std::mutex lock;
    juce::StringArray list;
};
} // namespace

// Every road the sample check and the checked readers touch, at once, for a
// few seconds: starts whose check walks a sample folder of 3000 files on its
// own thread, checks asked by the overlay and the settings window, relocated
// folders, Engine.reloadAllSamples from the script thread, a preset cleared on
// the loading thread, processors that go while their walk runs, the host's
// audio thread against the suspension; meanwhile the checked stream, the
// pool's readings, the copy and the documentation's download and export read
// files that another thread rewrites, grows and cuts. A hang ends the process
// with its name and the start that waits; the thread sanitizer watches every
// shared word.
TEST (SampleCheckTraffic, EveryRoadOfTheSampleCheckAndTheCheckedReadersAtOnce)
{
    // Declared first and so destroyed last, after all that works on files inside it.
    taiv::test::TemporaryHome home;
    const auto samples = home.home.getChildFile ("Samples"), elsewhere = home.home.getChildFile ("Elsewhere");

    // 30 folders of 100 empty files each. They need no content, as the walk is after their names;
    // their number makes it long enough for a processor to be deleted while it runs.
    for (int d = 0; d < 30; ++d)
        for (int f = 0; f < 100; ++f)
            ASSERT_TRUE (samples.getChildFile ("d" + juce::String (d) + "/f" + juce::String (f) + ".wav").create());

    ASSERT_TRUE (elsewhere.createDirectory());
    // Holds the path of the linked sample folder as plain text; each start below writes it anew.
    const auto link = platform::getProductDataFolder().getChildFile ("LinkOSX");
    const auto settings = GlobalSettingManager::getGeneralSettingsFile();

    // What the readers read, and what the writer changes under them.
    const auto files = home.home.getChildFile ("files");
    const auto wav = taiv::test::writeWav (files.getChildFile ("a.wav"), 2, 4000);
    const auto png = taiv::test::writePng (files.getChildFile ("a.png"), 16, 16);
    const auto changing = files.getChildFile ("changing.wav"), growing = files.getChildFile ("growing.txt");
    ASSERT_TRUE (wav.copyFileTo (changing) && growing.replaceWithText ("start\n"));
    // Besides ordinary files the list has two from /proc, which report a size of 0 and still
    // deliver bytes, so a reader can't rely on the size.
    juce::Array<juce::File> readable { wav, png, changing, growing, juce::File ("/proc/self/status"),
                                       juce::File ("/proc/self/pagemap") };

    // Taken only where present, as not every kernel or container offers them. Files in /sys
    // commonly report a whole page while their text is far shorter, the opposite case to /proc.
    for (auto* sys : { "/sys/devices/system/cpu/online", "/sys/kernel/mm/transparent_hugepage/enabled" })
        if (juce::File (sys).existsAsFile())
            readable.add (juce::File (sys));

    // The documentation: a template, a cache and a local server's blobs.
    const auto docCache = home.home.getChildFile ("docs/cache"), docServer = home.home.getChildFile ("docs/server");
    ASSERT_TRUE (docCache.getChildFile ("template/css").createDirectory());
    ASSERT_TRUE (docCache.getChildFile ("template/header.html").replaceWithText ("<a href=\"{BASE_URL}\">{BASE_URL}</a>"));
    ASSERT_TRUE (docCache.getChildFile ("template/footer.html").create());
    ASSERT_TRUE (docCache.getChildFile ("template/css/site.css").create());

    // Both blobs are written with the compressor the program itself uses, so the download finds
    // archives that it can unpack.
    for (auto* name : { "content.dat", "images.dat" })
    {
        zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (2, 19);
        juce::ValueTree blob ("Blob");
        blob.setProperty ("Name", name, nullptr);
        ASSERT_TRUE (docServer.getChildFile ("cache").createDirectory());
        ASSERT_TRUE (compressor.compress (blob, docServer.getChildFile (juce::String ("cache/") + name)).wasOk());
    }

    ASSERT_TRUE (docServer.getChildFile ("cache/hash.json").replaceWithText ("{ \"content-hash\": 1, \"image-hash\": 2 }"));
    LocalDocs docs (docCache, docServer);
    DocUpdater updater (docs);
    // Never asks for an early end, so a documentation round that has begun runs to its finish; the
    // stop flag is looked at only between rounds.
    updater.shouldExit = [] { return false; };

    // The first flag ends the three helpers. The second reports that the documentation thread is
    // done, because the message thread must keep pumping until then and can't simply join.
    std::atomic<bool> stop { false }, docsEnded { false };
    std::atomic<int> readerRounds { 0 }, docRounds { 0 }, iterations { 0 }, answers { 0 }, settled { 0 }, goneWhileWalking { 0 };
    // 0 means that no start is waiting, which works because starts are counted from 1. Atomic, as
    // the watchdog's text reads it while the loop may be stuck.
    std::atomic<int> waitingStart { 0 };
    std::atomic<bool> waitsForTheCheck { false };
    Problems problems;
    // Least amounts of work, not times: a slow machine or a sanitizer build runs longer instead of
    // testing less.
    constexpr int enoughStarts = 48, enoughReaderRounds = 16, enoughDocRounds = 8;

    {
        // First in its block and therefore destroyed last, so a hang while the helpers are being
        // joined is caught as well.
        const taiv::test::Watchdog watchdog ("the traffic of the sample check and the checked readers", 240, [&]
        {
            const int w = waitingStart.load();
            return "starts " + std::to_string (iterations.load()) + ", reader rounds " + std::to_string (readerRounds.load())
                 + ", documentation rounds " + std::to_string (docRounds.load()) + "; "
                 + (w == 0 ? std::string ("no start waits")
                           : "start " + std::to_string (w) + " waits for " + (waitsForTheCheck.load() ? "its check" : "its script thread"));
        });

        std::thread writer ([&]
        {
            juce::MemoryBlock shortWav;
            changing.loadFileAsData (shortWav);
            // Keeps the first 60 bytes only. The RIFF header still states the length of the whole
            // file, so a reader meets a promise that the data doesn't keep.
            shortWav.setSize (60);

            for (int i = 0; ! stop; ++i)
            {
                if (i % 2 == 0)
                    wav.copyFileTo (changing);
                else
                    changing.replaceWithData (shortWav.getData(), shortWav.getSize());

                // Each append adds 1001 bytes, so the limit of 262144 is passed after about 262 of
                // them. The cut to 3 bytes happens in place, which makes the file shrink even for
                // a stream that already has it open.
                if (growing.getSize() > (1 << 18))
                    (void) ::truncate (growing.getFullPathName().toRawUTF8(), 3);
                else
                    growing.appendText (juce::String::repeatedString ("line ", 200) + "\n");

                std::this_thread::yield();
            }
        });

        std::thread reader ([&]
        {
            juce::AudioFormatManager formats;
            audioformats::registerBasicFormats (formats);
            // Written by this thread alone, so a copy never competes with another writer for its
            // target.
            const auto copy = files.getChildFile ("copy.bin");

            while (! stop)
            {
                for (const auto& f : readable)
                {
                    std::unique_ptr<platform::RegularFileStream> s;

                    if (platform::openRegularFile (f, 1 << 20, s).wasOk())
                    {
                        char chunk[4096];
                        int steps = 0;

                        while (! s->isExhausted())
                        {
                            s->read (chunk, sizeof (chunk));

                            // 4096 steps of 4096 bytes are 16 MiB, sixteen times the limit given
                            // on opening. A stream that ends properly is done long before, so only
                            // one that never reports its end gets here.
                            if (++steps > (1 << 12))
                            {
                                problems.add ("a reader that trusts isExhausted() never ends on " + f.getFullPathName());
                                break;
                            }
                        }
                    }

                    // The largest limit possible, so size is no reason to refuse and the audio
                    // reader itself has to cope with false headers and endless files. The stream
                    // is moved into the call and the pointer filled anew by the next opening.
                    if (platform::openRegularFile (f, std::numeric_limits<juce::int64>::max(), s).wasOk())
                    {
                        juce::AudioBuffer<float> audio;
                        juce::var metadata;
                        PoolHelpers::loadData (formats, std::move (s), audio, metadata);
                    }

                    if (platform::openRegularFile (f, platform::maxOutsideTextBytes, s).wasOk())
                    {
                        juce::Image image;
                        juce::var metadata;
                        PoolHelpers::loadData (std::move (s), (juce::int64) f.hashCode64(), image, metadata);
                    }

                    // What the calls return is ignored from here on: a file may change at any
                    // moment, so success and failure are both fine as long as the calls come back.
                    juce::MemoryBlock bytes;
                    (void) platform::readRegularFile (f, 1 << 20, bytes);
                    (void) platform::copyRegularFile (f, copy, 1 << 20);
                }

                // Counted after the whole list, so one round means that each file went down each
                // road once.
                ++readerRounds;
            }
        });

        std::thread documentation ([&]
        {
            const auto site = home.home.getChildFile ("docs/site");

            while (! stop)
            {
                site.createDirectory();

                // The export works on the template, which nobody changes, so its failure is a
                // problem; the result of the download after it is not judged.
                if (const auto r = updater.createLocalHtmlFiles (site, "https://docs.example.com/"); r.failed())
                    problems.add ("the export failed: " + r.getErrorMessage());

                (void) updater.downloadFromServer();
                ++docRounds;
            }

            // The thread's last act, so that the join that follows has practically nothing left to
            // wait for.
            docsEnded = true;
        });

        // The starts go on until each reader ran a number of rounds beside them.
        while (iterations.load() < enoughStarts || readerRounds.load() < enoughReaderRounds || docRounds.load() < enoughDocRounds)
        {
            const auto i = ++iterations;
            // Back to "not found" for each start, so that the outcome of an earlier one isn't
            // carried over through the settings file.
            settings.replaceWithText ("<GLOBAL_SETTINGS SAMPLES_FOUND=\"0\"/>");
            link.replaceWithText (samples.getFullPathName());

            // Captured by reference in a message that is posted later. The wait further down ends
            // only once it is set, so that message can't outlive it.
            std::atomic<bool> scriptsRan { false };
            auto p = std::make_unique<FrontendProcessor>();
            auto& handler = p->getSampleManager().getProjectHandler();
            auto* script = new JavascriptMidiProcessor (p.get(), "Interface");
            p->getRootContainer()->getMidiProcessorChain()->getHandler()->add (script, nullptr);

            // Refers to the last file of the last folder, d29/f99.wav. Leaving the loop here is
            // possible because the audio thread hasn't started yet; a running one would have to be
            // joined first.
            if (! taiv::test::embedSampleMaps (handler, { taiv::test::sampleMap ("map", "{PROJECT_FOLDER}d29/f99.wav") }))
            {
                problems.add ("no sample maps");
                break;
            }

            p->prepareToPlay (44100.0, 256);
            std::atomic<bool> audioStop { false };

            std::thread audio ([&]
            {
                juce::AudioBuffer<float> b (2, 256);
                juce::MidiBuffer midi;

                while (! audioStop)
                {
                    bool played = false;

                    {
                        // Held across both the question and the rendering. JUCE's
                        // suspendProcessing takes the same lock, so a suspension can't slip in
                        // between the two.
                        const juce::ScopedLock sl (p->getCallbackLock());

                        if (! p->isSuspended())
                        {
                            b.clear();
                            p->processBlock (b, midi);
                            played = true;
                        }
                    }

                    // Yields after the lock is released, which gives whoever wants to lift the
                    // suspension a chance to take it.
                    if (! played)
                        std::this_thread::yield();
                }
            });

            (void) GlobalSettingManager::loadGeneralSettings (p.get());
            handler.applySampleState();

            // The script thread asks for a reload of all samples.
            for (int k = 0; k < 3; ++k)
            {
                p->getJavascriptThreadPool().pushTask (JavascriptThreadPool::Task::LowPriority, script, [] (JavascriptProcessor* jp)
                {
                    ScriptingApi::Engine engine (dynamic_cast<ProcessorWithScriptingContent*> (jp));
                    // Filled by findFunction; when the name isn't found the call is skipped and
                    // the task still ends well.
                    int slot = -1, numArgs = -1;

                    if (engine.findFunction ("reloadAllSamples", slot, numArgs))
                        engine.callFunction (slot, nullptr, 0);

                    return juce::Result::ok();
                });
            }

            // The overlay's chooser and the settings window ask, one relocating first.
            const bool relocates = i % 3 == 0, clears = i % 4 == 0;

            if (relocates)
                FileHandlerBase::setLinkedSampleFolder (elsewhere);

            // Answered on the message thread, while the processor lives.
            int answeredHere = 0;

            for (int k = 0; k < 2; ++k)
                handler.checkAllSampleReferences ([&] (const juce::String&) { ++answers; ++answeredHere; });

            if (clears)
                p->clearPreset();

            // Lets a little of the work happen, but doesn't wait for its end, so an odd start goes
            // on with its check at whatever point it has reached.
            for (int k = 0; k < 20; ++k)
                if (taiv::test::pumpMessages() == 0)
                    std::this_thread::yield();

            // Every other processor goes while its walk may still run.
            if (i % 2 == 0)
            {
                // The script thread's last word comes through the message queue,
                // behind the checks its reloads asked for there: once it has come,
                // every check of this start has been asked. A reload that runs after
                // the check ended starts a check of its own, which is waited for too.
                p->getJavascriptThreadPool().pushTask (JavascriptThreadPool::Task::LowPriority, nullptr, [&] (JavascriptProcessor*)
                {
                    juce::MessageManager::callAsync ([&] { scriptsRan = true; });
                    return juce::Result::ok();
                });

                waitingStart = i;

                // Both halves are read between two pumps. The flag is set by a message that only
                // this loop delivers, so it can't turn true between the two readings.
                while (handler.isCheckingSamples() || ! scriptsRan)
                {
                    waitsForTheCheck = handler.isCheckingSamples();

                    if (taiv::test::pumpMessages() == 0)
                        std::this_thread::yield();
                }

                waitingStart = 0;

                // Two questions must bring two answers. The processor must also be suspended
                // exactly when samples are missing, but that is compared only where nothing was
                // relocated or cleared: start 2 is compared, 4 and 6 are not.
                if (answeredHere != 2)
                    problems.add ("iteration " + juce::String (i) + ": " + juce::String (answeredHere) + " answers to 2 checks");
                else if (! relocates && ! clears && p->isSuspended() != ! handler.areSamplesFound())
                    problems.add ("iteration " + juce::String (i) + ": suspended " + juce::String ((int) p->isSuspended())
                                  + " with the samples found " + juce::String ((int) handler.areSamplesFound()));
                else
                    ++settled;
            }

            // An even start has waited its check out above, so this counts odd ones that are
            // deleted in the middle of a walk.
            if (handler.isCheckingSamples())
                ++goneWhileWalking;

            if (answeredHere > 2)
                problems.add ("iteration " + juce::String (i) + ": a caller answered twice");

            // The audio thread reaches the processor through the same pointer, so it has to be
            // joined before the reset.
            audioStop = true;
            audio.join();
            p.reset();
            // Delivers what the deleted processor left in the queue while the locals that the
            // callbacks refer to still exist.
            taiv::test::pumpMessages();
        }

        // The download rebuilds the database under the message manager's lock.
        stop = true;

        while (! docsEnded)
            if (taiv::test::pumpMessages() == 0)
                std::this_thread::yield();

        // Neither the writer nor the reader is waited for with pumping; the documentation thread
        // has already reported its end.
        writer.join();
        reader.join();
        documentation.join();
    }

    DatabaseCrawler::clearSharedTrees();
    taiv::test::pumpMessages();

    std::printf ("%d starts, %d settled, %d gone while walking, %d answers, %d reader rounds, %d documentation rounds\n",
                 iterations.load(), settled.load(), goneWhileWalking.load(), answers.load(), readerRounds.load(), docRounds.load());
    EXPECT_TRUE (problems.text().isEmpty()) << problems.text();
    // Falls short if the loop was left early, so a broken setup can't look like a finished run.
    EXPECT_GE (iterations.load(), enoughStarts);
    // At least one start has to have been waited for and found in order; otherwise the comparisons
    // above would have proved nothing.
    EXPECT_GT (settled.load(), 0);
    EXPECT_GE (readerRounds.load(), enoughReaderRounds);
    EXPECT_GE (docRounds.load(), enoughDocRounds);
}
