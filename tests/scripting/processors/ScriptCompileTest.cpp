/*
 * Checks how a script processor keeps the texts of its callbacks, compiles them and runs them. The
 * tests on a lone SnippetDocument cover the text: when it counts as code, when a code document is
 * made for it, and how a queued text takes over on the message thread. The others set callback
 * texts on a processor, compile, and read the outcome from the result and from Globals, which the
 * scripts write. One test keeps a fake audio thread running, so its compile moves to the script
 * thread and the completion has to be awaited by pumping messages.
 */
#include "tests/core/threads/ThreadTestHelpers.h"
#include "tests/scripting/processors/ScriptProcessorFixture.h"

#include <thread>

namespace taiv::test
{
namespace
{

using SD = JavascriptProcessor::SnippetDocument;

TEST_F (ScriptProcessorFixture, TheSixCallbacksHaveTheirNamesParametersAndEmptyBodies)
{
    struct Case
    {
        int index;
        const char* name;
        const char* emptyText;
    };

    // onInit is top-level code with no function around it, so its empty text is a single blank.
    // The others start as a generated function, and the parameters of onControl appear in its
    // header.
    const Case cases[] = {
        { JMP::onInit, "onInit", " " },
        { JMP::onNoteOn, "onNoteOn", "function onNoteOn()\n{\n\t\n}\n " },
        { JMP::onNoteOff, "onNoteOff", "function onNoteOff()\n{\n\t\n}\n " },
        { JMP::onController, "onController", "function onController()\n{\n\t\n}\n " },
        { JMP::onTimer, "onTimer", "function onTimer()\n{\n\t\n}\n " },
        { JMP::onControl, "onControl", "function onControl(number, value)\n{\n\t\n}\n " },
    };

    ASSERT_EQ (processor->getNumSnippets(), 6);
    // An index equal to the number of snippets gives null, so callers can probe for the end.
    EXPECT_EQ (processor->getSnippet (6), nullptr);
    EXPECT_EQ (processor->getControlCallbackIndex(), 5);

    for (const auto& c : cases)
    {
        auto* s = processor->getSnippet (c.index);
        EXPECT_EQ (s->getCallbackName().toString(), c.name);
        EXPECT_EQ (s->getEmptyText(), c.emptyText) << c.name;
        EXPECT_EQ (s->getAllContent(), c.emptyText) << c.name;
        EXPECT_FALSE (s->checkIfScriptActive()) << c.name;
    }

    EXPECT_EQ (processor->getSnippet (JMP::onControl)->getNumArgs(), 2);
    EXPECT_EQ (processor->getType().toString(), "ScriptProcessor");
    EXPECT_EQ (processor->getName(), "Script Processor");
    EXPECT_EQ (processor->getDescription(), "MIDI Processor that allows scripting.");
}

TEST (SnippetDocument, OnlyTextBeyondTheGeneratedBodyMakesACallbackActive)
{
    struct Case
    {
        const char* text;
        bool active;
    };

    // The generated body and "function onTimer(){}" hold the same characters once blanks are taken
    // out, so both count as empty. A lone comment runs nothing but still differs from the
    // generated body, so it makes the callback active.
    const Case cases[] = {
        { "", false },
        { " \n\t\r\n  ", false },
        { "function onTimer()\n{\n\t\n}\n ", false },
        { "function onTimer(){}", false },
        { "  function   onTimer ( )\n\n{ \n}", false }, // blanks anywhere do not count
        { "function onTimer()\n{\n\tx = 1;\n}\n", true },
        { "// a comment", true },
    };

    for (const auto& c : cases)
    {
        SD doc ("onTimer");
        doc.replaceContentWithoutUndo (c.text);
        EXPECT_EQ (doc.checkIfScriptActive(), c.active) << juce::String (c.text).quoted();
        // The first getDocument call fills the new document with the text, and that filling must
        // not be left as a step to undo.
        EXPECT_FALSE (doc.getDocument().getUndoManager().canUndo());
    }
}

TEST (SnippetDocument, TheCodeDocumentMadeOnFirstUseHoldsExactlyTheText)
{
    // A code document keeps its text as separate lines, so the risky texts are those with mixed
    // line breaks, characters of several bytes, blanks at the end or nothing but line breaks.
    const char* texts[] = {
        "",
        " ",
        "function onTimer()\n{\n\t\n}\n ",
        "a\r\nb\rc\n\nd",
        "x = \"\xc3\xa4\xe2\x82\xac\";\n\t// \xf0\x9f\x8e\xb5\n",
        "no line break at the end   ",
        "\n\n\n",
    };

    for (const auto& raw : texts)
    {
        // The plain String constructor expects ASCII, so the bytes are decoded as UTF-8
        // explicitly.
        const auto text = juce::String::fromUTF8 (raw);
        SD doc ("onTimer");
        doc.replaceContentWithoutUndo (text);

        // Until an editor asks, the text is kept as it is.
        EXPECT_FALSE (doc.hasDocument());
        EXPECT_EQ (doc.getAllContent(), text);
        EXPECT_EQ (doc.getSnippetText(), text);

        auto& d = doc.getDocument();
        EXPECT_TRUE (doc.hasDocument());
        // The second call must give the same document, or references taken earlier would show a
        // text that no compile reads.
        EXPECT_EQ (&d, &doc.getDocument());
        EXPECT_EQ (d.getAllContent(), text) << text.quoted();
        EXPECT_FALSE (d.getUndoManager().canUndo());
        EXPECT_EQ (doc.getSnippetText(), text);

        // From now on the document holds the text: edits made in it are what compiles see.
        d.insertText (0, "y;");
        EXPECT_EQ (doc.getSnippetText(), "y;" + text);
        EXPECT_EQ (doc.getAllContent(), "y;" + text);

        // The text goes into the existing document, so the reference d stays good. The insert made
        // above would be undoable, so this also shows that replacing clears the undo history.
        doc.replaceContentWithoutUndo (text);
        EXPECT_EQ (d.getAllContent(), text);
        EXPECT_FALSE (d.getUndoManager().canUndo());
    }
}

TEST (SnippetDocument, AFreshSnippetsDocumentHoldsTheEmptyText)
{
    // The two names stand for the two kinds of empty text, the single blank and the generated
    // function.
    for (auto* name : { "onInit", "onNoteOn" })
    {
        SD doc (name);
        EXPECT_EQ (doc.getAllContent(), doc.getEmptyText());
        EXPECT_EQ (doc.getDocument().getAllContent(), doc.getEmptyText());
        EXPECT_FALSE (doc.getDocument().getUndoManager().canUndo());
        EXPECT_FALSE (doc.checkIfScriptActive());
    }
}

TEST (SnippetDocument, AQueuedTextCountsAtOnceAndReplacesTheDocumentOnTheMessageThread)
{
    SD doc ("onNoteOn");
    doc.queueReplacementText ("function onNoteOn()\n{\n\tx = 2;\n}\n");
    EXPECT_TRUE (doc.checkIfScriptActive());
    // Until the messages run, the two getters may differ: the active check already goes by the
    // queued text, while getAllContent still gives the old one.
    EXPECT_EQ (doc.getAllContent(), doc.getEmptyText());

    pumpMessages();
    EXPECT_EQ (doc.getAllContent(), "function onNoteOn()\n{\n\tx = 2;\n}\n");

    // The same once an editor has made the document.
    auto& d = doc.getDocument();
    doc.queueReplacementText ("function onNoteOn()\n{\n\tx = 3;\n}\n");
    // getSnippetText prefers the queued text (x = 3) to the document (x = 2), so a compile before
    // the message arrives does not use an outdated script.
    EXPECT_EQ (doc.getSnippetText(), "function onNoteOn()\n{\n\tx = 3;\n}\n");
    EXPECT_EQ (d.getAllContent(), "function onNoteOn()\n{\n\tx = 2;\n}\n");

    pumpMessages();
    EXPECT_EQ (d.getAllContent(), "function onNoteOn()\n{\n\tx = 3;\n}\n");
    // A replacement that came through the queue leaves no undo step either.
    EXPECT_FALSE (d.getUndoManager().canUndo());
}

TEST_F (ScriptProcessorFixture, ANewProcessorCompilesWithNothingToRun)
{
    const auto r = compile();
    EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    // c is the index of the callback at which the compile stopped. 6, the number of snippets,
    // means that it got through all of them.
    EXPECT_EQ (r.c, 6);
    EXPECT_TRUE (processor->compiledOk());
    // The empty script has no component at either index. An attribute without a component reads 1,
    // and its default value reads 0.
    EXPECT_EQ (processor->getAttribute (0), 1.0f);
    EXPECT_EQ (processor->getDefaultValue (3), 0.0f);
}

TEST_F (ScriptProcessorFixture, AFailingCallbackReportsItsIndexAndLeavesTheRestAlone)
{
    setCallback (JMP::onInit, "Globals.ranInit = 1;");
    setCallback (JMP::onNoteOn, "function onNoteOn()\n{\n\tGlobals.noteOn = 1;\n}\n");
    setCallback (JMP::onNoteOff, "function onNoteOff()\n{\n\tthis is no script;\n}\n");

    // Callbacks are compiled in index order, so onInit (0) has already run and onNoteOn (1) has
    // passed when onNoteOff (2) fails. What onInit wrote to Globals stays.
    const auto r = compile();
    EXPECT_TRUE (r.r.failed());
    EXPECT_EQ (r.c, 2);
    EXPECT_FALSE (processor->compiledOk());
    EXPECT_EQ ((int) mc.getGlobalVariableObject()->getProperty ("ranInit"), 1);
    EXPECT_TRUE (processor->getLastResult().failed());

    // A good script afterwards compiles again.
    setCallback (JMP::onNoteOff, processor->getSnippet (JMP::onNoteOff)->getEmptyText());
    EXPECT_TRUE (compile().r.wasOk());
}

TEST_F (ScriptProcessorFixture, ValuesSavedBeforeAFailedCompileComeBackWithTheNextGoodOne)
{
    const juce::String init = "const knob = Content.addKnob(\"Knob\", 0, 0);\nconst button = Content.addButton(\"Button\", 0, 50);";
    // The test for the id keeps the button's callback from overwriting lastValue.
    ASSERT_TRUE (compileWith (init, "if (number.get(\"id\") == \"Knob\") Globals.lastValue = value;").r.wasOk());

    processor->setControlValue (0, 0.7f);
    EXPECT_FLOAT_EQ ((float) mc.getGlobalVariableObject()->getProperty ("lastValue"), 0.7f);

    // The error stands after both controls were added, so the failed run leaves components that
    // exist but do not hold the saved values.
    ASSERT_TRUE (compileWith (init + "\nundefinedFunction();").r.failed());

    // The failed run's half-built values are not saved; the earlier ones come back.
    processor->getScriptingContent()->getComponent (0)->setValue (0.1);
    // Cleared so that the 0.7 expected below can only come from a callback run by the next
    // compile.
    mc.getGlobalVariableObject()->setProperty ("lastValue", 0);

    ASSERT_TRUE (compileWith (init).r.wasOk());
    // The value is 0.7 from before the failure, not the 0.1 set after it, and the control callback
    // has been called with it.
    EXPECT_FLOAT_EQ (processor->getAttribute (0), 0.7f);
    EXPECT_FLOAT_EQ ((float) mc.getGlobalVariableObject()->getProperty ("lastValue"), 0.7f);
}

TEST_F (ScriptProcessorFixture, PreprocessorsSeeEveryCallbackAndMayRewriteIt)
{
    juce::StringArray seen;
    // The code comes by reference, and whatever the function leaves in it is compiled. onInit is
    // blank here, so Globals.rewritten can only come from the rewrite.
    processor->addPreprocessor ([&] (const juce::Identifier& id, juce::String& code)
    {
        seen.add (id.toString());

        if (id == juce::Identifier ("onInit"))
            code = "Globals.rewritten = 1;";
    });

    ASSERT_TRUE (compile().r.wasOk());
    EXPECT_EQ (seen, juce::StringArray ({ "onInit", "onNoteOn", "onNoteOff", "onController", "onTimer", "onControl" }));
    EXPECT_EQ ((int) mc.getGlobalVariableObject()->getProperty ("rewritten"), 1);
}

TEST_F (ScriptProcessorFixture, ACompileRequestedWhileAudioRunsRunsOnTheScriptThreadWithTheAudioSuspended)
{
    setCallback (JMP::onInit, "Globals.compiled = 1;");
    // Written on the script thread and read on this one, hence atomic. -1 would show that the
    // preprocessor was not reached.
    std::atomic<int> stateDuringCompile { -1 }, threadDuringCompile { -1 };
    processor->addPreprocessor ([&] (const juce::Identifier& id, juce::String&)
    {
        if (id == juce::Identifier ("onInit"))
        {
            // A preprocessor runs in the middle of a compile and on its thread, which makes it the
            // place to look at the state.
            stateDuringCompile = (int) mc.getKillStateHandler().getState();
            threadDuringCompile = (int) mc.getKillStateHandler().getCurrentThread();
        }
    });

    FakeAudioThread audio (mc);

    // No finished compile reports the index -1, so the loop below can wait for it to change. The
    // callback runs inside pumpMessages on this thread, so the plain variable needs no lock.
    Result r { juce::Result::fail ("not completed"), -1 };
    processor->compileScript ([&r] (const Result& result) { r = result; });

    // The completion comes back through the dispatcher's timer.
    while (r.c == -1)
    {
        pumpMessages();
        std::this_thread::yield();
    }

    audio.stop();
    EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    EXPECT_EQ (threadDuringCompile.load(), (int) KillState::ScriptingThread);
    EXPECT_EQ (stateDuringCompile.load(), (int) KillState::Suspended);
    EXPECT_EQ ((int) mc.getGlobalVariableObject()->getProperty ("compiled"), 1);
}

TEST_F (ScriptProcessorFixture, TheControllerCompilesEveryScriptProcessorOfItsTree)
{
    // Globals outlive a compile. The first run finds count undefined and writes 0 + 1 = 1, and a
    // further run adds one, so count tells how often onInit ran.
    setCallback (JMP::onInit, "Globals.count = (Globals.count == undefined ? 0 : Globals.count) + 1;");
    mc.recompileScriptProcessors();
    pumpMessages();
    EXPECT_EQ ((int) mc.getGlobalVariableObject()->getProperty ("count"), 1);
}

// A full recompile rebuilds each interface from its property tree before the
// compile, so the rebuilt components carry what the tree says; with the
// controller's flag off nothing is rebuilt or compiled.
TEST_F (ScriptProcessorFixture, AFullRecompileRebuildsTheInterfaceFromItsTreeOnlyWhileAllowed)
{
    setCallback (JMP::onInit, "Globals.count = (Globals.count == undefined ? 0 : Globals.count) + 1;\n"
                              "const var k = Content.addKnob(\"Knob\", 0, 0);");
    mc.recompileScriptProcessors();
    pumpMessages();

    auto* content = processor->getScriptingContent();
    ASSERT_EQ (content->getNumComponents(), 1);
    // Kept only to compare addresses. It must not be dereferenced after a rebuild, which may have
    // deleted the component.
    const auto* before = content->getComponent (0);

    struct Case { bool allowed; int count; bool rebuilt; };
    // The order matters because count adds up: with the flag off it stays at 1 and the component
    // is the same, then with the flag on it goes to 2 and the component is a new one.
    const Case cases[] = { { false, 1, false }, { true, 2, true } };

    for (const auto& c : cases)
    {
        mc.setAllowRecompilingScripts (c.allowed);
        mc.recompileScriptProcessors();
        pumpMessages();
        EXPECT_EQ ((int) mc.getGlobalVariableObject()->getProperty ("count"), c.count) << c.allowed;
        ASSERT_EQ (content->getNumComponents(), 1);
        EXPECT_EQ (content->getComponent (0) != before, c.rebuilt) << c.allowed;
    }

    // The last case left the flag on, and the getter must agree.
    EXPECT_TRUE (mc.isRecompilingScriptsAllowed());
}

TEST_F (ScriptProcessorFixture, TheCatalogueBuildsTheScriptProcessor)
{
    const auto* entry = ModuleCatalogue::findEntry ("ScriptProcessor");
    ASSERT_NE (entry, nullptr);
    ASSERT_NE (entry->create, nullptr);

    ModuleCatalogue::CreationContext context;
    context.mainController = &mc;
    context.id = "Built";
    context.owner = synth.get();

    // The caller owns what create returns. The pointer is local, so the processor is gone before
    // the controller and the synth it refers to.
    std::unique_ptr<Processor> p (entry->create (context));
    auto* jmp = dynamic_cast<JMP*> (p.get());
    ASSERT_NE (jmp, nullptr);
    EXPECT_EQ (jmp->getOwnerSynth(), synth.get());
    EXPECT_EQ (jmp->getId(), "Built");
}

} // namespace
} // namespace taiv::test
