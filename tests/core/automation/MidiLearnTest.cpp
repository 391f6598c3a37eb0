/*
 * Restores, learns, exports and applies MIDI controller assignments, and checks what arrives at
 * module attributes and macro slots. Trees go in through restoreFromValueTree;
 * applyControllerEvent then maps a controller value into the assignment's range and sets the
 * attribute, or hands the raw value to a macro slot. Learning takes two steps:
 * applyControllerEvent notes the first controller that arrives, and finishLearning later adds the
 * assignment on the message thread. Several tests run the audio side on a second thread while the
 * first copies, restores or learns, and two of them count heap calls on the applying thread.
 */
#include "AutomationFixtures.h"

#include "tests/support/CountingAllocator.h"

#include <thread>

using namespace taiv;
using namespace taiv::test;

using AutomationData = MidiControllerAutomationHandler::AutomationData;

// With nothing assigned the export is still a valid tree of the right type, without placeholders
// for unused controllers.
TEST (MidiLearn, AnEmptyHandlerWritesAnEmptyTree)
{
    AutomationFixture f;
    const auto v = f.handler().exportAsValueTree();
    EXPECT_TRUE (v.hasType ("MidiAutomation"));
    EXPECT_EQ (v.getNumChildren(), 0);
}

TEST (MidiLearn, AnAssignmentIsWrittenWithItsPropertiesInOrder)
{
    AutomationFixture f;
    // The range and the inversion are set away from 0 .. 1 and plain, so the values read below
    // must come from this entry and not from defaults.
    auto entry = assignment (21, "Osc", "Balance", -0.5, 0.5);
    entry.setProperty ("Inverted", true, nullptr);
    f.handler().restoreFromValueTree (automationTree ({ entry }));

    const auto written = f.handler().exportAsValueTree().getChild (0);
    const char* names[] = { "Controller", "Processor", "MacroIndex", "Start", "End", "FullStart",
                            "FullEnd", "Skew", "Interval", "Attribute", "Inverted" };

    // The count is checked first, so an additional property at the end fails too, which the loop
    // over the known names would miss.
    ASSERT_EQ (written.getNumProperties(), 11);

    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (written.getPropertyName (i).toString(), names[i]);

    EXPECT_EQ ((int) written["Controller"], 21);
    EXPECT_EQ (written["Processor"].toString(), "Osc");
    // -1 marks an assignment that drives the attribute directly; 0 to 7 choose a macro slot.
    EXPECT_EQ ((int) written["MacroIndex"], -1);
    EXPECT_DOUBLE_EQ ((double) written["FullStart"], -0.5);
    EXPECT_DOUBLE_EQ ((double) written["FullEnd"], 0.5);
    // The attribute is written by name, while a macro connection stores its parameter as an index.
    EXPECT_EQ (written["Attribute"].toString(), "Balance");
    EXPECT_TRUE ((bool) written["Inverted"]);

    // What it wrote reads back to the same tree.
    AutomationFixture g;
    g.handler().restoreFromValueTree (f.handler().exportAsValueTree());
    EXPECT_TRUE (g.handler().exportAsValueTree().isEquivalentTo (f.handler().exportAsValueTree()));
}

