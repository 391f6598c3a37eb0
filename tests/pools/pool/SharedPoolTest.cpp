/*
 * Drives a handler's pools from outside and checks what callers and listeners see: which handles
 * share an entry, how long it stays, which messages arrive and when, and which files are turned
 * down with what log line. Each test gets a fresh folder and PoolCollection from SharedPools and
 * loads files by absolute path. Asynchronous messages arrive in pumpMessages(), synchronous ones
 * without it. The later tests build PNG, JPEG and MIDI bytes by hand, partly as sparse files, and
 * count the bytes read to tell a refusal by header or size from one after a full read.
 */
#include "core/util/ImageFileHeader.h"
#include "tests/pools/pool/PoolTestHelpers.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/ClaimedImages.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/SparseFiles.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;
using FH = FileHandlerBase;
using PoolHelpers::Reference;

namespace
{
// The order of the members matters: home is made first and torn down last, around the handler's
// whole life, and pools refers into handler, so it has to follow it. events is destroyed before
// the handler, and the tests that attach it to a pool take it off again before they end.
struct SharedPools : public ::testing::Test
{
    TemporaryHome home;
    TestHandler handler;
    PoolCollection& pools = *handler.getPoolCollection();
    PoolEvents events;
};

TEST_F (SharedPools, CollectionHasOnePoolPerResourceKind)
{
    for (int kind : { 0, 1, 2, 3 })
        EXPECT_NE (pools.getPoolBase (kind), nullptr) << kind;

    for (int kind : { 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, -1 })
        EXPECT_EQ (pools.getPoolBase (kind), nullptr) << kind;

    EXPECT_TRUE (pools.getImagePool()->isUsingSharedCache());
    EXPECT_FALSE (pools.getAudioSampleBufferPool()->isUsingSharedCache());
    EXPECT_FALSE (pools.getSampleMapPool()->isUsingSharedCache());

    auto& formats = pools.getAudioSampleBufferPool()->getAudioFormatManager();
    ASSERT_GE (formats.getNumKnownFormats(), 5);
    EXPECT_EQ (formats.getKnownFormat (0)->getFormatName(), "WAV file");
    EXPECT_EQ (formats.getDefaultFormat()->getFormatName(), "WAV file");
    EXPECT_EQ (formats.getKnownFormat (formats.getNumKnownFormats() - 1)->getFileExtensions()[0], ".brik");

    EXPECT_EQ (pools.getImagePool()->getFileTypeName().toString(), "Images/");
    // This kind is another numbering than the index of getPoolBase, which answers 13 with null
    // above.
    EXPECT_EQ (pools.getImagePool()->kind, 13);
}

TEST_F (SharedPools, NotificationsCoalesceUntilTheMessageThreadRuns)
{
    auto& pool = *pools.getSampleMapPool();
    pool.addListener (&events);
    pool.addListener (&events);
    const Reference second (nullptr, "second", FH::SampleMaps);

    // Added reaches listeners as poolWasReloaded, without a reference. Both sends fall before the
    // pump, so they merge into one delivery.
    pool.sendPoolChangeMessage (PoolBase::Added);
    pool.sendPoolChangeMessage (PoolBase::Added);
    pumpMessages();
    EXPECT_EQ (events.events, list ({ "reloaded" })) << "two Added, one delivery; one slot per listener";

    events.events.clear();
    pool.sendPoolChangeMessage (PoolBase::Added);
    // Sent while Added is still waiting: one delivery results, and it is poolEntryAdded with this
    // message's reference, not the event for the whole pool.
    pool.sendPoolChangeMessage (PoolBase::Changed, juce::sendNotificationAsync, second);
    pumpMessages();
    EXPECT_EQ (events.events, list ({ "added second" }));

    events.events.clear();

    {
        // While sn lives, the Changed below is swallowed and the synchronous Reloaded goes
        // straight through; the pump inside the block delivers nothing more. The end of the block
        // releases the one Removed, which arrives as poolWasCleared at the next pump.
        PoolBase::ScopedNotification sn (pool, PoolBase::Removed);
        pool.sendPoolChangeMessage (PoolBase::Changed, juce::sendNotificationAsync, second);
        pool.sendPoolChangeMessage (PoolBase::Reloaded, juce::sendNotificationSync, second);
        EXPECT_EQ (events.events, list ({ "entry reloaded second" })) << "a reload goes at once, held or not";
        pumpMessages();
        EXPECT_EQ (events.events.size(), 1);
    }

    pumpMessages();
    EXPECT_EQ (events.events, list ({ "entry reloaded second", "cleared" }));

    pool.removeListener (&events);
    pool.sendPoolChangeMessage (PoolBase::Added);
    pumpMessages();
    EXPECT_EQ (events.events.size(), 2);
}

// Handles count as users: a weak entry is dropped when the last one goes, while a strong load adds
// a handle of the pool's own. The inner block ends the life of a, b, s and weakLook together, so
// the checks after it see just what the pool keeps by itself.
TEST_F (SharedPools, WeakEntriesLeaveWithTheirLastUserStrongOnesStay)
{
    auto& pool = *pools.getAudioSampleBufferPool();
    pool.addListener (&events);

    const auto weakFile = writeWav (handler.root.getChildFile ("weak.wav"), 2, 44100);
    const auto strongFile = writeWav (handler.root.getChildFile ("strong.wav"), 1, 100);

    {
        auto a = pool.loadFromReference (fileRef (weakFile, FH::AudioFiles), PoolHelpers::ReuseOrLoadWeak);
        ASSERT_TRUE (a);
        pumpMessages();
        EXPECT_EQ (events.events, list ({ "reloaded" }));

        // A second load of the same reference finds the entry in use and shares it. It is
        // announced as poolEntryAdded, where the first load gave poolWasReloaded.
        auto b = pool.loadFromReference (fileRef (weakFile, FH::AudioFiles), PoolHelpers::ReuseOrLoadWeak);
        EXPECT_EQ (a.get(), b.get());
        EXPECT_EQ (pool.getNumLoadedFiles(), 1);
        pumpMessages();
        EXPECT_EQ (events.events[1], "added " + weakFile.getFullPathName());

        // The row is reference, size in memory and users: 2 channels x 44100 samples x 4 bytes of
        // float = 352800 bytes, and 352800 / 1024 = 344.5 kB. The 2 users are a and b.
        EXPECT_EQ (pool.getTextDataForIndex (0),
                   list ({ weakFile.getFullPathName(), "344.5 kB", "2" }));

        auto s = pool.loadFromReference (fileRef (strongFile, FH::AudioFiles), PoolHelpers::ReuseOrLoadStrong);
        EXPECT_EQ (pool.getNumLoadedFiles(), 2);
        EXPECT_EQ (pool.getTextDataForIndex (1)[2], "2") << "the user and the pool's own handle";

        const auto weakLook = pool.getWeakHandle (fileRef (weakFile, FH::AudioFiles));
        EXPECT_FALSE (weakLook.isStrongHandle());
        EXPECT_EQ (weakLook.get(), a.get());
    }

    EXPECT_EQ (pool.getNumLoadedFiles(), 1);
    EXPECT_EQ (pool.getReference (0).getReferenceString(), strongFile.getFullPathName());
    EXPECT_FALSE (pool.getWeakHandle (fileRef (weakFile, FH::AudioFiles)));

    {
        auto again = pool.loadFromReference (fileRef (weakFile, FH::AudioFiles), PoolHelpers::ReuseOrLoadWeak);
        EXPECT_EQ (pool.getNumLoadedFiles(), 2) << "gone before, read anew";
    }

    pool.removeListener (&events);
}

// When h goes, the file it was read from is already off the disk, so giving the entry back can't
// depend on the file being there. An index past the last row gives an empty array.
TEST_F (SharedPools, AnEntryWhoseFileWasDeletedIsStillGivenBack)
{
    auto& pool = *pools.getAudioSampleBufferPool();
    const auto file = writeWav (handler.root.getChildFile ("gone.wav"), 1, 10);

    {
        auto h = pool.loadFromReference (fileRef (file, FH::AudioFiles), PoolHelpers::ReuseOrLoadWeak);
        ASSERT_TRUE (h);
        ASSERT_TRUE (file.deleteFile());
    }

    EXPECT_EQ (pool.getNumLoadedFiles(), 0) << "no dead slot stays behind";
    EXPECT_TRUE (pool.getTextDataForIndex (0).isEmpty());
}

TEST_F (SharedPools, HandlesOutliveTheirPool)
{
    const auto file = writeWav (handler.root.getChildFile ("keep.wav"), 1, 10);
    AudioSampleBufferPool::EntryHandle survivor;

    {
        // The pool is built by hand here, so that it can end before its handle. It isn't the
        // collection's, so its audio formats are registered before the first load. Once it is gone
        // the handle knows no pool but still keeps the data alive.
        AudioSampleBufferPool pool (nullptr, &handler, FH::AudioFiles);
        pool.getAudioFormatManager().registerBasicFormats();
        survivor = pool.loadFromReference (fileRef (file, FH::AudioFiles), PoolHelpers::ReuseOrLoadStrong);
        ASSERT_TRUE (survivor);
    }

    EXPECT_EQ (survivor.getPool(), nullptr);
    ASSERT_NE (survivor.getData(), nullptr);
    EXPECT_EQ (survivor.getData()->getNumSamples(), 10);
    survivor.clear();
    EXPECT_FALSE (survivor);
}

TEST_F (SharedPools, ImagesAreSharedThroughTheProcessWideCache)
{
    TestHandler otherHandler;
    auto& a = *pools.getImagePool();
    auto& b = *otherHandler.getPoolCollection()->getImagePool();
    const auto file = writePng (handler.root.getChildFile ("knob.png"), 100, 50);

    auto first = a.loadFromReference (fileRef (file, FH::Images), PoolHelpers::ReuseOrLoadWeak);
    ASSERT_TRUE (first);
    EXPECT_EQ (a.getNumLoadedFiles(), 0) << "the cache holds it, no table row";

    b.addListener (&events);
    auto second = b.loadFromReference (fileRef (file, FH::Images), PoolHelpers::ReloadStrong);
    EXPECT_EQ (first.get(), second.get());
    pumpMessages();
    EXPECT_TRUE (events.events.isEmpty()) << "a cached image sends nothing, whatever the type";
    b.removeListener (&events);

    // Type 1 keeps a file image in the pool's own lists.
    TestHandler third;
    auto& c = *third.getPoolCollection()->getImagePool();
    const auto own = writePng (third.root.getChildFile ("own.png"), 100, 50);
    // own.png is new to the cache, so this load reads it and leaves a row in c: 100 x 50 pixels x
    // 4 bytes = 20000 bytes, and 20000 / 1024 = 19.5 kB.
    auto h = c.loadFromReference (fileRef (own, FH::Images), PoolHelpers::ReuseOrLoadStrong);
    EXPECT_EQ (c.getNumLoadedFiles(), 1);
    EXPECT_EQ (c.getTextDataForIndex (0)[1], "19.5 kB");
}

TEST_F (SharedPools, ClearingSendsOneRemoved)
{
    auto& pool = *pools.getAudioSampleBufferPool();

    for (int i = 0; i < 3; ++i)
        pool.loadFromReference (fileRef (writeWav (handler.root.getChildFile ("s" + juce::String (i) + ".wav"), 1, 10),
                                         FH::AudioFiles),
                                PoolHelpers::ReuseOrLoadStrong);

    // Delivers what the three loads announced before the listener is attached, so its list holds
    // the clearing alone.
    pumpMessages();
    pool.addListener (&events);
    pool.clearData();
    pumpMessages();
    EXPECT_EQ (events.events, list ({ "cleared" }));
    EXPECT_EQ (pool.getNumLoadedFiles(), 0);
    pool.removeListener (&events);
}

TEST_F (SharedPools, TableRowsOfSampleMapsAndMidiFiles)
{
    auto& maps = *pools.getSampleMapPool();
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "big", nullptr);
    map.setProperty ("SaveMode", 2, nullptr);

