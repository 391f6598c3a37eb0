/*
 * Loads samples and images through pools and checks what several threads, listeners and the image
 * cache see of them. The first two tests drive one sample pool: loads, lookups and lists at once,
 * then reloads against a listener that reads the pool back. The other three follow images from a
 * pool, or from encoded bytes, into SharedImageCache, which is static and so outlives the handler
 * of any one test. Threads are joined before the final checks, so those read settled state.
 */
#include "pools/SharedImageCache.h"
#include "tests/pools/pool/PoolTestHelpers.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace taiv;
using namespace taiv::test;
using FH = FileHandlerBase;

namespace
{
// The message, script and loading threads load from one pool at once: each
// pool's lock keeps its lists whole. Meant to run under ThreadSanitizer too.
TEST (PoolThreads, TwoThreadsLoadingOnePool)
{
    // Declared before the handler, so it is destroyed after it.
    TemporaryHome home;
    TestHandler handler;
    auto& pool = *handler.getPoolCollection()->getAudioSampleBufferPool();

    // Filled before the threads start and only read from then on, so it needs no lock of its own.
    juce::Array<PoolHelpers::Reference> refs;

    for (int i = 0; i < 4; ++i)
        refs.add (fileRef (writeWav (handler.root.getChildFile ("t" + juce::String (i) + ".wav"), 1, 64), FH::AudioFiles));

    std::atomic<int> failures { 0 };

    auto work = [&] (int seed)
    {
        // One generator per thread, since juce::Random is not made for sharing; fixed seeds keep
        // each thread's draws the same in every run.
        juce::Random rng (seed);

        for (int n = 0; n < 200; ++n)
        {
            const auto& r = refs.getReference (rng.nextInt (refs.size()));
            // Mixing both kinds makes entries come and go: a weakly loaded one can leave with its
            // last handle while another thread asks for the same file.
            const auto type = rng.nextBool() ? PoolHelpers::ReuseOrLoadWeak : PoolHelpers::ReuseOrLoadStrong;
            auto h = pool.loadFromReference (r, type);

            // Every file was written with 64 samples, so another length means that a thread was
            // handed an unfinished or foreign buffer.
            if (h.getData() == nullptr || h.getData()->getNumSamples() != 64)
                ++failures;

            // The copy and both releases at the end of the pass change the entry's reference count
            // while the other threads do the same.
            auto copy = h;
            pool.getTextDataForIndex (rng.nextInt (4));
            pool.getAdditionalData (r);

            // True for n = 0, 50, 100 and 150, so the whole list is walked four times per thread
            // amid the loads.
            if (n % 50 == 0)
                pool.getListOfAllReferences (true);
        }
    };

    // The test's own thread works too: three threads with 200 loads each, 600 in all on four
    // files.
    std::thread a (work, 1), b (work, 2);
    work (3);
    a.join();
    b.join();

    EXPECT_EQ (failures.load(), 0);

    // Only the strongly loaded entries remain, each once.
    const auto all = pool.getListOfAllReferences (false);
    // An upper bound, because the draws need not load each file strongly.
    EXPECT_LE (pool.getNumLoadedFiles(), 4);

    // indexOf gives the first match: were entry 2 equal to entry 0, it would return 0 and the
    // check would fail.
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ (all.indexOf (all[i]), i) << all[i].getReferenceString();

    pool.clearData();
    EXPECT_EQ (pool.getNumLoadedFiles(), 0);
}

// A pool table reads the pool, under its lock, from inside a notification,
// which holds the listeners' lock: a reload on another thread must not tell
// its listeners while it holds the pool's lock, or the two wait for each other.
TEST (PoolThreads, AReloadOnAnotherThreadWhileAListenerReadsThePool)
{
    TemporaryHome home;
    TestHandler handler;
    auto& pool = *handler.getPoolCollection()->getAudioSampleBufferPool();
    const auto r = fileRef (writeWav (handler.root.getChildFile ("r.wav"), 1, 64), FH::AudioFiles);
    auto kept = pool.loadFromReference (r, PoolHelpers::ReuseOrLoadStrong);
    // Runs what the first load left pending before the listener joins, so that it is not counted.
    pumpMessages();

    struct Reader : public PoolBase::Listener
    {
        explicit Reader (PoolBase& p) : pool (p) {}
        void poolEntryAdded (PoolHelpers::Reference) override { read(); }
        void poolEntryReloaded (PoolHelpers::Reference) override { read(); }
        // One file is loaded throughout, so each callback adds 1 and the sum counts the callbacks.
        // It is atomic because callbacks may come on either thread.
        void read() { numRead += pool.getNumLoadedFiles(); }

        PoolBase& pool;
        std::atomic<int> numRead { 0 };
    } reader (pool);

    pool.addListener (&reader);
    std::atomic<bool> done { false };

    std::thread loader ([&]
    {
        for (int n = 0; n < 100; ++n)
            pool.loadFromReference (r, PoolHelpers::ReloadStrong);

        done.store (true);
    });

    // Loading and running messages here keeps this thread in the pool and its notifications while
    // the other reloads; two locks taken in opposite order would show as a hang.
    while (! done.load())
    {
        pool.loadFromReference (r, PoolHelpers::ReuseOrLoadStrong);
        pumpMessages();
    }

    loader.join();
    // Delivers what is still pending while the reader is listening; it must then be removed before
    // it goes out of scope, ahead of the pool.
    pumpMessages();
    pool.removeListener (&reader);

    // At least one callback for each of the 100 reloads; this thread's own loads may add more.
    EXPECT_GE (reader.numRead.load(), 100);
    EXPECT_EQ (pool.getNumLoadedFiles(), 1);
}

TEST (PoolThreads, LoadedImagesGoToTheProjectsOwnImageCache)
{
    TemporaryHome home;
    // Kept outside the block, since the cache is asked again after the reference, handle and
    // handler are gone.
    juce::int64 hashCode = 0;

    {
        TestHandler handler;
        const auto r = fileRef (writePng (handler.root.getChildFile ("cached.png"), 4, 2), FH::Images);
        hashCode = r.getHashCode();
        auto h = handler.getPoolCollection()->getImagePool()->loadFromReference (r, PoolHelpers::ReuseOrLoadWeak);
        ASSERT_TRUE (h);

        const auto cached = SharedImageCache::get (r.getHashCode());
        ASSERT_TRUE (cached.isValid());
        EXPECT_EQ (cached.getWidth(), 4);
        EXPECT_EQ (cached.getHeight(), 2);
        EXPECT_FALSE (juce::ImageCache::getFromHashCode (r.getHashCode()).isValid()) << "JUCE's cache is not used";
    }

    // Nobody else holds it once its pool is gone: released on request.
    SharedImageCache::releaseUnused();
    EXPECT_FALSE (SharedImageCache::get (hashCode).isValid());

    // An invalid image is not stored, so its key still finds nothing.
    SharedImageCache::add ({}, 1);
    EXPECT_FALSE (SharedImageCache::get (1).isValid());
}

TEST (PoolThreads, EncodedImagesAreDecodedOncePerProcessAndOtherBytesApart)
{
    // Blank images: 3 x 5 and 5 x 3 have the same 15 clear pixels and differ only in shape, which
    // the encoded bytes must tell apart.
    const auto encode = [] (int w, int h)
    {
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    };

    int decodes = 0;
    // The decoder refers to the bytes without copying them, so they must outlive the call it is
    // passed to.
    const auto decoderOf = [&decodes] (const juce::MemoryBlock& bytes)
    {
        return [&decodes, &bytes]
        {
            ++decodes;
            return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        };
    };

    const auto small = encode (3, 5), other = encode (5, 3);
    const auto first = SharedImageCache::getOrDecode (small, decoderOf (small));
    const auto again = SharedImageCache::getOrDecode (small, decoderOf (small));
    const auto apart = SharedImageCache::getOrDecode (other, decoderOf (other));
    ASSERT_TRUE (first.isValid() && again.isValid() && apart.isValid());
    // Three calls, two decodes: the second call for the small image ran no decoder.
    EXPECT_EQ (decodes, 2);
    EXPECT_EQ (first.getPixelData(), again.getPixelData()) << "the same bytes share one copy";
    EXPECT_NE (first.getPixelData(), apart.getPixelData());
    EXPECT_EQ (apart.getWidth(), 5);

    // Bytes that decode to nothing are not kept: each call tries again.
    const juce::MemoryBlock garbage ("not an image", 12);
    EXPECT_FALSE (SharedImageCache::getOrDecode (garbage, decoderOf (garbage)).isValid());
    EXPECT_FALSE (SharedImageCache::getOrDecode (garbage, decoderOf (garbage)).isValid());
    // Both failed attempts ran the decoder, taking the count from 2 to 4.
    EXPECT_EQ (decodes, 4);
}

TEST (PoolThreads, ImagePoolsShareTheirCacheAcrossThreads)
{
    TemporaryHome home;
    TestHandler first, second;
    const auto file = writePng (first.root.getChildFile ("shared.png"), 6, 6);
    const auto r = fileRef (file, FH::Images);

    auto work = [&] (ImagePool& pool)
    {
        for (int n = 0; n < 100; ++n)
        {
            // The handle ends with each pass, so the weak entry may go and the next load has to
            // turn to the shared cache again.
            auto h = pool.loadFromReference (r, PoolHelpers::ReuseOrLoadWeak);
            EXPECT_TRUE (h);
        }
    };

    // Each thread keeps to its own handler's pool, so the locks of the pools do not order the two;
    // what they share is the cache.
    std::thread a ([&] { work (*first.getPoolCollection()->getImagePool()); });
    work (*second.getPoolCollection()->getImagePool());
    a.join();

    auto x = first.getPoolCollection()->getImagePool()->loadFromReference (r, PoolHelpers::ReuseOrLoadWeak);
    auto y = second.getPoolCollection()->getImagePool()->loadFromReference (r, PoolHelpers::ReuseOrLoadWeak);
    // Both handles are still held, so equal pointers mean one shared object and not an address
    // used again.
    EXPECT_EQ (x.get(), y.get());
}

} // namespace
