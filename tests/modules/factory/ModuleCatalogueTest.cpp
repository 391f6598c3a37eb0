/*
 * Checks the tables that say which modules exist, the factories that list and create them, and the
 * constrainers that narrow a chain's choice. A row carries a type id, a display name and a
 * description, and lookups go by type id, which the tests keep apart from the name. Factories get
 * no owner where a test just lists types, and a bare one where it tries creation. The numbers
 * depend on each other: the catalogue's list sizes give the totals from which the constrainer
 * tests subtract, so adding a row can mean changing several of them.
 */
#include "modules/Constrainers.h"
#include "modules/EffectProcessorChainFactoryType.h"
#include "modules/MidiProcessorFactoryType.h"
#include "modules/ModulatorChainFactoryType.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{
// Adds nothing but a type to the base and hands it a null controller, so it serves as a factory's
// parent and not for work that needs a controller.
struct Owner : public Processor
{
    Owner() : Processor (nullptr, "Owner", 1) {}
    juce::Identifier getType() const override { return "Owner"; }
};

// Keeps the order of the rows, so one comparison with an expected list catches a missing, extra or
// moved type.
juce::StringArray catalogueTypesOf (const juce::Array<FactoryType::ProcessorEntry>& entries)
{
    juce::StringArray s;

    for (auto& e : entries)
        s.add (e.type.toString());

    return s;
}
} // namespace

TEST (ModuleCatalogue, EffectList)
{
    EffectProcessorChainFactoryType f (16, nullptr);

    // Asserted rather than expected, because the row lookups below assume a full list whose last
    // index is 26.
    ASSERT_EQ (f.getTypeNames().size(), 27);
    EXPECT_EQ (f.getProcessorTypeIndex ("PolyphonicFilter"), 0);
    EXPECT_EQ (f.getProcessorTypeIndex ("Dynamics"), 20);
    EXPECT_EQ (f.getProcessorTypeIndex ("MidiMetronome"), 26);
    // "HardcodedMasterFX" is the display name of row 24 and finds nothing here; the type id,
    // written with spaces, finds the row.
    EXPECT_EQ (f.getProcessorTypeIndex ("HardcodedMasterFX"), -1);
    EXPECT_EQ (f.getProcessorTypeIndex ("Hardcoded Master FX"), 24);
    EXPECT_EQ (f.getTypeNames()[24].name, "HardcodedMasterFX");
    EXPECT_EQ (f.getTypeNames()[3].name, "Parametriq EQ");
    EXPECT_EQ (f.numVoices, 16);
}

TEST (ModuleCatalogue, MidiProcessorListAndMenu)
{
    Owner owner;
    MidiProcessorFactoryType f (&owner);

    EXPECT_EQ (catalogueTypesOf (f.getTypeNames()),
               juce::StringArray::fromTokens ("ScriptProcessor Transposer MidiPlayer LegatoWithRetrigger CCSwapper "
                                              "ReleaseTrigger CC2Note ChannelFilter ChannelSetter MidiMuter Arpeggiator", " ", ""));
    EXPECT_EQ (f.getProcessorTypeIndex ("Arpeggiator"), 10);
    // The factory's own three types come first and these eight follow, which makes 11 in total and
    // puts the last, Arpeggiator, at index 10.
    EXPECT_EQ (f.getHardcodedScriptFactory().getTypeNames().size(), 8);

    juce::PopupMenu menu;
    // The result is the first id after the menu's own: 100 plus 11 types gives 111.
    EXPECT_EQ (f.fillPopupMenu (menu, 100), 111);

    juce::PopupMenu::MenuItemIterator it (menu);
    juce::StringArray texts;
    // Borrowed from the menu's item, so it is valid only while menu exists.
    const juce::PopupMenu* sub = nullptr;

    while (it.next())
    {
        texts.add (it.getItem().text);

        if (it.getItem().subMenu != nullptr)
            sub = it.getItem().subMenu.get();
    }

    // The iterator does not enter submenus by default, so the eight scripts appear as the single
    // entry "Hardcoded Scripts".
    EXPECT_EQ (texts, juce::StringArray ({ "Script Processor", "Transposer", "MIDI Player", "Hardcoded Scripts" }));
    ASSERT_NE (sub, nullptr);

    juce::PopupMenu::MenuItemIterator subIt (*sub);
    ASSERT_TRUE (subIt.next());
    // Ids run on from the top level into the submenu: 100 to 102 are the three direct items, so
    // the first script gets 103.
    EXPECT_EQ (subIt.getItem().itemID, 103);
    EXPECT_EQ (subIt.getItem().text, "Legato with Retrigger");
}

