/*
 * Checks which data a scripted table component shows and how it hands that data on: its own table,
 * a module's table named by processorId and tableIndex, or the data of a holder borrowed through
 * referToData or registerAtParent. The fixture tests compile a small script with build(), fetch
 * the component with table(), pack() or waveform(), and drive it by property changes, script
 * method calls or direct C++ calls. Values the script leaves in Globals come back through global()
 * and globalJson(), and script errors collect in reports. Further tests cover popup texts, saving
 * and restoring, and a table that is read on one thread while another edits it.
 */
#include "scripting/objects/ScriptComplexDataReference.h"
#include "tests/scripting/api/ComplexDataFixture.h"
#include "core/threads/LockHelpers.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/Watchdog.h"

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

namespace taiv::test
{
namespace
{

/** The own table holding value i at index i. */
void fillWithIndices (Table* table)
{
    // Since each entry equals its index, the result of a lookup is the fractional index it read:
    // 256.5 means halfway between entries 256 and 257.
    for (int i = 0; i < table->getTableSize(); ++i)
        storeRelaxed (table->getWritePointer() + i, (float) i);
}

//==============================================================================
TEST_F (ComplexDataFixture, TableIdsDefaultsMethodsAndHiddenProperties)
{
    // The 7 and 9 come back as x and y; the width of 100 and height of 50 are not passed, so they
    // are the component's defaults.
    build ("const t = Content.addTable(\"T\", 7, 9);\n"
           "Globals.r = [t.get(\"tableIndex\"), t.get(\"customColours\"), t.get(\"x\"), t.get(\"y\"), t.getWidth(), t.getHeight()];\n"
           "Globals.props = t.getAllProperties();");

    ASSERT_NE (table(), nullptr);
    EXPECT_EQ (table()->getObjectName().toString(), "ScriptTable");
    EXPECT_EQ (globalJson ("r"), "[0, 0, 7, 9, 100, 50]");
    // The ids are checked by position because getIndexPropertyIndex() answers with a position in
    // this same list, so 27 has to be where tableIndex sits.
    EXPECT_EQ (table()->getPropertyIds()[27].toString(), "tableIndex");
    EXPECT_EQ (table()->getPropertyIds()[28].toString(), "customColours");
    EXPECT_EQ (table()->getIndexPropertyIndex(), 27);

    const auto* props = global ("props").getArray();
    ASSERT_NE (props, nullptr);

    for (auto* hidden : { "macroControl", "parameterId", "linkedTo", "isMetaParameter", "isPluginParameter",
                          "pluginParameterName", "automationID", "max", "min", "defaultValue", "textColour" })
        EXPECT_FALSE (props->contains (hidden)) << hidden;

    // 29 is the number of ids up to customColours at position 28, and 11 the number of hidden
    // names listed above. Adding a property or hiding another one changes this sum.
    EXPECT_EQ (props->size(), 29 - 11);

    // Only the end of the list is compared, so methods listed earlier may change without touching
    // this test, but the order of these five matters.
    const auto oneArg = functionNames (*table(), 1);
    EXPECT_TRUE (oneArg.endsWith ("getTableValue setSnapValues referToData setTablePopupFunction registerAtParent")) << oneArg;
    EXPECT_TRUE (functionNames (*table(), 2).endsWith ("connectToOtherTable"));
}

TEST_F (ComplexDataFixture, TableValuesInterpolateAndStayInsideTheTable)
{
    build ("const t = Content.addTable(\"T\", 0, 0);");
    auto* own = dynamic_cast<SampleLookupTable*> (table()->getOwnData());
    ASSERT_NE (own, nullptr);
    // The expected values below are worked out for 512 entries, so another size has to stop the
    // test here.
    ASSERT_EQ (own->getTableSize(), 512);
    fillWithIndices (own);

    struct Case { double position; double expected; };
    // A position p reads at p * 512, held inside the table: 0.5 gives 256, and 1/1024 more is half
    // an entry, 256.5. Position 1.0 would be 512, one past the end, and gives the last entry, 511,
    // as 3.0 does. NaN has its own case because it fails every ordered comparison a plain clamp
    // makes; it has to give 0 like the negative positions.
    const Case cases[] = {
        { 0.0, 0.0 }, { 0.5, 256.0 }, { 0.5 + 1.0 / 1024.0, 256.5 }, { 0.25 + 1.0 / 1024.0, 128.5 },
        { 1.0, 511.0 }, { 3.0, 511.0 }, { -0.5, 0.0 }, { -1.0e9, 0.0 }, { std::nan (""), 0.0 },
    };

    // Compared without a tolerance: the fractional positions are sums of powers of two, so neither
    // they nor the interpolated results are rounded.
    for (const auto& c : cases)
        EXPECT_EQ (table()->getTableValue (c.position), c.expected) << c.position;

    // Through the script method as well.
    EXPECT_TRUE (sameValue (callMethod (*table(), "getTableValue", { 0.5 }), 256.0));
    // This has to stay the last read of the test, because the check below expects its position as
    // it was passed in, -0.25, and not the 0 at which the lookup was held.
    EXPECT_TRUE (sameValue (callMethod (*table(), "getTableValue", { -0.25 }), 0.0));

    // A read shows where it read: the display value is posted.
    EXPECT_FLOAT_EQ (own->getUpdater().getLastDisplayValue(), -0.25f);
}

TEST_F (ComplexDataFixture, TableShowsAModulesTableByProcessorIdAndIndex)
{
    build ("const t = Content.addTable(\"T\", 0, 0);");
    SourceCounter counter;
    // The counter keeps the last old and new object besides the number of changes, so a step can
    // check from what to what the component switched.
    table()->addSourceListener (&counter);
    auto* own = table()->getOwnData();

    // The processor id alone is enough to switch: tableIndex is still 0, so the module's first
    // table appears.
    table()->setScriptObjectPropertyWithChangeMessage ("processorId", "Data");
    EXPECT_EQ (table()->getShownData(), module->getTable (0));
    EXPECT_EQ (counter.numChanges, 1);

    table()->setScriptObjectPropertyWithChangeMessage ("tableIndex", 2);
    EXPECT_EQ (table()->getShownData(), module->getTable (2)) << "the module's third table";
    EXPECT_EQ (table()->getTableValue (0.3), 300.0);
    EXPECT_EQ (counter.numChanges, 2);
    // The old object is the module's first table, not the component's own one, because a switch is
    // announced relative to what was shown just before.
    EXPECT_EQ (counter.lastOld, module->getTable (0));

    // The same index again tells nobody.
    table()->setScriptObjectPropertyWithChangeMessage ("tableIndex", 2);
    EXPECT_EQ (counter.numChanges, 2);

    // Back to no module: the own table, announced once.
    table()->setScriptObjectPropertyWithChangeMessage ("processorId", " ");
    // The single space names no module, and the component returns to the very object it started
    // with, not to a fresh table.
    EXPECT_EQ (table()->getShownData(), own);
    EXPECT_EQ (counter.numChanges, 3);
    EXPECT_EQ (counter.lastNew, own);

    // An index the module does not have shows nothing.
    table()->setScriptObjectPropertyWithChangeMessage ("processorId", "Data");
    // At the line above tableIndex is still 2, so the module's third table is shown for a moment,
    // and only this line leaves the component without data.
    table()->setScriptObjectPropertyWithChangeMessage ("tableIndex", 7);
    // Showing nothing is a state of its own and no fallback to the own table: a read gives 0, the
    // saved tree has no "data" property, and the reset has to cope with the null.
    EXPECT_EQ (table()->getShownData(), nullptr);
    EXPECT_EQ (table()->getTableValue (0.5), 0.0);
    EXPECT_FALSE (table()->exportAsValueTree().hasProperty ("data"));
    table()->resetValueToDefault();

    // The counter is a local variable, so it has to be taken out of the component's list before it
    // is destroyed.
    table()->removeSourceListener (&counter);
}

TEST_F (ComplexDataFixture, ConnectToOtherTableShowsTheModulesTableAtOnce)
{
    build ("const t = Content.addTable(\"T\", 0, 0);\nt.connectToOtherTable(\"Data\", 1);");
    EXPECT_EQ (table()->getShownData(), module->getTable (1));
    // The connection is stored in the ordinary properties, so it ends in the same state as setting
    // processorId and tableIndex one by one.
    EXPECT_EQ (table()->getScriptObjectProperty ("processorId").toString(), "Data");
    EXPECT_EQ ((int) table()->getScriptObjectProperty ("tableIndex"), 1);
}

TEST_F (ComplexDataFixture, ATableWhoseModuleIsGoneFallsBackAtTheNextRefresh)
{
    build ("const t = Content.addTable(\"T\", 0, 0);\nt.set(\"processorId\", \"Data\");\nt.set(\"tableIndex\", 1);");
    // Without this check the null expected after the removal would also pass if the connection had
    // never worked.
    ASSERT_NE (table()->getShownData(), nullptr);

    // Losing the module does not switch the component by itself. Until refreshShownData() runs it
    // shows nothing, and reading, resetting and saving in between have to cope with that.
    removeModule();
    EXPECT_EQ (table()->getShownData(), nullptr) << "held weakly";
    EXPECT_EQ (table()->getTableValue (0.5), 0.0);
    table()->resetValueToDefault(); // nothing to reset, nothing breaks
    EXPECT_FALSE (table()->exportAsValueTree().hasProperty ("data"));

    // A missing module leads back to the own table here, unlike a missing index in an existing
    // module, which shows nothing.
    table()->refreshShownData();
    EXPECT_EQ (table()->getShownData(), table()->getOwnData());
}

TEST_F (ComplexDataFixture, TheComponentAnswersAsAHolderWithWhatItShows)
{
    build ("Content.addTable(\"T\", 0, 0);\nContent.addSliderPack(\"P\", 0, 0);");
    // Both components are used through the base interface, so the checks cover what code sees that
    // knows only a data holder.
    snex::ExternalDataHolder& tableHolder = *table();
    snex::ExternalDataHolder& packHolder = *pack();

    EXPECT_EQ (tableHolder.getNumDataObjects (DataType::Table), 1);
    EXPECT_EQ (tableHolder.getNumDataObjects (DataType::SliderPack), 0);
    EXPECT_EQ (packHolder.getNumDataObjects (DataType::SliderPack), 1);
    EXPECT_EQ (packHolder.getNumDataObjects (DataType::Table), 0);
    EXPECT_TRUE (tableHolder.isDataHolder());

    // The index is ignored, as the component has a single table to give: 5 and even -3 get the
    // same one as 0. A caller that wants to know where the list ends has to ask
    // getNumDataObjects(), not wait for a null.
    for (int index : { 0, 1, 5, -3 })
        EXPECT_EQ (tableHolder.getTable (index), table()->getOwnData()) << index;

    EXPECT_EQ (tableHolder.getSliderPack (0), nullptr);
    EXPECT_EQ (tableHolder.getAudioFile (0), nullptr);
    EXPECT_EQ (tableHolder.getFilterData (0), nullptr);
    EXPECT_EQ (tableHolder.getDisplayBuffer (0), nullptr);
    EXPECT_EQ (packHolder.getSliderPack (2), pack()->getOwnData());

    // Asking the component gives what it shows, a module's table included.
    table()->setScriptObjectPropertyWithChangeMessage ("processorId", "Data");
    table()->setScriptObjectPropertyWithChangeMessage ("tableIndex", 1);
    // The caller asks for 0 and gets the module's table 1: the component's tableIndex decides, not
    // the argument.
    EXPECT_EQ (tableHolder.getTable (0), module->getTable (1));
}

//==============================================================================
TEST_F (ComplexDataFixture, ReferToDataFollowsAnotherComponentAndMinusOneGivesItUp)
{
    build ("const a = Content.addTable(\"A\", 0, 0);\nconst b = Content.addTable(\"B\", 0, 0);\n"
           "Globals.a = a; Globals.b = b;");
    auto* a = table ("A");
    auto* b = table ("B");
    SourceCounter counter;
    a->addSourceListener (&counter);

    // What a borrows is b as a holder, not the table b shows at this moment, which is why b's
    // later switch is seen through a.
    callMethod (*a, "referToData", { juce::var (b) });
    EXPECT_EQ (a->getShownData(), b->getOwnData());
    EXPECT_EQ (counter.numChanges, 1);

    // What b shows, a shows: b switched to the module is seen through a.
    b->setScriptObjectPropertyWithChangeMessage ("processorId", "Data");
    // The request runs from a to b and on to the module, whose first table answers because b's
    // tableIndex is still 0.
    EXPECT_EQ (static_cast<snex::ExternalDataHolder*> (a)->getTable (0), module->getTable (0));

    // The double -1.0 is no give-up; the int -1 is.
    callMethod (*a, "referToData", { -1.0 });
    EXPECT_EQ (a->getBorrowedHolder(), static_cast<snex::ExternalDataHolder*> (b));
    // Text is no give-up either. The type of the argument has to be looked at before its value,
    // since converting to int first would turn both "-1" and -1.0 into -1.
    callMethod (*a, "referToData", { juce::var ("-1") });
    EXPECT_EQ (a->getBorrowedHolder(), static_cast<snex::ExternalDataHolder*> (b));
    callMethod (*a, "referToData", { -1 });
    EXPECT_EQ (a->getBorrowedHolder(), nullptr);
    EXPECT_EQ (a->getShownData(), a->getOwnData());

    // Given again with 64 bits when nothing is borrowed any more: a second give-up keeps the own
    // table and reports nothing.
    callMethod (*a, "referToData", { juce::var ((juce::int64) -1) });
    EXPECT_EQ (a->getShownData(), a->getOwnData());
    EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");

    a->removeSourceListener (&counter);
}

TEST_F (ComplexDataFixture, AReferralBackToItselfIsRefusedAndTheSourceStays)
{
    // The first call is the shortest ring, a to itself. The next two build the chain c -> b -> a,
    // so that the last one would close the ring a -> c -> b -> a.
    build ("const a = Content.addTable(\"A\", 0, 0);\nconst b = Content.addTable(\"B\", 0, 0);\n"
           "const c = Content.addTable(\"C\", 0, 0);\n"
           "a.referToData(a);\n"
           "b.referToData(a);\nc.referToData(b);\na.referToData(c);");
    auto* a = table ("A");
    auto* b = table ("B");
    auto* c = table ("C");

    EXPECT_EQ (a->getBorrowedHolder(), nullptr) << "neither itself nor the chain c -> b -> a";
    EXPECT_EQ (a->getShownData(), a->getOwnData());
    // The refusal leaves the earlier links alone: c still asks b and b still asks a, so all three
    // end at a's own table.
    EXPECT_EQ (b->getShownData(), a->getOwnData());
    EXPECT_EQ (c->getShownData(), a->getOwnData());

    // Asking any of them ends: no endless lookup.
    EXPECT_EQ (static_cast<snex::ExternalDataHolder*> (c)->getTable (0), a->getOwnData());

    // b borrows a already, and taking c would make the ring b -> c -> b. A refused referral keeps
    // the old source instead of clearing it.
    callMethod (*b, "referToData", { juce::var (c) });
    EXPECT_EQ (b->getBorrowedHolder(), static_cast<snex::ExternalDataHolder*> (a)) << "kept";

    // Three referrals were refused, a to a, a to c and b to c, yet there is one entry, so the
    // length of this list does not tell the number of refusals.
    EXPECT_EQ (reports.getReports(), juce::StringArray ("referToData: the data refers back to this component"));
}

TEST_F (ComplexDataFixture, ReferToDataWithAReferenceTakesItsHolderAndIndex)
{
    build ("Content.addTable(\"T\", 0, 0);\nContent.addSliderPack(\"P\", 0, 0);");
    SourceCounter counter;
    table()->addSourceListener (&counter);

    // The var shares ownership of the new reference object by its reference count, so nothing has
    // to delete it.
    juce::var reference (new ScriptingObjects::ScriptTableData (processor, 2, module));
    callMethod (*table(), "referToData", { reference });
    EXPECT_EQ (table()->getShownData(), module->getTable (2));
    // The reference's index lands in the tableIndex property. Both this write and the new holder
    // affect which table is shown, yet listeners may hear of the switch only once.
    EXPECT_EQ ((int) table()->getScriptObjectProperty ("tableIndex"), 2);
    EXPECT_EQ (counter.numChanges, 1) << "one switch, one announcement";
    EXPECT_TRUE (reports.getReports().isEmpty());

    // Another data type: reported, yet the referral happens and shows what the
    // holder has of the component's own type there.
    juce::var packReference (new ScriptingObjects::ScriptSliderPackData (processor, 1, module));
    callMethod (*table(), "referToData", { packReference });
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Data Type mismatch"));
    // The index is taken from a reference of the wrong kind too, so the view moves from the
    // module's table 2 to its table 1.
    EXPECT_EQ (table()->getShownData(), module->getTable (1));

    // Without this the next check could pass on the message left over from the first mismatch.
    reports.clear();
    callMethod (*table(), "referToData", { juce::var (pack()) });
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Data Type mismatch"));
    // The mismatch does not cancel the referral: the component now borrows a holder that answers
    // null for tables, and does not fall back to its own.
    EXPECT_EQ (table()->getShownData(), nullptr) << "a slider pack holds no table";

    // Anything else changes nothing.
    for (const auto& other : { juce::var ("T"), juce::var(), juce::var (3), juce::var (new juce::DynamicObject()) })
    {
        // The 3 is not taken as a table index; a plain number other than -1 is ignored like the
        // text and the empty var.
        callMethod (*table(), "referToData", { other });
        // Comparing with the pack borrowed before tells an ignored argument apart from one that
        // gives the source up.
        EXPECT_EQ (table()->getBorrowedHolder(), static_cast<snex::ExternalDataHolder*> (pack()));
    }

    table()->removeSourceListener (&counter);
}

TEST_F (ComplexDataFixture, RegisterAtParentPutsTheOwnTableAtExactlyThatIndex)
{
    build ("const t = Content.addTable(\"T\", 0, 0);\nGlobals.ref = t.registerAtParent(3);");
    auto& data = dynamicData (*processor);
    auto* own = table()->getOwnData();

    // Index 3 needs a list of 3 + 1 entries, so the ones in front of it come into being as well;
    // entry 0 is a different table from the registered one.
    EXPECT_EQ (data.getNumDataObjects (DataType::Table), 4);
    EXPECT_EQ (data.getTable (3), own);
    EXPECT_NE (data.getTable (0), own);
    EXPECT_EQ ((int) table()->getScriptObjectProperty ("tableIndex"), 3);
    // Registering also makes the component a borrower of the processor's list at index 3. As that
    // entry is the component's own table, the shown object stays the same.
    EXPECT_EQ (table()->getBorrowedHolder(), static_cast<snex::ExternalDataHolder*> (&data));
    EXPECT_EQ (table()->getShownData(), own) << "what the user edits is what the processor holds";

    auto* reference = dynamic_cast<ScriptingObjects::ScriptComplexDataReferenceBase*> (global ("ref").getObject());
    ASSERT_NE (reference, nullptr);
    EXPECT_EQ (reference->getObjectName().toString(), "Table");
    EXPECT_EQ (reference->getIndex(), 3);
    EXPECT_EQ (reference->getDataObject(), own);

    // An index inside the list replaces that entry.
    build ("const t = Content.addTable(\"T\", 0, 0);\nGlobals.ref = t.registerAtParent(1);");
    // The list outlives the second build and keeps its length of 4. The own table is fetched again
    // below, because the pointer taken above belongs to the component before the rebuild.
    EXPECT_EQ (data.getNumDataObjects (DataType::Table), 4);
    EXPECT_EQ (data.getTable (1), table()->getOwnData());
}

TEST_F (ComplexDataFixture, RegisterAtParentRefusesIndicesOutsideTheLists)
{
    build ("const t = Content.addTable(\"T\", 0, 0);\nGlobals.a = t.registerAtParent(-1);\n"
           "Globals.b = t.registerAtParent(100000);");
    // In referToData -1 gives a source up, but here it is just an index below the range and
    // returns undefined, like the one far above it.
    EXPECT_TRUE (global ("a").isUndefined());
    EXPECT_TRUE (global ("b").isUndefined());
    // A refusal has no side effects: the list is not grown on the way to index 100000, and the
    // component borrows nothing.
    EXPECT_EQ (dynamicData (*processor).getNumDataObjects (DataType::Table), 0);
    EXPECT_EQ (table()->getBorrowedHolder(), nullptr);
    EXPECT_EQ (table()->getShownData(), table()->getOwnData());
}

TEST_F (ComplexDataFixture, RegisteredPacksAndAudioFilesGiveTheirReferenceKinds)
{
    build ("const p = Content.addSliderPack(\"P\", 0, 0);\nconst w = Content.addAudioWaveform(\"W\", 0, 0);\n"
           "Globals.p = p.registerAtParent(0);\nGlobals.w = w.registerAtParent(2);");

    // Each tuple holds the name in Globals, the kind the reference calls itself and the index
    // given to registerAtParent.
    for (auto [name, kind, index] : { std::tuple<const char*, const char*, int> { "p", "SliderPack", 0 },
                                      std::tuple<const char*, const char*, int> { "w", "AudioFile", 2 } })
    {
        auto* reference = dynamic_cast<ScriptingObjects::ScriptComplexDataReferenceBase*> (global (name).getObject());
        ASSERT_NE (reference, nullptr) << name;
        EXPECT_EQ (reference->getObjectName().toString(), kind);
        EXPECT_EQ (reference->getIndex(), index);
    }

    EXPECT_EQ (dynamicData (*processor).getSliderPack (0), pack()->getOwnData());
    EXPECT_EQ (dynamicData (*processor).getAudioFile (2), waveform()->getOwnData());
    // A waveform keeps its index in sampleIndex where a table uses tableIndex, so the property
    // written depends on the type of component.
    EXPECT_EQ ((int) waveform()->getScriptObjectProperty ("sampleIndex"), 2);
}

//==============================================================================
TEST_F (ComplexDataFixture, ResetGivesTheTwoDefaultPointsAndKeepsTheValue)
{
    build ("const t = Content.addTable(\"T\", 0, 0);");
    auto* own = dynamic_cast<Table*> (table()->getOwnData());
    own->addTablePoint (0.3f, 0.9f);
    own->addTablePoint (0.6f, 0.1f);
    // The component's value is separate from the graph: resetValueToDefault() puts the points back
    // but leaves this 5 alone, in spite of its name.
    table()->setValue (5);

    table()->resetValueToDefault();
    ASSERT_EQ (own->getNumGraphPoints(), 2);
    EXPECT_EQ (own->getGraphPoint (0), (Table::GraphPoint { 0.0f, 0.0f, 0.5f }));
    EXPECT_EQ (own->getGraphPoint (1), (Table::GraphPoint { 1.0f, 1.0f, 0.5f }));
    EXPECT_EQ ((int) table()->getValue(), 5);
}

TEST_F (ComplexDataFixture, TheTableTravelsAsDataInItsControlTree)
{
    build ("const t = Content.addTable(\"T\", 0, 0);");
    auto* own = dynamic_cast<Table*> (table()->getOwnData());
    own->addTablePoint (0.25f, 0.75f);
    // This is a copy, so the reset further down does not change what the restored points are
    // compared with.
    const auto points = own->getGraphPoints();

    const auto saved = table()->exportAsValueTree();

    for (auto* id : { "type", "id", "value", "data" })
        EXPECT_TRUE (saved.hasProperty (id)) << id;

    EXPECT_EQ (saved["type"].toString(), "ScriptTable");
    EXPECT_EQ (saved["data"].toString(), own->getAsString());

    // Resetting first makes sure that the points can come only from the saved tree.
    own->reset();
    table()->restoreFromValueTree (saved);
    EXPECT_EQ (own->getGraphPoints(), points);

    // The whole Content round trip.
    const auto all = content().exportAsValueTree();
    own->reset();
    content().restoreFromValueTree (all);
    EXPECT_EQ (own->getGraphPoints(), points);

    // A tree without "data" gives the empty text: the default line.
    juce::ValueTree bare ("Control");
    bare.setProperty ("type", "ScriptTable", nullptr);
    bare.setProperty ("id", "T", nullptr);
    bare.setProperty ("value", 0, nullptr);
    table()->restoreFromValueTree (bare);
    // The table had three points before this restore, so missing data means the default and not
    // "leave it as it is".
    EXPECT_EQ (own->getNumGraphPoints(), 2);

    // Text that is no table leaves it as it was.
    own->addTablePoint (0.5f, 0.5f);
    // The point added above tells the two outcomes apart: three points mean that the text was
    // ignored, while a reset would leave two.
    bare.setProperty ("data", "123.notATable", nullptr);
    table()->restoreFromValueTree (bare);
    EXPECT_EQ (own->getNumGraphPoints(), 3);

    // A module's table is what travels when it is shown.
    table()->setScriptObjectPropertyWithChangeMessage ("processorId", "Data");
    // The module's table is edited after the switch, so the texts match only if the export reads
    // the shown table at that moment.
    module->getTable (0)->addTablePoint (0.1f, 0.2f);
    EXPECT_EQ (table()->exportAsValueTree()["data"].toString(), module->getTable (0)->getAsString());
}

TEST_F (ComplexDataFixture, SnapValuesAndPopupFunctionReachTheWrapperThroughParameterId)
{
    build ("const t = Content.addTable(\"T\", 0, 0);");
    HeardProperties heard (table()->getPropertyTree());

    callMethod (*table(), "setSnapValues", { juce::var (juce::Array<juce::var> { 0.25, 0.5, 0.75 }) });
    EXPECT_EQ (table()->getSnapValuesAsFloats(), (juce::Array<float> { 0.25f, 0.5f, 0.75f }));
    EXPECT_TRUE (reports.getReports().isEmpty());

    callMethod (*table(), "setSnapValues", { 5 });
    EXPECT_EQ (reports.getReports(), juce::StringArray ("You must call setSnapValues with an array"));
    // The report does not end the call. The 5 is kept, and whoever asks for floats gets an empty
    // list, because it is no array.
    EXPECT_EQ ((int) table()->getSnapValues(), 5) << "stored all the same";
    EXPECT_TRUE (table()->getSnapValuesAsFloats().isEmpty());

    callMethod (*table(), "setTablePopupFunction", { 1 });
    // One message for each of the three calls, the one with the 5 included. No parameterId is
    // stored along with it, so a listener has to take the id as a signal and fetch the new values
    // from the component.
    EXPECT_EQ (heard.heard, juce::StringArray ({ "parameterId", "parameterId", "parameterId" }));
    EXPECT_FALSE (table()->getPropertyTree().hasProperty ("parameterId")) << "the property itself stays";
}

TEST_F (ComplexDataFixture, ThePopupTextComesFromTheScriptOrTheDefault)
{
    build ("const t = Content.addTable(\"T\", 0, 0);\n"
           "Globals.number = function(x, y) { return x + y; };\n"
           "Globals.failing = function(x, y) { return noSuchFunction(x); };\n"
           "Globals.self = function(x, y) { return this.getWidth() + \":\" + x; };\n"
           "inline function inl(x, y) { return \"at \" + y; }\n"
           "Globals.inl = inl;");

    EXPECT_EQ (table()->getTextForTablePopup (0.5f, 0.25f), "0.50 | 0.25") << "no function";

    table()->setTablePopupFunction (global ("number"));
    // The function's result replaces the whole text, so the sum 0.5 + 0.25 stands alone without
    // the bar.
    EXPECT_EQ (table()->getTextForTablePopup (0.5f, 0.25f), "0.75");

    table()->setTablePopupFunction (global ("self"));
    EXPECT_EQ (table()->getTextForTablePopup (0.5f, 0.25f), "100:0.5") << "the table is this";

    table()->setTablePopupFunction (global ("inl"));
    EXPECT_EQ (table()->getTextForTablePopup (0.5f, 0.25f), "at 0.25");

    table()->setTablePopupFunction (global ("failing"));
    // An error while the function runs leads to the same text as having no function.
    EXPECT_EQ (table()->getTextForTablePopup (0.5f, 0.25f), "0.50 | 0.25");

    // A value that cannot be called still replaces the function set before and then counts as
    // none.
    table()->setTablePopupFunction ("not a function");
    EXPECT_EQ (table()->getTextForTablePopup (0.2f, 1.0f), "0.20 | 1.00");

    // The table's own converters win over the two decimals.
    auto* own = dynamic_cast<Table*> (table()->getOwnData());
    // Only y gets a converter here: 0.25 turns into "25 dB" while x keeps its two decimals, so
    // each axis is converted for itself.
    own->setYTextConverter ([] (float v) { return juce::String (v * 100.0f, 0) + " dB"; });
    EXPECT_EQ (table()->getTextForTablePopup (0.5f, 0.25f), "0.50 | 25 dB");

    // A released script leaves the default.
    table()->setTablePopupFunction (global ("number"));
    // A working function is set just before, so the default text can only come from the release.
    // The "25 dB" stays because the converter belongs to the table and not to the script.
    table()->releaseScriptReferences();
    EXPECT_EQ (table()->getTextForTablePopup (0.5f, 0.25f), "0.50 | 25 dB");
}

// The user drags a point while a compile or a long task holds the script
// lock: the message thread tries for a moment, then shows the default text
// instead of waiting for the holder (which may wait for the message thread).
TEST_F (ComplexDataFixture, ThePopupTextWhileTheScriptLockIsHeldElsewhereIsTheDefault)
{
    build ("const t = Content.addTable(\"T\", 0, 0);\n"
           "Globals.number = function(x, y) { return x + y; };");
    table()->setTablePopupFunction (global ("number"));

    // The first promise says that the other thread has the lock, the second lets it go. Without
    // waiting for the first, the popup could run before the lock is taken and get 0.75.
    std::promise<void> held, release;
    const Watchdog watchdog ("the popup's text while another thread holds the script lock", 60);
    std::thread holder ([&]
    {
        const LockHelpers::ScopedLockByType sl (&mc, LockHelpers::Type::ScriptLock);
        held.set_value();

        // Held until the popup's text came: a popup that waits for the lock
        // is named by the watchdog.
        release.get_future().wait();
    });

    held.get_future().wait();
    const auto text = table()->getTextForTablePopup (0.5f, 0.25f);
    release.set_value();
    holder.join();

    EXPECT_EQ (text, "0.50 | 0.25");
    // The same call with the same numbers now gives the function's text, so the lock alone made
    // the difference and the function was still set.
    EXPECT_EQ (table()->getTextForTablePopup (0.5f, 0.25f), "0.75") << "the script's text once the lock is free";
}

TEST (ScriptTablePopup, CurveTextIsARoundedPercentage)
{
    struct Case { float curve; const char* text; };
    // 0.256 is 25.6 percent and rounds up to 26, while 0.004 is 0.4 percent and rounds down to 0;
    // a negative curve keeps its sign.
    const Case cases[] = { { 0.256f, "26%" }, { -0.5f, "-50%" }, { 0.0f, "0%" }, { 1.0f, "100%" }, { 0.004f, "0%" } };

    for (const auto& c : cases)
        EXPECT_EQ (ScriptingApi::Content::ScriptTable::getCurveText (c.curve), c.text) << c.curve;
}

TEST_F (ComplexDataFixture, AnAudioThreadReadsTheModuleTableThatTheComponentEdits)
{
    build ("const t = Content.addTable(\"T\", 0, 0);\nt.set(\"processorId\", \"Data\");\nt.set(\"tableIndex\", 1);");
    auto* shown = dynamic_cast<Table*> (table()->getShownData());
    // Reading needs the lookup type and editing the Table type, and both pointers have to name one
    // object, or the two threads would work on different tables.
    auto* lookup = dynamic_cast<SampleLookupTable*> (module->getTable (1));
    ASSERT_NE (lookup, nullptr);
    ASSERT_EQ (shown, lookup) << "the very object the module reads";
    // The default points bring the table into the range 0 to 1 before the reader starts; larger
    // contents would be counted as out of range.
    table()->resetValueToDefault();

    std::atomic<bool> stop { false };
    std::atomic<size_t> heapCalls { 0 };
    std::atomic<int> numReads { 0 }, outOfRange { 0 };

    std::thread audio ([&]
    {
        // The counter lives on the reading thread and surrounds the reads alone: a lookup may not
        // touch the heap, whereas the edits on the other thread may.
        ScopedAllocationCounter counter;

        while (! stop.load())
        {
            // 65 positions with both ends included, so position 1.0 is read too, where no further
            // entry follows to interpolate with.
            for (int i = 0; i <= 64; ++i)
            {
                const auto v = lookup->getInterpolatedValue ((double) i / 64.0);

                // Written as a negated range so that a NaN is counted as well; asking for v < 0 or
                // v > 1 would let it pass.
                if (! (v >= 0.0f && v <= 1.0f))
                    ++outOfRange;
            }

            ++numReads;
        }

        heapCalls = counter.getNumHeapCalls();
    });

    // The edits a script and an editor make, through the component.
    for (int round = 0; round < 200 || numReads.load() < 10; ++round)
    {
        // There are at least 200 rounds, and more until the reader has finished 10 passes, so the
        // test cannot end before both threads have worked side by side.
        table()->resetValueToDefault();
        shown->addTablePoint (0.5f, (float) (round % 10) / 10.0f);
        shown->setTablePoint (1, 0.4f, 0.3f, 0.8f);
        table()->getTableValue (0.25);
    }

    stop = true;
    // heapCalls is written when the reader's loop has ended, so before this join it could still
    // hold its initial 0 and pass unearned.
    audio.join();
    EXPECT_EQ (heapCalls.load(), 0u);
    EXPECT_EQ (outOfRange.load(), 0);
}

TEST_F (ComplexDataFixture, ProcessorIdChoicesNameTheModulesWithData)
{
    build ("Content.addTable(\"T\", 0, 0);\nContent.addSliderPack(\"P\", 0, 0);\nContent.addAudioWaveform(\"W\", 0, 0);");
    // The script processor is not among the choices yet, because its own lists are still empty.
    EXPECT_EQ (table()->getOptionsForProperty ("processorId"), juce::StringArray ("Data"));
    EXPECT_EQ (pack()->getOptionsForProperty ("processorId"), juce::StringArray ("Data"));
    EXPECT_EQ (waveform()->getOptionsForProperty ("processorId"), juce::StringArray ("Data"));

    // The script processor's own lists count once they hold something.
    dynamicData (*processor).getTable (0);
    // Asking for table 0 creates it, which is why the call above drops its result. That one table
    // is enough to put "Interface" into the list.
    EXPECT_EQ (table()->getOptionsForProperty ("processorId"), juce::StringArray ({ "Interface", "Data" }));

    // Other properties keep the base choices; macroControl is hidden all the same.
    EXPECT_EQ (table()->getOptionsForProperty ("macroControl").size(), 9);
    EXPECT_TRUE (table()->isPropertyDeactivated ("macroControl"));
}

} // namespace
} // namespace taiv::test
