/*
 * Runs a sampler sound against a short generated WAV and checks how its properties are limited,
 * turned into playback factors and passed on to the mic positions. The fixture writes the file,
 * and makeSound builds a sound from a property tree plus streaming sounds over that file. Tests
 * then change values either through setSampleProperty, with results read back from the tree, or
 * through updateInternalData and applyStreamingProperty, with results read from the sound's
 * getters. The later tests cover the sampler's locked sound list and the envelope tables,
 * including reads from a second thread while tables are swapped.
 */
#include "controller/MainController.h"
#include "sampler/ModulatorSamplerSound.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{

/** A controller, a 10000-frame stereo WAV and a sound factory over it. */
struct SamplerSoundFixture : public ::testing::Test
{
    SamplerSoundFixture()
    {
        file = folder.get().getChildFile ("s.wav");
        juce::AudioBuffer<float> audio (2, 10000);

        // The left channel peaks at 0.25 on frame 300 over a floor of 0.01, the right at 0.125 in
        // magnitude on frame 700. The file's peak is therefore 0.25, which the normalisation test
        // relies on for its factor of 4.
        for (int i = 0; i < 10000; ++i)
            audio.setSample (0, i, i == 300 ? 0.25f : 0.01f), audio.setSample (1, i, -0.125f * (i == 700 ? 1.0f : 0.0f));

        juce::WavAudioFormat wav;
        // The writer takes over the released stream. Both go at the end of the constructor, which
        // completes the WAV before any test opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, 10000);
    }

    // All mic positions stream the same file, so tests can compare them directly. maxGroup is the
    // highest RRGroup the sound accepts: with 3, a request for 5 gives 3.
    ModulatorSamplerSound::Ptr makeSound (const juce::ValueTree& entry, int maxGroup = 1, int numMics = 1)
    {
        juce::ReferenceCountedArray<StreamingSamplerSound> streaming;

        for (int i = 0; i < numMics; ++i)
        {
            streaming.add (new StreamingSamplerSound (file, &pool));
            // 4096 frames is less than the file's 10000, so a sound starts out partly loaded and a
            // later full load can be told apart.
            streaming.getLast()->setPreloadSize (4096);
        }

        return new ModulatorSamplerSound (&mc, entry, streaming, maxGroup);
    }

    MainController mc;
    taiv::test::PrivateTempFolder folder;
    StreamingSamplerSoundPool pool;
    juce::File file;
    juce::ValueTree map { "samplemap" };
};

TEST_F (SamplerSoundFixture, SetterClampsToRanges)
{
    juce::ValueTree entry ("sample");
    map.appendChild (entry, nullptr);
    auto sound = makeSound (entry, 3);

    struct Case
    {
        const char* id;
        juce::var value;
        int stored;
    };

    // The cases run in order on one sound, so each starts from what the previous one left.
    // SampleEnd is limited by the file's 10000 frames, and RRGroup by the 3 passed to makeSound.
    const Case cases[] = {
        { "Volume", 30, 18 }, { "Pan", -150, -100 }, { "Pitch", 250, 100 }, { "RRGroup", 5, 3 }, { "Root", 200, 127 },
        { "SampleEnd", 20000, 10000 }, { "Normalized", 4, 1 }, { "Volume", 6.7, 6 },
    };

    for (auto& c : cases)
    {
        sound->setSampleProperty (c.id, c.value, false);
        EXPECT_EQ ((int) entry.getProperty (c.id), c.stored) << c.id;
    }

    // Refused: files are bound at construction, the id is the position.
    sound->setSampleProperty ("FileName", "/other.wav", false);
    sound->setSampleProperty ("ID", 12, false);
    EXPECT_FALSE (entry.hasProperty ("FileName"));
    // The entry is the first child of the map, hence ID 0 despite the attempt to write 12. HiKey
    // was not set, so 127 is its default.
    EXPECT_EQ ((int) sound->getSampleProperty ("ID"), 0);
    EXPECT_EQ ((int) sound->getSampleProperty ("HiKey"), 127);

    // Velocity ranges leave room for the crossfades.
    entry.setProperty ("HiVel", 100, nullptr).setProperty ("LowerVelocityXFade", 10, nullptr).setProperty ("UpperVelocityXFade", 10, nullptr);
    sound->setSampleProperty ("LoVel", 90, false);
    // The upper limit for LoVel is HiVel minus both crossfades: 100 - 10 - 10 = 80, so the
    // requested 90 is lowered to 80.
    EXPECT_EQ ((int) entry.getProperty ("LoVel"), 80);
}

