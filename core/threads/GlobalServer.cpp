/*
 * Runs the script API's web traffic on one worker thread: callers append calls and downloads to
 * lists under queueLock and wake the thread, which passes over the downloads and then empties the
 * call queue. Each call's request is a Transfer, listed with the server while it lives so that
 * endTransfers can cancel it from another thread. Stopping is final: the start is barred first,
 * then transfers are cancelled, and only then is the thread waited for. Answer bytes become text
 * in decodeAnswer and a script value in parseAnswer.
 */
#include "core/threads/GlobalServer.h"

#include "core/util/NumberText.h"
#include "core/util/Utf8.h"

#include <algorithm>

namespace taiv
{

GlobalServer::GlobalServer (MainControllerBase* mc) : mainController (mc) {}

GlobalServer::~GlobalServer()
{
    stopWebThread();

    const juce::ScopedLock sl (queueLock);
    listeners.clear();
    calls.entriesLeft();
    downloads.clear();
    pendingCalls.clear();
}

void GlobalServer::stopWebThread()
{
    {
        const std::lock_guard<std::mutex> sl (webThreadStartLock);
        // Set under the lock that setBaseURL starts the thread with: a start either came before,
        // and is stopped below, or sees the flag and does nothing.
        webThreadStopped = true;
    }

    // Before the wait: a request in flight would hold it until its own
    // timeout, the host's thread with it.
    endTransfers();
    webThread.signalThreadShouldExit();
    webThread.wake();
    // The limit is 10 seconds, after which JUCE ends the thread by force; the cancel and the wake
    // above are what normally keep the wait short.
    webThread.stopThread (connectionTimeoutMs);

    // Let go of outside the lock: a download ends its transfer as it goes.
    juce::Array<DownloadPtr> oldDownloads;
    juce::Array<PendingCallback::Ptr> oldCalls;

    {
        const juce::ScopedLock sl (queueLock);
        oldDownloads.swapWith (downloads);
        oldCalls.swapWith (pendingCalls);
    }
}

void GlobalServer::endTransfers()
{
    std::vector<std::shared_ptr<juce::WebInputStream>> running;

    {
        const std::lock_guard<std::mutex> sl (transfersLock);
        // Flag and copy belong to one hold of the lock: a Transfer made on another thread is
        // either in the copy or finds the flag set and cancels itself. The shared pointers keep
        // each stream alive for its cancel even when its Transfer goes meanwhile.
        transfersEnded = true;
        running = transfers;
    }

    // JUCE's cancel ends a blocking read on the reading thread.
    for (auto& t : running)
        t->cancel();
}

//==============================================================================
GlobalServer::Transfer::Transfer (GlobalServer* s, const juce::URL& url, bool usePost, const juce::String& extraHeaders,
                                  int connectionTimeoutMs)
    : server (s)
{
    // Leaves stream null, which the other methods take as no request: connect returns false, the
    // status stays 0 and readAnswer appends nothing.
    if (url.isLocalFile())
        return;

    stream = std::make_shared<juce::WebInputStream> (url, usePost);

    if (extraHeaders.isNotEmpty())
        stream->withExtraHeaders (extraHeaders);

    if (connectionTimeoutMs != 0)
        stream->withConnectionTimeout (connectionTimeoutMs);

    if (s == nullptr)
        return;

    bool ended = false;

    {
        const std::lock_guard<std::mutex> sl (s->transfersLock);
        ended = s->transfersEnded;

        if (! ended)
            s->transfers.push_back (stream);
    }

    if (ended)
        stream->cancel();
}

GlobalServer::Transfer::~Transfer()
{
    if (auto* s = server.get(); s != nullptr && stream != nullptr)
    {
        const std::lock_guard<std::mutex> sl (s->transfersLock);
        s->transfers.erase (std::remove (s->transfers.begin(), s->transfers.end(), stream), s->transfers.end());
    }
}

bool GlobalServer::Transfer::connect()
{
    if (stream == nullptr)
        return false;

    if (! stream->connect (nullptr) || stream->isError())
        return false;

    status = stream->getStatusCode();
    totalLength = stream->getTotalLength();
    return true;
}

void GlobalServer::Transfer::readAnswer (juce::MemoryBlock& bytes)
{
    if (stream == nullptr)
        return;

    // A buffer at a time: a read returns what came once the answer ends or the
    // transfer is cancelled.
    char buffer[8192];

    for (;;)
    {
        const auto n = stream->read (buffer, (int) sizeof (buffer));

        if (n <= 0)
            return;

        // What came before a cancel stays in bytes, so a caller asks wasEnded before it uses the
        // answer, as runCallPass does.
        bytes.append (buffer, (size_t) n);
    }
}

bool GlobalServer::Transfer::wasEnded() const
{
    auto* s = server.get();

    if (s == nullptr)
        return false;

    const std::lock_guard<std::mutex> sl (s->transfersLock);
    return s->transfersEnded;
}

//==============================================================================
void GlobalServer::WebThread::run()
{
    while (! threadShouldExit())
    {
        if (! server.isInitialised())
        {
            wait (200);
            continue;
        }

        if (! server.runDownloadPass (*this) || ! server.runCallPass (*this))
            return;

        // JUCE's event stays signalled until a wait takes it, so work queued during a pass is
        // taken up at once. A start or stop request set on a download without a wake is seen when
        // the 500 ms run out.
        wait (500);
    }
}

//==============================================================================
void GlobalServer::setBaseURL (const juce::String& url)
{
    {
        const juce::ScopedLock sl (queueLock);
        baseURL = juce::URL (url);
    }

    const std::lock_guard<std::mutex> sl (webThreadStartLock);

    if (! webThreadStopped && ! webThread.isThreadRunning())
        webThread.startThread();
}

juce::URL GlobalServer::getBaseURL() const
{
    const juce::ScopedLock sl (queueLock);
    return baseURL;
}

void GlobalServer::setExtraHeader (const juce::String& header)
{
    const juce::ScopedLock sl (queueLock);
    extraHeader = header;
}

juce::String GlobalServer::getExtraHeader() const
{
    const juce::ScopedLock sl (queueLock);
    return extraHeader;
}

juce::URL GlobalServer::makeRequestURL (const juce::String& subURL, const juce::var& parameters) const
{
    // getChildURL joins with exactly one "/" and keeps the base's parameters.
    auto url = getBaseURL().getChildURL (subURL);

    // An object with the properties a = 1 and b = 2 adds two parameters; a number or an array adds
    // nothing and the joined address goes out as it is.
    if (auto* obj = parameters.getDynamicObject())
    {
        for (const auto& p : obj->getProperties())
            url = url.withParameter (p.name.toString(), numberText::toText (p.value));
    }
    else if (parameters.isString() && parameters.toString().isNotEmpty())
    {
        // Empty data is no data (and JUCE copies an empty block through memcpy).
        url = url.withPOSTData (parameters.toString());
    }

    return url;
}

//==============================================================================
void GlobalServer::queueCall (PendingCallback::Ptr call)
{
    if (call == nullptr)
        return;

    {
        const juce::ScopedLock sl (queueLock);
        // The header is fixed here: a later setExtraHeader changes only calls queued after it.
        call->extraHeader = extraHeader;
        pendingCalls.add (call);
    }

    webThread.wake();
    notifyCallCount();
}

GlobalServer::DownloadPtr GlobalServer::findDownload (const juce::URL& url) const
{
    const juce::ScopedLock sl (queueLock);

    for (auto& d : downloads)
        if (auto* dl = dynamic_cast<Download*> (d.get()); dl != nullptr && dl->getURL() == url)
            return d;

    return {};
}

void GlobalServer::queueDownload (DownloadPtr d)
{
    // runDownloadPass uses its cast of each entry without a null check, so nothing but a Download
    // may enter the list. An equal address is not refused here; findDownload is the look for one.
    if (dynamic_cast<Download*> (d.get()) == nullptr)
        return;

    {
        const juce::ScopedLock sl (queueLock);
        downloads.add (d);
    }

    webThread.wake();
    notifyDownloadCount();
}

juce::Array<GlobalServer::DownloadPtr> GlobalServer::getDownloadList() const
{
    const juce::ScopedLock sl (queueLock);
    // A copy that holds its own references: the web thread walks it without the lock while others
    // add downloads.
    return downloads;
}

juce::Array<GlobalServer::PendingCallback::Ptr> GlobalServer::getPendingCalls() const
{
    const juce::ScopedLock sl (queueLock);
    return pendingCalls;
}

int GlobalServer::getNumPendingCalls() const
{
    const juce::ScopedLock sl (queueLock);
    return pendingCalls.size();
}

//==============================================================================
void GlobalServer::addServerListener (Listener* l)
{
    const juce::ScopedLock sl (queueLock);
    listeners.addIfNotAlreadyThere (l);
}

void GlobalServer::removeServerListener (Listener* l)
{
    {
        const juce::ScopedLock sl (queueLock);
        listeners.removeAllInstancesOf (l);
        calls.entriesLeft();
    }

    // A script's server object goes with a compile while this thread tells it.
    calls.waitForCallsOnOtherThreads (l);
}

void GlobalServer::notifyCallCount()
{
    const int n = getNumPendingCalls();
    calls.tellListed (queueLock, listeners, [n] (Listener& l, auto&&) { l.pendingCallCountChanged (n); });
}

void GlobalServer::notifyDownloadCount()
{
    const int n = getDownloadList().size();
    calls.tellListed (queueLock, listeners, [n] (Listener& l, auto&&) { l.downloadCountChanged (n); });
}

//==============================================================================
bool GlobalServer::runDownloadPass (juce::Thread& caller)
{
    const auto snapshot = getDownloadList();
    bool changed = false;

    if (snapshot.isEmpty())
    {
        // A request to clean an empty list is used up here, so it does not reach downloads queued
        // later.
        cleanRequested.store (false);
        return true;
    }

    int numRunning = 0;

    for (auto& ptr : snapshot)
    {
        auto* d = dynamic_cast<Download*> (ptr.get());

        // With a limit of 1 and two downloads asking to start, the first starts and, if it is then
        // running, brings the count to 1; 1 < 1 fails for the second, which is looked at again in
        // the next pass.
        if (d->isStartRequested() && numRunning < numAllowedDownloads.load())
        {
            d->startDownload (*this, caller);
            changed = true;
        }

        if (caller.threadShouldExit())
            return false;

        if (d->isStopRequested())
            d->handleStopRequest();

        if (d->isRunning())
        {
            // When the limit drops from 2 to 1 with two running, the first brings the count to 1
            // and the second is asked to stop. Its handleStopRequest follows in the next pass, as
            // that check lies above.
            if (numRunning < numAllowedDownloads.load())
                ++numRunning;
            else
                d->requestStop();
        }

        if (d->isFinished())
            d->appendPartFile();

        if (cleanRequested.load() && d->isFinished())
        {
            const juce::ScopedLock sl (queueLock);
            downloads.removeAllInstancesOf (ptr);
            changed = true;
        }
    }

    cleanRequested.store (false);

    if (changed)
        notifyDownloadCount();

    return true;
}

bool GlobalServer::runCallPass (juce::Thread& caller)
{
    bool answered = false;

    // Goes on until the queue is empty, so calls queued during a request are answered in the same
    // pass, oldest first.
    for (;;)
    {
        PendingCallback::Ptr call;

        {
            const juce::ScopedLock sl (queueLock);

            if (pendingCalls.isEmpty())
                break;

            call = pendingCalls.removeAndReturn (0);
        }

        if (! call->isValid())
            continue;

        call->requestTime = juce::Time::getMillisecondCounter();

        // The answer when no connection comes about: the script gets status 0 and an empty object.
        // A server that answers with an empty body gives an empty string instead.
        juce::String text ("{}");

        {
            Transfer transfer (this, call->url, call->isPost, call->extraHeader);

            if (transfer.connect())
            {
                juce::MemoryBlock bytes;
                transfer.readAnswer (bytes);
                text = decodeAnswer (bytes.getData(), bytes.getSize());
            }

            call->status = transfer.getStatus();

            // An answer the stop cut short reaches nobody.
            if (transfer.wasEnded() || caller.threadShouldExit())
                return false;
        }

        // Asked a second time, as the script function may have gone while the request ran.
        if (call->isValid())
        {
            call->completionTime = juce::Time::getMillisecondCounter();
            call->response = parseAnswer (text);
            call->deliver (call->status, call->response);
            answered = true;
        }
    }

    if (answered)
        notifyCallCount();

    return true;
}

//==============================================================================
juce::var GlobalServer::parseAnswer (const juce::String& text)
{
    juce::var parsed;

    // JSON::parse takes objects and arrays only at the top.
    if (text.isEmpty())
        return text;

    const auto r = utf8::parseJson (text, parsed);

    // A bare value such as 42 does not become a number: it goes back as the text it came as.
    if (r.wasOk() && (parsed.isObject() || parsed.isArray()))
        return parsed;

    // A JSON text that is refused is passed on as it came, and said so.
    const auto first = *text.getCharPointer().findEndOfWhitespace();

    if (r.failed() && (first == '{' || first == '['))
        juce::Logger::writeToLog ("A server's answer is passed on as text, its JSON is not read: " + r.getErrorMessage());

    return text;

    if (const auto r = utf8::parseJson (text, parsed); r.wasOk() && (parsed.isObject() || parsed.isArray()))
        return parsed;
    else if (r.failed() && text.getCharPointer().findEndOfWhitespace().isEmpty() == false
             && (*text.getCharPointer().findEndOfWhitespace() == '{' || *text.getCharPointer().findEndOfWhitespace() == '['))
        juce::Logger::writeToLog ("A server's answer is passed on as text, its JSON is not read: " + r.getErrorMessage());

    return text;
}

juce::String GlobalServer::decodeAnswer (const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const juce::uint8*> (data);

    if (bytes == nullptr || numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max())
        return {};

    if (numBytes >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                          || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return utf8::textOfData (bytes, numBytes);

    if (numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        numBytes -= 3;
    }

    juce::String text;

    if (utf8::toString (bytes, numBytes, text))
        return text;

    // Each byte becomes the character of the same number: a lone E9, malformed as UTF-8, becomes
    // U+00E9. The zero added after them ends the text, which CharPointer_UTF32 needs as it carries
    // no length.
    std::vector<juce::juce_wchar> latin1 (bytes, bytes + numBytes);
    latin1.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (latin1.data()));
}

bool GlobalServer::isEmailAddress (const juce::String& text)
{
    const int at = text.indexOfChar ('@');
    const int lastDot = text.lastIndexOfChar ('.');

    return at > 0 && lastDot > at + 1 && ! text.endsWithChar ('.');
}

} // namespace taiv
