#pragma once

#include "core/notify/LambdaBroadcaster.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace taiv
{

class JavascriptProcessor;

/** Told after a script processor compiled, on the thread that compiled it. */
class GlobalScriptCompileListener
{
public:
    virtual ~GlobalScriptCompileListener() = default;
    virtual void onScriptCompiled (JavascriptProcessor* processor) = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalScriptCompileListener)
};

/** A script look-and-feel object that restyles the controller's widgets: once
    the controller holds it, it installs a look-and-feel drawing through it as
    the controller's main one (this layer cannot build that look-and-feel). */
class GlobalScriptLookAndFeelSource
{
public:
    virtual ~GlobalScriptLookAndFeelSource() = default;

    /** Message or scripting thread, while the controller holds the object. */
    virtual void installAsMainLookAndFeel() = 0;
};

/** One script file included by scripts, shared by every processor that
    includes it, with the runtime errors reported for it. */
class ExternalScriptFile : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ExternalScriptFile>;

    struct RuntimeError
    {
        int kind = 2; ///< 0 error, 1 warning, 2 none given
        juce::String location;
        int lineNumber = 0;
        juce::String message;
    };

    using ErrorList = juce::Array<RuntimeError>;

    explicit ExternalScriptFile (const juce::File& f);
    ~ExternalScriptFile() override;

    const juce::File& getFile() const noexcept { return file; }
    juce::CodeDocument& getFileDocument() noexcept { return document; }

    /** Sends a pointer to the error list whenever it changed. */
    LambdaBroadcaster<ErrorList*>& getRuntimeErrorBroadcaster() noexcept { return runtimeErrorBroadcaster; }
    ErrorList& getRuntimeErrors() noexcept { return runtimeErrors; }

    /** The message of the last compile that named this file (empty when it went well). */
    void setCompileMessage (const juce::String& message) { compileMessage = message; }
    const juce::String& getCompileMessage() const noexcept { return compileMessage; }

private:
    LambdaBroadcaster<ErrorList*> runtimeErrorBroadcaster;
    ErrorList runtimeErrors;
    juce::String compileMessage;
    juce::File file;
    juce::CodeDocument document;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExternalScriptFile)
    JUCE_DECLARE_NON_COPYABLE (ExternalScriptFile)
};

/** What every script processor of the plug-in shares about compiling: the
    compile notification, the scripts embedded in the plug-in that stand in for
    files on disk, one object per included file, and the compile settings. A
    base of the controller; lives as long as it. */
class GlobalScriptCompileBroadcaster
{
public:
    /** The device wildcard of embedded script names and what it stands for here. */
    static constexpr const char* deviceWildcard = "{DEVICE}";
    static constexpr const char* deviceName = "Desktop";

    GlobalScriptCompileBroadcaster();
    virtual ~GlobalScriptCompileBroadcaster();

    /** Stores the script look-and-feel object (null drops it); an object that
        can restyle the controller's widgets becomes its main look-and-feel. */
    virtual void setScriptLookAndFeelObject (juce::ReferenceCountedObject* object);
    juce::ReferenceCountedObject* getScriptLookAndFeelObject() const noexcept { return scriptLookAndFeelObject.get(); }

    /** Listeners added with first set are told before the others. */
    void addScriptCompileListener (GlobalScriptCompileListener* l, bool first = false);
    void removeScriptCompileListener (GlobalScriptCompileListener* l);

    /** Called by the compile step on the thread that compiled. */
    void sendScriptCompileMessage (JavascriptProcessor* processor);

    void setCompileMessagesEnabled (bool shouldBeEnabled) noexcept { compileMessagesEnabled = shouldBeEnabled; }
    bool areCompileMessagesEnabled() const noexcept { return compileMessagesEnabled; }

    /** The embedded scripts: one child per script with "FileName" and "Content". */
    void setExternalScriptData (const juce::ValueTree& collection) { embeddedScripts = collection; }
    const juce::ValueTree& getExternalScriptData() const noexcept { return embeddedScripts; }

    /** The content of the embedded script with exactly that name ("{DEVICE}"
        read as "Desktop"); empty when there is none. */
    juce::String getEmbeddedScriptContent (const juce::String& fileName) const;

    /** The shared object for that file, made on first request. Compile step only. */
    ExternalScriptFile::Ptr findOrCreateExternalScriptFile (const juce::File& f);
    const juce::ReferenceCountedArray<ExternalScriptFile>& getExternalScriptFiles() const noexcept { return externalScriptFiles; }

    /** Releases every included-file object, the last first (a cleared module tree includes nothing). */
    void clearExternalScriptFiles();

    /** "CompileTimeout" in seconds, at least 2. */
    double getScriptTimeLimit() const;

    /** "EnableCallstack". */
    bool isCallstackRecordingEnabled() const;

    /** Undo history of edits made to script components. */
    juce::UndoManager& getComponentEditUndoManager() noexcept { return componentEdits->undoManager; }

protected:
    /** A setting as stored, "Yes"/"No" as bools; the controller answers from its
        settings. Without settings every key has its default. */
    virtual juce::var lookUpSettingValue (const juce::Identifier& key) const;

private:
    struct ComponentEdits
    {
        juce::UndoManager undoManager { 30000, 30 };
    };

    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> scriptLookAndFeelObject;
    std::unique_ptr<ComponentEdits> componentEdits;
    bool compileMessagesEnabled = true;
    juce::ValueTree embeddedScripts;
    juce::ReferenceCountedArray<ExternalScriptFile> externalScriptFiles;
    juce::Array<juce::WeakReference<GlobalScriptCompileListener>> firstListeners;
    juce::Array<juce::WeakReference<GlobalScriptCompileListener>> otherListeners;

    JUCE_DECLARE_NON_COPYABLE (GlobalScriptCompileBroadcaster)
};

} // namespace taiv
