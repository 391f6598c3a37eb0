/*
 * Checks the script's Server object and the web thread behind it against an HTTP server on the
 * loopback address. Calls and downloads are queued first and carried out by runCallPass and
 * runDownloadPass, which many tests call themselves so that each step falls at a known point. A
 * transfer may go on after its pass on another thread, so tests wait for its outcome with waitFor
 * and may need one more pass to settle it. The later tests on shutdown and recompiling let the
 * real web thread run instead.
 */
#include "tests/scripting/api/ApiFixture.h"

#include "controller/MainController.h"
#include "core/threads/JavascriptThreadPool.h"
#include "scripting/api/ScriptingApiServer.h"
#include "scripting/objects/ScriptFile.h"
#include "tests/data/objects/DataTestHelpers.h"
#include "tests/support/CallsOnOtherThreads.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Watchdog.h"

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace taiv::test
{
namespace
{

// The passes take a juce::Thread, which is abstract, hence the empty run. The tests pass it along
// without starting it.
struct IdleThread : public juce::Thread
{
    IdleThread() : juce::Thread ("idle") {}
    void run() override {}
};

/** The interface script's Server against a loopback server. The web thread
    starts with the base address but idles (the front end never marks it
    initialised here), so the test runs its passes by hand. */
struct ServerObject : public ApiFixture
{
    ServerObject()
    {
        // Programs differ in which spelling they read, so both are set. Without them, a proxy
        // named in the environment could receive the loopback requests.
        setenv ("no_proxy", "127.0.0.1,localhost", 1);
        setenv ("NO_PROXY", "127.0.0.1,localhost", 1);
        server = new ScriptingApi::Server (processor);
        web = mc.getJavascriptThreadPool().getGlobalServer();
        web->setBaseURL (http.getBaseURL());
        // TemporaryFile just picks an unused name; here that name becomes a directory for the
        // download targets.
        folder.getFile().createDirectory();
    }

    // TemporaryFile's own cleanup does not remove a directory that still has files in it, so the
    // contents are deleted here first.
    ~ServerObject() override { folder.getFile().deleteRecursively(); }

    // Gives null when the server refuses the request. The object is kept alive by lastDownload
    // until the next call; after that, an earlier pointer is good only while something else, such
    // as the download list, still holds it.
    ScriptingObjects::ScriptDownloadObject* download (const juce::String& sub, const juce::File& target, const juce::var& params = juce::var (new juce::DynamicObject()))
    {
        lastDownload = server->downloadFile (sub, params, juce::var (new ScriptingObjects::ScriptFile (processor, target)), {});
        return dynamic_cast<ScriptingObjects::ScriptDownloadObject*> (lastDownload.getObject());
    }

    /** The transfer runs on JUCE's own thread; this waits for its outcome. An
        outcome that never comes is named by the watchdog with the line that
        waited for it. */
    static bool waitFor (const std::function<bool()>& condition, int line = __builtin_LINE())
    {
        const auto what = "the transfer's outcome waited for at ServerObjectTest.cpp:" + std::to_string (line);
        // The watchdog is handed the bare characters of the text, so the string is declared before
        // it and destroyed after it.
        const Watchdog watchdog (what.c_str(), 90);

        while (! condition())
            std::this_thread::yield();

        // Reached only once the condition holds, so a wait that does not end shows up through the
        // watchdog and not as false.
        return true;
    }

    // The letter at index i follows from i alone: index 25 is z and index 26 is a again. A piece
    // joined at the wrong offset therefore shows in a comparison, unless it is off by a multiple
    // of 26.
    static juce::String content (int numBytes)
    {
        juce::String s;

        for (int i = 0; i < numBytes; ++i)
            s << juce::String::charToString ((juce::juce_wchar) ('a' + i % 26));

        return s;
    }

    LoopbackHttpServer http;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Server> server;
    // Not owned; it comes from the controller's thread pool.
    GlobalServer* web = nullptr;
    IdleThread caller;
    juce::TemporaryFile folder;
    juce::var lastDownload;
};

TEST_F (ServerObject, ConstantsAndMethodTable)
{
    EXPECT_EQ (server->getObjectName().toString(), "Server");
    EXPECT_EQ ((int) server->getConstantValue (server->getConstantIndex ("StatusAuthenticationFail")), 403);
    EXPECT_EQ ((int) server->getConstantValue (server->getConstantIndex ("StatusNoConnection")), 0);
    EXPECT_EQ (functionNames (*server, 3), "callWithPOST callWithGET");
    EXPECT_EQ (functionNames (*server, 0), "getPendingDownloads getPendingCalls isOnline cleanFinishedDownloads");
}

// The slash is added to a POST address without a file extension: login is asked for as /login/,
// while file.php stays as it is, and so does the GET address plain. The answers are registered
// under the paths that result.
TEST_F (ServerObject, PostCallsGetASlashAndAnswersReachTheScript)
{
    http.setAnswer ("/login/", 200, "{\"ok\": true}", "application/json");
    http.setAnswer ("/file.php", 200, "word");
    http.setAnswer ("/plain", 200, "[1,2]");

    runInit ("Globals.answers = [];\n"
             "Globals.flags = [];\n"
             "Server.setServerCallback(function(busy) { Globals.flags.push(busy); });\n"
             "Server.callWithPOST(\"login\", {\"user\": \"me\"}, function(status, r) { Globals.answers.push([status, r]); });\n"
             "Server.callWithPOST(\"file.php\", {}, function(status, r) { Globals.answers.push([status, r]); });\n"
             "Server.callWithGET(\"plain\", {}, function(status, r) { Globals.answers.push([status, r]); });\n"
             "Server.callWithGET(\"plain\", {}, 5);\n");

    // Four calls were made, but the last has the number 5 where a function belongs and is not
    // queued.
    EXPECT_EQ (web->getNumPendingCalls(), 3);
    ASSERT_TRUE (web->runCallPass (caller));

    // An answer that parses as JSON arrives as a value, even for /plain, which was given no JSON
    // content type. The text "word" does not parse and arrives as a string.
    EXPECT_EQ (globalJson ("answers"), "[[200, {\"ok\": true}], [200, \"word\"], [200, [1, 2]]]");
    // The callback hears of the change from idle to busy and back, not of each of the three calls.
    EXPECT_EQ (globalJson ("flags"), "[true, false]");

    const auto requests = http.getRequests();
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[0].path, "/login/");
    EXPECT_EQ (requests[0].body, "user=me");
    EXPECT_EQ (requests[1].path, "/file.php");
    EXPECT_EQ (requests[2].path, "/plain");
}

// The server callback may run the script's function at once, which takes
// the script lock, while a compile that holds it sets a callback: the object
// calls it with its own lock let go.
TEST_F (ServerObject, TheServerCallbackRunsWithTheObjectsLockLetGo)
{
    // Changing the number of sliders raises an event on the pack, which gives the test a way to
    // act in the middle of the script callback's run.
    runInit ("const var d = Engine.createAndRegisterSliderPackData(0);\n"
             "Globals.f = function(busy) { d.setNumSliders(busy ? 5 : 6); };\n");
    auto* holder = dynamic_cast<snex::ExternalDataHolder*> (processor);
    ASSERT_NE (holder, nullptr);
    auto* pack = holder->getSliderPack (0);
    ASSERT_NE (pack, nullptr);
    server->setServerCallback (global ("f"));

    EventRecorder inside;
    CallsOnOtherThreads others;
    int numReplaced = 0;
    // Starts as true and would stay so if the callback did not run, which is why numReplaced is
    // checked as well.
    bool setInTime = true;

    inside.onEvent = [&] (ComplexDataUIUpdaterBase::EventType t, const juce::var&)
    {
        // Other events from the pack would count the run more than once.
        if (t != ComplexDataUIUpdaterBase::EventType::ContentReplaced)
            return;

        ++numReplaced;
        // Runs while the script callback is still on the stack. The other thread needs the
        // object's lock to set a callback, so it can finish in time only if that lock is not held
        // during the run.
        setInTime = others.finishesWithin ([&] { server->setServerCallback ({}); });
    };

    pack->getUpdater().addEventListener (&inside);
    // Reports the count directly, so no request is needed. One pending call means busy, which
    // makes the script choose 5 sliders and not 6.
    server->pendingCallCountChanged (1);
    // The recorder is a local whose lambda refers to other locals, so it is taken off the pack
    // before they go out of scope.
    pack->getUpdater().removeEventListener (&inside);

    EXPECT_EQ (numReplaced, 1) << "the callback did not run at once";
    EXPECT_EQ (pack->getNumSliders(), 5);
    EXPECT_TRUE (setInTime) << "another thread setting the callback waited for the callback's run, made under the object's lock";
}

TEST_F (ServerObject, ARecompiledScriptsCallsAreDroppedUnasked)
{
    http.setAnswer ("/a", 200, "x");
    runInit ("Server.callWithGET(\"a\", {}, function(s, r) { Globals.answered = true; });");
    // Replaces the script while its call is still queued. The flag is set to false here, so a late
    // answer would turn it to true.
    runInit ("Globals.answered = false;");

    web->runCallPass (caller);
    EXPECT_FALSE ((bool) global ("answered"));
    // The call is dropped before it is sent, not merely kept from answering.
    EXPECT_TRUE (http.getRequests().empty());
}

TEST_F (ServerObject, DownloadsAreOnePerAddress)
{
    const auto target = folder.getFile().getChildFile ("a.bin");
    auto* first = download ("files/a.bin", target);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getStatusText(), "Waiting");
    // The address decides, not the target: the second request names other.bin but gets the
    // existing download.
    EXPECT_EQ (download ("files/a.bin", folder.getFile().getChildFile ("other.bin")), first);

    // A query moves into empty parameters; tokens without a value add nothing.
    auto* params = new juce::DynamicObject();
    params->setProperty ("v", "2");
    auto* withParams = download ("files/b.bin", target, juce::var (params));
    // This call passes empty parameters, so v=2 from the query makes it equal to the download
    // above, which had v as a parameter.
    EXPECT_EQ (download ("files/b.bin?v=2&empty=&novalue", target), withParams);

    // Two refusals: a target that is no file object, and one that names a directory. Neither adds
    // to the list.
    EXPECT_TRUE (server->downloadFile ("x", {}, "not a file", {}).isVoid());
    EXPECT_TRUE (server->downloadFile ("x", {}, juce::var (new ScriptingObjects::ScriptFile (processor, folder.getFile())), {}).isVoid());
    // Six requests leave two entries, one for a.bin and one for b.bin.
    EXPECT_EQ (web->getDownloadList().size(), 2);
}

