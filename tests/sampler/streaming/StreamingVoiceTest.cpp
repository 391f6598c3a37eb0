/*
 * Plays ramp files through a streaming voice in blocks of 256 samples and compares the output with
 * the frame each position should reach. The test's own thread stands in for the audio thread,
 * while the fixture's pool fills the voice's buffers on another. renderBlock normally waits for
 * that fill, so results do not depend on timing. Sounds loaded whole can skip the wait, and one
 * test holds the fill back to see the voice give up. Streaming tests wait for the loader once more
 * at the end, because it belongs to a local voice and must not go away under a running job.
 */
#include "StreamingTestHelpers.h"

#include "tests/support/CountingAllocator.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace taiv;
using namespace taiv::test;

namespace
{

struct StreamingVoiceTest : public StreamingFixture
{
    static constexpr int blockSize = 256;

    // A preload of -1 loads the whole sample. Each sound in a test needs a file name of its own,
    // because JUCE opens an existing file for appending and the new ramp would land behind the old
    // one.
    StreamingSamplerSound::Ptr makeSound (const juce::String& name, int channels, int length, int preload,
                                          double rate = 44100.0)
    {
        StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (writeStreamingRamp (folder.get(), name, channels, length, rate),
                                                                     &soundPool));
        sound->setPreloadSize (preload);
        return sound;
    }

    std::unique_ptr<StreamingSamplerVoice> makeVoice (double rate = 44100.0)
    {
        auto v = std::make_unique<StreamingSamplerVoice> (&threadPool);
        v->prepare (rate, blockSize);
        return v;
    }

    /** One block on the test's fake audio thread; waits for the fill after it. */
    void renderBlock (StreamingSamplerVoice& voice, bool waitForFill = true)
    {
        output.clear();
        voice.renderNextBlock (output, 0, blockSize);

        if (waitForFill)
            waitForSampleJob (voice.getLoader());
    }

    // Stops the loading thread while output still exists: the base destructor stops it as well,
    // but runs only after this struct's own members are gone.
    ~StreamingVoiceTest() override
    {
        threadPool.stopThread (2000);
    }

    juce::AudioBuffer<float> output { 2, blockSize };
};

TEST_F (StreamingVoiceTest, BuffersAreAtLeastEightBlocks)
{
    auto voice = makeVoice();
    // Eight blocks of 256 would be 2048, so 4096 is a lower limit; eight blocks of 1024 exceed it
    // and give 8192.
    EXPECT_EQ (voice->getLoader().getBufferSize(), 4096);

    voice->prepare (44100.0, 1024);
    EXPECT_EQ (voice->getLoader().getBufferSize(), 8192);

    voice->getLoader().setBufferSize (2048); // never shrinks
    EXPECT_EQ (voice->getLoader().getBufferSize(), 8192);
}

TEST_F (StreamingVoiceTest, StreamsTheWholeFileAcrossBufferChanges)
{
    constexpr int length = 30000;
    auto sound = makeSound ("stream.wav", 2, length, 2048);

    // Float buffers give the file's values; 16-bit buffers the same to 16 bits.
    for (bool sixteenBit : { false, true })
    {
        // One 16-bit step is 1 / 32768, about 3.05e-5, so the wider tolerance allows for a single
        // step and no more.
        const float tolerance = sixteenBit ? 4.0e-5f : 1.0e-7f;
        auto voice = makeVoice();
        voice->getLoader().setStreamingBufferDataType (! sixteenBit);
        voice->setPitchFactor (1.0);
        voice->startNote (60, 1.0f, sound.get(), 8192);

        int position = 0;

        while (voice->isActive())
        {
            renderBlock (*voice);

            // The last frame is left out: the voice interpolates between a frame and the next, and
            // this one has no successor in the file.
            for (int i = 0; i < blockSize && position + i < length - 1; ++i)
            {
                ASSERT_NEAR (output.getSample (0, i), streamingRampValue (0, position + i), tolerance) << position + i;
                ASSERT_NEAR (output.getSample (1, i), streamingRampValue (1, position + i), tolerance) << position + i;
            }

            position += blockSize;
            // Catches a voice that never ends. 118 blocks reach 30208, still under the limit of
            // 30256, and one more breaks it. As 117 blocks cover only 29952 of the 30000 frames,
            // the check after the loop leaves block 118 as the one where the voice has to end.
            ASSERT_LE (position, length + blockSize);
        }

        EXPECT_GE (position, length);
        EXPECT_EQ (voice->getCurrentStreamingSound(), nullptr);
        waitForSampleJob (voice->getLoader());
    }
}

