#pragma once

#include "core/threads/KillStateHandler.h"
#include "dsp_network/hosts/ScriptnodeVoiceKiller.h"
#include "modules/EffectProcessorChain.h"
#include "scripting/processors/JavascriptPolyphonicEffect.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"
#include "tests/modules/synth/TestGenerator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>

namespace taiv::test
{

/** A polyphonic test node ("core.voicerec"): adds its "Offset" (1.0 unless
    set) to every sample it processes and records the handler's voice index at
    every call, and on a controller 100 event tells the network's voice
    resetter that the voice (or, with value 127, every voice) may end. It
    counts the "Offset" changes that arrive while one of its audio calls runs.
    Fixed storage: never allocates. */
class VoiceRecorderNode : public scriptnode::NodeBase
{
public:
    struct Call
    {
        char kind = 0; // 'r' reset, 'e' event, 'p' process
        int voiceIndex = -2;
        TaivEvent event;
    };

    VoiceRecorderNode (scriptnode::DspNetwork* n, juce::ValueTree t) : NodeBase (n, t)
    {
        lastCreated = this;
        scriptnode::ParameterSpec p (0, "Offset", 0.0f, 10.0f, 1.0f);
        p.setCallback (this, [] (void* o, double v) { static_cast<VoiceRecorderNode*> (o)->setOffset (v); });
        buildParameters ({ p });
    }

    void process (scriptnode::ProcessBlockData& d) override
    {
        const Inside inside (*this);
        record ('p', {});

        for (int c = 0; c < d.numChannels; ++c)
            juce::FloatVectorOperations::add (d.channels[c], (float) offset, d.numSamples);
    }

    void processFrame (scriptnode::FrameData&) override {}

    void reset() override
    {
        const Inside inside (*this);
        record ('r', {});
    }

    bool isProcessingTaivEvent() const override { return true; }

    void handleEvent (TaivEvent& e) override
    {
        const Inside inside (*this);
        record ('e', e);

        if (e.isController() && e.getControllerNumber() == 100)
            if (auto* r = handler().getVoiceResetter())
                r->onVoiceReset (e.getControllerValue() == 127, handler().getVoiceIndex());
    }

    snex::Types::PolyHandler& handler() { return *getRootNetwork()->getTopNetwork()->getPolyHandler(); }

    /** The calls of one kind as "voice" or "voice:type", separated by blanks. */
    juce::String calls (char kind) const
    {
        juce::StringArray s;

        for (int i = 0; i < numCalls; ++i)
            if (log[(size_t) i].kind == kind)
                s.add (juce::String (log[(size_t) i].voiceIndex)
                       + (kind == 'e' ? ":" + log[(size_t) i].event.getTypeAsString() : juce::String()));

        return s.joinIntoString (" ");
    }

    void clear() noexcept { numCalls = 0; }

    double offset = 1.0;
    std::atomic<int> offsetChangesInsideAudioCalls { 0 };

    static inline VoiceRecorderNode* lastCreated = nullptr;

private:
    struct Inside
    {
        explicit Inside (VoiceRecorderNode& n) : node (n) { node.inside.store (true); }
        ~Inside() { node.inside.store (false); }
        VoiceRecorderNode& node;
    };

    void setOffset (double v)
    {
        if (inside.load())
            ++offsetChangesInsideAudioCalls;

        offset = v;
    }

    std::atomic<bool> inside { false };

    void record (char kind, const TaivEvent& e) noexcept
    {
        if (numCalls < (int) log.size())
            log[(size_t) numCalls++] = { kind, handler().getVoiceIndex(), e };
    }

