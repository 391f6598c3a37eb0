#pragma once

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>

#include <dlfcn.h>

namespace taiv::test
{
/** The bundle's library, entered as a host enters it and left at the end. */
class EnteredBundle
{
public:
    explicit EnteredBundle (const juce::File& bundle)
    {
        const auto library = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
        handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            return;

        auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        exitModule = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));

        if (entry != nullptr && exitModule != nullptr && getFactory != nullptr && entry (handle))
        {
            entered = true;
            factory = Steinberg::owned (getFactory());
        }
    }

    ~EnteredBundle()
    {
        factory = nullptr;

        if (entered)
            exitModule();

        // Left loaded: the plug-in's JUCE ends its threads only as the process ends.
    }

    Steinberg::IPtr<Steinberg::IPluginFactory> factory;

private:
    void* handle = nullptr;
    bool (*exitModule)() = nullptr;
    bool entered = false;
};
} // namespace taiv::test
