/*
 * Runs short scripts with NaN, the infinities and finite numbers beyond the int range, and checks
 * that each call clamps the number, ignores it or stops with an error. The number travels as
 * Globals.H: runWith() sets it, clears the result and compiles the snippet, and the snippet leaves
 * its findings in the array Globals.r. The tests read that array afterwards, so it holds the
 * findings of the latest run alone. Finite numbers and the others often have different results,
 * which is why many checks branch on std::isfinite().
 */
#include "tests/scripting/ScriptHarness.h"
#include "tests/scripting/objects/ObjectsFixture.h"

#include "data/VariantBuffer.h"

#include <cmath>
#include <functional>
#include <limits>

namespace taiv::test
{
namespace
{
/** Numbers that no conversion may take as they are: the script reads the one
    under test as Globals.H. */
struct Hostile
{
    const char* name;
    double value;
};

constexpr double inf = std::numeric_limits<double>::infinity();

// The last two lie one past each end of the int range, 2147483647 and -2147483648. 1e300 is also
// beyond the largest float, about 3.4e38, so it tests the float limit too.
constexpr Hostile hostileNumbers[] = {
    { "NaN", std::numeric_limits<double>::quiet_NaN() }, { "+inf", inf }, { "-inf", -inf },
    { "1e300", 1e300 }, { "-1e300", -1e300 }, { "2147483648", 2147483648.0 }, { "-2147483649", -2147483649.0 },
};

// True for 1e300 and 2147483648 in the table. Infinity is left out on purpose: the size test
// expects it to run without an error, like NaN and the negative numbers.
bool isHugePositive (double v) { return std::isfinite (v) && v > 2.0e9; }

// Looks at the sign alone, so it is right only for finite numbers outside the int range: 5.0 would
// give 2147483647. NaN would give the lowest int, so callers test std::isfinite() first.
int clampedInt (double v) { return v > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min(); }

// Keeps no members of its own: the number, the result and the buffer live in the global variable
// object, which outlasts a single script, so runWith() resets them on each call.
struct OutsideNumbers : public ObjectsFixture
{
    /** Runs the script with Globals.H set; its error text, empty when it ran. */
    juce::String runWith (const Hostile& h, const juce::String& code)
    {
        // Setting the property hands the script the exact double, with no number text to parse in
        // between.
        mc.getGlobalVariableObject()->setProperty ("H", h.value);
        // Cleared so that a script that stops early can't pass off the previous run's array as its
        // own.
        mc.getGlobalVariableObject()->setProperty ("r", juce::var());
        // A new buffer of 16 samples for scripts that need a channel to process; the var holds a
        // reference to it and releases it when L is set again.
        mc.getGlobalVariableObject()->setProperty ("L", juce::var (new juce::VariantBuffer (16)));
        processor->getScriptingContent()->setPropertyTree (juce::ValueTree ("ContentProperties"), false);
        const auto r = compileWith ("const var core = Libraries.load(\"core\");\n" + code);
        return r.r.failed() ? r.r.getErrorMessage() : juce::String();
    }

