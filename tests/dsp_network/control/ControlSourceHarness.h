#pragma once

#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace scriptnode::test
{

/** One control node in a harness, its output captured. Inputs go straight to the
    parameter's callback on the calling thread inside an entry, as a value sent
    within a block (so a value outside the parameter's range arrives as it is,
    for the voice the handler names). */
struct ControlSourceHarness : public NodeHarness
{
    explicit ControlSourceHarness (const juce::String& id, bool poly = false)
        : NodeHarness ("control." + id, poly), target (new CapturingTarget())
    {
    }

    /** Prepares, connects the capture and forgets what connecting sent. */
    void start (double sampleRate = 44100.0, int blockSize = 512)
    {
        prepare (sampleRate, blockSize, 1);
        ASSERT_TRUE (connectModulationOutput (target.get()));
        target->values.clear();
    }

    /** Prepares the node as a per-sample container would (block size 1; the
        network itself never prepares for less than two). */
    void startFrames (double sampleRate = 44100.0)
    {
        prepare (sampleRate, 512, 1);
        node()->prepare ({ sampleRate, 1, 1, &voices() });
        connectOnly();
    }

    /** Connects without preparing (cable nodes send without processing). */
    void connectOnly()
    {
        ASSERT_TRUE (connectModulationOutput (target.get()));
        target->values.clear();
    }

    void set (const juce::String& name, double v)
    {
        auto* p = parameter (name);
        ASSERT_NE (p, nullptr) << name;
        callInsideABlock (network(), *p->getDynamicParameter(), v);
    }

    void setMode (const juce::String& mode) { node()->setNodeProperty ("Mode", mode); }

    /** What processing `numBlocks` blocks sends, per block. */
    std::vector<std::vector<double>> blocks (int numBlocks, int blockSize = 512)
    {
        std::vector<std::vector<double>> sent;
        auto b = constantBuffer (1, blockSize, 0.0f);

        for (int i = 0; i < numBlocks; ++i)
        {
            target->values.clear();
            process (b);
            sent.push_back (target->values);
        }

        target->values.clear();
        return sent;
    }

    /** Everything `numBlocks` blocks send, in order. */
    std::vector<double> sentOver (int numBlocks, int blockSize = 512)
    {
        std::vector<double> all;

        for (auto& b : blocks (numBlocks, blockSize))
            all.insert (all.end(), b.begin(), b.end());

        return all;
    }

    /** What processing `numFrames` single frames sends, frame by frame. */
    std::vector<std::vector<double>> frames (int numFrames)
    {
        std::vector<std::vector<double>> sent;
        auto b = constantBuffer (1, 1, 0.0f);

        for (int i = 0; i < numFrames; ++i)
        {
            target->values.clear();
            processFrames (b);
            sent.push_back (target->values);
        }

        target->values.clear();
        return sent;
    }

    /** What one event sends. */
    std::vector<double> event (taiv::TaivEvent e)
    {
        target->values.clear();
        DspNetwork::AudioEntry entry (network());
        node()->handleEvent (e);
        auto sent = target->values;
        target->values.clear();
        return sent;
    }

    /** What one parameter change sends. */
    std::vector<double> change (const juce::String& name, double v)
    {
        target->values.clear();
        set (name, v);
        auto sent = target->values;
        target->values.clear();
        return sent;
    }

    juce::ReferenceCountedObjectPtr<CapturingTarget> target;
};

inline taiv::TaivEvent noteOn (int note, int velocity = 100)
{
    return taiv::TaivEvent (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) note, (uint8_t) velocity);
}

inline taiv::TaivEvent noteOff (int note, int velocity = 0)
{
    return taiv::TaivEvent (taiv::TaivEvent::Type::NoteOff, 1, (uint8_t) note, (uint8_t) velocity);
}

inline taiv::TaivEvent controller (int number, int value)
{
    return taiv::TaivEvent (taiv::TaivEvent::Type::Controller, 1, (uint8_t) number, (uint8_t) value);
}

/** Runs round (i) for i = 0, 1, ... on a stand-in audio thread until stopped
    or destroyed; the constructor returns once the first round has run. */
class AudioThreadLoop
{
public:
    explicit AudioThreadLoop (std::function<void (int)> round)
        : thread ([this, round]
          {
              for (int i = 0; ! stopFlag.load(); ++i)
              {
                  round (i);
                  rounds.fetch_add (1);
              }
          })
    {
        while (rounds.load() == 0)
            std::this_thread::yield();
    }

    ~AudioThreadLoop() { stop(); }

    /** Ends the loop; the number of rounds it ran. */
    int stop()
    {
        stopFlag.store (true);

        if (thread.joinable())
            thread.join();

        return rounds.load();
    }

private:
    std::atomic<bool> stopFlag { false };
    std::atomic<int> rounds { 0 };
    std::thread thread; // last: it starts once the counters exist
};

} // namespace scriptnode::test