    for (int i = 0; i < 2048; ++i)
        map.appendChild (juce::ValueTree ("sample"), nullptr);

    const auto file = handler.root.getChildFile ("big.xml");
    ASSERT_TRUE (map.createXml()->writeTo (file));

    auto h = maps.loadFromReference (fileRef (file, FH::SampleMaps), PoolHelpers::ReuseOrLoadWeak);
    ASSERT_TRUE (h);
    // The size column of a sample map counts its samples as if they were bytes: 2048 / 1024 = 2.0
    // kB. The XML file itself is far larger, with at least 9 characters for each sample.
    EXPECT_EQ (maps.getTextDataForIndex (0)[1], "2.0 kB");
    EXPECT_EQ (h.getAdditionalData()["Sample Mode"].toString(), "Monolith");
    EXPECT_EQ ((int) h.getAdditionalData()["Samples"], 2048);
    EXPECT_EQ (h.getAdditionalData()["ID"].toString(), "big");
}

TEST_F (SharedPools, MissingFilesAreLoggedPerAttemptReuseOnlyIsQuiet)
{
    LogCapture log;
    auto& pool = *pools.getAudioSampleBufferPool();
    const auto missing = handler.root.getChildFile ("none.wav");

    // ReuseOnly asks for an entry that is already there and stops at that, so a file not loaded
    // yet is no error and leaves no log line.
    EXPECT_FALSE (pool.loadFromReference (fileRef (missing, FH::AudioFiles), PoolHelpers::ReuseOnly));
    EXPECT_TRUE (log.lines.isEmpty());

    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE (pool.loadFromReference (fileRef (missing, FH::AudioFiles), PoolHelpers::ReuseOrLoadWeak));

    EXPECT_EQ (log.lines, list ({ missing.getFullPathName() + " wasn't found.",
                                               missing.getFullPathName() + " wasn't found." }));

    // The string given here is no absolute path, and the file it resolves to has an empty full
    // path, so only the rest of the message remains in the log.
    EXPECT_FALSE (pool.loadFromReference (Reference ((MainController*) nullptr, "nothing", FH::AudioFiles), PoolHelpers::ReuseOrLoadWeak));
    EXPECT_EQ (log.lines[2], " wasn't found.");
    EXPECT_EQ (pool.getNumLoadedFiles(), 0);
}