    // Needs r to be an array with an element i, so a script that sets it must have run first.
    int intAt (int i) const { return (int) global ("r")[i]; }
    double doubleAt (int i) const { return (double) global ("r")[i]; }
};
} // namespace

TEST_F (OutsideNumbers, EventHoldersAndMidiListsKeepTheirFieldsInRange)
{
    for (const auto& h : hostileNumbers)
    {
        // Type 1 makes the holder a note-on first, so that isNoteOn() can show whether the later
        // setType(Globals.H) changed the type. In the same way fill(5) gives each slot a known
        // value before the outside numbers arrive.
        const auto error = runWith (h, "var m = Engine.createMessageHolder(); m.setType(1);"
                                       "m.setNoteNumber(Globals.H); m.setVelocity(Globals.H); m.setChannel(Globals.H);"
                                       "m.setGain(Globals.H); m.setTimestamp(Globals.H); m.setStartOffset(Globals.H);"
                                       "m.setControllerValue(Globals.H); m.setType(Globals.H);"
                                       "var l = Engine.createMidiList(); l.fill(5); l.fill(Globals.H); l.setValue(Globals.H, 7);"
                                       "l.setRange(Globals.H, Globals.H, 9); l.setValue(3, Globals.H);"
                                       "Globals.r = [m.getNoteNumber(), m.getChannel(), m.getGain(), m.getTimestamp(), m.isNoteOn(),"
                                       " l.getValue(Globals.H), l.getValue(3), l.getNumSetValues(), l.getIndex(Globals.H),"
                                       " l.getValueAmount(Globals.H)];");
        ASSERT_EQ (error, "") << h.name;

        // Note number, channel, gain and timestamp are read back against their ranges. Velocity,
        // start offset and controller value are set too, but need only raise no error.
        EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (intAt (0), 127)) << h.name;
        EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (intAt (1), 255)) << h.name;
        EXPECT_TRUE (intAt (2) >= -100 && intAt (2) <= 36) << h.name;
        EXPECT_GE (intAt (3), 0) << h.name;
        EXPECT_TRUE ((bool) global ("r")[4]) << h.name << ": a type that is no type leaves it";

        // No slot has such an index, and a value that is no number is never written.
        EXPECT_EQ (intAt (5), -1) << h.name;
        // A finite one is clamped into the int range; the range call then
        // writes only the last slot for a huge start.
        const auto finite = std::isfinite (h.value);
        EXPECT_EQ (intAt (6), finite ? clampedInt (h.value) : 5) << h.name;
        // An unset slot reads as -1 and isn't counted. After fill(5) each of the 128 slots keeps a
        // 5 or takes a clamped number, so the count stays full.
        EXPECT_EQ (intAt (7), 128) << h.name;
        EXPECT_EQ (intAt (8), finite ? 0 : -1) << h.name;
        // With 2147483648, fill() puts 2147483647 in 128 slots, setRange() turns slot 127 into 9
        // and slot 3 is written again with 2147483647: 127 matches, the first at index 0. A huge
        // negative start changes no slot, so 128 match. NaN was never written, so it has no match
        // and getIndex() gives -1.
        EXPECT_EQ (intAt (9), finite ? (h.value > 0 ? 127 : 128) : 0) << h.name;
    }
}

TEST_F (OutsideNumbers, ModuleHandlesLeaveAttributesForNumbersThatAreNone)
{
    for (const auto& h : hostileNumbers)
    {
        // The module's values outlast a run, so they are put back to 0.25 before each number.
        seven->values.fill (0.25f);
        const auto error = runWith (h, "var fx = Synth.getEffect(\"Seven\");"
                                       "fx.setAttribute(1, Globals.H); fx.setAttribute(Globals.H, 0.5);"
                                       "Globals.r = [fx.getAttribute(Globals.H), fx.getAttributeId(Globals.H)];");
        ASSERT_EQ (error, "") << h.name;

        // The limit is applied in double, before the cast, because casting a double beyond the
        // float range is undefined. 1e300 becomes the largest float; 2147483648 is within the
        // limit and fits a float exactly.
        constexpr auto top = (double) std::numeric_limits<float>::max();
        const auto expected = std::isfinite (h.value) ? (float) juce::jlimit (-top, top, h.value) : 0.25f;
        EXPECT_EQ (seven->values[1], expected) << h.name;

        // The 0.5 sent to attribute Globals.H would show up here if the outside index had been
        // turned into a real one.
        for (int i : { 0, 2, 3, 4, 5, 6 })
            EXPECT_EQ (seven->values[(size_t) i], 0.25f) << h.name << " attribute " << i;

        // Reading an attribute that doesn't exist gives 0. The result of getAttributeId() isn't
        // compared; the call need only raise no error.
        EXPECT_EQ (doubleAt (0), 0.0) << h.name;
    }
}