    std::array<Call, 256> log {};
    int numCalls = 0;
};

/** Turns the "Offset" of the recorder on another thread, through the script's
    setter, while `audio` runs on this one `numRounds` times (a module's
    audio-thread calls into the network); then turns it to 5 and runs `audio`
    once more. Returns the changes that met one of the recorder's audio calls;
    the recorder then holds 5. */
inline int turnOffsetWhileAudioRuns (VoiceRecorderNode& recorder, const std::function<void()>& audio, int numRounds = 2000)
{
    auto* offset = recorder.getParameterFromName ("Offset");

    if (offset == nullptr)
    {
        ADD_FAILURE() << "no Offset";
        return -1;
    }

    std::atomic<bool> stop { false };
    std::thread turner ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
            offset->setValueAsync (1.0 + (i % 7) * 0.125);
    });

    for (int i = 0; i < numRounds; ++i)
        audio();

    stop.store (true);
    turner.join();

    std::thread last ([&] { offset->setValueAsync (5.0); });
    last.join();
    audio();
    EXPECT_EQ (recorder.offset, 5.0);
    return recorder.offsetChangesInsideAudioCalls.load();
}

/** Adds "core.voicerec" (polyphonic and monophonic) to the factories while it lives. */
struct ScopedVoiceRecorderFactory
{
    ScopedVoiceRecorderFactory()
    {
        scriptnode::DspNetwork::setFactoryInitialiser ([] (scriptnode::NodeFactory& f)
        {
            if (f.getId() == juce::Identifier ("core"))
            {
                auto create = [] (scriptnode::DspNetwork* n, juce::ValueTree t) -> scriptnode::NodeBase* { return new VoiceRecorderNode (n, t); };
                f.registerPolyItem ("voicerec", create);
                f.registerMonoItem ("voicerec", create);
            }
        });
    }

    ~ScopedVoiceRecorderFactory() { scriptnode::DspNetwork::setFactoryInitialiser (nullptr); }
};

/** A polyphonic script effect in a test generator's effect chain whose script
    made a polyphonic network with one recorder node. */
struct PolyFxFixture : public ::testing::Test
{
    using JPE = JavascriptPolyphonicEffect;

    PolyFxFixture()
    {
        JPE::registerModuleCreator();
        mc.root = synth.get();
        fx = new JPE (&mc, "Poly FX", synth->getVoiceAmount());
        synth->getEffectChain().getHandler()->add (fx, nullptr);
    }

    ~PolyFxFixture() override
    {
        synth = nullptr;
        mc.root = nullptr;
    }

    /** Compiles a script that makes the network, then prepares the effect. */
    bool makeNetwork()
    {
        juce::ValueTree state ("Processor");
        state.getOrCreateChildWithName ("Networks", nullptr)
            .addChild (scriptnode::test::makeNetwork ("poly", { scriptnode::test::makeNode ("rec", "core.voicerec") }), -1, nullptr);
        fx->restoreNetworks (state);

        fx->getSnippet (JPE::onInit)->replaceContentWithoutUndo ("Engine.createDspNetwork(\"poly\");");
        JavascriptProcessor::SnippetResult r { juce::Result::fail ("not completed"), -1 };
        fx->compileScript ([&r] (const JavascriptProcessor::SnippetResult& result) { r = result; });
        pumpMessages();

        network = fx->getActiveNetwork();
        recorder = VoiceRecorderNode::lastCreated;

        if (! r.r.wasOk() || network == nullptr || recorder == nullptr)
            return false;

        fx->prepareToPlay (44100.0, 512);
        recorder->clear();
        return true;
    }

    static TaivEvent event (TaivEvent::Type t, int channel, int number, int value, int id = 0)
    {
        TaivEvent e (t, channel, number, value);
        e.setEventId ((uint16_t) id);
        return e;
    }

    ScopedVoiceRecorderFactory factories;
    RootController mc;
    std::unique_ptr<TestGenerator> synth = std::make_unique<TestGenerator> (&mc);
    JPE* fx = nullptr;
    scriptnode::DspNetwork* network = nullptr;
    VoiceRecorderNode* recorder = nullptr;
};

} // namespace taiv::test