// A referenced image or text is read into memory whole (JPEG's reader takes
// its whole stream first): a sparse file of 400 MB was read through and held
// twice over. A text beyond the bound is refused unread, and an image that is
// no JPEG its header could describe as well, and the log says why.
TEST_F (SharedPools, AReferencedImageOrTextBeyondTheBoundIsRefusedUnread)
{
    LogCapture log;
    AdditionalDataPool texts (nullptr, &handler, FH::AdditionalSourceCode);
    const auto image = handler.root.getChildFile ("Images/huge.jpg");
    const auto text = handler.root.getChildFile ("AdditionalSourceCode/huge.txt");
    // Start of image and an APP0 marker. The hole behind them reads as a segment length of 0,
    // below the 2 bytes that a JPEG length field counts for itself, so the header is found invalid
    // after a few bytes.
    const juce::uint8 jpegStart[] { 0xFF, 0xD8, 0xFF, 0xE0 };
    constexpr juce::int64 size = (juce::int64) 400 * 1024 * 1024;

    image.getParentDirectory().createDirectory();
    text.getParentDirectory().createDirectory();
    ASSERT_TRUE (makeSparseFile (image, size, jpegStart, sizeof (jpegStart)));
    ASSERT_TRUE (makeSparseFile (text, size));

    // The log line alone can't tell a refusal before reading from one after it. The count of bytes
    // can: less than 1 MB is allowed against 800 MB in the two files.
    const auto before = bytesReadByThisThread();
    EXPECT_FALSE (pools.getImagePool()->loadFromReference (fileRef (image, FH::Images), PoolHelpers::ReuseOrLoadStrong));
    EXPECT_FALSE (texts.loadFromReference (fileRef (text, FH::AdditionalSourceCode), PoolHelpers::ReuseOrLoadStrong));
    EXPECT_LT (bytesReadByThisThread() - before, (juce::int64) 1024 * 1024);

    const auto bound = " is larger than " + juce::File::descriptionOfSizeInBytes (platform::maxOutsideTextBytes);
    EXPECT_EQ (log.lines, list ({ image.getFullPathName().quoted() + " is not a valid JPEG image", text.getFullPathName().quoted() + bound }));
    EXPECT_EQ (pools.getImagePool()->getNumLoadedFiles(), 0);
    EXPECT_EQ (texts.getNumLoadedFiles(), 0);
}

