/*
 * Gives scripts two objects: a reference to one expansion, and a handler that lists, selects and
 * installs expansions. A reference looks its expansion up again on each call, so one that is gone
 * gives void, false, -1 or an empty text, or the call does nothing. Paths for data files on disk
 * go through one check that keeps them inside the expansion's folder, for reading and writing
 * alike. The handler listens to the engine's expansion handler and passes its events to script
 * callbacks. An install callback has to be set before the install is started, because the object
 * that follows the install is made at that moment.
 */
#include "scripting/objects/ScriptExpansion.h"

#include "controller/MainController.h"
#include "controller/SampleManager.h"
#include "core/platform/Platform.h"
#include "core/util/CheckedNumber.h"
#include "core/util/NumberText.h"
#include "core/util/Utf8.h"
#include "core/valuetree/ValueTreeConversion.h"
#include "pools/IntermediateExpansion.h"
#include "pools/PoolCollection.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/objects/ScriptFile.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{

namespace
{
using ScriptFile = ScriptingObjects::ScriptFile;

// The numbers a script may pass as the sample directory of installExpansionFromPackage in place of
// a file object. Another number selects no folder, and the install gets an empty file.
constexpr int fileSystemExpansionsFolder = 1;
constexpr int fileSystemSamplesFolder = 2;

// The cast is unchecked. It holds because each class hands its method table only to its own
// objects, so a method registered here is called with an object of that class.
ScriptExpansionReference* asExpansionReference (ApiClass* o) { return static_cast<ScriptExpansionReference*> (o); }
ScriptExpansionHandler* asExpansionHandler (ApiClass* o) { return static_cast<ScriptExpansionHandler*> (o); }

ExpansionHandler* expansionHandlerOfController (MainControllerBase* mc) { return ExpansionHandler::getForController (mc); }

// Builds a throwaway holder and asks whether it found a function in the value. The setters use
// this to tell a real function from another value before they replace a callback.
bool isExpansionScriptFunction (ProcessorWithScriptingContent* owner, const juce::var& f)
{
    return WeakCallbackHolder (owner, f, 0).getFunction() != nullptr;
}

// The pointer leads into the script object held by the var, so it must not outlive that var. A
// value that is no file object, void included, gives null.
const juce::File* scriptFileOf (const juce::var& v)
{
    auto* f = dynamic_cast<ScriptFile*> (v.getObject());
    return f != nullptr ? &f->getFile() : nullptr;
}

// Compares the full path texts without regard to case and follows no links: two paths that reach
// one folder through different links count as different.
bool isSameExpansionPath (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
}

// Cuts at the first place the marker occurs, in upper or lower case: "Pads/Soft.XML" with ".xml"
// is found at 9 and becomes "Pads/Soft". A text without the marker comes back whole.
juce::String cutBeforeMarker (const juce::String& text, const juce::String& marker)
{
    // An empty marker means no cut. It is sorted out first because JUCE finds an empty text at
    // index 0, which would cut everything away.
    const int index = marker.isEmpty() ? -1 : text.indexOfIgnoreCase (marker);
    return index >= 0 ? text.substring (0, index) : text;
}

/** The real place of a file: every link on its way followed. */
juce::File resolveAllLinks (const juce::File& f)
{
    // Climbs until a folder exists, then puts the names back on the way down. If only /data/exp
    // exists and links to /vol/exp, /data/exp/new/a.json becomes /vol/exp/new/a.json. The climb
    // ends at the root, whose parent is itself.
    if (const auto real = platform::realPath (f); real.isNotEmpty())
        return juce::File (real);

    // A file not written yet: its folder's real place, with its name.
    return f.getParentDirectory() != f ? resolveAllLinks (f.getParentDirectory()).getChildFile (f.getFileName()) : f;
}
} // namespace

