#include "GeneratorRig.h"

#include "modules/ModuleCatalogue.h"

#include <limits>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** A cast of a NaN or an infinity to int gives this on x86; a module that reads
    it back has cast an outside number without checking it. */
constexpr float castOfNoNumber = -2147483648.0f;

const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };

void sweepAttributes (Processor& p)
{
    for (int i = 0; i < p.getNumAttributes(); ++i)
    {
        for (auto v : badValues)
        {
            p.setAttribute (i, v, juce::dontSendNotification);

            if (! std::isfinite (v))
                EXPECT_NE (p.getAttribute (i), castOfNoNumber) << p.getType().toString() << " " << p.getAttributeId (i).toString();
        }
    }
}
} // namespace

TEST (OutsideAttributeValues, EveryCatalogueModuleChecksItsNumbers)
{
    RootController mc;

    for (auto* list : { &ModuleCatalogue::getMidiProcessors(), &ModuleCatalogue::getHardcodedScripts(),
                        &ModuleCatalogue::getVoiceStartModulators(), &ModuleCatalogue::getTimeVariantModulators(),
                        &ModuleCatalogue::getEnvelopeModulators(), &ModuleCatalogue::getEffects() })
    {
        for (auto& row : *list)
        {
            if (row.create == nullptr)
                continue;

            ModuleCatalogue::CreationContext c;
            c.mainController = &mc;
            c.id = "m";
            c.numVoices = 4;

            std::unique_ptr<Processor> p (row.create (c));
            ASSERT_NE (p, nullptr) << row.type.toString();
            p->prepareToPlay (44100.0, 512);
            sweepAttributes (*p);
        }
    }

    pumpMessages();
}

TEST (OutsideAttributeValues, EveryGeneratorChecksItsNumbers)
{
    RootController mc;
    ModulatorSynthChain chain (&mc, "Root", 256);
    auto& factory = *chain.getFactoryType();

    for (int row = 0; row < factory.getTypeNames().size(); ++row)
    {
        if (! factory.isBuilt (row))
            continue;

        std::unique_ptr<Processor> p (factory.createProcessor (row, "g"));

        if (p == nullptr)
            continue;

        p->prepareToPlay (44100.0, 512);
        sweepAttributes (*p);
    }

    pumpMessages();
}
