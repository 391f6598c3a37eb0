#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace taiv::test
{

/** A small HTTP/1.0 server on 127.0.0.1 for the web client's tests: one
    request per connection, answers from a table of paths, a "Range: bytes="
    request gets the rest of the body from that offset (206). A stalled
    answer sends its first bytes and then waits for release() before it
    sends the rest, so a transfer can be caught running. */
class LoopbackHttpServer : private juce::Thread
{
public:
    struct Answer
    {
        int status = 200;
        juce::MemoryBlock body;
        juce::String contentType = "text/plain";
        int stallAfter = -1;
    };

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

    void release() { released.signal(); }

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

        const auto size = (juce::int64) a.body.getSize() - offset;
        juce::String head;
        head << "HTTP/1.0 " << status << " " << (status < 300 ? "OK" : "Error") << "\r\n"
             << "Content-Type: " << a.contentType << "\r\n"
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
            released.wait (10000);
        }

        if (toSend > 0)
            s.write (data, toSend);
    }

    juce::StreamingSocket socket;
    mutable std::mutex lock;
    std::map<juce::String, Answer> answers;
    std::vector<Request> requests;
    std::vector<std::thread> workers;
    juce::WaitableEvent released { true };
};

} // namespace taiv::test