//==============================================================================
ScriptExpansionReference::ScriptExpansionReference (ProcessorWithScriptingContent* owner, Expansion* e)
    : ConstScriptingObject (owner, 0), expansion (e)
{
    // A reference is made for every call that hands out an expansion: the
    // methods are registered once and shared.
    static const auto methods = [this]
    {
        // The functions take the object as their argument and must not capture this: the table is
        // built by the first reference ever made and goes on serving others after that one is
        // deleted.
        addFunction ("getSampleMapList", [] (ApiClass* o) -> juce::var { return asExpansionReference (o)->getSampleMapList(); });
        addFunction ("getImageList", [] (ApiClass* o) -> juce::var { return asExpansionReference (o)->getImageList(); });
        addFunction ("getAudioFileList", [] (ApiClass* o) -> juce::var { return asExpansionReference (o)->getAudioFileList(); });
        addFunction ("getMidiFileList", [] (ApiClass* o) -> juce::var { return asExpansionReference (o)->getMidiFileList(); });
        addFunction ("getDataFileList", [] (ApiClass* o) -> juce::var { return asExpansionReference (o)->getDataFileList(); });
        addFunction ("getUserPresetList", [] (ApiClass* o) -> juce::var { return asExpansionReference (o)->getUserPresetList(); });
        addFunction ("getProperties", [] (ApiClass* o) -> juce::var { return asExpansionReference (o)->getProperties(); });
        // Path arguments go through toText, so a script that passes a number still gives a text.
        addFunction ("loadDataFile", [] (ApiClass* o, const juce::var& path) -> juce::var { return asExpansionReference (o)->loadDataFile (numberText::toText (path)); });
        addFunction ("writeDataFile", [] (ApiClass* o, const juce::var& path, const juce::var& data) -> juce::var
        {
            return asExpansionReference (o)->writeDataFile (numberText::toText (path), data);
        });
        addFunction ("getRootFolder", [] (ApiClass* o) -> juce::var { return asExpansionReference (o)->getRootFolder(); });
        addFunction ("getExpansionType", [] (ApiClass* o) -> juce::var { return asExpansionReference (o)->getExpansionType(); });
        addFunction ("getWildcardReference", [] (ApiClass* o, const juce::var& path) -> juce::var
        {
            return asExpansionReference (o)->getWildcardReference (numberText::toText (path));
        });
        addFunction ("setSampleFolder", [] (ApiClass* o, const juce::var& folder) -> juce::var { return asExpansionReference (o)->setSampleFolder (folder); });
        addFunction ("getSampleFolder", [] (ApiClass* o) -> juce::var { return asExpansionReference (o)->getSampleFolder(); });
        addFunction ("rebuildUserPresets", [] (ApiClass* o) -> juce::var { return asExpansionReference (o)->rebuildUserPresets(); });
        addFunction ("setAllowDuplicateSamples", [] (ApiClass* o, const juce::var& allow) -> juce::var
        {
            asExpansionReference (o)->setAllowDuplicateSamples ((bool) allow);
            return juce::var::undefined();
        });
        addFunction ("unloadExpansion", [] (ApiClass* o) -> juce::var
        {
            asExpansionReference (o)->unloadExpansion();
            return juce::var::undefined();
        });

        return copyMethods();
    }();

    // Runs for each object, the first included; the block above runs once per program, however
    // many references are made.
    useMethods (methods);
}

ScriptExpansionReference::~ScriptExpansionReference()
{
    expansion = nullptr;
}

juce::Identifier ScriptExpansionReference::getObjectName() const
{
    static const juce::Identifier name ("Expansion");
    return name;
}

// Void means the expansion is gone, while an empty array means there is nothing to list, be it for
// lack of a pool or for a kind not handled below. Scripts can tell the two apart.
juce::var ScriptExpansionReference::listReferences (int kind, bool loadFolderFirst, const juce::String& cutBefore) const
{
    auto* e = expansion.get();

    if (e == nullptr)
        return {};

    juce::Array<juce::var> list;
    auto* pools = e->getPoolCollection();

    // A generic lambda, because the pools are of different types and share only the method names
    // used here.
    auto add = [&] (auto* pool)
    {
        if (pool == nullptr)
            return;

        // Has to come before the listing: a pool that loads on demand would otherwise list just
        // what is already known to it.
        if (loadFolderFirst)
            pool->loadAllFilesFromProjectFolder();

        for (const auto& r : pool->getListOfAllReferences (true))
            if (r.isValid())
                list.add (cutBeforeMarker (r.getReferenceString(), cutBefore));
    };

    if (pools != nullptr)
    {
        switch (kind)
        {
            case FileHandlerBase::SampleMaps: add (pools->getSampleMapPool()); break;
            case FileHandlerBase::Images: add (pools->getImagePool()); break;
            case FileHandlerBase::AudioFiles: add (pools->getAudioSampleBufferPool()); break;
            case FileHandlerBase::MidiFiles: add (pools->getMidiFilePool()); break;
            case FileHandlerBase::AdditionalSourceCode: add (pools->getAdditionalDataPool()); break;
            default: break;
        }
    }

    return list;
}