/** A PNG of width x height pixels, RGBA, every pixel its own, its image data
    stored without compression: the size a PNG of a photograph or a long
    filmstrip has, about width * height * 4 bytes. */
static bool writeLargePng (const juce::File& f, int width, int height)
{
    juce::uint32 crcTable[256];

    for (juce::uint32 n = 0; n < 256; ++n)
    {
        auto c = n;

        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;

        crcTable[n] = c;
    }

    f.deleteFile();
    juce::FileOutputStream out (f);

    if (! out.openedOk())
        return false;

    // Writes one PNG chunk: big-endian length, four letters of type, data, CRC. The length counts
    // the data alone; the CRC covers type and data but not the length. IEND comes with a null
    // pointer and size 0, so the write is skipped and the CRC runs over the type only.
    const auto chunk = [&] (const char* type, const juce::uint8* data, size_t size)
    {
        juce::uint32 crc = 0xFFFFFFFFu;
        const auto add = [&] (const juce::uint8* bytes, size_t n)
        {
            for (size_t i = 0; i < n; ++i)
                crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
        };

        out.writeIntBigEndian ((int) size);
        out.write (type, 4);
        add (reinterpret_cast<const juce::uint8*> (type), 4);
        if (size > 0)
            out.write (data, size);

        add (data, size);
        out.writeIntBigEndian ((int) (crc ^ 0xFFFFFFFFu));
    };

    const juce::uint8 signature[] { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    out.write (signature, sizeof (signature));

    juce::MemoryOutputStream header;
    header.writeIntBigEndian (width);
    header.writeIntBigEndian (height);
    const juce::uint8 format[] { 8, 6, 0, 0, 0 }; // 8 bits, RGBA, deflate, no filter set, no interlace
    header.write (format, sizeof (format));
    chunk ("IHDR", static_cast<const juce::uint8*> (header.getData()), header.getDataSize());

    // A zlib stream may be spread over several IDAT chunks, which decoders join, so header, blocks
    // and checksum each get chunks of their own. The two header bytes read together are 0x7801 =
    // 30721 = 31 x 991, and zlib demands a multiple of 31.
    const juce::uint8 zlibHeader[] { 0x78, 0x01 };
    chunk ("IDAT", zlibHeader, sizeof (zlibHeader));

    // Rows of a filter byte and the pixels, in stored blocks of at most 65535 bytes.
    const auto rowBytes = (size_t) width * 4 + 1;
    // For 4200 x 4200 pixels a row is 4200 x 4 + 1 = 16801 bytes and total is 70564200, which
    // makes 1077 stored blocks, the last of 48540 bytes. Rows may run across the border between
    // two blocks.
    const auto total = rowBytes * (size_t) height;
    juce::uint32 a = 1, b = 0, seed = 12345;
    std::vector<juce::uint8> block;

    for (size_t done = 0; done < total;)
    {
        const auto n = juce::jmin ((size_t) 65535, total - done);
        block.assign (5, 0);
        // Header of a stored deflate block: the lowest bit marks the last block and the type bits
        // stay 0, then come the length and its complement, low byte first. For n = 65535 that is
        // FF FF 00 00, for n = 48540 (0xBD9C) it is 9C BD 63 42.
        block[0] = done + n == total ? 1 : 0;
        block[1] = (juce::uint8) (n & 0xFF);
        block[2] = (juce::uint8) (n >> 8);
        block[3] = (juce::uint8) (~n & 0xFF);
        block[4] = (juce::uint8) ((~n >> 8) & 0xFF);

        for (size_t i = done; i < done + n; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const auto inRow = i % rowBytes;
            // Place 0 of a row is the filter byte, 0 for no filter. Places 4, 8, 12 and so on are
            // the alpha bytes, kept at 0xFF so the picture is opaque; red, green and blue take the
            // top byte of the generator.
            const auto byte = (juce::uint8) (inRow == 0 ? 0 : inRow % 4 == 0 ? 0xFF : (seed >> 24));
            block.push_back (byte);
            // Adler-32 of the row bytes alone, without the block headers. Reducing at each step
            // keeps both sums below 65521, so no addition overflows.
            a = (a + byte) % 65521u;
            b = (b + a) % 65521u;
        }

        chunk ("IDAT", block.data(), block.size());
        done += n;
    }

    const auto adler = (b << 16) | a;
    const juce::uint8 check[] { (juce::uint8) (adler >> 24), (juce::uint8) (adler >> 16), (juce::uint8) (adler >> 8), (juce::uint8) adler };
    chunk ("IDAT", check, sizeof (check));
    chunk ("IEND", nullptr, 0);
    // Buffered bytes that fail to reach the disk show in the status only after the flush.
    out.flush();
    return out.getStatus().wasOk();
}

// A bound on cost bounds the work, never the content: a referenced image of
// more than 64 MB is one the user put there (a photograph, a long filmstrip),
// and the pool refused it unread, though a JPEG of 400 MB is refused by the
// same bound and nothing bounded the pixels a small PNG's header claims. The
// image is read and shown. A text is read whole, within the bound every
// reader of a script's texts keeps (a script's File.loadAsString too): one
// beyond it is refused, named with its bound.
TEST_F (SharedPools, AReferencedImageOrTextLargerThanTheBoundIsLoadedAsAnyOther)
{
    const auto image = handler.root.getChildFile ("Images/filmstrip.png");
    image.getParentDirectory().createDirectory();
    ASSERT_TRUE (writeLargePng (image, 4200, 4200));
    ASSERT_GT (image.getSize(), platform::maxOutsideTextBytes);

    // The premise: a valid PNG, as JUCE reads it.
    {
        juce::FileInputStream in (image);
        const auto decoded = juce::PNGImageFormat().decodeImage (in);
        ASSERT_EQ (decoded.getWidth(), 4200);
    }

    LogCapture log;
    const auto handle = pools.getImagePool()->loadFromReference (fileRef (image, FH::Images), PoolHelpers::ReuseOrLoadStrong);
    EXPECT_EQ (handle.getData() != nullptr ? handle.getData()->getWidth() : 0, 4200) << log.lines.joinIntoString ("\n");
    image.deleteFile();

    AdditionalDataPool texts (nullptr, &handler, FH::AdditionalSourceCode);
    const auto text = handler.root.getChildFile ("AdditionalSourceCode/data.json");
    text.getParentDirectory().createDirectory();
    const auto line = juce::String::repeatedString ("x", 99) + "\n";
    // Lines of 100 bytes: bound / 100 of them stop less than 100 bytes short of the bound, and
    // 1000 more carry the file past it by about 100000 bytes.
    const int numLines = (int) (platform::maxOutsideTextBytes / 100) + 1000;

    {
        juce::FileOutputStream out (text);
        ASSERT_TRUE (out.openedOk());

        for (int i = 0; i < numLines; ++i)
            out << line;
    }

    log.lines.clear();
    const auto textHandle = texts.loadFromReference (fileRef (text, FH::AdditionalSourceCode), PoolHelpers::ReuseOrLoadStrong);
    EXPECT_EQ (textHandle.getData(), nullptr);
    EXPECT_EQ (log.lines, list ({ text.getFullPathName().quoted() + " is larger than " + juce::File::descriptionOfSizeInBytes (platform::maxOutsideTextBytes) }));
    text.deleteFile();
}

/** The first bytes of image files as their headers claim them. */
static juce::MemoryBlock pngHeader (juce::uint32 width, juce::uint32 height)
{
    juce::MemoryOutputStream out;
    const juce::uint8 signature[] { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    out.write (signature, sizeof (signature));
    out.writeIntBigEndian (13);
    out.write ("IHDR", 4);
    out.writeIntBigEndian ((int) width);
    out.writeIntBigEndian ((int) height);
    const juce::uint8 format[] { 8, 6, 0, 0, 0 }; // RGBA
    out.write (format, sizeof (format));

    // The chunk's checksum: a header libpng finds broken ends in its error road.
    juce::uint32 crc = 0xFFFFFFFFu;

    // The CRC starts at the chunk type, after 8 bytes of signature + 4 of length = 12, and covers
    // 17 bytes: 4 of type and 13 of data.
    for (size_t i = 12; i < out.getDataSize(); ++i)
    {
        crc ^= static_cast<const juce::uint8*> (out.getData())[i];

        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }

    out.writeIntBigEndian ((int) (crc ^ 0xFFFFFFFFu));
    return out.getMemoryBlock();
}

static juce::MemoryBlock bytesOf (std::initializer_list<int> bytes)
{
    juce::MemoryBlock b;

    for (auto x : bytes)
        b.append (&x, 1);

    return b;
}

// The decoders size an image as its header says before they read a pixel, and
// JPEG's reads its file whole first: a file is refused by its header where it
// claims more pixels than the engine holds or a decode that takes more than
// the engine gives one, is more than an image of its pixels can need, or
// cannot be what it claims. Unread, with the reason.
TEST_F (SharedPools, AnImageIsRefusedByItsHeaderBeforeItIsDecoded)
{
    constexpr juce::int64 sparseSize = (juce::int64) 400 * 1024 * 1024;
    const auto pixels = [] (const char* size) { return juce::String (" is an image of ") + size + " pixels, more than the "
                                                       + juce::String (imageFile::maxPixels) + " an image can have"; };
    // GIF offsets add up the parts in front: 6 bytes of signature, 7 of screen descriptor and 6 of
    // a two-colour table lead to the image block at 19, and 5 more to its width and height at 24,
    // where FF FF FF FF claims 65535 x 65535. In the first JPEG, FF DC is 65500 and the frame's
    // length 11 is 8 + 3 x 1 component. Turning byte 12 of a PNG header into X spoils the type
    // IHDR.
    const struct
    {
        const char* what;
        juce::MemoryBlock start;
        juce::int64 size; // the file's, with a hole after its start; 0: only its start
        juce::String reason;
    } cases[] = {
        { "a PNG of 1 x 1 pixels in 400 MB", pngHeader (1, 1), sparseSize,
          " is larger than " + juce::File::descriptionOfSizeInBytes (imageFile::maxFileBytes (1)) + ", more than an image of 1 x 1 pixels needs" },
        { "a PNG that claims 30000 x 30000 pixels", pngHeader (30000, 30000), 0, pixels ("30000 x 30000") },
        { "a PNG whose first chunk is no image header", [] { auto b = pngHeader (4, 4); static_cast<char*> (b.getData())[12] = 'X'; return b; }(), 0,
          " is not a valid PNG image" },
        { "a GIF that claims 65535 x 65535 pixels", [] { auto b = ClaimedImages::gif (1, 1); b.copyFrom ("\xff\xff\xff\xff", 6 + 7 + 6 + 5, 4); return b; }(), 0,
          pixels ("65535 x 65535") },
        { "a GIF with no block where one belongs", [] { auto b = ClaimedImages::gif (1, 1); b.copyFrom ("x", 6 + 7 + 6, 1); return b; }(), 0,
          " is not a valid GIF image" },
        { "a JPEG whose frame claims 65500 x 65500 pixels",
          bytesOf ({ 0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0xFF, 0xDC, 0xFF, 0xDC, 1, 1, 0x11, 0, 0xFF, 0xD9, 0, 0, 0, 0, 0, 0, 0 }), 0,
          pixels ("65500 x 65500") },
        { "a JPEG that ends before its frame", bytesOf ({ 0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xD9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), 0,
          " is not a valid JPEG image" },
        { "a JPEG of the bound's pixels in 400 MB, which its decoder copies whole", ClaimedImages::jpeg (8192, 8192), sparseSize,
          " " + ClaimedImages::pastTheDecodeBound (ClaimedImages::jpeg (8192, 8192), sparseSize) },
        { "a PNG of one column of the bound's pixels", ClaimedImages::png (1, (juce::uint32) imageFile::maxPixels), 0,
          " " + ClaimedImages::pastTheDecodeBound (ClaimedImages::png (1, (juce::uint32) imageFile::maxPixels),
                                                  (juce::int64) ClaimedImages::png (1, 1).getSize()) },
    };

    auto& images = *pools.getImagePool();
    // With the shared cache on, a loaded image may leave no row in the pool, as
    // ImagesAreSharedThroughTheProcessWideCache shows. With it off, the count of 0 after the loop
    // does prove that nothing was kept.
    images.setUseSharedCache (false);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = handler.root.getChildFile ("Images/claim.img");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());

        if (c.size > 0)
            ASSERT_TRUE (makeSparseFile (file, c.size, c.start.getData(), c.start.getSize()));
        else
            ASSERT_TRUE (file.replaceWithData (c.start.getData(), c.start.getSize()));

        LogCapture log;
        const auto before = bytesReadByThisThread();
        juce::String refusal ("none");
        EXPECT_FALSE (images.loadFromReference (fileRef (file, FH::Images), PoolHelpers::LoadNewWeak, &refusal));
        EXPECT_LT (bytesReadByThisThread() - before, (juce::int64) 1024 * 1024);
        EXPECT_EQ (log.lines, list ({ file.getFullPathName().quoted() + c.reason }));
        EXPECT_EQ (refusal, file.getFullPathName().quoted() + c.reason) << "the caller is told what the log says";

        // Whatever stream holds it, an image its header refuses is never begun.
        juce::MemoryInputStream start (c.start, false);
        imageFile::Header header;

        // The stream holds the start alone, without the hole, so a case refused for the size of
        // its file can have a valid header here and is passed over. For those that fail, loadData
        // has to leave the image invalid.
        if (imageFile::readHeader (start, header).failed())
        {
            juce::Image image;
            juce::var metadata;
            PoolHelpers::loadData (std::make_unique<juce::MemoryInputStream> (c.start, false), 1, image, metadata);
            EXPECT_FALSE (image.isValid());
        }
    }

    EXPECT_EQ (images.getNumLoadedFiles(), 0);

    // A file that is not there is no refusal; one read again is refused as
    // when it is first read.
    juce::String refusal ("none");
    EXPECT_FALSE (images.loadFromReference (fileRef (handler.root.getChildFile ("Images/none.png"), FH::Images),
                                            PoolHelpers::LoadNewWeak, &refusal));
    EXPECT_TRUE (refusal.isEmpty()) << refusal;

    const auto again = handler.root.getChildFile ("Images/again.png");
    {
        juce::Image small (juce::Image::ARGB, 2, 2, true);
        juce::FileOutputStream out (again);
        ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (small, out));
    }

    const auto held = images.loadFromReference (fileRef (again, FH::Images), PoolHelpers::ReuseOrLoadStrong, &refusal);
    ASSERT_TRUE (held);
    EXPECT_TRUE (refusal.isEmpty()) << refusal;

    const auto claim = pngHeader (30000, 30000);
    // The file changes under an entry that is still held. The reload reads the header again and
    // turns it down for 900 million pixels, though the same reference loaded a moment ago.
    ASSERT_TRUE (again.replaceWithData (claim.getData(), claim.getSize()));
    EXPECT_FALSE (images.loadFromReference (fileRef (again, FH::Images), PoolHelpers::ReloadWeak, &refusal));
    EXPECT_EQ (refusal, again.getFullPathName().quoted() + pixels ("30000 x 30000"));
}

