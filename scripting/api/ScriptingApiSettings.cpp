#include "scripting/api/ScriptingApiSettings.h"
#include "core/util/CheckedNumber.h"

#include "controller/MainController.h"
#include "controller/SampleManager.h"
#include "controller/settings/GlobalSettingManager.h"
#include "core/debug/DebugLogger.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "modules/ModulatorSynthChain.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv::ScriptingApi
{

namespace
{
using V = const juce::var&;

Settings* asSettings (ApiClass* o) { return static_cast<Settings*> (o); }

juce::var toVarArray (const juce::StringArray& names)
{
    juce::Array<juce::var> a;

    for (const auto& n : names)
        a.add (n);

    return a;
}

ModulatorSynthChain::MidiChannelFilterData* getChannelFilter (MainController* mc)
{
    auto* root = mc != nullptr ? dynamic_cast<ModulatorSynthChain*> (mc->getMainSynthChain()) : nullptr;
    return root != nullptr ? &root->getMidiChannelFilter() : nullptr;
}
} // namespace

Settings::Settings (ProcessorWithScriptingContent* owner) : ConstScriptingObject (owner, 0)
{
    if (auto* mc = getScriptMainController())
    {
        settings = dynamic_cast<GlobalSettingManager*> (mc);
        driver = dynamic_cast<AudioProcessorDriver*> (mc);
    }

    // Every settings object has the same methods: their table is made once, from the first.
    static const auto methods = [this]
    {
        registerSettingsMethods();
        registerDeviceMethods();
        registerMidiMethods();

        return copyMethods();
    }();

    useMethods (methods);
}

juce::AudioDeviceManager* Settings::getDeviceManager() const noexcept
{
    return driver != nullptr ? driver->deviceManager : nullptr;
}

juce::AudioIODevice* Settings::getCurrentDevice() const
{
    auto* dm = getDeviceManager();
    return dm != nullptr ? dm->getCurrentAudioDevice() : nullptr;
}

void Settings::registerSettingsMethods()
{
    addFunction ("getZoomLevel", [] (ApiClass* o) -> juce::var
    {
        auto* s = asSettings (o)->settings;
        return s != nullptr ? (double) (float) s->getGlobalScaleFactor() : 1.0;
    });

    addFunction ("setZoomLevel", [] (ApiClass* o, V v) -> juce::var
    {
        if (auto* s = asSettings (o)->settings)
            s->setGlobalScaleFactor (juce::jlimit (0.25, 2.0, (double) v), juce::sendNotificationAsync);

        return juce::var::undefined();
    });

    addFunction ("getDiskMode", [] (ApiClass* o) -> juce::var
    {
        auto* s = asSettings (o)->settings;
        return s != nullptr ? s->diskMode : 0;
    });

    addFunction ("setDiskMode", [] (ApiClass* o, V v) -> juce::var
    {
        auto* self = asSettings (o);

        if (auto* s = self->settings)
        {
            s->diskMode = checkedInt (v, s->diskMode);

            if (auto* mc = self->getScriptMainController())
                mc->getSampleManager().switchDiskMode (s->diskMode);
        }

        return juce::var::undefined();
    });
}

void Settings::registerDeviceMethods()
{
    addFunction ("getAvailableDeviceTypes", [] (ApiClass* o) -> juce::var
    {
        juce::StringArray names;

        if (auto* dm = asSettings (o)->getDeviceManager())
            for (auto* t : dm->getAvailableDeviceTypes())
                names.add (t->getTypeName());

        return toVarArray (names);
    });

    addFunction ("getCurrentAudioDeviceType", [] (ApiClass* o) -> juce::var
    {
        auto* d = asSettings (o)->getCurrentDevice();
        return d != nullptr ? d->getTypeName() : juce::String();
    });

    addFunction ("setAudioDeviceType", [] (ApiClass* o, V name) -> juce::var
    {
        if (auto* dm = asSettings (o)->getDeviceManager())
            dm->setCurrentAudioDeviceType (numberText::toText (name), true);

        return juce::var::undefined();
    });

    addFunction ("getAvailableDeviceNames", [] (ApiClass* o) -> juce::var
    {
        juce::StringArray names;

        if (auto* dm = asSettings (o)->getDeviceManager())
        {
            const auto& types = dm->getAvailableDeviceTypes();
            juce::AudioIODeviceType* chosen = types.isEmpty() ? nullptr : types.getFirst();

            for (auto* t : types)
                if (t->getTypeName() == dm->getCurrentAudioDeviceType())
                    chosen = t;

            if (chosen != nullptr)
            {
                chosen->scanForDevices();
                names = chosen->getDeviceNames (false);
            }
        }

        return toVarArray (names);
    });

    addFunction ("getCurrentAudioDevice", [] (ApiClass* o) -> juce::var
    {
        auto* d = asSettings (o)->getCurrentDevice();
        return d != nullptr ? d->getName() : juce::String();
    });

    addFunction ("setAudioDevice", [] (ApiClass* o, V name) -> juce::var
    {
        if (auto* dm = asSettings (o)->getDeviceManager())
        {
            auto setup = dm->getAudioDeviceSetup();
            setup.outputDeviceName = numberText::toText (name);
            dm->setAudioDeviceSetup (setup, true);
        }

        return juce::var::undefined();
    });

    addFunction ("getAvailableOutputChannels", [] (ApiClass* o) -> juce::var
    {
        juce::StringArray pairs;

        if (auto* d = asSettings (o)->getCurrentDevice())
        {
            const auto names = d->getOutputChannelNames();

            for (int i = 0; i < names.size(); i += 2)
                pairs.add (names[i] + " + " + (i + 1 < names.size() ? names[i + 1] : juce::String()));
        }

        return toVarArray (pairs);
    });

    addFunction ("getCurrentOutputChannel", [] (ApiClass* o) -> juce::var
    {
        auto* d = asSettings (o)->getCurrentDevice();
        return d != nullptr ? getOutputPairIndex (d->getActiveOutputChannels()) : -1;
    });

    addFunction ("setOutputChannel", [] (ApiClass* o, V index) -> juce::var
    {
        if (auto* dm = asSettings (o)->getDeviceManager())
        {
            const int pair = checkedInt (index, -1);
            auto setup = dm->getAudioDeviceSetup();
            setup.outputChannels.clear();

            if (pair >= 0 && pair < 64)
                setup.outputChannels.setRange (pair * 2, 2, true);

            setup.useDefaultOutputChannels = false;
            dm->setAudioDeviceSetup (setup, true);
        }

        return juce::var::undefined();
    });

    addFunction ("getAvailableBufferSizes", [] (ApiClass* o) -> juce::var
    {
        juce::Array<juce::var> result;

        if (auto* d = asSettings (o)->getCurrentDevice())
            for (auto s : chooseBufferSizes (d->getAvailableBufferSizes(), d->getDefaultBufferSize(), d->getCurrentBufferSizeSamples()))
                result.add (s);

        return result;
    });

    addFunction ("getCurrentBufferSize", [] (ApiClass* o) -> juce::var
    {
        auto* d = asSettings (o)->getCurrentDevice();
        return d != nullptr ? d->getCurrentBufferSizeSamples() : 0;
    });

    addFunction ("setBufferSize", [] (ApiClass* o, V size) -> juce::var
    {
        if (auto* dm = asSettings (o)->getDeviceManager())
        {
            auto setup = dm->getAudioDeviceSetup();
            // No device has a buffer anywhere near this; the device manager
            // takes the nearest size it offers.
            setup.bufferSize = checkedInt (size, setup.bufferSize, 0, 65536);
            dm->setAudioDeviceSetup (setup, true);
        }

        return juce::var::undefined();
    });

    addFunction ("getAvailableSampleRates", [] (ApiClass* o) -> juce::var
    {
        juce::Array<juce::var> result;

        if (auto* d = asSettings (o)->getCurrentDevice())
            for (auto r : chooseSampleRates (d->getAvailableSampleRates()))
                result.add (r);

        return result;
    });

    addFunction ("getCurrentSampleRate", [] (ApiClass* o) -> juce::var
    {
        auto* d = asSettings (o)->getCurrentDevice();
        return d != nullptr ? d->getCurrentSampleRate() : -1.0;
    });

    addFunction ("setSampleRate", [] (ApiClass* o, V rate) -> juce::var
    {
        if (auto* dm = asSettings (o)->getDeviceManager())
        {
            auto setup = dm->getAudioDeviceSetup();
            setup.sampleRate = (double) rate;
            dm->setAudioDeviceSetup (setup, true);
        }

        return juce::var::undefined();
    });

    addFunction ("getCurrentVoiceMultiplier", [] (ApiClass* o) -> juce::var
    {
        auto* s = asSettings (o)->settings;
        return s != nullptr ? s->voiceAmountMultiplier : 1;
    });

    addFunction ("setVoiceMultiplier", [] (ApiClass* o, V v) -> juce::var
    {
        if (auto* s = asSettings (o)->settings)
            s->voiceAmountMultiplier = checkedInt (v, s->voiceAmountMultiplier);

        return juce::var::undefined();
    });
}

void Settings::registerMidiMethods()
{
    addFunction ("clearMidiLearn", [] (ApiClass* o) -> juce::var
    {
        if (auto* mc = asSettings (o)->getScriptMainController())
            mc->getMidiControllerAutomationHandler().clear();

        return juce::var::undefined();
    });

    addFunction ("getMidiInputDevices", [] (ApiClass*) -> juce::var
    {
        juce::StringArray names;

        for (const auto& d : juce::MidiInput::getAvailableDevices())
            names.add (d.name);

        return toVarArray (names);
    });

    addFunction ("toggleMidiInput", [] (ApiClass* o, V name, V enabled) -> juce::var
    {
        auto* dm = asSettings (o)->getDeviceManager();
        const auto text = numberText::toText (name);

        if (dm == nullptr || text.isEmpty())
            return juce::var::undefined();

        for (const auto& d : juce::MidiInput::getAvailableDevices())
            if (d.name == text)
                dm->setMidiInputDeviceEnabled (d.identifier, (bool) enabled);

        return juce::var::undefined();
    });

    addFunction ("isMidiInputEnabled", [] (ApiClass* o, V name) -> juce::var
    {
        auto* dm = asSettings (o)->getDeviceManager();

        if (dm == nullptr)
            return false;

        for (const auto& d : juce::MidiInput::getAvailableDevices())
            if (d.name == numberText::toText (name))
                return dm->isMidiInputDeviceEnabled (d.identifier);

        return false;
    });

    // Index 0 is the all-channels flag, 1-16 the channels; nothing else
    // addresses the filter.
    addFunction ("toggleMidiChannel", [] (ApiClass* o, V index, V enabled) -> juce::var
    {
        const int i = checkedInt (index, -1);

        if (auto* f = getChannelFilter (asSettings (o)->getScriptMainController()); f != nullptr && juce::isPositiveAndBelow (i, 17))
        {
            if (i == 0)
                f->allChannels = (bool) enabled;
            else
                f->setChannelEnabled (i, (bool) enabled);
        }

        return juce::var::undefined();
    });

    addFunction ("isMidiChannelEnabled", [] (ApiClass* o, V index) -> juce::var
    {
        const int i = checkedInt (index, -1);
        auto* f = getChannelFilter (asSettings (o)->getScriptMainController());

        if (f == nullptr || ! juce::isPositiveAndBelow (i, 17))
            return false;

        // Read through bool: the flags may be atomics.
        return i == 0 ? (bool) f->allChannels : (bool) f->channels[i - 1];
    });

    addFunction ("getUserDesktopSize", [] (ApiClass*) -> juce::var
    {
        juce::Rectangle<int> area;

        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
            if (auto* d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                area = d->userArea;

        return juce::Array<juce::var> { area.getWidth(), area.getHeight() };
    });

    addFunction ("isOpenGLEnabled", [] (ApiClass* o) -> juce::var
    {
        auto* s = asSettings (o)->settings;
        return s != nullptr && s->useOpenGL;
    });

    addFunction ("setEnableOpenGL", [] (ApiClass* o, V v) -> juce::var
    {
        if (auto* s = asSettings (o)->settings)
            s->useOpenGL = (bool) v;

        return juce::var::undefined();
    });

    addFunction ("setEnableDebugMode", [] (ApiClass* o, V v) -> juce::var
    {
        if (auto* mc = asSettings (o)->getScriptMainController())
        {
            if ((bool) v)
                mc->getDebugLogger().openLogFile();
            else
                mc->getDebugLogger().closeLog();
        }

        return juce::var::undefined();
    });
}

juce::Array<int> Settings::chooseBufferSizes (const juce::Array<int>& available, int defaultSize, int currentSize)
{
    auto sizes = available;

    if (sizes.size() >= 8)
    {
        juce::Array<int> usual;

        for (int s : { 64, 128, 256, 512, 1024 })
            if (available.contains (s))
                usual.add (s);

        if (usual.size() >= 3)
            sizes = usual;
    }

    sizes.addIfNotAlreadyThere (defaultSize);
    sizes.addIfNotAlreadyThere (currentSize);
    sizes.sort();
    return sizes;
}

juce::Array<double> Settings::chooseSampleRates (const juce::Array<double>& available)
{
    juce::Array<double> rates;

    for (double r : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        if (available.contains (r))
            rates.add (r);

    return rates;
}

int Settings::getOutputPairIndex (const juce::BigInteger& activeOutputs)
{
    const int highest = activeOutputs.getHighestBit();
    return highest < 0 ? -1 : (highest - 1) / 2;
}

} // namespace taiv::ScriptingApi
