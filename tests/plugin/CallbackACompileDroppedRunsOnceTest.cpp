// A control's callback that a compile dropped with the old script's tasks
// (one the message thread queued on the road, one an audio thread parked)
// runs once as the compile ends, with the value the move asked: a move gives
// the script one callback more than the compile's restore alone gives it,
// the last one with the move's value, for a custom callback and onControl,
// a knob, a label's text and a slider pack's bar alike.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/Watchdog.h"

namespace taiv::test::aCallbackACompileDropped
{
namespace
{
/** A face whose knob "Knob" (0 to 100 in steps of 1, a host parameter),
    label "Name" and slider pack "Steps" log each callback they get in
    Globals.log ("k60.0;", "ntyped;", "s;"): each by a callback of its own, or
    all through onControl. A compile fails while Globals.fail is 1. */
FacePlugin::Callbacks loggingFace (bool custom)
{
    const juce::String log = "inline function logOf(c, v) { if (c == Knob) Globals.log = Globals.log + \"k\" + v + \";\";\n"
                             "    else if (c == Name) Globals.log = Globals.log + \"n\" + v + \";\";\n"
                             "    else Globals.log = Globals.log + \"s;\"; }\n";

    juce::String init = "Content.makeFrontInterface(600, 400);\n"
                        "if (Globals.log == undefined) Globals.log = \"\";\n"
                        "Globals.log = Globals.log + \"i;\";\n"
                        "const var Knob = Content.addKnob(\"Knob\", 420, 0);\n"
                        "Knob.setRange(0, 100, 1);\n"
                        "Knob.set(\"isPluginParameter\", true);\n"
                        "const var Name = Content.addLabel(\"Name\", 0, 0);\n"
                        "Name.set(\"saveInPreset\", true);\n"
                        "const var Steps = Content.addSliderPack(\"Steps\", 0, 40);\n"
                        "Steps.set(\"width\", 160); Steps.set(\"height\", 100);\n";
    init << log;

    if (custom)
        init << "Knob.setControlCallback(logOf);\nName.setControlCallback(logOf);\nSteps.setControlCallback(logOf);\n";

    init << "if (Globals.fail == 1) Globals.notAFunction();\n";

    return { { JMP::onInit, init },
             { JMP::onControl, custom ? juce::String ("function onControl(number, value)\n{\n}\n")
                                      : juce::String ("function onControl(number, value)\n{\n    logOf(number, value);\n}\n") } };
}

ScriptedControlAudioParameter& theKnob (FacePlugin& p)
{
    return *dynamic_cast<ScriptedControlAudioParameter*> (&knobParameterOf (p));
}

/** The entries of the log that begin with the letter. */
juce::StringArray entriesOf (const juce::String& log, const juce::String& letter)
{
    juce::StringArray all, of;
    all.addTokens (log, ";", {});
    all.removeEmptyStrings();

    for (const auto& e : all)
        if (e.startsWith (letter))
            of.add (e);

    return of;
}

juce::String logOf (FacePlugin& p)
{
    return scriptGlobal (p, "log").toString();
}

void clearTheLog (FacePlugin& p)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    p.plugin->getGlobalVariableObject()->setProperty ("log", "");
}

/** Asks a compile and waits (the message thread running) until it ended;
    whether it compiled. */
bool compileAndWait (FacePlugin& p, const std::function<void()>& whileAsked = {})
{
    std::atomic<bool> compiled { false }, ok { false };
    p.script().compileScript ([&compiled, &ok] (const JavascriptProcessor::SnippetResult& result)
    {
        ok.store (result.r.wasOk());
        compiled.store (true);
    });

    if (whileAsked)
        whileAsked();

    const Watchdog watchdog ("the compile's end", 120);

    while (! compiled.load())
        pumpMessages();

    return ok.load();
}

/** Who moves which control just before or while a compile runs, and what the
    move leaves in the log as the control's callback ("k60"). */
struct Move
{
    const char* name;
    const char* letter;
    juce::String logged;
    std::function<void (FacePlugin&)> move;
    bool parks = false;

    // While a compile holds the script lock in its run.
    TheMove besideACompile = TheMove::endsBesideTheLock;
};

std::vector<Move> moves()
{
    return {
        { "the user's drag of the knob", "k", "k60.0", [] (FacePlugin& p)
          {
              p.faceComponent<juce::Slider> ("Knob").setValue (60.0, juce::sendNotificationSync);
          } },
        { "the host's value on the message thread", "k", "k60.0", [] (FacePlugin& p) { theKnob (p).setValue (0.6f); } },
        { "the host's automation inside its process call, parked while the script lock is taken", "k", "k60.0", [] (FacePlugin& p)
          {
              const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);

              std::thread ([&p]
              {
                  const ScopedHostAudioCallback inTheProcessCall;
                  theKnob (p).setValue (0.6f);
              }).join();
          }, true, TheMove::waitsForTheLock },
        { "the host's value on a host thread", "k", "k60.0", [] (FacePlugin& p)
          {
              std::thread ([&p] { theKnob (p).setValue (0.6f); }).join();
          } },
        { "a label's text typed on the face", "n", "ntyped", [] (FacePlugin& p)
          {
              p.faceComponent<juce::Label> ("Name").setText ("typed", juce::sendNotificationSync);
          }, false, TheMove::waitsForTheLock },
        { "a slider pack's bar dragged on the face", "s", "s", [] (FacePlugin& p)
          {
              FacePlugin::clickAt (p.faceComponent<juce::Component> ("Steps"), { 35.0f, 50.0f });
          } },
    };
}

