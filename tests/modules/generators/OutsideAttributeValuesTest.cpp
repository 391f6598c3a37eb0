#include "GeneratorRig.h"

#include "modules/EffectProcessor.h"
#include "modules/ModuleCatalogue.h"

#include <cstdio>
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
            {
                EXPECT_NE (p.getAttribute (i), castOfNoNumber) << p.getType().toString() << " " << p.getAttributeId (i).toString();
            }
        }
    }
}
/** What a script, a host or a preset may hand a module as a float: beyond
    these the int range ends, so a cast of any of them to int is undefined. */
const float hostileValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                                -std::numeric_limits<float>::max(), 2147483648.0f, -2147483904.0f };

/** The same as stored numbers in a preset; 1e300 does not fit a float. */
const double hostileStoredValues[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(), 1.0e300, -1.0e300,
                                       2147483648.0, -2147483649.0 };

std::string describe (double v)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", v);
    return text;
}

/** Empty when a block of a steady signal through the effect stays finite. */
std::string renderEffect (MasterEffectProcessor& e)
{
    juce::AudioBuffer<float> b (2, 256);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), 0.5f, b.getNumSamples());
    juce::FloatVectorOperations::fill (b.getWritePointer (1), -0.25f, b.getNumSamples());
    e.renderAllChains (b, 0, b.getNumSamples());
    e.applyEffect (b, 0, b.getNumSamples());

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return "not finite at " + std::to_string (i);

    return {};
}

/** Calls f with a fresh prepared instance of each catalogue effect that renders
    a stereo block on its own, once per attribute index (-1: once in all), so
    that a fault shows where it starts. */
template <typename F> void forEachMasterEffect (RootController& mc, bool perAttribute, F&& f)
{
    for (auto& row : ModuleCatalogue::getEffects())
    {
        if (row.create == nullptr)
            continue;

        for (int attribute = perAttribute ? 0 : -1;; ++attribute)
        {
            ModuleCatalogue::CreationContext c;
            c.mainController = &mc;
            c.id = "fx";
            c.numVoices = 4;

            std::unique_ptr<Processor> p (row.create (c));
            auto* e = dynamic_cast<MasterEffectProcessor*> (p.get());

            if (e == nullptr || attribute >= e->getNumAttributes())
                break;

            e->prepareToPlay (44100.0, 256);
            f (*e, row.type.toString().toStdString(), attribute);

            if (! perAttribute)
                break;
        }
    }
}
/** Calls f with a root chain's generator factory and each row it builds. */
template <typename F> void forEachBuiltGenerator (F&& f)
{
    RootController mc;
    ModulatorSynthChain chain (&mc, "Root", 256);
    auto& factory = *chain.getFactoryType();

    for (int row = 0; row < factory.getTypeNames().size(); ++row)
        if (factory.isBuilt (row))
            f (factory, row);

    pumpMessages();
}
} // namespace

TEST (OutsideAttributeValues, EveryEffectRendersFiniteAfterHostileAttributes)
{
    RootController mc;

    forEachMasterEffect (mc, true, [] (MasterEffectProcessor& e, const std::string& type, int i)
    {
        {
            const auto original = e.getAttribute (i);
            const auto where = type + " " + e.getAttributeId (i).toString().toStdString();

            for (auto v : hostileValues)
            {
                e.setAttribute (i, v, juce::dontSendNotification);
                const auto result = renderEffect (e);

                // A value that is no number is ignored or replaced; a huge one may
                // overflow a gain, but a sane value afterwards sounds again.
                if (! std::isfinite (v))
                {
                    EXPECT_EQ (result, "") << where << " = " << describe (v);
                }

                e.setAttribute (i, original, juce::dontSendNotification);
                renderEffect (e);
                EXPECT_EQ (renderEffect (e), "") << where << " = " << describe (v) << ", then back to " << describe (original);
            }
        }
    });

    pumpMessages();
}

TEST (OutsideAttributeValues, EveryEffectRestoresHostileStoredNumbers)
{
    RootController mc;

    forEachMasterEffect (mc, false, [] (MasterEffectProcessor& e, const std::string& type, int)
    {
        const auto saved = e.exportAsValueTree();

        for (int i = 0; i < saved.getNumProperties(); ++i)
        {
            const auto id = saved.getPropertyName (i);

            if (! (saved[id].isDouble() || saved[id].isInt()))
                continue;

            for (auto v : hostileStoredValues)
            {
                const auto where = type + " stored " + id.toString().toStdString() + " = " + describe (v);
                auto state = saved.createCopy();
                state.setProperty (id, v, nullptr);
                e.restoreFromValueTree (state);
                const auto result = renderEffect (e);

                // A stored value that is no number takes a default; a huge one may
                // overflow what the effect computes, but the saved state restored
                // afterwards sounds again.
                if (! std::isfinite (v))
                {
                    EXPECT_EQ (result, "") << where;

                    for (int a = 0; a < e.getNumAttributes(); ++a)
                        EXPECT_TRUE (std::isfinite (e.getAttribute (a))) << where << ": " << e.getAttributeId (a).toString();
                }

                e.restoreFromValueTree (saved);
                renderEffect (e);
                EXPECT_EQ (renderEffect (e), "") << where << ", then the saved state";
            }

            e.restoreFromValueTree (saved);
        }
    });

    pumpMessages();
}

TEST (OutsideAttributeValues, EveryGeneratorRendersFiniteAfterHostileAttributes)
{
    forEachBuiltGenerator ([] (FactoryType& factory, int row)
    {
        GeneratorRig rig (factory.getTypeNames()[row].type);

        if (rig.synth == nullptr)
            return;

        rig.addFlatEnvelope();
        rig.noteOn (60);
        auto& s = *rig.synth;

        for (int i = 0; i < s.getNumAttributes(); ++i)
        {
            const auto original = s.getAttribute (i);
            const auto where = s.getType().toString().toStdString() + " " + s.getAttributeId (i).toString().toStdString();

            for (auto v : hostileValues)
            {
                s.setAttribute (i, v, juce::dontSendNotification);
                rig.renderBlock();
                s.setAttribute (i, original, juce::dontSendNotification);
                rig.renderBlock();
                const auto out = rig.renderBlock();

                for (int c = 0; c < out.getNumChannels(); ++c)
                    for (int n = 0; n < out.getNumSamples(); ++n)
                        if (! std::isfinite (out.getSample (c, n)))
                        {
                            ADD_FAILURE() << where << " = " << describe (v) << ", then back: not finite";
                            c = out.getNumChannels();
                            break;
                        }
            }
        }
    });
}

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
    forEachBuiltGenerator ([] (FactoryType& factory, int row)
    {
        std::unique_ptr<Processor> p (factory.createProcessor (row, "g"));

        if (p == nullptr)
            return;

        p->prepareToPlay (44100.0, 512);
        sweepAttributes (*p);
    });
}
