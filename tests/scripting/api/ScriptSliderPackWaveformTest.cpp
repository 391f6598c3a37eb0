/*
 * Checks the slider pack and the audio waveform, two script components that show either data of
 * their own or that of a connected module. The fixtures build a script with one such component and
 * keep a raw pointer to the data it shows. Asynchronous edits of a pack wait in its updater until
 * deliver() passes them on, and the script's control callback then leaves its traces in
 * Globals.calls and Globals.last. A test that counts calls therefore has to deliver what is
 * pending before it sets the counter back to 0. Saved trees, rebuilds and recompiles may replace
 * the component or its data, so pack() and waveform() are asked again after them.
 */
#include "modules/ModulatorSynthChain.h"
#include "sampler/ModulatorSampler.h"
#include "tests/scripting/api/ComplexDataFixture.h"

#include <cmath>

namespace taiv::test
{
namespace
{

// Copies the current values, so the result doesn't follow later edits of the pack. The data must
// not be null.
juce::Array<float> valuesOf (SliderPackData* data)
{
    juce::Array<float> values;

    for (int i = 0; i < data->getNumSliders(); ++i)
        values.add (data->getValue (i));

    return values;
}

juce::var numbers (std::initializer_list<double> list)
{
    juce::Array<juce::var> values;

    for (auto v : list)
        values.add (v);

    return values;
}

struct PackFixture : public ComplexDataFixture
{
    // The extra script text runs inside onInit, after the pack was added. A failing ASSERT leaves
    // this helper but not the test that called it, which would go on with a null pointer.
    void buildPack (const juce::String& extra = {})
    {
        build ("const p = Content.addSliderPack(\"P\", 3, 4);\n" + extra);
        data = pack()->getShownPack();
        ASSERT_NE (data, nullptr);
    }

    /** What the pooled tick would deliver. */
    void deliver() { data->getUpdater().deliverPendingEvent(); }

