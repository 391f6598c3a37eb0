// The host answers the begin of an edit's gesture (the user's drag on the
// face; also a preset load's report at its tick) with a hand-over: of a value of its own, of the edit's value, at once
// or held on its thread, or held while a later drag overtakes it. Whatever
// it answers, what the host holds at the end is what the knob holds, and the
// value asked last; the script's last callback has it; the host is never told
// a value of its own back as the plug-in's edit; and its gestures pair up.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"

namespace taiv::test::theHostsAnswerToAnEditsGesture
{
namespace
{
// The host's value to hold, and the hold: 0 until it comes, 1 while held
// there, 2 once let go.
std::atomic<float> valueToHold { -1.0f };
std::atomic<int> holdState { 0 };

void hold (float value)
{
    if (std::abs (value - valueToHold.load()) > 1.0e-6f || holdState.load() != 0)
        return;

    holdState.store (1);

    while (holdState.load() != 2)
        std::this_thread::yield();
}

void holdTheHandOver (const ScriptedControlAudioParameter&, float value) { hold (value); }
void holdTheSet (int, float value) { hold (value); }

/** Where the host's thread waits with its value. */
enum class HeldAt
{
    nowhere,
    onceStamped,
    afterTheHandOver,
    beforeTheComponentTakesIt
};

const char* nameOf (HeldAt where)
{
    switch (where)
    {
        case HeldAt::nowhere: return "set at once";
        case HeldAt::onceStamped: return "held once stamped";
        case HeldAt::afterTheHandOver: return "held after the hand-over";
        case HeldAt::beforeTheComponentTakesIt: return "held before the component takes it";
    }

    return "";
}

/** While it lives, the host's value of that size waits at that point on its thread until let go. */
struct Held
{
    Held (HeldAt where, float value)
    {
        valueToHold.store (value);
        holdState.store (where == HeldAt::nowhere ? 2 : 0);

        if (where == HeldAt::onceStamped)
            ScriptedControlAudioParameter::onceStamped.store (&holdTheHandOver);
        else if (where == HeldAt::afterTheHandOver)
            ScriptedControlAudioParameter::afterTheHandOver.store (&holdTheHandOver);
        else if (where == HeldAt::beforeTheComponentTakesIt)
            ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (&holdTheSet);
    }

    ~Held()
    {
        letGo();
        ScriptedControlAudioParameter::onceStamped.store (nullptr);
        ScriptedControlAudioParameter::afterTheHandOver.store (nullptr);
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (nullptr);
    }

    void waitUntilHeld() const
    {
        const Watchdog watchdog ("the host's value held on its thread", 60);

        while (holdState.load() == 0)
            std::this_thread::yield();
    }

