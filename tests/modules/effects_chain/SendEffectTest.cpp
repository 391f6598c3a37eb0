/*
 * Follows audio from a send effect in an owner's chain into the internal buffer of a send
 * container, and from there into the output of the container's parent. SendTree builds such a tree
 * and renders one block in the needed order: the owner's effects first, because they fill the
 * container, then the container, which adds its buffer to the output and empties it. A send finds
 * its container by a one-based index, either when the attribute is set or when its chain is
 * prepared. The tests also cover gain ramps, bypass fades, stored state and heap use while
 * rendering.
 */
#include "TestEffects.h"

#include "controller/MainController.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <limits>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** A tree with one owner of an effect chain and send containers beside it. */
struct SendTree
{
    // Everything made with new is handed over: the owner and the containers to the root, the send
    // to the owner's chain. Containers are added in counting order, so a SendIndex of n means
    // containers[n - 1].
    explicit SendTree (int numContainers = 1, int numContainerChannels = 2)
    {
        owner = root.addChild (new TestOwner (&mc));
        send = new SendEffect (&mc, "send");
        owner->chain.getHandler()->add (send, nullptr);

        for (int i = 0; i < numContainers; ++i)
        {
            auto* c = root.addChild (new SendContainer (&mc, "Container" + juce::String (i + 1)));
            // Set without a notification; the internal buffer takes this width when prepare runs.
            c->getMatrix().setNumSourceChannels (numContainerChannels, juce::dontSendNotification);
            c->getMatrix().setNumDestinationChannels (numContainerChannels, juce::dontSendNotification);
            containers.add (c);
        }
    }

    // Has to run before any rendering. A send whose gain was set earlier starts at that gain,
    // while a later change is ramped.
    void prepare (double sampleRate, int blockSize)
    {
        owner->chain.prepareToPlay (sampleRate, blockSize);

        for (auto* c : containers)
            c->prepareToPlay (sampleRate, blockSize);
    }

    /** One block of the owner's effects, then the first container into output. */
    void renderBlock (juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output)
    {
        // Effects get their renderAllChains call before the master effects process the same
        // buffer.
        for (auto* e : owner->chain.getAllEffects())
            e->renderAllChains (input, 0, input.getNumSamples());

        owner->chain.renderMasterEffects (input);
        // Adds to output instead of replacing it, so the caller clears output first. Further
        // containers are not rendered.
        containers.getFirst()->renderNextBlockWithModulators (output, containers.getFirst()->getEventBuffer());
    }

    // Declared before root, so the controller outlives every processor that was built with its
    // pointer.
    MainController mc;
    TestRoot root { &mc };
    // These pointers and the array below only observe; the tree deletes what they point to.
    TestOwner* owner = nullptr;
    SendEffect* send = nullptr;
    juce::Array<SendContainer*> containers;
};
} // namespace

TEST (SendEffect, GainAttributeInDecibels)
{
    struct Case { float decibels; float linear; float readBack; };
    // Linear gain is 10 ^ (dB / 20), so -6 dB gives about 0.501187. -100 dB is the floor and
    // counts as exactly 0, which is why -120 reads back as -100.
    const Case cases[] = { { 0.0f, 1.0f, 0.0f }, { -6.0f, 0.501187f, -6.0f }, { -100.0f, 0.0f, -100.0f }, { -120.0f, 0.0f, -100.0f }, { 6.0f, 1.995262f, 6.0f } };

    MainController mc;

    for (const auto& c : cases)
    {
        SendEffect send (&mc, "send");
        send.setAttribute (SendEffect::Gain, c.decibels, juce::dontSendNotification);
        EXPECT_NEAR (send.getTargetGain(), c.linear, 1.0e-5f) << c.decibels;
        EXPECT_NEAR (send.getAttribute (SendEffect::Gain), c.readBack, 1.0e-4f) << c.decibels;
    }

    SendEffect fresh (&mc, "fresh");
    // A new send is silent, so a test that wants to hear it must set the gain.
    EXPECT_EQ (fresh.getAttribute (SendEffect::Gain), -100.0f);
    EXPECT_EQ (fresh.getType().toString(), "SendFX");
    EXPECT_EQ (fresh.getAttributeId (2).toString(), "SendIndex");
}

