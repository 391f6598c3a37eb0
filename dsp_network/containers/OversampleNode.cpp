/*
 * Runs child nodes at a multiple of the network's rate. prepare checks the specs, prepares the
 * children and then builds a matching oversampler, and process sends each block up, through the
 * children and back down into the same buffers. The children's preparation and the oversampler
 * have to agree on the factor, so a bypass or factor change off the audio thread goes through
 * prepare again. While bypassed, the children run on the plain block and the oversampler is left
 * alone.
 */
#include "dsp_network/containers/OversampleNode.h"
#include "core/util/CheckedNumber.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/DspNetwork.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

template <int N>
OversampleNode<N>::OversampleNode (DspNetwork* n, juce::ValueTree t) : SerialNode (n, t)
{
    initListeners (false);
    initFixedParameters();
}

template <int N> OversampleNode<N>::~OversampleNode()
{
    // Waits for a block or reset that still holds the read lock before the oversampler is freed.
    taiv::ReadWriteSpinLock::ScopedWriteLock sl (oversamplerLock);
    oversampling.reset();
}

template <int N> juce::Array<ParameterSpec> OversampleNode<N>::getParameterDescriptions() const
{
    ParameterSpec p (-1, "Oversampling", 0.0f, 4.0f, 1.0f, 1.0f, 1.0f);
    p.valueNames = { "None", "2x", "4x", "8x", "16x" };
    // A new factor prepares the children again inside the write scope.
    p.guardsItself = true;

    // The fixed variants list the same parameter but get no callback from here. The const_cast is
    // needed because this method is const while the callback changes the node.
    if constexpr (N == -1)
        p.setCallback (const_cast<OversampleNode*> (this), [] (void* o, double v)
        {
            static_cast<OversampleNode*> (o)->setOversamplingFactor (v);
        });

    return { p };
}

template <int N> juce::Component* OversampleNode<N>::createOptionComponent()
{
    return N == -1 ? new juce::Component() : nullptr;
}

template <int N> int OversampleNode<N>::factorForValue (double v) noexcept
{
    // Truncated before the clamp: 2.9 is 4x, not 8x.
    return 1 << taiv::checkedInt (v, 0, 0, 4);
}

template <int N> void OversampleNode<N>::prepare (PrepareSpecs specs)
{
    // A block size of 1 stands for frame processing, which this node does not do: its frame
    // methods are empty.
    if (specs.blockSize == 1)
        Error::throwError (Error::FrameProcessingNotSupported, 0, 0);

    auto* network = getRootNetwork();
    const double networkRate = network != nullptr ? network->getPreparedSampleRate() : specs.sampleRate;

    // Refuses a place inside a container that already changes the rate: in a network at 44100,
    // specs of 88200 throw. Without a network the rate is compared with itself and passes.
    if (specs.sampleRate != networkRate)
        Error::throwError (Error::SampleRateMismatch, (int) networkRate, (int) specs.sampleRate);

    NodeBase::prepare (specs);
    prepareContainer (specs);
    // Records the path the children were just prepared for. process follows this flag and not
    // isBypassed(), which can change between two preparations.
    childrenAtNetworkRate = isBypassed();

    if (! childrenAtNetworkRate)
        rebuildOversampler (specs);
}

// Builds the oversampler under the write lock, so process never sees a new one with old sizes. If
// this throws, the lock is released on the way out and the previous oversampler stays in place.
template <int N> void OversampleNode<N>::rebuildOversampler (const PrepareSpecs& specs)
{
    taiv::ReadWriteSpinLock::ScopedWriteLock sl (oversamplerLock);
    wrapperSpecs = specs;

    if (specs.voiceIndex != nullptr && specs.voiceIndex->isEnabled())
        Error::throwError (Error::PolyphonyNotSupported, 0, 0);

    if (specs.blockSize <= 0)
    {
        // Nothing to size it for: blocks pass until a real preparation.
        oversampling.reset();
        activeFactor = 0;
        preparedBlockSize = 0;
        return;
    }

    // The upper limit of 16 matches the pointer array in process.
    const int numChannels = juce::jlimit (1, 16, specs.numChannels);
    const int f = factor.load();
    std::unique_ptr<juce::dsp::Oversampling<float>> o;

    if (f > 1)
    {
        // JUCE takes the number of doubling stages, not the factor: 8 gives log2(8) = 3 stages.
        o = std::make_unique<juce::dsp::Oversampling<float>> (
            (size_t) numChannels, (size_t) juce::roundToInt (std::log2 ((double) f)),
            juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
        o->initProcessing ((size_t) specs.blockSize);
    }
    else
    {
        // A factor of 1 ("None") runs the children on the block itself.
        o = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) numChannels);
        o->initProcessing ((size_t) specs.blockSize);
    }

    oversampling = std::move (o);
    // Kept apart from factor, which the audio thread may change without a rebuild; process has to
    // follow what was really built.
    activeFactor = f;
    preparedBlockSize = specs.blockSize;
    preparedChannels = numChannels;
}

