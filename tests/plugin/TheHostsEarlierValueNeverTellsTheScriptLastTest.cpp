// The host's value held on its thread (once stamped, or just before the
// component takes it) while a later value of the same knob is asked and its
// callback runs: let go, the earlier value's callback does not run after the
// later one's, and the later value's runs once; the knob, the script's last
// callback and the host's parameter hold the later value. And the value the
// host hands straight back while it is told an edit is no hand-over: a read
// on another thread meanwhile gives the edit, and a value the host sets of
// its own at once holds.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"

namespace taiv::test::theHostsEarlierValue
{
namespace
{
// 0 until the value comes, 1 while held, 2 once let go.
std::atomic<float> valueToHold { -1.0f };
std::atomic<int> holdState { 0 };

void hold (float value)
{
    if (std::abs (value - valueToHold.load()) > 1.0e-4f || holdState.load() != 0)
        return;

    holdState.store (1);

    while (holdState.load() != 2)
        std::this_thread::yield();
}

void holdOnceStamped (const ScriptedControlAudioParameter&, float value) { hold (value); }
void holdTheSet (int, float value) { hold (value * 0.01f); }

enum class HeldAt
{
    onceStamped,
    beforeTheComponentTakesIt
};

/** While it lives, the host's value of that size is held at that point on its thread until let go. */
struct Held
{
    Held (HeldAt where, float value)
    {
        valueToHold.store (value);
        holdState.store (0);

        if (where == HeldAt::onceStamped)
            ScriptedControlAudioParameter::onceStamped.store (&holdOnceStamped);
        else
            ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (&holdTheSet);
    }

    ~Held()
    {
        letGo();
        ScriptedControlAudioParameter::onceStamped.store (nullptr);
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (nullptr);
    }

    void waitUntilHeld() const
    {
        const Watchdog watchdog ("the host's earlier value held on its thread", 60);

        while (holdState.load() != 1)
            std::this_thread::yield();
    }

    void letGo() const { holdState.store (2); }
};

ScriptedControlAudioParameter& theKnob (FacePlugin& p)
{
    return *dynamic_cast<ScriptedControlAudioParameter*> (&knobParameterOf (p));
}

void clearTheLog (FacePlugin& p)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    p.plugin->getGlobalVariableObject()->setProperty ("log", "");
}

/** Who asks the later value, 60, while the host's earlier one waits held. */
struct LaterMove
{
    const char* name;
    std::function<void (FacePlugin&)> move;
};

LaterMove theUsersDrag()
{
    return { "the user's drag on the face", [] (FacePlugin& p)
             {
                 p.faceComponent<juce::Slider> ("Knob").setValue (60.0, juce::sendNotificationSync);
             } };
}

std::vector<LaterMove> laterMoves()
{
    return {
        { "another host thread", [] (FacePlugin& p)
          {
              std::thread ([&p] { theKnob (p).setValue (0.6f); }).join();
          } },
        { "the host on the message thread", [] (FacePlugin& p) { theKnob (p).setValue (0.6f); } },
        { "a preset picked on the face", [] (FacePlugin& p)
          {
              p.plugin->getUserPresetHandler().loadUserPreset (p.presetWithKnob (60.0), false);
          } },
        { "the user's drag kept for a preset's load on the busy road", [] (FacePlugin& p)
          {
              const auto preset = p.presetWithKnob (45.0);
              aroundATaskOnABusyRoad (p, valueTasks().front(), preset, p.state(), [] {}, [&p]
              {
                  p.faceComponent<juce::Slider> ("Knob").setValue (60.0, juce::sendNotificationSync);
              });
          } },
    };
}
} // namespace

