#pragma once

#include "core/threads/ListenerCalls.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace taiv
{

class MainControllerBase;

/** The one web client of the script API: a queue of GET and POST calls and a
    list of file downloads, all worked off by its one "Server Thread", which the
    first base address a script sets starts and which stays idle until the
    front end marks the server initialised. Answers go back through each
    call's own delivery, never run on this thread. The queue lock guards the
    call queue, the download list and the listeners; nothing talks to the
    network or to a listener while it is held. Owned by the script thread pool,
    which stops its thread once the road's last task ended and deletes it
    last, after every thread that can reach it (see ThreadRoads.h). */
class GlobalServer
{
public:
    /** Told on the thread that changed the counts. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void pendingCallCountChanged (int numPendingCalls) = 0;
        virtual void downloadCountChanged (int numDownloads) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** One queued call. The script layer says whether its callback still
        lives and how the answer reaches it. */
    class PendingCallback : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<PendingCallback>;

        PendingCallback() : creationTime (juce::Time::getMillisecondCounter()) {}

        /** False once the script function or its engine is gone. */
        virtual bool isValid() const = 0;

        /** Hands (status, answer) to the script; must not run it here. */
        virtual void deliver (int status, const juce::var& answer) = 0;

        juce::URL url;
        juce::String extraHeader;
        bool isPost = false;
        int status = 0;
        juce::uint32 creationTime = 0, requestTime = 0, completionTime = 0;
        juce::var response;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PendingCallback)
    };

    /** What the web thread drives of a download; the download object itself
        lives in the script layer and is a reference-counted object too. */
    class Download
    {
    public:
        virtual ~Download() = default;

        virtual bool isStartRequested() const noexcept = 0;
        virtual bool isStopRequested() const noexcept = 0;
        virtual bool isRunning() const noexcept = 0;
        virtual bool isFinished() const noexcept = 0;
        virtual void requestStop() noexcept = 0;

        /** Starts afresh or resumes; its requests are the server's
            transfers, and the web thread is passed, so that a stop of the
            server ends it early. */
        virtual void startDownload (GlobalServer& server, juce::Thread& webThread) = 0;
        virtual void handleStopRequest() = 0;
        virtual void appendPartFile() = 0;

        virtual const juce::URL& getURL() const noexcept = 0;
    };

    using DownloadPtr = juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject>;

    /** One request to a server and its answer, which the server's stop ends
        wherever it waits (for the connection, the head or the rest of the
        answer): listed with the server while it lives, so that endTransfers
        cancels it; one made after that never connects. Without a server it
        is a plain request. Any thread but the message thread; one thread
        each. A local file's address is no request and connects to nothing. */
    class Transfer
    {
    public:
        Transfer (GlobalServer* server, const juce::URL& url, bool usePost, const juce::String& extraHeaders = {},
                  int connectionTimeoutMs = GlobalServer::connectionTimeoutMs);
        ~Transfer();

        /** Sends the request and reads the answer's head: false when no
            answer came (no connection, a failed transfer, the stop). */
        bool connect();

        /** The answer's status and length (-1 when unknown) once connected;
            0 and -1 when no answer came. */
        int getStatus() const noexcept { return status; }
        juce::int64 getTotalLength() const noexcept { return totalLength; }

        /** The rest of the answer, appended as it comes until it ends or
            the transfer is cancelled. */
        void readAnswer (juce::MemoryBlock& bytes);

        /** Whether the server's transfers have ended: what came was cut short. */
        bool wasEnded() const;

    private:
        juce::WeakReference<GlobalServer> server;
        std::shared_ptr<juce::WebInputStream> stream;
        int status = 0;
        juce::int64 totalLength = -1;

        JUCE_DECLARE_NON_COPYABLE (Transfer)
    };

    explicit GlobalServer (MainControllerBase* mc);

    /** Stops the web thread, then drops everything. */
    ~GlobalServer();

    /** Stops the web thread for good and lets go of the downloads and the
        calls; a base address set after it starts nothing. Every transfer
        ends first, at once, so the thread is waited for only until it
        notices. The server itself stays for whoever still reaches it. */
    void stopWebThread();

    /** Cancels every transfer that runs and refuses every later one: the
        first step of the stop, which the script thread's end takes before
        it waits for a script that asks the network. Any thread. */
    void endTransfers();

    class WebThread : public juce::Thread
    {
    public:
        explicit WebThread (GlobalServer& s) : juce::Thread ("Server Thread"), server (s) {}
        void run() override;

        /** Ends a wait early: new work has come. */
        void wake() { notify(); }

    private:
        GlobalServer& server;
    };

    WebThread& getWebThread() noexcept { return webThread; }
    MainControllerBase* getMainController() const noexcept { return mainController; }

    /** Sets the base address and starts the web thread unless it runs or
        was stopped for good. */
    void setBaseURL (const juce::String& url);
    juce::URL getBaseURL() const;

    void setExtraHeader (const juce::String& header);
    juce::String getExtraHeader() const;

    void setNumAllowedDownloads (int n) noexcept { numAllowedDownloads.store (n); }
    int getNumAllowedDownloads() const noexcept { return numAllowedDownloads.load(); }
    void cleanFinishedDownloads() noexcept { cleanRequested.store (true); }

    /** The base joined with the sub-URL by exactly one "/"; an object's
        properties become parameters, a string the POST data. */
    juce::URL makeRequestURL (const juce::String& subURL, const juce::var& parameters) const;

    /** Copies the extra header in, queues the call and wakes the thread. */
    void queueCall (PendingCallback::Ptr call);

    /** The download already listed for an equal address, or null. */
    DownloadPtr findDownload (const juce::URL& url) const;

    /** Appends the download (its object must be a Download) and wakes the thread. */
    void queueDownload (DownloadPtr d);

    juce::Array<DownloadPtr> getDownloadList() const;
    juce::Array<PendingCallback::Ptr> getPendingCalls() const;
    int getNumPendingCalls() const;

    void addServerListener (Listener* l);

    /** When another thread is telling it, returns once that call ended. */
    void removeServerListener (Listener* l);

    /** Called once by the front end when it is built; until then the thread idles. */
    void markInitialised() noexcept { initialised.store (true); webThread.wake(); }
    bool isInitialised() const noexcept { return initialised.load(); }

    /** The thread's two passes once, on the calling thread (tests, and the
        thread's own loop). Returns false when the thread was asked to stop. */
    bool runDownloadPass (juce::Thread& caller);
    bool runCallPass (juce::Thread& caller);

    /** The answer text of a call as a script value: a JSON object or array
        parsed, anything else (plain words, numbers, "") as the text. */
    static juce::var parseAnswer (const juce::String& text);

    /** The text of the bytes a server answered: UTF-8 (a byte-order mark
        skipped) or UTF-16 with its mark (a lone surrogate as U+FFFD), and
        anything else read as Latin-1, which keeps every byte; JUCE would walk
        past a malformed sequence. */
    static juce::String decodeAnswer (const void* data, size_t numBytes);

    /** True for "name@domain.tld": an at sign after the first character, the
        last full stop more than one character after it, no full stop at the end. */
    static bool isEmailAddress (const juce::String& text);

    static constexpr int connectionTimeoutMs = 10000;

private:
    void notifyCallCount();
    void notifyDownloadCount();

    MainControllerBase* mainController;
    std::atomic<bool> initialised { false };
    WebThread webThread { *this };

    // A leaf: held only to start the thread or to mark it stopped, so that a
    // start beside the stop never outlives it.
    std::mutex webThreadStartLock;
    bool webThreadStopped = false;

    // A leaf: held only to list a transfer, to take one off, or to mark them
    // ended and copy the list; the cancels are made with it let go.
    mutable std::mutex transfersLock;
    bool transfersEnded = false;
    std::vector<std::shared_ptr<juce::WebInputStream>> transfers;

    mutable juce::CriticalSection queueLock;
    std::atomic<bool> cleanRequested { false };
    std::atomic<int> numAllowedDownloads { 1 };
    juce::Array<PendingCallback::Ptr> pendingCalls;
    juce::Array<DownloadPtr> downloads;
    juce::URL baseURL;
    juce::String extraHeader;
    juce::Array<juce::WeakReference<Listener>> listeners;
    ListenerCalls calls;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalServer)
    JUCE_DECLARE_NON_COPYABLE (GlobalServer)
};

} // namespace taiv