TEST_F (ServerObject, AFreshDownloadCompletesAndAFailedOneEnds)
{
    const auto body = content (100000);
    http.setAnswer ("/big.bin", 200, body);

    auto* d = download ("big.bin", folder.getFile().getChildFile ("big.bin"));
    // The pass starts the transfer but does not wait for it, so the end has to be waited for
    // separately.
    ASSERT_TRUE (web->runDownloadPass (caller));
    ASSERT_TRUE (waitFor ([d] { return d->isFinished(); }));

    EXPECT_EQ (d->getStatusText(), "Completed");
    EXPECT_TRUE ((bool) d->getDataProperty ("success"));
    EXPECT_EQ (d->getTarget().loadFileAsString(), body);
    EXPECT_EQ (d->getProgress(), 1.0);
    EXPECT_EQ (d->getDownloadSpeed(), 0);
    // A finished download cannot be taken up again.
    EXPECT_FALSE (d->resume());

    // No answer is set for this path. The failure is settled within the pass, so there is no
    // transfer to wait for; finished is true while success is false.
    auto* missing = download ("missing.bin", folder.getFile().getChildFile ("missing.bin"));
    web->runDownloadPass (caller);
    EXPECT_TRUE (missing->isFinished());
    EXPECT_FALSE ((bool) missing->getDataProperty ("success"));
    EXPECT_EQ ((int) missing->getDataProperty ("numTotal"), 0);

    // Cleaning removes finished downloads in the next pass.
    server->callFunction ([this] { int s, n; server->findFunction ("cleanFinishedDownloads", s, n); return s; }(), nullptr, 0);
    web->runDownloadPass (caller);
    // Completed and failed downloads both go. The list no longer holds them, so d may be gone by
    // now, while lastDownload still keeps the missing one.
    EXPECT_EQ (web->getDownloadList().size(), 0);
}