TEST_F (SamplerSoundFixture, SampleStartMovesTheLoopFirstAndIsUndoable)
{
    juce::ValueTree entry ("sample");
    entry.setProperty ("SampleEnd", 5000, nullptr).setProperty ("LoopStart", 500, nullptr);
    entry.setProperty ("LoopXFade", 100, nullptr).setProperty ("LoopEnd", 4000, nullptr);
    map.appendChild (entry, nullptr);
    auto sound = makeSound (entry);

    // Opens a transaction so that the single undo below takes back the whole chain of changes and
    // nothing earlier.
    mc.getControlUndoManager()->beginNewTransaction();
    // The start may not pass LoopStart, so 1000 pushes the loop start up from 500. With both at
    // 1000 there is no room before the loop for the crossfade, which drops from 100 to 0.
    sound->setSampleProperty ("SampleStart", 1000, true);
    EXPECT_EQ ((int) entry.getProperty ("LoopXFade"), 0);
    EXPECT_EQ ((int) entry.getProperty ("LoopStart"), 1000);
    EXPECT_EQ ((int) entry.getProperty ("SampleStart"), 1000);

    mc.getControlUndoManager()->undo();
    EXPECT_EQ ((int) entry.getProperty ("LoopXFade"), 100);
    EXPECT_EQ ((int) entry.getProperty ("LoopStart"), 500);
    // SampleStart was absent before the change, so undo removes the property instead of leaving a
    // default value behind.
    EXPECT_FALSE (entry.hasProperty ("SampleStart"));

    // An end below the whole loop takes the loop (and its crossfade) along,
    // so the loop never ends past the sample.
    sound->setSampleProperty ("SampleEnd", 300, false);
    // The undo put LoopStart back to 500, so an end of 300 lies before the whole loop. Both loop
    // points collapse onto 300, leaving a loop of zero length.
    EXPECT_EQ ((int) entry.getProperty ("LoopEnd"), 300);
    EXPECT_EQ ((int) entry.getProperty ("LoopStart"), 300);
    EXPECT_EQ ((int) entry.getProperty ("LoopXFade"), 0);
    EXPECT_EQ ((int) entry.getProperty ("SampleEnd"), 300);

    // An end inside the loop only moves its end.
    entry.setProperty ("SampleEnd", 5000, nullptr).setProperty ("LoopEnd", 4000, nullptr).setProperty ("LoopStart", 500, nullptr);
    sound->setSampleProperty ("SampleEnd", 3000, false);
    EXPECT_EQ ((int) entry.getProperty ("LoopEnd"), 3000);
    EXPECT_EQ ((int) entry.getProperty ("LoopStart"), 500);
}

TEST_F (SamplerSoundFixture, ValuesBecomeReadyFactors)
{
    juce::ValueTree entry ("sample");
    map.appendChild (entry, nullptr);
    auto sound = makeSound (entry, 3);

    struct Case
    {
        const char* id;
        juce::var value;
        float gain, left, right;
        double pitch;
    };

    // Centre pan has a factor of 1 on both sides. Hard left therefore gives sqrt(2) on the left
    // and 0 on the right.
    const float r2 = juce::MathConstants<float>::sqrt2;
    // Each row lists the full expected state, as earlier values persist: the 6 dB gain stays
    // through the pan and pitch rows. Volume 6.7 counts as 6 dB, so its gain is 10^(6/20) =
    // 10^0.3. Pitch is in cents, so 100 is one semitone, 2^(1/12). Pan returns to 0 before the
    // pitch row to restore the balance.
    const Case cases[] = {
        { "Volume", -100, 0.0f, 1.0f, 1.0f, 1.0 },
        { "Volume", 6.7, std::pow (10.0f, 0.3f), 1.0f, 1.0f, 1.0 },
        { "Pan", -100, std::pow (10.0f, 0.3f), r2, 0.0f, 1.0 },
        { "Pan", 0, std::pow (10.0f, 0.3f), 1.0f, 1.0f, 1.0 },
        { "Pitch", 100, std::pow (10.0f, 0.3f), 1.0f, 1.0f, std::pow (2.0, 1.0 / 12.0) },
    };

    for (auto& c : cases)
    {
        sound->updateInternalData (c.id, c.value);
        EXPECT_NEAR (sound->getPropertyVolume(), c.gain, 1.0e-5f) << c.id;
        EXPECT_NEAR (sound->getBalance (false), c.left, 1.0e-5f) << c.id;
        EXPECT_NEAR (sound->getBalance (true), c.right, 1.0e-5f) << c.id;
        EXPECT_NEAR (sound->getPropertyPitch(), c.pitch, 1.0e-6) << c.id;
    }

    // The limit also holds on this path, not just in setSampleProperty.
    sound->updateInternalData ("RRGroup", 5);
    EXPECT_EQ (sound->getRRGroup(), 3);

    sound->updateInternalData ("LoVel", 20);
    sound->updateInternalData ("HiVel", 100);
    EXPECT_TRUE (sound->appliesToVelocity (20));
    EXPECT_TRUE (sound->appliesToVelocity (100));
    EXPECT_FALSE (sound->appliesToVelocity (101));
    // Raising the low end must leave the high end alone. Both ends of the range are inclusive, so
    // 100 still matches while 39 no longer does.
    sound->updateInternalData ("LoVel", 40);
    EXPECT_FALSE (sound->appliesToVelocity (39));
    EXPECT_TRUE (sound->appliesToVelocity (100));
}