/** Where the move comes: on the busy road, the compile asked behind it; or
    while the compile runs, held until the move was made. */
enum class When
{
    beforeTheCompileIsAsked,
    beforeTheCompileIsAskedTheMessageThreadsPostsMadeBehindIt,
    whileTheCompileRuns
};

/** The face shown and played once, the knob at 30; the log of a compile
    without a move, then of the compile with the move, as blocks play. */
struct Logs
{
    juce::String alone, withTheMove;
    double knob;
};

Logs logsOf (bool custom, const Move& move, When when)
{
    FacePlugin p (loggingFace (custom));
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    theHostsKnobAt (p, 0.3f);
    Logs logs;

    {
        PlayingHost host (p);
        // The second of two: what the first compile's restore left on its way has arrived.
        for (int i = 0; i < 2; ++i)
        {
            clearTheLog (p);
            compileAndWait (p);
            settleTheRoad (p);
            logs.alone = logOf (p);
        }

        clearTheLog (p);

        if (when != When::whileTheCompileRuns)
        {
            BusyRoad busy (p);
            move.move (p);
            compileAndWait (p, [&busy, when]
            {
                if (when == When::beforeTheCompileIsAskedTheMessageThreadsPostsMadeBehindIt)
                    pumpMessages();

                busy.release();
            });
        }
        else
        {
            const CompileHeldUntilMoved hold (p, move.besideACompile);
            compileAndWait (p, [&]
            {
                {
                    const taiv::test::Watchdog watchdog ("the compile's start on the road", 60);
                    hold.compiling->get_future().wait();
                }
                move.move (p);
                hold.moved->set_value();
            });
        }

        settleTheRoad (p);
    }

    settleTheRoad (p);

    // A parked callback runs at the record's next tick, which a compile let
    // go at once (its move seen waiting for the lock) may not have reached.
    if (move.parks)
    {
        const Watchdog watchdog ("the parked callback's tick", 60);

        while (! entriesOf (logOf (p), move.letter).contains (move.logged))
            if (pumpMessages() == 0)
                std::this_thread::yield();
    }

    logs.withTheMove = logOf (p);
    logs.knob = (double) p.knobOnTheFace();
    return logs;
}
} // namespace

namespace
{
juce::String nameOf (bool custom, When when, const Move& move)
{
    return juce::String (custom ? "a custom callback, " : "onControl, ")
           + (when == When::beforeTheCompileIsAsked ? "before the compile is asked, "
              : when == When::whileTheCompileRuns   ? "while the compile runs, "
                                                    : "before the compile is asked, the message thread's posts made behind it, ")
           + move.name;
}

/** The control's callbacks with the move: one more than the compile alone
    gives, the move's value the last, no older value after it; true where
    they are. */
bool expectTheMovesCallbackOnce (bool custom, When when, const Move& move)
{
    SCOPED_TRACE (nameOf (custom, when, move));
    const auto logs = logsOf (custom, move, when);
    const auto alone = entriesOf (logs.alone, move.letter);
    const auto withTheMove = entriesOf (logs.withTheMove, move.letter);
    auto once = withTheMove.size() == alone.size() + 1;

    EXPECT_EQ (withTheMove.size(), alone.size() + 1)
        << "the control's callbacks; alone: " << logs.alone << " with the move: " << logs.withTheMove;

    // Once the script was told the move, no older value follows it.
    for (int i = juce::jmax (0, withTheMove.indexOf (move.logged)); i < withTheMove.size(); ++i)
    {
        once = once && withTheMove[i] == move.logged;
        EXPECT_EQ (withTheMove[i], move.logged) << "callback " << i + 1 << " of " << withTheMove.size() << ": " << logs.withTheMove;
    }

    if (juce::String (move.letter) == "k")
        EXPECT_NEAR (logs.knob, 60.0, 1.0e-6) << "the knob";

    return once;
}
} // namespace

// Each move, before the compile is asked (its callback dropped with the old
// script's tasks) or while it runs: the control's callback with the move's
// value runs exactly once more than the compile alone runs it, and is the
// last of the control's. (The host's automation parked before the compile
// is asked: below.)
TEST (ACallbackACompileDropped, RunsOnceWithTheMovesValue)
{
    for (const auto custom : { true, false })
        for (const auto when : { When::beforeTheCompileIsAsked, When::beforeTheCompileIsAskedTheMessageThreadsPostsMadeBehindIt,
                                 When::whileTheCompileRuns })
            for (const auto& move : moves())
                if (! (move.parks && when != When::whileTheCompileRuns))
                    expectTheMovesCallbackOnce (custom, when, move);
}

