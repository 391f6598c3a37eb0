/*
 * Writes pools to streams and restores them into other pools, then feeds the reader streams built
 * by hand. A stream is a 64-bit size, a compressed metadata table of that size and the entries'
 * bytes back to back. Each table row gives its entry's ChunkStart and ChunkEnd, counted from the
 * end of the table, and its HashCode. The usual path is to load files into a pool, call writePool,
 * call restorePool on another pool's data provider and load the same reference there, which then
 * comes back as embedded.
 */
#include "codec/zstd/ZCompressor.h"
#include "pools/PoolDataCompressor.h"
#include "tests/pools/pool/PoolTestHelpers.h"
#include "tests/support/AddressSpaceCap.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/ClaimedImages.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PackageWriter.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;
using FH = FileHandlerBase;
using PoolHelpers::Reference;

namespace
{
// Returns the pool's current entries as one stream. A failed write is reported but does not stop
// the calling test, which then goes on with whatever the block holds.
juce::MemoryBlock writeStream (PoolBase& pool)
{
    juce::MemoryBlock block;
    // The output stream is handed over for good. It writes into the local block, which has its
    // final size once the stream has been flushed or destroyed.
    const auto r = pool.getDataProvider()->writePool (std::make_unique<juce::MemoryOutputStream> (block, false));
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    return block;
}

// Builds a stream without a pool, in the layout the reader expects. Nothing compares the table
// with the entry bytes, so a test can let the rows claim ranges that do not exist.
juce::MemoryBlock makeStream (const juce::ValueTree& metadata, const juce::MemoryBlock& entryData)
{
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> c (2, 19);
    juce::MemoryBlock frame;
    EXPECT_TRUE (c.compress (metadata, frame).wasOk());

    juce::MemoryOutputStream out;
    out.writeInt64 ((juce::int64) frame.getSize());
    // Both blocks go out as raw bytes with no length of their own: the size written before them
    // covers the table alone, and the entries run to the end of the stream.
    out << frame << entryData;
    return out.getMemoryBlock();
}

// Makes one table row. The range is half open, so 0 to 8 means eight bytes, and the hash is taken
// from the same text as the ID, as in the rows a pool writes.
juce::ValueTree item (const juce::String& id, juce::int64 start, juce::int64 end)
{
    juce::ValueTree i ("Item");
    i.setProperty ("ID", id, nullptr);
    i.setProperty ("HashCode", id.hashCode64(), nullptr);
    i.setProperty ("ChunkStart", start, nullptr);
    i.setProperty ("ChunkEnd", end, nullptr);
    return i;
}

// The reference to the collection is bound while the fixture is built, so handler has to stand
// before it.
struct PoolStreams : public ::testing::Test
{
    TemporaryHome home;
    TestHandler handler;
    PoolCollection& pools = *handler.getPoolCollection();