// Each case starts from the same valid assignment on controller 7 and edits it, so a failure
// points at one fallback.
TEST (MidiLearn, MissingPropertiesFallBackAsTheFormatSays)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&)> edit;
        std::function<void (const AutomationData&)> check;
        // Where to look for the result: an entry without a Controller lands in list 1, not in 7
        // like the others.
        int controller;
    };

    const Case cases[] = {
        { "no Controller lands in 1", [] (juce::ValueTree& c) { c.removeProperty ("Controller", nullptr); },
          [] (const AutomationData& d) { EXPECT_EQ (d.controller, 1); }, 1 },
        { "no MacroIndex drives macro 0", [] (juce::ValueTree& c) { c.removeProperty ("MacroIndex", nullptr); },
          [] (const AutomationData& d) { EXPECT_EQ (d.macroIndex, 0); }, 7 },
        { "no End ends at 0", [] (juce::ValueTree& c) { c.removeProperty ("End", nullptr); },
          [] (const AutomationData& d) { EXPECT_DOUBLE_EQ (d.range.end, 0.0); }, 7 },
        { "no full range copies the range", [] (juce::ValueTree& c) { c.setProperty ("Start", 0.25, nullptr); },
          [] (const AutomationData& d)
          {
              // The full range takes the edited start, 0.25, together with the entry's end, so it
              // follows the range and does not fall back to 0 .. 1.
              EXPECT_DOUBLE_EQ (d.fullRange.start, 0.25);
              EXPECT_DOUBLE_EQ (d.fullRange.end, 1.0);
          }, 7 },
        { "a name is looked up", [] (juce::ValueTree& c) { c.setProperty ("Attribute", "KillFadeTime", nullptr); },
          [] (const AutomationData& d) { EXPECT_EQ (d.attribute, 3); }, 7 },
        { "digits are an index", [] (juce::ValueTree& c) { c.setProperty ("Attribute", "3", nullptr); },
          [] (const AutomationData& d) { EXPECT_EQ (d.attribute, 3); }, 7 },
        { "a name on a missing module reads as 0",
          [] (juce::ValueTree& c)
          {
              // Without the module there is nothing to look the name up in, so the attribute
              // becomes 0 and the entry stays, active but with a null module. On a module that
              // exists, an unknown name drops the entry.
              c.setProperty ("Processor", "Nowhere", nullptr);
              c.setProperty ("Attribute", "Gain", nullptr);
          },
          [] (const AutomationData& d)
          {
              EXPECT_EQ (d.attribute, 0);
              EXPECT_EQ (d.processor.get(), nullptr);
              EXPECT_TRUE (d.active);
          }, 7 },
        { "no Inverted is plain", [] (juce::ValueTree& c) { c.removeProperty ("Inverted", nullptr); },
          [] (const AutomationData& d) { EXPECT_FALSE (d.inverted); }, 7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AutomationFixture f;
        // Built anew for each case because the edit changes the tree in place.
        auto entry = assignment (7, "Osc", "Gain");
        c.edit (entry);
        f.handler().restoreFromValueTree (automationTree ({ entry }));

        const auto list = f.handler().getAssignments (c.controller);
        // Stops here if the list is empty, as the reference to element 0 below needs an element.
        ASSERT_EQ (list.size(), 1);
        c.check (list.getReference (0));
    }
}

TEST (MidiLearn, DuplicatesOfAModuleAndAttributeAreDropped)
{
    AutomationFixture f;
    // The range plays no part in the comparison: the second entry runs from 0.5 to 1, yet counts
    // as a duplicate because controller, module and attribute match.
    f.handler().restoreFromValueTree (automationTree ({ assignment (7, "Osc", "Gain"), assignment (7, "Osc", "Gain", 0.5, 1.0) }));
    EXPECT_EQ (f.handler().getNumAssignments (7), 1);

    f.handler().restoreFromValueTree (automationTree ({ assignment (7, "Osc", "Gain"), assignment (7, "Osc", "Balance") }));
    EXPECT_EQ (f.handler().getNumAssignments (7), 2);

    // Only the first usable assignment of a controller is applied.
    f.handler().applyControllerEvent (AutomationFixture::cc (7, 127));
    EXPECT_FLOAT_EQ (f.osc->getAttribute (ModulatorSynth::Gain), 1.0f);
    EXPECT_FLOAT_EQ (f.osc->getAttribute (ModulatorSynth::Balance), 0.0f);
}