TEST (ModuleCatalogue, NothingIsCreatedOutOfRangeOrUnbuilt)
{
    Owner owner;
    EffectProcessorChainFactoryType fx (1, &owner);
    MidiProcessorFactoryType midi (&owner);
    ModulatorChainFactoryType mod (1, 0, &owner);

    // The casts give the braced list a single element type, which the differing factory classes
    // would not yield by themselves.
    for (FactoryType* f : { (FactoryType*) &fx, (FactoryType*) &midi, (FactoryType*) &mod,
                            (FactoryType*) &mod.getVoiceStartFactory(), (FactoryType*) &mod.getEnvelopeFactory(),
                            (FactoryType*) &mod.getTimeVariantFactory() })
    {
        const auto n = f->getTypeNames().size();
        EXPECT_EQ (f->createProcessor (-1, "x"), nullptr);
        // n is one past the last row, the closest index above the range that must fail.
        EXPECT_EQ (f->createProcessor (n, "x"), nullptr);

        for (int i = 0; i < n; ++i)
        {
            // Rows whose module is built are covered by that module's tests.
            const auto type = f->getTypeNames()[i].type;

            if (f->isBuilt (i))
                continue;

            // Creation by type yields null without a reason; checkCanCreate is where the reason
            // comes from, so both are checked for the same row.
            EXPECT_EQ (createProcessorOfType (*f, type, "x"), nullptr);
            EXPECT_EQ (f->checkCanCreate (type).getErrorMessage(),
                       "The module type \"" + type.toString() + "\" is not available in this version");
        }

        EXPECT_EQ (f->checkCanCreate ("Sine").getErrorMessage(), "Unknown module type \"Sine\"");
    }
}

TEST (ModuleCatalogue, UnownedFactorySaysSo)
{
    // Reports every row as built, so that reason for refusal is ruled out and the null owner is
    // what the message has to name.
    struct AllBuilt : public EffectProcessorChainFactoryType
    {
        using EffectProcessorChainFactoryType::EffectProcessorChainFactoryType;
        bool isBuilt (int) const override { return true; }
    };

    AllBuilt f (1, nullptr);
    EXPECT_EQ (f.checkCanCreate ("Delay").getErrorMessage(),
               "The module type \"Delay\" cannot be created: the chain has no owner");
}

TEST (ModuleCatalogue, DescriptionsAndRows)
{
    auto* e = ModuleCatalogue::findEntry ("ShapeFX");
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->name, "Shape FX");
    EXPECT_EQ (e->description, "A general purpose waveshaper effect. ");
    EXPECT_EQ (ModuleCatalogue::findEntry ("Hardcoded Master FX")->description,
               "A master effect wrapper around a compiled DSP network");
    EXPECT_EQ (ModuleCatalogue::findEntry ("Sine"), nullptr);

    for (auto* list : { &ModuleCatalogue::getMidiProcessors(), &ModuleCatalogue::getHardcodedScripts(),
                        &ModuleCatalogue::getVoiceStartModulators(), &ModuleCatalogue::getTimeVariantModulators(),
                        &ModuleCatalogue::getEnvelopeModulators(), &ModuleCatalogue::getEffects() })
    {
        for (auto& row : *list)
        {
            EXPECT_TRUE (row.name.isNotEmpty()) << row.type.toString();
            EXPECT_TRUE (row.description.isNotEmpty()) << row.type.toString();
            // Compares addresses, not ids: if two rows shared a type, even in different lists, the
            // lookup could return just one of them and the other would fail here.
            EXPECT_EQ (ModuleCatalogue::findEntry (row.type), &row) << "type ids are unique: " << row.type.toString();
        }
    }

    EXPECT_EQ (ModuleCatalogue::getVoiceStartModulators().size(), 8);
    EXPECT_EQ (ModuleCatalogue::getTimeVariantModulators().size(), 6);
    EXPECT_EQ (ModuleCatalogue::getEnvelopeModulators().size(), 6);
    EXPECT_EQ (ModuleCatalogue::getHardcodedScripts().size(), 8);
    EXPECT_EQ (ModuleCatalogue::getMidiProcessors().size(), 3);
}