TEST (SendEffect, SendIndexCountsTheContainersOfTheTreeInOrder)
{
    SendTree tree (2);

    // The lowest int: one below it is no int.
    const std::pair<int, int> cases[] = { { 1, 0 }, { 2, 1 }, { 3, -1 }, { 0, -1 }, { -1, -1 },
                                          { std::numeric_limits<int>::min(), -1 } };

    // One send goes through all rows, so index 3 also has to drop the container that index 2 had
    // connected.
    for (const auto& [index, expected] : cases)
    {
        tree.send->setAttribute (SendEffect::SendIndex, (float) index, juce::dontSendNotification);
        EXPECT_EQ (tree.send->getConnectedContainer(), expected == -1 ? nullptr : tree.containers[expected]) << index;
        // The index is kept as given even when no container matches it.
        EXPECT_EQ (tree.send->getAttribute (SendEffect::SendIndex), (float) index);
    }
}

TEST (SendEffect, FeedsTheContainerWhichAddsItToItsParentsOutput)
{
    SendTree tree;
    // Unity gain set before prepare, so the first block is already at full level.
    tree.send->setAttribute (SendEffect::Gain, 0.0f, juce::dontSendNotification);
    tree.send->setAttribute (SendEffect::SendIndex, 1, juce::dontSendNotification);
    tree.prepare (44100.0, 64);

    auto input = makeConstantBuffer (2, 64, 0.5f);
    juce::AudioBuffer<float> output (2, 64);
    output.clear();
    tree.renderBlock (input, output);

    EXPECT_FLOAT_EQ (input.getSample (0, 10), 0.5f); // the send leaves its input alone
    EXPECT_FLOAT_EQ (output.getSample (0, 10), 0.5f);
    EXPECT_FLOAT_EQ (output.getSample (1, 63), 0.5f);
    // Emptied after rendering; otherwise the next block would add this one again.
    EXPECT_TRUE (tree.containers[0]->getInternalBuffer().hasBeenCleared());

    // Deleting the container leaves the send unconnected and harmless.
    tree.root.children.removeObject (tree.containers[0]);
    // tree.containers still holds the deleted pointer, so from here on neither it nor renderBlock
    // may be used.
    EXPECT_EQ (tree.send->getConnectedContainer(), nullptr);
    auto again = makeConstantBuffer (2, 64, 0.5f);
    tree.owner->chain.renderMasterEffects (again);
    EXPECT_FLOAT_EQ (again.getSample (0, 10), 0.5f);
}

TEST (SendEffect, ChannelOffsetIsLimitedToTheLastPair)
{
    struct Case { int numChannels; int offset; int first; };
    // The pair needs two channels, so the first one is limited to 0 up to numChannels - 2. With 4
    // channels an offset of 3 becomes 2 and -2 becomes 0; with 2 channels only 0 is left.
    const Case cases[] = { { 4, 0, 0 }, { 4, 1, 1 }, { 4, 3, 2 }, { 4, -2, 0 }, { 2, 5, 0 } };

    for (const auto& c : cases)
    {
        SendTree tree (1, c.numChannels);
        tree.send->setAttribute (SendEffect::Gain, 0.0f, juce::dontSendNotification);
        tree.send->setAttribute (SendEffect::ChannelOffset, (float) c.offset, juce::dontSendNotification);
        tree.send->setAttribute (SendEffect::SendIndex, 1, juce::dontSendNotification);
        tree.prepare (44100.0, 32);

        auto input = makeConstantBuffer (2, 32, 1.0f);
        // The container itself is not rendered here, because that would empty the buffer the
        // checks below read.
        tree.owner->chain.renderMasterEffects (input);

        auto& internal = tree.containers[0]->getInternalBuffer();
        ASSERT_EQ (internal.getNumChannels(), c.numChannels);
        EXPECT_EQ (internal.getMagnitude (0, 32), 1.0f); // no stale memory beside the pair

        // For 4 channels and offset 3, channels 2 and 3 must read 1 and channels 0 and 1 must read
        // 0.
        for (int ch = 0; ch < c.numChannels; ++ch)
            EXPECT_FLOAT_EQ (internal.getSample (ch, 5), (ch == c.first || ch == c.first + 1) ? 1.0f : 0.0f)
                << c.numChannels << " channels, offset " << c.offset << ", channel " << ch;
    }
}