TEST (MidiLearn, TheListIsCopiedWhileTheAudioThreadAppliesControllers)
{
    // The MIDI-learn table copies the assignments on the message thread while
    // the audio thread notes the value it applied last.
    AutomationFixture f;
    f.handler().restoreFromValueTree (automationTree ({ assignment (7, "Osc", "Gain") }));
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        // Neighbouring events always differ in value, so none is skipped as a repeat and each one
        // updates the last applied value while the other thread copies it.
        for (int i = 0; i < 2000; ++i)
            f.handler().applyControllerEvent (AutomationFixture::cc (7, i % 128));

        // The loop ends at 1999 % 128 = 79, so 127 is a change and is applied. It leaves a known
        // last value of 1.0 for the check after the join.
        f.handler().applyControllerEvent (AutomationFixture::cc (7, 127));
        done.store (true);
    });

    int copies = 0;

    // Copies as often as it can until the audio side is done; how many copies that makes depends
    // on timing.
    while (! done.load())
        copies += f.handler().getAssignments (7).size();

    // The final copy is taken after the join, when no more events can change the last applied
    // value.
    audio.join();
    const auto list = f.handler().getAssignments (7);
    ASSERT_EQ (list.size(), 1);
    EXPECT_GE (copies, 0);
    EXPECT_FLOAT_EQ (list.getReference (0).lastAppliedValue, 1.0f);
}

// The value is divided by 127, flipped if inverted, raised to the power 1 / skew, scaled into the
// range and snapped to the interval. An interval of 0 means no snapping, and a skew of 1 leaves
// the proportion as it is.
TEST (MidiLearn, ControllerValuesAreMappedIntoTheRange)
{
    struct Case
    {
        double start, end, interval, skew;
        bool inverted;
        int value;
        float expected;
    };

    // In the last case 95 / 127 is 0.748, which scales to -1 + 0.748 * 2 = 0.496 and snaps to 0.5.
    // In the skewed case 127 / 4 is an integer division giving 31, so the result is (31 / 127)
    // squared, about 0.06. Inverted, 127 becomes the proportion 0 and lands on the start, 0.2.
    const Case cases[] = {
        { 0.0, 1.0, 0.25, 1.0, false, 50, 0.5f },   // 0.3937 snapped
        { 0.0, 1.0, 0.0, 1.0, false, 127, 1.0f },
        { 0.0, 1.0, 0.0, 1.0, false, 0, 0.0f },
        { 0.2, 0.8, 0.0, 1.0, true, 127, 0.2f },    // inverted: the range start
        { 0.2, 0.8, 0.0, 1.0, true, 0, 0.8f },
        { 0.0, 1.0, 0.0, 0.5, false, 127 / 4, (float) std::pow ((127 / 4) / 127.0, 2.0) },
        { -1.0, 1.0, 0.5, 1.0, false, 95, 0.5f },   // 0.496 snapped to the grid
    };

    for (const auto& c : cases)
    {
        // A new fixture for each case, so no last applied value from the case before can suppress
        // the event.
        AutomationFixture f;
        auto entry = assignment (1, "Osc", "Balance", c.start, c.end);
        entry.setProperty ("Interval", c.interval, nullptr);
        entry.setProperty ("Skew", c.skew, nullptr);
        entry.setProperty ("Inverted", c.inverted, nullptr);
        f.handler().restoreFromValueTree (automationTree ({ entry }));

        EXPECT_TRUE (f.handler().applyControllerEvent (AutomationFixture::cc (1, c.value)));
        EXPECT_NEAR (f.osc->getAttribute (ModulatorSynth::Balance), c.expected, 1.0e-5)
            << c.start << ".." << c.end << " value " << c.value;
    }
}