TEST_F (OutsideNumbers, SizesThatWouldTakeGigabytesAreRefusedWithAnError)
{
    struct Case
    {
        const char* code;
        const char* error; // for a huge positive number; every other one runs
    };

    const Case cases[] = {
        { "var f = Engine.createFixObjectFactory({x: 0, g: 0.5}); Globals.r = [f.createArray(Globals.H), f.createStack(Globals.H)];",
          "Can't create more than 1048576 objects" },
        { "var m = core.createModule(\"sine\"); m.prepareToPlay(44100, Globals.H);",
          "sine: prepareToPlay takes a sample rate up to 1536000 and a block size up to 65536" },
        { "var m = core.createModule(\"sine\"); m.prepareToPlay(Globals.H, 512);",
          "sine: prepareToPlay takes a sample rate up to 1536000 and a block size up to 65536" },
        { "var p = Engine.createAndRegisterSliderPackData(0); p.setNumSliders(Globals.H); Globals.r = [p.getNumSliders()];",
          "Can't make more than 65536 sliders" },
        { "var b = Engine.createAndRegisterRingBuffer(0); Globals.r = [b.getResizedBuffer(Globals.H, Globals.H)];",
          "Can't make more than 4194304 samples" },
        { "var f = Engine.createFFT(); f.prepare(Globals.H, Globals.H);", "The FFT size can't be above 65536" },
    };

    for (const auto& c : cases)
    {
        for (const auto& h : hostileNumbers)
        {
            const auto error = runWith (h, c.code);

            // Only a finite huge positive number is refused. The message is searched for inside
            // the error, so any text around it doesn't matter.
            if (isHugePositive (h.value))
                EXPECT_TRUE (error.contains (c.error)) << c.code << " with " << h.name << ": " << error;
            else
                EXPECT_EQ (error, "") << c.code << " with " << h.name;
        }
    }

    // The smallest input of the fault once seen: refused, nothing prepared.
    const auto error = runWith (hostileNumbers[0], "var m = core.createModule(\"sine\"); m.prepareToPlay(44100, -2147483649);"
                                                   "m.processBlock([Globals.L]);");
    // The number is a literal in this script, so hostileNumbers[0] merely fills the argument.
    // prepareToPlay() itself raises no error for the negative size; processBlock() then reports
    // that nothing was prepared.
    EXPECT_TRUE (error.contains ("sine: prepareToPlay must be called before processing buffers.")) << error;

    EXPECT_EQ (runWith (hostileNumbers[0], "const var p = Engine.createAndRegisterSliderPackData(0); p.setNumSliders(-2147483649);"
                                           "Globals.r = [p.getNumSliders()];"),
               "");
    EXPECT_EQ (intAt (0), 16) << "the pack keeps its sliders";
}

