/*
 * Holds the compile-related state that script processors share and tells listeners when a script
 * has compiled. Listeners sit in two lists of weak references, and the first list is served
 * completely before the second. Included files are kept as one reference-counted object per path
 * until clearExternalScriptFiles or destruction releases them. Settings are read through a virtual
 * lookup, so a derived class can supply its own values.
 */
#include "core/notify/GlobalScriptCompileBroadcaster.h"

#include "core/ids/SettingIds.h"

namespace taiv
{

ExternalScriptFile::ExternalScriptFile (const juce::File& f)
    : file (f)
{
}

ExternalScriptFile::~ExternalScriptFile()
{
    // Turns weak references to this file null before its members are destroyed.
    masterReference.clear();
}

//==============================================================================
GlobalScriptCompileBroadcaster::GlobalScriptCompileBroadcaster()
    : componentEdits (std::make_unique<ComponentEdits>())
{
}

GlobalScriptCompileBroadcaster::~GlobalScriptCompileBroadcaster()
{
    // Without these explicit steps, members would go in reverse order of declaration, and the undo
    // history would outlive the script files.
    componentEdits.reset();
    externalScriptFiles.clear();
    firstListeners.clear();
    otherListeners.clear();
    embeddedScripts = {};
    scriptLookAndFeelObject = nullptr;
}

void GlobalScriptCompileBroadcaster::setScriptLookAndFeelObject (juce::ReferenceCountedObject* object)
{
    // The reference is taken before the install below, because installAsMainLookAndFeel requires
    // the object to be held. Passing the same object again still reinstalls it.
    if (scriptLookAndFeelObject.get() != object)
        scriptLookAndFeelObject = object;

    if (auto* source = dynamic_cast<GlobalScriptLookAndFeelSource*> (object))
        source->installAsMainLookAndFeel();
}

void GlobalScriptCompileBroadcaster::addScriptCompileListener (GlobalScriptCompileListener* l, bool first)
{
    // A listener is in at most one list: adding it again with a different first flag does not move
    // it.
    if (l == nullptr || firstListeners.contains (l) || otherListeners.contains (l))
        return;

    (first ? firstListeners : otherListeners).add (l);
}

void GlobalScriptCompileBroadcaster::removeScriptCompileListener (GlobalScriptCompileListener* l)
{
    for (auto* list : { &firstListeners, &otherListeners })
        for (int i = list->size(); --i >= 0;)
            if (list->getReference (i).get() == l)
                list->remove (i);
}

void GlobalScriptCompileBroadcaster::sendScriptCompileMessage (JavascriptProcessor* processor)
{
    if (! compileMessagesEnabled)
        return;

    for (auto* list : { &firstListeners, &otherListeners })
    {
        for (int i = 0; i < list->size();)
        {
            if (auto* l = list->getReference (i).get())
            {
                l->onScriptCompiled (processor);
                ++i;
            }
            else
            {
                // The index stays put because the next entry moves into this slot: with A, a dead
                // entry and B, B is reached at index 1.
                list->remove (i);
            }
        }
    }
}

juce::String GlobalScriptCompileBroadcaster::getEmbeddedScriptContent (const juce::String& fileName) const
{
    static const juce::Identifier fileNameId ("FileName"), contentId ("Content");

    // "Main{DEVICE}.js" is looked up as "MainDesktop.js"; the stored names are compared as they
    // are.
    const auto name = fileName.replace (deviceWildcard, deviceName);

    for (const auto& script : embeddedScripts)
        if (script[fileNameId].toString() == name)
            return script[contentId].toString();

    return {};
}

ExternalScriptFile::Ptr GlobalScriptCompileBroadcaster::findOrCreateExternalScriptFile (const juce::File& f)
{
    // juce::File compares paths as the platform's file system does.
    for (auto* existing : externalScriptFiles)
        if (existing->getFile() == f)
            return existing;

    ExternalScriptFile::Ptr newFile (new ExternalScriptFile (f));
    // The list's own reference keeps the object, with its document and errors, after the scripts
    // using it let go.
    externalScriptFiles.add (newFile);
    return newFile;
}

void GlobalScriptCompileBroadcaster::clearExternalScriptFiles()
{
    for (int i = externalScriptFiles.size(); --i >= 0;)
        externalScriptFiles.remove (i);
}

double GlobalScriptCompileBroadcaster::getScriptTimeLimit() const
{
    return SettingTables::getCompileTimeoutSeconds (lookUpSettingValue (ScriptingSettingIds::CompileTimeout));
}

bool GlobalScriptCompileBroadcaster::isCallstackRecordingEnabled() const
{
    return (bool) lookUpSettingValue (ScriptingSettingIds::EnableCallstack);
}

juce::var GlobalScriptCompileBroadcaster::lookUpSettingValue (const juce::Identifier& key) const
{
    return SettingTables::lookUpValue ({}, key);
}

} // namespace taiv
