/*
 * Lets scripts download files and send web requests without waiting for the network. A download
 * only records what the script wants in atomic flags. startDownload() and handleStopRequest() act
 * on those flags, and the transfer's own thread reports back through progress() and finished().
 * Values travel in two steps: setData() fills a locked store, and a job posted by callCallback()
 * copies it to the object the script reads before running the script's function. The Server object
 * checks and shapes a script's arguments, then hands calls and downloads to the global server,
 * which it also listens to.
 */
#include "scripting/api/ScriptingApiServer.h"
#include "core/platform/Platform.h"
#include "core/util/CheckedNumber.h"

#include "controller/MainController.h"
#include "core/threads/JavascriptThreadPool.h"
#include "scripting/objects/ScriptFile.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <limits>
#include <optional>

namespace taiv
{

namespace ScriptingObjects
{

using SDO = ScriptDownloadObject;

SDO::ScriptDownloadObject (ProcessorWithScriptingContent* owner, const juce::URL& u, const juce::File& t,
                           const juce::var& cb, const juce::String& h)
    : ConstScriptingObject (owner, 3),
      url (u),
      target (t),
      headers (h),
      callback (owner, cb, 0)
{
    callback.bindThisObject (this);
    callback.keepFunctionAlive();
    // The script keeps this one object for the download's lifetime; publish() changes its
    // properties in place instead of replacing it.
    storeConstant ("data", juce::var (data->scriptObject.get()));

    addFunction ("resume", [] (ApiClass* o) -> juce::var { return static_cast<SDO*> (o)->resume(); });
    addFunction ("stop", [] (ApiClass* o) -> juce::var { return static_cast<SDO*> (o)->stop(); });
    addFunction ("abort", [] (ApiClass* o) -> juce::var { return static_cast<SDO*> (o)->abort(); });
    addFunction ("isRunning", [] (ApiClass* o) -> juce::var { return static_cast<SDO*> (o)->isRunning(); });
    addFunction ("getProgress", [] (ApiClass* o) -> juce::var { return static_cast<SDO*> (o)->getProgress(); });
    addFunction ("getFullURL", [] (ApiClass* o) -> juce::var { return static_cast<SDO*> (o)->url.toString (false); });
    addFunction ("getStatusText", [] (ApiClass* o) -> juce::var { return static_cast<SDO*> (o)->getStatusText(); });
    addFunction ("getDownloadedTarget", [] (ApiClass* o) -> juce::var
    {
        auto* d = static_cast<SDO*> (o);
        return juce::var (new ScriptFile (d->getScriptProcessor(), d->target));
    });
    addFunction ("getDownloadSpeed", [] (ApiClass* o) -> juce::var { return static_cast<SDO*> (o)->getDownloadSpeed(); });
}

// The transfer holds this object as its listener, so it has to end before the members go. The
// explicit endTask() is needed because appendPartFile() returns early when there is no part.
// Merging the part keeps the bytes fetched so far for a later resume.
SDO::~ScriptDownloadObject()
{
    endTask();
    appendPartFile();
}

void SDO::setCallback (const juce::var& cb)
{
    // Built before the lock is taken, so callCallback() on another thread waits only for the move.
    // A job already posted still runs the function it copied.
    WeakCallbackHolder newCallback (getScriptProcessor(), cb, 0);
    newCallback.bindThisObject (this);
    newCallback.keepFunctionAlive();

    const juce::ScopedLock sl (callbackLock);
    callback = std::move (newCallback);
}

void SDO::callCallback()
{
    // The web thread's or the transfer's: the holder names the processor
    // without a look at it here.
    std::shared_ptr<WeakCallbackHolder> copy;

    {
        // setCallback() may swap the holder from another thread, so the job gets its own copy. It
        // captures that copy and the data store, but not this object.
        const juce::ScopedLock sl (callbackLock);
        copy = std::make_shared<WeakCallbackHolder> (callback);
    }

    // Posted even without a function, so that the script's object follows.
    copy->post (JavascriptThreadPool::Task::LowPriority, [store = data, copy] (JavascriptProcessor*)
    {
        store->publish();
        return copy->getFunction() != nullptr ? copy->callSynchronously (nullptr, 0) : juce::Result::ok();
    });
}

// Runs inside the posted job, which keeps the transfer's thread from writing to an object the
// script may be reading. Holding the store's lock for the whole loop means that a group written by
// one setData() call arrives complete.
void SDO::DataStore::publish()
{
    const juce::ScopedLock sl (lock);

    for (const auto& nv : values)
        scriptObject->setProperty (nv.name, nv.value);
}

// Records the wish only; startDownload() clears it and does the work. After stop() this still
// answers false until handleStopRequest() has cleared running, so a pause must have taken effect
// before it can be resumed.
bool SDO::resume()
{
    if (running.load() || finishedFlag.load() || abortRequested.load())
        return false;

    startRequested.store (true);
    return true;
}

bool SDO::stop()
{
    if (! running.load())
        return false;

    stopRequested.store (true);
    return true;
}

bool SDO::abort()
{
    // Recorded even when nothing is running, so a download that is still waiting can be aborted
    // too, although the answer is then false. No method here clears the flag, so resume() refuses
    // from then on.
    abortRequested.store (true);

    if (! running.load())
        return false;

    stopRequested.store (true);
    return true;
}

double SDO::getProgress() const
{
    // Reads the store rather than the script's object, so the result can be ahead of the "data"
    // the script sees. With 500 of 1000 bytes it is 0.5; a total of 0, as set at the start of a
    // fresh download, gives 0.0 instead of a division by zero.
    const auto total = checkedInt64 (getDataProperty ("numTotal"), 0);
    const auto done = checkedInt64 (getDataProperty ("numDownloaded"), 0);
    return total != 0 ? (double) done / (double) total : 0.0;
}

juce::String SDO::getStatusText() const
{
    // The order of these tests decides the answer, since several flags can be set at once. An
    // aborted download also has finishedFlag set, so "Aborted" must come before "Completed".
    // "Completed" means only that the transfer ended: a failed one reads the same, and "success"
    // in the data tells them apart. A pause leaves stopRequested set, which gives "Paused".
    if (running.load())
        return "Downloading";

    if (abortRequested.load())
        return "Aborted";

    if (finishedFlag.load())
        return "Completed";

    if (stopRequested.load())
        return "Paused";

    return "Waiting";
}

juce::int64 SDO::getDownloadSpeed() const noexcept
{
    // The larger of the last full window and the one still filling, so a new download shows a
    // speed before its first second is over. With 500 bytes in the last window and 620 so far in
    // this one, the answer is 620.
    return running.load() ? juce::jmax (speed.load(), windowBytes.load()) : 0;
}

juce::File SDO::getPartFile() const
{
    const juce::ScopedLock sl (taskLock);
    return partFile;
}

juce::var SDO::getDataProperty (const juce::Identifier& id) const
{
    const juce::ScopedLock sl (data->lock);
    return data->values[id];
}

// Values passed in one call are stored under one lock, so keys that belong together should be set
// together. The script sees them only after a following callCallback().
void SDO::setData (std::initializer_list<std::pair<const char*, juce::var>> values)
{
    const juce::ScopedLock sl (data->lock);

    for (const auto& v : values)
        data->values.set (v.first, v.second);
}

//==============================================================================
void SDO::startTask (const juce::File& into, const juce::String& extraHeaders)
{
    auto options = juce::URL::DownloadTaskOptions().withExtraHeaders (extraHeaders).withListener (this);
    auto newTask = juce::URL (url).downloadToFile (into, options);

    if (newTask == nullptr)
    {
        // No answer after all: ends as a failed transfer instead of running forever.
        running.store (false);
        finishedFlag.store (true);
        setData ({ { "finished", true }, { "success", false } });
        callCallback();
        return;
    }

    const juce::ScopedLock sl (taskLock);
    task = std::move (newTask);
}

// The task is moved out under the lock but destroyed after it, so a caller of getPartFile() is not
// held up until the transfer's thread ends. A second call finds no task and does nothing, which
// handleStopRequest() relies on when appendPartFile() calls this again.
void SDO::endTask()
{
    std::unique_ptr<juce::URL::DownloadTask> t;

    {
        const juce::ScopedLock sl (taskLock);
        t = std::move (task);
    }

    // Waits for the transfer's thread, so never called on it.
    t.reset();
}

// A target that already holds bytes is continued through a part file; otherwise the transfer
// writes straight to the target. Both ways first open a probe stream, which blocks the calling
// thread while it connects.
void SDO::startDownload (juce::Thread& webThread)
{
    startRequested.store (false);

    using PH = juce::URL::ParameterHandling;
    int status = 0;

    if (target.existsAsFile() && target.getSize() > 0)
    {
        // A fresh transfer fills the target itself, so a non-empty target may belong to the task
        // now running. Without this return a second task would start beside it.
        if (running.load())
            return;

        const auto existing = target.getSize();
        resumedBytes.store (existing);

        auto probe = url.createInputStream (juce::URL::InputStreamOptions (PH::inAddress)
                                                .withExtraHeaders (headers)
                                                .withStatusCode (&status));
        const auto total = probe != nullptr ? probe->getTotalLength() : (juce::int64) -1;
        probe.reset();

        // The file is already as long as the server's copy, so the download is reported as
        // finished without a transfer.
        if (total > 0 && total == existing)
        {
            running.store (false);
            finishedFlag.store (true);
            setData ({ { "numTotal", total }, { "numDownloaded", total }, { "success", true }, { "finished", true }, { "aborted", false } });
            callCallback();
        }
        else if (status == 200 && total > existing)
        {
            {
                const juce::ScopedLock sl (taskLock);
                // Named short: a target of a name near the longest its folder takes resumes too.
                partFile = platform::createTemporarySibling (target);
            }

            // Set before the transfer starts: finished() may come from its thread at once and
            // clear running, and setting it afterwards would undo that.
            running.store (true);
            stopRequested.store (false);
            // Starts the speed count at the bytes already on disk; from 0, the first progress()
            // would count them as just downloaded.
            lastAbsoluteCount.store (existing);
            setData ({ { "numTotal", total }, { "numDownloaded", existing }, { "finished", false }, { "success", false }, { "aborted", false } });
            // With 400 of 1000 bytes on disk the request starts at byte 400, the first one
            // missing, as ranges count from 0. The part therefore holds only what belongs behind
            // the target's existing bytes.
            startTask (getPartFile(), "Range: bytes=" + juce::String (existing) + "-" + juce::String (total));
        }
        else
        {
            handleStopRequest();
        }

        return;
    }

    resumedBytes.store (0);
    lastAbsoluteCount.store (0);

    auto probe = url.createInputStream (juce::URL::InputStreamOptions (PH::inAddress)
                                            .withExtraHeaders (headers)
                                            .withConnectionTimeoutMs (GlobalServer::connectionTimeoutMs)
                                            .withStatusCode (&status));
    // Only the status was wanted; the task in startTask() fetches the content over its own
    // connection.
    probe.reset();

    // The probe may have waited as long as its timeout, so a thread told to exit in the meantime
    // starts no new transfer.
    if (webThread.threadShouldExit())
        return;

    if (status == 200)
    {
        running.store (true);
        stopRequested.store (false);
        setData ({ { "numTotal", 0 }, { "numDownloaded", 0 }, { "finished", false }, { "success", false }, { "aborted", false } });
        callCallback();
        startTask (target, {});
    }
    else
    {
        // Reached for a status such as 404, and for 0, which status keeps when no server answered.
        // With finishedFlag set, resume() will not try this download again.
        finishedFlag.store (true);
        setData ({ { "numTotal", 0 }, { "numDownloaded", 0 }, { "finished", true }, { "success", false }, { "aborted", false } });
        callCallback();
    }
}

void SDO::handleStopRequest()
{
    // A stop matters only to a running transfer, but an abort goes on even when nothing runs, so
    // that a waiting download is marked and its target deleted.
    if (! running.load() && ! abortRequested.load())
        return;

    // Comes first because it waits for the transfer's thread: after it, no progress() or
    // finished() call can overwrite the flags and values set below.
    endTask();
    appendPartFile();

    running.store (false);
    // Left false for a pause, because resume() refuses a finished download. The abort branch below
    // sets it again.
    finishedFlag.store (false);

    if (abortRequested.load())
    {
        stopRequested.store (false);
        finishedFlag.store (true);
        setData ({ { "aborted", true } });
        target.deleteFile();
    }

    // A pause also reports "finished" as true to the script, with "success" false; getStatusText()
    // tells "Paused" from "Aborted".
    setData ({ { "success", false }, { "finished", true } });
    callCallback();
}

void SDO::appendPartFile()
{
    juce::File part;

    {
        const juce::ScopedLock sl (taskLock);
        part = partFile;
    }

    // There is no part after a fresh download, or once an earlier call has merged it.
    if (part == juce::File() || ! part.existsAsFile())
        return;

    // The transfer into the part must be over before it is read.
    endTask();

    {
        // The inner block closes both streams before the part is deleted; on Windows an open file
        // can refuse deletion.
        std::unique_ptr<platform::RegularFileStream> in;
        // JUCE opens an existing file for writing at its end, so the part is appended: 400 bytes
        // in the target plus 600 in the part make 1000.
        juce::FileOutputStream out (target, 16384);

        if (platform::openRegularFile (part, std::numeric_limits<juce::int64>::max(), in).wasOk() && out.openedOk())
        {
            out.writeFromInputStream (*in, -1);
            out.flush();
        }
    }

    part.deleteFile();

    // Forgetting the part keeps a later call, such as the destructor's after a pause, from
    // appending it again.
    const juce::ScopedLock sl (taskLock);
    partFile = juce::File();
}

//==============================================================================
void SDO::finished (juce::URL::DownloadTask* t, bool success)
{
    // Progress is reported before each chunk, so the last one is counted here:
    // a complete transfer reads 1.
    if (success && t != nullptr && t->getTotalLength() > 0)
        setData ({ { "numTotal", t->getTotalLength() + resumedBytes.load() }, { "numDownloaded", t->getTotalLength() + resumedBytes.load() } });

    // The values and flags are in place before the callback is posted, so the script's function
    // finds the final state. A part file is not merged here: appendPartFile() waits for the
    // transfer's thread, which is the one running this.
    setData ({ { "success", success }, { "finished", true } });
    running.store (false);
    finishedFlag.store (true);
    callCallback();
}

// The task counts only its own bytes, so resumedBytes is added to both figures. With 400 bytes on
// disk and 100 of the remaining 600 fetched, the store holds 500 of 1000.
void SDO::progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    taskBytes.store (bytesDownloaded);
    taskTotal.store (totalLength);

