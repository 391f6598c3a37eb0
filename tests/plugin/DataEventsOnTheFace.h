#pragma once

#include "tests/plugin/FacePlugin.h"
#include "tests/support/MessageLoop.h"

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

/** A callback's count, read on the road: a callback queued there may still
    be writing the script's globals as the face settles. */
inline int runsOf (FacePlugin& p, const char* counter)
{
    int runs = 0;
    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&] { runs = (int) p.global (counter); });
    return runs;
}
} // namespace taiv::test