// The host's automation inside its process call parked while the script
// lock is taken, a compile asked behind it on the busy road: the parked
// callback runs once at the compile's end, in every round.
TEST (ACallbackACompileDropped, RunsOnceWhereTheHostsAutomationWasParkedBeforeTheCompileWasAsked)
{
    const auto moved = moves();
    const auto parked = std::find_if (moved.begin(), moved.end(), [] (const Move& m) { return m.parks; });
    ASSERT_NE (parked, moved.end());
    int lost = 0, rounds = 0;

    for (int round = 0; round < 4; ++round)
        for (const auto custom : { true, false })
            for (const auto when : { When::beforeTheCompileIsAsked, When::beforeTheCompileIsAskedTheMessageThreadsPostsMadeBehindIt })
            {
                ++rounds;

                if (! expectTheMovesCallbackOnce (custom, when, *parked))
                    ++lost;
            }

    EXPECT_EQ (lost, 0) << "rounds whose parked callback did not run once, of " << rounds;
}

} // namespace taiv::test::aCallbackACompileDropped

namespace taiv::test::aCallbackACompileDropped
{
// Compiles back to back as blocks play, a drag and a host's value on the
// message thread between them, counted rounds of distinct values: after
// each round the knob, the script's last callback and the host's parameter
// hold the round's last value, and once the script was told it, no older
// value of the round follows.
TEST (ACallbackACompileDropped, NeverRunsWithAStaleValueBetweenCompilesBackToBack)
{
    FacePlugin p (loggingFace (true));
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    theHostsKnobAt (p, 0.3f);
    constexpr int rounds = 12;
    PlayingHost host (p);

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round + 1) + " of " + juce::String (rounds));
        const auto dragged = 10 + 2 * round, hosts = 11 + 2 * round;
        clearTheLog (p);
        std::atomic<int> compiled { 0 };
        const auto done = [&compiled] (const JavascriptProcessor::SnippetResult&) { ++compiled; };

        p.script().compileScript (done);
        p.faceComponent<juce::Slider> ("Knob").setValue ((double) dragged, juce::sendNotificationSync);
        p.script().compileScript (done);
        theKnob (p).setValue ((float) hosts / 100.0f);

        {
            const Watchdog watchdog ("the round's two compiles to end", 120);

            while (compiled.load() < 2)
                pumpMessages();
        }

        settleTheRoad (p);

        const auto log = entriesOf (logOf (p), "k");
        const auto last = "k" + juce::String (hosts) + ".0";
        const auto all = log.joinIntoString (";");

        ASSERT_FALSE (log.isEmpty()) << "the knob's callbacks";
        EXPECT_EQ (log[log.size() - 1], last) << "the knob's last callback: " << all;

        for (int i = juce::jmax (0, log.indexOf (last)); i < log.size(); ++i)
            EXPECT_EQ (log[i], last) << "callback " << i + 1 << " of " << log.size() << ": " << all;

        EXPECT_NEAR (p.knobOnTheFace(), (double) hosts, 1.0e-6) << "the knob";
        EXPECT_NEAR (theKnob (p).getValue(), (float) hosts / 100.0f, 1.0e-6) << "the host's parameter";
    }
}
} // namespace taiv::test::aCallbackACompileDropped

namespace taiv::test::aCallbackACompileDropped
{
// A compile that fails (onInit throws once its components are made), asked
// behind a drag's callback queued on the busy road: what the script's
// callbacks are told is what the knob holds, and once a good compile
// followed, the knob holds the drag's value again in its last callback.
TEST (ACallbackACompileDropped, OfACompileThatFailsTellsTheScriptWhatTheKnobHolds)
{
    FacePlugin p (loggingFace (true));
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    theHostsKnobAt (p, 0.3f);

    const auto failFromNow = [&p] (int fail)
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        p.plugin->getGlobalVariableObject()->setProperty ("fail", fail);
    };

    {
        PlayingHost host (p);
        clearTheLog (p);
        failFromNow (1);

        {
            BusyRoad busy (p);
            p.faceComponent<juce::Slider> ("Knob").setValue (60.0, juce::sendNotificationSync);
            EXPECT_FALSE (compileAndWait (p, [&busy] { busy.release(); })) << "the compile that fails";
        }

        settleTheRoad (p);

        const auto failed = entriesOf (logOf (p), "k");
        const auto holds = "k" + juce::String (p.knobOnTheFace(), 1);

        for (int i = 0; i < failed.size(); ++i)
            EXPECT_EQ (failed[i], holds) << "callback " << i + 1 << " of " << failed.size() << ": " << logOf (p);

        failFromNow (0);
        clearTheLog (p);
        compileAndWait (p);
        settleTheRoad (p);
    }

    settleTheRoad (p);
    const auto good = entriesOf (logOf (p), "k");
    ASSERT_FALSE (good.isEmpty()) << "the good compile's callbacks";
    EXPECT_EQ (good[good.size() - 1], "k60.0") << logOf (p);
    EXPECT_NEAR (p.knobOnTheFace(), 60.0, 1.0e-6) << "the knob";
}
} // namespace taiv::test::aCallbackACompileDropped