TEST_F (ServerObject, AHalfFileResumesWithARangeIntoAPartFile)
{
    const auto body = content (5000);
    // Held after its first bytes, so that the transfer is still running when
    // the pass that began it ends, however late this thread looks.
    http.setAnswer ("/data.bin", 200, body, "text/plain", 500);

    const auto target = folder.getFile().getChildFile ("data.bin");
    // Leaves the first 1000 of the 5000 bytes on disk, as a broken-off download would.
    target.replaceWithText (body.substring (0, 1000));

    auto* d = download ("data.bin", target);
    web->runDownloadPass (caller);
    // The total is known as soon as the pass ends, before the held transfer has delivered the
    // rest. The new bytes go into a part file next to the target, so the existing 1000 are not
    // overwritten.
    EXPECT_EQ ((int) d->getDataProperty ("numTotal"), 5000);
    EXPECT_NE (d->getPartFile(), juce::File());
    EXPECT_EQ (d->getPartFile().getParentDirectory(), folder.getFile());

    // Must come after the checks above, which need the transfer to be still running.
    http.release();
    ASSERT_TRUE (waitFor ([d] { return d->isFinished(); }));
    web->runDownloadPass (caller);

    EXPECT_EQ (target.loadFileAsString(), body);
    EXPECT_EQ (d->getPartFile(), juce::File());
    // The part file has been joined to the target and removed, leaving data.bin alone in the
    // folder.
    EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles), 1);

    const auto requests = http.getRequests();
    ASSERT_EQ (requests.size(), 2u);
    // The first request asks for the size; the second starts at 1000, the length of what was
    // already on disk.
    EXPECT_EQ (requests[1].headers["range"], "bytes=1000-5000");
}

