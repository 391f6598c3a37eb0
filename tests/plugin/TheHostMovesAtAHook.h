#pragma once

#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"

#include <atomic>
#include <cmath>

namespace taiv::test
{
/** While it lives, the host moves the knob once, to a value of its own, as
    the parameter's hook is called with that knob and that value (a report's
    on its way, say): who moves it, and what the host holds of it (the first
    knob of its copy). The move's own heap calls are counted. */
struct TheHostMovesAtAHook
{
    using Hook = std::atomic<ScriptedControlAudioParameter::HandOverHold>;

    TheHostMovesAtAHook (Hook& where, ScriptedControlAudioParameter& knob, HostCopy& host, const HostsKnobSet& by, float at, float to)
        : hook (where)
    {
        knobToMove.store (&knob);
        valueToMoveAt.store (at);
        movedTo.store (to);
        mover.store (&by);
        hostsCopy.store (&host);
        moves.store (0);
        heapCallsOfTheMove.store (0);
        hook.store (&move);
    }

    ~TheHostMovesAtAHook() { hook.store (nullptr); }

    static inline std::atomic<int> moves { 0 };
    static inline std::atomic<size_t> heapCallsOfTheMove { 0 };

private:
    Hook& hook;

    static inline std::atomic<ScriptedControlAudioParameter*> knobToMove { nullptr };
    static inline std::atomic<float> valueToMoveAt { -1.0f }, movedTo { -1.0f };
    static inline std::atomic<const HostsKnobSet*> mover { nullptr };
    static inline std::atomic<HostCopy*> hostsCopy { nullptr };

    static void move (const ScriptedControlAudioParameter& parameter, float value)
    {
        auto* knob = knobToMove.load();

        if (&parameter != knob || std::abs (value - valueToMoveAt.load()) > 1.0e-6f || moves.load() != 0)
            return;

        moves.store (1);
        hostsCopy.load()->held[0].store (movedTo.load());
        size_t heapCalls = 0;
        mover.load()->set (*knob, movedTo.load(), heapCalls).join();
        heapCallsOfTheMove.store (heapCalls);
    }
};
/** Once the road settled after the host's move: the host heard none of its
    own values back and holds its move, which the plug-in notes it holds, and
    the knob, the script's last callback, a save and the host's parameter
    hold it too. Message thread. */
inline void expectTheHostsMoveHeldEverywhere (FacePlugin& p, HostEar& ear, HostCopy& host, ScriptedControlAudioParameter& knob, float moved)
{
    settle (p, host);
    settleTheRoad (p);

    juce::String toldBack, heard;

    for (const auto& c : heardOfTheKnob (p, ear))
    {
        heard << c.what << " " << c.value << ", ";

        if (c.what == "change" && isAHostValue (c.value))
            toldBack << c.value << ", ";
    }

    EXPECT_TRUE (toldBack.isEmpty()) << "the host was told its own values back: " << toldBack << "; it heard: " << heard;
    EXPECT_NEAR (host.held[0].load(), moved, 1.0e-6) << "what the host holds; it heard: " << heard;
    EXPECT_TRUE (knob.isHeldByTheHost (knob.getValueAskedLast())) << "what the plug-in notes the host holds";
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), moved, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), moved, 1.0e-6) << "the script's last callback";
    EXPECT_NEAR ((double) FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Knob")["value"], moved, 1.0e-6)
        << "what a save stores";
    EXPECT_NEAR (knob.getValue(), moved, 1.0e-6) << "the host's parameter";
}
} // namespace taiv::test
