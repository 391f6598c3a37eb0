/*
 * Checks how an audio buffer turns a text reference into samples, a range, a loop and events.
 * setFromString hands a plain reference to the data provider and an "{XYZ::id}" one to the
 * multi-sample provider registered under that id. AudioBufferTest wires a buffer to a
 * TestProvider, which makes audio out of the text itself, and to a recorder, so a test can compare
 * contents, load counts and ContentReplaced events. The tests at the end do without the fixture
 * and cover sample references, real files and the registry that buffers share.
 */
#include "data/MultiChannelAudioBuffer.h"
#include "tests/data/objects/DataTestHelpers.h"
#include "tests/support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <thread>

namespace taiv
{
namespace
{

using EventType = ComplexDataUIUpdaterBase::EventType;
using SampleReference = MultiChannelAudioBuffer::SampleReference;

/** Serves "{LEN}<n>" as n samples counting up, with the loop "{LOOP}<a>,<b>" after it. */
struct TestProvider : public MultiChannelAudioBuffer::DataProvider
{
    SampleReference::Ptr loadFile (const juce::String& ref) override
    {
        ++numLoads;

        if (! ref.startsWith ("{LEN}"))
            return nullptr;

        SampleReference::Ptr r = new SampleReference (true, ref);
        // getIntValue stops at the first character that is no digit, so "{LEN}1000{LOOP}600,400"
        // gives 1000.
        const auto n = ref.fromFirstOccurrenceOf ("{LEN}", false, false).getIntValue();
        r->buffer.setSize (2, n);

        // Each sample on channel 0 holds its own position in the file, which lets a test tell from
        // one value where a range begins. Channel 1 is not filled, so compare channel 0.
        for (int i = 0; i < n; ++i)
            r->buffer.setSample (0, i, (float) i);

        if (ref.contains ("{LOOP}"))
        {
            const auto loop = ref.fromFirstOccurrenceOf ("{LOOP}", false, false);
            r->loopRange = { loop.upToFirstOccurrenceOf (",", false, false).getIntValue(),
                             loop.fromFirstOccurrenceOf (",", false, false).getIntValue() };
        }

        r->sampleRate = 48000.0;
        return r;
    }

    int numLoads = 0;
};

/** A multi-sample provider that makes one zone per "+" in its source. */
struct CountingZones : public MultiChannelAudioBuffer::XYZProviderBase
{
    explicit CountingZones (juce::Identifier providerId) : id (providerId) {}

    juce::Identifier getId() const override { return id; }

    // Takes the text after the first closing brace: "{XYZ::Zones}+++" leaves "+++" and adds three
    // items. With nothing after the brace it adds none and returns false, and "throw" raises an
    // exception to play a broken map.
    bool parse (const juce::String& ref, juce::Array<MultiChannelAudioBuffer::XYZItem>& items) override
    {
        const auto source = ref.fromFirstOccurrenceOf ("}", false, false);

        if (source == "throw")
            throw std::runtime_error ("bad map");

        for (auto c : source)
            if (c == '+')
                items.add ({});

        return source.isNotEmpty();
    }

    MultiChannelAudioBuffer::DataProvider::Ptr getDataProvider() override { return nullptr; }

    juce::Identifier id;
};

struct AudioBufferTest : public ::testing::Test
{
    // The provider is set before the recorder is added, so the recorder hears only what the test
    // itself causes.
    AudioBufferTest()
    {
        buffer->setProvider (provider);
        buffer->getUpdater().addEventListener (&events);
    }

    int numReplaced() const { return events.count (EventType::ContentReplaced); }

