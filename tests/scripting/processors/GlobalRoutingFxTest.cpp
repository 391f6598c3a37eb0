/*
 * Sends audio from one script effect to another through a global routing slot that both networks
 * name. Each effect gets its network as a restored value tree, then a script that activates it by
 * id, and is then prepared for 512 samples. The rendering order decides what is heard, since the
 * receiver adds whatever the slot holds at that moment.
 */
#include "tests/scripting/processors/ScriptFxFixture.h"

namespace taiv::test
{
namespace
{
using scriptnode::DspNetwork;
namespace ids = scriptnode::NetworkTreeIds;

/** A network of one global routing node on the slot "bus". */
juce::ValueTree routingNetwork (const juce::String& id, const juce::String& path)
{
    auto node = scriptnode::test::makeNode ("node", path);
    juce::ValueTree props (ids::Properties);
    juce::ValueTree prop (ids::Property);
    // Sender and receiver meet only through this value, so both networks have to carry the same
    // slot name.
    prop.setProperty (ids::ID, "Connection", nullptr);
    prop.setProperty (ids::Value, "bus", nullptr);
    props.addChild (prop, -1, nullptr);
    node.addChild (props, -1, nullptr);
    return scriptnode::test::makeNetwork (id, { node });
}

/** The fixture's effect sends; a second script effect receives. */
struct GlobalRoutingFx : public ScriptFxFixture
{
    void build()
    {
        receiver = new JME (&mc, "Receiver");
        synth->getEffectChain().getHandler()->add (receiver, nullptr);

        juce::ValueTree sendState ("Processor");
        sendState.getOrCreateChildWithName ("Networks", nullptr).addChild (routingNetwork ("tx", "routing.global_send"), -1, nullptr);
        // The network is restored before the compile, so the script's id \"tx\" refers to a
        // network that already contains the routing node.
        fx->restoreNetworks (sendState);
        ASSERT_TRUE (compileWith ("Engine.createDspNetwork(\"tx\");").r.wasOk());

        juce::ValueTree receiveState ("Processor");
        receiveState.getOrCreateChildWithName ("Networks", nullptr).addChild (routingNetwork ("rx", "routing.global_receive"), -1, nullptr);
        receiver->restoreNetworks (receiveState);
        receiver->getSnippet (JME::onInit)->replaceContentWithoutUndo ("Engine.createDspNetwork(\"rx\");");
        // Starts as a failure, so the assertion below also catches a compile whose completion
        // callback never ran.
        Result r { juce::Result::fail ("not completed"), -1 };
        receiver->compileScript ([&r] (const Result& result) { r = result; });
        pumpMessages();
        ASSERT_TRUE (r.r.wasOk());

        fx->prepareToPlay (44100.0, 512);
        receiver->prepareToPlay (44100.0, 512);
        ASSERT_NE (fx->getActiveNetwork(), nullptr);
        ASSERT_NE (receiver->getActiveNetwork(), nullptr);
    }

    JME* receiver = nullptr;
};

// Two channels of 512 samples, the size both effects were prepared with.
juce::AudioBuffer<float> filled (float v)
{
    juce::AudioBuffer<float> b (2, 512);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), v, 512);

    return b;
}
} // namespace

TEST_F (GlobalRoutingFx, OneEffectsSendIsHeardByAnothersReceive)
{
    build();

    auto sent = filled (0.5f);
    fx->renderWholeBuffer (sent);
    EXPECT_FLOAT_EQ (sent.getSample (0, 100), 0.5f); // the sender passes its input on

    auto heard = filled (0.25f);
    receiver->renderWholeBuffer (heard);
    // The receiver adds to its input: 0.25 of its own plus 0.5 from the slot gives 0.75.
    EXPECT_FLOAT_EQ (heard.getSample (0, 100), 0.75f);
    EXPECT_FLOAT_EQ (heard.getSample (1, 511), 0.75f);

    // A receiver processed before the sender hears the previous block.
    auto early = filled (0.0f);
    receiver->renderWholeBuffer (early);
    // Nothing was sent since the first block, so silence plus the 0.5 still in the slot gives 0.5.
    EXPECT_FLOAT_EQ (early.getSample (0, 3), 0.5f);
}

} // namespace taiv::test
