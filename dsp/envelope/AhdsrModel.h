#pragma once

#include "core/threads/RelaxedAtomic.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>

namespace scriptnode::envelope::pimpl
{

/** The five-stage envelope arithmetic shared by the AHDSR envelope modulator
    and the "ahdsr" node: the parameters with their derived coefficients, and a
    per-voice state stepped one sample at a time. Setters may run on any thread:
    every shared field is a relaxed atomic word, so a step may meet fields of
    two updates but never a torn one. The step runs on the audio thread, takes
    no lock and never allocates. Logarithms and powers run only in the setters. */
struct ahdsr_base
{
    enum State
    {
        ATTACK = 0,
        HOLD,
        DECAY,
        SUSTAIN,
        RETRIGGER,
        RELEASE,
        IDLE
    };

    /** Zero, denormal, infinite and NaN become 0. */
    static float sanitised (float v) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof (bits));
        const auto exponent = bits & 0x7f800000u;
        return (exponent == 0u || exponent == 0x7f800000u) ? 0.0f : v;
    }

    /** The attack base of a curve value: below 1 starts fast, above 1 starts slow. */
    static float getAttackBase (float v) noexcept
    {
        v = sanitised (v);
        float b;

        if (v > 0.5001f)
            b = (v - 0.5f) * 2.0f * 100.0f;
        else if (v < 0.4999f)
            b = 1.0f / ((1.0f - 2.0f * v) * 100.0f);
        else
            b = 1.2f;

        return sanitised (b);
    }

    /** The display class that shows these values in a ring buffer. */
    struct AhdsrRingBufferProperties;

    ahdsr_base() { setDecayCurve (0.0f); }
    virtual ~ahdsr_base() = default;

    /** What the graph draws for display value i: the copy the setters keep,
        or a setting its writer shows before the setter has it. */
    virtual float getGraphValue (int index) const noexcept { return displayValues[index]; }

    void setAttackCurve (float v) noexcept
    {
        attackCurve = juce::jlimit (0.0f, 1.0f, sanitised (v));
        curveCoefficient = getAttackBase (v);
    }

    void setHoldTime (float ms) noexcept
    {
        holdTime = juce::jlimit (0.0f, 30000.0f, sanitised (ms));
        holdSamples = (float) sampleRate / 1000.0f * holdTime;
    }

    void setDecayCurve (float v) noexcept
    {
        decayCurve = juce::jlimit (0.0f, 1.0f, sanitised (v));
        targetRatio = juce::jmax (1e-7f, decayCurve * 0.0001f);
        updateDecayAndRelease();
    }

    /** Recomputes the model's decay and release coefficients from the stored times and levels. */
    void updateDecayAndRelease() noexcept
    {
        decayTime = juce::jlimit (1.0f, 30000.0f, sanitised (decayTime));
        releaseTime = juce::jlimit (1.0f, 30000.0f, sanitised (releaseTime));

        const auto d = (float) sampleRate * 0.001f;
        const auto l = std::log ((targetRatio + 1.0f) / targetRatio);

        decayCoefficient = std::exp (-l / (decayTime * d));
        decayOffset = (sustainLevel - targetRatio) * (1.0f - decayCoefficient);
        releaseCoefficient = std::exp (-l / (releaseTime * d));
        releaseOffset = -targetRatio * (1.0f - releaseCoefficient);
    }

    /** One voice of the envelope; a plain record without virtual calls in its step. */
    struct state_base
    {
        explicit state_base (ahdsr_base* model) noexcept : envelope (model) {}

        void setAttackRate (float rate) noexcept
        {
            const auto m = juce::jlimit (0.0f, 1.0f, sanitised (modValues[0]));

            if (m == 0.0f)
            {
                attackCoefficient = 0.0f;
                attackOffset = 1.0f;
                return;
            }

            const auto t = m == 1.0f ? rate : m * rate;
            voiceAttackTime = t;

            if (t < 1.0f)
            {
                attackCoefficient = 0.0f;
                attackOffset = 1.0f;
                return;
            }

            const auto b = envelope->curveCoefficient;
            const auto c = std::pow (b, 1.0f / ((float) envelope->sampleRate * (t / 1000.0f)));
            const auto k = 1.0f / (b - 1.0f);
            attackCoefficient = sanitised (c);
            attackOffset = sanitised ((k * c - k) * voiceAttackLevel);
        }

        void setDecayRate (float rate) noexcept
        {
            const auto dm = juce::jlimit (0.0f, 1.0f, sanitised (modValues[2]));
            const auto sm = juce::jlimit (0.0f, 1.0f, sanitised (modValues[3]));
            const auto target = sanitised (envelope->sustainLevel * sm);

            if (dm == 0.0f)
            {
                voiceDecayTime = rate;
                decayCoefficient = 0.0f;
                decayOffset = juce::jlimit (0.0f, 1.0f, target);
                return;
            }

            if (dm == 1.0f && sm == 1.0f)
            {
                // The offset is made from the coefficient just read, not read
                // beside it: a setter between two reads would pair a slow decay
                // with a fast one's offset, and the step would overshoot 1.
                voiceDecayTime = rate;
                decayCoefficient = envelope->decayCoefficient;
                decayOffset = (envelope->sustainLevel - envelope->targetRatio) * (1.0f - decayCoefficient);
                return;
            }

            const auto t = dm == 1.0f ? envelope->decayTime.get() : dm * rate;
            voiceDecayTime = t;

            const auto r = envelope->targetRatio;
            decayCoefficient = juce::jmin (1.0f, sanitised (std::exp (std::log ((r + 1.0f) / r) / ((float) envelope->sampleRate * -0.001f * t))));
            decayOffset = sanitised ((1.0f - decayCoefficient) * (envelope->sustainLevel * modValues[3] - r));
        }

        void setReleaseRate (float rate) noexcept
        {
            const auto rm = juce::jlimit (0.0f, 1.0f, sanitised (modValues[4]));

            if (rm == 1.0f)
            {
                voiceReleaseTime = rate;
                releaseCoefficient = envelope->releaseCoefficient;
                releaseOffset = -envelope->targetRatio.get() * (1.0f - releaseCoefficient);
                return;
            }

            const auto t = rm * rate;
            voiceReleaseTime = t;

            const auto r = envelope->targetRatio;
            releaseCoefficient = juce::jmin (1.0f, sanitised (std::exp (std::log ((r + 1.0f) / r) / ((float) envelope->sampleRate * -0.001f * t))));
            releaseOffset = sanitised ((1.0f - releaseCoefficient) * -r);
        }

        /** One sample; answers the new value. */
        float tick() noexcept
        {
            const auto target = envelope->sustainLevel * modValues[3];

            if (state == RETRIGGER)
                state = ATTACK;

            switch (state)
            {
                case ATTACK:
                    active = true;

                    if (envelope->attackTime == 0.0f)
                    {
                        value = voiceAttackLevel;
                        holdCounter = 0;
                        state = HOLD;
                        tickHold (target);
                        break;
                    }

                    value = value * attackCoefficient + attackOffset;

                    if (voiceAttackLevel > target)
                    {
                        if (value >= voiceAttackLevel)
                        {
                            value = voiceAttackLevel;
                            holdCounter = 0;
                            state = HOLD;
                        }
                    }
                    else if (value >= target)
                    {
                        value = target;
                        state = SUSTAIN;
                    }
                    else if (value >= voiceAttackLevel && attackSettlesBelow (target))
                    {
                        // A flat curve levels off under a higher sustain and would
                        // stay in the attack for good: the sustain ramp takes it on.
                        lastSustainValue = value;
                        state = SUSTAIN;
                    }
                    break;

                case HOLD: tickHold (target); break;
                case DECAY: tickDecay (target); break;

                case SUSTAIN:
                    active = true;
                    value = target;
                    break;

                case RELEASE:
                    active = true;

                    if (envelope->releaseTime == 0.0f)
                    {
                        value = 0.0f;
                        state = IDLE;
                        break;
                    }

                    value = value * releaseCoefficient + releaseOffset;

                    if (value <= 0.001f)
                    {
                        value = 0.0f;
                        state = IDLE;
                    }
                    break;

                default:
                    active = false;
                    break;
            }

            value = sanitised (value);
            return value;
        }

        ahdsr_base* envelope;
        int holdCounter = 0;
        float value = 0.0f;
        float modValues[5] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
        bool attackSettlesBelow (float target) const noexcept
        {
            return attackCoefficient < 1.0f && attackOffset / (1.0f - attackCoefficient) < target + 0.01f;
        }

        float voiceAttackTime = 0.0f, voiceAttackLevel = 1.0f, attackCoefficient = 0.0f, attackOffset = 1.0f;
        float voiceDecayTime = 0.0f, decayCoefficient = 0.0f, decayOffset = 1.0f;
        float voiceReleaseTime = 0.0f, releaseCoefficient = 0.0f, releaseOffset = 1.0f;
        float lastSustainValue = 1.0f;
        bool active = false;
        int state = IDLE;

    private:
        void tickHold (float target) noexcept
        {
            active = true;
            ++holdCounter;

            if ((float) holdCounter >= envelope->holdSamples)
            {
                state = DECAY;
                tickDecay (target);
            }
            else
            {
                value = voiceAttackLevel;
            }
        }

        void tickDecay (float target) noexcept
        {
            active = true;

            if (envelope->decayTime == 0.0f)
            {
                state = SUSTAIN;
                value = target;
            }
            else
            {
                value = value * decayCoefficient + decayOffset;

                if (value - target < 0.001f)
                {
                    lastSustainValue = value;
                    state = SUSTAIN;
                }
            }

            if (state == SUSTAIN && target == 0.0f)
                state = IDLE;
        }
    };

    template <typename T> using Shared = taiv::RelaxedAtomic<T>;

    Shared<double> sampleRate = 44100.0;
    Shared<float> attackTime = 20.0f;
    Shared<float> attackLevel = 1.0f;
    Shared<float> attackCurve = 0.0f;
    Shared<float> decayCurve = 0.0f;
    Shared<float> holdTime = 10.0f;
    Shared<float> holdSamples = 441.0f;
    Shared<float> curveCoefficient = 0.01f;
    Shared<float> decayTime = 300.0f;
    Shared<float> decayCoefficient = 0.0f;
    Shared<float> decayOffset = 0.0f;
    Shared<float> targetRatio = 1e-7f;
    Shared<float> sustainLevel = 1.0f;
    Shared<float> releaseTime = 20.0f;
    Shared<float> releaseCoefficient = 0.0f;
    Shared<float> releaseOffset = 0.0f;
    Shared<float> displayValues[9] = {};
    Shared<bool> retrigger = false;
};

} // namespace scriptnode::envelope::pimpl
