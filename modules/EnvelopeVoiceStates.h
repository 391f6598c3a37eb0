#pragma once

#include "modules/Modulators.h"

#include <memory>

namespace taiv
{

/** The phases of the attack-release envelopes. RETRIGGER becomes ATTACK at
    the next sample without resetting the value. */
struct AttackReleasePhases
{
    enum EnvelopeState
    {
        ATTACK = 0,
        SUSTAIN,
        RETRIGGER,
        RELEASE,
        IDLE
    };
};

/** What every attack-release voice state holds: the current value and phase. */
struct AttackReleaseState : public EnvelopeModulator::ModulatorState
{
    explicit AttackReleaseState (int voiceIndex) : ModulatorState (voiceIndex) {}

    float value = 0.0f;
    int state = AttackReleasePhases::IDLE;
};

/** An envelope whose voices each own a StateType (one with `value` and
    `state` members; `idleState` marks a silent voice) plus one shared state
    for monophonic play. The concrete envelope's createVoiceState() makes a
    StateType and its constructor calls createVoiceStates(); after that
    every lookup runs on the audio thread and never allocates. */
template <class StateType, int idleState>
class EnvelopeWithVoiceStates : public EnvelopeModulator
{
public:
    using EnvelopeModulator::EnvelopeModulator;

    ~EnvelopeWithVoiceStates() override { currentState = nullptr; }

    /** A monophonic envelope always plays; a voice plays until its state goes idle. */
    bool isPlaying (int voiceIndex) const override
    {
        if (monophonic)
            return true;

        auto* s = getStateFor (voiceIndex);
        return s != nullptr && s->state != idleState;
    }

    /** The state of a voice (-1: the shared monophonic state); null out of range. */
    const StateType* getVoiceState (int voiceIndex) const noexcept { return getStateFor (voiceIndex); }

protected:
    /** Monophonic and Retrigger, which EnvelopeModulator keeps for every envelope. */
    static bool isSharedAttribute (int index) noexcept { return juce::isPositiveAndBelow (index, (int) numParameters); }

    /** Makes the voice states and the monophonic one; call once from the concrete constructor. */
    void createVoiceStates (int numVoices)
    {
        for (int i = 0; i < numVoices; ++i)
            voiceStates.add (createVoiceState (i));

        monophonicState.reset (static_cast<StateType*> (createVoiceState (-1)));
    }

    StateType* getStateFor (int voiceIndex) const noexcept
    {
        if (voiceIndex == -1)
            return monophonicState.get();

        return static_cast<StateType*> (voiceStates[voiceIndex]);
    }

    /** The state the current block draws: the shared one when monophonic. */
    StateType* getBlockState() const noexcept { return monophonic ? monophonicState.get() : getStateFor (getCurrentVoice()); }

    /** Silences a polyphonic voice; returns its state, or null when monophonic
        (the shared state runs on) or out of range. */
    StateType* resetVoiceState (int voiceIndex) noexcept
    {
        if (monophonic)
            return nullptr;

        auto* s = getStateFor (voiceIndex);

        if (s != nullptr)
        {
            s->state = idleState;
            s->value = 0.0f;
        }

        return s;
    }

    std::unique_ptr<StateType> monophonicState;
    StateType* currentState = nullptr;
};

/** An attack-release envelope: voice states over AttackReleaseState and its phases. */
template <class StateType>
class AttackReleaseEnvelope : public EnvelopeWithVoiceStates<StateType, AttackReleasePhases::IDLE>,
                              public AttackReleasePhases
{
public:
    using EnvelopeWithVoiceStates<StateType, AttackReleasePhases::IDLE>::EnvelopeWithVoiceStates;
};

} // namespace taiv
