// The user's drag of a host parameter's knob on the face is one change
// gesture for the host, from the press to the release: a host that writes
// automation in Touch ends its touch at a gesture's end and plays its lane
// back from there, and with a gesture per move it set the knob back between
// the moves and recorded its old value. A double click, a wheel step and a
// typed value are one gesture each; a report told after the release (a move
// kept for a task) has its own; the gesture ends whatever ends the drag (the
// editor or the plug-in going, a compile rebuilding the face); a knob that is
// no host parameter tells none.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/support/Watchdog.h"
#include "widgets/QxSlider.h"

#include <future>
#include <thread>

namespace taiv::test
{
namespace dragIsOneGesture
{
/** A face with a host-parameter knob "Knob" (unless Globals.plain is 1,
    as a compile may make it) and a knob "Plain" that is none, each with a
    control callback. */
FacePlugin::Callbacks twoKnobFace()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "if (Globals.plain != 1) Knob.set(\"isPluginParameter\", true);\n"
                            "inline function onKnob(c, v) { Globals.knob = v; }\n"
                            "Knob.setControlCallback(onKnob);\n"
                            "const var Plain = Content.addKnob(\"Plain\", 150, 0);\n"
                            "inline function onPlain(c, v) { Globals.plainKnob = v; }\n"
                            "Plain.setControlCallback(onPlain);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** The face shown with the host's knob at 0.5, the host's ear on the plug-in. */
struct Face
{
    Face()
    {
        p.plugin->addListener (&ear);
        theHostsKnobAt (p, 0.5f);
        forgetWhatTheHostHeard (p, ear);
    }

    ~Face()
    {
        if (p.plugin != nullptr)
            p.plugin->removeListener (&ear);
    }

    QxSlider& knob (const char* name = "Knob") { return dynamic_cast<QxSlider&> (p.faceComponent<juce::Slider> (name)); }

    /** What the host heard of the knob since last asked, as "begin, change 0.53, end, ". */
    juce::String told()
    {
        juce::String heard;

        for (const auto& c : heardOfTheKnob (p, ear))
            heard << c.what << (c.what == "change" ? " " + juce::String (c.value, 2) : juce::String()) << ", ";

        return heard;
    }

    FacePlugin p { twoKnobFace() };
    HostEar ear;
};

/** A press at the knob's centre, its moves up by 8 pixels each and the release. */
struct Drag
{
    explicit Drag (juce::Slider& k) : knob (k), centre (k.getLocalBounds().getCentre().toFloat()), at (centre)
    {
        knob.mouseDown (mouseEventAt (knob, centre));
    }

    void move()
    {
        at = at - juce::Point<float> (0.0f, 8.0f);
        knob.mouseDrag (mouseEventAt (knob, at, leftButton, centre));
    }

    void release() { knob.mouseUp (mouseEventAt (knob, at, leftButton, centre)); }

