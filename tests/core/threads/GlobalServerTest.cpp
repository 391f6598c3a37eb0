#include "core/threads/GlobalServer.h"
#include "tests/support/CallsOnOtherThreads.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ThreadsThatMayHang.h"
#include "tests/support/Watchdog.h"
#include "tests/support/WellFormedText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

namespace taiv
{
namespace
{

/** Records what reached it instead of a script. */
struct RecordingCall : public GlobalServer::PendingCallback
{
    bool isValid() const override { return valid; }

    void deliver (int s, const juce::var& answer) override
    {
        ++numDelivered;
        deliveredStatus = s;
        deliveredAnswer = answer;
    }

    bool valid = true;
    int numDelivered = 0, deliveredStatus = -1;
    juce::var deliveredAnswer;
};

struct CountListener : public GlobalServer::Listener
{
    void pendingCallCountChanged (int n) override { callCounts.add (n); }
    void downloadCountChanged (int n) override { downloadCounts.add (n); }
    juce::Array<int> callCounts, downloadCounts;
};

/** A thread object that never runs: the passes only ask it whether to stop. */
struct IdleThread : public juce::Thread
{
    IdleThread() : juce::Thread ("idle") {}
    void run() override {}
};

struct WebClient : public ::testing::Test
{
    WebClient()
    {
        // Loopback requests must never be sent to a proxy.
        setenv ("no_proxy", "127.0.0.1,localhost", 1);
        setenv ("NO_PROXY", "127.0.0.1,localhost", 1);
    }

    juce::ReferenceCountedObjectPtr<RecordingCall> queue (const juce::String& sub, const juce::var& params = {}, bool post = false)
    {
        juce::ReferenceCountedObjectPtr<RecordingCall> c (new RecordingCall());
        c->url = server.makeRequestURL (sub, params);
        c->isPost = post;
        server.queueCall (c.get());
        return c;
    }

