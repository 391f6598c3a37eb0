#pragma once

#include "core/platform/Platform.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace taiv
{

class DspBaseObject;
class DspInstance;
class MainController;
class Processor;

/** A factory of script DSP modules, reached by scripts through "Libraries".
    Its methods are properties of the dynamic object, so scripts call them
    by name; they run on the script's thread. */
class DspFactory : public juce::DynamicObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DspFactory>;

    DspFactory();
    ~DspFactory() override = default;

    virtual juce::Identifier getId() const = 0;
    /** The module object, or undefined when it cannot be made. */
    virtual juce::var createModule (const juce::String& name);

    /** The native module of that name, or null; destroyed only through destroyDspObject. */
    virtual DspBaseObject* createDspObject (const juce::String& /*name*/) { return nullptr; }
    virtual void destroyDspObject (DspBaseObject* object);

    /** The module objects made by this factory that are alive; any thread. */
    void addInstance (DspInstance* i);
    void removeInstance (DspInstance* i);

protected:
    /** Destroys the native module of every live object, which stays empty:
        their code is about to go. */
    void destroyModulesOfInstances();

public:
    virtual juce::var getModuleList() const = 0;
    virtual juce::var getErrorCode() const { return 0; }
    virtual void unload() {}

    void setProcessor (Processor* p) { processor = p; }
    Processor* getProcessor() const noexcept { return processor.get(); }

    /** The script object "Libraries" every script module registers: loads
        factories by name and lists them. Holds one use of the shared
        registry for its whole life. */
    class LibraryLoader : public juce::DynamicObject
    {
    public:
        explicit LibraryLoader (Processor* p);
        ~LibraryLoader() override;

        Processor* getProcessor() const noexcept { return processor.get(); }

    private:
        static juce::var load (const juce::var::NativeFunctionArgs& args);
        static juce::var list (const juce::var::NativeFunctionArgs& args);

        juce::WeakReference<Processor> processor;
        MainController* mc = nullptr;

        JUCE_DECLARE_NON_COPYABLE (LibraryLoader)
    };

private:
    juce::WeakReference<Processor> processor;
    juce::CriticalSection instanceLock;
    juce::Array<DspInstance*> instances;
};

/** A factory compiled into the program: a table of module names. */
class StaticDspFactory : public DspFactory
{
public:
    juce::var getModuleList() const override;

protected:
    /** Fills moduleIds; called by the concrete factory's constructor. */
    virtual void registerModules() = 0;

    juce::Array<juce::Identifier> moduleIds;
};

/** The built-in factory "core". */
class TaivCoreDspFactory : public StaticDspFactory
{
public:
    TaivCoreDspFactory() { registerModules(); }

    juce::Identifier getId() const override { return "core"; }
    DspBaseObject* createDspObject (const juce::String& name) override;

protected:
    void registerModules() override;
};

/** A factory whose modules come from a shared library in the "lib" folder of
    the product's data folder. The name must be a plain file name: anything
    that could leave that folder counts as a missing library. */
class DynamicDspFactory : public DspFactory
{
public:
    enum ErrorCodes
    {
        LoadingSuccessful = 0,
        Uninitialised,
        MissingLibrary,
        NoValidLibrary,
        NoVersionMatch
    };

    /** The load argument is the second text a script gave "load", kept for the
        library (what it means is the library's business). */
    DynamicDspFactory (const juce::String& libraryName, const juce::File& libraryFolder,
                       const juce::String& loadArgument = {});
    ~DynamicDspFactory() override;

    juce::Identifier getId() const override { return libraryName.isEmpty() ? juce::Identifier ("unnamed") : juce::Identifier (libraryName); }
    const juce::String& getLibraryName() const noexcept { return libraryName; }
    const juce::String& getLoadArgument() const noexcept { return loadArgument; }
    juce::var createModule (const juce::String& name) override;
    juce::var getModuleList() const override;
    juce::var getErrorCode() const override { return errorCode; }
    void unload() override;
    DspBaseObject* createDspObject (const juce::String& name) override;
    void destroyDspObject (DspBaseObject* object) override;

    void unloadToRecompile();
    void reloadAfterRecompile();
    bool isUnloadedForRecompile() const noexcept { return unloadedForRecompile; }

    /** The file a library of that name is read from; empty for a name that is
        not a plain file name. */
    static juce::File getLibraryFile (const juce::File& folder, const juce::String& name);
    /** ".so" here, ".dylib" on macOS. */
    static juce::String getLibraryExtension();

private:
    void openLibrary();

    juce::String libraryName;
    juce::String loadArgument;
    juce::File folder;
    std::unique_ptr<platform::SharedLibrary> library;
    bool unloadedForRecompile = false;
    int errorCode = Uninitialised;
};

/** The one registry of DSP factories per process: the static ones (the core
    factory from its creation) and the libraries loaded so far. Created by the
    first use, destroyed with the last; uses are counted under a spin lock.
    Shared by every instance of the plug-in, it holds nothing of any one. */
class DspFactoryRegistry
{
public:
    static DspFactoryRegistry* acquire();
    static void release();

    /** The static factory with that id, else a library already loaded under
        that name, else a newly opened library. Script thread. */
    DspFactory* findOrCreate (const juce::String& name, const juce::String& loadArgument = {});

    juce::StringArray getStaticIds() const;
    juce::StringArray getDynamicIds() const;

    /** Where libraries are looked for; the product's data folder's "lib" by default. */
    void setLibraryFolder (const juce::File& f)
    {
        const juce::ScopedLock sl (listLock);
        libraryFolder = f;
    }

private:
    DspFactoryRegistry();

    juce::ReferenceCountedArray<DspFactory> staticFactories;
    juce::ReferenceCountedArray<DynamicDspFactory> dynamicFactories;
    juce::File libraryFolder;

    /** Guards the lists and the folder; held while nothing is called out of it. */
    juce::CriticalSection listLock;
};

} // namespace taiv