    juce::File text (const juce::String& name, const juce::String& content)
    {
        auto f = handler.root.getChildFile (name);
        f.replaceWithText (content);
        return f;
    }
};

TEST_F (PoolStreams, EntriesFollowEachOtherAfterTheTable)
{
    // A pool of its own, outside the handler's collection, so the table holds just the two files
    // loaded here.
    AdditionalDataPool texts (nullptr, &handler, FH::AdditionalSourceCode);
    const auto a = text ("a.txt", "ninechars");            // 9 + zero byte
    const auto b = text ("b.txt", "nineteen characters");  // 19 + zero byte

    // The returned handles are dropped at once. The strong load keeps the entries in the pool, and
    // both rows are found in the table below.
    texts.loadFromReference (fileRef (a, FH::AdditionalSourceCode), PoolHelpers::ReuseOrLoadStrong);
    texts.loadFromReference (fileRef (b, FH::AdditionalSourceCode), PoolHelpers::ReuseOrLoadStrong);

    auto stream = writeStream (texts);
    // The table is read after writeStream, since writing is what sets the chunk positions for
    // these entries.
    const auto& metadata = texts.getDataProvider()->getMetadata();
    ASSERT_EQ (metadata.getNumChildren(), 2);
    EXPECT_EQ ((int) metadata.getChild (0)["ChunkStart"], 0);
    // Nine characters and the zero byte make 10, so the first entry covers 0 to 10. The second
    // takes 19 + 1 = 20 bytes and covers 10 to 30, with no gap between them.
    EXPECT_EQ ((int) metadata.getChild (0)["ChunkEnd"], 10);
    EXPECT_EQ ((int) metadata.getChild (1)["ChunkStart"], 10);
    EXPECT_EQ ((int) metadata.getChild (1)["ChunkEnd"], 30);
    EXPECT_EQ ((juce::int64) metadata.getChild (1)["HashCode"], b.getFullPathName().hashCode64());

    // Cut inside the last entry: what is there is read.
    stream.setSize (stream.getSize() - 5);
    // A bare provider is enough for reading: it finds entries by name without a pool around it.
    PoolBase::DataProvider provider;
    ASSERT_TRUE (provider.restorePool (std::make_unique<juce::MemoryInputStream> (stream, true)).wasOk());
    auto last = provider.createInputStream (b.getFullPathName());
    ASSERT_NE (last, nullptr);
    // The second entry had 20 bytes and the cut took 5 from the end of the stream, so 15 are left
    // although the table still claims 20.
    EXPECT_EQ (last->getTotalLength(), 15);
    EXPECT_EQ (provider.createInputStream ("not there"), nullptr);
}

TEST_F (PoolStreams, AnEmptyPoolWritesAnEmptyTable)
{
    auto stream = writeStream (*pools.getMidiFilePool());
    // Eight bytes of size and a 20-byte frame for a table without rows. The number depends on how
    // the table is compressed, so a change there can move it.
    EXPECT_EQ (stream.getSize(), 28u);

    PoolBase::DataProvider provider;
    ASSERT_TRUE (provider.restorePool (std::make_unique<juce::MemoryInputStream> (stream, true)).wasOk());
    EXPECT_EQ (provider.getMetadata().getNumChildren(), 0);
}

TEST_F (PoolStreams, WritingStopsWhenItsThreadIsAskedToExit)
{
    AdditionalDataPool texts (nullptr, &handler, FH::AdditionalSourceCode);
    texts.loadFromReference (fileRef (text ("a.txt", "x"), FH::AdditionalSourceCode), PoolHelpers::ReuseOrLoadStrong);

    // Runs the write on a thread of its own, as the request to exit belongs to a thread. The block
    // and the result live in the object so the test can read them after the thread has ended.
    struct Writer : public juce::Thread
    {
        explicit Writer (PoolBase& p) : juce::Thread ("writer"), pool (p) {}

        void run() override
        {
            // The thread asks itself to exit before it starts writing, so the outcome does not
            // depend on timing.
            signalThreadShouldExit();
            result = pool.getDataProvider()->writePool (std::make_unique<juce::MemoryOutputStream> (block, false));
        }

        PoolBase& pool;
        juce::MemoryBlock block;
        juce::Result result = juce::Result::ok();
    } writer (texts);

    writer.startThread();
    // The result and the block are read only once the thread is known to have ended; before that
    // they would be shared without a lock.
    ASSERT_TRUE (writer.waitForThreadToExit (10000));
    EXPECT_EQ (writer.result.getErrorMessage(), "Aborted");
    EXPECT_EQ (writer.block.getSize(), 0u) << "nothing reaches the output";
}

TEST_F (PoolStreams, WritingNamesAnItemItCouldNotWrite)
{
    auto& audio = *pools.getAudioSampleBufferPool();
    const auto noAudio = text ("broken.wav", "this is no audio");
    // Opening the file works and only the decoding fails, so the load gives a valid handle without
    // usable audio. That is the state the writer has to notice.
    auto h = audio.loadFromReference (fileRef (noAudio, FH::AudioFiles), PoolHelpers::ReuseOrLoadStrong);
    ASSERT_TRUE (h) << "the file opened, so an empty entry is kept";

    juce::MemoryBlock block;
    const auto r = audio.getDataProvider()->writePool (std::make_unique<juce::MemoryOutputStream> (block, false));
    EXPECT_EQ (r.getErrorMessage(), "Could not write " + noAudio.getFullPathName());
    // One bad item holds back the whole stream: no table and no earlier entries are left in the
    // output.
    EXPECT_EQ (block.getSize(), 0u);
}

TEST_F (PoolStreams, EveryItemTypeMakesTheRoundTrip)
{
    // The receiving side has a handler and pools of its own, so nothing loaded on the source side
    // can answer a load here.
    TestHandler target;
    auto& to = *target.getPoolCollection();

    // Audio
    const auto wav = writeWav (handler.root.getChildFile ("a.wav"), 2, 1000, 48000.0);
    auto audioIn = pools.getAudioSampleBufferPool()->loadFromReference (fileRef (wav, FH::AudioFiles), PoolHelpers::ReuseOrLoadStrong);
    ASSERT_TRUE (to.getAudioSampleBufferPool()->getDataProvider()->restorePool (
        std::make_unique<juce::MemoryInputStream> (writeStream (*pools.getAudioSampleBufferPool()), true)).wasOk());
    // The reference still names the WAV file, which exists on disk. The embedded mode checked
    // below shows that the stream answered and not the file.
    auto audioOut = to.getAudioSampleBufferPool()->loadFromReference (fileRef (wav, FH::AudioFiles), PoolHelpers::ReuseOrLoadWeak);
    ASSERT_TRUE (audioOut);
    EXPECT_EQ (audioOut.getRef().getMode(), Reference::Embedded);
    EXPECT_EQ (audioOut.getData()->getNumChannels(), 2);
    EXPECT_EQ (audioOut.getData()->getNumSamples(), 1000);
    // Samples are compared with a tolerance because the round trip need not return them bit for
    // bit. Channel 1 is used so that mixed-up or missing channels show as well.
    EXPECT_NEAR (audioOut.getData()->getSample (1, 7), audioIn.getData()->getSample (1, 7), 1.0e-4);
    EXPECT_EQ ((double) audioOut.getAdditionalData()["SampleRate"], 48000.0);
    // The chunk position exists only in the table's row, so its presence shows that the row became
    // the item's metadata.
    EXPECT_TRUE (audioOut.getAdditionalData().hasProperty ("ChunkEnd"));

    // Image
    const auto png = writePng (handler.root.getChildFile ("k.png"), 8, 6, juce::Colours::blue);
    pools.getImagePool()->loadFromReference (fileRef (png, FH::Images), PoolHelpers::ReuseOrLoadStrong);
    to.getImagePool()->getDataProvider()->restorePool (
        std::make_unique<juce::MemoryInputStream> (writeStream (*pools.getImagePool()), true));
    auto imageOut = to.getImagePool()->loadFromReference (fileRef (png, FH::Images), PoolHelpers::ReuseOrLoadWeak);
    ASSERT_TRUE (imageOut);
    EXPECT_EQ (imageOut.getData()->getWidth(), 8);
    EXPECT_EQ (imageOut.getData()->getPixelAt (3, 3), juce::Colours::blue);
    EXPECT_EQ (imageOut.getAdditionalData()["Size"].toString(), "8 px x 6 px");

    // Sample map
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "strings", nullptr);
    // The child makes sure the comparison covers nested trees and not just the properties of the
    // root.
    map.appendChild (juce::ValueTree ("sample"), nullptr);
    const auto xml = handler.root.getChildFile ("strings.xml");
    map.createXml()->writeTo (xml);
    pools.getSampleMapPool()->loadFromReference (fileRef (xml, FH::SampleMaps), PoolHelpers::ReuseOrLoadStrong);
    to.getSampleMapPool()->getDataProvider()->restorePool (
        std::make_unique<juce::MemoryInputStream> (writeStream (*pools.getSampleMapPool()), true));
    auto mapOut = to.getSampleMapPool()->loadFromReference (fileRef (xml, FH::SampleMaps), PoolHelpers::ReuseOrLoadWeak);
    ASSERT_TRUE (mapOut);
    EXPECT_TRUE (mapOut.getData()->isEquivalentTo (map));

