/*
 * Lets a script register tables, slider packs, audio files and ring buffers, then checks through
 * the C++ objects what its calls did to the data. The script leaves the reference in Globals,
 * which keeps it alive for the C++ side and for a second runInit. References made by script point
 * at the interface processor's own slots, read here through dynamicData; two tests also build
 * references to the neighbouring data module.
 */
#include "tests/scripting/api/ComplexDataFixture.h"

#include "scripting/graphics/PathObject.h"

#include "scripting/objects/ScriptComplexDataReference.h"

#include <functional>

namespace taiv::test
{
namespace
{

struct ComplexDataReference : public ComplexDataFixture
{
    // Null when the global is missing or holds another type. The global owns the object, so the
    // raw pointer is good while the global keeps it.
    template <typename Type>
    Type* reference (const char* name) { return dynamic_cast<Type*> (global (name).getObject()); }
};

TEST_F (ComplexDataReference, TablePointsKeepTheirOuterX)
{
    // Two end points and the added one make three. Point 0 is asked to go to x 0.5 and y 1.5 and
    // ends at x 0 and y 1.
    build ("const var t = Engine.createAndRegisterTableData(0); Globals.t = t;"
           "t.reset(); t.addTablePoint(0.5, 0.25);"
           "t.setTablePoint(0, 0.5, 1.5, 0.2);"
           "t.setTablePoint(2, 0.5, 0.5, 0.5);"
           "Globals.a = t.getTablePointsAsArray();");

    auto* t = reference<ScriptingObjects::ScriptTableData> ("t");
    ASSERT_NE (t, nullptr);
    ASSERT_NE (t->getTable(), nullptr);
    EXPECT_EQ (t->getObjectName().toString(), "Table");
    EXPECT_EQ (t->getTable(), dynamicData (*processor).getTable (0));

    const auto a = global ("a");
    ASSERT_EQ (a.size(), 3);
    // The first point keeps x 0; y is clamped.
    EXPECT_EQ ((double) a[0][0], 0.0);
    EXPECT_EQ ((double) a[0][1], 1.0);
    EXPECT_FLOAT_EQ ((float) (double) a[0][2], 0.2f);

    // Globals survive the compile, so the second script works on the same reference. The x of 1.5
    // ends at 1.0; runInit asserts that the script succeeds, so the index -1 must not fail it.
    runInit ("Globals.t.setTablePoint(1, 1.5, 0.5, 0.5); Globals.b = Globals.t.getTablePointsAsArray();"
             "Globals.t.setTablePoint(-1, 0.5, 0.5, 0.5);");
    EXPECT_EQ ((double) global ("b")[1][0], 1.0);
}

TEST_F (ComplexDataReference, PointsFromAnArrayNeedTwo)
{
    // One point is too few and gives the two default points, (0, 0) and (1, 1). In the second
    // array the 7 is skipped, which leaves two points, and their x of 0.2 and 0.8 become 0 and 1.
    build ("const var t = Engine.createAndRegisterTableData(0); Globals.t = t;"
           "t.setTablePointsFromArray([[0.2, 0.3, 0.5]]);"
           "Globals.one = t.getTablePointsAsArray();"
           "t.setTablePointsFromArray([[0.2, 0.3, 0.5], 7, [0.8, 0.9]]);"
           "Globals.two = t.getTablePointsAsArray();");

    EXPECT_EQ (globalJson ("one"), "[[0.0, 0.0, 0.5], [1.0, 1.0, 0.5]]");
    const auto two = global ("two");
    ASSERT_EQ (two.size(), 2);
    EXPECT_EQ ((double) two[0][0], 0.0);
    EXPECT_FLOAT_EQ ((float) (double) two[0][1], 0.3f);
    EXPECT_EQ ((double) two[1][0], 1.0);
    EXPECT_FLOAT_EQ ((float) (double) two[1][1], 0.9f);
    EXPECT_EQ ((double) two[1][2], 0.0) << "a missing curve is 0";
}

TEST_F (ComplexDataReference, NormalisedLookupsInterpolateTheStoredValues)
{
    build ("const var t = Engine.createAndRegisterTableData(0); Globals.t = t;");
    auto* table = dynamicData (*processor).getTable (0);

    // A ramp with value i at index i makes each lookup show its position: with 512 entries 0.5
    // gives 256, 0.25 + 1/1024 gives 128.5, halfway between two entries, and 1.0 stops at the last
    // entry, 511.
    for (int i = 0; i < table->getTableSize(); ++i)
        storeRelaxed (table->getWritePointer() + i, (float) i);

    auto* t = reference<ScriptingObjects::ScriptTableData> ("t");
    EXPECT_FLOAT_EQ (t->getTableValueNormalised (0.5), 256.0f);
    EXPECT_FLOAT_EQ (t->getTableValueNormalised (1.0), 511.0f);
    EXPECT_FLOAT_EQ (t->getTableValueNormalised (0.25 + 1.0 / 1024.0), 128.5f);
    EXPECT_FLOAT_EQ (t->getCurrentlyDisplayedIndex(), (float) (0.25 + 1.0 / 1024.0));
}

TEST_F (ComplexDataReference, SliderPacksForwardAndClampTheirRange)
{
    build ("const var p = Engine.createAndRegisterSliderPackData(0); Globals.p = p;"
           "p.setNumSliders(4); p.setValue(2, 0.75); p.setRange(1, 0, 0.5);"
           "Globals.r = [p.getNumSliders(), p.getValue(2), p.getValue(9)];");

    EXPECT_EQ (globalJson ("r"), "[4, 0.75, 0.0]");
    auto* pack = reference<ScriptingObjects::ScriptSliderPackData> ("p")->getSliderPack();
    ASSERT_NE (pack, nullptr);
    // The end of 0.5 or 0 is never above the start of 1 here, so the range closes to an empty one
    // at 1.
    EXPECT_EQ (pack->getRange(), juce::Range<double> (1.0, 1.0));
}

TEST_F (ComplexDataReference, AudioRangesStayInsideTheLoadedAudio)
{
    build ("const var a = Engine.createAndRegisterAudioFile(0); Globals.a = a;");
    auto* ref = reference<ScriptingObjects::ScriptAudioFile> ("a");
    auto* buffer = ref->getBuffer();
    ASSERT_NE (buffer, nullptr);

    // Without audio: the range clears and nothing is there.
    ref->setRange (0, 50);
    EXPECT_EQ (ref->getContent().size(), 0);

    juce::AudioBuffer<float> audio (2, 200);
    audio.clear();
    buffer->loadBuffer (audio, 44100.0);

    // The start of -5 moves to 0 while the end stays at 50, so the new length is 50, not 55.
    ref->setRange (-5, 50);
    EXPECT_EQ (buffer->getCurrentRange(), juce::Range<int> (0, 50));
    EXPECT_EQ (ref->getContent().size(), 2);

    // The limit is the length of 50 left by the call before, not the 200 samples loaded.
    ref->setRange (0, 500);
    EXPECT_EQ (buffer->getCurrentRange(), juce::Range<int> (0, 50)) << "at most the current length";

    ref->setRange (100, 100);
    EXPECT_EQ (buffer->getBuffer().getNumSamples(), 0);
}

TEST_F (ComplexDataReference, EventsReachTheCallbacksOnTheScriptThread)
{
    build ("const var t = Engine.createAndRegisterTableData(0); Globals.t = t; Globals.log = \"\";"
           "t.setContentCallback(function(v){ Globals.log += \"c\" + v + \" \"; });"
           "t.setDisplayCallback(5);");

    auto* t = reference<ScriptingObjects::ScriptTableData> ("t");
    t->getTable()->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::DisplayValue, 0.5, juce::sendNotificationSync);
    t->getTable()->setTablePoint (0, 0.0f, 0.5f, 0.5f);
    // The log is compared by its start after the messages are pumped, so later events may add to
    // it without failing the test.
    pumpMessages();
    // Without a display callback the display position reaches the content callback.
    EXPECT_TRUE (global ("log").toString().startsWith ("c0.5 c0 ")) << global ("log").toString();
}

TEST_F (ComplexDataReference, LinkingNeedsTheSameType)
{
    // A slider pack is no table: the link has no effect and the reference keeps showing the
    // processor's table 0.
    build ("const var t = Engine.createAndRegisterTableData(0); Globals.t = t;"
           "const var p = Engine.createAndRegisterSliderPackData(0);"
           "t.linkTo(p);");

    auto* t = reference<ScriptingObjects::ScriptTableData> ("t");
    EXPECT_EQ (t->getTable(), dynamicData (*processor).getTable (0));

    juce::var other (new ScriptingObjects::ScriptTableData (processor, 2, module));
    t->linkTo (other);
    // Whatever the slot holds after the link is what the reference shows.
    EXPECT_EQ (t->getDataObject(), dynamicData (*processor).getComplexBaseType (snex::ExternalData::DataType::Table, 0));
    EXPECT_NE (t->getDataObject(), nullptr);
}

TEST_F (ComplexDataReference, RingBuffersReadResizeDrawAndTakeProperties)
{
    // The array is no property object; coming second, it must leave the length of 1024 as set.
    build ("const var r = Engine.createAndRegisterRingBuffer(0); Globals.r = r;\n"
           "r.setRingBufferProperties({ \"BufferLength\": 1024, \"NumChannels\": 1 });\n"
           "r.setRingBufferProperties([1, 2]);\n"
           "");
    auto* ref = reference<ScriptingObjects::ScriptRingBuffer> ("r");
    ASSERT_NE (ref, nullptr);
    EXPECT_EQ (ref->getObjectName().toString(), "DisplayBuffer");
    auto* rb = ref->getRingBuffer();
    ASSERT_NE (rb, nullptr);

    // The read buffer's first channel, without a copy.
    auto& read = rb->getReadBuffer();
    ASSERT_EQ (read.getNumSamples(), 1024) << "the properties resized it";

    for (int i = 0; i < 1024; ++i)
        read.setSample (0, i, (float) i);

    const auto same = ref->getReadBuffer();
    auto* b = juce::VariantBuffer::fromVar (same);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->size, 1024);
    EXPECT_EQ (b->getReadPointer(), read.getReadPointer (0));

