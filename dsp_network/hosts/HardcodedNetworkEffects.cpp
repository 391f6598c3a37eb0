/*
 * Runs a compiled network as a module, either once over a whole buffer or once per voice. Both
 * hosts leave storing, preparing and processing the network to HardcodedSwappableEffect and
 * connect it to their own effect base. Calls that reset the network, hand it events or render
 * first try the read side of the network lock, and leave the network alone when that fails. The
 * per-voice host also sets the voice index around calls meant for one voice and keeps a list of
 * started voices, which helps decide whether a voice is still tailing.
 */
#include "dsp_network/hosts/HardcodedNetworkEffects.h"

#include "modules/ModuleCatalogue.h"

namespace taiv
{

//==============================================================================
HardcodedMasterFX::HardcodedMasterFX (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id),
      HardcodedSwappableEffect (mc, false)
{
    modChains.createChains();

    // Channels connect one by one, not as stereo pairs.
    getMatrix().setNumAllowedConnections (16);
    connectionChanged();
}

HardcodedMasterFX::~HardcodedMasterFX() = default;

void HardcodedMasterFX::registerModuleCreators()
{
    // The ids registered here equal the getType() strings; the getName() strings are spaced
    // differently and do not match them.
    ModuleCatalogue::setCreator ("Hardcoded Master FX", [] (const ModuleCatalogue::CreationContext& c) -> Processor*
                                 { return new HardcodedMasterFX (c.mainController, c.id); });

    ModuleCatalogue::setCreator ("HardcodedPolyphonicFX", [] (const ModuleCatalogue::CreationContext& c) -> Processor*
                                 { return new HardcodedPolyphonicFX (c.mainController, c.id, c.numVoices); });
}

juce::ValueTree HardcodedMasterFX::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    return writeHardcodedData (v);
}

void HardcodedMasterFX::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    restoreHardcodedData (v);
}

void HardcodedMasterFX::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);
    // The network gets the rate and block size the base reports after its own prepare, so the base
    // call has to come first.
    prepareNetwork (getSampleRate(), getLargestBlockSize());
}

juce::Path HardcodedMasterFX::getSymbol() const
{
    // A chip: a body with three pins on either side.
    juce::Path p;
    p.addRoundedRectangle (2.0f, 1.0f, 6.0f, 8.0f, 1.0f);

    // The pins start at y = 2, 4.5 and 7, within the body's 1 to 9, and stop 0.5 short of its
    // sides at x = 2 and x = 8.
    for (int i = 0; i < 3; ++i)
    {
        p.addRectangle (0.0f, 2.0f + 2.5f * (float) i, 1.5f, 1.0f);
        p.addRectangle (8.5f, 2.0f + 2.5f * (float) i, 1.5f, 1.0f);
    }

    return p;
}

void HardcodedMasterFX::clearTail()
{
    ReadWriteSpinLock::ScopedTryReadLock sl (getNetworkLock());

    if (sl.ok() && getNetwork() != nullptr)
        getNetwork()->reset();
}

bool HardcodedMasterFX::isFadingOut() const noexcept
{
    // Other channel layouts go around the base's bypass ramp in renderWholeBuffer, so they must
    // not report a fade.
    return MasterEffectProcessor::isFadingOut() && getNumChannelsInList() == 2;
}

void HardcodedMasterFX::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    ReadWriteSpinLock::ScopedTryReadLock sl (getNetworkLock());

    // Without the lock the block keeps its input: the dry signal passes rather than the audio
    // thread waiting.
    if (sl.ok())
        processData (b, getEventBuffer(), startSample, numSamples, renderingStereoPair);
}

void HardcodedMasterFX::renderWholeBuffer (juce::AudioBuffer<float>& buffer)
{
    if (getNumChannelsInList() != 2)
    {
        // Any other layout runs in place over the listed channels, without the
        // pair selection and the bypass ramp of the base.
        applyEffect (buffer, 0, buffer.getNumSamples());
        return;
    }

    // The base hands over a two-channel buffer of the selected pair.
    renderingStereoPair = true;
    // applyEffect passes the flag on to processData. It is true only for calls made from inside
    // this one; the direct path above runs with false.
    MasterEffectProcessor::renderWholeBuffer (buffer);
    renderingStereoPair = false;
}

//==============================================================================
HardcodedPolyphonicFX::HardcodedPolyphonicFX (MainControllerBase* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices),
      HardcodedSwappableEffect (mc, true)
{
    // The handler keeps a pointer to this object and reports voice resets through onVoiceReset, so
    // the destructor has to take it back.
    getPolyHandler().setVoiceResetter (this);
    modChains.createChains();

    auto& m = getMatrix();
    m.setNumAllowedConnections (16);

    // Drops each link that leads to a different channel: source 2 to destination 0 goes, source 3
    // to destination 3 stays. The first stereo pair is then connected straight through.
    for (int s = 0; s < RoutableProcessor::MatrixData::numMaxChannels; ++s)
        if (auto d = m.getConnectionForSourceChannel (s); d != -1 && d != s)
            m.removeConnection (s, d);

    m.addConnection (0, 0);
    m.addConnection (1, 1);
    m.refreshConnectionRange();
    connectionChanged();
}