TEST_F (ServerObject, TheScriptsDataObjectChangesOnlyOnTheScriptingThread)
{
    const auto size = 100000;
    http.setAnswer ("/large.bin", 200, content (size));
    runInit ("Globals.seen = [];\n"
             "Globals.f = function() { Globals.seen.push([this.data.numDownloaded, this.data.finished]); };");

    auto* d = download ("large.bin", folder.getFile().getChildFile ("large.bin"));
    // The download helper passes no callback, so it is set here, before the first pass can report
    // anything.
    d->setCallback (global ("f"));
    auto* scriptData = d->getConstantValue (d->getConstantIndex ("data")).getDynamicObject();
    ASSERT_NE (scriptData, nullptr);
    ASSERT_TRUE (web->runDownloadPass (caller));

    // Read as a script reads it, under the script lock, while the transfer's
    // thread reports progress: the count only grows.
    bool neverShrinks = true;
    juce::int64 last = 0;

    ASSERT_TRUE (waitFor ([&]
    {
        // Taken anew for each look and let go in between. Held over the whole wait, it could keep
        // out the thread that has to write the values, and the wait would not end.
        const juce::ScopedLock sl (mc.getScriptLock());
        const auto done = (juce::int64) scriptData->getProperty ("numDownloaded");
        // Once false, the flag stays false, so a single step backwards is remembered until the
        // check after the loop.
        neverShrinks = neverShrinks && done >= last;
        last = done;
        return (bool) scriptData->getProperty ("finished");
    }));

    const juce::ScopedLock sl (mc.getScriptLock());
    EXPECT_TRUE (neverShrinks);
    EXPECT_EQ ((juce::int64) scriptData->getProperty ("numTotal"), size);
    EXPECT_EQ ((juce::int64) scriptData->getProperty ("numDownloaded"), size);
    EXPECT_TRUE ((bool) scriptData->getProperty ("success"));

    // The callback that told of the end saw the final values.
    const auto seen = global ("seen");
    // How many progress reports come depends on timing, so at least one before the final one is
    // asked for and only the last is compared.
    ASSERT_GE (seen.size(), 2);
    EXPECT_EQ (juce::JSON::toString (seen[seen.size() - 1], true), "[" + juce::String (size) + ", true]");
}

// The file on disk already has the full 3000 bytes. One request shows this, and the pass ends the
// download as a success without a transfer, so nothing has to be waited for.
TEST_F (ServerObject, ACompleteFileNeedsOnlyTheProbe)
{
    const auto body = content (3000);
    http.setAnswer ("/done.bin", 200, body);
    const auto target = folder.getFile().getChildFile ("done.bin");
    target.replaceWithText (body);

    auto* d = download ("done.bin", target);
    web->runDownloadPass (caller);

    EXPECT_TRUE (d->isFinished());
    EXPECT_TRUE ((bool) d->getDataProperty ("success"));
    EXPECT_EQ (http.getRequests().size(), 1u);
}