    void letGo() const { holdState.store (2); }
};

/** The host's values are odd hundredths, the plug-in's even ones. */
constexpr float before = 0.11f, edited = 0.40f, later = 0.60f;

/** How the host answers the edit's gesture: with that value, on a host
    thread (held there where told), inside its process call, or on the
    message thread as it hears it. */
struct Answer
{
    const char* name;
    float value;
    HeldAt where;
    bool onTheMessageThread;
    bool insideTheProcessCall = false;
};

/** A drag with its report, the host answering, a later drag where asked
    (while the answer is held), then the road run out. */
struct Outcome
{
    double knob, lastCallback, hostHolds, hostReads;
    juce::String heard, unpaired, ownToldBack;
    bool answered;
};

/** Whether the begin and end gestures among these calls pair up: none
    begins inside another, none ends outside one, none is left open. */
juce::String unpairedGestures (const std::vector<HostEar::Call>& calls)
{
    juce::String faults;
    bool open = false;

    for (size_t i = 0; i < calls.size(); ++i)
    {
        if (calls[i].what == "begin")
        {
            if (open)
                faults << "a begin inside a gesture at call " << (int) i + 1 << "; ";

            open = true;
        }
        else if (calls[i].what == "end")
        {
            if (! open)
                faults << "an end outside a gesture at call " << (int) i + 1 << "; ";

            open = false;
        }
    }

    if (open)
        faults << "a gesture left open; ";

    return faults;
}

/** What the host heard of the knob (its own values told back among it,
    leaving out the edit's handed back where given), whether its gestures
    paired up, and where the knob, the script's last callback, what the host
    holds and what it reads stand. */
void noteWhatHolds (Outcome& outcome, FacePlugin& p, HostEar& ear, HostCopy& host, juce::AudioProcessorParameter& knob, float editHandedBack)
{
    const auto calls = heardOfTheKnob (p, ear);
    p.plugin->removeListener (&ear);

    for (const auto& c : calls)
    {
        outcome.heard << c.what << " " << juce::String (c.value, 2) << ", ";

        if (c.what == "change" && isAHostValue (c.value) && std::abs (c.value - editHandedBack) > 1.0e-6f)
            outcome.ownToldBack << juce::String (c.value, 2) << " ";
    }

    outcome.unpaired = unpairedGestures (calls);
    outcome.knob = p.knobOnTheFace();
    outcome.lastCallback = (double) scriptGlobal (p, "knob");
    outcome.hostHolds = host.held[0].load();
    outcome.hostReads = knob.getValue();
}

/** What the host is told of first: the user's drag, or a preset's load
    picked on the face, which runs on the road and reports at the tick. */
enum class Report
{
    anEdit,
    aLoad
};

Outcome dragWithTheHostsAnswer (const Answer& answer, std::optional<float> laterDrag, Report report = Report::anEdit)
{
    SCOPED_TRACE (juce::String (answer.name) + ", " + nameOf (answer.where) + (laterDrag.has_value() ? ", a later drag" : "")
                  + (report == Report::aLoad ? ", a load's report" : ""));
    FacePlugin p (FacePlugin::knobFace (true));
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& knob = theHostsKnobAt (p, before);
    auto& scripted = dynamic_cast<ScriptedControlAudioParameter&> (knob);
    HostCopy host (p, { "Knob" });
    HostEar ear;
    p.plugin->addListener (&ear);

    Outcome outcome {};

    {
        const Held held (answer.where, answer.value);
        std::thread setting;

        AtTheFirstGesture answering (knob.getParameterIndex(), [&]
        {
            if (answer.onTheMessageThread)
            {
                host.set (0, answer.value);
                return;
            }

            setting = std::thread ([&host, &answer]
            {
                std::optional<ScopedHostAudioCallback> inTheProcessCall;

                if (answer.insideTheProcessCall)
                    inTheProcessCall.emplace();

                host.set (0, answer.value);
            });

            if (answer.where == HeldAt::nowhere)
                setting.join();
            else
                held.waitUntilHeld();
        });

        p.plugin->addListener (&answering);

        if (report == Report::anEdit)
        {
            p.faceComponent<juce::Slider> ("Knob").setValue (edited, juce::sendNotificationSync);
        }
        else
        {
            p.plugin->getUserPresetHandler().loadUserPreset (presetWithTheKnobAt (p, edited), false);
            p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
            p.waitForTheLoadingThread();

            for (int i = 0; i < 3 && ! answering.ran.load(); ++i)
            {
                p.plugin->getLockFreeDispatcher().timerCallback();
                pumpMessages();
            }
        }

        // Told at once, or at the report's tick where the drag held the script lock.
        if (! answering.ran.load())
            scripted.deliverPendingReport();

        outcome.answered = answering.ran.load();

        if (laterDrag.has_value())
            p.faceComponent<juce::Slider> ("Knob").setValue (*laterDrag, juce::sendNotificationSync);

        held.letGo();

        if (setting.joinable())
            setting.join();

        p.plugin->removeListener (&answering);
    }

    settleTheRoad (p);
    settle (p, host);

    noteWhatHolds (outcome, p, ear, host, knob, edited);
    return outcome;
}

/** The host's value handed over on a host thread and held there (no edit
    before it); meanwhile the user drags; then the host's thread is let go
    and the road runs out. */
Outcome dragWhileTheHostsValueIsHeld (HeldAt where, bool insideTheProcessCall = false)
{
    FacePlugin p (FacePlugin::knobFace (true));
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& knob = theHostsKnobAt (p, before);
    HostCopy host (p, { "Knob" });
    HostEar ear;
    p.plugin->addListener (&ear);

    {
        const Held held (where, 0.71f);
        std::thread setting ([&host, insideTheProcessCall]
        {
            std::optional<ScopedHostAudioCallback> inTheProcessCall;

            if (insideTheProcessCall)
                inTheProcessCall.emplace();

            host.set (0, 0.71f);
        });
        held.waitUntilHeld();
        p.faceComponent<juce::Slider> ("Knob").setValue (later, juce::sendNotificationSync);
        held.letGo();
        setting.join();
    }

    settleTheRoad (p);
    settle (p, host);

    Outcome outcome {};
    outcome.answered = true;

    noteWhatHolds (outcome, p, ear, host, knob, -1.0f);
    return outcome;
}

void expectTheKnobEverywhere (const Outcome& o, double value)
{
    EXPECT_TRUE (o.answered) << "the host heard the edit's gesture begin";
    EXPECT_NEAR (o.knob, value, 1.0e-6) << "the knob; the host heard: " << o.heard;
    EXPECT_NEAR (o.lastCallback, value, 1.0e-6) << "the script's last callback; the host heard: " << o.heard;
    EXPECT_NEAR (o.hostHolds, value, 1.0e-6) << "what the host holds (set, told or read last); it heard: " << o.heard;
    EXPECT_NEAR (o.hostReads, value, 1.0e-6) << "the host's read at the end";
    EXPECT_TRUE (o.ownToldBack.isEmpty()) << "the host was told its own values back as edits: " << o.ownToldBack << "; it heard: " << o.heard;
    EXPECT_TRUE (o.unpaired.isEmpty()) << o.unpaired << "it heard: " << o.heard;
}

std::vector<Answer> answersOnAHostThread()
{
    return { { "its own value on a host thread", 0.71f, HeldAt::onceStamped, false },
             { "its own value on a host thread", 0.71f, HeldAt::afterTheHandOver, false },
             { "its own value on a host thread", 0.71f, HeldAt::beforeTheComponentTakesIt, false },
             { "the edit's value on a host thread", edited, HeldAt::onceStamped, false },
             { "the edit's value on a host thread", edited, HeldAt::nowhere, false },
             { "its own value inside its process call", 0.73f, HeldAt::afterTheHandOver, false, true } };
}
} // namespace

// Held on its thread at any step while the report goes on (an edit's, or a
// preset load's at its tick), or the reported value itself: the host's
// answer holds everywhere once it arrived.
TEST (TheHostsAnswerToAnEditsGesture, HoldsOnTheKnobForTheScriptAndForTheHost)
{
    for (const auto report : { Report::anEdit, Report::aLoad })
        for (const auto& answer : answersOnAHostThread())
        {
            SCOPED_TRACE (juce::String (answer.name) + ", " + nameOf (answer.where) + (report == Report::aLoad ? ", a load's report" : ""));
            expectTheKnobEverywhere (dragWithTheHostsAnswer (answer, std::nullopt, report), answer.value);
        }
}

// A value of its own that reaches the knob before the host's call to begin
// the gesture returns (its thread not held, a host thread or its process
// call): the report (an edit's, or a preset load's) tells the host nothing
// after it, and the host holds its value as the knob does.
TEST (TheHostsAnswerToAnEditsGesture, HoldsOnceItArrivedBeforeTheBeginReturned)
{
    for (const auto report : { Report::anEdit, Report::aLoad })
        for (const auto& answer : { Answer { "its own value on a host thread", 0.71f, HeldAt::nowhere, false },
                                    Answer { "its own value inside its process call", 0.73f, HeldAt::nowhere, false, true } })
        {
            SCOPED_TRACE (juce::String (answer.name) + (report == Report::aLoad ? ", a load's report" : ", an edit's report"));
            expectTheKnobEverywhere (dragWithTheHostsAnswer (answer, std::nullopt, report), answer.value);
        }
}

// Set on the message thread as the host hears the gesture begin (of an
// edit's report, or a preset load's at its tick), before it was told any
// value: a value of its own, not the edit's handed back, which holds as one
// from a host thread does.
TEST (TheHostsAnswerToAnEditsGesture, HoldsWhenSetOnTheMessageThreadAsTheHostHearsTheBegin)
{
    for (const auto report : { Report::anEdit, Report::aLoad })
    {
        SCOPED_TRACE (report == Report::aLoad ? "a load's report" : "an edit's report");
        expectTheKnobEverywhere (
            dragWithTheHostsAnswer ({ "its own value on the message thread", 0.71f, HeldAt::nowhere, true }, std::nullopt, report), 0.71);
    }
}

// Held on its thread after its hand-over or before the component takes it
// while the user drags again: the later drag holds everywhere, and its report
// reaches the host.
TEST (TheHostsAnswerToAnEditsGesture, GivesWayToALaterDragEverywhere)
{
    for (const auto where : { HeldAt::afterTheHandOver, HeldAt::beforeTheComponentTakesIt })
    {
        SCOPED_TRACE (nameOf (where));
        expectTheKnobEverywhere (dragWithTheHostsAnswer ({ "its own value on a host thread", 0.71f, where, false }, later), later);
    }
}

// Held once stamped, the later drag's report waits for it on its way; let
// go, its hand-over leaves that report (made after its stamp) waiting and
// gives way to the drag on the knob: the host is told the drag's value and
// holds it as the knob, the script and the host's read do. The same without
// an edit before, on a host thread or inside the host's process call.
TEST (TheHostsAnswerToAnEditsGesture, HeldOnceStampedGivesWayToALaterDragForTheHostToo)
{
    {
        SCOPED_TRACE ("the answer to an edit's gesture");
        expectTheKnobEverywhere (dragWithTheHostsAnswer ({ "its own value on a host thread", 0.71f, HeldAt::onceStamped, false }, later),
                                 later);
    }

    for (const auto insideTheProcessCall : { false, true })
    {
        SCOPED_TRACE (insideTheProcessCall ? "the host's value alone, inside its process call" : "the host's value alone");
        expectTheKnobEverywhere (dragWhileTheHostsValueIsHeld (HeldAt::onceStamped, insideTheProcessCall), later);
    }
}

// The host's value alone (on its thread or inside its process call), held
// after its hand-over or before the component takes it, while the user
// drags: the drag holds for the host too.
TEST (TheHostsAnswerToAnEditsGesture, AHostValueHeldGivesWayToALaterDragForTheHostToo)
{
    for (const auto insideTheProcessCall : { false, true })
        for (const auto where : { HeldAt::afterTheHandOver, HeldAt::beforeTheComponentTakesIt })
        {
            SCOPED_TRACE (juce::String (nameOf (where)) + (insideTheProcessCall ? ", inside its process call" : ""));
            expectTheKnobEverywhere (dragWhileTheHostsValueIsHeld (where, insideTheProcessCall), later);
        }
}

} // namespace taiv::test::theHostsAnswerToAnEditsGesture
