/*
 * Runs a node's processing and parameter calls on an audio thread while the test thread ticks the
 * node's editor and switches its mode. There is little to compare at the end: the run is meant to
 * bring out data races and crashes.
 */
#include "tests/support/PrivateTempFolder.h"
#include "tests/dsp_network/control/ControlSourceHarness.h"
#include "ui/network_editor/ControlNodeEditors.h"

#include <atomic>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

// Run under ThreadSanitizer too: an audio thread processes the node and sends
// its parameters while this thread ticks the node's editor and changes "Mode".
TEST (EditorThreadTest, EditorsPollWhileAnAudioThreadProcesses)
{
    taiv::test::PrivateTempFolder folder ("taiv_editorthreads");
    // The folder is a global setting, so it points to a private one during the test and is reset
    // at the end.
    RangePresets::setDefaultFolder (folder.get());
    registerNodeEditors();

    struct Case { const char* id; juce::StringArray parameters; juce::StringArray modes; };
    const Case cases[] = {
        { "smoothed_parameter", { "Value", "SmoothingTime" }, { "Low Pass", "NoSmoothing", "Linear Ramp" } },
        { "xfader", { "Value" }, { "RMS", "Linear", "Switch" } },
        { "minmax", { "Value", "Minimum", "Step" }, {} },
        { "logic_op", { "Left", "Right", "Operator" }, {} },
        { "intensity", { "Value", "Intensity" }, {} },
        { "bipolar", { "Value", "Scale", "Gamma" }, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        ControlSourceHarness h (c.id);
        h.prepare (44100.0, 64, 1);

        auto* w = dynamic_cast<WrapperNode*> (h.node());
        ASSERT_NE (w, nullptr);
        std::unique_ptr<juce::Component> editor (w->extraComponentFactory (w->getObjectPtr(), nullptr));
        ASSERT_NE (editor, nullptr);
        editor->setSize (editor->getWidth(), editor->getHeight());

        // Gives access to the editor's timer callback, so ticks come from this loop and not from a
        // running timer.
        auto* ticked = dynamic_cast<taiv::PooledUIUpdater::SimpleTimer*> (editor.get());
        ASSERT_NE (ticked, nullptr);

        auto b = constantBuffer (1, 64, 0.0f);
        AudioThreadLoop audio ([&] (int i)
        {
            h.process (b);

            // The values cycle through 0, 0.25, 0.5, 0.75 and 1, so they keep changing while the
            // editor reads.
            for (auto& p : c.parameters)
                if (auto* param = h.parameter (p))
                    param->getDynamicParameter()->call ((i % 5) * 0.25);
        });

        for (int i = 0; i < 200; ++i)
        {
            ticked->timerCallback();

            // The fader's graph has a timer of its own, which the editor's tick does not stand in
            // for.
            if (auto* fader = dynamic_cast<faders::dynamic_editor*> (editor.get()))
                fader->graph.timerCallback();

            // Nodes without modes have an empty list, and i % 0 would be undefined.
            if (! c.modes.isEmpty())
                h.setMode (c.modes[i % c.modes.size()]);
        }

        EXPECT_GT (audio.stop(), 0);
    }

    RangePresets::setDefaultFolder ({});
}
