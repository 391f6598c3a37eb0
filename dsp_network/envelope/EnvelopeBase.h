#pragma once

#include "core/events/TaivEvent.h"
#include "core/ids/NetworkTreeIds.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "dsp_network/DynamicList.h"
#include "dsp_network/NodeBase.h"
#include "dsp_network/control/ControlFrame.h"
#include "dsp_network/data/DisplayBufferBase.h"
#include "dsp_network/data/PolyphonicBase.h"

#include <atomic>
#include <cstring>

namespace scriptnode
{

class NodeFactory;

namespace envelope
{

/** Registers the "envelope" node types in their list order. */
void registerNodes (NodeFactory& f);

namespace pimpl
{

/** Zero, denormal, infinite and NaN become 0 (the envelopes' rule for every
    value they take or send). */
inline float sanitised (float v) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    const auto exponent = bits & 0x7f800000u;
    return (exponent == 0u || exponent == 0x7f800000u) ? 0.0f : v;
}

/** What makes a node an envelope: the outputs "CV" (0) and "GT" (1), the note
    counting of the one-voice forms (held notes, sustain pedal, all-notes-off)
    and the node flags. Events, outputs and resets run on the audio thread; the
    counters are plain fields. */
template <typename ParameterType> class envelope_base : public control::pimpl::parameter_node_base<ParameterType>
{
public:
    enum Output
    {
        CV = 0,
        GT
    };

    explicit envelope_base (const juce::Identifier& nodeId)
        : control::pimpl::parameter_node_base<ParameterType> (nodeId)
    {
        NodeFlagRegistry::addNodeId (nodeId.toString(), "IsPolyphonic");
        NodeFlagRegistry::addNodeId (nodeId.toString(), "IsProcessingTaivEvent");
    }

    ~envelope_base() override { masterReference.clear(); }

    /** Binds the outputs to the node: a fresh node has exactly "CV" and "GT". */
    void initialise (NodeBase* n)
    {
        this->p.initialise (n);
        n->setNodeProperty (NetworkTreeIds::NumParameters, 2);
    }

    /** The note rule of a one-voice form: the gate opens with the first held
        note (every note-on when `letEveryNoteOnThrough`) and closes with the
        last release, or with the pedal's release when notes ended under it. */
    template <typename GateFunction> void handleMonoEvent (const taiv::TaivEvent& e, bool letEveryNoteOnThrough, GateFunction&& gate)
    {
        if (e.isNoteOn())
        {
            if (activeNotes++ == 0 || letEveryNoteOnThrough)
                gate (1.0);
        }
        else if (e.isNoteOff())
        {
            if (pedalDown)
            {
                ++releasedUnderPedal;
                return;
            }

            activeNotes = juce::jmax (activeNotes, 1) - 1;

            if (activeNotes == 0)
                gate (0.0);
        }
        else if (e.isController())
        {
            if (e.getControllerNumber() != 64)
                return;

            const bool wasDown = pedalDown;
            pedalDown = e.getControllerValue() > 64;

            if (wasDown && ! pedalDown)
            {
                const int left = activeNotes - releasedUnderPedal;
                activeNotes = juce::jmax (0, left);
                releasedUnderPedal = 0;

                if (left <= 0)
                    gate (0.0);
            }
        }
        else if (e.isAllNotesOff())
        {
            activeNotes = 0;
            releasedUnderPedal = 0;
            gate (0.0);
        }
    }

    /** After a block or frame: CV while active, GT and a CV of 0 when the
        active flag changed. */
    void sendOutputs (bool wasActive, bool isActive, float value) noexcept
    {
        if (isActive)
            this->p.call (CV, (double) sanitised (value));

        if (wasActive != isActive)
        {
            this->p.call (GT, isActive ? 1.0 : 0.0);
            this->p.call (CV, 0.0);
        }
    }

    void sendResetOutputs() noexcept
    {
        this->p.call (GT, 0.0);
        this->p.call (CV, 0.0);
    }

    int getNumActiveNotes() const noexcept { return activeNotes; }
    bool isPedalDown() const noexcept { return pedalDown; }

protected:
    bool pedalDown = false;
    int activeNotes = 0;
    int releasedUnderPedal = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (envelope_base)
};

/** The display part of an envelope: the ring buffer that the display-buffer
    slot attaches, reachable from the setter threads and the audio thread for
    posting events without waiting. A post that meets a swap of the buffer is
    dropped; the swap (message thread) waits until no post can still see the
    old buffer. */
class envelope_display_base : public data::display_buffer_base<true>
{
public:
    explicit envelope_display_base (int displayClassIndex) noexcept : classIndex (displayClassIndex) {}

    void attachExternalData (const snex::ExternalData& d, int index) override
    {
        swapping.store (true);

        while (posters.load() != 0)
            taiv::ReadWriteSpinLock::pause();

        display_buffer_base<true>::attachExternalData (d, index);
        swapping.store (false);
    }

    void registerPropertyObject (taiv::SimpleRingBuffer::Ptr& buffer) override
    {
        buffer->setRequestedClassIndex (classIndex);
    }

    /** Calls f with the attached ring buffer unless there is none or it is
        being swapped. Any thread; never waits or allocates. */
    template <typename F> void withDisplayBuffer (F&& f) noexcept
    {
        posters.fetch_add (1);

        if (! swapping.load())
            if (auto* b = rb.get())
                f (*b);

        posters.fetch_sub (1);
    }

    /** An asynchronous content event with the parameter's index. */
    void postContentChange (int parameterIndex) noexcept
    {
        withDisplayBuffer ([parameterIndex] (taiv::SimpleRingBuffer& b)
        {
            b.getUpdater().sendEvent (taiv::ComplexDataUIUpdaterBase::EventType::ContentEdit, parameterIndex);
        });
    }

    /** The last display value and an asynchronous display event with it. */
    void postDisplayValue (double v) noexcept
    {
        withDisplayBuffer ([v] (taiv::SimpleRingBuffer& b)
        {
            b.getUpdater().setLastDisplayValue ((float) v);
            b.getUpdater().sendEvent (taiv::ComplexDataUIUpdaterBase::EventType::DisplayValue, v);
        });
    }

private:
    const int classIndex;
    std::atomic<bool> swapping { false };
    std::atomic<int> posters { 0 };
};

} // namespace pimpl
} // namespace envelope
} // namespace scriptnode
