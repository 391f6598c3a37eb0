#pragma once

#include "core/events/TaivEvent.h"
#include "dsp_network/ParameterRange.h"
#include "dsp_network/ProcessData.h"
#include "dsp_network/VoiceStateArray.h"
#include "dsp_network/data/PolyphonicBase.h"

#include <atomic>
#include <cmath>

namespace scriptnode::envelope
{

/** What the voice manager and the silent killer share: the network's voice
    handler, through whose resetter they end the rendered voice. */
class voice_manager_base
{
public:
    virtual ~voice_manager_base() { masterReference.clear(); }

    virtual void prepare (PrepareSpecs ps) { handler.store (ps.voiceIndex, std::memory_order_relaxed); }

    snex::Types::PolyHandler* getPolyHandler() const noexcept { return handler.load (std::memory_order_relaxed); }

    /** The voice of the calling thread: -1 on the all-voices thread or without a handler. */
    int getVoiceIndex() const noexcept { return VoiceIndex::get (getPolyHandler()); }

    /** Tells the host's resetter that the rendered voice may end; nothing
        without a live resetter or outside a voice. Never allocates. */
    void sendVoiceReset() noexcept
    {
        if (auto* h = getPolyHandler())
            if (auto* r = h->getVoiceResetter())
            {
                const int v = getVoiceIndex();

                // The resetter's own index (-1): outside a voice nothing is sent.
                if (v != -1)
                    r->onVoiceReset (false, v);
            }
    }

    /** The line the editor shows: the host's active voices, or what to add. */
    static juce::String getStatusText (bool hasResetter, int numActiveVoices)
    {
        if (! hasResetter)
            return "    Add a ScriptnodeVoiceKillerEnvelope.";

        return juce::String (numActiveVoices) + " active voice" + (numActiveVoices == 1 ? "" : "s");
    }

private:
    std::atomic<snex::Types::PolyHandler*> handler { nullptr };

    JUCE_DECLARE_WEAK_REFERENCEABLE (voice_manager_base)
};

/** "voice_manager": a value below 0.5 on "Kill Voice" inside a voice sends that
    voice's reset, every time (no edge detection). Any thread may set it. */
class voice_manager final : public voice_manager_base
{
public:
    static const char* getDescription() { return "Sends a voice reset message when `Value > 0.5`"; }

    void reset() noexcept {}
    void process (ProcessBlockData&) noexcept {}
    void processFrame (float*, int) noexcept {}
    int handleModulation (double&) noexcept { return 0; }

    void setKillVoice (double x) noexcept
    {
        if (getPolyHandler() == nullptr || x >= 0.5 || getVoiceIndex() == -1)
            return;

        sendVoiceReset();
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec p (0, "Kill Voice", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        p.setCallback (this, [] (void* o, double v) { static_cast<voice_manager*> (o)->setKillVoice (v); });
        list.add (p);
    }
};

/** "silent_killer": after a voice's last note-off, the first block of that voice
    whose channel 0 stays below the threshold in magnitude ends the voice,
    once per note-on. The held-note list is one for all voices; events and
    processing run on the audio thread, the settings are atomics. */
template <int NV> class silent_killer_impl final : public voice_manager_base
{
public:
    static constexpr int MaxHeldNotes = 255;

    static const char* getDescription() { return "Send a voice reset message as soon when silence is detected"; }

    void prepare (PrepareSpecs ps) override
    {
        voice_manager_base::prepare (ps);
        armed.prepare (ps);
    }

    void reset() noexcept {}
    void processFrame (float*, int) noexcept {}
    int handleModulation (double&) noexcept { return 0; }

    void process (ProcessBlockData& d) noexcept
    {
        auto& flag = armed.getCurrent();

        if (! active.load (std::memory_order_relaxed) || ! flag || numHeld != 0)
            return;

        // The largest magnitude: a loud negative swing is no silence.
        float m = 0.0f;

        if (d.numChannels > 0)
            for (int i = 0; i < d.numSamples; ++i)
                m = juce::jmax (m, std::abs (d.channels[0][i]));

        if (threshold.load (std::memory_order_relaxed) > (double) m)
        {
            flag = false;
            sendVoiceReset();
        }
    }

    void handleEvent (taiv::TaivEvent& e)
    {
        if (e.isNoteOn())
        {
            held[numHeld] = e.getEventId();
            numHeld = juce::jmin (numHeld + 1, MaxHeldNotes);
            armed.getCurrent() = true;
        }
        else if (e.isNoteOff())
        {
            const auto id = e.getEventId();

            for (int i = 0; i < numHeld; ++i)
            {
                if (held[i] == id)
                {
                    // The last entry takes the freed place and is not looked at again.
                    held[i] = held[numHeld - 1];
                    held[numHeld - 1] = 0;
                    --numHeld;
                }
            }
        }
    }

    void setThreshold (double db) noexcept
    {
        threshold.store (db > -100.0 ? std::pow (10.0, 0.05 * db) : 0.0, std::memory_order_relaxed);
    }

    void setActive (double v) noexcept { active.store (v > 0.5, std::memory_order_relaxed); }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec a (1, "Active", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        a.setCallback (this, [] (void* o, double v) { static_cast<silent_killer_impl*> (o)->setActive (v); });
        list.add (a);

        ParameterSpec t (0, "Threshold", -120.0f, -60.0f, -100.0f, 1.0f, 1.0f);
        t.setCallback (this, [] (void* o, double v) { static_cast<silent_killer_impl*> (o)->setThreshold (v); });
        list.add (t);
    }

    int getNumHeldNotes() const noexcept { return numHeld; }
    double getThresholdGain() const noexcept { return threshold.load(); }
    bool isArmed (int voice) const noexcept { return armed[voice]; }

private:
    uint16_t held[MaxHeldNotes + 1] = {};
    int numHeld = 0;
    VoiceStateArray<bool, NV> armed;
    std::atomic<bool> active { false };
    std::atomic<double> threshold { 0.0 };
};

} // namespace scriptnode::envelope