    // An embedded map reloads through its codec.
    auto reloaded = to.getSampleMapPool()->loadFromReference (fileRef (xml, FH::SampleMaps), PoolHelpers::ReloadStrong);
    ASSERT_TRUE (reloaded);
    EXPECT_TRUE (reloaded.getData()->isEquivalentTo (map));

    // MIDI
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    // At 960 ticks per quarter note, 1920 ticks are two quarters. The same number is expected
    // below as the last timestamp, which shows that the time format survives too.
    seq.addEvent (juce::MidiMessage::noteOff (1, 60), 1920);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (seq);
    const auto mid = handler.root.getChildFile ("a.mid");
    {
        // The inner block closes the file before it is loaded; otherwise part of the data could
        // still sit in the stream's buffer.
        juce::FileOutputStream out (mid);
        midi.writeTo (out);
    }
    auto midiIn = pools.getMidiFilePool()->loadFromReference (fileRef (mid, FH::MidiFiles), PoolHelpers::ReuseOrLoadStrong);
    // 8 / 1024 is about 0.008, so with one decimal the expected text is "0.0 kB".
    EXPECT_EQ (pools.getMidiFilePool()->getTextDataForIndex (0)[1], juce::String (8.0 / 1024.0, 1) + " kB");
    to.getMidiFilePool()->getDataProvider()->restorePool (
        std::make_unique<juce::MemoryInputStream> (writeStream (*pools.getMidiFilePool()), true));
    auto midiOut = to.getMidiFilePool()->loadFromReference (fileRef (mid, FH::MidiFiles), PoolHelpers::ReuseOrLoadWeak);
    ASSERT_TRUE (midiOut);
    EXPECT_EQ ((*midiOut.getData())->data.getNumTracks(), 1);
    EXPECT_EQ ((*midiOut.getData())->data.getLastTimestamp(), 1920.0);

