#pragma once

#include "controller/MainController.h"
#include "controller/settings/GlobalSettingManager.h"
#include "modules/EffectProcessor.h"
#include "modules/MidiProcessorChain.h"
#include "modules/ModulatorSynthChain.h"
#include "modules/ProcessorWithExternalData.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "ui/floating_tiles/FloatingTile.h"

#include <gtest/gtest.h>

namespace taiv::test
{

/** The front end's controller: the settings driver and the engine, with a
    root chain the test owns. */
struct PanelController : public AudioProcessorDriver,
                         public MainController
{
    ~PanelController() override { root = nullptr; }
    Processor* getRootProcessor() const override { return root; }
    Processor* root = nullptr;
};

/** A master effect of any type id that holds tables, slider packs and
    display buffers, standing in for modules whose data panels show. */
struct DataEffect : public MasterEffectProcessor,
                    public ProcessorWithStaticExternalData
{
    DataEffect (MainController* mc, const juce::String& id, const juce::Identifier& typeId, int numTables, int numPacks,
                int numDisplayBuffers)
        : MasterEffectProcessor (mc, id),
          ProcessorWithStaticExternalData (mc, numTables, numPacks, 0, numDisplayBuffers),
          type (typeId)
    {
    }

    juce::Identifier getType() const override { return type; }
    bool hasTail() const override { return false; }
    void applyEffect (juce::AudioBuffer<float>&, int, int) override {}

    const juce::Identifier type;
};

/** A root chain in a controller, with tiles built from JSON. */
struct PanelFixture : public ::testing::Test
{
    PanelFixture()
    {
        chain = std::make_unique<ModulatorSynthChain> (&mc, "Master Chain", 64);
        mc.root = chain.get();
    }

    ~PanelFixture() override
    {
        tiles.clear();
        mc.root = nullptr;
        chain.reset();
    }

    template <class T>
    T* addEffect (T* e)
    {
        chain->getEffectChain().getHandler()->add (e, nullptr);
        return e;
    }

    /** Deletes a module the way the engine does: its delete listeners hear it first. */
    void deleteEffect (Processor* p)
    {
        const auto listeners = p->getDeleteListeners();

        for (const auto& l : listeners)
            if (auto* listener = l.get())
                listener->moduleDeleted (p);

        chain->getEffectChain().getHandler()->remove (p, true);
    }

    /** A root tile built from JSON; its content as T (null when of another type). */
    template <class T>
    T* build (const juce::String& json, int w = 400, int h = 300)
    {
        auto* tile = tiles.add (new FloatingTile (&mc, nullptr, juce::JSON::parse (json)));
        tile->setSize (w, h);
        return dynamic_cast<T*> (tile->getCurrentFloatingPanel());
    }

    PanelController mc;
    std::unique_ptr<ModulatorSynthChain> chain;
    juce::OwnedArray<FloatingTile> tiles;
};

} // namespace taiv::test