TEST_F (SamplerSoundFixture, HighPitchRatiosLoadWholeSamples)
{
    juce::ValueTree entry ("sample");
    entry.setProperty ("Root", 60, nullptr).setProperty ("HiKey", 72, nullptr);
    map.appendChild (entry, nullptr);
    auto sound = makeSound (entry, 1, 2);
    // The highest key sets the ratio: 72 is 12 semitones above root 60, so 2^(12/12) = 2. At that
    // ratio the 4096-frame preload is still enough.
    EXPECT_DOUBLE_EQ (sound->getMaxPitchRatio(), 2.0);
    EXPECT_FALSE (sound->getSampleForMicPosition (0)->isEntireSampleLoaded());

    // Key 97 is 37 semitones above the root, a ratio of 2^(37/12), about 8.5. That makes the sound
    // load every mic position completely, not just the first.
    entry.setProperty ("HiKey", 97, nullptr);
    sound->updateInternalData ("HiKey", 97);

    for (int mic = 0; mic < 2; ++mic)
        EXPECT_TRUE (sound->getSampleForMicPosition (mic)->isEntireSampleLoaded()) << mic;
}

TEST_F (SamplerSoundFixture, NormalisationReadsThePeakOnce)
{
    struct Case
    {
        juce::var stored;
        float expected;
    };

    // The stored number is a gain factor, the inverse of the peak: 1 / 0.25 = 4. Getting 2.5 back
    // instead of 4 shows that a usable stored value is taken without measuring the file. Infinity
    // and NaN become 0, so they can't reach the audio as a factor.
    const Case cases[] = {
        { 2.5, 2.5f },
        { std::numeric_limits<double>::infinity(), 0.0f },
        { std::numeric_limits<double>::quiet_NaN(), 0.0f },
        { juce::var(), 4.0f }, // read: peak 0.25
    };

    for (auto& c : cases)
    {
        juce::ValueTree entry ("sample");

        // A void value leaves the property out of the tree altogether, which is the case where the
        // file is measured.
        if (! c.stored.isVoid())
            entry.setProperty ("NormalizedPeak", c.stored, nullptr);

        entry.setProperty ("Normalized", 1, nullptr);
        auto sound = makeSound (entry);
        EXPECT_TRUE (sound->isNormalizedEnabled());
        EXPECT_FLOAT_EQ (sound->getNormalizedPeak(), c.expected) << c.stored.toString();
    }
}

TEST_F (SamplerSoundFixture, StreamingPropertiesReachEveryMicPosition)
{
    juce::ValueTree entry ("sample");
    // The names live in one child per mic position, and the sound's own FileName answers with the
    // first. They are only labels here, as makeSound binds both positions to the fixture's WAV.
    entry.appendChild (juce::ValueTree ("file").setProperty ("FileName", "close.wav", nullptr), nullptr);
    entry.appendChild (juce::ValueTree ("file").setProperty ("FileName", "room.wav", nullptr), nullptr);
    entry.setProperty ("SampleStart", 100, nullptr).setProperty ("SampleState", 0, nullptr);
    map.appendChild (entry, nullptr);
    auto sound = makeSound (entry, 1, 2);
    EXPECT_EQ (sound->getSampleProperty ("FileName").toString(), "close.wav");

    for (int mic = 0; mic < 2; ++mic)
        EXPECT_EQ (sound->getSampleForMicPosition (mic)->getSampleStart(), 100);

    sound->applyStreamingProperty ("SampleState", 1);
    EXPECT_TRUE (sound->isPurged());
    EXPECT_TRUE (sound->getSampleForMicPosition (1)->isPurged());
    // A purged sound turns down notes, so it can't be started without its sample data.
    EXPECT_FALSE (sound->appliesToNote (60));

    sound->applyStreamingProperty ("Reversed", 1);
    EXPECT_TRUE (sound->getSampleForMicPosition (0)->isReversed());
}

} // namespace

