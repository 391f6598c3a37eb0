/*
 * Processors that hold tables, slider packs, audio files and display buffers are tested through
 * small holders that log what they are told. The tests cover lookup by type and index, sharing one
 * object between two holders, clamping of sample and loop ranges, the text shown for table values,
 * and placing an object at a chosen index. Most holders are built without a controller; those that
 * check the interface updater, undo or modulator chains get one. Events are logged as "type:index"
 * strings, so one comparison covers the kind, the position and the number of notifications.
 */
#include "modules/ModulatorChain.h"
#include "modules/ProcessorWithDynamicExternalData.h"
#include "modules/ProcessorWithExternalData.h"
#include "controller/MainController.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace taiv;
using DataType = snex::ExternalData::DataType;

namespace
{
struct TableHolder : public LookupTableProcessor
{
    TableHolder (MainController* mc, int n) : LookupTableProcessor (mc, n) {}

    // Table is type 0, so a change of the first table is logged as "0:0".
    void linkedDataChanged (DataType t, int index) override { changes.add (juce::String ((int) t) + ":" + juce::String (index)); }

    juce::StringArray changes;
};

struct StaticHolder : public ProcessorWithStaticExternalData
{
    // The counts stand for one table, two slider packs, one audio file and one display buffer, as
    // the first test confirms. Filter coefficients have no list here.
    StaticHolder (MainController* mc) : ProcessorWithStaticExternalData (mc, 1, 2, 1, 1) {}
};

/** Serves a buffer of the requested number of samples for texts like "{LEN}3000". */
struct LengthProvider : public MultiChannelAudioBuffer::DataProvider
{
    MultiChannelAudioBuffer::SampleReference::Ptr loadFile (const juce::String& ref) override
    {
        // Other references give null, which the tests use as the case of a file that can't be
        // loaded. Such requests don't count in numLoads.
        if (! ref.startsWith ("{LEN}"))
            return nullptr;

        ++numLoads;
        MultiChannelAudioBuffer::SampleReference::Ptr r = new MultiChannelAudioBuffer::SampleReference();
        r->reference = ref;
        r->buffer.setSize (2, ref.fromFirstOccurrenceOf ("{LEN}", false, false).getIntValue());

        // Channel 0 holds each sample's own index, so the first sample of a cut buffer tells where
        // the cut begins.
        for (int i = 0; i < r->buffer.getNumSamples(); ++i)
            r->buffer.setSample (0, i, (float) i);

        r->sampleRate = 44100.0;
        return r;
    }

    int numLoads = 0;
};

struct SampleHolder : public AudioSampleProcessor
{
    SampleHolder() : AudioSampleProcessor (nullptr)
    {
        provider = new LengthProvider();
        // The provider must be in place before a reference is set, as it turns the text into
        // audio. The member keeps a reference so that tests can read its load count.
        getAudioFile (0)->setProvider (provider);
        getAudioFile (0)->getUpdater().addEventListener (&counter);
    }

    struct Counter : public ComplexDataUIUpdaterBase::EventListener
    {
        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var&) override
        {
            // Other event types are ignored, so the count shows just how often the audio content
            // was exchanged.
            if (t == ComplexDataUIUpdaterBase::EventType::ContentReplaced)
                ++numReplaced;
        }

        int numReplaced = 0;
    } counter;

    juce::ReferenceCountedObjectPtr<LengthProvider> provider;
};
} // namespace