TEST_F (ServerObject, APausedDownloadResumesWhereItStopped)
{
    const auto body = content (200000);
    // The server sends 70000 of the 200000 bytes and then holds back, so the transfer cannot
    // finish before it is paused.
    http.setAnswer ("/slow.bin", 200, body, "application/octet-stream", 70000);

    const auto target = folder.getFile().getChildFile ("slow.bin");
    auto* d = download ("slow.bin", target);
    web->runDownloadPass (caller);
    ASSERT_TRUE (d->isRunning());
    EXPECT_EQ (d->getStatusText(), "Downloading");
    // 65536 lies below the 70000 bytes sent before the hold, so this wait can end without a
    // release.
    ASSERT_TRUE (waitFor ([d] { return (int) d->getDataProperty ("numDownloaded") >= 65536; }));

    // The first stop is accepted and carried out by the next pass. A second one on the paused
    // download returns false.
    EXPECT_TRUE (d->stop());
    web->runDownloadPass (caller);
    EXPECT_EQ (d->getStatusText(), "Paused");
    EXPECT_FALSE (d->stop());
    EXPECT_GT (target.getSize(), 0);

    // Lets the server send freely again, so that the resumed transfer can reach its end.
    http.release();
    EXPECT_TRUE (d->resume());
    web->runDownloadPass (caller);
    ASSERT_TRUE (waitFor ([d] { return d->isFinished(); }));
    web->runDownloadPass (caller);

    EXPECT_EQ (target.loadFileAsString(), body);
    EXPECT_TRUE ((bool) d->getDataProperty ("success"));

    bool sawRange = false;

    // The resumed request has to start at 65536, the count reached before the pause, so those
    // bytes are not fetched twice. Just the start of the header is compared.
    for (const auto& r : http.getRequests())
        sawRange = sawRange || r.headers["range"].startsWith ("bytes=" + juce::String (65536));

    EXPECT_TRUE (sawRange);
}

TEST_F (ServerObject, AbortDeletesTheTargetAndNoAllowedSlotStartsNothing)
{
    http.setAnswer ("/x.bin", 200, content (1000));
    // With no slot allowed, the pass leaves the download waiting and sends no request.
    web->setNumAllowedDownloads (0);

    const auto target = folder.getFile().getChildFile ("x.bin");
    auto* d = download ("x.bin", target);
    web->runDownloadPass (caller);
    EXPECT_EQ (d->getStatusText(), "Waiting");
    EXPECT_TRUE (http.getRequests().empty());

    // A waiting download is only marked.
    EXPECT_FALSE (d->abort());
    // The status changes at once, without another pass, and an aborted download refuses to resume.
    EXPECT_EQ (d->getStatusText(), "Aborted");
    EXPECT_FALSE (d->resume());
}