namespace
{
/** The earlier host value, 30, held on its thread; the later value, 60,
    asked and its callback run; then the earlier let go. The script's
    callbacks after the later one's hold no 30, the later one's ran once, and
    the knob, the script's last callback and the host's parameter hold 60. */
void expectTheLaterValueToHold (HeldAt where, const LaterMove& later)
{
    SCOPED_TRACE (juce::String (where == HeldAt::onceStamped ? "held once stamped, " : "held before the component takes it, ")
                  + later.name);
    FacePlugin p (loggingKnobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    theHostsKnobAt (p, 0.1f);
    clearTheLog (p);

    {
        const Held held (where, 0.3f);
        std::thread earlier ([&p] { theKnob (p).setValue (0.3f); });
        held.waitUntilHeld();
        later.move (p);
        settleTheRoad (p);
        held.letGo();
        earlier.join();
    }

    settleTheRoad (p);

    juce::StringArray log;
    log.addTokens (scriptGlobal (p, "log").toString(), ";", {});
    log.removeEmptyStrings();
    const auto all = log.joinIntoString (";");
    const auto firstLater = log.indexOf ("k60.0");

    EXPECT_GE (firstLater, 0) << "the later value's callback: " << all;

    int laterCallbacks = 0;

    for (int i = juce::jmax (0, firstLater); i < log.size(); ++i)
    {
        EXPECT_NE (log[i], "k30.0") << "callback " << i + 1 << " of " << log.size() << ": " << all;

        if (log[i] == "k60.0")
            ++laterCallbacks;
    }

    EXPECT_EQ (laterCallbacks, 1) << "the later value's callbacks: " << all;
    EXPECT_NEAR (p.knobOnTheFace(), 60.0, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 60.0, 1.0e-6) << "the script's last callback: " << all;
    EXPECT_NEAR (theKnob (p).getValue(), 0.6, 1.0e-6) << "the host's parameter";
}
} // namespace

// A later value from another host thread, the host on the message thread,
// a preset's load: it holds over the host's earlier one held.
TEST (TheHostsEarlierValue, NeverTellsTheScriptLastAfterALaterValue)
{
    for (const auto where : { HeldAt::onceStamped, HeldAt::beforeTheComponentTakesIt })
        for (const auto& later : laterMoves())
            expectTheLaterValueToHold (where, later);
}

// The user's drag, after the host's value was stamped: the earlier host
// value, let go, gives way to it (it took the stamp before the drag's and
// set the knob and ran its callback after the drag's).
TEST (TheHostsEarlierValue, NeverTellsTheScriptLastAfterALaterDrag)
{
    for (const auto where : { HeldAt::onceStamped, HeldAt::beforeTheComponentTakesIt })
        expectTheLaterValueToHold (where, theUsersDrag());
}

namespace
{
/** As the host is told a change of the knob (on the message thread): it
    hands the value straight back, another thread reads the parameter, and
    the host sets a value of its own at once on a thread of its own. */
struct HandsBackAndSetsItsOwn : public juce::AudioProcessorListener
{
    HandsBackAndSetsItsOwn (ScriptedControlAudioParameter& p, float own) : knob (p), ownValue (own) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (index != knob.getParameterIndex() || told.exchange (true))
            return;

        knob.setValue (value);
        std::thread ([this] { readElsewhere.store (knob.getValue()); }).join();
        std::thread ([this] { knob.setValue (ownValue); }).join();
        std::thread ([this] { readAfterItsOwn.store (knob.getValue()); }).join();
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    ScriptedControlAudioParameter& knob;
    const float ownValue;
    std::atomic<bool> told { false };
    std::atomic<float> readElsewhere { -1.0f }, readAfterItsOwn { -1.0f };
};
} // namespace

// The user drags the knob to 40; told, the host hands 0.4 back, a read
// elsewhere gives 0.4, the host sets 0.7 of its own at once, and a read then
// gives 0.7. The knob and the host's parameter hold 0.7.
TEST (TheHostsEarlierValue, AHandBackWhileToldAnEditIsNoHandOver)
{
    FacePlugin p (loggingKnobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    theHostsKnobAt (p, 0.1f);
    auto& knob = theKnob (p);
    HandsBackAndSetsItsOwn host (knob, 0.7f);
    p.plugin->addListener (&host);

    p.faceComponent<juce::Slider> ("Knob").setValue (40.0, juce::sendNotificationSync);
    settleTheRoad (p);
    knob.deliverPendingReport();
    pumpMessages();
    settleTheRoad (p);
    p.plugin->removeListener (&host);

    EXPECT_TRUE (host.told.load()) << "the edit's report";
    EXPECT_NEAR (host.readElsewhere.load(), 0.4, 1.0e-6) << "the read elsewhere while the edit was handed back";
    EXPECT_NEAR (host.readAfterItsOwn.load(), 0.7, 1.0e-6) << "the read after the host's own value";
    EXPECT_NEAR (p.knobOnTheFace(), 70.0, 1.0e-6) << "the knob";
    EXPECT_NEAR (knob.getValue(), 0.7, 1.0e-6) << "the host's parameter";
}

// As above: the host's own value, set while it is told the drag (before the
// drag's callback is queued), gives the script its last callback.
TEST (TheHostsEarlierValue, AValueTheHostSetsWhileToldAnEditGivesTheScriptItsLastCallback)
{
    FacePlugin p (loggingKnobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    theHostsKnobAt (p, 0.1f);
    auto& knob = theKnob (p);
    HandsBackAndSetsItsOwn host (knob, 0.7f);
    p.plugin->addListener (&host);
    clearTheLog (p);

    p.faceComponent<juce::Slider> ("Knob").setValue (40.0, juce::sendNotificationSync);
    settleTheRoad (p);
    knob.deliverPendingReport();
    pumpMessages();
    settleTheRoad (p);
    p.plugin->removeListener (&host);

    EXPECT_TRUE (host.told.load()) << "the edit's report";
    EXPECT_NEAR (p.knobOnTheFace(), 70.0, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 70.0, 1.0e-6) << "the script's last callback: " << scriptGlobal (p, "log").toString();
}

} // namespace taiv::test::theHostsEarlierValue
