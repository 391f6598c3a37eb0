#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace taiv::test
{

/** A small HTTP/1.0 server on 127.0.0.1 for the web client's tests: one
    request per connection, answers from a table of paths, a "Range: bytes="
    request gets the rest of the body from that offset (206). A stalled
    answer sends its first bytes (or its status line alone) and holds the
    rest back until release() or the client's close, so a transfer can be
    caught running. One that keeps the client waiting sends some bytes of what
    it holds each 10 ms meanwhile (of the body, or a header line), so that
    the client's own slow-transfer timeout never ends the wait either. How
    each stall ended is kept, in the order they ended. */
class LoopbackHttpServer : private juce::Thread
{
public:
    struct Answer
    {
        int status = 200;
        juce::MemoryBlock body;
        juce::String contentType = "text/plain";
        int stallAfter = -1;
        bool stallBeforeHead = false, keepWaiting = false;
    };

    enum class StallEnd
    {
        released,
        closedByTheClient
    };

    friend std::ostream& operator<< (std::ostream& out, StallEnd e)
    {
        return out << (e == StallEnd::released ? "released" : "closed by the client");
    }

    struct Request
    {
        juce::String method, path, query, body;
        juce::StringPairArray headers;
    };

    LoopbackHttpServer() : juce::Thread ("Loopback HTTP")
    {
        // A client that stops a transfer closes its end while the rest of an
        // answer is still being written: that write must fail, not end the
        // test process by the broken-pipe signal.
        std::signal (SIGPIPE, SIG_IGN);
        socket.createListener (0, "127.0.0.1");
        startThread();
    }

    ~LoopbackHttpServer() override
    {
        signalThreadShouldExit();
        released.signal();
        socket.close();
        stopThread (4000);
    }

    int getPort() const { return socket.getBoundPort(); }
    juce::String getBaseURL() const { return "http://127.0.0.1:" + juce::String (getPort()); }

    void setAnswer (const juce::String& path, int status, const juce::String& body, const juce::String& type = "text/plain", int stallAfter = -1)
    {
        Answer a;
        a.status = status;
        a.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        a.contentType = type;
        a.stallAfter = stallAfter;
        const std::lock_guard<std::mutex> l (lock);
        answers[path] = a;
    }

    /** The answer of that path (set before) stalls before its head instead. */
    void stallBeforeTheHead (const juce::String& path)
    {
        const std::lock_guard<std::mutex> l (lock);
        answers[path].stallBeforeHead = true;
    }

    /** The stall of that path's answer (set before) keeps the client waiting. */
    void keepTheClientWaiting (const juce::String& path)
    {
        const std::lock_guard<std::mutex> l (lock);
        answers[path].keepWaiting = true;
    }

    void release() { released.signal(); }

    /** Whether n stalls have ended. */
    bool haveStallsEnded (int n = 1) const
    {
        const std::lock_guard<std::mutex> l (lock);
        return (int) stallEnds.size() >= n;
    }

    /** Until n stalls have begun. */
    void waitUntilStalled (int n = 1)
    {
        std::unique_lock<std::mutex> l (lock);
        stallChanged.wait (l, [&] { return numStalls >= n; });
    }

    /** Until n stalls have ended; how the nth ended. */
    StallEnd waitForTheEndOfStall (int n = 1)
    {
        std::unique_lock<std::mutex> l (lock);
        stallChanged.wait (l, [&] { return (int) stallEnds.size() >= n; });
        return stallEnds[(size_t) n - 1];
    }

    std::vector<Request> getRequests() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return requests;
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::shared_ptr<juce::StreamingSocket> client (socket.waitForNextConnection());

            if (client == nullptr)
                continue;

            // Each connection on its own thread: a stalled answer holds no other.
            const std::lock_guard<std::mutex> l (lock);
            workers.emplace_back ([this, client] { serve (*client); });
        }

        std::vector<std::thread> toJoin;

        {
            const std::lock_guard<std::mutex> l (lock);
            toJoin.swap (workers);
        }

        for (auto& t : toJoin)
            t.join();
    }

    static juce::String readHead (juce::StreamingSocket& s)
    {
        juce::String head;
        char c = 0;

        while (! head.endsWith ("\r\n\r\n") && head.length() < 16384)
        {
            if (s.waitUntilReady (true, 2000) != 1 || s.read (&c, 1, true) != 1)
                break;

            head += juce::String::charToString ((juce::juce_wchar) (juce::uint8) c);
        }

        return head;
    }

    void serve (juce::StreamingSocket& s)
    {
        Request r;
        auto lines = juce::StringArray::fromLines (readHead (s));
        const auto first = juce::StringArray::fromTokens (lines[0], " ", "");
        r.method = first[0];
        r.path = first[1].upToFirstOccurrenceOf ("?", false, false);
        r.query = first[1].fromFirstOccurrenceOf ("?", false, false);

        for (int i = 1; i < lines.size(); ++i)
            if (lines[i].containsChar (':'))
                r.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase(),
                               lines[i].fromFirstOccurrenceOf (":", false, false).trim());

        if (const int length = r.headers["content-length"].getIntValue(); length > 0)
        {
            juce::MemoryBlock b ((size_t) length);
            s.read (b.getData(), length, true);
            r.body = b.toString();
        }

        Answer a;
        bool found = false;

        {
            const std::lock_guard<std::mutex> l (lock);
            requests.push_back (r);

            if (auto it = answers.find (r.path); it != answers.end())
            {
                a = it->second;
                found = true;
            }
        }

        if (! found)
            a.status = 404;

        juce::int64 offset = 0;
        const auto range = r.headers["range"];
        int status = a.status;

        if (range.startsWith ("bytes=") && status == 200)
        {
            offset = juce::jlimit ((juce::int64) 0, (juce::int64) a.body.getSize(), range.substring (6).getLargeIntValue());
            status = 206;
        }

        const juce::String statusLine = "HTTP/1.0 " + juce::String (status) + " " + (status < 300 ? "OK" : "Error") + "\r\n";
        juce::String head;

        if (a.stallBeforeHead)
        {
            s.write (statusLine.toRawUTF8(), (int) statusLine.getNumBytesAsUTF8());

            const auto headerLine = [&] { s.write ("X-Held: 1\r\n", 11); };

            if (stall (s, a.keepWaiting ? std::function<void()> (headerLine) : nullptr) == StallEnd::closedByTheClient)
                return;
        }
        else
            head << statusLine;

        const auto size = (juce::int64) a.body.getSize() - offset;
        head << "Content-Type: " << a.contentType << "\r\n"
             << "Content-Length: " << size << "\r\n"
             << "Connection: close\r\n\r\n";

        s.write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());

        if (r.method == "HEAD")
            return;

        auto* data = static_cast<const char*> (a.body.getData()) + offset;
        auto toSend = (int) size;

        if (a.stallAfter >= 0 && a.stallAfter < toSend)
        {
            s.write (data, a.stallAfter);
            data += a.stallAfter;
            toSend -= a.stallAfter;

            // Its last byte stays held back.
            const auto bodyBytes = [&]
            {
                const auto n = juce::jmin (8, toSend - 1);

                if (n > 0)
                {
                    s.write (data, n);
                    data += n;
                    toSend -= n;
                }
            };

            if (stall (s, a.keepWaiting ? std::function<void()> (bodyBytes) : nullptr) == StallEnd::closedByTheClient)
                return;
        }

        if (toSend > 0)
            s.write (data, toSend);
    }

    /** Waits for release() or the client's close (a closed connection is
        readable with nothing to read), looking at the connection first in
        each step of 10 ms: a client that closed before the release is seen
        as closed. keepWaiting sends some of what is held in each step. */
    StallEnd stall (juce::StreamingSocket& s, const std::function<void()>& keepWaiting)
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            ++numStalls;
        }

        stallChanged.notify_all();
        auto end = StallEnd::released;

        for (;;)
        {
            if (const auto ready = s.waitUntilReady (true, 10); ready != 0)
            {
                char c = 0;

                if (ready < 0 || s.read (&c, 1, false) <= 0)
                {
                    end = StallEnd::closedByTheClient;
                    break;
                }
            }

            if (released.wait (0))
            {
                end = StallEnd::released;
                break;
            }

            if (keepWaiting != nullptr)
                keepWaiting();
        }

        {
            const std::lock_guard<std::mutex> l (lock);
            stallEnds.push_back (end);
        }

        stallChanged.notify_all();
        return end;
    }

    juce::StreamingSocket socket;
    mutable std::mutex lock;
    std::map<juce::String, Answer> answers;
    std::vector<Request> requests;
    std::vector<std::thread> workers;
    juce::WaitableEvent released { true };
    std::condition_variable stallChanged;
    int numStalls = 0;
    std::vector<StallEnd> stallEnds;
};

} // namespace taiv::test
