#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/PendingParameterConnection.h"

#include "controller/UserPresetHandler.h"
#include "core/dialogs/DialogService.h"
#include "core/threads/CodeHandler.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockFreeDispatcher.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/SafeFunctionCall.h"
#include "core/util/Base64.h"
#include "core/util/Utf8.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ModuleTreeWalker.h"
#include "scripting/engine/RootObject.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <sched.h>
#include <string_view>

namespace taiv
{

using SD = JavascriptProcessor::SnippetDocument;

namespace
{
const juce::Identifier scriptId ("Script"), uiDataId ("UIData"), contentPropertiesId ("ContentProperties"),
    deviceTypeId ("DeviceType"), contentId ("Content");

const juce::String externalScriptMarker ("{EXTERNAL_SCRIPT}");

/** The scripting layer as the controller sees it. */
struct ScriptingLayerAccess : public MainController::ScriptProcessorAccess
{
    ScriptTaskTarget* findScriptTaskTarget (Processor* p) override
    {
        return dynamic_cast<JavascriptProcessor*> (p);
    }

    /** Collected before any is worked on: a compile or a control callback may
        change the tree under a running walk. */
    static juce::Array<juce::WeakReference<Processor>> collectScriptProcessors (Processor* root)
    {
        juce::Array<juce::WeakReference<Processor>> processors;
        ModuleTreeWalker<JavascriptProcessor> walker (root);

        while (auto* jp = walker.getNextProcessor())
            if (auto* p = dynamic_cast<Processor*> (jp))
                processors.add (p);

        return processors;
    }

    void compileAll (Processor* root) override
    {
        for (auto& p : collectScriptProcessors (root))
        {
            if (auto* withContent = dynamic_cast<ProcessorWithScriptingContent*> (p.get()))
                if (auto* content = withContent->getScriptingContent())
                    content->rebuildComponentsFromPropertyTree();

            if (auto* jp = dynamic_cast<JavascriptProcessor*> (p.get()))
                jp->compileScript();
        }
    }

