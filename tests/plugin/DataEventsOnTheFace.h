#pragma once

#include "data/SliderPackData.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/HeldUntilTheMove.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

namespace taiv::test
{
/** The data events waiting for the pooled timer of the message thread,
    delivered now, and what they asked of the message thread. */
inline void deliverTheDataEvents (FacePlugin& p)
{
    for (int i = 0; i < 2; ++i)
    {
        p.plugin->getGlobalUIUpdater()->timerCallback();
        pumpMessages();
    }
}

/** A 16-bar pack's data in its saved form, every bar at the value. */
inline juce::String packDataAt (float value)
{
    juce::Array<juce::var> bars;

    for (int i = 0; i < 16; ++i)
        bars.add (value);

    SliderPackData pack;
    pack.setFromVar (bars);
    return pack.getAsString();
}

/** A callback's count, read on the road: a callback queued there may still
    be writing the script's globals as the face settles. */
inline int runsOf (FacePlugin& p, const char* counter)
{
    int runs = 0;
    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&] { runs = (int) p.global (counter); });
    return runs;
}

/** The face compiling on the road (the host plays), held in its run once
    it read what the content held and before its restore, until let go. */
struct ACompileHeldInItsRun
{
    explicit ACompileHeldInItsRun (FacePlugin& p) : hold (p), host (p)
    {
        p.script().compileScript();
        const Watchdog watchdog ("the compile's start on the road", 60);
        hold.compiling->get_future().wait();
    }

    void letGo() const { hold.moved->set_value(); }

    const CompileHeldUntilMoved hold;
    PlayingHost host;
};
} // namespace taiv::test