    test::LoopbackHttpServer http;
    GlobalServer server { nullptr };
    IdleThread caller;
};

TEST_F (WebClient, RequestAddressesJoinWithOneSlash)
{
    struct Case { const char* base; const char* sub; const char* expected; };
    const Case cases[] = {
        { "http://a.b", "/login", "http://a.b/login" },
        { "http://a.b/", "login", "http://a.b/login" },
        { "http://a.b/", "/login", "http://a.b/login" },
        { "", "login", "/login" },
    };

    for (const auto& c : cases)
    {
        server.setBaseURL (c.base);
        EXPECT_EQ (server.makeRequestURL (c.sub, {}).toString (false), c.expected) << c.base << " + " << c.sub;
    }
}

TEST_F (WebClient, ParametersBecomeQueryOrPostData)
{
    server.setBaseURL ("http://a.b");
    auto* params = new juce::DynamicObject();
    params->setProperty ("user", "me");
    params->setProperty ("n", 3);

    EXPECT_EQ (server.makeRequestURL ("x", juce::var (params)).toString (true), "http://a.b/x?user=me&n=3");
    EXPECT_EQ (server.makeRequestURL ("x", "raw body").getPostData(), "raw body");
    EXPECT_EQ (server.makeRequestURL ("x", 5).toString (true), "http://a.b/x");
}

TEST_F (WebClient, TheThreadStartsWithTheFirstBaseAddressAndIdlesUntilInitialised)
{
    EXPECT_FALSE (server.getWebThread().isThreadRunning());
    EXPECT_EQ (server.getWebThread().getThreadName(), "Server Thread");

    server.setBaseURL (http.getBaseURL());
    EXPECT_TRUE (server.getWebThread().isThreadRunning());

    // Not initialised: a queued call waits in the queue.
    http.setAnswer ("/json", 200, "{\"a\": 1}");
    auto c = queue ("json");
    EXPECT_EQ (server.getNumPendingCalls(), 1);
    EXPECT_EQ (c->numDelivered, 0);
}

// A script on another thread sets the base address while the plug-in stops
// the server's thread (the sample loading thread runs scripts until it is
// stopped after the road): no start outlives the stop, and none comes after it.
TEST_F (WebClient, ABaseAddressSetBesideOrAfterTheStopStartsNoThread)
{
    for (int round = 0; round < 20; ++round)
    {
        GlobalServer s (nullptr);
        std::atomic<bool> stopped { false };
        std::atomic<int> sets { 0 };

        std::thread script ([&]
        {
            while (! stopped.load())
            {
                s.setBaseURL (http.getBaseURL());
                ++sets;
            }
        });

        // The stop comes before the first address, right after it, or once
        // the thread runs: the script has set it none, one or many times.
        {
            const int setsBefore = (int[]) { 0, 1, 100 }[round % 3];
            const taiv::test::Watchdog watchdog ("the script's addresses before the stop", 60);

            while (sets.load() < setsBefore)
                std::this_thread::yield();
        }

        s.stopWebThread();
        stopped.store (true);
        script.join();

        EXPECT_FALSE (s.getWebThread().isThreadRunning()) << "round " << round;
        s.setBaseURL (http.getBaseURL());
        EXPECT_FALSE (s.getWebThread().isThreadRunning()) << "round " << round;
    }
}

TEST_F (WebClient, AnswersArriveAsJsonOrText)
{
    server.setBaseURL (http.getBaseURL());

    struct Case { const char* path; int status; const char* body; int expectedStatus; juce::var expected; };
    juce::Array<juce::var> array { 1, 2 };
    const Case cases[] = {
        { "/array", 200, "[1, 2]", 200, juce::var (array) },
        { "/word", 200, "hello", 200, "hello" },
        { "/number", 200, "42", 200, "42" },
        { "/empty", 200, "", 200, "" },
        { "/denied", 403, "nope", 403, "nope" },
    };

    for (const auto& c : cases)
    {
        http.setAnswer (c.path, c.status, c.body);
        auto call = queue (juce::String (c.path).substring (1));
        ASSERT_TRUE (server.runCallPass (caller));

        EXPECT_EQ (call->numDelivered, 1) << c.path;
        EXPECT_EQ (call->deliveredStatus, c.expectedStatus) << c.path;
        EXPECT_TRUE (call->deliveredAnswer == c.expected) << c.path << ": " << juce::JSON::toString (call->deliveredAnswer).toStdString();
    }

    http.setAnswer ("/object", 200, "{\"a\": 1}");
    auto call = queue ("object");
    server.runCallPass (caller);
    EXPECT_EQ ((int) call->deliveredAnswer["a"], 1);
}

TEST_F (WebClient, NoConnectionGivesStatusZeroAndAnEmptyObject)
{
    // A port that was just free: nothing listens there.
    int port = 0;
    {
        juce::StreamingSocket s;
        s.createListener (0, "127.0.0.1");
        port = s.getBoundPort();
    }

    server.setBaseURL ("http://127.0.0.1:" + juce::String (port));
    auto call = queue ("anything");
    server.runCallPass (caller);

    EXPECT_EQ (call->deliveredStatus, 0);
    ASSERT_TRUE (call->deliveredAnswer.isObject());
    EXPECT_EQ (juce::JSON::toString (call->deliveredAnswer, true), "{}");
}

// A script's server object leaves with a compile on the script thread while
// the server's thread tells it of a count: it may go only once that call ended.
TEST_F (WebClient, AListenerRemovedOnAnotherThreadWhileToldIsWaitedFor)
{
    struct Told : public CountListener
    {
        void pendingCallCountChanged (int n) override
        {
            CountListener::pendingCallCountChanged (n);

            if (onCount)
                onCount();
        }

        std::function<void()> onCount;
    };

    Told told;
    test::CallsOnOtherThreads others;
    bool removalWaited = false, removing = false;

    told.onCount = [&]
    {
        if (std::exchange (removing, true))
            return;

        others.start ([&] { server.removeServerListener (&told); });
        removalWaited = ! others.waitForLast (200);
    };

    server.addServerListener (&told);
    queue ("a");
    ASSERT_TRUE (others.waitForLast());

    EXPECT_TRUE (removalWaited) << "the removal returned while the listener was still being told";
    queue ("b");
    EXPECT_EQ (told.callCounts, juce::Array<int> ({ 1 }));
}

// Two threads queue a call at once and so tell the listeners at once; a
// listener that wants one count leaves from inside its call on each of them.
TEST (WebClientListeners, AListenerLeavingFromInsideCallsThatTwoThreadsMakeAtOnceLetsBothEnd)
{
    struct LeavingListener : public GlobalServer::Listener
    {
        void pendingCallCountChanged (int) override
        {
            meeting.arriveAndWait();
            server.removeServerListener (this);
        }

        void downloadCountChanged (int) override {}

        explicit LeavingListener (GlobalServer& s) : server (s) {}
        GlobalServer& server;
        test::Meeting meeting;
    };

    struct State
    {
        GlobalServer server { nullptr };
        LeavingListener listener { server };
    };

    auto s = std::make_shared<State>();
    s->server.addServerListener (&s->listener);
    test::ThreadsThatMayHang queuers;

    for (int i = 0; i < 2; ++i)
        queuers.start ([s]
        {
            juce::ReferenceCountedObjectPtr<RecordingCall> c (new RecordingCall());
            s->server.queueCall (c.get());
        });

    EXPECT_TRUE (queuers.allReturnWithin (test::ThreadsThatMayHang::patienceMs))
        << "each thread's removal from inside its own call waits for the other thread's call, which waits in its removal too";
}

TEST_F (WebClient, CallsGoInOrderAndDeadCallbacksAreDroppedUnasked)
{
    server.setBaseURL (http.getBaseURL());
    http.setAnswer ("/a", 200, "a");
    http.setAnswer ("/b", 200, "b");

    CountListener listener;
    server.addServerListener (&listener);
    server.addServerListener (&listener);

    auto dead = queue ("a");
    dead->valid = false;
    auto live = queue ("b");
    EXPECT_EQ (listener.callCounts, juce::Array<int> ({ 1, 2 }));

    server.runCallPass (caller);

    EXPECT_EQ (dead->numDelivered, 0);
    EXPECT_EQ (live->numDelivered, 1);
    EXPECT_EQ (server.getNumPendingCalls(), 0);
    EXPECT_EQ (listener.callCounts.getLast(), 0);

    const auto requests = http.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].path, "/b");
    server.removeServerListener (&listener);
}