#include "sampler/ModulatorSampler.h"

#include <thread>

namespace
{

TEST_F (SamplerSoundFixture, TheSoundListIsIteratedUnderTheSoundLock)
{
    ModulatorSampler sampler (&mc, "Sampler", 4);

    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree entry ("sample");
        map.appendChild (entry, nullptr);
        sampler.addSamplerSound (makeSound (entry).get());
    }

    EXPECT_EQ (sampler.getNumSamplerSounds(), 3);

    const auto countSounds = [&sampler]
    {
        // The iterator lives only inside this lambda, so its hold on the list ends before
        // countSounds returns and can't block a later write.
        ModulatorSampler::SoundIterator it (&sampler);
        int n = 0;

        while (it.getNextSound() != nullptr)
            ++n;

        return n;
    };

    EXPECT_EQ (countSounds(), 3);

    {
        // A writer on another thread: readers here see nothing, and the writer itself sees all.
        std::atomic<bool> holding { false }, release { false };
        // A plain int is enough: the writer thread sets it, and this thread reads it only after
        // join.
        int seenByWriter = -1;

        std::thread writer ([&]
        {
            const ReadWriteSpinLock::ScopedWriteLock sl (sampler.getSamplerLock());
            seenByWriter = countSounds();
            // Raised only once the lock is held and the writer has counted, so the count of 0 on
            // the main thread is certain to meet a held write lock.
            holding = true;

            while (! release)
                juce::Thread::yield();
        });

        while (! holding)
            juce::Thread::yield();

        EXPECT_EQ (countSounds(), 0);
        // Must come before join, since the writer spins on this flag while holding the lock. An
        // iterator that can't get the lock yields no sounds rather than waiting, otherwise the
        // count above would hang.
        release = true;
        writer.join();
        EXPECT_EQ (seenByWriter, 3);
    }

    // Declared outside the block so that the reference keeps the sound alive after the iterator is
    // gone and through its removal.
    ModulatorSamplerSound::Ptr sound;

    {
        // A reader must let go before it writes.
        ModulatorSampler::SoundIterator first (&sampler);
        sound = first.getNextSound();
    }

    sampler.removeSamplerSound (sound.get());
    EXPECT_EQ (sampler.getNumSamplerSounds(), 2);

    sampler.deleteAllSamplerSounds();
    EXPECT_EQ (countSounds(), 0);
}

} // namespace

#include "tests/support/CountingAllocator.h"