    // Not owned: this is the pack that was shown when buildPack() ended. After a rebuild, a
    // restore or the removal of the module, tests ask getShownPack() instead.
    SliderPackData* data = nullptr;
};

//==============================================================================
TEST_F (PackFixture, ANewPackHasSixteenSlidersFromZeroToOne)
{
    // The script copies the counter itself right after p.changed(), so a callback that runs once
    // onInit is over can't blur the check.
    buildPack ("Globals.r = [p.get(\"sliderAmount\"), p.get(\"stepSize\"), p.get(\"flashActive\"), "
               "p.get(\"showValueOverlay\"), p.get(\"SliderPackIndex\"), p.get(\"mouseUpCallback\"), p.getWidth(), "
               "p.getHeight(), p.get(\"bgColour\"), p.get(\"itemColour\"), p.get(\"itemColour2\"), p.get(\"textColour\"), "
               "p.getNumSliders()];\np.changed();\nGlobals.callsInInit = Globals.calls;");
    EXPECT_EQ ((int) global ("callsInInit"), 0) << "no callback while onInit runs";

    EXPECT_EQ (pack()->getObjectName().toString(), "ScriptSliderPack");
    // Colours print as decimal ARGB numbers: 2013265919 is 0x77FFFFFF and 872415231 is 0x33FFFFFF.
    EXPECT_EQ (globalJson ("r"), "[16, 0.01, true, true, 0, false, 200, 100, 0, 2013265919, 2013265919, 872415231, 16]");
    EXPECT_EQ (data->getNumSliders(), 16);
    EXPECT_EQ (data->getRange(), juce::Range<double> (0.0, 1.0));
    EXPECT_DOUBLE_EQ (data->getStepSize(), 0.01);
    EXPECT_EQ (pack()->getIndexPropertyIndex(), 31);
    EXPECT_EQ (pack()->getPropertyIds()[31].toString(), "SliderPackIndex");
    EXPECT_EQ (pack()->getOptionsForProperty ("stepSize"), juce::StringArray ({ "0.01", "0.1", "1.0" }));

    // The second argument of functionNames() is the number of parameters. Comparing the end of the
    // list checks the pack's own methods and their order, and leaves open what is listed before
    // them.
    EXPECT_TRUE (functionNames (*pack(), 0).endsWith ("getNumSliders getDataAsBuffer"));
    EXPECT_TRUE (functionNames (*pack(), 1).endsWith ("getSliderValueAt setAllValues referToData setWidthArray "
                                                      "registerAtParent setAllValueChangeCausesCallback"));
    EXPECT_TRUE (functionNames (*pack(), 2).endsWith ("setSliderAtIndex"));

    for (auto* hidden : { "macroControl", "parameterId", "linkedTo", "isMetaParameter", "isPluginParameter",
                          "pluginParameterName", "automationID" })
        EXPECT_TRUE (pack()->isPropertyDeactivated (hidden)) << hidden;

    // "min" has to stay active, as it sets the lower end of the pack's range.
    EXPECT_FALSE (pack()->isPropertyDeactivated ("min"));
}

TEST_F (PackFixture, SetValueTakesArraysAndBuffersOnly)
{
    buildPack();

    // setValue() takes over the length too: three numbers turn 16 sliders into 3. The NaN arrives
    // as 0.
    pack()->setValue (numbers ({ 0.5, 1.0, std::nan ("") }));
    EXPECT_EQ (valuesOf (data), (juce::Array<float> { 0.5f, 1.0f, 0.0f }));
    EXPECT_EQ (pack()->getNumSliders(), 3);

    // A plain number is reported and changes neither the values nor the count.
    pack()->setValue (5);
    EXPECT_EQ (reports.getReports(), juce::StringArray ("You must call setValue() with an array or Buffer for Slider Packs"));
    EXPECT_EQ (valuesOf (data), (juce::Array<float> { 0.5f, 1.0f, 0.0f }));

    // getValue is the pack's buffer itself, as is getDataAsBuffer.
    auto* buffer = juce::VariantBuffer::fromVar (pack()->getValue());
    ASSERT_NE (buffer, nullptr);
    // The pointers are compared, not the contents, because a copy with equal values would pass a
    // plain comparison and still break the write below.
    EXPECT_EQ (buffer, data->getDataArray().get());
    EXPECT_EQ (juce::VariantBuffer::fromVar (callMethod (*pack(), "getDataAsBuffer")), buffer);

    // Writing into it changes the sliders.
    buffer->setSample (1, 0.25f);
    EXPECT_FLOAT_EQ (data->getValue (1), 0.25f);

    // A Buffer is shared, not copied.
    juce::VariantBuffer::BufferPtr shared (new juce::VariantBuffer (4));
    pack()->setValue (juce::var (shared.get()));
    // From here the pack and the test hold the same buffer object, whereas setAllValues() copies a
    // Buffer's samples, as the next test shows.
    EXPECT_EQ (data->getDataArray(), shared);

    deliver();
    EXPECT_EQ (calls(), 0) << "a new buffer sends no event";
}

TEST_F (PackFixture, SetAllValuesRunsTheCallbackOnceWithMinusOne)
{
    buildPack();
    pack()->setAllValues (0.3);
    deliver();
    ASSERT_EQ (calls(), 1);
    reports.clear();
    // The first round shows that one setAllValues() leads to one callback. The counter goes back
    // to 0 so that the cases start clean.
    mc.getGlobalVariableObject()->setProperty ("calls", 0);

    // "expectedHead" holds the first four sliders; slider 15 is checked on its own.
    struct Case { juce::var value; juce::Array<float> expectedHead; };
    // An array writes as many sliders as it has entries and leaves the rest: two entries over a
    // pack of 0.3 give 0.1, 0.2, 0.3, 0.3. A single number fills all 16.
    const Case cases[] = {
        { numbers ({ 0.1, 0.2 }), { 0.1f, 0.2f, 0.3f, 0.3f } },
        { 0.5, { 0.5f, 0.5f, 0.5f, 0.5f } },
        { numbers ({ 0.7, 0.8, 0.9, 1.0, 0.6 }), { 0.7f, 0.8f, 0.9f, 1.0f } },
    };

    for (const auto& c : cases)
    {
        // Each case starts from 0.3 everywhere. This event is delivered before the counter is
        // cleared, otherwise it would still be pending when the case itself is measured.
        pack()->setAllValues (0.3);
        deliver();
        mc.getGlobalVariableObject()->setProperty ("calls", 0);

        pack()->setAllValues (c.value);
        // The qualified call skips the pack's own getValue(), which returns the buffer, and reads
        // the value kept in the base class: the index of the last changed slider, or -1 for all of
        // them.
        EXPECT_EQ ((int) pack()->ScriptComponent::getValue(), -1);
        EXPECT_EQ (calls(), 0) << "asynchronous";

        deliver();
        EXPECT_EQ (calls(), 1);
        EXPECT_EQ ((int) global ("last"), -1);

        auto values = valuesOf (data);
        values.removeRange (4, values.size());
        EXPECT_EQ (values, c.expectedHead);
        // No array in the cases reaches slider 15, so it keeps 0.3 there. The single number sets
        // it to 0.5.
        EXPECT_FLOAT_EQ (data->getValue (15), c.value.isArray() ? 0.3f : 0.5f);
    }

    // A Buffer, as far as it reaches.
    juce::VariantBuffer::BufferPtr b (new juce::VariantBuffer (2));
    b->setSample (0, 0.9f);
    b->setSample (1, 0.8f);
    pack()->setAllValues (juce::var (b.get()));
    EXPECT_FLOAT_EQ (data->getValue (1), 0.8f);
    EXPECT_NE (data->getDataArray(), b) << "copied into the pack";

    // Without the all-values flag only the display hears of it.
    deliver();
    mc.getGlobalVariableObject()->setProperty ("calls", 0);
    callMethod (*pack(), "setAllValueChangeCausesCallback", { false });
    pack()->setAllValues (0.5);
    // The type is looked at while the event is still pending. It is a display event, which is why
    // deliver() then runs no callback although the values did change.
    EXPECT_EQ (data->getUpdater().getPendingEvent(), ComplexDataUIUpdaterBase::EventType::DisplayValue);
    deliver();
    EXPECT_EQ (calls(), 0);
    EXPECT_FLOAT_EQ (data->getValue (7), 0.5f);
    EXPECT_TRUE (reports.getReports().isEmpty());
}

TEST_F (PackFixture, SingleSlidersAndEditsOfThePack)
{
    buildPack();

    // setSliderAtIndex() stores the value and leaves the index in the base value, but sends
    // nothing that would reach the control callback.
    callMethod (*pack(), "setSliderAtIndex", { 3, 0.7 });
    EXPECT_FLOAT_EQ (data->getValue (3), 0.7f);
    EXPECT_EQ ((int) pack()->ScriptComponent::getValue(), 3);
    deliver();
    EXPECT_EQ (calls(), 0) << "never a callback";

    // The pack stores floats, so the expected number takes the same way: 0.7f widened to double is
    // not equal to the double 0.7.
    EXPECT_TRUE (sameValue (callMethod (*pack(), "getSliderValueAt", { 3 }), (double) 0.7f));
    EXPECT_EQ (data->getDisplayedIndex(), 3);
    // Index 40 is past the 16 sliders and reads as 0.0.
    EXPECT_TRUE (sameValue (callMethod (*pack(), "getSliderValueAt", { 40 }), 0.0));
    EXPECT_TRUE (sameValue (callMethod (*pack(), "getNumSliders"), 16));

    // An edit with notification (as the editor makes it) runs the callback with its index.
    data->setValue (5, 0.4f, juce::sendNotificationAsync);
    deliver();
    EXPECT_EQ (calls(), 1);
    EXPECT_EQ ((int) global ("last"), 5);
    EXPECT_EQ ((int) pack()->ScriptComponent::getValue(), 5);

    // Synchronous edits call back at once.
    data->setValue (2, 0.1f, juce::sendNotificationSync);
    // No deliver() in between: the synchronous edit has already raised the counter from 1 to 2
    // when setValue() returns.
    EXPECT_EQ (calls(), 2);
    EXPECT_EQ ((int) global ("last"), 2);
}

TEST_F (PackFixture, PropertiesShapeThePack)
{
    buildPack();
    data->setValue (1, 0.6f, juce::dontSendNotification);

    // Shrinking from 16 to 8 keeps the values of the sliders that remain.
    pack()->setScriptObjectPropertyWithChangeMessage ("sliderAmount", 8);
    EXPECT_EQ (data->getNumSliders(), 8);
    EXPECT_FLOAT_EQ (data->getValue (1), 0.6f) << "kept";

    // Refused amounts leave the 8 sliders alone instead of being moved to the nearest valid count.
    // 1.0e12 doesn't fit into an int, so it has to be judged before any conversion to one.
    for (auto amount : { juce::var (0), juce::var (-4), juce::var (1.0e12), juce::var (65537) })
    {
        pack()->setScriptObjectPropertyWithChangeMessage ("sliderAmount", amount);
        EXPECT_EQ (data->getNumSliders(), 8) << amount.toString();
    }

    // A min above the max drags the end along, which gives the empty range 2 to 2.
    pack()->setScriptObjectPropertyWithChangeMessage ("min", 2.0);
    EXPECT_EQ (data->getRange(), juce::Range<double> (2.0, 2.0)) << "min 2 on a pack with max 1";

    // The end is held at the start: max 1 with min 2 still gives 2 to 2.
    pack()->setScriptObjectPropertyWithChangeMessage ("max", 1.0);
    EXPECT_EQ (data->getRange(), juce::Range<double> (2.0, 2.0)) << "the end never below the start";

    pack()->setScriptObjectPropertyWithChangeMessage ("min", -1.0);
    pack()->setScriptObjectPropertyWithChangeMessage ("max", 4.0);
    pack()->setScriptObjectPropertyWithChangeMessage ("stepSize", 0.5);
    EXPECT_EQ (data->getRange(), juce::Range<double> (-1.0, 4.0));
    EXPECT_DOUBLE_EQ (data->getStepSize(), 0.5);

    pack()->setScriptObjectPropertyWithChangeMessage ("flashActive", false);
    pack()->setScriptObjectPropertyWithChangeMessage ("showValueOverlay", false);
    EXPECT_FALSE (data->isFlashActive());
    EXPECT_FALSE (data->isValueOverlayShown());

    pack()->setScriptObjectPropertyWithChangeMessage ("parameterId", "Gain");
    // A deactivated property is not written to the tree, so it can't come back with a rebuild
    // either.
    EXPECT_FALSE (pack()->getPropertyTree().hasProperty ("parameterId"));

    // A rebuilt pack takes its stored properties again.
    content().rebuildComponentsFromPropertyTree();
    // The rebuilt component is asked for its data, since the pointer from buildPack() may belong
    // to the one it replaced.
    auto* rebuilt = pack()->getShownPack();
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_EQ (rebuilt->getNumSliders(), 8);
    EXPECT_EQ (rebuilt->getRange(), juce::Range<double> (-1.0, 4.0));
    EXPECT_FALSE (rebuilt->isFlashActive());
}

TEST_F (PackFixture, ModulePacksByIndexAndNothingWhenTheModuleIsGone)
{
    // Once "processorId" names the module, the index picks one of its packs. The component then
    // shows the module's own object, not a copy.
    buildPack ("p.set(\"processorId\", \"Data\");\np.set(\"SliderPackIndex\", 1);");
    EXPECT_EQ (pack()->getShownPack(), module->getSliderPack (1));

    module->getSliderPack (1)->setValue (0, 0.2f, juce::sendNotificationAsync);
    module->getSliderPack (1)->getUpdater().deliverPendingEvent();
    EXPECT_EQ (calls(), 1) << "the module's pack edits reach the script";

    removeModule();
    // With the module gone, reading gives neutral results: undefined for the buffer, 0 for the
    // count and 0.0 for a slider.
    EXPECT_TRUE (pack()->getValue().isUndefined());
    EXPECT_TRUE (callMethod (*pack(), "getDataAsBuffer").isUndefined());
    EXPECT_TRUE (sameValue (callMethod (*pack(), "getNumSliders"), 0));
    EXPECT_TRUE (sameValue (callMethod (*pack(), "getSliderValueAt", { 0 }), 0.0));
    // These calls have no result to compare. They only have to return although there is no pack to
    // write to.
    pack()->setAllValues (0.5);
    pack()->setSliderAtIndex (0, 0.5);
    pack()->resetValueToDefault();
}

TEST_F (PackFixture, TheWidthArrayIsStoredAndAnnounced)
{
    buildPack();

    juce::Array<juce::var> seventeen;

    // Sixteen sliders have 17 edges, so an array of 17 entries is accepted without a report.
    for (int i = 0; i < 17; ++i)
        seventeen.add (i);

    callMethod (*pack(), "setWidthArray", { juce::var (seventeen) });
    EXPECT_EQ (pack()->getWidthArray().size(), 17);
    EXPECT_TRUE (reports.getReports().isEmpty());

    // Five entries don't fit 16 sliders. That is reported, but the array is kept, so
    // getWidthArray() can return a length that doesn't match the pack.
    callMethod (*pack(), "setWidthArray", { numbers ({ 0, 1, 2, 3, 4 }) });
    EXPECT_EQ (pack()->getWidthArray().size(), 5) << "stored all the same";
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Width array length must be numSliders + 1"));

    // A value that is no array is reported as well, but not stored: the five entries from before
    // stay. The reports have added up to 2.
    callMethod (*pack(), "setWidthArray", { 3 });
    EXPECT_EQ (pack()->getWidthArray().size(), 5);
    EXPECT_EQ (reports.getReports().size(), 2);
}

TEST_F (PackFixture, ThePackTravelsAsDataAndResetsToItsDefault)
{
    buildPack ("p.set(\"defaultValue\", 0.25);");
    pack()->setValue (numbers ({ 0.1, 0.2, 0.3 }));
    const auto saved = content().exportAsValueTree();

    // One value leaves a pack of one slider, so the restore has to bring back the count of 3 as
    // well as the numbers.
    pack()->setValue (numbers ({ 1.0 }));
    content().restoreFromValueTree (saved);
    EXPECT_EQ (valuesOf (pack()->getShownPack()), (juce::Array<float> { 0.1f, 0.2f, 0.3f }));

    // The reset fills the sliders the pack has now, 3 of them, and doesn't go back to the 16 of a
    // new pack.
    pack()->resetValueToDefault();
    EXPECT_EQ (valuesOf (pack()->getShownPack()), (juce::Array<float> { 0.25f, 0.25f, 0.25f }));

    // A NaN default must not reach the sliders, so the reset writes 0.
    pack()->setScriptObjectPropertyWithChangeMessage ("defaultValue", std::nan (""));
    pack()->resetValueToDefault();
    EXPECT_EQ (valuesOf (pack()->getShownPack()), (juce::Array<float> { 0.0f, 0.0f, 0.0f }));
}

// A recompile puts back the values the interface had before it, through the
// pack's own data: it once reported that setValue wants an array on every
// recompile (the restore set the pack as an attribute, to 0), and the data
// went back to the count before the compile while "sliderAmount" kept the
// script's new one.
TEST_F (PackFixture, ARecompileKeepsTheValuesInTheScriptsCountOfSliders)
{
    // The script clears the counter in its first line, so after every compile calls() covers that
    // compile alone.
    auto codeWith = [] (int numSliders)
    {
        return "Globals.calls = 0;\nconst p = Content.addSliderPack(\"P\", 3, 4);\np.set(\"sliderAmount\", "
               + juce::String (numSliders) + ");\n";
    };

    build (codeWith (16));
    // Slider 3 exists for every count used below. Slider 15 is the last of 16 and shows whether
    // the tail survives.
    pack()->getShownPack()->setValue (3, 0.25f);
    pack()->getShownPack()->setValue (15, 0.75f);

    // The count stays, grows, shrinks and stays again. 32 comes before 8 because the step to 8
    // drops slider 15, whose 0.75 could not be checked afterwards.
    for (const int numSliders : { 16, 32, 8, 8 })
    {
        reports.clear();
        const auto r = compileWith (codeWith (numSliders));
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
        // This local pointer hides the fixture's member, which stays null here because the test
        // calls build() and not buildPack().
        auto* data = pack()->getShownPack();

        EXPECT_EQ (reports.getReports().joinIntoString (" | "), "") << numSliders;
        EXPECT_EQ (data->getNumSliders(), numSliders);
        EXPECT_EQ ((int) pack()->getScriptObjectProperty ("sliderAmount"), numSliders);
        EXPECT_FLOAT_EQ (data->getValue (3), 0.25f) << numSliders;

        if (numSliders > 15)
            EXPECT_FLOAT_EQ (data->getValue (15), 0.75f) << numSliders;

        EXPECT_EQ (calls(), 1) << "the control callback with the pack, as every restore runs it";
        EXPECT_EQ (valuesOf (data).size(), numSliders);
    }
}

// The module's saved state gives a pack made anew its values when onInit adds
// it, through its data, instead of handing it the saved text as a value (which
// reported that setValue wants an array on every restore).
TEST_F (PackFixture, AStateRestoreGivesANewPackItsValuesWithoutAReport)
{
    buildPack ("p.set(\"sliderAmount\", 32);\n");
    data->setValue (3, 0.25f);
    data->setValue (31, 0.75f);
    // The state is taken while the pack has 32 sliders, twice the count of a new one, so slider 31
    // shows whether the count came back with the values.
    const auto state = processor->exportAsValueTree();

    reports.clear();
    // An empty property tree takes the pack out of the content, which forces the restore below to
    // make a new one.
    processor->getScriptingContent()->setPropertyTree (juce::ValueTree ("ContentProperties"), false);
    processor->restoreFromValueTree (state);
    // Lets queued messages run before the results are read.
    pumpMessages();

    auto* restored = pack()->getShownPack();
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (reports.getReports().joinIntoString (" | "), "");
    EXPECT_EQ (restored->getNumSliders(), 32);
    EXPECT_FLOAT_EQ (restored->getValue (3), 0.25f);
    EXPECT_FLOAT_EQ (restored->getValue (31), 0.75f);
}

// onInit sees the values the pack had before the compile as soon as it gives
// the pack its count: the restore when the pack is added must not cut the
// saved values to the count a pack has before the script set it.
TEST_F (PackFixture, OnInitReadsTheRestoredValuesOfTheCountItGivesThePack)
{
    const juce::String code = "const p = Content.addSliderPack(\"P\", 3, 4);\np.set(\"sliderAmount\", 32);\n"
                              "Globals.r = [p.getSliderValueAt(3), p.getSliderValueAt(31)];\n";
    build (code);
    pack()->getShownPack()->setValue (3, 0.25f);
    pack()->getShownPack()->setValue (31, 0.75f);

    // The added first line starts the counter at 0. The rest is the same script, which now runs
    // with values to restore.
    const auto r = compileWith ("Globals.calls = 0;\n" + code);
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    // Slider 31 is the telling one: if the saved values had been cut to the 16 of a new pack, it
    // could not read 0.75 here. Both numbers are exact as floats, so they print without rounding
    // digits.
    EXPECT_EQ (globalJson ("r"), "[0.25, 0.75]") << "what onInit read on the recompile";
    EXPECT_FLOAT_EQ (pack()->getShownPack()->getValue (31), 0.75f) << "after the compile";
}

//==============================================================================
/** Serves a buffer of the requested length for references like "{LEN}3000". */
struct LengthProvider : public MultiChannelAudioBuffer::DataProvider
{
    // The number behind the prefix is the length, so "{LEN}3000" gives one channel of 3000 silent
    // samples. Any other text gives null, which means not found.
    MultiChannelAudioBuffer::SampleReference::Ptr loadFile (const juce::String& ref) override
    {
        if (! ref.startsWith ("{LEN}"))
            return nullptr;

        MultiChannelAudioBuffer::SampleReference::Ptr r = new MultiChannelAudioBuffer::SampleReference();
        r->reference = ref;
        r->buffer.setSize (1, ref.fromFirstOccurrenceOf ("{LEN}", false, false).getIntValue());
        // setSize() doesn't promise zeroed samples, so they are cleared here.
        r->buffer.clear();
        r->sampleRate = 44100.0;
        return r;
    }
};

struct WaveformFixture : public ComplexDataFixture
{
    // The provider is set after the build, so a reference loaded by onInit itself would not go
    // through it.
    void buildWaveform (const juce::String& extra = {})
    {
        build ("const w = Content.addAudioWaveform(\"W\", 0, 0);\n" + extra);
        buffer = waveform()->getShownBuffer();
        ASSERT_NE (buffer, nullptr);
        buffer->setProvider (new LengthProvider());
    }