// The download is still running when it is aborted, held by the server after 40000 of 100000
// bytes.
TEST_F (ServerObject, AbortingAPausedDownloadDeletesItsTarget)
{
    http.setAnswer ("/stall.bin", 200, content (100000), "application/octet-stream", 40000);

    const auto target = folder.getFile().getChildFile ("stall.bin");
    auto* d = download ("stall.bin", target);
    web->runDownloadPass (caller);
    // Makes sure that data has arrived, so that there is something for the abort to delete.
    ASSERT_TRUE (waitFor ([d] { return (int) d->getDataProperty ("numDownloaded") >= 32768; }));

    // Returns true for a running download, unlike the waiting one in the test above. The pass that
    // follows carries the abort out.
    EXPECT_TRUE (d->abort());
    web->runDownloadPass (caller);
    // Let go only after the pass, so the transfer cannot have ended by itself before the abort
    // took effect.
    http.release();

    EXPECT_EQ (d->getStatusText(), "Aborted");
    EXPECT_FALSE (target.exists());
    EXPECT_TRUE ((bool) d->getDataProperty ("aborted"));
    EXPECT_TRUE (d->isFinished());
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

TEST_F (ServerObject, IsOnlineTriesTheAddressesInOrder)
{
    http.setAnswer ("/generate_204", 204, "");
    // A reference to a list shared beyond this test. The copy in saved is put back at the end, so
    // that later checks do not ask the closed port.
    auto& addresses = ScriptingApi::Server::getOnlineCheckAddresses();
    const auto saved = addresses;

    int closedPort = 0;
    {
        // Port 0 lets the system pick a free port. The socket closes at the end of the block,
        // which leaves a port number where nothing listens.
        juce::StreamingSocket s;
        s.createListener (0, "127.0.0.1");
        closedPort = s.getBoundPort();
    }

    const auto closed = "http://127.0.0.1:" + juce::String (closedPort) + "/";

    // The first address fails and the second answers, so the result is true only if the check goes
    // on after a failure.
    addresses = { closed, http.getBaseURL() + "/generate_204" };
    EXPECT_TRUE (server->isOnline());

    addresses = { closed, closed };
    EXPECT_FALSE (server->isOnline());

    addresses = saved;
}

// The plug-in goes while a download's first request waits for the server's
// head on the web thread and a script waits in Server.isOnline for another,
// the server keeping both waiting (a header line at a time, so no timeout of
// their own ends them): its end ends both requests at once, before it waits
// for the script, and returns while the server still holds both heads back,
// which are released only after it; the server has seen both connections
// closed by then. The check answers false; the download is not taken for
// failed.
TEST_F (ServerObject, ThePlugInsEndEndsADownloadsRequestAndAnOnlineCheckAtOnce)
{
    http.setAnswer ("/held.bin", 200, content (1000));
    http.stallBeforeTheHead ("/held.bin");
    http.keepTheClientWaiting ("/held.bin");
    http.setAnswer ("/check", 204, "");
    http.stallBeforeTheHead ("/check");
    http.keepTheClientWaiting ("/check");

    auto& addresses = ScriptingApi::Server::getOnlineCheckAddresses();
    const auto saved = addresses;
    // One address is enough: if the request is cut off, there is no second one to try and the
    // check has to answer.
    addresses = { http.getBaseURL() + "/check" };

    auto* d = download ("held.bin", folder.getFile().getChildFile ("held.bin"));
    ASSERT_NE (d, nullptr);
    // Sets the web thread to work on the download queued above.
    web->markInitialised();

    std::promise<bool> online;

    // Runs isOnline on the pool's thread, since it would block this one. The promise is captured
    // by reference, so it has to outlive the task; waiting on its future below ensures that.
    mc.getJavascriptThreadPool().pushTask (JavascriptThreadPool::Task::LowPriority, nullptr, [this, &online] (JavascriptProcessor*)
    {
        online.set_value (server->isOnline());
        return juce::Result::ok();
    });

    // Both requests must have reached the server before the shutdown, or there would be nothing to
    // cut off.
    http.waitUntilStalled (2);
    mc.shutdownWorkerThreads();
    http.release();

    EXPECT_EQ (http.waitForTheEndOfStall (1), LoopbackHttpServer::StallEnd::closedByTheClient);
    EXPECT_EQ (http.waitForTheEndOfStall (2), LoopbackHttpServer::StallEnd::closedByTheClient);
    EXPECT_FALSE (online.get_future().get());
    // Being cut off by the shutdown is no outcome of the download, so it is left unfinished.
    EXPECT_FALSE (d->isFinished());
    EXPECT_FALSE (web->getWebThread().isThreadRunning());

    addresses = saved;
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

TEST_F (ServerObject, TheRunningWebThreadSurvivesRecompiles)
{
    http.setAnswer ("/n", 200, "[1]");
    web->markInitialised();

    // The counter is created only if it is missing, so answers add up over the recompiles and are
    // not reset by each.
    const juce::String code ("if (!isDefined(Globals.answers)) Globals.answers = 0;\n"
                             "for (i = 0; i < 5; i++) Server.callWithGET(\"n\", {}, function(s, r) { Globals.answers += 1; });\n");

    for (int i = 0; i < 4; ++i)
        runInit (code);

    auto& pool = mc.getJavascriptThreadPool();

    // Calls of a replaced script may be dropped unasked; the last script's
    // five are all made.
    EXPECT_TRUE (waitFor ([&] { return web->getNumPendingCalls() == 0 && http.getRequests().size() >= 5; }));
    // Stopped first, so that the web thread adds no new work while the pool is being waited for.
    web->getWebThread().stopThread (10000);
    // Messages are pumped within the condition, because this loop would otherwise keep them from
    // being handled while it waits.
    EXPECT_TRUE (waitFor ([&] { pumpMessages(); return pool.isIdle(); }));

    // Four compiles with five calls each make at most 20. How many of the earlier 15 are dropped
    // depends on timing, so only the upper limit can be checked.
    EXPECT_LE ((int) http.getRequests().size(), 20);
    EXPECT_LE ((int) global ("answers"), 20);
}

} // namespace
} // namespace taiv::test