    struct Case { int length; std::function<float (int)> value; };
    // The source holds value i at index i. For length 768, sample 7 is picked from 7 · 1.333 =
    // 9.33, so 9; for 512 it is the middle of 14 and 15, 14.5; for 256 the mean of 28 to 31, 29.5;
    // for 2048 each source sample appears twice, so 7 gives 3. Length 0 needs no function, since
    // the loop over its samples never runs.
    const Case cases[] = {
        { 0,    nullptr },
        { 1024, [] (int i) { return (float) i; } },                          // the same memory
        { 768,  [] (int i) { return (float) (int) ((float) i * (1024.0f / 768.0f)); } }, // below 2: picked
        { 512,  [] (int i) { return (float) (2 * i) + 0.5f; } },             // ratio 2: midpoints of pairs
        { 256,  [] (int i) { return (float) (4 * i) + 1.5f; } },             // ratio 4
        { 2048, [] (int i) { return (float) (i / 2); } },
    };

    for (const auto& c : cases)
    {
        const auto resized = ref->getResizedBuffer (c.length, 0);
        auto* r = juce::VariantBuffer::fromVar (resized);
        ASSERT_NE (r, nullptr) << c.length;
        ASSERT_EQ (r->size, c.length);

        for (int i = 0; i < r->size; i += 7)
            EXPECT_NEAR (r->getReadPointer()[i], c.value (i), 1.0f) << c.length << " at " << i;
    }

