#pragma once

#include "core/events/TaivEventBuffer.h"
#include "modules/Processor.h"

namespace taiv
{

class ModulatorSynth;

/** A module that sees a sound generator's events before its voices do and may
    change, ignore or add them. processEvent and preprocessBuffer run on the
    audio thread and never allocate or lock. */
class MidiProcessor : public Processor
{
public:
    MidiProcessor (MainControllerBase* mc, const juce::String& id);
    ~MidiProcessor() override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    juce::Colour getColour() const override { return juce::Colour (0xFFC65638); }

    /** Processors that need the whole block at once run before the per-event pass. */
    virtual bool processesWholeBuffer() const { return false; }

    virtual void processEvent (TaivEvent& e) = 0;
    virtual void preprocessBuffer (TaivEventBuffer&, int /*numSamples*/) {}

    void setOwnerSynth (ModulatorSynth* s) noexcept { ownerSynth = s; }
    ModulatorSynth* getOwnerSynth() const noexcept { return ownerSynth; }

    /** The owner's synth timer this processor runs (0 to 3), -1 for none. */
    int getTimerIndex() const noexcept { return timerIndex; }
    void setTimerIndex (int newIndex) noexcept { timerIndex = newIndex; }

private:
    ModulatorSynth* ownerSynth = nullptr;
    int timerIndex = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiProcessor)
};

} // namespace taiv