TEST_F (StreamingVoiceTest, WholeSampleNotesQueueNothing)
{
    auto sound = makeSound ("whole.wav", 1, 3000, -1);
    auto voice = makeVoice();
    voice->setPitchFactor (1.0);
    voice->startNote (60, 1.0f, sound.get(), 8192);
    // Nothing is left to stream, so starting the note must not give the loading thread a job. The
    // block below can therefore be rendered without waiting.
    EXPECT_FALSE (voice->getLoader().isQueued());

    // Mono: both outputs the same.
    renderBlock (*voice, false);
    EXPECT_FLOAT_EQ (output.getSample (0, 100), streamingRampValue (0, 100));
    EXPECT_FLOAT_EQ (output.getSample (1, 100), output.getSample (0, 100));
}

TEST_F (StreamingVoiceTest, PitchLimitsAndRates)
{
    struct Case
    {
        const char* name;
        double fileRate, pitch;
        int preload;
        double expectedDelta;
    };

    // Pitch 10 is cut to 8 source samples per output sample while streaming, but a sample held in
    // memory keeps it. The third case multiplies the pitch by file rate over voice rate, about
    // 1.088.
    const Case cases[] = {
        { "streamed, capped", 44100.0, 10.0, 4096, 8.0 },
        { "in memory, free", 44100.0, 10.0, -1, 10.0 },
        { "48 kHz at 44.1 kHz", 48000.0, 1.0, 4096, 48000.0 / 44100.0 },
    };

    for (auto& c : cases)
    {
        auto sound = makeSound (juce::String ("rate") + juce::String (c.fileRate) + juce::String (c.preload) + ".wav", 1, 60000,
                                c.preload, c.fileRate);
        auto voice = makeVoice();
        voice->setPitchFactor (c.pitch);
        voice->startNote (60, 1.0f, sound.get(), 8192);
        EXPECT_DOUBLE_EQ (voice->getUptimeDelta(), c.expectedDelta) << c.name;

        renderBlock (*voice);
        // One block moves the position by 256 steps: 2048 frames at a step of 8, 2560 at 10.
        EXPECT_NEAR (voice->getVoiceUptime(), c.expectedDelta * blockSize, 1.0e-9) << c.name;
        voice->resetVoice();
        waitForSampleJob (voice->getLoader());
    }
}

TEST_F (StreamingVoiceTest, RatesOutOfAllReasonStayBounded)
{
    // Whatever an owner hands over, the read positions stay finite and the
    // audio too: a rate that was infinite or NaN reached casts to int.
    const double inf = std::numeric_limits<double>::infinity();
    const double rates[] = { inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1.0e300, -5.0 };
    auto sound = makeSound ("unreasonable.wav", 2, 60000, -1);

    for (auto rate : rates)
    {
        for (bool perSample : { false, true })
        {
            auto voice = makeVoice();
            voice->setPitchFactor (1.0);
            // The note starts at pitch 1, so the unreasonable rate reaches a voice that has
            // started normally.
            voice->startNote (60, 1.0f, sound.get(), 8192);
            std::vector<float> increments ((size_t) blockSize, (float) rate);

            for (int block = 0; block < 3 && voice->isActive(); ++block)
            {
                voice->setPitchFactor (rate);
                // Feeds the rate in both ways: as an increment for each sample, or without an
                // array, where the pitch factor set above has to carry it.
                voice->setPitchValues (perSample ? increments.data() : nullptr, perSample ? rate * blockSize : 0.0);
                renderBlock (*voice, false);

                EXPECT_TRUE (std::isfinite (voice->getVoiceUptime())) << rate << (perSample ? " per sample" : "");

                for (int i = 0; i < blockSize; ++i)
                    ASSERT_TRUE (std::isfinite (output.getSample (0, i)) && std::isfinite (output.getSample (1, i))) << rate;
            }

            voice->resetVoice();
        }
    }
}

