// A change the host has not heard of yet (the road moved the knob, and its
// report waits for the message thread) and then a preset's load that leaves
// the knob where that change put it: the load tells the host only what it
// changed since it began, so the report on its way is what tells the host,
// and the load's own sets must not drop it.
#include "tests/plugin/KnobMovedDuringATask.h"

namespace taiv::test
{
TEST (AReportOnItsWayBesideALoad, ReachesTheHostWhenTheLoadLeavesTheKnobWhereTheChangePutIt)
{
    constexpr float heldByTheHost = 0.1f, moved = 0.6f;
    auto loads = valueTasks();
    loads.resize (2); // a preset picked on the face, a key switch's load
    const Mover theRoad { "the road's script task", nullptr, false };

    for (const auto& load : loads)
    {
        SCOPED_TRACE (load.name);
        FacePlugin p (knobFaceMovedByANote());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        theHostsKnobAt (p, heldByTheHost);
        const auto preset = presetWithTheKnobAt (p, moved);
        HostEar ear;
        p.plugin->addListener (&ear);
        forgetWhatTheHostHeard (p, ear);

        {
            PlayingHost host (p);

            // Reported from the road: the report waits for the message thread,
            // which runs nothing until the load is over.
            setTheKnobOnTheRoad (p, moved).wait();
            load.ask (p, preset, {});

            // The load is taken from its store by a road task of its own.
            for (int i = 0; i < 3; ++i)
                p.waitForTheScriptThread();
        }

        settleTheRoad (p);
        expectTheKnobEverywhere (p, ear, theRoad, moved);
        p.plugin->removeListener (&ear);
    }
}

} // namespace taiv::test
