#pragma once

#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "modules/EffectProcessorChain.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"
#include "tests/scripting/api/ApiFixture.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/Watchdog.h"

#include <thread>

namespace taiv::test
{

/** A master effect with seven plain attributes "A" .. "G" that records what it is told. */
struct SevenAttributeEffect : public MasterEffectProcessor
{
    SevenAttributeEffect (MainController* mc, const juce::String& id) : MasterEffectProcessor (mc, id)
    {
        for (auto* name : { "A", "B", "C", "D", "E", "F", "G" })
            parameterNames.add (name);
    }

    juce::Identifier getType() const override { return "SevenAttributes"; }
    bool hasTail() const override { return false; }
    void applyEffect (juce::AudioBuffer<float>&, int, int) override {}

    float getAttribute (int index) const override { return juce::isPositiveAndBelow (index, 7) ? values[(size_t) index] : 0.0f; }

    void setInternalAttribute (int index, float value) override
    {
        lastIndex = index;
        lastValue = value;
        lastThread = juce::Thread::getCurrentThreadId();

        if (juce::isPositiveAndBelow (index, 7))
            values[(size_t) index] = value;
    }

    juce::ValueTree exportAsValueTree() const override
    {
        auto v = MasterEffectProcessor::exportAsValueTree();
        v.setProperty ("A", values[0], nullptr);
        return v;
    }

    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        MasterEffectProcessor::restoreFromValueTree (v);
        values[0] = (float) v.getProperty ("A", 0.0f);
        idDuringRestore = getId();
        restoredUnderAudioLock = LockHelpers::ownsLockOfType (getMainController(), LockHelpers::Type::AudioLock);
        killStateInRestore = (int) getMainController()->getKillStateHandler().getState();
        ++numRestores;
    }

    std::array<float, 7> values {};
    int lastIndex = -1;
    float lastValue = 0.0f;
    juce::Thread::ThreadID lastThread = nullptr;
    juce::String idDuringRestore;
    bool restoredUnderAudioLock = false;
    int killStateInRestore = -1;
    int numRestores = 0;
};

/** The interface processor of ApiFixture with a seven-attribute effect and a
    script effect "CompFX" in the generator's effect chain. */
struct ObjectsFixture : public ApiFixture
{
    ObjectsFixture()
    {
        JavascriptMasterEffect::registerModuleCreator();
        seven = new SevenAttributeEffect (&mc, "Seven");
        synth->getEffectChain().getHandler()->add (seven, nullptr);
    }

    /** A script effect whose network's root has these macro parameters (0..1). */
    JavascriptMasterEffect* addScriptFx (const juce::String& id, const juce::StringArray& rootParameters)
    {
        namespace ids = scriptnode::NetworkTreeIds;

        auto* fx = new JavascriptMasterEffect (&mc, id);
        synth->getEffectChain().getHandler()->add (fx, nullptr);

        fx->getSnippet (JavascriptMasterEffect::onInit)->replaceContentWithoutUndo ("Engine.createDspNetwork(\"fx\");");
        JavascriptProcessor::SnippetResult r { juce::Result::fail ("not completed"), -1 };
        fx->compileScript ([&r] (const JavascriptProcessor::SnippetResult& result) { r = result; });
        pumpMessages();
        EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();

        auto* n = fx->getActiveNetwork();

        if (n == nullptr)
            return fx;

        for (auto& name : rootParameters)
        {
            juce::ValueTree p (ids::Parameter);
            p.setProperty (ids::ID, name, nullptr);
            p.setProperty (ids::MinValue, 0.0, nullptr);
            p.setProperty (ids::MaxValue, 1.0, nullptr);
            p.setProperty (ids::Value, 0.5, nullptr);
            n->getRootNode()->getValueTree().getOrCreateChildWithName (ids::Parameters, nullptr).addChild (p, -1, nullptr);
        }

        fx->prepareToPlay (44100.0, 512);
        return fx;
    }

    ~ObjectsFixture() override { DrivenClock::sleepsHeld.store (false); }

    /** The kill state reads the driven clock, and a thread that waits for
        the voices sleeps only through the time the test gives it: each block
        the test plays is one host block of 512 samples at 44.1 kHz, so a host
        driven by hand misses none of its blocks however slowly the test's
        thread runs, and one that stops misses them only once the test moves
        the clock on. */
    void holdTheClock()
    {
        auto& ksh = mc.getKillStateHandler();
        ksh.setLongestHostBlock (heldBlockSamples, heldSampleRate);
        ksh.setClock (DrivenClock::read, DrivenClock::heldSleep);
        DrivenClock::sleepsHeld.store (true);
        clockHeld = true;
    }

    static constexpr int heldBlockSamples = 512;
    static constexpr double heldSampleRate = 44100.0;
    static constexpr double heldBlockSeconds = heldBlockSamples / heldSampleRate;

    /** Blocks of a stand-in audio thread, which stops being one afterwards:
        the kill-state handler's audio side, driven by hand. */
    void stepAudio (int numBlocks)
    {
        std::thread audio ([this, numBlocks]
        {
            auto& ksh = mc.getKillStateHandler();

            for (int i = 0; i < numBlocks; ++i)
                playABlock();

            ksh.unregisterAudioThread();
        });

        audio.join();
    }

    /** One block of the host on the calling thread. On the held clock it
        also counts as a call of the host where it renders, as the audio road
        notes it, and lasts a block. */
    void playABlock()
    {
        auto& ksh = mc.getKillStateHandler();
        ksh.stepAudioBlock();

        if (! clockHeld)
            return;

        // A suspended block was noted by its step.
        if (ksh.getState() != MainControllerBase::KillStateHandler::Suspended)
            ksh.noteBlockRendered();

        DrivenClock::advance (heldBlockSeconds);
    }

    /** Blocks until the audio runs again after a suspension (a fixture torn
        down with its audio suspended leaves its script processor behind). */
    void resumeAudio()
    {
        // The loading thread hands a call's ticket back only after the call
        // has returned, which a slow machine may not have reached yet.
        while (mc.getKillStateHandler().getNumTickets() > 0)
            std::this_thread::yield();

        for (int i = 0; i < 4 && mc.getKillStateHandler().getState() != MainControllerBase::KillStateHandler::Running; ++i)
            stepAudio (1);

        EXPECT_EQ (mc.getKillStateHandler().getState(), MainControllerBase::KillStateHandler::Running);
    }

    /** Returns once the loading thread sleeps in its wait for the voices
        on the held clock, or has ended the wait. */
    void waitForTheLoadingThreadToSleep()
    {
        while (DrivenClock::sleeping.load() == 0 && mc.getKillStateHandler().getNumTickets() > 0)
            std::this_thread::yield();
    }

    /** Returns once every call queued for the loading thread before it has
        run (the marker is queued for a module that lives meanwhile). */
    void drainLoadingThread (Processor* liveModule)
    {
        juce::WaitableEvent done;
        mc.deferToLoadingThread (liveModule, [&done] (Processor*)
        {
            done.signal();
            return SafeFunctionCall::Done;
        });

        const Watchdog watchdog ("the loading thread's call", 60);
        ASSERT_TRUE (done.wait (-1));
    }

    /** A handle the last onInit left in Globals under that name. */
    template <typename T>
    T* globalObject (const char* name) const { return dynamic_cast<T*> (global (name).getObject()); }

    scriptnode::test::ScopedTestFactories factories;
    SevenAttributeEffect* seven = nullptr;
    bool clockHeld = false;
};

} // namespace taiv::test
