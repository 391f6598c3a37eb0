/*
 * Keeps one atomic playing flag per voice and gives a constant gain of 1.0, so a voice lasts as
 * long as its flag is up. startVoice raises the flag; reset and onVoiceReset lower it, the latter
 * for one voice or for the whole set. create also starts a one-shot timer, whose callback runs
 * registerAtGenerator and hands the object to the network holder; constructing it directly
 * registers nothing.
 */
#include "dsp_network/hosts/ScriptnodeVoiceKiller.h"

#include "dsp_network/DspNetwork.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ModuleTreeWalker.h"

namespace taiv
{

using Killer = ScriptnodeVoiceKiller;

Killer::ScriptnodeVoiceKiller (MainControllerBase* mc, const juce::String& id, int numVoices)
    : Modulation (GainMode),
      EnvelopeModulator (mc, id, numVoices)
{
    // Inside a constructor the virtual call resolves to this class's createVoiceState, so the
    // array holds State objects, which the static_casts further down rely on.
    for (int i = 0; i < numVoices; ++i)
        voiceStates.add (createVoiceState (i));
}

Killer::~ScriptnodeVoiceKiller()
{
    // Stopped here, not by the timer's own end: this may go on another thread.
    registration.stopTimer();

    // The networks' weak references see us gone.
    masterReference.clear();
    // The VoiceResetter base has a reference master of its own; clearing this class's master does
    // not touch it.
    snex::Types::VoiceResetter::masterReference.clear();
}

Processor* Killer::create (const ModuleCatalogue::CreationContext& c)
{
    auto* k = new ScriptnodeVoiceKiller (c.mainController, c.id, c.numVoices);
    k->registration.startTimer (registrationDelayMs);
    return k;
}

void Killer::registerModuleCreator()
{
    ModuleCatalogue::setCreator ("ScriptnodeVoiceKiller", &Killer::create);
}

Killer::State* Killer::getState (int voiceIndex) const noexcept
{
    return juce::isPositiveAndBelow (voiceIndex, voiceStates.size()) ? static_cast<State*> (voiceStates.getUnchecked (voiceIndex))
                                                                      : nullptr;
}

float Killer::startVoice (int voiceIndex)
{
    if (auto* s = getState (voiceIndex))
        s->isPlaying.exchange (true);

    return 1.0f;
}

bool Killer::isPlaying (int voiceIndex) const
{
    auto* s = getState (voiceIndex);
    return s != nullptr && s->isPlaying.load();
}

void Killer::reset (int voiceIndex)
{
    if (auto* s = getState (voiceIndex))
        s->isPlaying.exchange (false);
}

void Killer::calculateBlock (int startSample, int numSamples)
{
    // A buffer too short for the range is left unwritten: startSample 256 with 256 samples needs a
    // length of 512.
    if (internalBuffer.getNumChannels() > 0 && internalBuffer.getNumSamples() >= startSample + numSamples)
        juce::FloatVectorOperations::fill (internalBuffer.getWritePointer (0, startSample), 1.0f, numSamples);
}

void Killer::onVoiceReset (bool allVoices, int voiceIndex)
{
    if (! allVoices)
    {
        reset (voiceIndex);
        return;
    }

    for (auto* s : voiceStates)
        static_cast<State*> (s)->isPlaying.exchange (false);
}

int Killer::getNumActiveVoices() const
{
    // The flags are read one by one, so a voice that starts meanwhile may or may not count.
    int n = 0;

    for (auto* s : voiceStates)
        n += static_cast<State*> (s)->isPlaying.load() ? 1 : 0;

    return n;
}

void Killer::registerAtGenerator()
{
    if (registered)
        return;

    auto* generator = dynamic_cast<ModulatorSynth*> (ModuleTreeQueries::findParentProcessor (this, true));

    if (generator == nullptr)
        return;

    if (ModuleTreeQueries::findParentProcessor (this, false) == generator->getChildProcessor (1))
    {
        auto* holder = dynamic_cast<scriptnode::DspNetwork::Holder*> (generator);

        // Leaving here keeps registered false, so a later call looks again.
        if (holder == nullptr)
            return;

        holder->setVoiceResetter (this);
    }

    registered = true;
}

ScriptnodeVoiceKiller* Killer::findInGainChain (Processor* soundGenerator)
{
    auto* generator = dynamic_cast<ModulatorSynth*> (soundGenerator);

    if (generator == nullptr)
        return nullptr;

    ModuleTreeWalker<ScriptnodeVoiceKiller> walker (generator->getGainChain());
    return walker.getNextProcessor();
}

} // namespace taiv