HardcodedPolyphonicFX::~HardcodedPolyphonicFX()
{
    voiceBlock.clearAll();
    getPolyHandler().setVoiceResetter (nullptr);
}

void HardcodedPolyphonicFX::onVoiceReset (bool allVoices, int voiceIndex)
{
    if (allVoices)
        voiceBlock.clearAll();
    else
        voiceBlock.resetVoice (voiceIndex);
}

juce::ValueTree HardcodedPolyphonicFX::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    v.addChild (getMatrix().exportAsValueTree(), -1, nullptr);
    return writeHardcodedData (v);
}

void HardcodedPolyphonicFX::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);

    const auto matrixState = v.getChildWithName ("RoutingMatrix");

    // A state without a matrix child leaves the current routing as it is.
    if (matrixState.isValid())
        getMatrix().restoreFromValueTree (matrixState);

    restoreHardcodedData (v);
}

void HardcodedPolyphonicFX::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    VoiceEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);
    prepareNetwork (getSampleRate(), getLargestBlockSize());
}

void HardcodedPolyphonicFX::sendEventToVoice (scriptnode::OpaqueNode& n, const TaivEvent& e, int voiceIndex) noexcept
{
    auto& h = getPolyHandler();

    if (h.isEnabled())
        h.setVoiceIndex (voiceIndex);

    // Each voice gets its own copy, so a change the network makes to the event does not reach the
    // next voice.
    auto copy = e;
    n.handleEvent (copy);
    h.setVoiceIndex (-1);
}

void HardcodedPolyphonicFX::handleEvent (TaivEvent& e)
{
    // The read side like every other call: a network swap must not delete the
    // network while an event is inside it.
    ReadWriteSpinLock::ScopedTryReadLock sl (getNetworkLock());
    auto* n = sl.ok() ? getNetwork() : nullptr;

    if (n == nullptr)
        return;

    voiceBlock.forEachVoiceOfEvent (e, [&] (int voiceIndex)
    {
        // An index of -1 means the event belongs to no single voice: the network gets it once,
        // with no voice index set here.
        if (voiceIndex == -1)
        {
            auto copy = e;
            n->handleEvent (copy);
        }
        else
        {
            sendEventToVoice (*n, e, voiceIndex);
        }
    });
}

void HardcodedPolyphonicFX::startVoice (int voiceIndex, const TaivEvent& e)
{
    ReadWriteSpinLock::ScopedTryReadLock sl (getNetworkLock());
    auto* n = sl.ok() ? getNetwork() : nullptr;

    if (n == nullptr)
        return;

    // Reached only with the lock held and a network present; otherwise the voice is not entered in
    // the list.
    voiceBlock.startVoice (voiceIndex, e);

    auto& h = getPolyHandler();
    h.setVoiceIndex (voiceIndex);

    // getVoiceBeingStarted() names this voice while the network resets. The earlier value comes
    // back afterwards, not a plain -1, so a nested start leaves the outer one intact.
    const auto previous = voiceBeingStarted;
    voiceBeingStarted = voiceIndex;
    n->reset();
    voiceBeingStarted = previous;

    auto copy = e;
    // The start event follows the reset, which would otherwise wipe whatever state the event sets
    // up in the network.
    n->handleEvent (copy);
    h.setVoiceIndex (-1);
}

void HardcodedPolyphonicFX::applyEffect (int voiceIndex, juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    ReadWriteSpinLock::ScopedTryReadLock sl (getNetworkLock());
    auto& h = getPolyHandler();

    if (h.isEnabled())
        h.setVoiceIndex (voiceIndex);

    // No event buffer is passed, since events reach this network through startVoice and
    // handleEvent.
    const auto processed = sl.ok() && processData (b, nullptr, startSample, numSamples);
    // A tail needs both a processed block and a voice still on the list, so a voice taken off by
    // reset stops tailing at its next block even if the network still sounds.
    tailing = processed && voiceBlock.isActive (voiceIndex);
    h.setVoiceIndex (-1);
}

void HardcodedPolyphonicFX::renderVoice (int voiceIndex, juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    applyEffect (voiceIndex, b, startSample, numSamples);
}

void HardcodedPolyphonicFX::reset (int voiceIndex)
{
    // Only the list entry goes here. The network's state for the voice stays until startVoice
    // resets it for the next note.
    voiceBlock.resetVoice (voiceIndex);
}

} // namespace taiv