// Sample maps are named without their extension; the other lists keep the whole reference text.
// Only images and audio files have their folder loaded first, so those two calls can cost far more
// time than the rest.
juce::var ScriptExpansionReference::getSampleMapList() const { return listReferences (FileHandlerBase::SampleMaps, false, ".xml"); }
juce::var ScriptExpansionReference::getImageList() const { return listReferences (FileHandlerBase::Images, true); }
juce::var ScriptExpansionReference::getAudioFileList() const { return listReferences (FileHandlerBase::AudioFiles, true); }
juce::var ScriptExpansionReference::getMidiFileList() const { return listReferences (FileHandlerBase::MidiFiles, false); }
juce::var ScriptExpansionReference::getDataFileList() const { return listReferences (FileHandlerBase::AdditionalSourceCode, false); }

// Reads the preset folder on disk at each call, not a pool, so presets added or removed since the
// last call show at once. A missing folder gives an empty list.
juce::var ScriptExpansionReference::getUserPresetList() const
{
    auto* e = expansion.get();

    if (e == nullptr)
        return {};

    juce::Array<juce::var> list;
    const auto folder = e->getSubDirectory (FileHandlerBase::UserPresets);

    if (folder.isDirectory())
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*.preset"))
            list.add (cutBeforeMarker (f.getRelativePathFrom (folder), ".preset").replaceCharacter ('\\', '/'));

    return list;
}

juce::var ScriptExpansionReference::getProperties() const
{
    auto* e = expansion.get();

    if (e == nullptr)
        return {};

    juce::var object;

    if (auto* data = e->getData())
        ValueTreeConversion::toDynamicObject (object, data->v);

    // With the expansion alive the script gets an object in any case, an empty one if there is no
    // data, so it can read a property without testing the result first.
    return object.isObject() ? object : juce::var (new juce::DynamicObject());
}

// Checks a script's path in two steps: first its text, then the real place it leads to once links
// are followed. A refused path is reported and gives an empty file; a missing expansion gives an
// empty file without a report, so callers test for the empty file and need no message of their
// own.
juce::File ScriptExpansionReference::getConfinedFile (const juce::String& relativePath, int kind) const
{
    auto* e = expansion.get();

    if (e == nullptr)
        return {};

    const auto folder = e->getSubDirectory ((FileHandlerBase::SubDirectories) kind);
    // Backslashes are turned into slashes before the split, so "..\x" yields the part ".." on
    // platforms where a backslash is an ordinary character too.
    const auto parts = juce::StringArray::fromTokens (relativePath.replaceCharacter ('\\', '/'), "/", "");
    auto refuse = [&relativePath]
    {
        ScriptingApi::reportScriptError ("The data file " + relativePath.quoted() + " is outside the expansion's folder");
        return juce::File();
    };

    // A ".." is refused wherever it stands, even in "a/../b", which would stay inside the folder.
    // A name such as "a..b" passes, since whole parts are compared.
    if (folder == juce::File() || relativePath.isEmpty() || FileHandlerBase::isAbsolutePathCrossPlatform (relativePath)
        || relativePath.startsWithChar ('/') || relativePath.startsWithChar ('\\') || parts.contains (".."))
        return refuse();

    const auto file = folder.getChildFile (relativePath);
    // Both sides are resolved. The expansion's folder may itself lie behind a link, and comparing
    // its unresolved path with a resolved file would then refuse every file in it.
    const auto realFolder = resolveAllLinks (folder);
    const auto realFile = resolveAllLinks (file);

    // A folder is no child of itself, so a path that ends up at the folder is refused as well.
    if (! realFile.isAChildOf (realFolder))
        return refuse();

    // The path is returned as it was built, not in its resolved form, so later messages show the
    // place under the expansion's folder.
    return file;
}