TEST (ExternalData, HoldersAnswerByTypeAndIndex)
{
    TableHolder h (nullptr, 2);
    EXPECT_EQ (h.getNumDataObjects (DataType::Table), 2);
    EXPECT_EQ (h.getNumDataObjects (DataType::SliderPack), 0);
    EXPECT_NE (h.getTable (0), nullptr);
    // The index just below the list and the one just past its end both give null.
    EXPECT_EQ (h.getTable (-1), nullptr);
    EXPECT_EQ (h.getTable (2), nullptr);
    EXPECT_EQ (h.getSliderPack (0), nullptr);
    EXPECT_EQ (h.getFilterData (0), nullptr);
    EXPECT_TRUE (h.isDataHolder());
    EXPECT_EQ (h.getTable (0)->getTableSize(), 512);

    StaticHolder s (nullptr);
    struct Case { DataType t; int n; };

    for (const auto& c : { Case { DataType::Table, 1 }, Case { DataType::SliderPack, 2 }, Case { DataType::AudioFile, 1 },
                           Case { DataType::FilterCoefficients, 0 }, Case { DataType::DisplayBuffer, 1 } })
    {
        EXPECT_EQ (s.getNumDataObjects (c.t), c.n) << (int) c.t;

        for (int i = 0; i < c.n; ++i)
            EXPECT_NE (s.getComplexBaseType (c.t, i), nullptr) << (int) c.t;

        // The count doubles as the first index past the end. For FilterCoefficients it is 0, so
        // the loop above is skipped and index 0 already has to give null.
        EXPECT_EQ (s.getComplexBaseType (c.t, c.n), nullptr) << (int) c.t;
    }

    // A number that stands for no data type creates nothing.
    EXPECT_EQ (snex::ExternalData::create ((DataType) 7), nullptr);
    EXPECT_EQ (snex::ExternalData::getDataTypeName (DataType::SliderPack, true), "SliderPacks");
    EXPECT_EQ (snex::ExternalData::getDataTypeName (DataType::FilterCoefficients), "Filter");
}

TEST (ExternalData, ObjectsUseTheControllersInterfaceUpdater)
{
    MainController mc;
    TableHolder h (&mc, 1);
    EXPECT_EQ (h.getTable (0)->getUpdater().getUpdater(), mc.getGlobalUIUpdater());
}

TEST (ExternalData, ObjectsGetTheControllersUndoManagerAndAudioFilesAProvider)
{
    MainController mc;
    StaticHolder h (&mc);
    EXPECT_EQ (h.getSliderPack (0)->getUndoManager(), mc.getControlUndoManager());
    EXPECT_EQ (h.getTable (0)->getUndoManager(), mc.getControlUndoManager());
    EXPECT_NE (h.getAudioFile (0)->getProvider(), nullptr);

    // Undoable pack edits go through the controller's undo manager.
    mc.getControlUndoManager()->beginNewTransaction();
    // The last argument asks for an undoable change. The transaction opened just before keeps the
    // undo below limited to this one edit.
    h.getSliderPack (0)->setValue (1, 0.25f, juce::sendNotificationSync, true);
    EXPECT_TRUE (mc.getControlUndoManager()->undo());
    // The value the pack had before the edit is back.
    EXPECT_EQ (h.getSliderPack (0)->getValue (1), 1.0f);
}

TEST (ExternalData, LinkSharesTheObjectAndRecordsOneIdOnBothSides)
{
    TableHolder a (nullptr, 1), b (nullptr, 2);
    // This extra reference keeps the replaced table alive, so its count can be read after the
    // link.
    Table::Ptr original = a.getTable (0);

    // The index in the other holder comes before the own index: table 1 of b becomes table 0 of a.
    a.linkTo (DataType::Table, b, 1, 0);
    EXPECT_EQ (a.getTable (0), b.getTable (1));
    EXPECT_EQ (a.changes, juce::StringArray ("0:0"));
    ASSERT_EQ (a.getLinkRecords().size(), 1);
    ASSERT_EQ (b.getLinkRecords().size(), 1);
    // The shared id pairs the two records, while each side stores its own index, here 0 in a and 1
    // in b.
    EXPECT_EQ (a.getLinkRecords()[0].linkId, b.getLinkRecords()[0].linkId);
    EXPECT_EQ (a.getLinkRecords()[0].index, 0);
    EXPECT_EQ (b.getLinkRecords()[0].index, 1);
    EXPECT_EQ (original->getReferenceCount(), 1); // only this test holds the old table

    // Repeating an existing link must not add a second record on either side.
    a.linkTo (DataType::Table, b, 1, 0);
    EXPECT_EQ (a.getLinkRecords().size(), 1);
    EXPECT_EQ (b.getLinkRecords().size(), 1);

    // Out of range or of another type: nothing changes.
    for (auto [t, otherIndex, ownIndex] : { std::tuple { DataType::Table, 2, 0 }, std::tuple { DataType::Table, -1, 0 },
                                           std::tuple { DataType::Table, 0, -1 }, std::tuple { DataType::SliderPack, 0, 0 } })
    {
        auto* before = a.getTable (0);
        // The four cases are an index past b's two tables, a negative index in b, a negative own
        // index, and a type of which neither holder has an object.
        a.linkTo (t, b, otherIndex, ownIndex);
        EXPECT_EQ (a.getTable (0), before);
        EXPECT_EQ (a.getNumDataObjects (DataType::Table), 1);
    }

    // An own index past the end appends.
    a.linkTo (DataType::Table, b, 0, 5);
    // The own index 5 is not kept as a position: a had one table, so the new entry lands at index
    // 1.
    EXPECT_EQ (a.getNumDataObjects (DataType::Table), 2);
    EXPECT_EQ (a.getTable (1), b.getTable (0));

    // The object outlives the holder it came from.
    {
        auto other = std::make_unique<TableHolder> (nullptr, 1);
        // Once linked, a shares ownership of the table, so the table survives when the other
        // holder is destroyed at the end of this scope.
        a.linkTo (DataType::Table, *other, 0, 0);
    }

    EXPECT_EQ (a.getTable (0)->getTableSize(), 512);
}