    // Text
    AdditionalDataPool texts (nullptr, &handler, FH::AdditionalSourceCode);
    AdditionalDataPool textsBack (nullptr, &target, FH::AdditionalSourceCode);
    // An empty text is the edge case here: its handle must be valid although there is nothing in
    // it.
    const auto txt = text ("t.txt", "");
    texts.loadFromReference (fileRef (txt, FH::AdditionalSourceCode), PoolHelpers::ReuseOrLoadStrong);
    auto textStream = writeStream (texts);
    EXPECT_EQ ((int) texts.getDataProvider()->getMetadata().getChild (0)["ChunkEnd"], 1) << "an empty text is one zero byte";
    textsBack.getDataProvider()->restorePool (std::make_unique<juce::MemoryInputStream> (textStream, true));
    auto textOut = textsBack.loadFromReference (fileRef (txt, FH::AdditionalSourceCode), PoolHelpers::ReuseOrLoadWeak);
    ASSERT_TRUE (textOut);
    EXPECT_TRUE ((*textOut.getData())->data.isEmpty());
}

TEST_F (PoolStreams, EmbeddedDataWinsOverAnExistingFile)
{
    const auto file = writePng (handler.root.getChildFile ("win.png"), 20, 20, juce::Colours::green);
    ImagePool source (nullptr, &handler, FH::Images);
    source.loadFromReference (fileRef (file, FH::Images), PoolHelpers::ReuseOrLoadStrong);
    const auto stream = writeStream (source);

    // The file is replaced after the stream was made. From here on a width of 20 can only come
    // from the stream and a width of 4 only from the disk.
    writePng (file, 4, 4, juce::Colours::red);

    TestHandler other;
    ImagePool pool (nullptr, &other, FH::Images);
    // The input stream does not copy the bytes. The block is declared before the pool and so
    // outlives it.
    ASSERT_TRUE (pool.getDataProvider()->restorePool (std::make_unique<juce::MemoryInputStream> (stream, false)).wasOk());
    auto h = pool.loadFromReference (fileRef (file, FH::Images), PoolHelpers::ReuseOrLoadWeak);
    ASSERT_TRUE (h);
    EXPECT_EQ (h.getRef().getMode(), Reference::Embedded);
    EXPECT_EQ (h.getData()->getWidth(), 20);

    // The item is now known twice, as an embedded entry and as a loaded one, and the list must
    // merge the two.
    const auto embedded = pool.getListOfAllReferences (true);
    ASSERT_EQ (embedded.size(), 1) << "the loaded item is listed once";

    // A second restore starts the list of embedded codes afresh.
    juce::MemoryBlock empty;
    {
        // A pool that never loaded anything writes a valid stream with an empty table, which is
        // what the second restore needs.
        ImagePool none (nullptr, &other, FH::Images);
        empty = writeStream (none);
    }
    ASSERT_TRUE (pool.getDataProvider()->restorePool (std::make_unique<juce::MemoryInputStream> (empty, true)).wasOk());
    EXPECT_FALSE (pool.getDataProvider()->containsHashCode (fileRef (file, FH::Images).getHashCode()));
    // The list is empty even though h still holds the image from the first restore.
    EXPECT_TRUE (pool.getListOfAllReferences (true).isEmpty());
}

