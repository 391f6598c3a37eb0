/*
 * Implements the routing nodes that work inside one signal path and registers them, together with
 * the send, receive and global nodes, at the factory. The mid/side pair and the matrix change
 * their channels in place and leave unsupported channel counts untouched. The matrix has two
 * forms: the editable one, saved as compressed text in a node property, and small atomic tables
 * derived from it, which processing reads. A change to either the matrix or the property ends in
 * updateFromMatrix, where a flag stops the two from triggering each other endlessly. The
 * modulation node passes its parameter to a slot found during prepare.
 */
#include "dsp_network/routing/RoutingNodes.h"

#include "dsp_network/DspNetwork.h"
#include "dsp_network/DynamicParameter.h"
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/NodeFactory.h"
#include "dsp_network/routing/GlobalRoutingNodes.h"
#include "dsp_network/routing/LocalRouting.h"

#include "core/util/Base64.h"
#include "core/util/Inflate.h"
#include "core/valuetree/ValueTreeStream.h"

namespace scriptnode::routing
{

// Mid/side ---------------------------------------------------------------------

void ms_encode::process (ProcessBlockData& d) noexcept
{
    if (d.numChannels != 2)
        return;

    auto* l = d.channels[0];
    auto* r = d.channels[1];

    for (int i = 0; i < d.numSamples; ++i)
    {
        // Both results are computed before either channel is written, since the output replaces
        // the input. Halving here lets the decoder use a plain sum and difference: 0.8 and 0.2
        // become 0.5 and 0.3, which decode to 0.8 and 0.2.
        const float m = (l[i] + r[i]) * 0.5f;
        const float s = (l[i] - r[i]) * 0.5f;
        l[i] = m;
        r[i] = s;
    }
}

void ms_encode::processFrame (float* f, int n) noexcept
{
    if (n != 2)
        return;

    const float m = (f[0] + f[1]) * 0.5f;
    const float s = (f[0] - f[1]) * 0.5f;
    f[0] = m;
    f[1] = s;
}

void ms_decode::process (ProcessBlockData& d) noexcept
{
    if (d.numChannels != 2)
        return;

    auto* m = d.channels[0];
    auto* s = d.channels[1];

    for (int i = 0; i < d.numSamples; ++i)
    {
        // The first channel holds mid and the second side on entry; left and right take their
        // places.
        const float l = m[i] + s[i];
        const float r = m[i] - s[i];
        m[i] = l;
        s[i] = r;
    }
}

void ms_decode::processFrame (float* f, int n) noexcept
{
    if (n != 2)
        return;

    const float l = f[0] + f[1];
    const float r = f[0] - f[1];
    f[0] = l;
    f[1] = r;
}

// Matrix -----------------------------------------------------------------------

dynamic_matrix::dynamic_matrix()
{
    // Gives the atomics a defined value, as they have none by themselves before C++20. Channel 0
    // is only a placeholder until initialise builds the tables.
    for (auto& c : channelRouting)
        c.store (0);

    for (auto& c : sendRouting)
        c.store (0);
}

dynamic_matrix::~dynamic_matrix()
{
    masterReference.clear();
}

juce::String dynamic_matrix::encodeMatrixState (const juce::ValueTree& v)
{
    juce::MemoryOutputStream out;

    {
        // The compressor writes its last bytes when it is destroyed, so the inner scope has to
        // close before the memory is encoded.
        juce::GZIPCompressorOutputStream zipper (out, 9);
        v.writeToStream (zipper);
    }

    return out.getMemoryBlock().toBase64Encoding();
}

juce::ValueTree dynamic_matrix::decodeMatrixState (const juce::String& text)
{
    // A matrix of at most a few hundred channels: anything bigger is forged.
    constexpr size_t maxStateBytes = 1 << 20;
    juce::MemoryBlock compressed, raw;

    // The limit applies twice, to the decoded bytes and to the inflated ones, because a short text
    // can inflate to a very large block.
    if (! taiv::base64::decode (text, compressed, maxStateBytes) || compressed.getSize() == 0
        || ! taiv::inflate::inflateBounded (compressed.getData(), compressed.getSize(), raw, maxStateBytes))
        return {};

    juce::ValueTree tree;

    if (taiv::ValueTreeStream::read (raw.getData(), raw.getSize(), tree).failed())
        return {};

    return tree;
}

void dynamic_matrix::initialise (NodeBase* n)
{
    if (auto* network = n != nullptr ? n->getRootNetwork() : nullptr)
        undoManager = network->getUndoManager();

    // The default state: channels 0 and 1 go to themselves, further channels are unconnected (-1),
    // and no channel has a send.
    juce::ValueTree identity ("RoutingMatrix");
    identity.setProperty ("NumSourceChannels", getMatrix().getNumSourceChannels(), nullptr);

    for (int i = 0; i < getMatrix().getNumSourceChannels(); ++i)
    {
        identity.setProperty ("Channel" + juce::String (i), i < 2 ? i : -1, nullptr);
        identity.setProperty ("Send" + juce::String (i), -1, nullptr);
    }

    // Restoring refreshes the connection range, which runs updateFromMatrix.
    getMatrix().restoreFromValueTree (identity);
    updateFromMatrix();

    // The property is attached after the default is in place, so a stored state arriving through
    // the callback replaces the default and not the other way round.
    embeddedDataProperty.initialise (n);
    embeddedDataProperty.setChangeCallback ([this] (juce::Identifier k, juce::var v) { restoreFromEmbeddedData (k, v); }, true);
}

void dynamic_matrix::prepare (PrepareSpecs specs)
{
    // Both sides follow the channel count of the signal. The tables are rebuilt afterwards because
    // a changed count decides which connections are in range.
    getMatrix().setNumSourceChannels (specs.numChannels, juce::sendNotification);
    getMatrix().setNumDestinationChannels (specs.numChannels, juce::sendNotification);
    updateFromMatrix();
}

void dynamic_matrix::updateFromMatrix()
{
    // Writing the property below can call restoreFromEmbeddedData, and matrix notifications call
    // this method again. The flag ends both loops.
    if (isUpdating)
        return;

    isUpdating = true;

    auto& m = getMatrix();

    // Skipped while the property has no tree to write to; the tables are still rebuilt.
    if (embeddedDataProperty.getPropertyTree().isValid())
        embeddedDataProperty.writeValue (encodeMatrixState (m.exportAsValueTree()), undoManager);

    const int numSources = m.getNumSourceChannels();
    const int numDestinations = m.getNumDestinationChannels();

    // All 16 entries are rewritten, so none survives from a larger matrix. Entries past the source
    // count, and targets past the destination count, become -1: with 2 destinations, a connection
    // to channel 5 is stored as -1.
    for (int i = 0; i < 16; ++i)
    {
        int c = -1, s = -1;

        if (i < numSources)
        {
            c = m.getConnectionForSourceChannel (i);
            s = m.getSendForSourceChannel (i);
            c = c < numDestinations ? c : -1;
            s = s < numDestinations ? s : -1;
        }

        channelRouting[i].store ((int8_t) c, std::memory_order_relaxed);
        sendRouting[i].store ((int8_t) s, std::memory_order_relaxed);
    }

    isUpdating = false;
}

void dynamic_matrix::restoreFromEmbeddedData (const juce::Identifier&, const juce::var& value)
{
    const auto text = value.toString();

    // An empty text holds no state and keeps the current matrix. While isUpdating is set, the
    // change comes from this object's own write.
    if (isUpdating || text.isEmpty())
        return;

    getMatrix().restoreFromValueTree (decodeMatrixState (text));
    updateFromMatrix();
}

template <int NumChannels>
void dynamic_matrix::routeFrame (float* frame) noexcept
{
    // The sums are collected apart from the frame, because writing straight into it would change
    // inputs not yet read. With the connections 1 and 0, the frame (0.2, 0.7) becomes (0.7, 0.2).
    float out[2] = {};

    for (int c = 0; c < NumChannels; ++c)
    {
        const int dst = channelRouting[c].load (std::memory_order_relaxed);
        const int snd = sendRouting[c].load (std::memory_order_relaxed);

        // The tables may name channels this frame does not have, and -1 means no target; both are
        // dropped.
        if (juce::isPositiveAndBelow (dst, NumChannels))
            out[dst] += frame[c];

        if (juce::isPositiveAndBelow (snd, NumChannels))
            out[snd] += frame[c];
    }

    for (int c = 0; c < NumChannels; ++c)
        frame[c] = out[c];
}

void dynamic_matrix::process (ProcessBlockData& d) noexcept
{
    if (d.numChannels != 1 && d.numChannels != 2)
        return;

    // The tables read once per block: each output is a weighted sum of the
    // inputs, the weight counting the connection and the send naming it.
    float k[2][2] = {};

    for (int c = 0; c < d.numChannels; ++c)
    {
        const int dst = channelRouting[c].load (std::memory_order_relaxed);
        const int snd = sendRouting[c].load (std::memory_order_relaxed);

        if (juce::isPositiveAndBelow (dst, d.numChannels))
            k[dst][c] += 1.0f;

        if (juce::isPositiveAndBelow (snd, d.numChannels))
            k[snd][c] += 1.0f;
    }

    if (d.numChannels == 1)
    {
        // The only weight is 0, 1 or 2: silent, unchanged or doubled.
        juce::FloatVectorOperations::multiply (d.channels[0], k[0][0], d.numSamples);
        return;
    }

    auto* l = d.channels[0];
    auto* r = d.channels[1];
    const float k00 = k[0][0], k01 = k[0][1], k10 = k[1][0], k11 = k[1][1];

    // Straight stereo needs no work, so the samples are left as they are.
    if (k00 == 1.0f && k11 == 1.0f && k01 == 0.0f && k10 == 0.0f)
        return;

    for (int i = 0; i < d.numSamples; ++i)
    {
        // Both inputs are read first, since the next line overwrites the left one.
        const float inL = l[i], inR = r[i];
        l[i] = k00 * inL + k01 * inR;
        r[i] = k10 * inL + k11 * inR;
    }
}

void dynamic_matrix::processFrame (float* f, int n) noexcept
{
    if (n == 2)
        routeFrame<2> (f);
    else if (n == 1)
        routeFrame<1> (f);
}

// public_mod -------------------------------------------------------------------

public_mod::public_mod()
{
    NodeFlagRegistry::addNodeId ("public_mod", "IsPublicMod");
}

void public_mod::prepare (PrepareSpecs specs)
{
    // The slot is looked up until one is found and then kept, so later prepares do not replace it.
    // Without a voice index or tempo syncer the target stays null and setValue does nothing.
    if (modValueTarget == nullptr && specs.voiceIndex != nullptr)
        if (auto* syncer = specs.voiceIndex->getTempoSyncer())
            modValueTarget = syncer->getPublicModValue();
}

void public_mod::setValue (double v) noexcept
{
    if (modValueTarget == nullptr)
        return;

    const auto f = (float) v;

    // The comparison uses the value already narrowed to float, so setting the same value again
    // does not raise the changed flag.
    if (modValueTarget->value.load() != f)
    {
        // The value goes in before the flag, so a reader that sees the flag finds the new value.
        modValueTarget->value.store (f);
        modValueTarget->changed.store (1);
    }
}

void public_mod::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec p (0, "Value", 0.0f, 1.0f, 0.0f);
    // The callback gets its object as a plain pointer and casts it back, so the type in the cast
    // has to match the one passed as this.
    p.setCallback (this, [] (void* o, double v) { static_cast<public_mod*> (o)->setValue (v); });
    list.add (p);
}

// Factory ----------------------------------------------------------------------

void registerNodes (NodeFactory& f)
{
    // Repeats what the constructor does, so the flag is known before the first such node exists.
    NodeFlagRegistry::addNodeId ("public_mod", "IsPublicMod");

    f.registerMonoItem ("matrix", InterpretedNode::createNode<dynamic_matrix>);
    f.registerMonoItem ("send", InterpretedNode::createNode<send<cable::dynamic>>);
    f.registerMonoItem ("receive", InterpretedNode::createNode<receive<cable::dynamic>>);
    f.registerMonoItem ("ms_encode", InterpretedNode::createNode<ms_encode>);
    f.registerMonoItem ("ms_decode", InterpretedNode::createNode<ms_decode>);
    f.registerMonoItem ("public_mod", InterpretedNode::createNode<public_mod>);
    f.registerMonoItem ("global_send", GlobalSendNode::createNode);
    // The same id is registered twice, with one variant for polyphonic and one for monophonic use.
    f.registerPolyItem ("global_receive", GlobalReceiveNode<256>::createNode);
    f.registerMonoItem ("global_receive", GlobalReceiveNode<1>::createNode);
    f.registerMonoItem ("global_cable", GlobalCableNode::createNode);
}

} // namespace scriptnode::routing