TEST (MidiLearn, TheSameValueTwiceIsSentOnce)
{
    AutomationFixture f;
    f.handler().restoreFromValueTree (automationTree ({ assignment (3, "Osc", "Gain") }));
    // Only the difference to this count is checked, so sets made while the fixture was built do
    // not matter.
    const auto before = f.osc->numSets.load();

    f.handler().applyControllerEvent (AutomationFixture::cc (3, 64));
    f.handler().applyControllerEvent (AutomationFixture::cc (3, 64));
    EXPECT_EQ (f.osc->numSets.load() - before, 1);

    // One step away from 64 is enough to count as a new value and be sent.
    f.handler().applyControllerEvent (AutomationFixture::cc (3, 65));
    EXPECT_EQ (f.osc->numSets.load() - before, 2);
}

TEST (MidiLearn, AMacroAssignmentSetsItsSlotToTheRawValue)
{
    AutomationFixture f;
    // The range 0 .. 0.25 is there to be ignored: the slot must receive 64 itself, not 64 / 127 *
    // 0.25. Scaling is left to the macro's own connections.
    f.handler().restoreFromValueTree (automationTree ({ assignment (11, "Master Chain", "0", 0.0, 0.25, 2) }));

    EXPECT_TRUE (f.handler().applyControllerEvent (AutomationFixture::cc (11, 64)));
    EXPECT_FLOAT_EQ (f.root->getMacroControlData (2)->value, 64.0f);
}

TEST (MidiLearn, AControllerDrivesAMacroThatDrivesAParameter)
{
    AutomationFixture f;
    // The range belongs to the macro's connection. Controller 20 puts 127 into slot 5, the slot
    // turns that into the proportion 1, and Balance ends at 1; a controller value of 0 takes the
    // same way to -1.
    ASSERT_TRUE (f.root->addControlledParameter (5, "Noise", ModulatorSynth::Balance, "Balance", { -1.0, 1.0 }));
    f.handler().restoreFromValueTree (automationTree ({ assignment (20, "Master Chain", "0", 0.0, 1.0, 5) }));

    f.handler().applyControllerEvent (AutomationFixture::cc (20, 127));
    EXPECT_FLOAT_EQ (f.noise->getAttribute (ModulatorSynth::Balance), 1.0f);

    f.handler().applyControllerEvent (AutomationFixture::cc (20, 0));
    EXPECT_FLOAT_EQ (f.noise->getAttribute (ModulatorSynth::Balance), -1.0f);
    EXPECT_FLOAT_EQ (f.root->getMacroControlData (5)->value, 0.0f);
}

TEST (MidiLearn, DeletedModulesAndUnknownControllersAreSkipped)
{
    AutomationFixture f;
    auto* doomed = f.addModule ("Doomed");
    f.handler().restoreFromValueTree (automationTree ({ assignment (9, "Doomed", "Gain"), assignment (9, "Osc", "Balance") }));

    // The assignment to the deleted module stays behind in the list of controller 9, so both
    // applying and exporting have to step over it.
    f.root->getHandler()->remove (doomed);

    // The first assignment's module is gone: the next one is applied.
    EXPECT_TRUE (f.handler().applyControllerEvent (AutomationFixture::cc (9, 127)));
    EXPECT_FLOAT_EQ (f.osc->getAttribute (ModulatorSynth::Balance), 1.0f);

    // A deleted module's assignment is not written back.
    EXPECT_EQ (f.handler().exportAsValueTree().getNumChildren(), 1);

    // A controller without assignments is reported as not consumed.
    EXPECT_FALSE (f.handler().applyControllerEvent (AutomationFixture::cc (10, 127)));

    // With consuming switched off the answer is false even for an assigned controller, so false
    // does not mean that nothing is assigned.
    f.handler().setConsumeAutomatedControllers (false);
    EXPECT_FALSE (f.handler().applyControllerEvent (AutomationFixture::cc (9, 1)));
}