TEST (SendEffect, AContainerWithFewerThanTwoChannelsReceivesNothing)
{
    // One channel can't take a stereo pair.
    SendTree tree (1, 1);
    tree.send->setAttribute (SendEffect::Gain, 0.0f, juce::dontSendNotification);
    tree.send->setAttribute (SendEffect::SendIndex, 1, juce::dontSendNotification);
    tree.prepare (44100.0, 32);

    auto& internal = tree.containers[0]->getInternalBuffer();
    ASSERT_EQ (internal.getNumChannels(), 1);
    // Sets the buffer's cleared flag, which JUCE drops as soon as somebody asks for a write
    // pointer. The check below therefore notices even a write of zeros.
    internal.clear();

    auto input = makeConstantBuffer (2, 32, 1.0f);
    tree.owner->chain.renderMasterEffects (input);

    EXPECT_TRUE (internal.hasBeenCleared());
    EXPECT_EQ (internal.getMagnitude (0, 0, 32), 0.0f);
    EXPECT_FLOAT_EQ (input.getSample (1, 31), 1.0f);
}

TEST (SendEffect, GainChangesRampOverBlocksOrAtOnceForLongBlocks)
{
    {
        SendTree tree;
        // The gain is left at its silent default during prepare, so the ramp starts from 0.
        tree.send->setAttribute (SendEffect::SendIndex, 1, juce::dontSendNotification);
        tree.prepare (44100.0, 512); // 6 blocks in 80 ms
        tree.send->setAttribute (SendEffect::Gain, 0.0f, juce::dontSendNotification);
        // Setting the attribute moves only the target; the current gain follows with the rendered
        // blocks.
        EXPECT_EQ (tree.send->getCurrentGain(), 0.0f);

        for (int block = 1; block <= 6; ++block)
        {
            auto input = makeConstantBuffer (2, 512, 1.0f);
            juce::AudioBuffer<float> output (2, 512);
            output.clear();
            tree.renderBlock (input, output);

            EXPECT_NEAR (tree.send->getCurrentGain(), (float) block / 6.0f, 1.0e-5f);
            // The first sample still has the level the previous block ended with, so the steps of
            // 1/6 join without a jump: block 3 starts at 2/6 and ends at 3/6.
            EXPECT_NEAR (output.getSample (0, 0), (float) (block - 1) / 6.0f, 1.0e-5f);
        }
    }

    {
        SendTree tree;
        tree.send->setAttribute (SendEffect::SendIndex, 1, juce::dontSendNotification);
        // 80 ms are 3528 samples at 44.1 kHz. That holds 6 whole blocks of 512 but not one of
        // 4096, so here the new gain applies at once.
        tree.prepare (44100.0, 4096);
        tree.send->setAttribute (SendEffect::Gain, -6.0f, juce::dontSendNotification);
        EXPECT_NEAR (tree.send->getCurrentGain(), 0.501187f, 1.0e-5f);
    }
}

TEST (SendEffect, BypassFadesTheSendOutAndBackInWithinOneBlock)
{
    SendTree tree;
    tree.send->setAttribute (SendEffect::Gain, 0.0f, juce::dontSendNotification);
    tree.send->setAttribute (SendEffect::SendIndex, 1, juce::dontSendNotification);
    tree.prepare (44100.0, 512);

    // Renders one block of ones into a cleared output, so each sample returned equals the gain of
    // the send at that point.
    auto render = [&tree]
    {
        auto input = makeConstantBuffer (2, 512, 1.0f);
        juce::AudioBuffer<float> output (2, 512);
        output.clear();
        tree.renderBlock (input, output);
        return output;
    };

    auto out = render();
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 1.0f);

    // Only changes the state; the fade itself happens in the next rendered block.
    tree.send->setBypassed (true, juce::dontSendNotification);
    out = render();
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 1.0f);
    // The fade drops by 1/512 per sample, so sample 511 is at 1 - 511/512 = 1/512, and zero is
    // reached at the start of the next block.
    EXPECT_NEAR (out.getSample (0, 511), 1.0f / 512.0f, 1.0e-5f);

    out = render();
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);

    tree.send->setBypassed (false, juce::dontSendNotification);
    out = render();
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.0f);
    // The way back mirrors it: sample i is at i/512, and unity comes with the first sample of the
    // following block.
    EXPECT_NEAR (out.getSample (0, 511), 511.0f / 512.0f, 1.0e-5f);

    out = render();
    EXPECT_FLOAT_EQ (out.getSample (1, 0), 1.0f);
}

