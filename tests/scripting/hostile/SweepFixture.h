#pragma once

#include "core/platform/Platform.h"
#include "scripting/engine/RootObject.h"
#include "tests/scripting/hostile/HostileSweep.h"
#include "tests/scripting/objects/ObjectsFixture.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/Watchdog.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace taiv::test::hostile
{

/** A home of its own for the process before the controller exists: methods
    that write settings, presets or files write them there. */
struct PrivateHome
{
    PrivateHome() { useAsHome (folder.getChildFile ("home")); }

    PrivateTempFolder folder { "taiv_hostile" };
};

/** The objects a script made in onInit, swept with hostile arguments. The
    script leaves them in `const var sweep = { Label: object, ... }`; each is
    also called by the interpreter with one argument too few and too many.
    Afterwards the engine must still compile a script and render a block. */
struct SweepFixture : public PrivateHome,
                      public ObjectsFixture
{
    SweepFixture()
    {
        // A file's show() opens no file browser.
        platform::setRevealFunction ([] (const juce::File&) {});
        mc.prepareAudio (44100.0, 512);
        synth->prepareToPlay (44100.0, 512);
    }

    ~SweepFixture() override
    {
        pumpMessages();
        platform::setRevealFunction ({});
    }

    juce::var evaluate (const juce::String& expression)
    {
        return processor->getScriptEngine()->evaluateWatchExpression (expression);
    }

    /** Compiles the script (which defines `sweep`), sweeps every object in it
        and its valid calls, and checks that the engine still works. */
    void sweepScript (const juce::String& setupCode, std::vector<Skip> skips, const std::function<void()>& afterEachMethod = {},
                      const std::vector<ValidCall>& validCalls = {})
    {
        runInit (setupCode + "\nconst var sweepFunction = function(a, b) { return a; };\n");

        if (::testing::Test::HasFatalFailure())
            return;

        auto objects = evaluate ("sweep");
        ASSERT_NE (objects.getDynamicObject(), nullptr) << "the script left no object `sweep`";

        std::vector<std::pair<juce::String, juce::var>> entries;

        for (auto& p : objects.getDynamicObject()->getProperties())
            entries.emplace_back (p.name.toString(), p.value);

        sweepObjects (entries, std::move (skips), [] (const juce::String& label) { return "sweep." + label; }, afterEachMethod,
                      validCalls);
    }

    /** The objects by label, reachable by scripts at scriptPath (label). */
    void sweepObjects (const std::vector<std::pair<juce::String, juce::var>>& entries, std::vector<Skip> skips,
                       const std::function<juce::String (const juce::String&)>& scriptPath,
                       const std::function<void()>& afterEachMethod = {}, const std::vector<ValidCall>& validCalls = {})
    {
        Sweep sweep (evaluate ("sweepFunction"), std::move (skips));
        sweep.afterMethod = [&afterEachMethod] (const juce::String&, const juce::String&)
        {
            if (afterEachMethod)
                afterEachMethod();

            pumpMessages();
        };

        for (auto& [label, value] : entries)
        {
            // Interface calls are only allowed while the interface is built.
            auto* content = processor->getScriptingContent();
            content->beginBuilding();

            auto* api = dynamic_cast<ApiClass*> (value.getObject());
            auto* d = value.getDynamicObject();
            const auto makeThis = [value = value] { return value; };

            if (api != nullptr)
            {
                listMethods (label, *api);
                sweep.sweepApiObject (label, *api);
                sweep.sweepArgumentCounts (label, scriptPath (label), *api,
                                           [this] (const juce::String& e) { return evaluate (e); });
            }
            else if (d != nullptr)
            {
                sweep.sweepDynamicObject (label, makeThis, *d);
            }
            else
            {
                ADD_FAILURE() << label << " is not a script object";
            }

            for (auto& c : validCalls)
            {
                if (c.object != label)
                    continue;

                const auto arguments = evaluate ("[" + c.arguments + "]");

                if (! arguments.isArray())
                    ADD_FAILURE() << c.object << "." << c.method << "(" << c.arguments << ") has no valid arguments";
                else if (api != nullptr)
                    sweep.sweepFromValidCall (label, *api, c.method, *arguments.getArray());
                else if (d != nullptr)
                    sweep.sweepFromValidCall (label, makeThis, *d, c.method, *arguments.getArray());
            }

            content->endBuilding();
        }

        std::printf ("[ sweep    ] %d methods, %d calls, %d skipped; slowest:\n%s\n", sweep.getNumMethods(), sweep.getNumCalls(),
                     sweep.getNumSkipped(), sweep.describeSlowestMethods (4).toRawUTF8());
        EXPECT_TRUE (sweep.getEscapes().isEmpty()) << sweep.getEscapes().joinIntoString ("\n");
        expectEngineStillWorks();
    }

    /** TAIV_SWEEP_LIST=1 prints each object's methods (for the skip list). */
    static void listMethods (const juce::String& label, const ApiClass& o)
    {
        if (std::getenv ("TAIV_SWEEP_LIST") == nullptr)
            return;

        for (int n = 0; n <= ApiClass::MaxArguments; ++n)
            if (auto names = ApiFixture::functionNames (o, n); names.isNotEmpty())
                std::printf ("%s/%d: %s\n", label.toRawUTF8(), n, names.toRawUTF8());
    }

    /** Blocks of a host's audio thread, the first with a note; the last block. */
    juce::AudioBuffer<float> renderBlocks (int numBlocks)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        std::thread audio ([&]
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 256);

            for (int i = 0; i < numBlocks; ++i)
            {
                buffer.clear();
                mc.processBlockCommon (buffer, midi);
                midi.clear();
            }

            mc.getKillStateHandler().unregisterAudioThread();
        });

        audio.join();
        return buffer;
    }

    /** A fresh compile succeeds and a block with a note renders finite
        samples. A host renders all along: calls may have left the audio
        suspended or running, and a compile then waits for its blocks. */
    void expectEngineStillWorks()
    {
        pumpMessages();

        std::atomic<bool> hostRuns { true };
        std::thread host ([&]
        {
            juce::AudioBuffer<float> b (2, 512);
            juce::MidiBuffer midi;

            while (hostRuns.load())
            {
                b.clear();
                mc.processBlockCommon (b, midi);
                std::this_thread::yield();
            }

            mc.getKillStateHandler().unregisterAudioThread();
        });

        setCallback (JMP::onInit, "const var afterSweep = Content.addKnob(\"AfterSweep\", 0, 0);");
        std::atomic<bool> done { false };
        juce::String error ("the compile never finished");

        processor->compileScript ([&] (const Result& result)
        {
            error = result.r.getErrorMessage();
            done.store (true);
        });

        {
            const taiv::test::Watchdog watchdog ("the compile after the sweep", 120);

            while (! done.load())
            {
                pumpMessages();
                std::this_thread::yield();
            }
        }

        hostRuns.store (false);
        host.join();
        EXPECT_TRUE (done.load() && error.isEmpty()) << error;

        const auto buffer = renderBlocks (4);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "channel " << c << ", sample " << i;
    }
};

} // namespace taiv::test::hostile
