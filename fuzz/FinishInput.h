#pragma once

#include "controller/MainController.h"
#include "core/threads/CodeHandler.h"
#include "fuzz/FuzzTarget.h"

namespace taiv::fuzz
{

/** Ends an input that fed a controller: what it posted is delivered, and the
    console lines it wrote (which stay queued with no console to show them)
    are dropped, so the next input starts where this one started. Left
    queued, they would also make every input look like a leak. */
inline void finishInput (taiv::MainController& mc)
{
    deliverPostedMessages();
    mc.getCodeHandler().takePendingMessages ([] (auto&) {});
}

} // namespace taiv::fuzz