    const auto now = juce::Time::getMillisecondCounter();
    const auto absolute = bytesDownloaded + resumedBytes.load();
    // The exchange returns the previous count, so only the growth is added: going from 400 to 500
    // adds 100.
    windowBytes.fetch_add (absolute - lastAbsoluteCount.exchange (absolute));

    // Once more than a second has passed, the bytes gathered become the speed and the window
    // restarts at 0.
    if (now - lastSpeedTime.load() > 1000)
    {
        speed.store (windowBytes.exchange (0));
        lastSpeedTime.store (now);
    }

    setData ({ { "numTotal", totalLength + resumedBytes.load() }, { "numDownloaded", absolute } });

    // Limits script jobs to about ten a second however small the chunks are. The store is updated
    // on every call, and finished() posts the last state without this limit.
    if (now - lastCallbackTime.load() > 100)
    {
        callCallback();
        lastCallbackTime.store (now);
    }
}

} // namespace ScriptingObjects

//==============================================================================
namespace ScriptingApi
{

namespace
{
using V = const juce::var&;

Server* asServer (ApiClass* o) { return static_cast<Server*> (o); }

/** A queued call whose answer goes to a script function as a high-priority job. */
struct ScriptPendingCallback : public GlobalServer::PendingCallback
{
    // The 2 matches the two arguments deliver() passes, the status and the answer.
    ScriptPendingCallback (ProcessorWithScriptingContent* p, const juce::var& f) : callback (p, f, 2)
    {
        callback.markHighPriority();
        callback.keepFunctionAlive();
    }