TEST_F (PoolStreams, MetadataLookUpDropsIdAndHashCode)
{
    juce::ValueTree table ("PoolData");
    auto i = item ("knob", 0, 4);
    i.setProperty ("Size", "2 px x 2 px", nullptr);
    // A child tree of a row has to turn up as a nested object under its type name, read below as
    // Extra and then x.
    juce::ValueTree nested ("Extra");
    nested.setProperty ("x", 1, nullptr);
    i.appendChild (nested, nullptr);
    table.appendChild (i, nullptr);

    PoolBase::DataProvider provider;
    ASSERT_TRUE (provider.restorePool (std::make_unique<juce::MemoryInputStream> (makeStream (table, juce::MemoryBlock (4, true)), true)).wasOk());

    // The reference is built without a controller, so the row must be found through the name
    // alone.
    const auto m = provider.getMetadataForId (Reference ((MainController*) nullptr, "knob", FH::SampleMaps));
    ASSERT_TRUE (m.isObject());
    EXPECT_FALSE (m.hasProperty ("ID"));
    EXPECT_FALSE (m.hasProperty ("HashCode"));
    EXPECT_EQ (m["Size"].toString(), "2 px x 2 px");
    // Only the ID and the hash are dropped; the chunk position stays in the metadata next to the
    // item's own properties.
    EXPECT_EQ ((int) m["ChunkEnd"], 4);
    EXPECT_EQ ((int) m["Extra"]["x"], 1);
    EXPECT_TRUE (provider.getMetadataForId (Reference ((MainController*) nullptr, "other", FH::SampleMaps)).isVoid());

    const auto refs = provider.getListOfAllEmbeddedReferences();
    ASSERT_EQ (refs.size(), 1);
    EXPECT_EQ (refs[0].getMode(), Reference::Embedded);
    EXPECT_EQ ((int) refs[0].getFileType(), 13);
}