    juce::Slider& knob;
    juce::Point<float> centre, at;
};

/** The calls' gestures as the host counts them: none nested, each change
    within one, every begin ended. The number of gestures; -1 where not so. */
int wellFormedGestures (const std::vector<HostEar::Call>& calls, juce::String& heard)
{
    int open = 0, gestures = 0;
    bool wellFormed = true;

    for (const auto& c : calls)
    {
        heard << c.what << (c.what == "change" ? " " + juce::String (c.value, 3) : juce::String()) << ", ";

        if (c.what == "begin")
            wellFormed = wellFormed && open++ == 0;
        else if (c.what == "end")
            wellFormed = wellFormed && open-- == 1 && ++gestures > 0;
        else
            wellFormed = wellFormed && open == 1;

        wellFormed = wellFormed && c.onMessageThread;
    }

    return wellFormed && open == 0 ? gestures : -1;
}

//==============================================================================
TEST (ADragOnTheFace, OfAHostParameterIsOneGestureWithAChangePerMove)
{
    struct Case
    {
        const char* name;
        bool tickAfterEachMove;
    };

    for (const auto& c : { Case { "told as it moves", false }, Case { "each move told at the plug-in's tick", true } })
    {
        SCOPED_TRACE (c.name);
        Face f;
        auto& knob = f.knob();
        const auto start = knob.getValue();
        juce::String expected = "begin, ";

        {
            Drag drag (knob);

            for (int move = 0; move < 5; ++move)
            {
                drag.move();

                if (c.tickAfterEachMove)
                    f.p.settle();

                expected << "change " << juce::String (knob.getValue(), 2) << ", ";
            }

            drag.release();
        }

        expected << "end, ";
        ASSERT_GT (knob.getValue(), start) << "the drag moved the knob";
        EXPECT_EQ (f.told(), expected);
        EXPECT_NEAR (knobParameterOf (f.p).getValue(), (float) knob.getValue(), 1.0e-6f) << "what the host holds";
    }
}

TEST (ADragOnTheFace, APressThatMovesNothingIsAGestureOfNoChange)
{
    Face f;
    Drag drag (f.knob());
    drag.release();
    EXPECT_EQ (f.told(), "begin, end, ");
}

TEST (ADragOnTheFace, ADoubleClickAnAltClickAWheelStepAndATypedValueAreOneGestureEach)
{
    struct Case
    {
        const char* name;
        std::function<void (QxSlider&)> edit;
        const char* before;
    };

    const auto doubleClick = [] (QxSlider& k)
    {
        const auto centre = k.getLocalBounds().getCentre().toFloat();
        k.mouseDown (mouseEventAt (k, centre));
        k.mouseUp (mouseEventAt (k, centre));
        k.mouseDown (mouseEventAt (k, centre, leftButton, centre, 2));
        k.mouseDoubleClick (mouseEventAt (k, centre, leftButton, centre, 2));
        k.mouseUp (mouseEventAt (k, centre, leftButton, centre, 2));
    };

    const auto altClick = [] (QxSlider& k)
    {
        const auto centre = k.getLocalBounds().getCentre().toFloat();
        const auto alt = leftButton.withFlags (juce::ModifierKeys::altModifier);
        k.mouseDown (mouseEventAt (k, centre, alt));
        k.mouseUp (mouseEventAt (k, centre, alt));
    };

    const auto wheelStep = [] (QxSlider& k)
    {
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = 0.25f;
        k.mouseWheelMove (mouseEventAt (k, k.getLocalBounds().getCentre().toFloat(), {}), wheel);
    };

    const auto typed = [] (QxSlider& k)
    {
        const auto centre = k.getLocalBounds().getCentre().toFloat();
        k.mouseDown (mouseEventAt (k, centre, leftButton.withFlags (juce::ModifierKeys::shiftModifier)));
        ASSERT_NE (k.getValueEditor(), nullptr);
        k.getValueEditor()->setText ("0.8", juce::dontSendNotification);
        k.textEditorReturnKeyPressed (*k.getValueEditor());
    };

    // The first click of a double click is a press of its own, which moves nothing.
    for (const auto& c : { Case { "a double click", doubleClick, "begin, end, " }, Case { "an alt-click", altClick, "" },
                           Case { "a wheel step", wheelStep, "" }, Case { "a typed value", typed, "" } })
    {
        SCOPED_TRACE (c.name);
        Face f;
        auto& knob = f.knob();
        knob.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
        c.edit (knob);
        pumpMessages();
        const auto value = (double) f.p.content().getComponentWithName ("Knob")->getValue();
        ASSERT_NE (value, 0.5) << "the edit moved the knob";
        EXPECT_EQ (f.told(), juce::String (c.before) + "begin, change " + juce::String (value, 2) + ", end, ");
    }
}

TEST (ADragOnTheFace, OfAKnobThatIsNoHostParameterTellsTheHostNothing)
{
    Face f;
    auto& plain = f.knob ("Plain");
    const auto start = plain.getValue();

    {
        Drag drag (plain);
        drag.move();
        drag.move();
        drag.release();
    }

    f.p.settle();
    ASSERT_NE (plain.getValue(), start);
    EXPECT_TRUE (f.ear.taken().empty());
}

//==============================================================================
// The host's restore waits on the road behind a busy task: the moves made
// meanwhile are kept for it, and told once it ends, within the gesture while
// the drag goes on and each in a gesture of its own after the release.
TEST (ADragOnTheFace, KeptForATaskOnItsWayIsToldWithinTheGestureOrAfterItsRelease)
{
    for (const auto releasedFirst : { false, true })
    {
        SCOPED_TRACE (releasedFirst ? "released before the task ends" : "the task ends during the drag");
        Face f;
        auto& knob = f.knob();
        std::future<void> restored;
        Drag drag (knob);
        drag.move();
        f.p.settle();

        // The host restores what it holds once the first move was told.
        auto state = f.p.state();
        FacePlugin::faceValues (state).getChildWithProperty ("id", "Plain").setProperty ("value", 0.9, nullptr);

        {
            BusyRoad busy (f.p);
            restored = std::async (std::launch::async, [&] { f.p.restore (state); });

            {
                const Watchdog watchdog ("the wait for the restore to be on its way", 60);

                while (! f.p.script().keepsControlValuesSetHere())
                    std::this_thread::yield();
            }

            drag.move();
            drag.move();

            if (releasedFirst)
                drag.release();
        }

        restored.wait();
        f.p.settle();
        pumpMessages();

        if (! releasedFirst)
        {
            drag.move();
            drag.release();
        }

        juce::String heard;
        const auto calls = heardOfTheKnob (f.p, f.ear);
        const auto gestures = wellFormedGestures (calls, heard);

        ASSERT_NE (gestures, -1) << heard;
        EXPECT_EQ (gestures == 1, ! releasedFirst) << heard;
        EXPECT_EQ (calls.front().what, "begin") << heard;
        EXPECT_NEAR ((double) f.p.content().getComponentWithName ("Knob")->getValue(), knob.getValue(), FacePlugin::knobTolerance)
            << "the drag holds";
        EXPECT_NEAR (knobParameterOf (f.p).getValue(), (float) knob.getValue(), 1.0e-6f) << "what the host holds: " << heard;
    }
}

//==============================================================================
TEST (ADragOnTheFace, EndsItsGestureWhateverEndsTheDrag)
{
    struct Case
    {
        const char* name;
        std::function<void (Face&)> endTheDrag;
    };

    const Case cases[] = {
        { "the editor closed", [] (Face& f) { f.p.face = nullptr; } },
        { "a compile that rebuilds the face", [] (Face& f)
          {
              f.p.script().compileScript();
              f.p.settle();
          } },
        { "a compile after which the knob is no host parameter", [] (Face& f)
          {
              f.p.plugin->getGlobalVariableObject()->setProperty ("plain", 1);
              f.p.script().compileScript();
              f.p.settle();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Face f;
        auto& knob = f.knob();
        Drag drag (knob);
        drag.move();
        f.p.settle();
        const auto moved = juce::String (knob.getValue(), 2);

        c.endTheDrag (f);
        pumpMessages();
        EXPECT_EQ (f.told(), "begin, change " + moved + ", end, ");

        if (f.p.face != nullptr)
        {
            // The rebuilt knob's press begins anew, only where it is a host parameter.
            Drag again (f.knob());
            again.release();
            const auto isParameter = (bool) f.p.content().getComponentWithName ("Knob")->getScriptObjectProperty ("isPluginParameter");
            EXPECT_EQ (f.told(), isParameter ? "begin, end, " : "");
        }
    }
}

TEST (ADragOnTheFace, EndsItsGestureAsThePlugInGoes)
{
    Face f;
    auto& knob = f.knob();
    Drag drag (knob);
    drag.move();
    f.p.settle();
    const auto moved = juce::String (knob.getValue(), 2);
    const auto index = knobParameterOf (f.p).getParameterIndex();
    forgetWhatTheHostHeard (f.p, f.ear);

    f.p.plugin = nullptr;
    const auto calls = HostEar::of (f.ear.taken(), index);

    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls.front().what, "end");
    EXPECT_TRUE (calls.front().onMessageThread);
    f.p.face = nullptr;
}

} // namespace dragIsOneGesture
} // namespace taiv::test