TEST (SendContainer, RendersItsEffectsOverSilenceWithoutSends)
{
    SendTree tree;
    // Adds 0.25 to whatever it gets, so any output proves that the container runs its effects
    // although no send feeds it.
    auto* offset = new OffsetMasterEffect (&tree.mc, "offset");
    tree.containers[0]->getEffectChain().getHandler()->add (offset, nullptr);
    tree.prepare (44100.0, 64);

    EXPECT_TRUE (offset->isInSendContainer());
    EXPECT_EQ (tree.containers[0]->getType().toString(), "SendContainer");
    EXPECT_TRUE (tree.containers[0]->getMatrix().resizingIsAllowed());

    // The owner's ones must not turn up in output, because the send has no container.
    auto input = makeConstantBuffer (2, 64, 1.0f);
    juce::AudioBuffer<float> output (2, 64);
    output.clear();
    tree.renderBlock (input, output);

    EXPECT_FLOAT_EQ (output.getSample (0, 3), 0.25f);
    EXPECT_FLOAT_EQ (output.getSample (1, 63), 0.25f);

    // A shorter block renders a view of the first samples only.
    juce::AudioBuffer<float> shortOutput (2, 16);
    shortOutput.clear();
    tree.containers[0]->renderNextBlockWithModulators (shortOutput, tree.containers[0]->getEventBuffer());
    EXPECT_FLOAT_EQ (shortOutput.getSample (0, 15), 0.25f);

    // More source channels resize the internal buffer through a new prepare.
    tree.containers[0]->getMatrix().setNumSourceChannels (4, juce::sendNotification);
    // The notification is what reaches the container here. The block size of 64 from the earlier
    // prepare is kept, and the effects in its chain take the new width too.
    EXPECT_EQ (tree.containers[0]->getInternalBuffer().getNumChannels(), 4);
    EXPECT_EQ (tree.containers[0]->getInternalBuffer().getNumSamples(), 64);
    EXPECT_EQ (offset->getMatrix().getNumSourceChannels(), 4);

    // Empties the container's chain while the controller is still alive, as TestOwner does for its
    // own chain. offset must not be used after this.
    tree.containers[0]->getEffectChain().getHandler()->clear();
}

TEST (SendEffect, StateStoresTheAttributesAfterTheMatrix)
{
    // Two containers, so that the stored index 2 has something to connect to.
    SendTree tree (2);
    tree.send->setAttribute (SendEffect::Gain, -12.0f, juce::dontSendNotification);
    tree.send->setAttribute (SendEffect::ChannelOffset, 2.0f, juce::dontSendNotification);
    tree.send->setAttribute (SendEffect::SendIndex, 2.0f, juce::dontSendNotification);

    const auto state = tree.send->exportAsValueTree();
    EXPECT_TRUE (state.getChild (state.getNumChildren() - 1).hasType ("RoutingMatrix"));
    // Stored in decibels. The tolerance covers the conversion to linear gain and back.
    EXPECT_NEAR ((double) state.getProperty ("Gain"), -12.0, 1.0e-4);
    EXPECT_EQ ((double) state.getProperty ("ChannelOffset"), 2.0);
    EXPECT_EQ ((double) state.getProperty ("SendIndex"), 2.0);
    EXPECT_TRUE (state.getProperty ("Gain").isDouble());

    // Disconnects the send, so the connection seen afterwards can only come from the restore.
    tree.send->setAttribute (SendEffect::SendIndex, 0.0f, juce::dontSendNotification);
    tree.send->restoreFromValueTree (state);
    EXPECT_EQ (tree.send->getConnectedContainer(), tree.containers[1]);

    // Missing properties count as 0: unity gain, no container.
    auto bare = state.createCopy();
    // Without the property the gain becomes 0 dB, which is full level, and not the silent default
    // of a new send.
    bare.removeProperty ("Gain", nullptr);
    bare.removeProperty ("SendIndex", nullptr);
    tree.send->restoreFromValueTree (bare);
    EXPECT_EQ (tree.send->getAttribute (SendEffect::Gain), 0.0f);
    EXPECT_EQ (tree.send->getConnectedContainer(), nullptr);
}

TEST (SendEffect, ConnectsInPrepareWhenItsContainerCameLater)
{
    MainController mc;
    TestRoot root (&mc);
    auto* owner = root.addChild (new TestOwner (&mc));
    auto* send = new SendEffect (&mc, "send");
    owner->chain.getHandler()->add (send, nullptr);
    // No container exists yet, so the send stays unconnected but remembers the index.
    send->setAttribute (SendEffect::SendIndex, 1, juce::dontSendNotification);
    EXPECT_EQ (send->getConnectedContainer(), nullptr);

    auto* container = root.addChild (new SendContainer (&mc, "late"));
    // Preparing the chain repeats the search with the stored index. The container needs no prepare
    // of its own for that.
    owner->chain.prepareToPlay (44100.0, 128);
    EXPECT_EQ (send->getConnectedContainer(), container);
}