// Outside bytes: whatever a stream claims, reading it neither crashes nor
// allocates more than the stream holds (or the table limit).
TEST_F (PoolStreams, CraftedStreamsAreRefusedOrBounded)
{
    // The 64 bytes are the whole entry area, so the offsets of the rows below are to be read
    // against 64.
    const juce::MemoryBlock payload (64, true);

    juce::ValueTree table ("PoolData");
    table.appendChild (item ("ok", 0, 8), nullptr);
    // The ranges go wrong in different ways: one ends before it starts, one starts before the
    // entry area, one starts exactly at its end with no byte left, and two carry numbers far
    // beyond any stream. Only "ok" lies fully inside.
    table.appendChild (item ("reversed", 20, 10), nullptr);
    table.appendChild (item ("negative", -5, 4), nullptr);
    table.appendChild (item ("beyond", 64, 80), nullptr);
    table.appendChild (item ("huge", 8, (juce::int64) 1 << 40), nullptr);
    table.appendChild (item ("hugeStart", (juce::int64) 1 << 62, ((juce::int64) 1 << 62) + 1), nullptr);
    const auto good = makeStream (table, payload);

    PoolBase::DataProvider provider;
    // Bad rows do not make the whole table fail. They are refused one at a time when their entry
    // is asked for, so the good row stays usable.
    ASSERT_TRUE (provider.restorePool (std::make_unique<juce::MemoryInputStream> (good, true)).wasOk());

    EXPECT_NE (provider.createInputStream ("ok"), nullptr);

    for (auto id : { "reversed", "negative", "beyond", "hugeStart" })
        EXPECT_EQ (provider.createInputStream (id), nullptr) << id;

    auto huge = provider.createInputStream ("huge");
    ASSERT_NE (huge, nullptr);
    // The row starts at 8 and claims to end at 2^40. Cut to the 64 bytes there are, 64 - 8 = 56
    // remain.
    EXPECT_EQ (huge->getTotalLength(), 56) << "bounded by the stream";

    // A table frame that claims a gigabyte of content is refused before anything is allocated.
    juce::MemoryOutputStream claim;
    const unsigned char frame[] = { 0x28, 0xb5, 0x2f, 0xfd, 0xe0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0x01, 0, 0 };
    // The size in front is true, so the frame gets past that check and has to be refused for what
    // it claims about its content.
    claim.writeInt64 ((juce::int64) sizeof (frame));
    claim.write (frame, sizeof (frame));

    juce::MemoryOutputStream negativeSize;
    negativeSize.writeInt64 (-1);
    // Eight more bytes follow the size, so the stream is refused for the value itself and not for
    // ending right after it.
    negativeSize.writeInt64 (0);

    juce::MemoryOutputStream oversize;
    oversize.writeInt64 ((juce::int64) 1 << 50);
    oversize.writeInt64 (0);

    // Keeps the 8 bytes of size and only 12 of the frame, so the size promises more than is there.
    juce::MemoryBlock truncatedTable (good.getData(), 20);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random rng (7);
    juce::MemoryBlock garbage (300);

    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) rng.nextInt (256);

    // The last case has 3 bytes, too few even for the 8-byte size.
    const juce::MemoryBlock cases[] = { claim.getMemoryBlock(), negativeSize.getMemoryBlock(), oversize.getMemoryBlock(),
                                        truncatedTable, garbage, juce::MemoryBlock (3, true) };

    for (const auto& c : cases)
    {
        const auto r = PoolBase::DataProvider::readPoolStream (static_cast<const uint8_t*> (c.getData()), c.getSize());
        EXPECT_TRUE (r.failed()) << c.getSize();
    }

    EXPECT_TRUE (PoolBase::DataProvider::readPoolStream (static_cast<const uint8_t*> (good.getData()), good.getSize()).wasOk());

    // The stream ends right after its size. Zero is a legal value, unlike the negative and the
    // oversized ones above.
    juce::MemoryOutputStream zeroSize;
    zeroSize.writeInt64 (0);
    EXPECT_TRUE (PoolBase::DataProvider::readPoolStream (static_cast<const uint8_t*> (zeroSize.getData()), zeroSize.getDataSize()).wasOk())
        << "size 0 is an empty pool";

    // Every prefix and every single-byte change of a good stream.
    for (size_t n = 0; n < good.getSize(); ++n)
        PoolBase::DataProvider::readPoolStream (static_cast<const uint8_t*> (good.getData()), n);

    for (size_t i = 0; i < good.getSize(); ++i)
    {
        // Each round starts from a fresh copy, so just one byte differs from the good stream. XOR
        // with a value other than zero changes every byte, whatever it was.
        auto changed = good;
        changed[i] = (char) (changed[i] ^ 0x5a);
        PoolBase::DataProvider::readPoolStream (static_cast<const uint8_t*> (changed.getData()), changed.getSize());
    }
}

