/*
 * Calls the Sampler script object by method name, as a script would, and compares both the results
 * and the state of the sampler behind it. The fixture makes a sampler with four groups and binds
 * the object to it. setActiveGroup() and setMultiGroupIndex() have no effect while round robin is
 * on, as it is in a new sampler, so tests that choose groups call enableRoundRobin (false) first.
 * The last test repeats the group calls on a registered audio thread and counts heap use.
 */
#include "tests/scripting/objects/ObjectsFixture.h"

#include "core/threads/KillStateHandler.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/ScriptingApiSampler.h"
#include "scripting/objects/ScriptingModuleHandles.h"
#include "tests/support/CountingAllocator.h"

#include <thread>

namespace taiv::test
{
namespace
{
using ScriptingApi::Sampler;

/** A sampler outside the tree with four round-robin groups, and a Sampler
    object on it owned by the interface script. */
struct SamplerObject : public ObjectsFixture
{
    SamplerObject()
    {
        runInit ("");
        sampler = std::make_unique<ModulatorSampler> (&mc, "S", 4);
        sampler->setInternalAttribute (ModulatorSampler::RRGroupAmount, 4.0f);
        object = new Sampler (processor, sampler.get());
    }

    // Finds the slot by name, then calls it with the argument count the method declares. A test
    // that passes a different number is reported by the second check, but the call still goes
    // ahead.
    juce::var call (const char* method, juce::Array<juce::var> args = {})
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (object->findFunction (method, slot, numArgs)) << method;
        EXPECT_EQ (numArgs, args.size()) << method;
        return object->callFunction (slot, args.begin(), numArgs);
    }

    std::unique_ptr<ModulatorSampler> sampler;
    // Declared after the sampler it points to, so it is released first when the fixture is
    // destroyed.
    juce::ReferenceCountedObjectPtr<Sampler> object;
};
} // namespace

TEST_F (SamplerObject, ConstantsAndAttributes)
{
    // A constant's value is the index of the attribute, the number that getAttribute() and
    // setAttribute() take.
    EXPECT_EQ ((int) object->getConstantValue (object->getConstantIndex ("Volume")), 8);
    EXPECT_EQ ((int) object->getConstantIndex ("ID"), -1);
    EXPECT_EQ ((int) call ("getAttributeIndex", { "RRGroupAmount" }), 7);
    EXPECT_EQ (call ("getAttributeId", { 14 }).toString(), "UseStaticMatrix");
    EXPECT_EQ ((int) call ("getNumAttributes"), 16);
    EXPECT_EQ ((double) call ("getAttribute", { 7 }), 4.0);

    // Attribute 14 and setUseStaticMatrix() drive the same switch: one turns it on, the other
    // turns it off.
    call ("setAttribute", { 14, 1.0 });
    EXPECT_TRUE (sampler->isUsingStaticMatrix());
    call ("setUseStaticMatrix", { false });
    EXPECT_FALSE (sampler->isUsingStaticMatrix());
}

TEST_F (SamplerObject, ActiveGroupOnlyWithoutRoundRobin)
{
    call ("setActiveGroup", { 3 });
    EXPECT_EQ ((int) call ("getActiveRRGroup"), 1) << "round robin is on in a new sampler";

    call ("enableRoundRobin", { false });
    call ("setActiveGroup", { 3 });
    EXPECT_EQ ((int) call ("getActiveRRGroup"), 3);
    call ("setActiveGroup", { 5 });
    EXPECT_EQ ((int) call ("getActiveRRGroup"), 3) << "above the group count";

    // No lower bound: such a group matches no sound.
    for (int group : { 0, -2 })
    {
        call ("setActiveGroup", { group });
        EXPECT_EQ ((int) call ("getActiveRRGroup"), group);
    }
}

TEST_F (SamplerObject, GroupVolumes)
{
    call ("enableRoundRobin", { false });
    call ("setActiveGroup", { 2 });
    // Group -1 means the active one, here 2. A volume of -6 dB is a gain of 10^(-6/20), about
    // 0.501.
    call ("setRRGroupVolume", { -1, -6 });
    EXPECT_NEAR (sampler->getGroupGainForCurrentGroup(), 0.501, 1e-3);

    call ("setRRGroupVolume", { 2, -100 });
    // At -100 dB the gain is exactly zero, so no tolerance is needed.
    EXPECT_EQ (sampler->getGroupGainForCurrentGroup(), 0.0f);

    // A group beyond the count stores nothing but still turns the gains on.
    sampler->setUseGroupGains (false);
    call ("setRRGroupVolume", { 9, 0 });
    EXPECT_TRUE (sampler->isUsingGroupGains());
    // Group 2 is still active and still has the zero gain set above, so the call for group 9
    // changed no stored gain.
    EXPECT_EQ (sampler->getGroupGainForCurrentGroup(), 0.0f);

    // A new group count starts every group at unity, with the gains off.
    call ("setAttribute", { 7, 3.0 });
    EXPECT_FALSE (sampler->isUsingGroupGains());
    EXPECT_EQ (sampler->getGroupGainForCurrentGroup(), 1.0f);
    call ("setActiveGroup", { 3 });
    EXPECT_EQ (sampler->getGroupGainForCurrentGroup(), 1.0f);
}