    bool isValid() const override { return callback.isCallable(); }

    void deliver (int s, const juce::var& answer) override
    {
        juce::var args[2] = { s, answer };
        callback.call (args, 2);
    }

    WeakCallbackHolder callback;
};

// A null owner is enough here, as the holder is only asked for its function and never called.
bool isFunction (const juce::var& f)
{
    // The holder stays empty for anything that is no script function.
    return WeakCallbackHolder (nullptr, f, 0).getFunction() != nullptr;
}
} // namespace

Server::Server (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 5),
      serverCallback (owner, juce::var(), 1)
{
    // Without a main controller, server stays null; the methods that need it then do nothing or
    // answer void or an empty list.
    if (auto* mc = getScriptMainController())
        server = mc->getJavascriptThreadPool().getGlobalServer();

    // The destructor goes through this reference instead of the plain pointer, so it unregisters
    // only from a global server that still exists.
    serverAlive = server;

    if (server != nullptr)
        server->addServerListener (this);

    storeConstant ("StatusNoConnection", 0);
    storeConstant ("StatusOK", 200);
    storeConstant ("StatusNotFound", 404);
    storeConstant ("StatusServerError", 500);
    storeConstant ("StatusAuthenticationFail", 403);

    // Every server object has the same methods: their table is made once, from the first.
    static const auto methods = [this]
    {
        // These functions capture nothing and reach their object through the argument. That is
        // required, as the table outlives the first Server and is used by later ones; a captured
        // this would point to the wrong object.
        addFunction ("setBaseURL", [] (ApiClass* o, V url) -> juce::var
        {
            if (auto* s = asServer (o)->server)
                s->setBaseURL (numberText::toText (url));

            return juce::var::undefined();
        });

        addFunction ("callWithPOST", [] (ApiClass* o, V sub, V params, V f) -> juce::var
        {
            asServer (o)->callWith (numberText::toText (sub), params, f, true);
            return juce::var::undefined();
        });

        addFunction ("callWithGET", [] (ApiClass* o, V sub, V params, V f) -> juce::var
        {
            asServer (o)->callWith (numberText::toText (sub), params, f, false);
            return juce::var::undefined();
        });

        addFunction ("setHttpHeader", [] (ApiClass* o, V header) -> juce::var
        {
            if (auto* s = asServer (o)->server)
                s->setExtraHeader (numberText::toText (header));

            return juce::var::undefined();
        });

        addFunction ("downloadFile", [] (ApiClass* o, V sub, V params, V target, V f) -> juce::var
        {
            return asServer (o)->downloadFile (numberText::toText (sub), params, target, f);
        });

        addFunction ("getPendingDownloads", [] (ApiClass* o) -> juce::var
        {
            juce::Array<juce::var> list;

            if (auto* s = asServer (o)->server)
                for (auto& d : s->getDownloadList())
                    list.add (juce::var (d.get()));

            return list;
        });

        addFunction ("getPendingCalls", [] (ApiClass* o) -> juce::var
        {
            juce::Array<juce::var> list;

            if (auto* s = asServer (o)->server)
                for (auto& c : s->getPendingCalls())
                    list.add (juce::var (c.get()));

            return list;
        });

        addFunction ("isOnline", [] (ApiClass* o) -> juce::var { return asServer (o)->isOnline(); });

        addFunction ("setNumAllowedDownloads", [] (ApiClass* o, V n) -> juce::var
        {
            if (auto* s = asServer (o)->server)
                s->setNumAllowedDownloads (checkedInt (n, 1));

            return juce::var::undefined();
        });

        addFunction ("setServerCallback", [] (ApiClass* o, V f) -> juce::var
        {
            asServer (o)->setServerCallback (f);
            return juce::var::undefined();
        });

        addFunction ("cleanFinishedDownloads", [] (ApiClass* o) -> juce::var
        {
            if (auto* s = asServer (o)->server)
                s->cleanFinishedDownloads();

            return juce::var::undefined();
        });

        addFunction ("isEmailAddress", [] (ApiClass*, V text) -> juce::var
        {
            return GlobalServer::isEmailAddress (numberText::toText (text));
        });

        return copyMethods();
    }();

    useMethods (methods);
}

Server::~Server()
{
    if (auto* s = serverAlive.get())
        s->removeServerListener (this);
}

// Hands out the one shared list by reference, so a change to it affects isOnline() for each Server
// object.
juce::StringArray& Server::getOnlineCheckAddresses()
{
    static juce::StringArray addresses { "http://clients3.google.com/generate_204", "https://www.google.com" };
    return addresses;
}

void Server::callWith (const juce::String& subURL, const juce::var& parameters, const juce::var& f, bool isPost)
{
    // A call without a script function to take the answer is dropped silently, not sent.
    if (server == nullptr || ! isFunction (f))
        return;

    GlobalServer::PendingCallback::Ptr call (new ScriptPendingCallback (getScriptProcessor(), f));
    auto sub = subURL;

    // "api/login" is posted as "api/login/" and an empty text as "/", while "login.php" and "api/"
    // stay as they are. A dot anywhere prevents the slash, so "v1.2/login" is unchanged too.
    if (isPost && ! sub.containsChar ('.') && ! sub.endsWithChar ('/'))
        sub << "/";

    // The call is filled in before it is queued, since another thread may pick it up from then on.
    call->url = server->makeRequestURL (sub, parameters);
    call->isPost = isPost;
    server->queueCall (call);
}

juce::var Server::downloadFile (const juce::String& subURL, const juce::var& parameters, const juce::var& target, const juce::var& f)
{
    auto* file = dynamic_cast<ScriptingObjects::ScriptFile*> (target.getObject());

    if (server == nullptr || file == nullptr)
        return {};

    auto sub = subURL;
    auto params = parameters;

    // A query written into the address is moved to the parameters only if these are an empty
    // object. "f.zip?id=7&v=" becomes "f.zip" with id set to "7"; "v=" is dropped for having no
    // value. Only the first "=" splits, so "a=b=c" gives a the value "b=c".
    if (auto* obj = params.getDynamicObject(); obj != nullptr && obj->getProperties().isEmpty() && sub.containsChar ('?'))
    {
        juce::DynamicObject::Ptr moved (new juce::DynamicObject());

        for (const auto& token : juce::StringArray::fromTokens (sub.fromFirstOccurrenceOf ("?", false, false), "&", ""))
        {
            const auto name = token.upToFirstOccurrenceOf ("=", false, false);
            const auto value = token.fromFirstOccurrenceOf ("=", false, false);

            if (token.containsChar ('=') && name.isNotEmpty() && value.isNotEmpty())
                moved->setProperty (name, value);
        }

        sub = sub.upToFirstOccurrenceOf ("?", false, false);
        params = juce::var (moved.get());
    }

    if (file->getFile().isDirectory())
        return {};

    const auto url = server->makeRequestURL (sub, params);

    // Downloads are matched by URL alone. A second request for the same one replaces the function
    // and returns the existing object, which keeps its first target file, whatever file is passed
    // now.
    if (auto existing = server->findDownload (url))
    {
        if (auto* d = dynamic_cast<ScriptingObjects::ScriptDownloadObject*> (existing.get()))
            d->setCallback (f);

        return juce::var (existing.get());
    }

    // The extra header is copied at this point, so a later setHttpHeader() does not change this
    // download.
    GlobalServer::DownloadPtr d (new ScriptingObjects::ScriptDownloadObject (getScriptProcessor(), url, file->getFile(), f, server->getExtraHeader()));
    server->queueDownload (d);
    return juce::var (d.get());
}

bool Server::isOnline()
{
    // Blocks the script while it asks the addresses in turn, and stops at the first that gives a
    // stream. The status is not looked at. Offline, the wait can reach the timeout once per
    // address.
    for (const auto& address : getOnlineCheckAddresses())
    {
        const auto start = juce::Time::getMillisecondCounter();
        auto stream = juce::URL (address).createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                                 .withConnectionTimeoutMs (GlobalServer::connectionTimeoutMs));

        // Waiting for the network is not script run time.
        if (auto* jp = dynamic_cast<JavascriptProcessor*> (getScriptProcessor()))
            jp->extendScriptTimeout ((int) (juce::Time::getMillisecondCounter() - start));

        if (stream != nullptr)
            return true;
    }

    return false;
}

void Server::setServerCallback (const juce::var& f)
{
    // Anything but a function leaves a holder that is not callable, which
    // pendingCallCountChanged() skips; that is how a script removes its callback.
    WeakCallbackHolder newCallback (getScriptProcessor(), f, 1);
    newCallback.keepFunctionAlive();

    const juce::ScopedLock sl (serverCallbackLock);
    serverCallback = std::move (newCallback);
}

void Server::pendingCallCountChanged (int numPendingCalls)
{
    // The script hears only of counts 1 and 0, as true and false. Counts of 1, 2, 1, 0 in turn
    // call it with true, true and false, so true can come twice in a row.
    if (numPendingCalls != 0 && numPendingCalls != 1)
        return;

    // Called with the lock let go: a call may run the script's function at
    // once, which takes the script lock, held by a compile that sets a callback.
    std::optional<WeakCallbackHolder> callback;

    {
        const juce::ScopedLock sl (serverCallbackLock);

        if (serverCallback.isCallable())
            callback.emplace (serverCallback);
    }

    if (callback.has_value())
    {
        juce::var arg (numPendingCalls == 1);
        callback->call (&arg, 1);
    }
}

} // namespace ScriptingApi
} // namespace taiv