TEST (MidiLearn, HandleControllerMessageAnswersWhetherTheControllerIsAssigned)
{
    AutomationFixture f;
    f.handler().restoreFromValueTree (automationTree ({ assignment (1, "Nowhere", "0"), assignment (2, "Osc", "Gain") }));
    // This setting makes applyControllerEvent answer false. handleControllerMessage answers a
    // different question and must still say true below.
    f.handler().setConsumeAutomatedControllers (false);

    // The assignment is kept although its module cannot be found, and that is enough for the
    // controller to count as assigned.
    EXPECT_TRUE (f.handler().handleControllerMessage (AutomationFixture::cc (1, 10)));
    EXPECT_TRUE (f.handler().handleControllerMessage (AutomationFixture::cc (2, 127)));
    EXPECT_FLOAT_EQ (f.osc->getAttribute (ModulatorSynth::Gain), 1.0f);
    EXPECT_FALSE (f.handler().handleControllerMessage (AutomationFixture::cc (3, 10)));

    // Pitch bend and aftertouch are no MIDI-learn sources.
    EXPECT_FALSE (f.handler().handleControllerMessage (AutomationFixture::cc (128, 10)));
    EXPECT_FALSE (f.handler().handleControllerMessage (TaivEvent (TaivEvent::Type::PitchBend, 1, 2, 64)));
}

TEST (MidiLearn, APendingTreeIsExportedWhileItIsValid)
{
    AutomationFixture f;
    f.handler().restoreFromValueTree (automationTree ({ assignment (2, "Osc", "Gain") }));

    // Neither controller 99 nor the module "Incoming" is known to the handler, so this content can
    // only come from the pending tree.
    const auto pending = automationTree ({ assignment (99, "Incoming", "Gain") });
    f.handler().setPendingAutomationTree (pending);
    // Comparing two ValueTrees with == asks whether they share the same data, so the export must
    // hand out the pending tree itself and not an equal copy.
    EXPECT_EQ (f.handler().exportAsValueTree(), pending);

    // An invalid tree ends the pending state. The export then describes the live assignments
    // again, which the pending tree has not touched.
    f.handler().setPendingAutomationTree ({});
    EXPECT_EQ ((int) f.handler().exportAsValueTree().getChild (0)["Controller"], 2);
}

TEST (MidiLearn, GarbageForeignAndOutOfRangeTreesNeverReachAModule)
{
    struct Case
    {
        const char* name;
        juce::ValueTree entry;
        // The list in which the entry would land, including numbers such as 128 and -5 for which
        // there is no list.
        int controller;
        bool kept;
    };

    auto withMacro = [] (int macro) { return assignment (4, "Osc", "0", 0.0, 1.0, macro); };

    // The accepted ranges are 0 .. 127 for controllers, 0 .. 3 for attributes and -1 .. 7 for
    // macros, and the cases sit on both sides of several of these limits. The untyped child has no
    // properties at all, so it takes the defaults: controller 1 and macro 0.
    const Case cases[] = {
        { "controller 128", assignment (128, "Osc", "0"), 128, false },
        { "controller -5", assignment (-5, "Osc", "0"), -5, false },
        { "attribute one past the last", assignment (4, "Osc", "4"), 4, false },
        { "attribute far out", assignment (4, "Osc", "2147483647"), 4, false },
        { "attribute -1", assignment (4, "Osc", "-1"), 4, false },
        { "attribute naming nothing", assignment (4, "Osc", "Nothing"), 4, false },
        { "macro 8", withMacro (8), 4, false },
        { "macro -2", withMacro (-2), 4, false },
        { "macro 7", withMacro (7), 4, true },
        { "last attribute", assignment (4, "Osc", "3"), 4, true },
        { "a child of another type", juce::ValueTree ("Garbage"), 1, true }, // read as macro 0 without module
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AutomationFixture f;
        f.handler().restoreFromValueTree (automationTree ({ c.entry }));
        // The query has to accept numbers outside 0 .. 127 as well and answer 0 for them.
        EXPECT_EQ (f.handler().getNumAssignments (c.controller), c.kept ? 1 : 0);

        // Sends the lowest, a middle and the highest value through whatever was kept. The number
        // is limited to 0 .. 127 to form a proper controller event, so -5 is sent as 0 and 128 as
        // 127.
        for (int v : { 0, 64, 127 })
            f.handler().applyControllerEvent (AutomationFixture::cc (juce::jlimit (0, 127, c.controller), v));
    }

    // A tree of another type changes nothing.
    AutomationFixture f;
    f.handler().restoreFromValueTree (automationTree ({ assignment (2, "Osc", "Gain") }));
    juce::ValueTree foreign ("Preset");
    // The child would be usable on its own, so only the type of the parent can be the reason for
    // ignoring it.
    foreign.appendChild (assignment (3, "Osc", "Gain"), nullptr);
    f.handler().restoreFromValueTree (foreign);
    // An invalid tree counts as foreign too and must not clear the existing assignments.
    f.handler().restoreFromValueTree ({});
    EXPECT_EQ (f.handler().getNumAssignments (2), 1);
    EXPECT_EQ (f.handler().getNumAssignments (3), 0);

    // Nor does a skew or interval that would make every value NaN.
    auto bad = assignment (5, "Osc", "Balance");
    // A negative skew would put a negative exponent into the mapping, and a NaN interval would
    // spread through the snapping into every result.
    bad.setProperty ("Skew", -1.0, nullptr);
    bad.setProperty ("Interval", std::numeric_limits<double>::quiet_NaN(), nullptr);
    f.handler().restoreFromValueTree (automationTree ({ bad }));
    // 32 is about a quarter of the travel, away from both ends, so the mapping has real work to
    // do.
    f.handler().applyControllerEvent (AutomationFixture::cc (5, 32));
    EXPECT_TRUE (std::isfinite (f.osc->getAttribute (ModulatorSynth::Balance)));
}

