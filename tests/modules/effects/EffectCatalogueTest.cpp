/*
 * Looks up each listed type id in the module catalogue, builds the module through its entry and
 * compares the type, name and description of the result with that entry.
 */
#include "controller/MainController.h"
#include "modules/ModuleCatalogue.h"
#include "modules/Processor.h"

#include <gtest/gtest.h>

#include <memory>

using namespace taiv;

TEST (EffectCatalogue, BuildsEachEffectOfThisGroupByItsTypeId)
{
    MainController mc;

    for (auto* type : { "Dynamics", "Saturator", "ShapeFX", "PolyshapeFX", "SimpleGain", "Delay", "Limiter", "Degrade", "Convolution" })
    {
        const auto* entry = ModuleCatalogue::findEntry (type);
        // The ASSERT checks end the test at once, because the next lines use the pointer.
        ASSERT_NE (entry, nullptr) << type;
        ASSERT_NE (entry->create, nullptr) << type;

        ModuleCatalogue::CreationContext c;
        c.mainController = &mc;
        c.id = "fx";
        c.numVoices = 8;

        std::unique_ptr<Processor> p (entry->create (c));
        ASSERT_NE (p, nullptr) << type;
        EXPECT_EQ (p->getType().toString(), juce::String (type));
        EXPECT_EQ (p->getName(), entry->name) << type;
        EXPECT_EQ (p->getDescription(), entry->description) << type;
    }
}