    void setKeptControlValues (Processor* root, juce::uint64 askedBefore) override
    {
        for (auto& p : collectScriptProcessors (root))
            if (auto* withContent = dynamic_cast<ProcessorWithScriptingContent*> (p.get()))
                withContent->setKeptControlValues (askedBefore);
    }
};

ScriptingLayerAccess scriptingLayerAccess;
} // namespace

//==============================================================================
SD::ScopedSpin::ScopedSpin (std::atomic<int>& l) : lock (l)
{
    for (int i = 0;; ++i)
    {
        int expected = 0;

        if (lock.compare_exchange_weak (expected, 1))
            return;

        if (i >= 21)
            sched_yield();
    }
}

SD::SnippetDocument (const juce::Identifier& name, const juce::String& parameterText)
    : callbackName (name)
{
    static const juce::Identifier onInitId ("onInit");

    parameters = juce::StringArray::fromTokens (parameterText, " ", "");
    parameters.removeEmptyStrings();

    if (callbackName != onInitId)
        emptyText = "function " + callbackName.toString() + "(" + parameters.joinIntoString (", ") + ")\n{\n\t\n}\n";

    emptyText << " ";
    text = emptyText;
}

SD::~SnippetDocument()
{
    ScopedSpin sl (spinLock);
    notifier.cancelPendingUpdate();
    queuedText = {};
    hasQueuedText = false;
}

/** Sets a document's whole text as one that was never edited: no undo step. */
static void replaceWithoutUndo (juce::CodeDocument& d, const juce::String& text)
{
    d.getUndoManager().clearUndoHistory();
    d.setSavePoint();
    d.replaceAllContent (text);
    d.getUndoManager().clearUndoHistory();
}

juce::CodeDocument& SD::getDocument()
{
    if (document == nullptr)
    {
        juce::String current;

        {
            ScopedSpin sl (spinLock);
            current = text;
        }

        // The same steps an eagerly made document went through: the empty
        // text at construction, then the current text without an undo step.
        auto d = std::make_unique<juce::CodeDocument>();
        replaceWithoutUndo (*d, emptyText);

        if (current != emptyText)
            replaceWithoutUndo (*d, current);

        ScopedSpin sl (spinLock);
        document = std::move (d);
        text = {};
    }

    return *document;
}

juce::String SD::getAllContent() const
{
    ScopedSpin sl (spinLock);
    return document != nullptr ? document->getAllContent() : text;
}

void SD::replaceContentWithoutUndo (const juce::String& newText)
{
    if (document != nullptr)
    {
        replaceWithoutUndo (*document, newText);
        return;
    }

    ScopedSpin sl (spinLock);
    text = newText;
}

void SD::queueReplacementText (const juce::String& text)
{
    {
        ScopedSpin sl (spinLock);
        queuedText = text;
        hasQueuedText = true;
    }

    notifier.triggerAsyncUpdate();
}

void SD::Notifier::handleAsyncUpdate()
{
    juce::String text;
    bool hasText = false;

    {
        ScopedSpin sl (doc.spinLock);
        std::swap (text, doc.queuedText);
        std::swap (hasText, doc.hasQueuedText);
    }

    if (hasText)
        doc.replaceContentWithoutUndo (text);
}

juce::String SD::getSnippetText() const
{
    ScopedSpin sl (spinLock);

    if (hasQueuedText)
        return queuedText;

    return document != nullptr ? document->getAllContent() : text;
}

/** Whether two texts hold the same characters once spaces, tabs and line
    breaks are left out; compares in place, without stripped copies. */
static bool sameIgnoringWhitespace (juce::String::CharPointerType a, juce::String::CharPointerType b)
{
    auto isSpace = [] (juce::juce_wchar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };

    for (;;)
    {
        while (isSpace (*a)) ++a;
        while (isSpace (*b)) ++b;

        if (*a != *b)
            return false;

        if (a.isEmpty())
            return true;

        ++a;
        ++b;
    }
}

bool SD::checkIfScriptActive()
{
    return checkIfScriptActive (getSnippetText());
}

bool SD::checkIfScriptActive (const juce::String& text)
{
    bool isActive = ! text.containsOnly (" \t\n\r\v\f");

    if (isActive)
        isActive = ! sameIgnoringWhitespace (text.getCharPointer(), emptyText.getCharPointer());

    active.store (isActive);
    return isActive;
}

//==============================================================================
JavascriptProcessor::JavascriptProcessor (MainController* mc, Processor& owner)
    : ProcessorWithDynamicExternalData (mc),
      controllerOfScript (mc),
      processorOfScript (owner)
{
    registerWithController (mc);

    callStackEnabled = mc->isCallstackRecordingEnabled();
    scriptEngine = std::make_unique<TaivJavascriptEngine> (this);

    juce::ValueTree desktop (contentPropertiesId);
    desktop.setProperty (deviceTypeId, "Desktop", nullptr);
    allInterfaceData.appendChild (desktop, nullptr);
}

PendingParameterConnection& JavascriptProcessor::getPendingParameterConnection()
{
    if (pendingParameterConnection == nullptr)
        pendingParameterConnection = std::make_unique<PendingParameterConnection>();

    return *pendingParameterConnection;
}

JavascriptProcessor::~JavascriptProcessor()
{
    detachDebugViews();
    scriptEngine.reset();
}

void JavascriptProcessor::detachFromScriptThread()
{
    const LockHelpers::ScopedLockByType sl (controllerOfScript, LockHelpers::Type::ScriptLock);
    clearScriptTaskReferences();

    if (auto* contentSide = getContentSide())
        if (auto* content = contentSide->getScriptingContent())
            content->stopFollowingScriptLock();
}

juce::Path JavascriptProcessor::createScriptSymbol()
{
    // Two brackets around a dot: a script.
    juce::Path p;
    p.startNewSubPath (0.3f, 0.1f);
    p.quadraticTo (0.1f, 0.1f, 0.1f, 0.5f);
    p.quadraticTo (0.1f, 0.9f, 0.3f, 0.9f);
    p.startNewSubPath (0.7f, 0.1f);
    p.quadraticTo (0.9f, 0.1f, 0.9f, 0.5f);
    p.quadraticTo (0.9f, 0.9f, 0.7f, 0.9f);
    p.addEllipse (0.45f, 0.45f, 0.1f, 0.1f);
    return p;
}

void JavascriptProcessor::registerWithController (MainController* mc)
{
    if (mc != nullptr)
        mc->setScriptProcessorAccess (&scriptingLayerAccess);
}

ProcessorWithScriptingContent* JavascriptProcessor::getContentSide() const
{
    return dynamic_cast<ProcessorWithScriptingContent*> (const_cast<JavascriptProcessor*> (this));
}

bool JavascriptProcessor::isSnippetActive (int index) const
{
    auto* s = getSnippet (index);
    return s != nullptr && s->isActive();
}

void JavascriptProcessor::setCallbackParameter (int callbackIndex, int slot, const juce::var& value)
{
    if (scriptEngine == nullptr || ! juce::isPositiveAndBelow (slot, TaivJavascriptEngine::RootObject::Callback::MaxParameters))
        return;

    auto& callbacks = scriptEngine->getRootObject()->specialData.callbacks;

    if (auto* cb = callbacks[callbackIndex].get())
        *cb->getParameterSlot (slot) = value;
}

void JavascriptProcessor::extendScriptTimeout (int milliseconds)
{
    if (scriptEngine != nullptr)
        scriptEngine->extendTimeout (milliseconds);
}

juce::String JavascriptProcessor::getEmbeddedScriptContent (const juce::String& name) const
{
    return controllerOfScript->getEmbeddedScriptContent (name);
}

void JavascriptProcessor::notifyBreakpointHit (int index)
{
    lastHitBreakpoint = index;
}

juce::ValueTree JavascriptProcessor::getContentPropertiesForDevice (int deviceIndex) const
{
    static const char* names[] = { "Desktop", "iPad", "iPadAUv3", "iPhone", "iPhoneAUv3" };
    const juce::String wanted = juce::isPositiveAndBelow (deviceIndex, 5) ? names[deviceIndex] : "Desktop";

    if (auto v = allInterfaceData.getChildWithProperty (deviceTypeId, wanted); v.isValid())
        return v;

    return allInterfaceData.getChildWithProperty (deviceTypeId, "Desktop");
}

//==============================================================================
void JavascriptProcessor::compileScript (const ResultFunction& f)
{
    controllerOfScript->getJavascriptThreadPool().allowSleep.store (false);

    auto job = [f] (Processor* p)
    {
        if (auto* jp = dynamic_cast<JavascriptProcessor*> (p))
        {
            // Before the first audio block the compile runs here at once,
            // outside the script thread pool: under the script lock all the
            // same, so a restore's step on the road meets it not at all.
            SnippetResult result;

            {
                const LockHelpers::ScopedLockByType sl (p->getMainController(), LockHelpers::Type::ScriptLock);
                result = jp->compileInternal();
                jp->watchIncludedFiles (result);
            }

            p->getMainController()->getLockFreeDispatcher().postToMessageThread (p, [result, f] (Dispatchable* d)
            {
                if (auto* target = dynamic_cast<JavascriptProcessor*> (d))
                    target->compileCompleted (result, f);

                return Dispatchable::Done;
            });
        }

        return SafeFunctionCall::Done;
    };

    auto& killState = controllerOfScript->getKillStateHandler();

    // Asked from inside a call of this script (a callback whose preset load
    // restores this module, where such a load runs at once), a compile here
    // would replace the engine that runs the call: it waits on the road for
    // the call to return. The audio thread drops it as it drops every
    // compile it asks.
    if (TaivJavascriptEngine::isRunningACallHereFor (this)
        && killState.getCurrentThread() != MainController::KillStateHandler::AudioThread)
    {
        // A restore that asked it sets its values on the components next (the
        // module's reader, a preset's content), and a move after them is asked
        // later still: the compile takes what the components hold as it begins.
        restoredFromState = false;

        const SafeFunctionCall call (&processorOfScript, job);

        controllerOfScript->getJavascriptThreadPool().pushTask (JavascriptThreadPool::Task::Compile, this, [call] (JavascriptProcessor*)
        {
            call.call();
            return juce::Result::ok();
        });

        return;
    }

    killState.deferToThread (&processorOfScript, job, MainController::KillStateHandler::ScriptingThread);
}

juce::String JavascriptProcessor::getTextForCompile (int index) const
{
    auto* s = getSnippet (index);
    return s->isActive() ? s->getSnippetText() : s->getEmptyText();
}

JavascriptProcessor::SnippetResult JavascriptProcessor::compileInternal()
{
    auto* contentSide = getContentSide();
    auto* content = contentSide != nullptr ? contentSide->getScriptingContent() : nullptr;

    // 1. The values of a good interface come back after the compile; with a
    // custom data model they are the model's own ("CustomJSON"), kept only
    // when the model asks for it.
    auto& presets = controllerOfScript->getUserPresetHandler();
    const auto customModel = presets.isUsingCustomDataModel();

    if (content != nullptr && ! customModel)
        contentSide->keepControlValuesSetElsewhere();

    // At the compile's end, whichever way it ends: the road's tasks asked
    // from here on are the new script's, and what was kept meanwhile is set
    // after the restore (or a compile that ended before it), in the order asked.
    // Marked first: a value set once the keeping stopped asks after the mark.
    struct CompileEnd
    {
        ~CompileEnd()
        {
            processor.markTasksAskedFromNowAsTheNewScripts (pool);

            if (side != nullptr)
                side->runCallbacksTheCompileDropped (pool.isRoadThread());

            if (side != nullptr && side->isKeepingControlValues())
                side->takeKeptControlValues();
        }

        JavascriptProcessor& processor;
        JavascriptThreadPool& pool;
        ProcessorWithScriptingContent* side;
    } compileEnd { *this, controllerOfScript->getJavascriptThreadPool(), contentSide };

    if (content != nullptr && compiledOkFlag && ! restoredFromState)
    {
        if (! customModel)
        {
            contentSide->restoredContentValues = content->exportAsValueTree();
        }
        else if (presets.shouldKeepCustomDataOnRecompile())
        {
            juce::ValueTree saved ("Content");

            if (const auto custom = presets.writeCustomJSON ("data"); custom.isValid())
                saved.appendChild (custom, nullptr);

            contentSide->restoredContentValues = saved;
        }
    }

    // Debug views stay away until the new entries are there.
    struct DebugBusy
    {
        explicit DebugBusy (ApiProviderBase::Holder& h) : holder (h) { holder.setDebugBusy (true); }
        ~DebugBusy() { holder.setDebugBusy (false); }
        ApiProviderBase::Holder& holder;
    } debugBusy (*this);

    // 2 to 6.
    {
        const juce::ScopedWriteLock dl (getDebugLock());
        const juce::ScopedLock sl (compileLock);
        const juce::ScopedValueSetter<bool> svs (compiling, true);
        scriptEngine->clearWatchEntries();
    }

    if (content != nullptr)
        content->beginBuilding();

    watchedFiles.clear();

    if (content != nullptr)
        content->releaseComponentScriptObjects();

    // 7 to 11. The engine made with the module has run nothing yet, so the
    // first compile uses it instead of building a second one.
    if (! engineIsUnused)
    {
        const juce::ScopedWriteLock dl (getDebugLock());
        scriptEngine.reset();
        scriptEngine = std::make_unique<TaivJavascriptEngine> (this);
    }

    engineIsUnused = false;
    scriptEngine->addBreakpointListener (this);
    scriptEngine->maximumExecutionTime = controllerOfScript->getScriptTimeLimit();
    scriptEngine->getRootObject()->callStackEnabled = callStackEnabled;

    registerApiClasses();

    scriptEngine->attachGlobals (controllerOfScript->getGlobalVariableObject());

    // 12.
    const auto sampleRate = processorOfScript.getSampleRate();
    const auto blockSize = processorOfScript.getLargestBlockSize();
    const auto blockDurationMs = sampleRate > 0.0 && blockSize > 0 ? 1000.0 * blockSize / sampleRate : 0.0;

    for (int i = 0; i < getNumSnippets(); ++i)
        scriptEngine->addCallback (getSnippet (i)->getCallbackName(), getSnippet (i)->getNumArgs(), blockDurationMs);

    // 13.
    if (contentSide != nullptr)
        contentSide->setCallbackFlag (true);

    auto endRun = [&]
    {
        if (content != nullptr)
            content->endBuilding();

        if (contentSide != nullptr)
            contentSide->setCallbackFlag (false);
    };

    // 14.
    for (int i = 0; i < getNumSnippets(); ++i)
    {
        // The text is read out of the document once: the check and the compile use the same copy.
        auto* snippet = getSnippet (i);
        const auto text = snippet->getSnippetText();
        snippet->checkIfScriptActive (text);

        if (! snippet->isActive() && preprocessors.isEmpty())
            continue;

        auto code = snippet->isActive() ? text : snippet->getEmptyText();

        for (auto& p : preprocessors)
            p (snippet->getCallbackName(), code);

        if (code.isEmpty())
            continue;

        static const juce::Identifier onInitId ("onInit");
        const auto isInit = snippet->getCallbackName() == onInitId;
        lastResult = scriptEngine->executeSnippet (code, isInit, snippet->getCallbackName());

        if (lastResult.failed())
        {
            endRun();

            for (int j = i; j < getNumSnippets(); ++j)
                getSnippet (j)->checkIfScriptActive();

            compiledOkFlag = false;

            {
                const juce::ScopedWriteLock dl (getDebugLock());
                scriptEngine->rebuildDebugInformation();
            }

            return { lastResult, i };
        }
    }

    // 15.
    {
        const juce::ScopedWriteLock dl (getDebugLock());
        const juce::ScopedLock sl (compileLock);
        const juce::ScopedValueSetter<bool> svs (compiling, true);
        scriptEngine->rebuildDebugInformation();
    }

    // 16: a text thrown while restoring ends the restore, not the compile.
    if (content != nullptr)
    {
        try
        {
            if (! customModel)
            {
                const ProcessorWithScriptingContent::ScopedOwnValuesRestore ownValues (*contentSide);
                content->restoreControlValues (contentSide->restoredContentValues);
            }
            else
            {
                // The components link to their custom automation slots again.
                static const juce::Identifier automationID ("automationID");

                for (int i = 0; i < content->getNumComponents(); ++i)
                    if (auto* c = content->getComponent (i))
                        c->setScriptObjectPropertyWithChangeMessage (automationID, c->getScriptObjectProperty (automationID),
                                                                     juce::sendNotificationAsync);

                if (presets.shouldKeepCustomDataOnRecompile())
                    presets.applyCustomJSON (contentSide->restoredContentValues);
            }
        }
        catch (const juce::String&) {}
    }

    // 17.
    restoredFromState = false;
    endRun();
    compiledOkFlag = true;
    postCompileCallback();
    return { juce::Result::ok(), getNumSnippets() };
}

void JavascriptProcessor::compileCompleted (const SnippetResult& result, const ResultFunction& f)
{
    controllerOfScript->sendScriptCompileMessage (this);
    notifyDebugViews();

    if (f)
        f (result);
}

void JavascriptProcessor::watchIncludedFiles (const SnippetResult& result)
{
    // On the compiling thread, under the lock the next compile replaces the
    // engine under: the message thread's completion reads neither.
    const LockHelpers::ScopedLockByType sl (controllerOfScript, LockHelpers::Type::ScriptLock);

    // Files included by this compile are watched from now on, each with what
    // its inclusion reported.
    watchedFiles.clear();

    if (scriptEngine != nullptr)
    {
        for (auto* included : scriptEngine->getRootObject()->specialData.includedFiles)
        {
            auto watched = controllerOfScript->findOrCreateExternalScriptFile (included->file);
            watchedFiles.addIfNotAlreadyThere (watched);
            watched->setCompileMessage (included->result.getErrorMessage());
        }
    }

    // A message that does not start with "Line" starts with the name of the
    // included file it happened in, before a dash.
    if (result.r.failed() && ! result.r.getErrorMessage().startsWith ("Line"))
    {
        const auto message = result.r.getErrorMessage();
        const auto name = message.containsChar ('-') ? message.upToFirstOccurrenceOf ("-", false, true).trim() : juce::String();

        if (name.isNotEmpty())
            for (auto& watched : watchedFiles)
                if (watched->getFile().getFileName() == name)
                    watched->setCompileMessage (message);
    }
}

//==============================================================================
void JavascriptProcessor::mergeCallbacksToScript (juce::String& merged, const juce::String& separator) const
{
    for (int i = 0; i < getNumSnippets(); ++i)
    {
        auto* s = getSnippet (i);
        auto code = getTextForCompile (i);

        for (auto& p : preprocessors)
            p (s->getCallbackName(), code);

        merged << code << separator;
    }
}

void JavascriptProcessor::saveScript (juce::ValueTree& v) const
{
    saveComplexDataTypeAmounts (v);
    saveNetworks (v);

    juce::String script;

    if (const auto reference = getConnectedFileReference(); reference.isNotEmpty())
        script = externalScriptMarker + reference;
    else
        mergeCallbacksToScript (script);

    v.appendChild (allInterfaceData.createCopy(), nullptr);
    v.setProperty (scriptId, script, nullptr);
}

void JavascriptProcessor::restoreScript (const juce::ValueTree& v)
{
    restoreComplexDataTypes (v);
    restoreNetworks (v);

    const auto script = v.getProperty (scriptId).toString();
    auto* contentSide = getContentSide();
    auto* content = contentSide != nullptr ? contentSide->getScriptingContent() : nullptr;
    const bool loadingPreset = controllerOfScript->isLoadingPreset();

    if (auto legacy = v.getChildWithName (contentPropertiesId); legacy.isValid())
    {
        allInterfaceData = juce::ValueTree (uiDataId);
        auto copy = legacy.createCopy();
        ScriptingApi::Content::sanitizeNumberProperties (copy);
        copy.setProperty (deviceTypeId, "Desktop", nullptr);
        allInterfaceData.appendChild (copy, nullptr);

        if (content != nullptr)
            content->setPropertyTree (copy, ! loadingPreset);
    }

    if (auto ui = v.getChildWithName (uiDataId); ui.isValid())
    {
        allInterfaceData = ui.createCopy();
        ScriptingApi::Content::sanitizeNumberProperties (allInterfaceData);

        auto device = allInterfaceData.getChildWithProperty (deviceTypeId, "Desktop");

        if (! device.isValid())
            device = allInterfaceData.getChild (0);

        if (content != nullptr)
            content->setPropertyTree (device, ! loadingPreset);
    }

    if (! script.startsWith (externalScriptMarker))
        parseSnippetsFromString (script);
    else
        setConnectedFile (script.fromFirstOccurrenceOf (externalScriptMarker, false, false), false);

    if (ModuleTreeQueries::findParentProcessor (&processorOfScript, true) == nullptr)
        return;

    if (loadingPreset)
    {
        if (contentSide != nullptr)
            contentSide->restoredContentValues = v.getChildWithName (contentId);

        restoredFromState = true;
        return;
    }

    // Before the first audio block the compile runs at once, before the
    // module's reader gets to the values: hand them to the compile directly.
    if (const auto values = v.getChildWithName (contentId); values.isValid() && contentSide != nullptr)
    {
        contentSide->restoredContentValues = values;
        restoredFromState = true;
    }

    compileScript();
}

bool JavascriptProcessor::parseSnippetsFromString (const juce::String& text)
{
    // Cut from the back by byte offsets: each snippet is copied out once,
    // instead of the text before it being copied again for every callback.
    const std::string_view whole (text.toRawUTF8(), text.getCharPointer().sizeInBytes() - 1);
    auto rest = whole;

    for (int i = getNumSnippets() - 1; i > 0; --i)
    {
        auto* s = getSnippet (i);
        const auto header = "function " + s->getCallbackName().toString() + "(";
        const auto position = rest.rfind (header.toRawUTF8());

        if (position == std::string_view::npos)
        {
            showInvalidScriptMessage ("The script you are trying to load is not a valid TAIV script file.\nThe callback "
                                      + header + " is not defined.");
            return false;
        }

        s->replaceContentWithoutUndo (juce::String::fromUTF8 (rest.data() + position, (int) (rest.size() - position)));
        rest = rest.substr (0, position);
    }

    if (getNumSnippets() > 0)
        getSnippet (0)->replaceContentWithoutUndo (juce::String::fromUTF8 (rest.data(), (int) rest.size()));

    return true;
}

void JavascriptProcessor::showInvalidScriptMessage (const juce::String& text)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    // A user loading a script sees a window; a restore on a worker thread
    // must not pop one up, but the refusal still lands in the console.
    if (mm != nullptr && mm->isThisTheMessageThread())
        controllerOfScript->getDialogService().showMessage (invalidScriptTitle, text, DialogService::Error);
    else
        controllerOfScript->getCodeHandler().writeToConsole (juce::String (invalidScriptTitle) + ": " + text, 1,
                                                             &processorOfScript);
}

