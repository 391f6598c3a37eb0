#pragma once

#include "controller/MainController.h"
#include "core/events/TaivEventBuffer.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "sampler/ModulatorSamplerVoice.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace taiv::test
{

/** Waits until the loading thread has returned from every job queued
    before: it runs them one at a time in order, so a job queued behind them
    is reached only then (a voice's fill asked for in a block is done before
    the next). A loading thread that never gets there ends the program with
    that named. */
inline void waitForLoadingThread (SampleThreadPool& pool)
{
    struct Checkpoint : public SampleThreadPool::Job
    {
        Checkpoint() : Job ("Checkpoint") {}

        JobStatus runJob() override
        {
            reached.signal();
            return jobHasFinished;
        }

        juce::WaitableEvent reached;
    };

    Checkpoint checkpoint;
    pool.addJob (&checkpoint);

    {
        const Watchdog watchdog ("the loading thread's return from the jobs queued before", 120);
        checkpoint.reached.wait();
    }

    // The pool marks a job finished under this lock after running it:
    // once the lock is had here, the pool is done with the checkpoint.
    const juce::ScopedLock sl (pool.getLock());
}

/** A private home and sample folder, a real controller and one sampler, with
    WAV files written on demand and maps built from small tables. Notes are
    played block by block on the test thread. */
struct SamplerFixture : public ::testing::Test
{
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 256;

    SamplerFixture()
    {
        taiv::test::useAsHome (folder.get().getChildFile ("home"));
        ::setenv ("XDG_CONFIG_HOME", folder.get().getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        samples = folder.get().getChildFile ("Samples");
        samples.createDirectory();
        FileHandlerBase::setLinkedSampleFolder (samples);

        mc = std::make_unique<MainController>();
        sampler = makeSampler ("Sampler", 8);
    }

    ~SamplerFixture() override
    {
        sampler = nullptr;
        mc = nullptr;
        taiv::test::pumpMessages();
        ::unsetenv ("XDG_CONFIG_HOME");
    }

    std::unique_ptr<ModulatorSampler> makeSampler (const juce::String& id, int voices)
    {
        auto s = std::make_unique<ModulatorSampler> (mc.get(), id, voices);

        // A flat gain envelope keeps started voices alive until they end or are killed.
        s->getGainChain()->getHandler()->add (new HoldEnvelope (mc.get(), "Flat", voices), nullptr);
        s->prepareToPlay (sampleRate, blockSize);
        return s;
    }

    /** A stereo file whose left channel is a ramp (sample i = i / length) and
        whose right channel is constant, so positions can be read off the audio. */
    juce::File writeWav (const juce::String& name, int length = 6000,
                         std::function<float (int)> left = {}, juce::StringPairArray metadata = {})
    {
        const auto f = samples.getChildFile (name);
        f.deleteFile();
        juce::AudioBuffer<float> audio (2, length);

        for (int i = 0; i < length; ++i)
        {
            audio.setSample (0, i, left ? left (i) : (float) i / (float) length);
            audio.setSample (1, i, 0.5f);
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), sampleRate, 2, 24, metadata, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, length);
        return f;
    }

    static juce::ValueTree sample (const juce::File& f, int group = 1, int loKey = 0, int hiKey = 127, int root = 60)
    {
        juce::ValueTree s ("sample");
        s.setProperty ("FileName", f.getFullPathName(), nullptr).setProperty ("Root", root, nullptr);
        s.setProperty ("LoKey", loKey, nullptr).setProperty ("HiKey", hiKey, nullptr);
        s.setProperty ("LoVel", 0, nullptr).setProperty ("HiVel", 127, nullptr);
        s.setProperty ("RRGroup", group, nullptr);
        return s;
    }

    /** Loads a map of this one sample entry into the sampler. */
    void loadSingleSample (const juce::ValueTree& entry)
    {
        juce::ValueTree map ("samplemap");
        map.appendChild (entry, nullptr);
        sampler->getSampleMap()->loadFromValueTree (map);
    }

    /** A map of one long file on key 60 whose voice streams, loaded with its
        edits synchronous and the loading thread idle after: the tree to edit. */
    juce::ValueTree loadAStreamedSampleForSynchronousEdits (const juce::String& fileName)
    {
        const auto file = writeWav (fileName, 200000);
        juce::ValueTree map ("samplemap");
        map.appendChild (sample (file, 1, 60, 60, 60), nullptr);
        auto* sampleMap = sampler->getSampleMap();
        sampleMap->loadFromValueTree (map);
        sampleMap->setSynchronousEdit (true);
        waitForLoadingThread (*mc->getSampleThreadPool());
        return map;
    }

    static ModulatorSamplerSound::Ptr soundAt (ModulatorSampler& s, int index)
    {
        return dynamic_cast<ModulatorSamplerSound*> (s.getSound (index).get());
    }

    ModulatorSamplerVoice& voice (int i, ModulatorSampler* s = nullptr)
    {
        return *dynamic_cast<ModulatorSamplerVoice*> ((s != nullptr ? s : sampler.get())->getVoice (i));
    }

    void noteOn (int note, int velocity = 100, int timestamp = 0, int startOffset = 0)
    {
        TaivEvent e (TaivEvent::Type::NoteOn, 1, (uint8_t) note, (uint8_t) velocity);
        e.setTimestamp (timestamp);
        e.setEventId ((uint16_t) ++lastEventId);
        e.setStartOffset ((uint16_t) startOffset);
        pending.addEvent (e);
    }

    juce::AudioBuffer<float> renderBlock (ModulatorSampler* s = nullptr)
    {
        auto* target = s != nullptr ? s : sampler.get();
        juce::AudioBuffer<float> out (juce::jmax (2, target->getMatrix().getNumDestinationChannels()), blockSize);
        out.clear();
        target->renderNextBlockWithModulators (out, pending);
        pending.clear();
        return out;
    }

    int countSoundingVoices (int note) const
    {
        int n = 0;

        for (auto* v : sampler->getActiveVoices())
            if (v->isActive() && ! v->isBeingKilled() && v->getCurrentlyPlayingNote() == note)
                ++n;

        return n;
    }

    taiv::test::PrivateTempFolder folder;
    juce::File samples;
    std::unique_ptr<MainController> mc;
    std::unique_ptr<ModulatorSampler> sampler;
    TaivEventBuffer pending;
    int lastEventId = 0;
};

} // namespace taiv::test