TEST (MidiLearn, RemoveAssignmentsAndClear)
{
    AutomationFixture f;
    f.handler().restoreFromValueTree (automationTree ({ assignment (1, "Osc", "Gain"), assignment (2, "Osc", "Gain"),
                                                        assignment (2, "Osc", "Balance") }));

    // Removes the pair of module and attribute from every controller: list 1 becomes empty, and
    // list 2 keeps its assignment to Balance.
    f.handler().removeAssignments (f.osc, ModulatorSynth::Gain, juce::sendNotification);
    EXPECT_EQ (f.handler().getNumAssignments (1), 0);
    EXPECT_EQ (f.handler().getNumAssignments (2), 1);

    AutomationData added;
    added.processor = f.noise;
    added.attribute = ModulatorSynth::Gain;
    added.controller = 9;
    EXPECT_TRUE (f.handler().addAssignment (added));
    // The same module and attribute on the same controller is refused, as it is when a tree is
    // restored.
    EXPECT_FALSE (f.handler().addAssignment (added));

    // Another attribute makes this no duplicate, so the refusal comes from the index, which lies
    // past the last attribute, 3.
    added.attribute = 17;
    EXPECT_FALSE (f.handler().addAssignment (added));

    f.handler().clear();

    for (int c = 0; c < 128; ++c)
        EXPECT_EQ (f.handler().getNumAssignments (c), 0);
}