TEST_F (WebClient, PostSendsTheParametersAsBodyAndTheHeaderGoesAlong)
{
    server.setBaseURL (http.getBaseURL());
    server.setExtraHeader ("X-Token: abc");
    http.setAnswer ("/login/", 200, "{}");

    auto* params = new juce::DynamicObject();
    params->setProperty ("user", "me");
    queue ("login/", juce::var (params), true);
    server.runCallPass (caller);

    const auto requests = http.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].body, "user=me");
    EXPECT_EQ (requests[0].headers["x-token"], "abc");
}

// The plug-in goes while a server's answer is on its way: with the rest of it
// still to come, for a GET and a POST, or before its head, and the server
// keeps the call waiting (a few bytes at a time, so no timeout of the call's
// own ends it). The stop ends the request at once: it returns while the
// server still holds the answer back, which is released only after it, and
// the server has seen the connection closed by then; the call is answered to
// nobody.
TEST_F (WebClient, AStopEndsACallWhoseAnswerIsOnItsWay)
{
    struct Case
    {
        const char* name;
        bool post, beforeTheHead;
    };

    const Case cases[] = {
        { "a GET, the rest of its answer to come", false, false },
        { "a POST, the rest of its answer to come", true, false },
        { "a GET, its head to come", false, true },
    };

    // The part sent before the rest is held back is larger than the socket's
    // buffers hold: its send ends only once the call reads the answer, past
    // the connection.
    constexpr int firstPart = 4 << 20;
    const auto body = juce::String::repeatedString ("x", firstPart + (1 << 20));

    for (const auto& c : cases)
    {
        test::LoopbackHttpServer slow;
        slow.setAnswer ("/slow", 200, body, "text/plain", firstPart);
        slow.keepTheClientWaiting ("/slow");

        if (c.beforeTheHead)
            slow.stallBeforeTheHead ("/slow");

        GlobalServer s (nullptr);
        s.setBaseURL (slow.getBaseURL());
        juce::ReferenceCountedObjectPtr<RecordingCall> call (new RecordingCall());
        call->url = s.makeRequestURL ("slow", c.post ? juce::var ("a=1") : juce::var());
        call->isPost = c.post;
        s.queueCall (call.get());
        s.markInitialised();

        slow.waitUntilStalled();
        s.stopWebThread();
        slow.release();

        EXPECT_EQ (slow.waitForTheEndOfStall(), test::LoopbackHttpServer::StallEnd::closedByTheClient) << c.name;
        EXPECT_FALSE (s.getWebThread().isThreadRunning()) << c.name;
        EXPECT_EQ (call->numDelivered, 0) << c.name;
        ASSERT_EQ (slow.getRequests().size(), 1u) << c.name;
        EXPECT_EQ (slow.getRequests()[0].method, c.post ? "POST" : "GET") << c.name;
    }
}

