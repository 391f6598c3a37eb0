#pragma once

#include "modules/FactoryType.h"

namespace taiv
{

/** Factory types of the three modulator kinds, built from their catalogue rows.
    A type whose modulator is not part of this build is listed but not created. */
class VoiceStartModulatorFactoryType : public CatalogueFactoryType
{
public:
    VoiceStartModulatorFactoryType (int numVoices, int modulationMode, Processor* owner);
};

/** Time-variant modulators have one voice. */
class TimeVariantModulatorFactoryType : public CatalogueFactoryType
{
public:
    TimeVariantModulatorFactoryType (int modulationMode, Processor* owner);
};

class EnvelopeModulatorFactoryType : public CatalogueFactoryType
{
public:
    EnvelopeModulatorFactoryType (int numVoices, int modulationMode, Processor* owner);
};

/** The factory type of a modulator chain: voice-start, time-variant and envelope
    types in one list, each created by the sub-factory that knows it. The joined list
    is made once, before any constrainer is set, and never rebuilt. */
class ModulatorChainFactoryType : public FactoryType
{
public:
    ModulatorChainFactoryType (int numVoices, int modulationMode, Processor* owner);
    ~ModulatorChainFactoryType() override;

    int fillPopupMenu (juce::PopupMenu& menu, int startIndex = 1) override;
    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    bool isBuilt (int typeIndex) const override;
    void setConstrainer (Constrainer* newConstrainer, bool ownConstrainer = true) override;
    const juce::Array<ProcessorEntry>& getTypeNames() const override { return typeNames; }

    VoiceStartModulatorFactoryType& getVoiceStartFactory() noexcept { return *voiceStartFactory; }
    TimeVariantModulatorFactoryType& getTimeVariantFactory() noexcept { return *timeVariantFactory; }
    EnvelopeModulatorFactoryType& getEnvelopeFactory() noexcept { return *envelopeFactory; }

private:
    juce::Array<ProcessorEntry> typeNames;
    std::unique_ptr<VoiceStartModulatorFactoryType> voiceStartFactory;
    std::unique_ptr<TimeVariantModulatorFactoryType> timeVariantFactory;
    std::unique_ptr<EnvelopeModulatorFactoryType> envelopeFactory;
};

} // namespace taiv