TEST (ExternalData, StaticHolderLinksListedTypesOnly)
{
    StaticHolder a (nullptr), b (nullptr);
    a.linkTo (DataType::SliderPack, b, 0, 1);
    EXPECT_EQ (a.getSliderPack (1), b.getSliderPack (0));
    EXPECT_EQ (a.getLinkRecords().size(), 1);

    // Refused because a static holder has no list for this type. The two calls after it fail on
    // the own index and on the other's index.
    a.linkTo (DataType::FilterCoefficients, b, 0, 0);
    a.linkTo (DataType::SliderPack, b, 0, 2); // beyond the own list
    a.linkTo (DataType::AudioFile, b, 3, 0);  // the other has no such object
    // Still the one record from the slider pack link, so a refused link leaves no trace.
    EXPECT_EQ (a.getLinkRecords().size(), 1);
    EXPECT_NE (a.getAudioFile (0), b.getAudioFile (0));
}

TEST (AudioSampleProcessor, RangeAndLoopAreKeptInsideTheAudio)
{
    struct Case { int min, max, loopStart, loopEnd; juce::Range<int> range, loop; };

    // With 3000 samples of audio, a maximum below the minimum collapses to an empty range at 100,
    // and an empty loop moves to the range start. A loop of 1500 to 2500 in a range of 1000 to
    // 2000 is cut to 1500 to 2000. A maximum of 9000 stops at 3000, and with it a loop of 0 to
    // 4000 becomes 2000 to 3000. A minimum of -5 is raised to 0, which leaves the loop of 3 to 8
    // as it is.
    for (const auto& c : { Case { 100, 50, 0, 0, { 100, 100 }, { 100, 100 } },
                           Case { 1000, 2000, 0, 0, { 1000, 2000 }, { 1000, 1000 } },
                           Case { 1000, 2000, 1500, 2500, { 1000, 2000 }, { 1500, 2000 } },
                           Case { 2000, 9000, 0, 4000, { 2000, 3000 }, { 2000, 3000 } },
                           Case { -5, 10, 3, 8, { 0, 10 }, { 3, 8 } } })
    {
        SampleHolder h;
        juce::ValueTree v ("Processor");
        v.setProperty ("FileName", "{LEN}3000", nullptr);
        v.setProperty ("min", c.min, nullptr);
        v.setProperty ("max", c.max, nullptr);
        v.setProperty ("loopStart", c.loopStart, nullptr);
        v.setProperty ("loopEnd", c.loopEnd, nullptr);
        h.restoreSampleProperties (v);

        auto* af = h.getAudioFile (0);
        EXPECT_EQ (af->getCurrentRange(), c.range) << c.min << " " << c.max;
        EXPECT_EQ (af->getLoopRange(), c.loop) << c.min << " " << c.max;
        // The buffer holds just the samples of the range, not the whole file; in the first case
        // that is none.
        EXPECT_EQ (af->getBuffer().getNumSamples(), c.range.getLength());
    }
}