juce::String JavascriptProcessor::getConnectedFileReference() const
{
    const juce::SpinLock::ScopedLockType sl (referenceLock);
    return connectedFileReference;
}

juce::String JavascriptProcessor::decodeCompressedScript (const juce::String& base64Text)
{
    // Both sizes are bounded before anything is sized from them: the claimed
    // count, and the expanded text (a few bytes can expand to gigabytes).
    constexpr size_t maxScriptBytes = 16 << 20;
    juce::MemoryBlock mb;

    if (! base64::decode (base64Text, mb, maxScriptBytes))
        return {};

    juce::MemoryInputStream source (mb, false);
    juce::GZIPDecompressorInputStream unzipper (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryOutputStream expanded;

    if (expanded.writeFromInputStream (unzipper, (juce::int64) maxScriptBytes + 1) > (juce::int64) maxScriptBytes)
        return {};

    juce::String text;

    if (! utf8::toString (expanded.getData(), expanded.getDataSize(), text))
        return {};

    return text;
}

void JavascriptProcessor::setConnectedFile (const juce::String& reference, bool compileNow)
{
    if (reference.isEmpty())
        return;

    {
        juce::String copy (reference);
        const juce::SpinLock::ScopedLockType sl (referenceLock);
        std::swap (connectedFileReference, copy);
    }

    auto text = getEmbeddedScriptContent (reference);

    if (reference.endsWith (".cjs"))
        text = decodeCompressedScript (text);

    parseSnippetsFromString (text);

    if (compileNow)
        compileScript();

    processorOfScript.sendChangeMessage();
}

} // namespace taiv
