#include "AutomationFixtures.h"
#include "tests/support/CallsOnOtherThreads.h"

using namespace taiv;
using namespace taiv::test;

namespace
{
struct CallingMacroListener : public MacroControlBroadcaster::MacroConnectionListener
{
    void onMacroConnectionChanged (int, Processor*, int, bool) override
    {
        ++calls;

        if (onCall)
            onCall();
    }

    int calls = 0;
    std::function<void()> onCall;
};
} // namespace

// A listener (an interface wrapper) may wait for a thread that joins or
// leaves the list meanwhile: the list is told with its lock let go.
TEST (MacroListenerThreads, AnotherThreadJoinsAndLeavesWhileAListenerIsTold)
{
    AutomationFixture f;
    CallingMacroListener told, other;
    CallsOnOtherThreads others;
    bool joinedInTime = true;

    told.onCall = [&]
    {
        joinedInTime = others.finishesWithin ([&]
        {
            f.root->addMacroConnectionListener (&other);
            f.root->removeMacroConnectionListener (&other);
        });
    };

    f.root->addMacroConnectionListener (&told);
    f.root->addControlledParameter (1, "Osc", ModulatorSynth::Gain, "Gain", { 0.0, 1.0 });

    EXPECT_EQ (told.calls, 1);
    EXPECT_TRUE (joinedInTime) << "another thread's add and remove waited for a listener's call, made under the listener lock";
    EXPECT_EQ (other.calls, 0);
    f.root->removeMacroConnectionListener (&told);
}

// Once its removal on another thread returns, a listener is told nothing
// more and may go; one removed before its turn is not told.
TEST (MacroListenerThreads, AListenerRemovedOnAnotherThreadWhileToldIsWaitedFor)
{
    AutomationFixture f;
    CallingMacroListener told, next;
    CallsOnOtherThreads others;
    bool removalWaited = false;

    told.onCall = [&]
    {
        others.start ([&]
        {
            f.root->removeMacroConnectionListener (&next);
            f.root->removeMacroConnectionListener (&told);
        });
        removalWaited = ! others.waitForLast (200);
    };

    f.root->addMacroConnectionListener (&told);
    f.root->addMacroConnectionListener (&next);
    f.root->addControlledParameter (1, "Osc", ModulatorSynth::Gain, "Gain", { 0.0, 1.0 });
    ASSERT_TRUE (others.waitForLast());

    EXPECT_TRUE (removalWaited) << "the removal returned while the listener was still being told";
    EXPECT_EQ (next.calls, 0) << "a listener removed before its turn was told";
}
