// A knob whose callback moves another host parameter and asks for its
// callback (a linked knob), moved by a mover whose callback the message
// thread queues on the road while the road is busy, and by the host on a
// thread of its own, where the callback runs at once and the follower's
// changed() waits for the message thread's tick. Whichever way the two meet,
// a callback queued on the road never runs after a newer one of its control
// ran: the knob and the follower each hold what their last callback was
// given.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"

namespace taiv::test
{
namespace
{
/** Who moves the knob on the message thread: its callback goes to the road. */
struct MoveQueuedOnTheRoad
{
    const char* name;
    std::function<void (FacePlugin&, float)> move;
};

std::vector<MoveQueuedOnTheRoad> movesQueuedOnTheRoad()
{
    return { { "the host's parameter on the message thread", [] (FacePlugin& p, float v) { knobParameterOf (p).setValue (v); } },
             { "the user's drag on the face", [] (FacePlugin& p, float v)
               {
                   p.faceComponent<juce::Slider> ("Knob").setValue (v, juce::sendNotificationSync);
               } } };
}

void moveOnAHostThread (FacePlugin& p, float v)
{
    std::thread ([&p, v] { knobParameterOf (p).setValue (v); }).join();
    ASSERT_NEAR ((double) scriptGlobal (p, "knob"), (double) v, 1.0e-6) << "the knob's callback on the host's thread";
}

/** Until the follower's tick queued its callback, with the value the
    follower holds then. Message thread. */
void theFollowersTick (FacePlugin& p)
{
    auto& follower = *p.content().getComponentWithName ("Follower");
    const Watchdog watchdog ("the follower's tick", 120);

    while (follower.getControlSender().changePending.load())
    {
        p.content().getUpdateDispatcher().timerCallback();
        pumpMessages();
    }
}

/** One way the two moves meet while the road is busy, and the knob's value
    that holds at the end. */
struct Order
{
    const char* name;
    std::function<void (FacePlugin&, const MoveQueuedOnTheRoad&)> meet;
    double last;
};

std::vector<Order> orders()
{
    return {
        // The host's thread ran the knob's callback, then the queued move's
        // callback waits on the road ahead of the follower's tick: it runs
        // the follower's callback at once with its newer value, and the
        // follower's older one, queued behind it, comes after.
        { "the host's thread, then the queued move ahead of the follower's tick", [] (FacePlugin& p, const MoveQueuedOnTheRoad& queued)
          {
              moveOnAHostThread (p, 0.73f);
              ASSERT_TRUE (p.content().getComponentWithName ("Follower")->getControlSender().changePending.load())
                  << "the follower's tick still to come";
              queued.move (p, 0.63f);
              theFollowersTick (p);
          }, 0.63 },
        // The queued move's callback waits on the road while the host's
        // thread runs its own newer one at once.
        { "the queued move, then the host's thread", [] (FacePlugin& p, const MoveQueuedOnTheRoad& queued)
          {
              queued.move (p, 0.63f);
              moveOnAHostThread (p, 0.45f);
              theFollowersTick (p);
          }, 0.45 },
    };
}
} // namespace

TEST (AQueuedCallback, NeverRunsAfterANewerOneOfItsControl)
{
    for (const auto& order : orders())
    {
        for (const auto& mover : movesQueuedOnTheRoad())
        {
            SCOPED_TRACE (juce::String (order.name) + ", " + mover.name);
            FacePlugin p (withAFollower (FacePlugin::knobFace (true)));
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            p.showFace();
            p.playOnce();

            {
                PlayingHost host (p);
                BusyRoad busy (p);
                order.meet (p, mover);
                busy.release();
                settleTheRoad (p);
            }

            settleTheRoad (p);

            EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), order.last, 1.0e-6) << "the knob";
            EXPECT_NEAR ((double) scriptGlobal (p, "knob"), order.last, 1.0e-6) << "the knob's last callback";
            EXPECT_NEAR ((double) p.content().getComponentWithName ("Follower")->getValue(), 1.0 - order.last, 1.0e-6) << "the follower";
            EXPECT_NEAR ((double) scriptGlobal (p, "follower"), 1.0 - order.last, 1.0e-6) << "the follower's last callback";
        }
    }
}

} // namespace taiv::test