    // Builds the node a saved interface would hold for the waveform. The given properties are
    // written last, so they can also replace the four set here.
    juce::ValueTree control (std::initializer_list<std::pair<const char*, juce::var>> properties) const
    {
        juce::ValueTree v ("Control");
        v.setProperty ("type", "ScriptAudioWaveform", nullptr);
        v.setProperty ("id", "W", nullptr);
        v.setProperty ("value", 0, nullptr);

        for (const auto& [name, value] : properties)
            v.setProperty (name, value, nullptr);

        return v;
    }

    MultiChannelAudioBuffer* buffer = nullptr;
};

TEST_F (WaveformFixture, ANewWaveformShowsItsOwnEmptyBuffer)
{
    buildWaveform ("Globals.r = [w.getRangeStart(), w.getRangeEnd(), w.get(\"sampleIndex\"), w.get(\"itemColour3\"), "
                   "w.get(\"opaque\"), w.get(\"showLines\"), w.get(\"showFileName\"), w.get(\"enableRange\"), "
                   "w.getWidth(), w.getHeight()];");

    EXPECT_EQ (waveform()->getObjectName().toString(), "ScriptAudioWaveform");
    EXPECT_EQ (globalJson ("r"), "[0, 0, -1, 587202559, true, false, true, true, 200, 100]");
    EXPECT_EQ (buffer, waveform()->getOwnData());
    // The comparison is made in 64 bits, because a colour such as 0xFF555555 is larger than the
    // largest 32-bit int and would turn negative.
    EXPECT_EQ ((juce::int64) waveform()->getScriptObjectProperty ("bgColour"), (juce::int64) 0xFF555555);
    EXPECT_EQ ((juce::int64) waveform()->getScriptObjectProperty ("itemColour"), (juce::int64) 0xA2181818);
    EXPECT_EQ ((juce::int64) waveform()->getScriptObjectProperty ("itemColour2"), (juce::int64) 0xFFCCCCCC);
    EXPECT_EQ (waveform()->getIndexPropertyIndex(), 31);
    // Cuts off the list up to "sendRepaintMessage", so what remains are the waveform's own methods
    // without parameters.
    EXPECT_EQ (functionNames (*waveform(), 0).fromLastOccurrenceOf ("sendRepaintMessage ", false, false),
               "getRangeStart getRangeEnd");

    // Unlike the slider pack, the waveform hides "min" and "max" too.
    for (auto* hidden : { "text", "min", "max", "defaultValue", "macroControl", "parameterId", "automationID" })
        EXPECT_TRUE (waveform()->isPropertyDeactivated (hidden)) << hidden;
}

TEST_F (WaveformFixture, RestoreReadsDataOrAnOlderFileNameAndTheRange)
{
    buildWaveform();

    struct Case
    {
        // The list's backing array lives as long as the case because Case is a plain aggregate.
        // With a constructor added, it would end with the initialisation and the loop would read
        // dead memory.
        std::initializer_list<std::pair<const char*, juce::var>> properties;
        const char* reference;
        juce::Range<int> range;
    };

    // "data" wins over "fileName" when both are there. The range is held within the length and its
    // end is not below its start: 300 to 100 gives 300 to 300, and -50 to 99999 gives 0 to 2000.
    // 1.0e30 stops at 2000, and the text "x" counts as 0, which is then raised to that start.
    // Without range properties the range is empty, not the whole file.
    const Case cases[] = {
        { { { "fileName", "{LEN}1000" } }, "{LEN}1000", { 0, 0 } },
        { { { "fileName", "{LEN}1000" }, { "data", "{LEN}2000" }, { "rangeStart", 10 }, { "rangeEnd", 500 } }, "{LEN}2000", { 10, 500 } },
        { { { "data", "{LEN}2000" }, { "rangeStart", 300 }, { "rangeEnd", 100 } }, "{LEN}2000", { 300, 300 } },
        { { { "data", "{LEN}2000" }, { "rangeStart", -50 }, { "rangeEnd", 99999 } }, "{LEN}2000", { 0, 2000 } },
        { { { "data", "{LEN}2000" }, { "rangeStart", 1.0e30 }, { "rangeEnd", "x" } }, "{LEN}2000", { 2000, 2000 } },
        { { { "data", "" } }, "", { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        // The same waveform takes all cases in turn, so each restore also has to replace the
        // reference and range of the one before. The last case, with an empty text, unloads the
        // buffer.
        waveform()->restoreFromValueTree (control (c.properties));
        EXPECT_EQ (buffer->getAsString(), c.reference);
        EXPECT_EQ (buffer->getCurrentRange(), c.range) << c.reference;
        EXPECT_EQ (waveform()->getRangeStart(), c.range.getStart());
        EXPECT_EQ (waveform()->getRangeEnd(), c.range.getEnd());
    }
}

TEST_F (WaveformFixture, ExportCarriesTheReferenceAndTheRangeAndResetUnloads)
{
    buildWaveform();
    buffer->setFromString ("{LEN}800");
    // The range follows the load, so that 100 to 600 lies within the 800 samples that are there.
    buffer->setRange ({ 100, 600 });

    const auto saved = waveform()->exportAsValueTree();
    EXPECT_EQ (saved["data"].toString(), "{LEN}800");
    EXPECT_EQ ((int) saved["rangeStart"], 100);
    EXPECT_EQ ((int) saved["rangeEnd"], 600);

    waveform()->setValue (3);
    // For a waveform, reset means unloading the buffer. The component's value is a separate thing,
    // and the 3 set just before shows that it isn't touched.
    waveform()->resetValueToDefault();
    EXPECT_EQ (buffer->getAsString(), "");
    EXPECT_EQ (buffer->getTotalLength(), 0);
    EXPECT_EQ ((int) waveform()->getValue(), 3) << "the value stays";

    waveform()->restoreFromValueTree (saved);
    EXPECT_EQ (buffer->getAsString(), "{LEN}800");
    EXPECT_EQ (buffer->getCurrentRange(), juce::Range<int> (100, 600));
}

TEST_F (WaveformFixture, ARebuiltWaveformFindsItsModuleAgain)
{
    buildWaveform ("w.set(\"processorId\", \"Data\");\nw.set(\"sampleIndex\", 0);");
    EXPECT_EQ (waveform()->getShownData(), module->getAudioFile (0));

    content().rebuildComponentsFromPropertyTree();
    // The new component has to find the module through its stored "processorId". Falling back to
    // its own buffer would fail this comparison.
    EXPECT_EQ (waveform()->getShownData(), module->getAudioFile (0));
}

//==============================================================================
/** A sampler that is only a tree node here. */
struct NodeSampler : public ModulatorSampler
{
    NodeSampler (MainController* mc, const juce::String& id) : ModulatorSampler (mc, id, 1) {}
    juce::Identifier getType() const override { return "NodeSampler"; }
};

TEST (ScriptAudioWaveformChoices, ProcessorIdChoicesEndWithTheSamplersInTreeOrder)
{
    JavascriptMidiProcessor::registerModuleCreator();
    RootController mc;
    auto root = std::make_unique<ModulatorSynthChain> (&mc, "Master Chain", 8);
    // The controller gets a plain pointer while the unique_ptr owns the tree, so the pointer has
    // to be cleared before the tree goes.
    mc.root = root.get();

    auto* interfaceProcessor = new JavascriptMidiProcessor (&mc, "Interface");
    root->getMidiProcessorChain()->getHandler()->add (interfaceProcessor, nullptr);
    root->getMidiProcessorChain()->getHandler()->add (new DataModule (&mc, "Data"), nullptr);
    root->getHandler()->add (new NodeSampler (&mc, "First Sampler"), nullptr);
    root->getHandler()->add (new NodeSampler (&mc, "Second Sampler"), nullptr);

    auto& content = *interfaceProcessor->getScriptingContent();
    auto* w = dynamic_cast<ScriptingApi::Content::ScriptAudioWaveform*> (
        content.addComponent ("ScriptAudioWaveform", "W", 0, 0));
    ASSERT_NE (w, nullptr);

    const auto choices = w->getOptionsForProperty ("processorId");
    // The data holder comes first, then the samplers in the order they were added. The interface's
    // own processor is not among the choices.
    EXPECT_EQ (choices, juce::StringArray ({ "Data", "First Sampler", "Second Sampler" }));

    // A sampler is no data holder: the component keeps its own buffer (its
    // wrapper shows the sampler's sounds instead).
    w->setScriptObjectPropertyWithChangeMessage ("processorId", "Second Sampler");
    // The connection itself is made, so a connected processor doesn't imply that the shown data is
    // the processor's.
    EXPECT_NE (w->getConnectedProcessor(), nullptr);
    EXPECT_EQ (w->getShownData(), w->getOwnData());

    // Other properties keep the plain choices.
    EXPECT_EQ (w->getOptionsForProperty ("macroControl").size(), 9);

    // The order matters: first the controller lets go of the root, then the tree is deleted, and
    // the messages still queued run last, while the controller is alive.
    mc.root = nullptr;
    root.reset();
    pumpMessages();
}

} // namespace
} // namespace taiv::test
