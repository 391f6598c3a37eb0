/*
 * Checks a factory that joins the voice start, time variant and envelope modulator factories into
 * one list. Indexes and menu ids run on across the three parts. A constrainer narrows what is
 * offered but leaves the full list and its positions alone. The two constrainers below refuse
 * everything or let only script modulators through.
 */
#include "modules/ModulatorChainFactoryType.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{
struct RefuseAll : public FactoryType::Constrainer
{
    juce::String getDescription() const override { return "nothing"; }
    bool allowType (const juce::Identifier&) override { return false; }
};

// Can report its own deletion through a flag, which must outlive it; without a flag it stays
// quiet.
struct OnlyScripts : public FactoryType::Constrainer
{
    explicit OnlyScripts (bool* deletedFlag = nullptr) : deleted (deletedFlag) {}
    ~OnlyScripts() override
    {
        if (deleted != nullptr)
            *deleted = true;
    }

    juce::String getDescription() const override { return "script modulators only"; }
    bool allowType (const juce::Identifier& t) override
    {
        // Both ends are needed: ScriptnodeVoiceKiller fails the second test and
        // GlobalVoiceStartModulator the first.
        return t.toString().startsWith ("Script") && t.toString().endsWith ("Modulator");
    }

    bool* deleted;
};

// Keeps the order of the entries, so comparisons check the order as well.
juce::StringArray typesOf (const juce::Array<FactoryType::ProcessorEntry>& entries)
{
    juce::StringArray s;

    for (auto& e : entries)
        s.add (e.type.toString());

    return s;
}
} // namespace

TEST (ModulatorChainFactoryType, JoinedListOfTheThreeKinds)
{
    ModulatorChainFactoryType f (256, 0, nullptr);

    const auto expected = juce::StringArray::fromTokens (
        "Constant Velocity KeyNumber Random GlobalVoiceStartModulator GlobalStaticTimeVariantModulator "
        "ArrayModulator ScriptVoiceStartModulator LFO MidiController PitchWheel MacroModulator "
        "GlobalTimeVariantModulator ScriptTimeVariantModulator SimpleEnvelope AHDSR TableEnvelope "
        "ScriptEnvelopeModulator MPEModulator ScriptnodeVoiceKiller", " ", "");

    EXPECT_EQ (typesOf (f.getTypeNames()), expected);
    // The sizes add up, so joining neither loses nor repeats an entry.
    EXPECT_EQ (f.getTypeNames().size(), f.getVoiceStartFactory().getAllowedTypes().size()
                                            + f.getTimeVariantFactory().getAllowedTypes().size()
                                            + f.getEnvelopeFactory().getAllowedTypes().size());
    EXPECT_EQ (f.getTypeNames()[1].name, "Velocity Modulator");
    // The index counts through the joined list from 0, so the ninth type is 8.
    EXPECT_EQ (f.getProcessorTypeIndex ("LFO"), 8);
    EXPECT_EQ (f.getProcessorTypeIndex ("Sine"), -1);
    EXPECT_EQ (f.getVoiceStartFactory().numVoices, 256);
    EXPECT_EQ (f.getTimeVariantFactory().mode, 0);
}

TEST (ModulatorChainFactoryType, OwnerIsHeldWeakly)
{
    // The owner, or its absence, is passed on to all three inner factories.
    ModulatorChainFactoryType unowned (1, 0, nullptr);
    EXPECT_EQ (unowned.getOwner(), nullptr);
    EXPECT_EQ (unowned.getVoiceStartFactory().getOwner(), nullptr);
    EXPECT_EQ (unowned.getTimeVariantFactory().getOwner(), nullptr);
    EXPECT_EQ (unowned.getEnvelopeFactory().getOwner(), nullptr);

    auto owner = std::make_unique<Processor> (nullptr);
    ModulatorChainFactoryType owned (1, 0, owner.get());
    EXPECT_EQ (owned.getOwner(), owner.get());
    EXPECT_EQ (owned.getEnvelopeFactory().getOwner(), owner.get());

    owner.reset();
    // Once the owner is deleted the factory returns nullptr and not a stale pointer.
    EXPECT_EQ (owned.getOwner(), nullptr);
}