TEST_F (SamplerObject, MultiGroupIndexes)
{
    call ("setMultiGroupIndex", { 2, true });
    EXPECT_EQ (sampler->getNumActiveGroups(), 0) << "ignored while round robin is on";

    call ("enableRoundRobin", { false });
    call ("setMultiGroupIndex", { -1, true });
    // -1 switches all 256 flags, not just the four groups this sampler has.
    EXPECT_EQ (sampler->getNumActiveGroups(), 256);

    call ("setMultiGroupIndex", { -1, false });
    call ("setMultiGroupIndex", { 0, true });
    EXPECT_EQ (sampler->getNumActiveGroups(), 0) << "group 0 names no group";
    // Group numbers start at 1; this makes sure that 0 doesn't end up as the last group.
    EXPECT_FALSE (sampler->isGroupActive (256));

    call ("setMultiGroupIndex", { juce::Array<juce::var> { 1, 3 }, true });
    EXPECT_EQ (sampler->getNumActiveGroups(), 2);
    EXPECT_TRUE (sampler->isGroupActive (3));

    // Group 0 inside an array is ignored the same way.
    call ("setMultiGroupIndex", { juce::Array<juce::var> { 0, 2 }, true });
    // An array adds to the groups that are already on: 1 and 3 from before, plus 2, make three.
    EXPECT_EQ (sampler->getNumActiveGroups(), 3);
    EXPECT_FALSE (sampler->isGroupActive (256));
}

TEST_F (SamplerObject, RoundRobinMap)
{
    EXPECT_EQ ((int) call ("getRRGroupsForMessage", { 61, 100 }), 0) << "round robin on";
    call ("enableRoundRobin", { false });
    call ("refreshRRMap");
    EXPECT_EQ ((int) call ("getRRGroupsForMessage", { 61, 100 }), 0) << "no sounds";
    // A note above 127 or a negative velocity gives -1, which sets a bad query apart from the 0 of
    // a valid one that finds no sounds.
    EXPECT_EQ ((int) call ("getRRGroupsForMessage", { 128, 100 }), -1);
    EXPECT_EQ ((int) call ("getRRGroupsForMessage", { 60, -1 }), -1);
    EXPECT_FALSE ((bool) call ("isNoteNumberMapped", { 60 }));
    EXPECT_EQ ((int) call ("getNumSelectedSounds"), 0);
}

TEST_F (SamplerObject, UnboundObjectIsNeutral)
{
    // The two setters at the end have no result to compare; they need only leave the script
    // running.
    runInit ("Globals.n = Sampler.getNumSelectedSounds();\n"
             "Globals.index = Sampler.getAttributeIndex(\"Gain\");\n"
             "Globals.attribute = Sampler.getAttribute(0);\n"
             "Globals.group = Sampler.getActiveRRGroup();\n"
             "Sampler.setActiveGroup(2);\n"
             "Sampler.setMultiGroupIndex(-1, true);");

    EXPECT_EQ ((int) global ("n"), -1) << "the interface sits in a generator that is no sampler";
    EXPECT_EQ ((int) global ("index"), -1);
    EXPECT_TRUE (global ("attribute").isVoid());
    EXPECT_EQ ((int) global ("group"), 0);

    juce::ReferenceCountedObjectPtr<Sampler> gone (new Sampler (processor, sampler.get()));
    // The object was bound to a living sampler that is now deleted, and has to answer like one
    // that never had any.
    sampler = nullptr;
    EXPECT_EQ (gone->getNumSelectedSounds(), -1);
    EXPECT_FALSE (gone->isNoteNumberMapped (60));
}

TEST_F (SamplerObject, GeneratorHandleConvertsOnlySamplers)
{
    ScriptingObjects::ScriptingSynth onSampler (processor, sampler.get());
    auto converted = onSampler.asSampler();
    // The var in converted keeps the new object alive, so s may be used only as long as converted
    // exists.
    auto* s = dynamic_cast<Sampler*> (converted.getObject());
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->getSampler(), sampler.get());
}

TEST_F (SamplerObject, GroupCallsFromTheAudioThreadNeverAllocate)
{
    call ("enableRoundRobin", { false });
    // Starts at 1 so that the final check for 0 fails unless the thread has stored its own count.
    size_t heapCalls = 1;

    std::thread audio ([&]
    {
        mc.getKillStateHandler().registerAudioThread();
        int active = -1, volume = -1, multi = -1, lookup = -1, n = -1;
        // The slots are looked up before counting starts, so only the calls themselves are
        // measured. The argument counts go into n and aren't used.
        object->findFunction ("setActiveGroup", active, n);
        object->findFunction ("setRRGroupVolume", volume, n);
        object->findFunction ("setMultiGroupIndex", multi, n);
        object->findFunction ("getRRGroupsForMessage", lookup, n);
        // Shared by two calls: setActiveGroup() reads just the 2, setRRGroupVolume() reads the
        // group 2 and the volume -6.
        const juce::var groupArgs[] = { 2, -6 };
        const juce::var multiArgs[] = { 3, true };
        const juce::var noteArgs[] = { 60, 100 };

        ScopedAllocationCounter counter;

        for (int i = 0; i < 10; ++i)
        {
            object->callFunction (active, groupArgs, 1);
            object->callFunction (volume, groupArgs, 2);
            object->callFunction (multi, multiArgs, 2);
            // The result is released inside the loop, so freeing it falls within the count too.
            const auto v = object->callFunction (lookup, noteArgs, 2);
            juce::ignoreUnused (v);
        }

        // Read before unregistering, so that call isn't counted.
        heapCalls = counter.getNumHeapCalls();
        mc.getKillStateHandler().unregisterAudioThread();
    });

    // The results may be read only after the join, which makes the thread's writes visible here.
    audio.join();
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (sampler->getCurrentRRGroup(), 2);
    EXPECT_TRUE (sampler->isGroupActive (3));
}

} // namespace taiv::test