// Reads JSON from one of two sources, chosen by the expansion's type: a file on disk for
// file-based ones, the data pool for the others. Parse errors are reported to the script in both
// cases.
juce::var ScriptExpansionReference::loadDataFile (const juce::String& relativePath) const
{
    auto* e = expansion.get();

    if (e == nullptr)
        return {};

    if (e->getExpansionType() == Expansion::fileBasedType)
    {
        const auto file = getConfinedFile (relativePath, FileHandlerBase::AdditionalSourceCode);
        // Also catches the empty file of a refused path. A file that just does not exist gives
        // void without an error, so a script may probe for optional data.
        if (! file.existsAsFile())
            return {};

        juce::String text;

        // A device or a pipe at the path is never read: a read of it would not end.
        if (const auto r = platform::loadFileAsString (file, platform::maxOutsideTextBytes, text); r.failed())
        {
            ScriptingApi::reportScriptError (r.getErrorMessage());
            return {};
        }

        juce::var result;

        if (const auto r = utf8::parseJsonOfFile (file, text, result); r.failed())
            ScriptingApi::reportScriptError (r.getErrorMessage());

        return result;
    }

    // The content of a packed expansion is in its pool, not in files.
    const auto wildcard = e->getWildcard();
    // Accepts paths with or without the wildcard: if the wildcard is W, "a.json" becomes
    // "Wa.json", while "Wa.json" stays as it is and does not get a second one.
    const auto text = wildcard.isEmpty() || relativePath.contains (wildcard) ? relativePath : wildcard + relativePath;
    auto* pools = e->getPoolCollection();
    auto* dataPool = pools != nullptr ? pools->getAdditionalDataPool() : nullptr;

    if (dataPool == nullptr)
        return {};

    // The reference needs the main controller, which is reached through the script processor; if
    // that is gone, null is passed instead.
    const PoolHelpers::Reference r (getScriptProcessor() != nullptr ? controllerOf (getScriptProcessor()) : nullptr, text,
                                    FileHandlerBase::AdditionalSourceCode);
    const auto entry = dataPool->loadFromReference (r, PoolHelpers::ReuseOrLoadStrong);

    juce::var result;

    // An entry can lack data, and data can lack content, so both are tested. Either case leaves
    // the result void and reports nothing here.
    if (auto* content = entry.getData(); content != nullptr && content->get() != nullptr)
        if (const auto r = utf8::parseJson (content->get()->data, result); r.failed())
            ScriptingApi::reportScriptError (text.quoted() + ": " + r.getErrorMessage());

    return result;
}

// Returns true only once the text is written. The steps run from check to folder to text to file,
// and each failing step returns before the next.
bool ScriptExpansionReference::writeDataFile (const juce::String& relativePath, const juce::var& data) const
{
    const auto file = getConfinedFile (relativePath, FileHandlerBase::AdditionalSourceCode);

    // The reason has already been reported by getConfinedFile, or the expansion is gone; a second
    // message would add nothing.
    if (file == juce::File())
        return false;

    // Subfolders named in the path are made on demand, after the path check, so a refused path
    // leaves no folders behind.
    if (! file.getParentDirectory().isDirectory() && ! file.getParentDirectory().createDirectory().wasOk())
    {
        ScriptingApi::reportScriptError ("Can't write " + file.getFullPathName().quoted() + ": its folder can't be made");
        return false;
    }

    // What loadDataFile would not read is not written, and said so.
    juce::String text;

    // The whole text is made before the target is written, so data that can't be converted leaves
    // this function ahead of writeTextFile. The size limit is the one loadDataFile reads with; the
    // two must be changed together.
    if (const auto written = utf8::writeJsonOfFile (file, data, text, false, 15, 1000, platform::maxOutsideTextBytes); written.failed())
    {
        ScriptingApi::reportScriptError ("Not written, the engine would not read it back: " + written.getErrorMessage());
        return false;
    }

    // JUCE's own writer asserts on a name the file system refuses, and tries a
    // folder again and again for half a second.
    const auto r = platform::writeTextFile (file, text);

    if (r.failed())
        ScriptingApi::reportScriptError (r.getErrorMessage());

    return r.wasOk();
}

juce::var ScriptExpansionReference::getRootFolder() const
{
    auto* e = expansion.get();
    return e != nullptr ? juce::var (new ScriptFile (getScriptProcessor(), e->getRootFolder())) : juce::var();
}

// The value to compare with the handler's FileBased and Intermediate constants; -1 stands for an
// expansion that is gone.
int ScriptExpansionReference::getExpansionType() const
{
    auto* e = expansion.get();
    return e != nullptr ? e->getExpansionType() : -1;
}