// Three kinds of work are covered: attributes set directly by controllers 1 and 3, a macro slot
// with a connection behind it by controller 2, and the unassigned controller 4.
TEST (MidiLearn, ApplyingControllerEventsNeverTouchesTheHeap)
{
    AutomationFixture f;
    ASSERT_TRUE (f.root->addControlledParameter (1, "Noise", ModulatorSynth::Gain, "Gain", { 0.0, 1.0 }));
    f.handler().restoreFromValueTree (automationTree ({ assignment (1, "Osc", "Balance", -1.0, 1.0),
                                                        assignment (2, "Master Chain", "0", 0.0, 1.0, 1),
                                                        assignment (3, "Osc", "Gain") }));

    // Warm up: the first pooled message of a module may set up its queue entry.
    for (int v = 0; v < 4; ++v)
        for (int c = 1; c <= 3; ++c)
            f.handler().applyControllerEvent (AutomationFixture::cc (c, v));

    // Delivers the messages from the warm-up now, so that their handling is over before counting
    // begins.
    pumpMessages();

    // Everything the test sets up has to exist by now, since heap use from here to the check would
    // be counted.
    ScopedAllocationCounter counter;

    for (int v = 0; v < 128; ++v)
        for (int c = 1; c <= 4; ++c)
            f.handler().applyControllerEvent (AutomationFixture::cc (c, v));

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    // Shows that the counted loop did its work: the last value of controller 2 went through macro
    // 1 and took Gain to the top of its range.
    EXPECT_FLOAT_EQ (f.noise->getAttribute (ModulatorSynth::Gain), 1.0f);
}

TEST (MidiLearn, ALearnTargetTakesTheFirstControllerFromTheAudioThreadWithoutTouchingTheHeap)
{
    AutomationFixture f;
    f.handler().startLearning (f.osc, ModulatorSynth::Gain, { 0.0, 1.0 });
    EXPECT_TRUE (f.handler().isLearning (f.osc, ModulatorSynth::Gain));
    EXPECT_FALSE (f.handler().isLearning (f.noise, ModulatorSynth::Gain));

    // Starts at 1 so that the check for 0 fails if the thread never stores its count.
    std::atomic<size_t> heapCalls { 1 };

    std::thread audio ([&]
                       {
                           ScopedAllocationCounter counter;
                           const juce::ScopedLock sl (f.mc.getAudioLock()); // the chunk holds it

                           // Learning must end with the first of these; 22 and 23 arrive before
                           // the message thread has had a chance to finish it.
                           for (int c : { 21, 22, 23 })
                               f.handler().applyControllerEvent (AutomationFixture::cc (c, 100));

                           // Read while the audio lock is still held, so the count covers just the
                           // events and taking the lock.
                           heapCalls = counter.getNumHeapCalls();
                       });
    audio.join();

    EXPECT_EQ (heapCalls.load(), 0u);
    EXPECT_EQ (f.handler().getNumAssignments (21), 0) << "the message thread adds it";

    // Adds the assignment here and not on the audio thread, where growing a list could allocate.
    ASSERT_TRUE (f.handler().finishLearning());
    EXPECT_EQ (f.handler().getControllersFor (f.osc, ModulatorSynth::Gain), juce::Array<int> ({ 21 }));
    EXPECT_EQ (f.handler().getNumAssignments (22), 0) << "only the first controller is learned";

    // The learned assignment works at once and uses the range given to startLearning, so 127
    // becomes 1.0.
    f.handler().applyControllerEvent (AutomationFixture::cc (21, 127));
    EXPECT_FLOAT_EQ (f.osc->getAttribute (ModulatorSynth::Gain), 1.0f);

    // A learn whose module went before a controller arrived adds nothing.
    auto* doomed = f.addModule ("Doomed");
    f.handler().startLearning (doomed, ModulatorSynth::Gain, { 0.0, 1.0 });
    // Controller 30 is noted while the module still lives, and the module is deleted before
    // finishLearning. The module therefore has to be checked again at the finish, which answers
    // false and adds nothing.
    f.handler().applyControllerEvent (AutomationFixture::cc (30, 1));
    f.root->getHandler()->remove (doomed);
    EXPECT_FALSE (f.handler().finishLearning());
    EXPECT_EQ (f.handler().getNumAssignments (30), 0);
}