// The project's embedded images (the plug-in's "ImageResources.dat") come from
// outside as a package's do: one whose header claims more than the engine
// decodes is refused with its reason when it is loaded and when it is
// reloaded, before a decoder makes room for it (the child's address space
// leaves far less).
TEST_F (PoolStreams, AnEmbeddedImagePastTheBoundsIsRefusedWhenLoadedAndReloaded)
{
    // Width and height stand beside the bytes because the expected reason names them. The
    // smallest, 65500 x 8196, claims 536,838,000 pixels: even at one byte each that is about twice
    // the 268,435,456 bytes the child gets.
    const struct
    {
        const char* reference;
        juce::MemoryBlock bytes;
        int width, height;
    } items[] = {
        { "{PROJECT_FOLDER}huge.gif", ClaimedImages::gif (65535, 65535), 65535, 65535 },
        { "{PROJECT_FOLDER}square.gif", ClaimedImages::gif (30000, 30000), 30000, 30000 },
        { "{PROJECT_FOLDER}wide.jpg", ClaimedImages::jpeg (65500, 8196), 65500, 8196 },
    };

    std::vector<std::pair<juce::String, juce::MemoryBlock>> entries;

    for (const auto& i : items)
        entries.push_back ({ i.reference, i.bytes });

    auto& images = *pools.getImagePool();
    images.setUseSharedCache (false);
    // The restore succeeds because it reads only the table and the bytes; the images' own headers
    // are looked at when they are loaded.
    ASSERT_TRUE (images.getDataProvider()->restorePool (
        std::make_unique<juce::MemoryInputStream> (PackageWriter::createPoolStream (entries), true)).wasOk());

    for (const auto& i : items)
    {
        SCOPED_TRACE (i.reference);

        // The condition is worked out inside the child and comes back as one bool, so everything
        // that has to hold is joined in the return below.
        expectInCappedChild (256 << 20, [&images, &i]
        {
            // The capture has to exist before the first load, or that load's refusal would be
            // missing from the lines.
            LogCapture log;
            const Reference r (nullptr, i.reference, FH::Images);
            const auto loaded = images.loadFromReference (r, PoolHelpers::ReuseOrLoadStrong);
            const auto reloaded = images.loadFromReference (r, PoolHelpers::ReloadStrong);
            // The full line expected in the log is the reference in quotes, a space and the reason
            // with the claimed size.
            const auto reason = juce::String (i.reference).quoted() + " " + ClaimedImages::pastThePixelBound (i.width, i.height);

            // The bool alone would not say what differed, so the lines are printed when they do
            // not match.
            if (log.lines != juce::StringArray (reason, reason))
                std::cerr << log.lines.joinIntoString ("\n") << "\n";

            // A refused first load may leave an empty handle or an image that is not valid, while
            // a refused reload must give no data. The reason appears exactly twice, once for each
            // load, so a silent refusal fails as well.
            return (loaded.getData() == nullptr || ! loaded.getData()->isValid()) && reloaded.getData() == nullptr
                   && log.lines == juce::StringArray (reason, reason);
        });
    }
}

} // namespace