// Puts the wildcard in front without looking whether the path has one already, unlike
// loadDataFile. The path is not checked for existence either.
juce::String ScriptExpansionReference::getWildcardReference (const juce::String& relativePath) const
{
    auto* e = expansion.get();
    return e != nullptr ? e->getWildcard() + relativePath : juce::String();
}

bool ScriptExpansionReference::setSampleFolder (const juce::var& folder) const
{
    auto* e = expansion.get();
    const auto* f = scriptFileOf (folder);

    // The current sample folder is refused too, so no link is written that would point the folder
    // at itself. False can therefore mean that nothing had to change.
    if (e == nullptr || f == nullptr || isSameExpansionPath (*f, e->getSubDirectory (FileHandlerBase::Samples)))
        return false;

    // The link has to be written before the subdirectories are checked, so that the check meets
    // the new link.
    e->createLinkFile (FileHandlerBase::Samples, *f);
    e->checkSubDirectories();
    return true;
}

juce::var ScriptExpansionReference::getSampleFolder() const
{
    auto* e = expansion.get();
    return e != nullptr ? juce::var (new ScriptFile (getScriptProcessor(), e->getSubDirectory (FileHandlerBase::Samples)))
                        : juce::var();
}

bool ScriptExpansionReference::rebuildUserPresets() const
{
    // Plain-file expansions keep their presets as files: nothing to rebuild from.
    auto* packed = dynamic_cast<IntermediateExpansion*> (expansion.get());

    if (packed == nullptr)
        return false;

    juce::ValueTree content;

    // A package that can't be read gives false without a script error, unlike a failed extraction
    // below.
    if (packed->readContentTree (content).failed())
        return false;

    // Preset data that does not decode writes nothing; the package was read.
    // A preset not written (a folder link in the way) is the script's to hear.
    juce::ValueTree presets;

    // Three outcomes: extraction works, true; it fails and the preset data does not decode either,
    // still true with no message; it fails although the data decodes, an error and false. The
    // second decoding runs only after a failure, so the usual case does not pay for it.
    if (const auto r = packed->extractUserPresets (content, true);
        r.failed() && IntermediateExpansion::readUserPresetTree (content, presets).wasOk())
    {
        ScriptingApi::reportScriptError (r.getErrorMessage());
        return false;
    }

    return true;
}

void ScriptExpansionReference::setAllowDuplicateSamples (bool allow) const
{
    auto* e = expansion.get();
    auto* pools = e != nullptr ? e->getPoolCollection() : nullptr;

    if (pools == nullptr)
        return;

    // A sample pool of another class, or none, is left alone, and the script is not told.
    if (auto* sounds = dynamic_cast<ModulatorSamplerSoundPool*> (pools->getSampleSoundPool()))
        sounds->setAllowDuplicateSamplesFlag (allow);
}

void ScriptExpansionReference::unloadExpansion() const
{
    // The handler is reached through the expansion's own controller, not through the script
    // processor, so this does not depend on the processor. The local pointer must not be used
    // after the call.
    if (auto* e = expansion.get())
        if (auto* eh = expansionHandlerOfController (e->getMainController()))
            eh->unloadExpansion (e);
}

//==============================================================================
ScriptExpansionHandler::InstallState::InstallState (ScriptExpansionHandler& p) : parent (p)
{
}

// Leaves the listener list before the timer is stopped; the other way round, an install starting
// in between could start the timer again on an object about to go.
ScriptExpansionHandler::InstallState::~InstallState()
{
    if (auto* eh = parent.getHandler())
        eh->removeListener (this);

    stopTimer();
    masterReference.clear();
}

// Builds a fresh object for each report, so a script may keep an earlier one and compare. Both
// progress values fall back to 0 when the controller or the handler is not there.
juce::var ScriptExpansionHandler::InstallState::createStatusObject()
{
    auto* owner = parent.getScriptProcessor();
    auto* mc = owner != nullptr ? controllerOf (owner) : nullptr;
    auto* eh = parent.getHandler();
    auto* object = new juce::DynamicObject();

    object->setProperty ("Status", status.load());
    object->setProperty ("Progress", mc != nullptr ? mc->getSampleManager().getPreloadProgress() : 0.0);
    object->setProperty ("TotalProgress", eh != nullptr ? eh->totalInstallProgress.load() : 0.0);
    object->setProperty ("SourceFile", new ScriptFile (owner, sourceFile));
    object->setProperty ("TargetFolder", new ScriptFile (owner, targetFolder));
    object->setProperty ("SampleFolder", new ScriptFile (owner, sampleFolder));
    // Void until expansionInstalled has taken over an expansion, so scripts should expect it to be
    // missing in the Started and Running reports.
    object->setProperty ("Expansion", parent.createReference (expansion.get()));
    return juce::var (object);
}

