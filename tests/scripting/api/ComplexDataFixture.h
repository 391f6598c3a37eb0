#pragma once

#include "data/RelaxedFloat.h"
#include "modules/ProcessorWithExternalData.h"
#include "scripting/api/ComplexDataScriptComponent.h"
#include "tests/scripting/api/ApiFixture.h"
#include "tests/scripting/api/ImagePoolFixture.h"
#include "tests/scripting/ScriptHarness.h"

namespace taiv::test
{

/** A MIDI module holding three tables, two slider packs and one audio file;
    table i holds the value 100 · (i + 1) everywhere, so a test sees which one
    a component shows. */
struct DataModule : public TestMidiProcessor,
                    public ProcessorWithStaticExternalData
{
    DataModule (MainController* mc, const juce::String& id)
        : TestMidiProcessor (mc, id), ProcessorWithStaticExternalData (mc, 3, 2, 1, 0)
    {
        for (int t = 0; t < 3; ++t)
            fillTable (getTable (t), 100.0f * (float) (t + 1));
    }

    ~DataModule() override { masterReference.clear(); }

    juce::Identifier getType() const override { return "DataModule"; }

    static void fillTable (Table* table, float value)
    {
        for (int i = 0; i < table->getTableSize(); ++i)
            storeRelaxed (table->getWritePointer() + i, value);
    }

    JUCE_DECLARE_WEAK_REFERENCEABLE (DataModule)
};

/** Counts what a wrapper would hear of the shown object. */
struct SourceCounter : public ComplexDataUIBase::SourceListener
{
    void sourceHasChanged (ComplexDataUIBase* oldSource, ComplexDataUIBase* newSource) override
    {
        ++numChanges;
        lastOld = oldSource;
        lastNew = newSource;
    }

    int numChanges = 0;
    ComplexDataUIBase* lastOld = nullptr;
    ComplexDataUIBase* lastNew = nullptr;
};

/** Script processors with a data module "Data" beside them; onControl counts
    its calls and keeps the last value. */
struct ComplexDataFixture : public ApiFixture
{
    using Content = ScriptingApi::Content;
    using DataType = snex::ExternalData::DataType;

    ComplexDataFixture()
    {
        module = new DataModule (&mc, "Data");
        synth->getMidiProcessorChain()->getHandler()->add (module, nullptr);
    }

    /** Runs onInit; what the compile's restore posted is delivered and the count starts at 0. */
    void build (const juce::String& code)
    {
        setCallback (JMP::onControl, "function onControl(number, value)\n{\nGlobals.calls++;\nGlobals.last = value;\n}\n");
        runInit ("Globals.calls = 0;\n" + code);

        for (int i = 0; i < content().getNumComponents(); ++i)
            if (auto* c = dynamic_cast<Content::ComplexDataScriptComponent*> (content().getComponent (i)))
                if (auto* shown = c->getShownData())
                    shown->getUpdater().deliverPendingEvent();

        mc.getGlobalVariableObject()->setProperty ("calls", 0);
        reports.clear();
    }

    Content& content() { return *processor->getScriptingContent(); }

    template <typename Type>
    Type* component (const char* name)
    {
        return dynamic_cast<Type*> (content().getComponentWithName (name));
    }

    Content::ScriptTable* table (const char* name = "T") { return component<Content::ScriptTable> (name); }
    Content::ScriptSliderPack* pack (const char* name = "P") { return component<Content::ScriptSliderPack> (name); }
    Content::ScriptAudioWaveform* waveform (const char* name = "W") { return component<Content::ScriptAudioWaveform> (name); }

    int calls() const { return (int) global ("calls"); }

    /** Removes the data module from the tree (it is deleted). */
    void removeModule()
    {
        synth->getMidiProcessorChain()->getHandler()->remove (module);
        module = nullptr;
    }

    DataModule* module = nullptr;
};

/** The processor-side table list of the interface processor. */
inline ProcessorWithDynamicExternalData& dynamicData (JavascriptMidiProcessor& p)
{
    return static_cast<ProcessorWithDynamicExternalData&> (p);
}

} // namespace taiv::test