TEST (WebClientText, EmailAddresses)
{
    struct Case { const char* text; bool expected; };
    const Case cases[] = {
        { "name@domain.com", true },
        { "@domain.com", false },
        { "name@.com", false },
        { "name@domain.com.", false },
        { "name.domain.com", false },
        { "a@b.c", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (GlobalServer::isEmailAddress (c.text), c.expected) << c.text;
}

TEST (WebClientText, AnswerParsing)
{
    EXPECT_TRUE (GlobalServer::parseAnswer ("[1]").isArray());
    EXPECT_TRUE (GlobalServer::parseAnswer ("{\"a\":1}").isObject());
    EXPECT_TRUE (GlobalServer::parseAnswer ("true").isString());
    EXPECT_TRUE (GlobalServer::parseAnswer ("{broken").isString());
    EXPECT_EQ (GlobalServer::parseAnswer ("").toString(), "");
}

// An answer of JSON that is refused is passed on as its text, and the log
// says why; an answer of plain text is no JSON refused.
TEST (WebClientText, AnAnswerOfRefusedJsonSaysWhy)
{
    taiv::test::LogCapture log;
    EXPECT_EQ (GlobalServer::parseAnswer (" [1e2147483648]").toString(), " [1e2147483648]");
    EXPECT_EQ (GlobalServer::parseAnswer ("plain text").toString(), "plain text");
    EXPECT_EQ (log.lines, juce::StringArray ("A server's answer is passed on as text, its JSON is not read: "
                                             "The JSON text holds a number too large to read"));
}

TEST (WebClientText, AnswerBytesBecomeTextWithoutReadingPastThem)
{
    struct Case
    {
        std::vector<juce::uint8> bytes;
        std::u32string text;
    };

    const Case cases[] = {
        { { 'h', 0xc3, 0xa9, 'y' }, U"h\u00e9y" },
        { { 0xef, 0xbb, 0xbf, 'o', 'k' }, U"ok" },
        { { 0xff, 0xfe, 'h', 0, 'i', 0 }, U"hi" },
        { { 0xfe, 0xff, 0, 'h', 0, 'i' }, U"hi" },
        // Not UTF-8: a lead byte cut at the end, a stray continuation byte.
        { { 'a', 0xe2, 0x82 }, U"a\u00e2\u0082" },
        { { 0x80, 'b' }, U"\u0080b" },
        { {}, U"" },
        // UTF-16: a surrogate pair is one character (JUCE wrote each half as
        // one, no UTF-8), a lone half U+FFFD.
        { { 0xff, 0xfe, 0x3d, 0xd8, 0x00, 0xde }, U"\U0001f600" },
        { { 0xfe, 0xff, 0xd8, 0x3d, 0xde, 0x00, 0, '!' }, U"\U0001f600!" },
        { { 0xff, 0xfe, 0x00, 0xd8, 'a', 0, 0x00, 0xdc }, U"\ufffda\ufffd" },
    };

    std::vector<juce::String> texts;

    for (const auto& c : cases)
    {
        const auto expected = juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (c.text.c_str())));
        const auto text = GlobalServer::decodeAnswer (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (text, expected) << expected;
        EXPECT_TRUE (test::isWellFormed (text)) << expected;
        texts.push_back (text);
    }

    for (const auto& c : test::illFormedBytes())
    {
        const auto text = GlobalServer::decodeAnswer (c.bytes.data(), c.bytes.size());
        EXPECT_TRUE (test::isWellFormed (text)) << c.what;
        texts.push_back (text);
    }

    test::expectCopiedSafely (texts);
}

} // namespace
} // namespace taiv