// A voice that holds its whole sample may read far more than eight samples of
// it per output sample, up to the voice's bound on the rate: at every such
// rate, constant or per sample, looping or not, a block never touches the heap
// and plays the sample at the positions the rate gives.
TEST_F (StreamingVoiceTest, WholeSampleVoicesNeverTouchTheHeapAtAnyRate)
{
    constexpr int length = 3000, loopStart = 1000, loopEnd = 1500;
    // Whole numbers, so that each position falls on a frame and the expected value needs no
    // interpolation. All lie above the limit of 8 that applies to streamed sounds.
    const double rates[] = { 9.0, 16.0, 100.0, 1000.0, 16384.0 };

    for (bool looping : { false, true })
    {
        auto sound = makeSound (looping ? "whole-loop.wav" : "whole-once.wav", 2, length, 4096);
        sound->setLoopEnabled (looping);
        sound->setLoopStart (loopStart);
        sound->setLoopEnd (loopEnd);
        // Loads the sample again now that the loop is set. The sound was made with a preload of
        // 4096, and only being held whole frees it from the streaming limit on the rate.
        sound->setPreloadSize (-1, true);
        ASSERT_TRUE (sound->isEntireSampleLoaded());

        const auto expected = [looping] (int channel, juce::int64 position)
        {
            // The end is exclusive: position 1500 maps to 1000, and 1600 to 1000 + 600 % 500 =
            // 1100.
            if (looping && position >= loopEnd)
                position = loopStart + (position - loopStart) % (loopEnd - loopStart);

            return streamingRampValue (channel, position);
        };

        for (auto rate : rates)
        {
            for (bool perSample : { false, true })
            {
                const auto name = juce::String (looping ? "looping" : "once") + " at " + juce::String (rate)
                                  + (perSample ? " per sample" : "");
                auto voice = makeVoice();
                std::vector<float> increments ((size_t) blockSize, (float) rate);
                voice->setPitchFactor (rate);
                voice->startNote (60, 1.0f, sound.get(), 8192);
                ASSERT_TRUE (voice->isActive()) << name;

                juce::int64 position = 0;
                size_t heapCalls = 0;

                for (int block = 0; block < 4 && voice->isActive(); ++block)
                {
                    output.clear();

                    {
                        // Counts the voice's calls alone; the comparisons stay outside this scope,
                        // since they may allocate on their own.
                        ScopedAllocationCounter counter;
                        voice->setPitchValues (perSample ? increments.data() : nullptr, rate * blockSize);
                        voice->renderNextBlock (output, 0, blockSize);
                        heapCalls += counter.getNumHeapCalls();
                    }

                    for (int i = 0; i < blockSize; ++i, position += (juce::int64) rate)
                    {
                        // A voice that does not loop is silent past the end: at rate 1000 it plays
                        // frames 0, 1000 and 2000, and from the fourth sample on the output must
                        // be zero.
                        const bool inside = looping || position < length - 1;
                        const float left = inside ? expected (0, position) : 0.0f;
                        const float right = inside ? expected (1, position) : 0.0f;

                        if (! looping && position == length - 1)
                            continue;

                        ASSERT_FLOAT_EQ (output.getSample (0, i), left) << name << ", block " << block << ", sample " << i;
                        ASSERT_FLOAT_EQ (output.getSample (1, i), right) << name << ", block " << block << ", sample " << i;
                    }
                }

                EXPECT_EQ (heapCalls, 0u) << name;
                // Even the slowest rate, 9, covers 2304 frames a block and passes the end in the
                // second one, so after four blocks only a looping voice is still active.
                EXPECT_EQ (voice->isActive(), looping) << name;
                voice->resetVoice();
                waitForSampleJob (voice->getLoader());
            }
        }
    }
}