TEST_F (OutsideNumbers, ObjectsStoreNumbersInTheirOwnRange)
{
    struct Case
    {
        const char* code;
        // Gets the number that was used and the script's r. It is called only after the script ran
        // without an error, so it may index r at once.
        std::function<void (const Hostile&, const juce::var&)> check;
    };

    const Case cases[] = {
        { "var f = Engine.createFixObjectFactory({x: 0, g: 0.5}); var o = f.create(); o.x = Globals.H; o.g = Globals.H;"
          "Globals.r = [o.x, o.g];",
          [] (const Hostile& h, const juce::var& r)
          {
              EXPECT_TRUE (std::isfinite ((double) r[1])) << h.name;
              // x was declared with the whole number 0 and takes the number as an int: 2147483648
              // ends as 2147483647, while NaN and the infinities give 0.
              EXPECT_EQ ((int) r[0], std::isfinite (h.value) ? clampedInt (h.value) : 0) << h.name;
          } },
        { "var s = Engine.createUnorderedStack(); s.insert(1); s.insert(Globals.H); s.removeElement(Globals.H);"
          "Globals.r = [s.size(), s.contains(1)];",
          [] (const Hostile& h, const juce::var& r)
          {
              // Both inserts count, even that of NaN, and removeElement(Globals.H) takes nothing
              // out although the same number was just inserted.
              EXPECT_EQ ((int) r[0], 2) << h.name;
              EXPECT_TRUE ((bool) r[1]) << h.name;
          } },
        { "var c = Engine.getGlobalRoutingManager().getCable(\"c\"); c.setValue(0.25); c.setValue(Globals.H);"
          "c.setRange(Globals.H, 1); Globals.r = [c.getValue(), c.getValueNormalised()];",
          [] (const Hostile& h, const juce::var& r)
          {
              EXPECT_TRUE (std::isfinite ((double) r[0])) << h.name;
              EXPECT_TRUE (std::isfinite ((double) r[1])) << h.name;

              if (! std::isfinite (h.value))
              {
                  // Neither setValue() nor setRange() lets such a number through, so the 0.25 set
                  // just before is still there. For finite numbers only a finite result is
                  // required.
                  EXPECT_EQ ((double) r[1], 0.25) << h.name;
              }
          } },
        { "var t = Engine.createBackgroundTask(\"t\"); t.setProgress(0.5); t.setProgress(Globals.H); t.setTimeOut(Globals.H);"
          "Globals.r = [t.getProgress()];",
          [] (const Hostile& h, const juce::var& r)
          {
              const auto p = (double) r[0];
              // A NaN would fail both comparisons, so this rules it out as well.
              EXPECT_TRUE (p >= 0.0 && p <= 1.0) << h.name;

              if (! std::isfinite (h.value))
              {
                  // Infinity is ignored like NaN and not clamped to 1.
                  EXPECT_EQ (p, 0.5) << h.name;
              }
          } },
        { "var m = core.createModule(\"sine\"); m.setParameter(Globals.H, 1); m.setParameter(0, Globals.H);"
          "Globals.r = [m.getParameter(Globals.H), m.getInfo()];",
          [] (const Hostile& h, const juce::var& r)
          {
              EXPECT_FALSE (r[1].toString().containsIgnoreCase ("nan")) << h.name << ": " << r[1].toString();
          } },
        { "const var l = Engine.createMidiList(); const var h = Globals.H; l[3] = h; Globals.r = [l[3], l.getNumSetValues()];",
          [] (const Hostile& h, const juce::var& r)
          {
              // A value that is no number is not written.
              EXPECT_EQ ((int) r[0], std::isfinite (h.value) ? clampedInt (h.value) : -1) << h.name;
              // Writing by index follows the same rule as setValue(): in a new list one finite
              // write gives a count of 1, a refused one leaves 0.
              EXPECT_EQ ((int) r[1], std::isfinite (h.value) ? 1 : 0) << h.name;
          } },
        { "var e = Synth.getEffect(Globals.H); var m = Synth.getModulator(Globals.H); var c = Synth.getChildSynth(Globals.H);"
          "Globals.r = [Synth.getAllEffects(Globals.H).length, Synth.getEffect(\"Seven\").getAttributeIndex(Globals.H)];",
          [] (const Hostile& h, const juce::var& r)
          {
              // A number as a name names nothing.
              EXPECT_EQ ((int) r[0], 0) << h.name;
              // The handles in e, m and c aren't looked at; those lookups need only raise no
              // error.
              EXPECT_EQ ((int) r[1], -1) << h.name;
          } },
        { "var p = Engine.createAndRegisterSliderPackData(0); p.setValue(Globals.H, 1); p.setValue(0, Globals.H);"
          "p.setRange(Globals.H, 1, 0.1); Globals.r = [p.getValue(0), p.getValue(Globals.H), p.getNumSliders()];",
          [] (const Hostile& h, const juce::var& r)
          {
              EXPECT_TRUE (std::isfinite ((double) r[0])) << h.name;
              // An index without a slider reads as 0, and the write to it adds no slider.
              EXPECT_EQ ((double) r[1], 0.0) << h.name;
              EXPECT_EQ ((int) r[2], 16) << h.name;
          } },
    };

    for (const auto& c : cases)
    {
        for (const auto& h : hostileNumbers)
        {
            const auto error = runWith (h, c.code);
            // Ends the whole test at the first script error, since the check below would index an
            // r that was never set.
            ASSERT_EQ (error, "") << c.code << " with " << h.name;
            c.check (h, global ("r"));
        }
    }
}

} // namespace taiv::test