// The header's size is the size the decoder makes, for each format.
TEST_F (SharedPools, AnImagesHeaderGivesTheSizeItsDecoderMakes)
{
    juce::Image picture (juce::Image::RGB, 7, 5, true);
    juce::MemoryOutputStream png, jpeg;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));
    ASSERT_TRUE (juce::JPEGImageFormat().writeImageToStream (picture, jpeg));

    const struct { const char* format; juce::MemoryBlock bytes; int width, height; } cases[] = {
        { "PNG", png.getMemoryBlock(), 7, 5 },
        { "JPEG", jpeg.getMemoryBlock(), 7, 5 },
        { "GIF", ClaimedImages::gif (3, 2), 3, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.format);
        juce::MemoryInputStream in (c.bytes, false);
        imageFile::Header header;
        ASSERT_TRUE (imageFile::readHeader (in, header).wasOk());
        EXPECT_STREQ (header.format, c.format);
        EXPECT_EQ (header.width, c.width);
        EXPECT_EQ (header.height, c.height);
        // The header reader has to put the stream back to its start, since a decoder reads the
        // same bytes again from there.
        EXPECT_EQ (in.getPosition(), 0);

        const auto file = handler.root.getChildFile ("Images/picture." + juce::String (c.format).toLowerCase());
        ASSERT_TRUE (file.getParentDirectory().createDirectory() && file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto handle = pools.getImagePool()->loadFromReference (fileRef (file, FH::Images), PoolHelpers::ReuseOrLoadStrong);
        ASSERT_NE (handle.getData(), nullptr);
        EXPECT_EQ (handle.getData()->getWidth(), c.width);
        EXPECT_EQ (handle.getData()->getHeight(), c.height);
    }

    // None of the three: left to the decoders, which read none of it.
    juce::MemoryInputStream text ("plain text, no image", 20, false);
    imageFile::Header header;
    // Ok with a null format means that nothing was recognised, not that a size was found, so
    // callers have to look at format before they use width and height.
    EXPECT_TRUE (imageFile::readHeader (text, header).wasOk());
    EXPECT_EQ (header.format, nullptr);
}

