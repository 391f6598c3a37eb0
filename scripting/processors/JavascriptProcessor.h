#pragma once

#include "core/threads/JavascriptThreadPool.h"
#include "dsp_network/DspNetwork.h"
#include "modules/ProcessorWithDynamicExternalData.h"
#include "scripting/engine/TaivJavascriptEngine.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <memory>

namespace taiv
{

class Processor;
class ProcessorWithScriptingContent;
class PendingParameterConnection;

/** The mixin that makes a module script-driven: an ordered list of callbacks
    (onInit first), an engine that every compile replaces, the last result,
    the interface data per device and the connected external script. Compiles
    run on the "Javascript Thread" with the audio faded out, or at once on the
    calling thread before the first audio block; their completion reaches the
    message thread. Module types derive from their module base, from
    ProcessorWithScriptingContent and from this. Owns the module's DSP
    networks; they are saved and restored with the script. */
class JavascriptProcessor : public ScriptTaskTarget,
                            public TaivJavascriptEngine::Breakpoint::Listener,
                            public ProcessorWithDynamicExternalData,
                            public JavascriptEngineOwner,
                            public scriptnode::DspNetwork::Holder,
                            public ApiProviderBase::Holder
{
public:
    /** A compile's outcome: ok with the number of snippets, or the error and
        the index of the snippet that failed. */
    struct SnippetResult
    {
        juce::Result r = juce::Result::ok();
        int c = 0;
    };

    using ResultFunction = std::function<void (const SnippetResult&)>;

    /** May rewrite the text of a callback before it is run or saved. */
    using Preprocessor = std::function<void (const juce::Identifier& callback, juce::String& code)>;

    /** The text of one callback. Its empty text is what a new callback holds;
        a snippet holding only that (blanks aside) is inactive and never run.
        The text is kept as a plain string until an editor asks for the code
        document: a plug-in that never shows its scripts never splits them
        into lines. Once made, the document holds the text. */
    class SnippetDocument
    {
    public:
        /** parameters: the names separated by blanks. */
        explicit SnippetDocument (const juce::Identifier& callbackName, const juce::String& parameters = {});
        ~SnippetDocument();

        const juce::Identifier& getCallbackName() const noexcept { return callbackName; }
        const juce::StringArray& getParameters() const noexcept { return parameters; }
        int getNumArgs() const noexcept { return parameters.size(); }
        const juce::String& getEmptyText() const noexcept { return emptyText; }

        /** The code document of the text, made on first use with the current
            text and no undo step. Message thread. */
        juce::CodeDocument& getDocument();
        bool hasDocument() const noexcept { return document != nullptr; }

        /** The whole text (the document's once there is one). */
        juce::String getAllContent() const;

        /** Replaces the whole text without an undo step. Message thread. */
        void replaceContentWithoutUndo (const juce::String& text);

        /** Any thread: the text replaces the document on the message thread;
            until then compiles and saves use it. */
        void queueReplacementText (const juce::String& text);

        /** The queued text if there is one, else the document's. */
        juce::String getSnippetText() const;

        bool checkIfScriptActive();
        bool checkIfScriptActive (const juce::String& text);
        bool isActive() const noexcept { return active.load(); }

    private:
        struct Notifier : public juce::AsyncUpdater
        {
            explicit Notifier (SnippetDocument& d) : doc (d) {}
            void handleAsyncUpdate() override;
            SnippetDocument& doc;
        };

        /** 21 tries in a row, then a yield after each failed one. */
        struct ScopedSpin
        {
            explicit ScopedSpin (std::atomic<int>& l);
            ~ScopedSpin() { lock.store (0); }
            std::atomic<int>& lock;
        };

        const juce::Identifier callbackName;
        juce::StringArray parameters;
        juce::String emptyText;
        std::atomic<bool> active { false };
        mutable std::atomic<int> spinLock { 0 };
        juce::String queuedText;
        bool hasQueuedText = false;
        juce::String text;                          // the text while there is no document
        std::unique_ptr<juce::CodeDocument> document;
        Notifier notifier { *this };

        JUCE_DECLARE_NON_COPYABLE (SnippetDocument)
    };

    JavascriptProcessor (MainController* mc, Processor& owner);
    ~JavascriptProcessor() override;

    //==============================================================================
    virtual void fileChanged() { compileScript(); }
    virtual void registerApiClasses() = 0;
    virtual SnippetDocument* getSnippet (int index) = 0;
    virtual const SnippetDocument* getSnippet (int index) const = 0;
    virtual int getNumSnippets() const = 0;
    virtual void postCompileCallback() {}
    virtual SnippetResult compileInternal();

    TaivJavascriptEngine* getScriptEngine() const noexcept { return scriptEngine.get(); }

    /** The script component waiting to be connected to a node parameter (made on first use). */
    PendingParameterConnection& getPendingParameterConnection();

    /** Starts a compile and returns; the result function runs on the message thread. */
    void compileScript (const ResultFunction& f = {});

    bool isSnippetActive (int index) const;
    bool compiledOk() const noexcept { return compiledOkFlag; }

    /** The result of the last compile step or callback run. */
    juce::Result& getLastResult() noexcept { return lastResult; }

    /** Writes a parameter slot of a registered callback before it runs. */
    void setCallbackParameter (int callbackIndex, int slot, const juce::var& value);

    void addPreprocessor (const Preprocessor& p) { preprocessors.add (p); }

    //==============================================================================
    // State and external scripts.

    void saveScript (juce::ValueTree& v) const;
    void restoreScript (const juce::ValueTree& v);

    /** Every callback's text in order, each followed by the separator. */
    void mergeCallbacksToScript (juce::String& merged, const juce::String& separator = {}) const;

    /** Cuts a whole script into the callbacks, from the last one down;
        false when a callback header is missing (the rest keep their text). */
    bool parseSnippetsFromString (const juce::String& text);

    /** Connects the module to an embedded external script; ".cjs" scripts are
        base-64 text of a zlib stream. */
    void setConnectedFile (const juce::String& reference, bool compileNow);
    juce::String getConnectedFileReference() const;

    /** Decodes a ".cjs" text; a text that does not decode gives a short or empty script. */
    static juce::String decodeCompressedScript (const juce::String& base64Text);

    /** The interface data per device ("UIData"). */
    const juce::ValueTree& getInterfaceData() const noexcept { return allInterfaceData; }
    juce::ValueTree getContentPropertiesForDevice (int deviceIndex) const;

    /** Set while a whole preset is being loaded: the next compile applies the
        saved content values instead of the current ones. */
    bool restoredFromState = false;

    /** The watched external files of the last compile. */
    const juce::ReferenceCountedArray<ExternalScriptFile>& getWatchedFiles() const noexcept { return watchedFiles; }

    //==============================================================================
    // ScriptTaskTarget
    JavascriptProcessor* asJavascriptProcessor() noexcept override { return this; }
    void extendScriptTimeout (int milliseconds) override;

    // JavascriptEngineOwner
    juce::String getEmbeddedScriptContent (const juce::String& name) const override;

    void notifyBreakpointHit (int index) override;

    /** The title of the window that refuses a script text without its
        callbacks (the console's prefix off the message thread). */
    static constexpr const char* invalidScriptTitle = "Invalid script";

    Processor& getProcessorOfScript() const noexcept { return processorOfScript; }

    // ApiProviderBase::Holder
    ApiProviderBase* getProviderBase() override { return scriptEngine.get(); }

    // DspNetwork::Holder
    MainController* getNetworkController() override { return controllerOfScript; }
    Processor* getNetworkOwner() override { return &processorOfScript; }
    MainController* getControllerOfScript() const noexcept { return controllerOfScript; }

    /** The bracket-and-dot mark every script module shows. */
    static juce::Path createScriptSymbol();

    /** What the controller reaches the script processors through. */
    static void registerWithController (MainController* mc);

    /** Whatever shows a long compile's progress; a script moves it with
        Engine.setCompileProgress while the controller shows compile progress.
        Not owned: a receiver that goes is simply no longer told. */
    struct CompileProgressReceiver
    {
        virtual ~CompileProgressReceiver() = default;

        std::atomic<double> progress { 0.0 };

        JUCE_DECLARE_WEAK_REFERENCEABLE (CompileProgressReceiver)
    };

    void setCompileProgressReceiver (CompileProgressReceiver* r) noexcept { compileProgressReceiver = r; }
    CompileProgressReceiver* getCompileProgressReceiver() const noexcept { return compileProgressReceiver.get(); }

protected:
    /** First thing in the most derived destructor: queued script tasks of
        this processor fail from now on, and a running one has ended. */
    void detachFromScriptThread();

    /** The content side; null for modules without one. */
    ProcessorWithScriptingContent* getContentSide() const;

    juce::Result lastResult = juce::Result::ok();

private:
    juce::WeakReference<CompileProgressReceiver> compileProgressReceiver;

    void compileCompleted (const SnippetResult& result, const ResultFunction& f);
    void watchIncludedFiles (const SnippetResult& result);
    void showInvalidScriptMessage (const juce::String& text);
    juce::String getTextForCompile (int index) const;

    MainController* controllerOfScript;
    Processor& processorOfScript;
    std::unique_ptr<TaivJavascriptEngine> scriptEngine;
    bool engineIsUnused = true;
    std::unique_ptr<PendingParameterConnection> pendingParameterConnection;
    bool compiledOkFlag = false;
    bool callStackEnabled = false;
    juce::CriticalSection compileLock;
    bool compiling = false;
    juce::Array<Preprocessor> preprocessors;
    juce::ValueTree allInterfaceData { "UIData" };
    juce::ReferenceCountedArray<ExternalScriptFile> watchedFiles;

    mutable juce::SpinLock referenceLock;
    juce::String connectedFileReference;

    int lastHitBreakpoint = -1;

    JUCE_DECLARE_NON_COPYABLE (JavascriptProcessor)
};

} // namespace taiv