TEST (AudioSampleProcessor, WritesTheSampleRangeAsLoopWhenTheLoopIsEmpty)
{
    SampleHolder h;
    auto* af = h.getAudioFile (0);
    af->setFromString ("{LEN}3000");
    af->setRange ({ 100, 900 });

    juce::ValueTree v ("Processor");
    h.writeSampleProperties (v);
    EXPECT_EQ (v["FileName"].toString(), "{LEN}3000");
    EXPECT_EQ ((int) v["min"], 100);
    EXPECT_EQ ((int) v["max"], 900);
    // No loop was set, so the range 100 to 900 is written in its place.
    EXPECT_EQ ((int) v["loopStart"], 100);
    EXPECT_EQ ((int) v["loopEnd"], 900);

    af->setLoopRange ({ 50, 500 });
    h.writeSampleProperties (v);
    // The loop of 50 to 500 is cut to the range on writing, which raises its start to 100 and
    // keeps its end.
    EXPECT_EQ ((int) v["loopStart"], 100);
    EXPECT_EQ ((int) v["loopEnd"], 500);

    af->setLoopRange ({ 950, 990 }); // starts after the range
    h.writeSampleProperties (v);
    // Nothing of 950 to 990 lies inside 100 to 900, so the loop counts as empty and the range is
    // written again.
    EXPECT_EQ ((int) v["loopStart"], 100);
    EXPECT_EQ ((int) v["loopEnd"], 900);
}

TEST (MultiChannelAudioBuffer, SetRangeClampsAndSkipsTheSameRange)
{
    SampleHolder h;
    auto* af = h.getAudioFile (0);
    af->setFromString ("{LEN}3000");
    EXPECT_EQ (h.provider->numLoads, 1);
    af->setFromString ("{LEN}3000");
    EXPECT_EQ (h.provider->numLoads, 1); // same text: not loaded again

    // Loading may already have raised events, so the checks below compare against this count.
    const auto replacedBefore = h.counter.numReplaced;
    // The end is cut to the 3000 samples available. The first sample then reads 2000, which shows
    // that the buffer was cut at the right place.
    af->setRange ({ 2000, 5000 });
    EXPECT_EQ (af->getCurrentRange(), juce::Range<int> (2000, 3000));
    EXPECT_EQ (af->getBuffer().getSample (0, 0), 2000.0f);
    EXPECT_EQ (h.counter.numReplaced, replacedBefore + 1);

    // The request is clamped before it is compared: 2000 to 5000 is again 2000 to 3000, the range
    // in force, so listeners hear nothing.
    af->setRange ({ 2000, 5000 });
    EXPECT_EQ (h.counter.numReplaced, replacedBefore + 1);

    EXPECT_FALSE (af->setFromString ("missing.wav")); // the provider has nothing: no audio
    // A failed load does not keep the previous audio; both length and range are emptied.
    EXPECT_EQ (af->getTotalLength(), 0);
    EXPECT_TRUE (af->getCurrentRange().isEmpty());
}

namespace
{
struct TableModulator : public VoiceStartModulator, public LookupTableProcessor
{
    // Modulation is a virtual base, so this most derived class has to construct it and pass the
    // mode itself.
    TableModulator (MainController* mc, Modulation::Mode m)
        : Modulation (m), VoiceStartModulator (mc, "tm", 4), LookupTableProcessor (mc, 1)
    {
    }

    float calculateVoiceStartValue (const TaivEvent&) override { return 1.0f; }
};
} // namespace

TEST (ExternalData, ChainShowsTableValuesInItsUnits)
{
    MainController mc;

    struct Case { Modulation::Mode mode; bool bipolar; const char* text; };

    // The intensity is 0.5 and the table value 0.25. Pitch mode scales it: 0.25 * 0.5 = 0.125.
    // Gain mode fades from 1: 1 - 0.5 + 0.5 * 0.25 = 0.625. Bipolar pitch first maps 0.25 to -0.5,
    // then scales it to -0.25.
    for (const auto& c : { Case { Modulation::PitchMode, false, "0.125" }, Case { Modulation::GainMode, false, "0.625" },
                           Case { Modulation::PitchMode, true, "-0.25" } })
    {
        {
            ModulatorChain chain (&mc, "chain", 4, c.mode, nullptr);
            // Prints the number unchanged, so the text shows exactly the value the chain computed.
            chain.getModulatorHandler().tableValueConverter = [] (float x) { return juce::String (x); };

            auto* m = new TableModulator (&mc, c.mode);
            m->setIntensity (0.5f);
            m->setIsBipolar (c.bipolar);
            // Adding the modulator to the chain links its table to the chain's converter, so the
            // text is read after this call.
            chain.getHandler()->add (m, nullptr);

            EXPECT_EQ (m->getTable (0)->getYValueText (0.25f), juce::String (c.text)) << (int) c.mode;
        }

        // The chain is gone by now; messages still queued are delivered while the controller
        // exists and before the next case starts.
        taiv::test::pumpMessages();
    }
}