// A MIDI file is read whole: as far as JUCE's reader reads one, not to the
// bound of texts, which refused a file of 65 MB that JUCE reads.
TEST_F (SharedPools, AReferencedMidiFileIsReadAsFarAsJucesReaderReadsOne)
{
    /** A track of one text event of textBytes (a hole of zeros) and its end. */
    const auto write = [] (const juce::File& f, juce::int64 textBytes)
    {
        // The file is textBytes + 33 bytes long: 14 for MThd with its data, 8 for MTrk and its
        // length, 7 that open the text event and 4 that end the track. The bound itself as
        // textBytes therefore gives a file just past the bound.
        juce::MemoryOutputStream start;
        start.write ("MThd", 4);
        start.writeIntBigEndian (6);
        start.writeShortBigEndian (0);
        start.writeShortBigEndian (1);
        start.writeShortBigEndian (96);
        start.write ("MTrk", 4);
        start.writeIntBigEndian ((int) (7 + textBytes + 4));
        // The text's length in MIDI's variable form, 7 bits a byte, with the top bit set on all
        // but the last. It is padded to four bytes, so the 7 in the track length holds whatever
        // the text's size: 300 becomes 80 80 82 2C. Four bytes carry up to 268435455.
        const juce::uint8 text[] { 0, 0xFF, 0x01, (juce::uint8) (0x80 | ((textBytes >> 21) & 0x7F)), (juce::uint8) (0x80 | ((textBytes >> 14) & 0x7F)),
                                   (juce::uint8) (0x80 | ((textBytes >> 7) & 0x7F)), (juce::uint8) (textBytes & 0x7F) };
        start.write (text, sizeof (text));
        const juce::uint8 end[] { 0, 0xFF, 0x2F, 0 };
        return makeSparseFile (f, (juce::int64) start.getDataSize() + textBytes, start.getData(), start.getDataSize())
               && f.appendData (end, sizeof (end));
    };

    LogCapture log;
    auto& midi = *pools.getMidiFilePool();
    const auto large = handler.root.getChildFile ("MidiFiles/long.mid");
    ASSERT_TRUE (large.getParentDirectory().createDirectory());
    // 1 << 20 puts the text 1 MB past the bound of texts, so a pool that applied that bound here
    // would refuse the file.
    ASSERT_TRUE (write (large, platform::maxOutsideTextBytes + (1 << 20)));

    {
        const auto handle = midi.loadFromReference (fileRef (large, FH::MidiFiles), PoolHelpers::ReuseOrLoadStrong);
        ASSERT_NE (handle.getData(), nullptr) << log.lines.joinIntoString ("\n");
        EXPECT_EQ ((*handle.getData())->data.getNumTracks(), 1);
    }

    large.deleteFile();
    const auto beyond = handler.root.getChildFile ("MidiFiles/beyond.mid");
    ASSERT_TRUE (write (beyond, platform::maxMidiFileBytes));
    log.lines.clear();
    EXPECT_FALSE (midi.loadFromReference (fileRef (beyond, FH::MidiFiles), PoolHelpers::ReuseOrLoadStrong));
    EXPECT_EQ (log.lines, list ({ beyond.getFullPathName().quoted() + " is larger than " + juce::File::descriptionOfSizeInBytes (platform::maxMidiFileBytes) }));
    beyond.deleteFile();
}

TEST_F (SharedPools, ReloadReadsTheFileAgainAndTellsAtOnce)
{
    auto& pool = *pools.getAudioSampleBufferPool();
    const auto file = writeWav (handler.root.getChildFile ("r.wav"), 1, 10);
    auto h = pool.loadFromReference (fileRef (file, FH::AudioFiles), PoolHelpers::ReuseOrLoadStrong);
    // Empties the queue of the first load's message before the listener is attached, so its list
    // holds the reload alone.
    pumpMessages();

    writeWav (file, 1, 20);
    pool.addListener (&events);
    auto again = pool.loadFromReference (fileRef (file, FH::AudioFiles), PoolHelpers::ReloadStrong);
    // No pump before this check: a reload is announced synchronously, from within
    // loadFromReference.
    EXPECT_EQ (events.events, list ({ "entry reloaded " + file.getFullPathName() }));
    // The reload fills the entry that h already holds, so h sees the 20 samples without being
    // loaded again.
    EXPECT_EQ (again.get(), h.get());
    EXPECT_EQ (h.getData()->getNumSamples(), 20);
    pool.removeListener (&events);
}

} // namespace