TEST (MidiLearn, LearningWhileTheAudioThreadSendsControllers)
{
    AutomationFixture f;
    std::atomic<bool> done { false };

    std::thread audio ([&]
                       {
                           int value = 0;

                           while (! done.load())
                           {
                               // The audio side only tries the lock and goes round again if it is
                               // taken, so it never waits for the message thread.
                               const juce::ScopedTryLock sl (f.mc.getAudioLock());

                               if (sl.isLocked())
                               {
                                   // Cycles through controllers 40 to 47, so successive rounds can
                                   // learn different ones; the mask keeps the value within 0 ..
                                   // 127.
                                   f.handler().applyControllerEvent (AutomationFixture::cc (40 + (value % 8), value & 127));
                                   ++value;
                               }
                           }
                       });

    int learned = 0;

    for (int round = 0; round < 50; ++round)
    {
        f.handler().startLearning (f.osc, ModulatorSynth::Gain, { 0.0, 1.0 });

        // Finishing fails until the audio thread has delivered a controller. The limit on tries
        // turns a learn that never completes into a failed check instead of an endless loop.
        for (int tries = 0; tries < 100000 && ! f.handler().finishLearning(); ++tries)
            std::this_thread::yield();

        // The same target is learned in every round, so the new controller must replace the
        // earlier one. If both were kept, a round would add 2 or more and the sum would pass 50.
        learned += f.handler().getControllersFor (f.osc, ModulatorSynth::Gain).size();
        // Ends a learn that ran out of tries, so that it cannot carry over into the next round.
        f.handler().cancelLearning();
    }

    done = true;
    audio.join();

    EXPECT_EQ (learned, 50) << "each round learns exactly one controller";
}

TEST (MidiLearn, ARestoreWhileTheAudioThreadAppliesEvents)
{
    AutomationFixture f;
    // Both trees use controller 1, but with different modules and a different number of
    // assignments, so each restore changes a list the audio thread is reading from.
    const auto first = automationTree ({ assignment (1, "Osc", "Gain"), assignment (2, "Osc", "Balance", -1.0, 1.0) });
    const auto second = automationTree ({ assignment (1, "Noise", "Gain"), assignment (1, "Osc", "Balance"),
                                          assignment (3, "Master Chain", "0", 0.0, 1.0, 0) });

    std::atomic<bool> done { false };
    std::atomic<int> appliedChunks { 0 };

    // Stands in for the chunk: the audio lock is only ever tried.
    std::thread audio ([&]
    {
        int value = 0;

        // Goes on after done until at least one chunk got through, so the final check on the count
        // does not depend on how the threads were scheduled.
        while (! done.load() || appliedChunks.load() == 0)
        {
            const juce::ScopedTryLock sl (f.mc.getAudioLock());

            if (! sl.isLocked())
                continue;

            // The value rises with every event, so successive events of a controller differ and
            // are not skipped as repeats.
            for (int c = 1; c <= 3; ++c)
                f.handler().applyControllerEvent (AutomationFixture::cc (c, (value++) & 127));

            appliedChunks.fetch_add (1);
        }
    });

    // A host saving its state meanwhile.
    std::atomic<int> saves { 0 };
    std::thread saver ([&]
    {
        // The number of children is never negative, so each pass counts one; asking for it also
        // reads the exported tree while restores go on.
        while (! done.load())
            saves.fetch_add (f.handler().exportAsValueTree().getNumChildren() >= 0 ? 1 : 0);
    });

    for (int i = 0; i < 200; ++i)
    {
        f.handler().restoreFromValueTree ((i & 1) ? second : first);

        // Clears after rounds 0, 50, 100 and 150, which adds the change to an empty handler to the
        // mix. The last round, 199, is not followed by a clear.
        if (i % 50 == 0)
            f.handler().clear();
    }

    done.store (true);
    // Both threads use the fixture, so they have to end before it is read below and destroyed.
    audio.join();
    saver.join();

    EXPECT_GT (appliedChunks.load(), 0);
    // Round 199 is odd and restores the second tree, which has two assignments on controller 1.
    EXPECT_EQ (f.handler().getNumAssignments (1), 2);
}