//==============================================================================
TEST (Constrainers, RulesAndDescriptions)
{
    struct Case
    {
        // A function rather than an object, since the constrainers are of different classes and
        // the loop takes ownership of a fresh one per case.
        std::function<FactoryType::Constrainer*()> make;
        const char* description;
        juce::StringArray refused, allowed;
    };

    // The allowed columns include near misses such as "Global" and "global", so a rule that
    // matches too loosely fails. The first two rules share a description, which is why the failure
    // messages also print the type.
    const Case cases[] = {
        { [] { return new NoGlobalEnvelopeConstrainer(); }, "No global modulators",
          { "GlobalEnvelopeModulator" }, { "GlobalVoiceStartModulator", "LFO", "Global" } },
        { [] { return new NoGlobalsConstrainer(); }, "No global modulators",
          { "GlobalVoiceStartModulator", "GlobalStaticTimeVariantModulator", "GlobalTimeVariantModulator" }, { "LFO", "global" } },
        { [] { return new NoMidiInputConstrainer(); }, "No voice modulators",
          { "HarmonicFilter", "StereoFX", "PolyshapeFX", "AHDSR", "ScriptnodeVoiceKiller", "Constant", "ScriptVoiceStartModulator" },
          { "LFO", "PolyphonicFilter", "SimpleGain" } },
        { [] { return new SynthGroupConstrainer(); }, "No container modules",
          { "SynthChain", "GlobalModulatorContainer", "SynthGroup" }, { "SineSynth" } },
        { [] { return new SlotFXConstrainer(); }, "No poly FX",
          { "PolyphonicFilter", "PolyshapeFX", "HarmonicFilter", "HarmonicFilterMono", "StereoFX", "RouteFX", "SlotFX",
            "PolyScriptFX", "HardcodedPolyphonicFX" },
          { "Delay", "ScriptFX", "Hardcoded Master FX" } },
    };

    for (auto& c : cases)
    {
        std::unique_ptr<FactoryType::Constrainer> constrainer (c.make());
        EXPECT_EQ (constrainer->getDescription(), c.description);

        for (auto& t : c.refused)
            EXPECT_FALSE (constrainer->allowType (t)) << c.description << ": " << t;

        for (auto& t : c.allowed)
            EXPECT_TRUE (constrainer->allowType (t)) << c.description << ": " << t;
    }
}

TEST (Constrainers, OnTheirChains)
{
    ModulatorChainFactoryType pitch (1, 1, nullptr);
    pitch.setConstrainer (new NoGlobalEnvelopeConstrainer());
    // The catalogue's modulator lists hold 8 + 6 + 6 = 20 rows, so this rule removes nothing here.
    // NoGlobalsConstrainer below takes out its three Global types and leaves 17.
    EXPECT_EQ (pitch.getAllowedTypes().size(), 20);

    ModulatorChainFactoryType global (1, 0, nullptr);
    global.setConstrainer (new NoGlobalsConstrainer());
    EXPECT_EQ (global.getAllowedTypes().size(), 17);
    EXPECT_FALSE (catalogueTypesOf (global.getAllowedTypes()).contains ("GlobalTimeVariantModulator"));

    ModulatorChainFactoryType gain (1, 0, nullptr);
    gain.setConstrainer (new NoMidiInputConstrainer());
    // What remains is as many types as the time variant list has rows, six; voice start modulators
    // and envelopes are gone.
    EXPECT_EQ (catalogueTypesOf (gain.getAllowedTypes()),
               juce::StringArray::fromTokens ("LFO MidiController PitchWheel MacroModulator "
                                              "GlobalTimeVariantModulator ScriptTimeVariantModulator", " ", ""));

    EffectProcessorChainFactoryType slot (128, nullptr);
    slot.setConstrainer (new SlotFXConstrainer());
    // Counts what the constrainer lets through: 27 effects less the 9 refused types. The 18 on the
    // next line is a row index and equals this count by coincidence.
    EXPECT_EQ (slot.getNumProcessors(), 18);
    EXPECT_EQ (slot.getProcessorTypeIndex ("SlotFX"), 18); // the list itself is unchanged
}