    juce::ReferenceCountedObjectPtr<TestProvider> provider { new TestProvider() };
    MultiChannelAudioBuffer::Ptr buffer { new MultiChannelAudioBuffer() };
    test::EventRecorder events;
};

TEST_F (AudioBufferTest, LoadingAReferenceUsesTheWholeFile)
{
    EXPECT_TRUE (buffer->setFromString ("{LEN}1000"));
    EXPECT_EQ (buffer->getAsString(), "{LEN}1000");
    EXPECT_EQ (buffer->getTotalLength(), 1000);
    EXPECT_EQ (buffer->getCurrentRange(), juce::Range<int> (0, 1000));
    EXPECT_EQ (buffer->getBuffer().getNumSamples(), 1000);
    EXPECT_EQ (buffer->getSampleRate(), 48000.0);
    EXPECT_EQ (numReplaced(), 1);

    // The same text again: false and nothing sent or loaded.
    EXPECT_FALSE (buffer->setFromString ("{LEN}1000"));
    EXPECT_EQ (numReplaced(), 1);
    EXPECT_EQ (provider->numLoads, 1);
}

TEST_F (AudioBufferTest, TheEventComesAfterTheWriteSideIsReleased)
{
    // Starts as true so that the test also fails when no event comes.
    bool writeHeldInEvent = true;
    events.onEvent = [&] (EventType, const juce::var&)
    {
        // Another thread could read now: the try-read would get through.
        std::thread reader ([&]
        {
            const ReadWriteSpinLock::ScopedTryReadLock sl (buffer->getDataLock());
            writeHeldInEvent = ! sl.ok();
        });
        reader.join();
    };

    buffer->setFromString ("{LEN}100");
    EXPECT_FALSE (writeHeldInEvent);
}

TEST_F (AudioBufferTest, OldAudioOutlivesTheReplacedEvent)
{
    // A listener holding a pointer into the audio reads it during the event, as
    // a node does before it rebinds; the address-sanitizer build faults on a
    // read of freed audio.
    juce::AudioBuffer<float> big (2, 200000);
    big.clear();
    buffer->loadBuffer (big, 44100.0);

    const float* held = nullptr;
    int heldIndex = 0;
    int reads = 0;
    events.onEvent = [&] (EventType t, const juce::var&)
    {
        // The audio was cleared, so an intact sample is 0. Each change must give exactly one such
        // read, which also fixes the number of ContentReplaced events per change at one.
        if (t == EventType::ContentReplaced && held != nullptr)
            reads += held[heldIndex] == 0.0f ? 1 : 0;
    };

    struct Change { const char* what; std::function<void()> apply; };
    const Change changes[] = {
        { "new range", [&] { buffer->setRange ({ 0, 199000 }); } },
        { "new buffer", [&] { juce::AudioBuffer<float> b (1, 10); b.clear(); buffer->applyNewBuffer (b); } },
        { "new load", [&] { buffer->loadBuffer (big, 48000.0); } },
    };

    for (auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        // Taken anew in each round, because the change before it replaced the audio. The last
        // sample is used: index 199999 at first, then 198999 once the range has been cut.
        held = buffer->getBuffer().getReadPointer (0);
        heldIndex = buffer->getBuffer().getNumSamples() - 1;
        reads = 0;
        c.apply();
        EXPECT_EQ (reads, 1);
    }
}

TEST_F (AudioBufferTest, AMissingOrFailedReferenceEmptiesTheBuffers)
{
    buffer->setFromString ("{LEN}500");

    for (auto* text : { "missing.wav", "" })
    {
        buffer->setFromString ("{LEN}500");
        const auto before = numReplaced();
        EXPECT_FALSE (buffer->setFromString (text)) << text;
        EXPECT_EQ (buffer->getTotalLength(), 0);
        EXPECT_TRUE (buffer->getCurrentRange().isEmpty());
        EXPECT_EQ (buffer->getBuffer().getNumSamples(), 0);
        EXPECT_EQ (numReplaced(), before + 1);
        EXPECT_EQ (buffer->getAsString(), juce::String (text));
    }
}

TEST_F (AudioBufferTest, WithoutADataProviderNothingLoads)
{
    buffer->setProvider (nullptr);
    EXPECT_FALSE (buffer->setFromString ("{LEN}500"));
    EXPECT_EQ (buffer->getAsString(), "{LEN}500");
    EXPECT_EQ (numReplaced(), 0);
}

TEST_F (AudioBufferTest, RangesAreClamped)
{
    buffer->setFromString ("{LEN}3000");

    struct Case { juce::Range<int> asked, result; };

    // The asked range is cut against the whole 3000 samples, not against the range before: after {
    // 2000, 3000 } the next case still reaches back to 0. { 3500, 4000 } lies wholly behind the
    // end, so both ends become 3000 and the range is empty.
    for (const auto& c : { Case { { 2000, 5000 }, { 2000, 3000 } }, Case { { -100, 50 }, { 0, 50 } },
                           Case { juce::Range<int>::withStartAndLength (700, 0), { 700, 700 } },
                           Case { { 3500, 4000 }, { 3000, 3000 } } })
    {
        buffer->setRange (c.asked);
        EXPECT_EQ (buffer->getCurrentRange(), c.result) << c.asked.getStart();
        EXPECT_EQ (buffer->getBuffer().getNumSamples(), c.result.getLength());

        if (! c.result.isEmpty())
        {
            EXPECT_EQ (buffer->getBuffer().getSample (0, 0), (float) c.result.getStart());
        }
    }

    const auto before = numReplaced();
    // The range is already { 3000, 3000 } from the last case and the request is cut to the same,
    // so nothing changes and nothing is sent.
    buffer->setRange ({ 3500, 4000 });
    EXPECT_EQ (numReplaced(), before);
}

TEST_F (AudioBufferTest, LoopsStayInsideTheRange)
{
    buffer->setFromString ("{LEN}1000{LOOP}600,400");
    EXPECT_EQ (buffer->getLoopRange(), juce::Range<int> (600, 600)); // end below start: empty at the start

    buffer->setFromString ("{LEN}1000{LOOP}100,5000");
    EXPECT_EQ (buffer->getLoopRange(), juce::Range<int> (100, 1000));

    buffer->setRange ({ 200, 800 });
    // Loop positions count from the start of the file, not of the range: 50 and 900 are pulled in
    // to 200 and 800, not to 0 and 600.
    buffer->setLoopRange ({ 50, 900 });
    EXPECT_EQ (buffer->getLoopRange(), juce::Range<int> (200, 800));
}

TEST_F (AudioBufferTest, HandedOverAudioIsInternal)
{
    juce::AudioBuffer<float> b (1, 64);
    b.clear();
    buffer->loadBuffer (b, 22050.0);
    EXPECT_EQ (buffer->getAsString(), "{INTERNAL}");
    EXPECT_EQ (buffer->getTotalLength(), 64);
    EXPECT_EQ (buffer->getSampleRate(), 22050.0);
    EXPECT_EQ (numReplaced(), 1);
}

TEST_F (AudioBufferTest, MultiSampleReferences)
{
    buffer->registerXYZProvider ("Zones", [] (MultiChannelAudioBuffer&) { return new CountingZones ("Zones"); });

    EXPECT_TRUE (buffer->setFromString ("{XYZ::Zones}+++"));
    EXPECT_EQ (buffer->getXYZProvider()->getId(), juce::Identifier ("Zones"));
    EXPECT_EQ (buffer->getXYZItems().size(), 3);
    EXPECT_EQ (numReplaced(), 1);

    // An id nobody registered: false, nothing sent, the zones kept.
    EXPECT_FALSE (buffer->setFromString ("{XYZ::Nobody}+"));
    EXPECT_EQ (numReplaced(), 1);

    // A failing parse: false without the event.
    buffer->setFromString ("{XYZ::Zones}+");
    const auto before = numReplaced();
    // The exception thrown by parse ends as a false result and does not leave setFromString.
    EXPECT_FALSE (buffer->setFromString ("{XYZ::Zones}throw"));
    EXPECT_EQ (numReplaced(), before);

    // Empty while a provider is set: the zones go, true.
    buffer->setFromString ("{XYZ::Zones}++");
    EXPECT_TRUE (buffer->setFromString (""));
    EXPECT_TRUE (buffer->getXYZItems().isEmpty());
    EXPECT_NE (buffer->getXYZProvider(), nullptr);

    // No id: a plain file reference.
    EXPECT_FALSE (buffer->setFromString ("{XYZ::}missing"));
    EXPECT_EQ (buffer->getXYZProvider(), nullptr);
    // The one load is the "{XYZ::}missing" above; the references with an id never went to the data
    // provider.
    EXPECT_EQ (provider->numLoads, 1);
}

TEST_F (AudioBufferTest, TheFirstRegistrationIsKeptAndRefusedIdsActAsSingleSample)
{
    buffer->registerXYZProvider ("Map", [] (MultiChannelAudioBuffer&) { return new CountingZones ("Map"); });
    // The factories give their providers different ids, so getId tells which of the two
    // registrations was kept.
    buffer->registerXYZProvider ("Map", [] (MultiChannelAudioBuffer&) { return new CountingZones ("Second"); });

    MultiChannelAudioBuffer other;
    other.setXYZProvider ("Map"); // the registry is the process's
    EXPECT_EQ (other.getXYZProvider()->getId(), juce::Identifier ("Map"));

    other.setRefusedProviders ({ "Map" });
    other.setXYZProvider ("Map");
    EXPECT_EQ (other.getXYZProvider(), nullptr);

    other.setRefusedProviders ({});
    // Allowed and chosen again, so that the null below comes from "Single Sample" and not from the
    // refusal before it.
    other.setXYZProvider ("Map");
    other.setXYZProvider ("Single Sample");
    EXPECT_EQ (other.getXYZProvider(), nullptr);
}

TEST_F (AudioBufferTest, ListenersHearLoadsEditsAndPositions)
{
    struct Recorder : public MultiChannelAudioBuffer::Listener
    {
        void bufferWasLoaded() override { calls.add ("loaded"); }
        void bufferWasModified() override { calls.add ("modified"); }
        void sampleIndexChanged (int i) override { calls.add ("index " + juce::String (i)); }
        juce::StringArray calls;
    };

    Recorder r;
    buffer->getUpdater().addEventListener (&r);
    buffer->setFromString ("{LEN}10");
    buffer->getUpdater().sendEvent (EventType::ContentEdit, 0, juce::sendNotificationSync, true);
    buffer->getUpdater().sendEvent (EventType::DisplayValue, 7, juce::sendNotificationSync, true);

    // Both content events are followed by a position call of 1, even the edit that carried 0. A
    // plain DisplayValue passes on its own value, 7.
    EXPECT_EQ (r.calls, (juce::StringArray { "loaded", "index 1", "modified", "index 1", "index 7" }));
}

TEST (SampleReference, FailedReferencesSayNotFound)
{
    EXPECT_EQ (SampleReference (false, "a.wav").errorMessage, "a.wav not found");
    EXPECT_TRUE (SampleReference (true, "a.wav").isOk());

    MultiChannelAudioBuffer::XYZPool pool;
    // The pool answers an unknown name with a reference that carries the error, not with null, so
    // a caller has to ask isOk.
    EXPECT_EQ (pool.loadFile ("x")->errorMessage, "x not found");
    pool.add (new SampleReference (true, "x"));
    EXPECT_TRUE (pool.loadFile ("x")->isOk());

    // The counted pointer taken here is what keeps the sample alive after the pool lets go of its
    // own.
    const auto held = pool.loadFile ("x");
    pool.remove (held.get());
    EXPECT_EQ (pool.getNumReferences(), 0);
    EXPECT_TRUE (held->isOk()) << "a removed reference lives on with its users";
}

TEST (AbsoluteFileDataProvider, LoadsAFileOrSaysWhyNot)
{
    const auto folder = juce::File::createTempFile ("audio");
    folder.createDirectory();
    const auto wav = folder.getChildFile ("two.wav");

    {
        juce::AudioBuffer<float> b (2, 100);
        b.clear();
        // One marked sample on the second channel shows both that the channels keep their order
        // and that positions do not shift.
        b.setSample (1, 10, 0.5f);
        juce::WavAudioFormat format;
        // The writer sits in its own scope because its destructor completes the header and closes
        // the file; a read before that would find it unfinished.
        std::unique_ptr<juce::AudioFormatWriter> w (
            format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (w, nullptr);
        w->writeFromAudioSampleBuffer (b, 0, 100);
    }

    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not audio");

    AbsoluteFileDataProvider p;
    auto loaded = p.loadFile (wav.getFullPathName());
    ASSERT_NE (loaded, nullptr);
    EXPECT_TRUE (loaded->isOk());
    EXPECT_EQ (loaded->buffer.getNumChannels(), 2);
    EXPECT_EQ (loaded->buffer.getNumSamples(), 100);
    EXPECT_NEAR (loaded->buffer.getSample (1, 10), 0.5f, 1.0e-5f);
    EXPECT_EQ (loaded->sampleRate, 44100.0);

    // A header claiming far more than the file holds sizes nothing by its claim.
    const auto claims = folder.getChildFile ("claims.wav");
    ASSERT_TRUE (wav.copyFileTo (claims));
    ASSERT_TRUE (test::inflateWavDataClaim (claims));
    auto inflated = p.loadFile (claims.getFullPathName());
    ASSERT_NE (inflated, nullptr);
    EXPECT_GE (inflated->buffer.getNumSamples(), 100);
    // A frame takes 2 channels x 3 bytes = 6 bytes, so the file size divided by 6 bounds the
    // samples it can hold, with a little room for the header.
    EXPECT_LE (inflated->buffer.getNumSamples(), (int) claims.getSize() / 6);

    // An existing file that is no audio is named by its file name alone, a missing one by its full
    // path. A relative path gives null and so no message.
    EXPECT_EQ (p.loadFile (text.getFullPathName())->errorMessage, "notes.txt can't be loaded");
    EXPECT_EQ (p.loadFile (folder.getChildFile ("gone.wav").getFullPathName())->errorMessage,
               folder.getChildFile ("gone.wav").getFullPathName() + " not found");
    EXPECT_EQ (p.loadFile ("relative.wav"), nullptr);
    EXPECT_EQ (p.loadFile (""), nullptr);

    MultiChannelAudioBuffer b;
    b.setProvider (new AbsoluteFileDataProvider());
    EXPECT_TRUE (b.setFromString (wav.getFullPathName()));
    EXPECT_EQ (b.getTotalLength(), 100);
    EXPECT_FALSE (b.setFromString (text.getFullPathName()));
    EXPECT_EQ (b.getTotalLength(), 0);

    folder.deleteRecursively();
}

TEST (XYZProviderRegistry, OneInstanceWhileAnyBufferLivesOnAnyThread)
{
    const auto before = MultiChannelAudioBuffer::getNumRegistryInstances();
    // The count is for the whole process, so a buffer still alive from elsewhere would already
    // fail here.
    EXPECT_EQ (before, 0);

    auto churn = []
    {
        for (int i = 0; i < 500; ++i)
        {
            MultiChannelAudioBuffer a;
            a.registerXYZProvider ("T", [] (MultiChannelAudioBuffer&) { return new CountingZones ("T"); });
            MultiChannelAudioBuffer::Ptr b = new MultiChannelAudioBuffer();
            // a and b are alive here, so the count is 1 whatever the other thread does at that
            // moment. Between rounds it can fall to 0, and the next buffer then needs a new
            // registry.
            EXPECT_EQ (MultiChannelAudioBuffer::getNumRegistryInstances(), 1);
        }
    };

    std::thread first (churn), second (churn);
    first.join();
    second.join();

    EXPECT_EQ (MultiChannelAudioBuffer::getNumRegistryInstances(), 0);

    {
        MultiChannelAudioBuffer kept;
        EXPECT_EQ (MultiChannelAudioBuffer::getNumRegistryInstances(), 1);
        kept.setXYZProvider ("T"); // registrations die with the registry
        EXPECT_EQ (kept.getXYZProvider(), nullptr);
    }
}

} // namespace
} // namespace taiv
