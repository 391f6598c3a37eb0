#pragma once

#include "core/threads/GlobalServer.h"
#include "script_objects/ScriptingObject.h"
#include "scripting/objects/WeakCallbackHolder.h"

#include <atomic>
#include <memory>

namespace taiv
{

namespace ScriptingObjects
{

/** "Download": one file transfer from the server into a target file, driven
    by the server's web thread; a paused transfer resumes with a range
    request into a sibling part file that is then appended to the target.
    The five state flags are atomic. The values of the data object
    ("numTotal", "numDownloaded", "finished", "success", "aborted") are
    written under a lock by the web thread and the transfer's thread; the
    script's object takes them over on the scripting thread, under the script
    lock, before each callback, so a script never reads it while it changes. */
class ScriptDownloadObject : public ConstScriptingObject,
                             public GlobalServer::Download,
                             private juce::URL::DownloadTaskListener
{
public:
    ScriptDownloadObject (ProcessorWithScriptingContent* owner, const juce::URL& url, const juce::File& target,
                          const juce::var& callback, const juce::String& headers);
    ~ScriptDownloadObject() override;

    juce::Identifier getObjectName() const override { return "Download"; }

    /** Replaces the script function told about changes. */
    void setCallback (const juce::var& callback);

    bool resume();
    bool stop();
    bool abort();
    double getProgress() const;
    juce::String getStatusText() const;
    juce::int64 getDownloadSpeed() const noexcept;
    const juce::File& getTarget() const noexcept { return target; }
    juce::File getPartFile() const;

    /** A data property as last written, read under the lock. */
    juce::var getDataProperty (const juce::Identifier& id) const;

    // GlobalServer::Download
    bool isStartRequested() const noexcept override { return startRequested.load(); }
    bool isStopRequested() const noexcept override { return stopRequested.load(); }
    bool isRunning() const noexcept override { return running.load(); }
    bool isFinished() const noexcept override { return finishedFlag.load(); }
    void requestStop() noexcept override { stopRequested.store (true); }
    void startDownload (GlobalServer& server, juce::Thread& webThread) override;
    void handleStopRequest() override;
    void appendPartFile() override;
    const juce::URL& getURL() const noexcept override { return url; }

private:
    void finished (juce::URL::DownloadTask*, bool success) override;
    void progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength) override;

    void setData (std::initializer_list<std::pair<const char*, juce::var>> values);
    void callCallback();
    void startTask (const juce::File& into, const juce::String& extraHeaders);
    void endTask();

    std::atomic<bool> stopRequested { false }, startRequested { true }, running { false }, finishedFlag { false }, abortRequested { false };

    std::atomic<juce::int64> speed { 0 }, windowBytes { 0 }, lastAbsoluteCount { 0 }, taskBytes { 0 }, taskTotal { 0 };
    std::atomic<juce::int64> resumedBytes { 0 };
    std::atomic<juce::uint32> lastCallbackTime { 0 }, lastSpeedTime { 0 };

    /** The written values and the script's object, shared with the posted
        callbacks, which may outlive the download. */
    struct DataStore
    {
        /** Scripting thread, under the script lock: the script's object takes the values over. */
        void publish();

        juce::CriticalSection lock;
        juce::NamedValueSet values;
        const juce::DynamicObject::Ptr scriptObject { new juce::DynamicObject() };
    };

    const std::shared_ptr<DataStore> data = std::make_shared<DataStore>();
    const juce::URL url;
    const juce::File target;
    const juce::String headers;

    mutable juce::CriticalSection callbackLock, taskLock;
    juce::File partFile;
    WeakCallbackHolder callback;
    std::unique_ptr<juce::URL::DownloadTask> task;
};

} // namespace ScriptingObjects

namespace ScriptingApi
{

/** "Server": the script's face of the engine's one web client. Calls and
    downloads are queued and answered later on the scripting thread; only
    isOnline waits for the network. */
class Server : public ConstScriptingObject,
               public GlobalServer::Listener
{
public:
    explicit Server (ProcessorWithScriptingContent* owner);
    ~Server() override;

    juce::Identifier getObjectName() const override { return "Server"; }

    /** The two addresses isOnline tries, in order (a plain-HTTP one that
        answers 204, then a large public site). */
    static juce::StringArray& getOnlineCheckAddresses();

    void callWith (const juce::String& subURL, const juce::var& parameters, const juce::var& callback, bool isPost);
    juce::var downloadFile (const juce::String& subURL, const juce::var& parameters, const juce::var& target, const juce::var& callback);
    bool isOnline();
    void setServerCallback (const juce::var& callback);

    GlobalServer* getGlobalServer() const noexcept { return server; }

    void pendingCallCountChanged (int numPendingCalls) override;
    void downloadCountChanged (int) override {}

private:
    GlobalServer* server = nullptr;
    juce::WeakReference<GlobalServer> serverAlive; // the controller may end the server first
    juce::CriticalSection serverCallbackLock;
    WeakCallbackHolder serverCallback;
};

} // namespace ScriptingApi
} // namespace taiv