namespace
{

using Envelope = ModulatorSamplerSound::EnvelopeTable;

TEST (SampleEnvelopeTables, ValuesAndTexts)
{
    struct Case
    {
        Envelope::Type type;
        float x;
        float value;
        const char* text;
    };

    // Gain is 2x, so the middle is neutral and silence is shown as -100 dB. Pitch spans one
    // semitone each way, 2^((2x - 1) / 12). LowPass is (1 - (1 - x)^0.2) * 20000 Hz, which gives
    // low frequencies more of the range: x = 0.5 yields only about 2589 Hz.
    const Case cases[] = {
        { Envelope::Gain, 0.5f, 1.0f, "0.0dB" },
        { Envelope::Gain, 1.0f, 2.0f, "6.0dB" },
        { Envelope::Gain, 0.0f, 0.0f, "-100.0dB" },
        { Envelope::Pitch, 1.0f, std::pow (2.0f, 1.0f / 12.0f), "100 ct" },
        { Envelope::Pitch, 0.0f, std::pow (2.0f, -1.0f / 12.0f), "-100 ct" },
        { Envelope::LowPass, 1.0f, 20000.0f, "20.0 kHz" },
        { Envelope::LowPass, 0.5f, (1.0f - std::pow (0.5f, 0.2f)) * 20000.0f, "2.6 kHz" },
        { Envelope::LowPass, 0.01f, (1.0f - std::pow (0.99f, 0.2f)) * 20000.0f, "40 Hz" },
    };

    for (auto& c : cases)
    {
        EXPECT_NEAR (Envelope::getValue (c.type, c.x), c.value, 1.0e-3f) << c.text;
        EXPECT_EQ (Envelope::getDisplayText (c.type, c.x), juce::String (c.text));
    }

    EXPECT_NEAR (Envelope::getValue (Envelope::LowPass, 0.5f), 2589.0f, 1.0f);
    // These are the x positions where a table has no effect: a fully open filter at 1 and a gain
    // factor of 1 at 0.5.
    EXPECT_EQ (Envelope::getStartAndEndValue (Envelope::LowPass), 1.0f);
    EXPECT_EQ (Envelope::getStartAndEndValue (Envelope::Gain), 0.5f);
}

TEST (SampleEnvelopeTables, OneValuePer32SamplesReadWithoutTheHeap)
{
    Envelope table (Envelope::Gain, {});
    table.getTable().setGraphPoints ({ { 0.0f, 0.5f, 0.5f }, { 1.0f, 0.5f, 0.5f } }, 2, true);
    table.rebuildValues (44100);
    // 44100 / 32 is 1378 whole steps, plus one value for the remainder and the end: 1379.
    EXPECT_EQ (table.getNumValues(), 1379);

    // Created after the rebuild, so only the reads are counted. Positions before the start or far
    // past the end are held to the first or last value.
    taiv::test::ScopedAllocationCounter counter;
    EXPECT_NEAR (table.getValueAt (0.0), 1.0f, 1.0e-5f);
    EXPECT_NEAR (table.getValueAt (44099.0), 1.0f, 1.0e-5f);
    EXPECT_NEAR (table.getValueAt (1.0e12), 1.0f, 1.0e-5f);
    EXPECT_NEAR (table.getValueAt (-50.0), 1.0f, 1.0e-5f);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);

    // Never built: the neutral value.
    Envelope empty (Envelope::Pitch, {});
    EXPECT_EQ (empty.getValueAt (100.0), 1.0f);
}

} // namespace

namespace
{

TEST_F (SamplerSoundFixture, EnvelopeTablesSwapUnderReadingVoices)
{
    SampleLookupTable curve;
    // A flat curve at 0.25 gives a gain of 2 * 0.25 = 0.5 everywhere, clearly different from the
    // neutral 1.
    curve.setGraphPoints ({ { 0.0f, 0.25f, 0.5f }, { 1.0f, 0.25f, 0.5f } }, 2, true);
    const auto text = curve.exportData();
    ASSERT_TRUE (text.isNotEmpty());

    juce::ValueTree entry ("sample");
    entry.setProperty ("GainTable", text, nullptr);
    map.appendChild (entry, nullptr);
    auto sound = makeSound (entry);

    {
        // The block ends this read before the swaps begin. The ASSERTs also come before the thread
        // starts, because leaving the test with an unjoined std::thread would terminate the
        // program.
        ModulatorSamplerSound::ScopedEnvelopeRead read (*sound);
        ASSERT_NE (read.get (Envelope::Gain), nullptr);
        EXPECT_EQ (read.get (Envelope::Pitch), nullptr);
        EXPECT_NEAR (read.get (Envelope::Gain)->getValueAt (5000.0), 0.5f, 1.0e-5f);
        EXPECT_EQ (read.get (Envelope::Gain)->getNumValues(), 10000 / 32 + 1);
    }

    // A stand-in audio thread reads every table while the property comes and goes.
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };

    std::thread audio ([&]
    {
        taiv::test::ScopedAllocationCounter counter;

        while (! stop)
        {
            // Taken anew on each pass, so the table pointer is never kept across a swap. A null
            // table is a normal result here, as the property comes and goes.
            ModulatorSamplerSound::ScopedEnvelopeRead read (*sound);

            if (auto* t = read.get (Envelope::Gain))
                if (t->getValueAt (1234.0) != 0.5f && t->getValueAt (1234.0) != 1.0f)
                    ADD_FAILURE() << "a torn table";

            ++reads;
        }

        EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    });

    for (int i = 0; i < 50; ++i)
    {
        sound->updateInternalData ("GainTable", "");
        sound->updateInternalData ("GainTable", text);
    }

    // The swaps may finish before the reader gets going, so wait for 100 passes before stopping
    // it.
    while (reads < 100)
        juce::Thread::yield();

    stop = true;
    audio.join();

    sound->updateInternalData ("GainTable", "");
    ModulatorSamplerSound::ScopedEnvelopeRead read (*sound);
    EXPECT_EQ (read.get (Envelope::Gain), nullptr);
}

} // namespace
