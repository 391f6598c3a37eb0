#include "SamplerFixture.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace a_shared_sample_reads_its_preload_again_only_with_no_voice_on_it
{

using ASharedSampleReadsItsPreloadAgainOnlyWithNoVoiceOnIt = SamplerFixture;

// An entry that joins the map shares the sample of an entry of the same file
// (the pool hands out one), and that sample's preload is read again into a
// new buffer: a voice that streamed it still read the old one, freed then.
// When the preload is read again, no voice that plays reads the one that went.
TEST_F (ASharedSampleReadsItsPreloadAgainOnlyWithNoVoiceOnIt, WhenAnEntryOfItsFileJoins)
{
    struct Road
    {
        const char* name;
        std::function<juce::ValueTree (const juce::ValueTree& map, const juce::File& file)> joining;
    };

    const Road roads[] = {
        { "an entry of the same file is appended", [] (const juce::ValueTree&, const juce::File& f) { return sample (f, 1, 61, 61, 61); } },
        { "a copy of the playing entry is appended", [] (const juce::ValueTree& map, const juce::File&) { return map.getChild (0).createCopy(); } },
    };

    for (const auto& road : roads)
    {
        auto map = loadAStreamedSampleForSynchronousEdits ("shared.wav");
        const juce::File file (map.getChild (0).getProperty ("FileName").toString());

        const juce::ReferenceCountedObjectPtr<StreamingSamplerSound> streaming (soundAt (*sampler, 0)->getSampleForMicPosition (0));
        ASSERT_FALSE (streaming->isEntireSampleLoaded()) << road.name << ": the voice must stream";

        auto& v = voice (0);
        auto& loader = v.getStreamingVoice().getLoader();
        const auto editor = std::this_thread::get_id();
        const brik::HybridSampleBuffer* readBefore = nullptr;
        std::atomic<int> rereadsUnderTheVoice { 0 };

        // Every read of the sample's file passes here; those of this thread
        // are the preload's, read again into its new buffer.
        streaming->readHookForTesting = [&, editor]
        {
            if (std::this_thread::get_id() != editor || readBefore == nullptr)
                return;

            if (v.isActive() && loader.getReadBuffer() == readBefore && readBefore != &streaming->getPreloadBuffer())
                rereadsUnderTheVoice.fetch_add (1);
        };

        // One block: the voice reads the first of many blocks of the preload.
        noteOn (60);
        renderBlock();
        ASSERT_TRUE (v.isActive()) << road.name;
        ASSERT_EQ (loader.getReadBuffer(), &streaming->getPreloadBuffer()) << road.name;
        readBefore = loader.getReadBuffer();

        map.appendChild (road.joining (map, file), nullptr);
        readBefore = nullptr;
        ASSERT_EQ (sampler->getNumSounds(), 2) << road.name;
        ASSERT_EQ (soundAt (*sampler, 1)->getSampleForMicPosition (0), streaming.get()) << road.name << ": the entries share the sample";

        EXPECT_EQ (rereadsUnderTheVoice.load(), 0) << road.name << ": the preload went while a playing voice read it";
        EXPECT_TRUE (! v.isActive() || loader.getReadBuffer() == &streaming->getPreloadBuffer()) << road.name;

        // Under the sanitizers a read of a buffer that went is reported here.
        renderBlock();
        sampler->getSampleMap()->setSynchronousEdit (false);
        sampler->resetAllVoices();
        waitForLoadingThread (*mc->getSampleThreadPool());
        streaming->readHookForTesting = nullptr;
    }
}

} // namespace a_shared_sample_reads_its_preload_again_only_with_no_voice_on_it