    const auto shared = ref->getResizedBuffer (1024, 0);
    EXPECT_EQ (juce::VariantBuffer::fromVar (shared)->getReadPointer(), read.getReadPointer (0));

    // A path of the samples from 2 on, in the value range -1..1, inside the area.
    for (int i = 0; i < 1024; ++i)
        read.setSample (0, i, i % 2 == 0 ? 0.5f : -0.5f);

    const auto pathVar = ref->createPath (juce::Array<juce::var> { 0, 0, 100, 50 }, juce::Array<juce::var> { -1, 1, 2, 0 }, 0);
    auto* path = dynamic_cast<ScriptingObjects::PathObject*> (pathVar.getObject());
    ASSERT_NE (path, nullptr);
    EXPECT_FALSE (path->getPath().isEmpty());
    EXPECT_TRUE (juce::Rectangle<float> (0, 0, 100, 50).expanded (1.0f).contains (path->getPath().getBounds()));
}

TEST_F (ComplexDataReference, AScriptReferenceGivesAnUnwatchedRingBufferItsStoreAndReadsWhatComesAfter)
{
    build ("");
    auto* rb = dynamic_cast<SimpleRingBuffer*> (
        dynamicData (*processor).getComplexBaseType (snex::ExternalData::DataType::DisplayBuffer, 0));
    ASSERT_NE (rb, nullptr);
    // No script refers to the buffer yet, so these values are written while it holds no store and
    // are lost.
    rb->resizeBuffer (1, 16384);
    rb->writeValue (0.75, 16384);
    ASSERT_FALSE (rb->holdsStore());

    runInit ("Globals.r = Engine.createAndRegisterRingBuffer(0);");
    auto* ref = reference<ScriptingObjects::ScriptRingBuffer> ("r");
    ASSERT_NE (ref, nullptr);
    ASSERT_EQ (ref->getRingBuffer(), rb);
    EXPECT_TRUE (rb->holdsStore()) << "the reference is a look";

    const auto read = ref->getReadBuffer();
    auto* b = juce::VariantBuffer::fromVar (read);
    ASSERT_NE (b, nullptr);
    ASSERT_EQ (b->size, 16384);
    EXPECT_EQ (b->getReadPointer()[1000], 0.0f) << "written before anyone looked: not kept";

    // 16384 values fill the whole buffer, so index 1000 stands for the rest. The var was taken
    // before this write and still shows it, because it refers to the read buffer's own memory.
    rb->writeValue (0.25, 16384);
    rb->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::DisplayValue, 0, juce::sendNotificationSync, true);
    EXPECT_EQ (b->getReadPointer()[1000], 0.25f);
}

TEST_F (ComplexDataReference, ARingBufferReferenceWithoutItsBufferAnswersEmpty)
{
    // The data module has tables, slider packs and an audio file but no ring buffer, so index 0
    // finds nothing.
    ScriptingObjects::ScriptRingBuffer ref (processor, 0, module);
    EXPECT_EQ (ref.getRingBuffer(), nullptr);
    EXPECT_TRUE (ref.getReadBuffer().isVoid());
    // Without a ring buffer the result is still a buffer of the requested length, not void, so a
    // script can ask for its size.
    const auto none = ref.getResizedBuffer (0, 0), four = ref.getResizedBuffer (4, 0);
    EXPECT_EQ (juce::VariantBuffer::fromVar (none)->size, 0);
    EXPECT_EQ (juce::VariantBuffer::fromVar (four)->size, 4);
    const auto pathVar = ref.createPath ({}, {}, {});
    auto* path = dynamic_cast<ScriptingObjects::PathObject*> (pathVar.getObject());
    ASSERT_NE (path, nullptr);
    EXPECT_TRUE (path->getPath().isEmpty());
    ref.setRingBufferProperties (juce::var (new juce::DynamicObject()));
}

} // namespace
} // namespace taiv::test