TEST (ModulatorChainFactoryType, ConstrainerLimitsWhatIsOfferedButNotTheList)
{
    ModulatorChainFactoryType f (1, 0, nullptr);
    f.setConstrainer (new RefuseAll());

    // The full list ignores the constrainer, so a type's position doesn't depend on what is
    // allowed.
    EXPECT_EQ (f.getTypeNames().size(), 20);
    EXPECT_TRUE (f.getAllowedTypes().isEmpty());
    EXPECT_EQ (f.getNumProcessors(), 0);
    EXPECT_TRUE (f.getVoiceStartFactory().getAllowedTypes().isEmpty());
    EXPECT_EQ (f.getProcessorTypeIndex ("AHDSR"), 15); // still found by position

    juce::PopupMenu menu;
    // Returns the next free id, which is still the first one when nothing was added.
    EXPECT_EQ (f.fillPopupMenu (menu, 5), 5);

    juce::StringArray titles;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        titles.add (it.getItem().text);
        // Stops the test here, because the next line reads through this pointer.
        ASSERT_NE (it.getItem().subMenu, nullptr);
        EXPECT_EQ (it.getItem().subMenu->getNumItems(), 0);
        EXPECT_TRUE (it.getItem().isEnabled);
    }

    EXPECT_EQ (titles, juce::StringArray ({ "VoiceStart", "TimeVariant", "Envelopes" }));
}

TEST (ModulatorChainFactoryType, MenuIdsRunOnAcrossTheSubMenus)
{
    ModulatorChainFactoryType f (1, 0, nullptr);
    f.setConstrainer (new OnlyScripts());

    juce::PopupMenu menu;
    // Three types pass and take 10, 11 and 12, so 13 is the next free id.
    EXPECT_EQ (f.fillPopupMenu (menu, 10), 13);

    juce::Array<int> ids;

    // Walks into the sub menus too and skips the entries that merely open one.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().subMenu == nullptr)
            ids.add (it.getItem().itemID);

    EXPECT_EQ (ids, juce::Array<int> ({ 10, 11, 12 }));
    EXPECT_EQ (typesOf (f.getAllowedTypes()),
               juce::StringArray ({ "ScriptVoiceStartModulator", "ScriptTimeVariantModulator", "ScriptEnvelopeModulator" }));
}

TEST (ModulatorChainFactoryType, OwnedConstrainerStaysAliveUntilReplaced)
{
    // Declared outside the block, so the flag and the unowned constrainer outlive the factory.
    bool deleted = false;
    OnlyScripts unowned;

    {
        ModulatorChainFactoryType f (1, 0, nullptr);
        f.setConstrainer (new OnlyScripts (&deleted), true);
        // Passing false leaves ownership with the test, as a local object requires. The owned
        // constrainer is not deleted by this switch; it goes with the factory at the end of the
        // block.
        f.setConstrainer (&unowned, false);
        EXPECT_FALSE (deleted);
        EXPECT_EQ (f.getConstrainer(), &unowned);
    }

    EXPECT_TRUE (deleted);
}

TEST (ModulatorChainFactoryType, CreationOutsideTheListGivesNothing)
{
    ModulatorChainFactoryType f (1, 0, nullptr);

    // Valid positions are 0 to 19, so 20 is the first one past the end.
    for (int index : { -1, 20, 1000 })
        EXPECT_EQ (f.createProcessor (index, "x"), nullptr) << index;

    // An unknown name ends the same way as a bad index.
    EXPECT_EQ (FactoryType::createProcessorOfType (f, "NoSuchType", "x"), nullptr);
}
