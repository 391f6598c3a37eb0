#pragma once

#include "controller/UserPresetHandler.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/Parameter.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ModulatorSynthChain.h"
#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"
#include "plugin/UserPresetFiles.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "scripting/processors/JavascriptMidiProcessor.h"

#include <gtest/gtest.h>

#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <cmath>
#include <thread>

namespace taiv::test
{

/** The plug-in's engine as a host gets it: built from the project compiled
    into the plug-in, its factory presets written into a temporary folder.
    Message thread; the test is host and audio thread at once. */
struct ProductEngine
{
    ProductEngine()
    {
        presetRoot.getFile().createDirectory();
        processor = createFrontendProcessor (EmbeddedProject::getBuiltIn(), getPresetFolder());
    }

    ~ProductEngine()
    {
        processor.reset();
        presetRoot.getFile().deleteRecursively();
    }

    juce::File getPresetFolder() const { return presetRoot.getFile().getChildFile ("User Presets"); }

    JavascriptMasterEffect* getEffect() const
    {
        return dynamic_cast<JavascriptMasterEffect*> (
            ModuleTreeQueries::getFirstProcessorWithId (processor->getRootContainer(), "CompFX"));
    }

    JavascriptMidiProcessor* getInterface() const
    {
        return dynamic_cast<JavascriptMidiProcessor*> (
            ModuleTreeQueries::getFirstProcessorWithId (processor->getRootContainer(), "Interface"));
    }

    scriptnode::DspNetwork* getNetwork() const
    {
        auto* fx = getEffect();
        return fx != nullptr ? fx->getActiveNetwork() : nullptr;
    }

    scriptnode::NodeBase* getNode (const juce::String& id) const
    {
        auto* n = getNetwork();
        return n != nullptr ? n->findNodeById (id) : nullptr;
    }

    /** A node parameter's current value, in its own unit. */
    double getNodeValue (const juce::String& nodeId, const juce::String& parameterId) const
    {
        auto* node = getNode (nodeId);
        auto* p = node != nullptr ? node->getParameterFromName (parameterId) : nullptr;
        EXPECT_NE (p, nullptr) << nodeId << "." << parameterId;
        return p != nullptr ? p->getValue() : 0.0;
    }

    /** The effect's attribute index of a root parameter of the network. */
    int getRootIndex (const juce::String& id) const
    {
        auto* fx = getEffect();

        for (int i = 0; fx != nullptr && i < fx->getNumAttributes(); ++i)
            if (fx->getAttributeId (i).toString() == id)
                return i;

        ADD_FAILURE() << "no root parameter " << id;
        return -1;
    }

    /** Sets a root parameter in its own unit, the way the interface drives it. */
    void setRoot (const juce::String& id, float value) const
    {
        getEffect()->setAttribute (getRootIndex (id), value, juce::sendNotificationSync);
    }

    void prepare (double sampleRate, int blockSize)
    {
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    /** A preset tree written as a file of the preset folder and picked in the
        browser, as the user loads one; the load runs on the loading thread
        once audio ran and is waited for. */
    void loadPresetAsTheUserPicksIt (const juce::ValueTree& preset, const juce::String& fileName)
    {
        struct AppliedListener : public MainController::UserPresetHandler::Listener
        {
            void onUserPresetApplied (const juce::File&) override { ++count; }
            void onUserPresetListChanged() override {}
            int count = 0;
        };

        const auto file = getPresetFolder().getChildFile (fileName);
        ASSERT_TRUE (file.replaceWithText (UserPresetFiles::toFileText (preset)));

        AppliedListener applied;
        auto& presets = processor->getUserPresetHandler();
        presets.addListener (&applied);
        ASSERT_TRUE (presets.loadUserPresetFromBrowser (file));

        {
            const Watchdog watchdog ("the preset load's end", 60);

            while (applied.count == 0)
            {
                taiv::test::pumpMessages();
                std::this_thread::yield();
            }
        }

        presets.removeListener (&applied);
        EXPECT_EQ (applied.count, 1) << "the preset load did not end";
    }

    /** A state tree given back as a host gives its block. */
    void restoreStateAsAHostGivesIt (const juce::ValueTree& state)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        state.writeToStream (out);
        out.flush();
        processor->setStateInformation (block.getData(), (int) block.getSize());
    }

    /** The state the plug-in writes for a host, as a tree. */
    juce::ValueTree stateTree() const
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return juce::ValueTree::readFromData (block.getData(), block.getSize());
    }

    /** Renders the buffer in place, in host blocks of blockSize samples. */
    void render (juce::AudioBuffer<float>& buffer, int blockSize)
    {
        juce::MidiBuffer midi;

        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            processor->processBlock (block, midi);
        }
    }

    juce::TemporaryFile presetRoot;
    std::unique_ptr<FrontendProcessor> processor;
};

/** A stereo sine of the given peak level in dBFS. */
inline juce::AudioBuffer<float> makeSine (double sampleRate, double seconds, double frequency, double peakDb)
{
    juce::AudioBuffer<float> b (2, (int) (sampleRate * seconds));
    const auto amplitude = std::pow (10.0, peakDb / 20.0);

    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const auto v = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }

    return b;
}

/** RMS in dB of one channel over [start, end). */
inline double rmsDb (const juce::AudioBuffer<float>& b, int channel, int start, int end)
{
    double sum = 0.0;

    for (int i = start; i < end; ++i)
        sum += (double) b.getSample (channel, i) * b.getSample (channel, i);

    return 10.0 * std::log10 (sum / juce::jmax (1, end - start) + 1.0e-30);
}

} // namespace taiv::test