void ScriptExpansionHandler::InstallState::report()
{
    auto arg = createStatusObject();
    // The callback is read from the parent at each report, so one that is set during an install
    // receives the reports that follow.
    parent.installCallback.call (&arg, 1);
}

void ScriptExpansionHandler::InstallState::expansionInstallStarted (const juce::File& target, const juce::File& packageFile,
                                                                    const juce::File& samples)
{
    {
        // Another install's tick may still be reading.
        const ReadWriteSpinLock::ScopedWriteLock sl (lock);
        sourceFile = packageFile;
        targetFolder = target;
        sampleFolder = samples;
        expansion = nullptr;
        status = Started;
    }

    report();
    // Started goes out at once and Running about every 300 ms after it, so a short install may go
    // from Started to Ended with no Running between.
    startTimer (300);
}

void ScriptExpansionHandler::InstallState::timerCallback()
{
    // Only tries for the lock: a tick that meets a writer is dropped, and the next one reports
    // instead. While expansionInstalled holds the write lock, no tick can set Running between its
    // Ended and its report.
    const ReadWriteSpinLock::ScopedTryReadLock sl (lock);

    if (! sl.ok())
        return;

    status = Running;
    report();
}

void ScriptExpansionHandler::InstallState::expansionInstalled (Expansion* e)
{
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    stopTimer();
    status = Ended;

    // The event may carry null or an expansion from another folder; those are not taken over.
    // Ended is reported all the same, so a script must look at Expansion to learn whether it got
    // one.
    if (e != nullptr && isSameExpansionPath (e->getRootFolder(), targetFolder))
        expansion = e;

    report();
}

//==============================================================================
ScriptExpansionHandler::ScriptExpansionHandler (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 2),
      ControlledObject (controllerOf (owner)),
      errorFunction (owner, {}, 2),
      expansionCallback (owner, {}, 1),
      installCallback (owner, {}, 1)
{
    // Paired with removeListener in the destructor. The handler keeps calling this object until
    // then.
    if (auto* eh = getHandler())
        eh->addListener (this);

    static const auto methods = [this]
    {
        addFunction ("setErrorFunction", [] (ApiClass* o, const juce::var& f) -> juce::var { asExpansionHandler (o)->setErrorFunction (f); return juce::var::undefined(); });
        addFunction ("setErrorMessage", [] (ApiClass* o, const juce::var& m) -> juce::var
        {
            asExpansionHandler (o)->setErrorMessage (numberText::toText (m));
            return juce::var::undefined();
        });
        addFunction ("getExpansionList", [] (ApiClass* o) -> juce::var { return asExpansionHandler (o)->getExpansionList(); });
        addFunction ("getExpansion", [] (ApiClass* o, const juce::var& name) -> juce::var { return asExpansionHandler (o)->getExpansion (numberText::toText (name)); });
        addFunction ("setExpansionCallback", [] (ApiClass* o, const juce::var& f) -> juce::var
        {
            asExpansionHandler (o)->setExpansionCallback (f);
            return juce::var::undefined();
        });
        addFunction ("setCurrentExpansion", [] (ApiClass* o, const juce::var& e) -> juce::var { return asExpansionHandler (o)->setCurrentExpansion (e); });
        addFunction ("setInstallFullDynamics", [] (ApiClass* o, const juce::var& b) -> juce::var
        {
            asExpansionHandler (o)->setInstallFullDynamics ((bool) b);
            return juce::var::undefined();
        });
        addFunction ("refreshExpansions", [] (ApiClass* o) -> juce::var { return asExpansionHandler (o)->refreshExpansions(); });
        addFunction ("installExpansionFromPackage", [] (ApiClass* o, const juce::var& package, const juce::var& samples) -> juce::var
        {
            return asExpansionHandler (o)->installExpansionFromPackage (package, samples);
        });
        addFunction ("setAllowedExpansionTypes", [] (ApiClass* o, const juce::var& kinds) -> juce::var
        {
            asExpansionHandler (o)->setAllowedExpansionTypes (kinds);
            return juce::var::undefined();
        });
        addFunction ("getCurrentExpansion", [] (ApiClass* o) -> juce::var { return asExpansionHandler (o)->getCurrentExpansion(); });
        addFunction ("setInstallCallback", [] (ApiClass* o, const juce::var& f) -> juce::var
        {
            asExpansionHandler (o)->setInstallCallback (f);
            return juce::var::undefined();
        });
        addFunction ("getExpansionForInstallPackage", [] (ApiClass* o, const juce::var& package) -> juce::var
        {
            return asExpansionHandler (o)->getExpansionForInstallPackage (package);
        });

        return copyMethods();
    }();

    useMethods (methods);
    // Constants are stored for each object, outside the shared method table. Their number has to
    // match the 2 given to the base class in the constructor.
    storeConstant ("FileBased", Expansion::fileBasedType);
    storeConstant ("Intermediate", IntermediateExpansion::intermediateType);
}

