#include "scripting/objects/DspFactory.h"

#include "controller/MainController.h"
#include "core/platform/Platform.h"
#include "core/util/NumberText.h"
#include "modules/Processor.h"
#include "scripting/objects/CoreDspModules.h"
#include "scripting/objects/DspInstance.h"

namespace taiv
{

namespace
{
DspFactory* asFactory (const juce::var& thisObject)
{
    return dynamic_cast<DspFactory*> (thisObject.getObject());
}

struct RegistrySlot
{
    juce::SpinLock lock;
    DspFactoryRegistry* registry = nullptr;
    int numUsers = 0;
};

RegistrySlot& getRegistrySlot()
{
    static RegistrySlot slot;
    return slot;
}

#if JUCE_MAC
const char* const libraryExtension = ".dylib";
#elif JUCE_WINDOWS
const char* const libraryExtension = ".dll";
#else
const char* const libraryExtension = ".so";
#endif
} // namespace

//==============================================================================
DspFactory::DspFactory()
{
    setMethod ("createModule", [] (const juce::var::NativeFunctionArgs& a) -> juce::var
    {
        if (auto* f = asFactory (a.thisObject))
            return f->createModule (a.numArguments > 0 ? numberText::toText (a.arguments[0]) : juce::String());

        return {};
    });

    setMethod ("getModuleList", [] (const juce::var::NativeFunctionArgs& a) -> juce::var
    {
        if (auto* f = asFactory (a.thisObject))
            return f->getModuleList();

        return {};
    });

    setMethod ("getErrorCode", [] (const juce::var::NativeFunctionArgs& a) -> juce::var
    {
        if (auto* f = asFactory (a.thisObject))
            return f->getErrorCode();

        return {};
    });
}

juce::var DspFactory::createModule (const juce::String& name)
{
    juce::ReferenceCountedObjectPtr<DspInstance> instance (new DspInstance (this, name));

    try
    {
        instance->initialise();
    }
    catch (const juce::String&)
    {
        return juce::var::undefined();
    }

    return juce::var (instance.get());
}

void DspFactory::destroyDspObject (DspBaseObject* object)
{
    delete object;
}

void DspFactory::addInstance (DspInstance* i)
{
    const juce::ScopedLock sl (instanceLock);
    instances.addIfNotAlreadyThere (i);
}

void DspFactory::removeInstance (DspInstance* i)
{
    const juce::ScopedLock sl (instanceLock);
    instances.removeAllInstancesOf (i);
}

void DspFactory::destroyModulesOfInstances()
{
    const juce::ScopedLock sl (instanceLock);

    for (auto* i : instances)
        i->destroyModule();
}

void TaivCoreDspFactory::registerModules()
{
    for (auto* name : ScriptingDsp::getCoreModuleNames())
        moduleIds.add (name);
}

DspBaseObject* TaivCoreDspFactory::createDspObject (const juce::String& name)
{
    return ScriptingDsp::createCoreModule (name).release();
}

juce::var StaticDspFactory::getModuleList() const
{
    juce::Array<juce::var> names;

    for (auto& id : moduleIds)
        names.add (id.toString());

    return names;
}

//==============================================================================
DynamicDspFactory::DynamicDspFactory (const juce::String& name, const juce::File& libraryFolder,
                                      const juce::String& argument)
    : libraryName (name),
      loadArgument (argument),
      folder (libraryFolder)
{
    openLibrary();

    setMethod ("createModule", [] (const juce::var::NativeFunctionArgs& a) -> juce::var
    {
        if (auto* f = asFactory (a.thisObject))
            return f->createModule (a.numArguments > 0 ? numberText::toText (a.arguments[0]) : juce::String());

        return {};
    });

    setMethod ("unloadToRecompile", [] (const juce::var::NativeFunctionArgs& a) -> juce::var
    {
        if (auto* f = dynamic_cast<DynamicDspFactory*> (a.thisObject.getObject()))
            f->unloadToRecompile();

        return {};
    });

    setMethod ("reloadAfterRecompile", [] (const juce::var::NativeFunctionArgs& a) -> juce::var
    {
        if (auto* f = dynamic_cast<DynamicDspFactory*> (a.thisObject.getObject()))
            f->reloadAfterRecompile();

        return {};
    });

    setProperty ("LoadingSuccessful", (int) LoadingSuccessful);
    setProperty ("Uninitialised", (int) Uninitialised);
    setProperty ("MissingLibrary", (int) MissingLibrary);
    setProperty ("NoValidLibrary", (int) NoValidLibrary);
    setProperty ("NoVersionMatch", (int) NoVersionMatch);
}

DynamicDspFactory::~DynamicDspFactory()
{
    unload();
}

juce::String DynamicDspFactory::getLibraryExtension()
{
    return libraryExtension;
}

juce::File DynamicDspFactory::getLibraryFile (const juce::File& libraryFolder, const juce::String& name)
{
    // A script names the library: only a plain name inside the folder is read.
    if (name.isEmpty() || name.containsAnyOf ("/\\:") || name.startsWith (".") || name.contains (".."))
        return {};

    return libraryFolder.getChildFile (name + libraryExtension);
}

void DynamicDspFactory::openLibrary()
{
    if (! folder.isDirectory())
    {
        errorCode = MissingLibrary;
        return;
    }

    auto file = getLibraryFile (folder, libraryName);

    // The loader opens what it is given and waits in a pipe's open: a pipe or
    // a device named like the library is no library.
    if (file == juce::File() || ! platform::isRegularFile (file))
    {
        errorCode = MissingLibrary;
        return;
    }

    library = std::make_unique<platform::SharedLibrary>();

    using InitFunction = int (*)();
    InitFunction init = nullptr;

    // Loaded through the descriptor checked: a pipe put there since the
    // check above would hold the loader's own open.
    if (library->open (file).wasOk())
        init = reinterpret_cast<InitFunction> (library->getFunction ("initialise"));

    if (init == nullptr)
    {
        errorCode = NoValidLibrary;
        return;
    }

    unloadedForRecompile = false;
    errorCode = init();
}

juce::var DynamicDspFactory::createModule (const juce::String& name)
{
    if (unloadedForRecompile)
        throw juce::String ("Can't load modules for \"unloaded for recompile\" Libraries");

    if (errorCode != LoadingSuccessful)
        return {};

    return DspFactory::createModule (name);
}

juce::var DynamicDspFactory::getModuleList() const
{
    if (library == nullptr || library->getNativeHandle() == nullptr)
        return {};

    using ListFunction = const juce::StringArray* (*)();
    auto f = reinterpret_cast<ListFunction> (library->getFunction ("getModuleList"));

    if (f == nullptr)
        throw juce::String ("getModuleList not implemented in Dynamic Library " + libraryName);

    juce::Array<juce::var> names;

    if (auto* list = f())
        for (auto& s : *list)
            names.add (s);

    return names;
}

void DynamicDspFactory::unload()
{
    destroyModulesOfInstances();
    library = nullptr;
}

DspBaseObject* DynamicDspFactory::createDspObject (const juce::String& name)
{
    if (library == nullptr || library->getNativeHandle() == nullptr)
        return nullptr;

    using CreateFunction = DspBaseObject* (*) (const char*);
    auto f = reinterpret_cast<CreateFunction> (library->getFunction ("createDspObject"));
    return f != nullptr ? f (name.toRawUTF8()) : nullptr;
}

void DynamicDspFactory::destroyDspObject (DspBaseObject* object)
{
    // Objects of a library are only ever freed by the library itself.
    if (object == nullptr || library == nullptr || library->getNativeHandle() == nullptr)
        return;

    using DestroyFunction = void (*) (DspBaseObject*);

    if (auto f = reinterpret_cast<DestroyFunction> (library->getFunction ("destroyDspObject")))
        f (object);
}

void DynamicDspFactory::unloadToRecompile()
{
    if (unloadedForRecompile)
        return;

    // Live modules would go on running code of the closed library.
    destroyModulesOfInstances();

    if (library != nullptr)
        library->close();

    unloadedForRecompile = true;
}

void DynamicDspFactory::reloadAfterRecompile()
{
    if (! unloadedForRecompile)
        return;

    unloadedForRecompile = false;
    openLibrary();
}

//==============================================================================
DspFactoryRegistry::DspFactoryRegistry()
    : libraryFolder (platform::getProductDataFolder().getChildFile ("lib"))
{
    staticFactories.add (new TaivCoreDspFactory());
}

DspFactoryRegistry* DspFactoryRegistry::acquire()
{
    auto& slot = getRegistrySlot();
    const juce::SpinLock::ScopedLockType sl (slot.lock);

    if (slot.numUsers++ == 0)
    {
        delete slot.registry;
        slot.registry = new DspFactoryRegistry();
    }

    return slot.registry;
}

void DspFactoryRegistry::release()
{
    DspFactoryRegistry* gone = nullptr;

    {
        auto& slot = getRegistrySlot();
        const juce::SpinLock::ScopedLockType sl (slot.lock);

        if (slot.numUsers == 0)
            return;

        if (--slot.numUsers == 0)
            std::swap (gone, slot.registry);
    }

    // Libraries close outside the spin lock.
    delete gone;
}

DspFactory* DspFactoryRegistry::findOrCreate (const juce::String& name, const juce::String& loadArgument)
{
    const juce::Identifier id (name.isEmpty() ? juce::String ("_") : name);

    // Two instances' script threads may ask at once. The library is opened
    // with the lock let go; of two opened at once the first listed is kept.
    const auto find = [&]() -> DspFactory*
    {
        for (auto* f : staticFactories)
            if (f->getId() == id)
                return f;

        for (auto* f : dynamicFactories)
            if (f->getLibraryName() == name)
                return f;

        return nullptr;
    };

    juce::File folder;

    {
        const juce::ScopedLock sl (listLock);

        if (auto* found = find())
            return found;

        folder = libraryFolder;
    }

    juce::ReferenceCountedObjectPtr<DynamicDspFactory> opened (new DynamicDspFactory (name, folder, loadArgument));
    const juce::ScopedLock sl (listLock);

    if (auto* found = find())
        return found;

    dynamicFactories.add (opened.get());
    return opened.get();
}

juce::StringArray DspFactoryRegistry::getStaticIds() const
{
    const juce::ScopedLock sl (listLock);
    juce::StringArray ids;

    for (auto* f : staticFactories)
        ids.add (f->getId().toString());

    return ids;
}

juce::StringArray DspFactoryRegistry::getDynamicIds() const
{
    const juce::ScopedLock sl (listLock);
    juce::StringArray ids;

    for (auto* f : dynamicFactories)
        ids.add (f->getLibraryName());

    return ids;
}

//==============================================================================
DspFactory::LibraryLoader::LibraryLoader (Processor* p)
    : processor (p)
{
    // The registry is the process's: it keeps no instance's controller.
    DspFactoryRegistry::acquire();

    if (p == nullptr)
        return;

    mc = asMainController (p->getMainController());

    setMethod ("load", load);
    setMethod ("list", list);
}

DspFactory::LibraryLoader::~LibraryLoader()
{
    DspFactoryRegistry::release();
}

juce::var DspFactory::LibraryLoader::load (const juce::var::NativeFunctionArgs& a)
{
    auto* loader = dynamic_cast<LibraryLoader*> (a.thisObject.getObject());

    if (loader == nullptr)
        return {};

    const auto name = a.numArguments > 0 ? numberText::toText (a.arguments[0]) : juce::String();
    const auto argument = a.numArguments > 1 ? numberText::toText (a.arguments[1]) : juce::String();

    auto* registry = DspFactoryRegistry::acquire();
    auto* f = registry->findOrCreate (name, argument);
    f->setProcessor (loader->getProcessor());
    juce::var result (f);
    DspFactoryRegistry::release();
    return result;
}

juce::var DspFactory::LibraryLoader::list (const juce::var::NativeFunctionArgs& a)
{
    if (dynamic_cast<LibraryLoader*> (a.thisObject.getObject()) == nullptr)
        return {};

    auto* registry = DspFactoryRegistry::acquire();
    juce::String s;
    s << "Available static libraries: \n" << registry->getStaticIds().joinIntoString ("\n")
      << "\nAvailable dynamic libraries: " << "\n" << registry->getDynamicIds().joinIntoString ("\n");
    DspFactoryRegistry::release();
    return s;
}

} // namespace taiv
