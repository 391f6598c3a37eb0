#pragma once

#include "modules/ModuleCatalogue.h"
#include "modules/Modulators.h"
#include "modules/VoiceResetter.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace taiv
{

/** "ScriptnodeVoiceKiller": a gain envelope whose values are always 1.0 and
    whose voices play from their start until the polyphonic network of the
    sound generator resets them through the voice-resetter interface; a
    note-off alone does not end a voice. The sound generator then frees the
    voice at its next release check. Audio thread, never allocates; the
    playing flags are atomics written from both sides. */
class ScriptnodeVoiceKiller : public EnvelopeModulator,
                              public snex::Types::VoiceResetter
{
public:
    /** One voice's playing flag. */
    struct State : public ModulatorState
    {
        explicit State (int voice) : ModulatorState (voice) {}
        std::atomic<bool> isPlaying { false };
    };

    static constexpr int registrationDelayMs = 300;

    ScriptnodeVoiceKiller (MainControllerBase* mc, const juce::String& id, int numVoices);
    ~ScriptnodeVoiceKiller() override;

    static Processor* create (const ModuleCatalogue::CreationContext& context);

    /** Fills the catalogue's "ScriptnodeVoiceKiller" row; at start. */
    static void registerModuleCreator();

    juce::Identifier getType() const override { return "ScriptnodeVoiceKiller"; }
    juce::String getName() const override { return "Scriptnode Voice Killer"; }
    juce::String getDescription() const override { return "kills the voices from a scriptnode envelope's gate output"; }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    int getNumInternalChains() const override { return 0; }

    float getAttribute (int) const override { return 0.0f; }
    float getDefaultValue (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    void handleEvent (const TaivEvent&) override {}

    float startVoice (int voiceIndex) override;
    void stopVoice (int) override {}
    bool isPlaying (int voiceIndex) const override;
    void reset (int voiceIndex) override;
    void calculateBlock (int startSample, int numSamples) override;
    bool alwaysGivesOne() const noexcept override { return true; }
    ModulatorState* createVoiceState (int voiceIndex) const override { return new State (voiceIndex); }

    void onVoiceReset (bool allVoices, int voiceIndex) override;
    int getNumActiveVoices() const override;

    /** Message thread, 300 ms after creation: a killer directly in the gain
        chain of a sound generator that holds networks hands itself to it as
        their voice resetter. A generator that holds none leaves it
        unregistered; a killer anywhere else is marked registered without
        registering anything. */
    void registerAtGenerator();
    bool isRegistered() const noexcept { return registered; }

    /** The first killer of the generator's gain chain that still exists, depth first. */
    static ScriptnodeVoiceKiller* findInGainChain (Processor* soundGenerator);

private:
    /** The killer's own, so that a killer that goes first takes it along. */
    struct RegistrationTimer : public juce::Timer
    {
        explicit RegistrationTimer (ScriptnodeVoiceKiller& k) : killer (k) {}

        void timerCallback() override
        {
            stopTimer();
            killer.registerAtGenerator();
        }

        ScriptnodeVoiceKiller& killer;
    };

    State* getState (int voiceIndex) const noexcept;

    bool registered = false;
    RegistrationTimer registration { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptnodeVoiceKiller)
};

} // namespace taiv