ScriptExpansionHandler::~ScriptExpansionHandler()
{
    if (auto* eh = getHandler())
        eh->removeListener (this);

    // The install state goes while this object is still whole, since its destructor calls back
    // into getHandler of its parent to leave the listener list.
    masterReference.clear();
    installState.reset();
}

juce::Identifier ScriptExpansionHandler::getObjectName() const
{
    static const juce::Identifier name ("ExpansionHandler");
    return name;
}

ExpansionHandler* ScriptExpansionHandler::getHandler() const
{
    return expansionHandlerOfController (getMainController());
}

// Makes a new script object per call, so two references to one expansion are different objects.
// Null becomes void, which lets callers pass a lookup's result without testing it.
juce::var ScriptExpansionHandler::createReference (Expansion* e) const
{
    return e != nullptr ? juce::var (new ScriptExpansionReference (getScriptProcessor(), e)) : juce::var();
}

void ScriptExpansionHandler::setErrorFunction (const juce::var& f)
{
    if (isExpansionScriptFunction (getScriptProcessor(), f))
    {
        errorFunction = WeakCallbackHolder (getScriptProcessor(), f, 2);
        // A function literal has no other holder once onInit ends.
        errorFunction.keepFunctionAlive();
    }

    // Comes after the assignment, which replaces the whole holder; marking it earlier would be
    // lost with the old one. A value that is no function keeps the former callback.
    errorFunction.markHighPriority();
}

void ScriptExpansionHandler::setErrorMessage (const juce::String& message)
{
    // A script's own message takes the same way as the engine's, marked as not critical. Without
    // an error function it is dropped.
    logMessage (message, false);
}

void ScriptExpansionHandler::setExpansionCallback (const juce::var& f)
{
    if (isExpansionScriptFunction (getScriptProcessor(), f))
    {
        expansionCallback = WeakCallbackHolder (getScriptProcessor(), f, 1);
        // Binding and keeping alive belong to the new holder, so they must be repeated after each
        // assignment. The function then sees this handler as its this object.
        expansionCallback.bindThisObject (this);
        expansionCallback.keepFunctionAlive();
    }

    expansionCallback.markHighPriority();
}

void ScriptExpansionHandler::setInstallCallback (const juce::var& f)
{
    if (! isExpansionScriptFunction (getScriptProcessor(), f))
        return;

    // Takes effect for installs started afterwards if no callback was set before, because
    // installExpansionFromPackage makes its InstallState only when the callback can be called.
    installCallback = WeakCallbackHolder (getScriptProcessor(), f, 1);
    installCallback.bindThisObject (this);
    installCallback.keepFunctionAlive();
}

juce::var ScriptExpansionHandler::getExpansionList()
{
    juce::Array<juce::var> list;

    if (auto* eh = getHandler())
        for (int i = 0; i < eh->getNumExpansions(); ++i)
            list.add (createReference (eh->getExpansion (i)));

    return juce::var (list);
}

juce::var ScriptExpansionHandler::getExpansion (const juce::String& name)
{
    if (auto* eh = getHandler())
        for (int i = 0; i < eh->getNumExpansions(); ++i)
            if (auto* e = eh->getExpansion (i); e->getName() == name)
                return createReference (e);

    return {};
}