template <int N> void OversampleNode<N>::process (ProcessBlockData& d)
{
    if (childrenAtNetworkRate)
    {
        processChildren (d);
        return;
    }

    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (oversamplerLock);

    // A rebuild on another thread, no oversampler yet or a block the oversampler
    // was not sized for: the block passes untouched rather than waiting.
    if (! sl.ok() || oversampling == nullptr || d.numSamples > preparedBlockSize
        || d.numChannels > preparedChannels || d.numChannels <= 0 || d.numSamples <= 0)
        return;

    // At factor 1 the children get the caller's block directly, without filters or a copy, but
    // still under the read lock.
    if (activeFactor == 1)
    {
        processChildren (d);
        return;
    }

    juce::dsp::AudioBlock<float> block (d.channels, (size_t) d.numChannels, (size_t) d.numSamples);
    auto up = oversampling->processSamplesUp (block);

    float* pointers[16];

    // Cannot overrun the array: the check above holds the channel count to preparedChannels, which
    // is at most 16.
    for (int c = 0; c < d.numChannels; ++c)
        pointers[c] = up.getChannelPointer ((size_t) c);

    // Works on a copy, so that the caller's channel pointers and length stay as they were. With 64
    // samples at factor 4 the children see 256.
    ProcessBlockData child = d;
    child.channels = pointers;
    child.numSamples = (int) up.getNumSamples();
    processChildren (child);

    // Writes the result back into the caller's buffers, which block refers to.
    oversampling->processSamplesDown (block);
}

template <int N> void OversampleNode<N>::reset()
{
    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (oversamplerLock);

    if (! sl.ok())
        return;

    if (oversampling != nullptr)
        oversampling->reset();

    resetChildren();
}

template <int N> void OversampleNode<N>::reprepareInWriteScope()
{
    auto* network = getRootNetwork();

    {
        NetworkWriteScope scope (network);
        // Setting the bypass or the factor from within this preparation would start another one;
        // both setters test this flag and stop short.
        juce::ScopedValueSetter<bool> svs (inReprepare, true);

        try
        {
            auto s = getStoredSpecs();
            // The stored specs supply everything but the channel count, which comes from the last
            // preparation.
            s.numChannels = getLastSpecs().numChannels;
            prepare (s);
        }
        catch (Error& e)
        {
            // The error is reported here and goes no further, so the setters that lead here do not
            // throw it on to their callers.
            if (network != nullptr)
                network->getErrorList().reportError (this, e);
        }
    }

    if (network != nullptr)
        network->runPendingInitialisers();
}

template <int N> void OversampleNode<N>::setBypassed (bool shouldBeBypassed)
{
    NodeBase::setBypassed (shouldBeBypassed);

    // Before the first real preparation there is nothing to rebuild, and prepare will read the new
    // state itself.
    if (containerBlockSize == 0 || containerSampleRate == 0.0 || inReprepare)
        return;

    // The audio thread cannot re-prepare; the children stay on the path they
    // were prepared for until the next preparation, so the block keeps to the
    // sizes they know: process follows the oversampler built then.
    if (NetworkWriteScope::isAudioThread (getRootNetwork()))
        return;

    reprepareInWriteScope();
}

template <int N> void OversampleNode<N>::setOversamplingFactor (double v)
{
    const int newFactor = factorForValue (v);

    if (NetworkWriteScope::isAudioThread (getRootNetwork()) || inReprepare)
    {
        factor = newFactor;
        return;
    }

    // An equal value is not always a finished change. If the audio thread stored 4 while the
    // oversampler runs at 2, a later call with 4 has to go on and rebuild.
    if (newFactor == factor && (activeFactor == factor || containerBlockSize == 0))
        return;

    NetworkWriteScope scope (getRootNetwork());
    factor = newFactor;

    if (containerBlockSize > 0 && containerSampleRate > 0.0 && getLastSpecs().numChannels > 0)
        reprepareInWriteScope();
}

// The member bodies live in this .cpp, so other sources can link only the variants listed here. A
// new factor needs a line here and a place in the class's static_assert.
template class OversampleNode<-1>;
template class OversampleNode<2>;
template class OversampleNode<4>;
template class OversampleNode<8>;
template class OversampleNode<16>;

} // namespace scriptnode
