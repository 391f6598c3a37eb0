// What the plug-in's end costs the host's message thread while a server
// call's answer is on its way: the server's stop, from a request whose first
// bytes came and whose rest the server holds back, or whose head it holds
// back. The stop ends the request where it waits; the time is how long the
// thread waits for it to notice.

#include "core/threads/GlobalServer.h"
#include "tests/support/LoopbackHttpServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
struct UnansweredCall : public taiv::GlobalServer::PendingCallback
{
    bool isValid() const override { return true; }
    void deliver (int, const juce::var&) override {}
};

void stopWithAnAnswerOnItsWay (benchmark::State& state, bool beforeTheHead)
{
    // Loopback requests must never be sent to a proxy.
    setenv ("no_proxy", "127.0.0.1,localhost", 1);
    setenv ("NO_PROXY", "127.0.0.1,localhost", 1);

    for (auto _ : state)
    {
        state.PauseTiming();

        {
            taiv::test::LoopbackHttpServer slow;
            slow.setAnswer ("/slow", 200, juce::String::repeatedString ("x", 2000), "text/plain", 1000);

            if (beforeTheHead)
                slow.stallBeforeTheHead ("/slow");

            taiv::GlobalServer server (nullptr);
            server.setBaseURL (slow.getBaseURL());
            taiv::GlobalServer::PendingCallback::Ptr call (new UnansweredCall());
            call->url = server.makeRequestURL ("slow", {});
            server.queueCall (call);
            server.markInitialised();
            slow.waitUntilStalled();

            state.ResumeTiming();
            server.stopWebThread();
            state.PauseTiming();
        }

        state.ResumeTiming();
    }
}

void BM_ServerStopWithTheRestOfAnAnswerToCome (benchmark::State& state) { stopWithAnAnswerOnItsWay (state, false); }
void BM_ServerStopWithTheHeadOfAnAnswerToCome (benchmark::State& state) { stopWithAnAnswerOnItsWay (state, true); }
} // namespace

BENCHMARK (BM_ServerStopWithTheRestOfAnAnswerToCome)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (10);
BENCHMARK (BM_ServerStopWithTheHeadOfAnAnswerToCome)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (10);