bool ScriptExpansionHandler::setCurrentExpansion (const juce::var& expansionOrName)
{
    auto* eh = getHandler();

    if (eh == nullptr)
        return false;

    if (expansionOrName.isString())
        return eh->setCurrentExpansionByName (expansionOrName.toString());

    if (auto* r = dynamic_cast<ScriptExpansionReference*> (expansionOrName.getObject()))
    {
        // A reference whose expansion is gone names nothing to select.
        if (auto* e = r->getExpansion())
            return eh->setCurrentExpansionByName (e->getData() != nullptr ? e->getData()->getName() : juce::String());
    }

    return false;
}

void ScriptExpansionHandler::setInstallFullDynamics (bool shouldInstallFullDynamics)
{
    if (auto* eh = getHandler())
        eh->setInstallFullDynamics (shouldInstallFullDynamics);
}

bool ScriptExpansionHandler::refreshExpansions()
{
    auto* eh = getHandler();
    return eh != nullptr && eh->createAvailableExpansions();
}

bool ScriptExpansionHandler::installExpansionFromPackage (const juce::var& packageFile, const juce::var& sampleDirectory)
{
    const auto* package = scriptFileOf (packageFile);
    auto* eh = getHandler();

    if (package == nullptr || eh == nullptr)
        return false;

    juce::File samples;

    if (const auto* f = scriptFileOf (sampleDirectory))
    {
        // Three forms are accepted: a file object, one of the two folder numbers, or anything
        // else, which leaves the file empty and the choice to the handler.
        samples = *f;
    }
    else if (sampleDirectory.isInt() || sampleDirectory.isInt64() || sampleDirectory.isDouble())
    {
        // The fallback 0 equals neither folder number, so a number that can't be converted selects
        // nothing.
        const auto kind = checkedInt (sampleDirectory, 0);

        if (kind == fileSystemSamplesFolder)
            samples = getMainController()->getProjectFileHandler().getSubDirectory (FileHandlerBase::Samples);
        else if (kind == fileSystemExpansionsFolder)
            samples = eh->getExpansionRootFolder();
    }

    if (installCallback.isCallable())
    {
        // The old state is destroyed first, which takes it off the listener list and stops its
        // timer; a plain assignment would make the new one while the old still listens. It must be
        // registered before the install call below to hear the start event.
        installState.reset();
        installState = std::make_unique<InstallState> (*this);
        eh->addListener (installState.get());
    }

    return eh->installFromResourceFile (*package, samples);
}

void ScriptExpansionHandler::setAllowedExpansionTypes (const juce::var& kinds)
{
    auto* list = kinds.getArray();
    auto* eh = getHandler();

    if (list == nullptr || eh == nullptr)
        return;

    juce::Array<int> types;

    for (const auto& k : *list)
        types.add (checkedInt (k, -1));

    // The types are set before the handler initialises, so that the initialisation works with the
    // new list. A value that is no array changes nothing and triggers no initialisation.
    eh->setAllowedExpansionTypes (types);
    eh->initialiseExpansions();
}

juce::var ScriptExpansionHandler::getCurrentExpansion()
{
    auto* eh = getHandler();
    return eh != nullptr ? createReference (eh->getCurrentExpansion()) : juce::var();
}

juce::var ScriptExpansionHandler::getExpansionForInstallPackage (const juce::var& packageFile)
{
    const auto* package = scriptFileOf (packageFile);
    auto* eh = getHandler();

    if (package == nullptr || eh == nullptr)
        return {};

    const auto target = eh->getInstallTargetFolder (*package);

    // The message goes to the error function, and the search below still runs.
    if (target == juce::File())
        logMessage ("Can't read metadata of package", false);

    for (int i = 0; i < eh->getNumExpansions(); ++i)
    {
        auto* e = eh->getExpansion (i);

        if (isSameExpansionPath (e->getRootFolder(), target))
            return e->getExpansionType() == Expansion::fileBasedType ? juce::var() : createReference (e);
    }

    return {};
}

void ScriptExpansionHandler::expansionPackCreated (Expansion* e)
{
    if (! expansionCallback.isCallable())
        return;

    // The callback gets one argument, void if the event carries no expansion.
    auto arg = createReference (e);
    expansionCallback.call (&arg, 1);
}

void ScriptExpansionHandler::logMessage (const juce::String& message, bool isCritical)
{
    if (! errorFunction.isCallable())
        return;

    // The order, message and then critical flag, is what the script function receives; it matches
    // the two arguments the holder is made for.
    juce::var args[2] = { message, isCritical };
    errorFunction.call (args, 2);
}

} // namespace taiv
