#include "AutomationFixtures.h"
#include "tests/support/CallsOnOtherThreads.h"

using namespace taiv;
using namespace taiv::test;

namespace
{
struct CallingMpeListener : public MPEData::Listener
{
    void onMpeModeChanged (bool) override
    {
        ++calls;

        if (onCall)
            onCall();
    }

    void onMpeModulatorConnection (Processor*, bool) override {}
    void onMpeDataReloaded() override {}
    void onMpeConnectionMissing() override {}

    int calls = 0;
    std::function<void()> onCall;
};
} // namespace

// A listener (the MPE panel) may wait for a thread that joins or leaves the
// list meanwhile: the list is told with its lock let go.
TEST (MpeListenerThreads, AnotherThreadJoinsAndLeavesWhileAListenerIsTold)
{
    AutomationFixture f;
    CallingMpeListener told, other;
    CallsOnOtherThreads others;
    bool joinedInTime = true;

    f.mpe().addListener (&told);
    told.calls = 0;

    told.onCall = [&]
    {
        joinedInTime = others.finishesWithin ([&]
        {
            f.mpe().addListener (&other);
            f.mpe().removeListener (&other);
        });
    };

    f.mpe().setMpeMode (true);

    EXPECT_EQ (told.calls, 1);
    EXPECT_TRUE (joinedInTime) << "another thread's add and remove waited for a listener's call, made under the listener lock";
    f.mpe().removeListener (&told);
}

// Once its removal on another thread returns, a listener is told nothing
// more and may go; one removed before its turn is not told.
TEST (MpeListenerThreads, AListenerRemovedOnAnotherThreadWhileToldIsWaitedFor)
{
    AutomationFixture f;
    CallingMpeListener told, next;
    CallsOnOtherThreads others;
    bool removalWaited = false;

    f.mpe().addListener (&told);
    f.mpe().addListener (&next);
    told.calls = next.calls = 0;

    told.onCall = [&]
    {
        others.start ([&]
        {
            f.mpe().removeListener (&next);
            f.mpe().removeListener (&told);
        });
        removalWaited = ! others.waitForLast (200);
    };

    f.mpe().setMpeMode (true);
    ASSERT_TRUE (others.waitForLast());

    EXPECT_TRUE (removalWaited) << "the removal returned while the listener was still being told";
    EXPECT_EQ (next.calls, 0) << "a listener removed before its turn was told";
}
