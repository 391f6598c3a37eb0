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

namespace taiv::test
{

/** A polyphonic test node ("core.voicerec"): adds 1.0 to every sample it
    processes and records the handler's voice index at every call, and on a
    controller 100 event tells the network's voice resetter that the voice (or,
    with value 127, every voice) may end. Fixed storage: never allocates. */
class VoiceRecorderNode : public scriptnode::NodeBase
{
public:
    struct Call
    {
        char kind = 0; // 'r' reset, 'e' event, 'p' process
        int voiceIndex = -2;
        TaivEvent event;
    };

    VoiceRecorderNode (scriptnode::DspNetwork* n, juce::ValueTree t) : NodeBase (n, t) { lastCreated = this; }

    void process (scriptnode::ProcessBlockData& d) override
    {
        record ('p', {});

        for (int c = 0; c < d.numChannels; ++c)
            juce::FloatVectorOperations::add (d.channels[c], 1.0f, d.numSamples);
    }

    void processFrame (scriptnode::FrameData&) override {}
    void reset() override { record ('r', {}); }
    bool isProcessingTaivEvent() const override { return true; }

    void handleEvent (TaivEvent& e) override
    {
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

    static inline VoiceRecorderNode* lastCreated = nullptr;

private:
    void record (char kind, const TaivEvent& e) noexcept
    {
        if (numCalls < (int) log.size())
            log[(size_t) numCalls++] = { kind, handler().getVoiceIndex(), e };
    }

    std::array<Call, 256> log {};
    int numCalls = 0;
};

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