// A whole sample read fast goes in pieces through the voice's scratch, whose
// memory is whatever the heap held when the voice was prepared. The piece's
// last position may be whole, where the interpolation takes the next sample
// at weight 0: that one must be a sample of the sound too, or NaN left there
// makes the block NaN.
TEST_F (StreamingVoiceTest, APieceReadsOnlySamplesItCopied)
{
    // Without the fill the scratch would not hold NaN, and the test would pass without showing
    // anything.
    if (! ScopedHeapFill::fillsBlocks())
        GTEST_SKIP() << "the sanitizer's allocator fills no blocks";

    constexpr int length = 6000;

    for (bool looping : { false, true })
    {
        auto sound = makeSound (looping ? "pieces-loop.wav" : "pieces-once.wav", 2, length, -1);
        sound->setLoopEnabled (looping);
        sound->setLoopStart (1000);
        sound->setLoopEnd (4000);
        sound->setPreloadSize (-1, true);

        for (double rate : { 16.0, 32.0 })
        {
            for (bool perSample : { false, true })
            {
                const auto name = juce::String (looping ? "looping" : "once") + " at " + juce::String (rate)
                                  + (perSample ? " per sample" : "");

                std::unique_ptr<StreamingSamplerVoice> voice;

                {
                    // Covers only the construction and prepare, where the scratch gets its memory;
                    // the voice is declared outside so that it outlives the fill.
                    const ScopedHeapFill unwrittenIsNaN;
                    voice = makeVoice();
                }

                std::vector<float> increments ((size_t) blockSize, (float) rate);
                voice->setPitchFactor (rate);
                voice->startNote (60, 1.0f, sound.get(), 8192);
                int numNotFinite = 0;

                for (int block = 0; block < 4 && voice->isActive(); ++block)
                {
                    voice->setPitchValues (perSample ? increments.data() : nullptr, rate * blockSize);
                    renderBlock (*voice, false);

                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < blockSize; ++i)
                            numNotFinite += std::isfinite (output.getSample (ch, i)) ? 0 : 1;
                }

                EXPECT_EQ (numNotFinite, 0) << name;
                voice->resetVoice();
            }
        }
    }
}

TEST_F (StreamingVoiceTest, ALateFillSilencesTheBlockAndEndsTheVoice)
{
    auto sound = makeSound ("late.wav", 2, 60000, 2048);
    juce::WaitableEvent release;
    std::atomic<bool> holdReads { true };
    // Runs on the loading thread and captures locals by reference, so the wait at the end of the
    // test has to finish before they go out of scope.
    sound->readHookForTesting = [&]
    {
        // Held until the voice's blocks are done, however long they take.
        if (holdReads)
            release.wait();
    };

    auto voice = makeVoice();
    voice->setPitchFactor (1.0);
    voice->startNote (60, 1.0f, sound.get(), 8192);

    bool silencedBlock = false;

    for (int block = 0; block < 20 && voice->isActive(); ++block)
    {
        // Waiting here would hang, as the fill is held until the loop is over. The preload of 2048
        // frames lasts about eight blocks at pitch 1; then the voice needs data that has not
        // arrived, well within the 20 blocks allowed.
        renderBlock (*voice, false);
        silencedBlock = ! voice->isActive();
    }

    EXPECT_TRUE (silencedBlock);
    // The loop ends with the block in which the voice stopped, so output still holds that block.
    EXPECT_EQ (output.getMagnitude (0, 0, blockSize), 0.0f);

    // The flag goes down before the signal. A juce::WaitableEvent resets itself by default after
    // waking a wait, so in the opposite order the next read could find the flag still up and wait
    // for ever.
    holdReads = false;
    release.signal();
    waitForSampleJob (voice->getLoader());
}

TEST_F (StreamingVoiceTest, SteadyStreamingNeverTouchesTheHeap)
{
    for (bool sixteenBit : { false, true })
    {
        auto sound = makeSound (sixteenBit ? "heap16.wav" : "heap.wav", 2, 100000, 2048);
        auto voice = makeVoice();
        voice->getLoader().setStreamingBufferDataType (! sixteenBit);
        // 100 blocks at 1.37 use about 35072 of the 100000 frames, so the voice keeps streaming
        // through the whole loop and does not reach its end.
        std::vector<float> increments (blockSize, 1.37f);
        voice->setPitchFactor (1.37);
        voice->startNote (60, 1.0f, sound.get(), 8192);

        // Begins after the note has started, so building the voice and its buffers is not counted,
        // while resetVoice still is.
        ScopedAllocationCounter counter;

        for (int block = 0; block < 100 && voice->isActive(); ++block)
        {
            voice->setPitchValues (increments.data(), 1.37 * blockSize);
            renderBlock (*voice);
        }

        voice->resetVoice();
        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << sixteenBit;
        waitForSampleJob (voice->getLoader());
        waitForSampleJob (voice->getLoader());
    }
}

} // namespace
