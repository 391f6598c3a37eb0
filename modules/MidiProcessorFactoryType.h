#pragma once

#include "modules/FactoryType.h"

namespace taiv
{

/** The built-in MIDI processors. Used only inside the MIDI processor chain's
    factory, whose combined indices 3 to 10 its createProcessor expects. */
class HardcodedScriptFactoryType : public FactoryType
{
public:
    static constexpr int firstCombinedIndex = 3;

    explicit HardcodedScriptFactoryType (Processor* owner);

    /** Takes the combined index of the MIDI chain's list (3 to 10). */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    bool isBuilt (int typeIndex) const override;
    const juce::Array<ProcessorEntry>& getTypeNames() const override { return typeNames; }

private:
    juce::Array<ProcessorEntry> typeNames;
};

/** The factory type of a MIDI processor chain: the script processor, the
    transposer and the MIDI player, followed by the built-in processors. */
class MidiProcessorFactoryType : public FactoryType
{
public:
    explicit MidiProcessorFactoryType (Processor* owner);
    ~MidiProcessorFactoryType() override;

    int fillPopupMenu (juce::PopupMenu& menu, int startIndex = 1) override;
    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    bool allowType (const juce::Identifier& type) override { return FactoryType::allowType (type); }
    bool isBuilt (int typeIndex) const override;
    const juce::Array<ProcessorEntry>& getTypeNames() const override { return typeNames; }

    HardcodedScriptFactoryType& getHardcodedScriptFactory() noexcept { return *hardcodedScripts; }

private:
    juce::Array<ProcessorEntry> typeNames;
    std::unique_ptr<HardcodedScriptFactoryType> hardcodedScripts;
};

} // namespace taiv