TEST (EffectRendering, AllocatesNothingOnTheAudioThread)
{
    SendTree tree;
    auto* fading = new GainMasterEffect (&tree.mc, "fading");
    tree.owner->chain.getHandler()->add (fading, nullptr);
    auto* voice = new TestVoiceEffect (&tree.mc, "voice");
    // The voice effect notes each piece in this array; space reserved up front keeps its growth
    // out of the count.
    voice->pieces.ensureStorageAllocated (1000);
    tree.owner->chain.getHandler()->add (voice, nullptr);
    tree.containers[0]->getEffectChain().getHandler()->add (new OffsetMasterEffect (&tree.mc, "offset"), nullptr);
    tree.send->setAttribute (SendEffect::SendIndex, 1, juce::dontSendNotification);
    tree.prepare (44100.0, 512);
    // Set after prepare, so the first blocks run through the gain ramp as well.
    tree.send->setAttribute (SendEffect::Gain, -3.0f, juce::dontSendNotification);
    fading->setSoftBypass (true, true);

    // Both buffers are allocated before the counting starts. They are reused without clearing,
    // since only heap calls matter here.
    auto input = makeConstantBuffer (2, 512, 1.0f);
    juce::AudioBuffer<float> output (2, 512);

    size_t heapCalls = 0;

    {
        ScopedAllocationCounter counter;

        for (int block = 0; block < 20; ++block)
        {
            // Switching back halfway covers both directions of the soft bypass.
            if (block == 10)
                fading->setSoftBypass (false, true);

            tree.renderBlock (input, output);
            voice->renderVoice (0, input, 0, 150);
        }

        // Copied out before the counter ends, so that the check and its possible message stay
        // outside the counted part.
        heapCalls = counter.getNumHeapCalls();
    }

    EXPECT_EQ (heapCalls, 0u);
    tree.containers[0]->getEffectChain().getHandler()->clear();
}

TEST (SendContainer, APreparedInternalBufferHoldsSilence)
{
    SendTree tree;
    tree.prepare (44100.0, 64);
    auto* container = tree.containers[0];

    struct Case { const char* name; std::function<void()> change; int channels, samples; };
    // The order matters: the second case changes only the channels and expects the 256 samples
    // left by the first.
    const Case cases[] = {
        { "larger blocks", [&] { container->prepareToPlay (44100.0, 256); }, 2, 256 },
        { "more channels", [&] { container->getMatrix().setNumSourceChannels (6, juce::sendNotification); }, 6, 256 },
    };

    for (const auto& c : cases)
    {
        // The reference is used again after the change, so the container must resize this buffer
        // object and not swap it for another.
        auto& internal = container->getInternalBuffer();

        // Stale samples of 0.7 that would reach the output if preparing kept old memory.
        for (int ch = 0; ch < internal.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (internal.getWritePointer (ch), 0.7f, internal.getNumSamples());

        c.change();

        EXPECT_EQ (internal.getNumChannels(), c.channels) << c.name;
        EXPECT_EQ (internal.getNumSamples(), c.samples) << c.name;

        juce::AudioBuffer<float> output (2, c.samples);
        output.clear();
        container->renderNextBlockWithModulators (output, container->getEventBuffer());
        EXPECT_EQ (output.getMagnitude (0, c.samples), 0.0f) << c.name;
    }
}

TEST (SendEffect, LooksForContainersFromTheControllersRootChain)
{
    // Lets the test choose which tree the controller calls its root.
    struct RootedController : public MainController
    {
        Processor* getRootProcessor() const override { return root; }
        Processor* root = nullptr;
    };

    RootedController mc;
    TestRoot rootChain (&mc);
    auto* rootContainer = rootChain.addChild (new SendContainer (&mc, "InRoot"));
    mc.root = &rootChain;

    // The send lives in this second tree, which has a container at index 1 too. The one under the
    // controller's root must win.
    TestRoot detached (&mc);
    auto* owner = detached.addChild (new TestOwner (&mc));
    detached.addChild (new SendContainer (&mc, "Detached"));
    auto* send = new SendEffect (&mc, "send");
    owner->chain.getHandler()->add (send, nullptr);

    send->setAttribute (SendEffect::SendIndex, 1, juce::dontSendNotification);
    EXPECT_EQ (send->getConnectedContainer(), rootContainer);

    // The trees are destroyed before mc, so the pointer is reset while rootChain still exists.
    mc.root = nullptr;
}
