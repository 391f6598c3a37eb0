// A DSP network from outside: the XML of a network file (a project's networks,
// a network kept in a preset), built, prepared, run and torn down. The first
// byte picks the polyphonic form; polyphonic networks are built and prepared
// only, as they render inside a voice.
#include "fuzz/FuzzTarget.h"
#include "fuzz/ProductInstance.h"

#include "controller/MainController.h"
#include "controller/SampleManager.h"
#include "core/util/Utf8.h"
#include "core/valuetree/ValueTreeConversion.h"
#include "dsp_network/DspNetwork.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_network_tree
{
taiv::MainController& getController()
{
    static auto& controller = taiv::fuzz::makeKeptController();
    return controller;
}

void runNetwork (const uint8_t* data, size_t size)
{
    if (size < 1)
        return;

    auto& mc = getController();
    juce::String text;

    if (! taiv::utf8::toString (data + 1, size - 1, text))
        return;

    const auto xml = taiv::utf8::parseXml (text);

    if (xml == nullptr)
        return;

    const bool poly = (data[0] & 1) != 0;
    scriptnode::DspNetwork::Ptr network (new scriptnode::DspNetwork (&mc, taiv::ValueTreeConversion::fromXml (*xml), poly));
    network->setNumChannels (2);
    network->prepareToPlay (44100.0, 64.0);

    if (! poly)
    {
        juce::AudioBuffer<float> buffer (2, 64);

        for (int block = 0; block < 2; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    buffer.setSample (c, i, std::sin (0.1f * (float) (i + 64 * block)) * (c == 0 ? 1.0f : -0.5f));

            scriptnode::ProcessBlockData d { const_cast<float**> (buffer.getArrayOfWritePointers()), nullptr, 64, 0, 2 };
            network->process (d);
        }
    }

    network->reset();
}

int run (const uint8_t* data, size_t size)
{
    runNetwork (data, size);

    // What the network posted while it lived arrives after it is gone, as
    // when a user removes one.
    taiv::fuzz::finishInput (getController());
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto add = [&sink] (const char* name, uint8_t poly, const juce::ValueTree& tree)
    {
        const auto text = tree.toXmlString();
        juce::MemoryBlock bytes (&poly, 1);
        bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        sink (name, bytes);
    };

    auto node = [] (const juce::String& id, const juce::String& path)
    {
        juce::ValueTree n ("Node");
        n.setProperty ("ID", id, nullptr);
        n.setProperty ("FactoryPath", path, nullptr);
        return n;
    };

    juce::ValueTree small ("Network");
    small.setProperty ("ID", "small", nullptr);
    auto root = node ("small", "container.chain");
    juce::ValueTree nodes ("Nodes");
    nodes.appendChild (node ("gain", "core.gain"), nullptr);
    auto frame = node ("frame", "container.frame");
    juce::ValueTree frameNodes ("Nodes");
    frameNodes.appendChild (node ("clip", "math.tanh"), nullptr);
    frame.appendChild (frameNodes, nullptr);
    nodes.appendChild (frame, nullptr);
    root.appendChild (nodes, nullptr);
    small.appendChild (root, nullptr);
    add ("small", 0, small);
    add ("small_poly", 1, small);

    // One network per core signal node, in a chain, with a stored parameter value.
    struct CoreSeed { const char* id; const char* parameter; double value; };
    const CoreSeed coreSeeds[] = { { "smoother", "SmoothingTime", 10.0 }, { "table", "", 0.0 },
                                   { "fm", "Frequency", 440.0 }, { "fix_delay", "DelayTime", 1.0 },
                                   { "oscillator", "Mode", 1.0 }, { "ramp", "PeriodTime", 1.0 },
                                   { "peak", "", 0.0 } };

    for (auto& c : coreSeeds)
    {
        const auto name = juce::String ("core_") + c.id;
        juce::ValueTree net ("Network");
        net.setProperty ("ID", name, nullptr);
        auto chain = node (name, "container.chain");
        juce::ValueTree chainNodes ("Nodes");
        auto n = node (c.id, juce::String ("core.") + c.id);

        if (*c.parameter != 0)
        {
            juce::ValueTree parameters ("Parameters");
            juce::ValueTree p ("Parameter");
            p.setProperty ("ID", c.parameter, nullptr);
            p.setProperty ("Value", c.value, nullptr);
            parameters.appendChild (p, nullptr);
            n.appendChild (parameters, nullptr);
        }

        chainNodes.appendChild (n, nullptr);
        chain.appendChild (chainNodes, nullptr);
        net.appendChild (chain, nullptr);
        add (name.toRawUTF8(), 0, net);
    }

    const auto product = taiv::fuzz::getProduct().getSampleManager().getProjectHandler().getEmbeddedNetwork ("MAINCOMP");

    if (product.isValid())
        add ("product", 0, product);
}

TAIV_FUZZ_TARGET ("network_tree", run, writeSeeds)
} // namespace fuzz_network_tree