TEST (ExternalData, OwnConverterIsTheDefaultAndGoneModulatorsAreDropped)
{
    struct Owner : public Processor, public LookupTableProcessor
    {
        Owner() : Processor (nullptr, "owner", 1), LookupTableProcessor (nullptr, 2) {}
    } owner;

    // A converter registered with the processor itself as its modulator serves as the default, for
    // both tables.
    owner.addYValueConverter ([] (float) { return juce::String ("own"); }, &owner);
    EXPECT_EQ (owner.getTable (1)->getYValueText (0.5f), "own");

    auto first = std::make_unique<Owner>();
    Owner second;
    owner.addYValueConverter ([] (float) { return juce::String ("first"); }, first.get());
    // With a single foreign entry, that entry wins over the default.
    EXPECT_EQ (owner.getTable (0)->getYValueText (0.5f), "first");

    owner.addYValueConverter ([] (float) { return juce::String ("second"); }, &second);
    EXPECT_EQ (owner.getTable (0)->getYValueText (0.5f), "own"); // two entries: the default applies

    first.reset();
    owner.addYValueConverter ([] (float) { return juce::String ("second again"); }, &second);
    // The entry of the destroyed owner is dropped, and the new converter replaces the earlier one
    // of the same owner. That leaves one entry; had either stayed, there would be two and the text
    // would be "own".
    EXPECT_EQ (owner.getTable (0)->getYValueText (0.5f), "second again");
}

namespace
{
struct ForcedUpdateRecorder : public snex::ExternalDataHolderWithForcedUpdate::ForcedUpdateListener
{
    void forceRebuild (DataType t, int index) override { heard.add (juce::String ((int) t) + ":" + juce::String (index)); }
    juce::StringArray heard;
};
} // namespace

TEST (DynamicExternalData, AnObjectMadeElsewhereLandsAtExactlyItsIndex)
{
    ProcessorWithDynamicExternalData holder (nullptr);
    ForcedUpdateRecorder recorder;
    holder.addForcedUpdateListener (&recorder);

    ComplexDataUIBase::Ptr own (new SampleLookupTable());
    // The list is empty, so slots 0 to 2 are created first and the count becomes 4.
    EXPECT_TRUE (holder.setExternalObject (DataType::Table, 3, own.get()));
    EXPECT_EQ (holder.getNumDataObjects (DataType::Table), 4) << "the slots below were made first";
    EXPECT_EQ (holder.getTable (3), own.get());

    for (int i = 0; i < 3; ++i)
    {
        // The slots made on the way hold tables of their own, neither null nor the object passed
        // in.
        EXPECT_NE (holder.getTable (i), nullptr) << i;
        EXPECT_NE (holder.getTable (i), own.get()) << i;
    }

    // Inside the list the entry is replaced.
    ComplexDataUIBase::Ptr second (new SampleLookupTable());
    EXPECT_TRUE (holder.setExternalObject (DataType::Table, 1, second.get()));
    EXPECT_EQ (holder.getNumDataObjects (DataType::Table), 4);
    EXPECT_EQ (holder.getTable (1), second.get());
    // One message per accepted call, naming the index that was asked for; the three filler slots
    // are not announced.
    EXPECT_EQ (recorder.heard, juce::StringArray ({ "0:3", "0:1" }));

    // Refused: negative or too far, another type, nothing at all.
    ComplexDataUIBase::Ptr pack (new SliderPackData());
    EXPECT_FALSE (holder.setExternalObject (DataType::Table, -1, own.get()));
    // maxObjectIndex itself is refused, so the highest index accepted lies below it.
    EXPECT_FALSE (holder.setExternalObject (DataType::Table, ProcessorWithDynamicExternalData::maxObjectIndex, own.get()));
    EXPECT_FALSE (holder.setExternalObject (DataType::Table, 2, pack.get()));
    EXPECT_FALSE (holder.setExternalObject (DataType::Table, 2, nullptr));
    EXPECT_EQ (holder.getNumDataObjects (DataType::Table), 4);
    EXPECT_EQ (holder.getNumDataObjects (DataType::SliderPack), 0);
    // Refused calls notify nobody.
    EXPECT_EQ (recorder.heard.size(), 2);

    // The same pack is accepted under its own type, so it was the type mismatch that made the
    // table list refuse it.
    EXPECT_TRUE (holder.setExternalObject (DataType::SliderPack, 0, pack.get()));
    EXPECT_EQ (holder.getSliderPack (0), pack.get());
}
