#include "tests/dsp_network/control/ControlSourceHarness.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "ui/network_editor/ControlNodeEditors.h"
#include "ui/network_editor/NodeComponent.h"

#include <atomic>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

// Run under ThreadSanitizer too: an audio thread processes the node and
// changes its parameters while this thread ticks and paints the node's editor,
// which reads the state the audio thread writes.
TEST (NodeEditorThreads, EditorsTickAndPaintWhileAnAudioThreadChangesTheirNode)
{
    registerNodeEditors();

    struct Case { const char* id; juce::StringArray parameters; };
    const Case cases[] = {
        { "pma", { "Value", "Multiply", "Add" } },
        { "pma_unscaled", { "Value", "Multiply", "Add" } },
        { "bipolar", { "Value", "Scale", "Gamma" } },
        { "intensity", { "Value", "Intensity" } },
        { "converter", { "Value" } },
        { "input_toggle", { "Input", "Value1", "Value2" } },
        { "xy", { "X", "Y" } },
        { "resetter", { "Value" } },
        { "midi_cc", { "DefaultValue", "CCNumber" } },
        { "tempo_sync", { "Tempo", "Multiplier", "Enabled" } },
        { "clone_cable", { "NumClones", "Value", "Gamma" } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        ControlSourceHarness h (c.id);
        h.prepare (44100.0, 64, 1);

        auto* w = dynamic_cast<WrapperNode*> (h.node());
        ASSERT_NE (w, nullptr);
        NodeComponent nc (h.node());
        std::unique_ptr<juce::Component> editor (w->extraComponentFactory (w->getObjectPtr(), nullptr));
        ASSERT_NE (editor, nullptr);
        nc.setSize (editor->getWidth(), editor->getHeight());
        nc.addAndMakeVisible (*editor);

        auto* ticked = dynamic_cast<taiv::PooledUIUpdater::SimpleTimer*> (editor.get());
        ASSERT_NE (ticked, nullptr);

        auto b = constantBuffer (1, 64, 0.0f);
        AudioThreadLoop audio ([&] (int i)
        {
            h.process (b);

            for (auto& p : c.parameters)
                if (auto* param = h.parameter (p))
                    param->getDynamicParameter()->call ((i % 5) * 0.25);
        });

        for (int i = 0; i < 60; ++i)
        {
            ticked->timerCallback();
            juce::ignoreUnused (taiv::test::paintComponent (*editor));
        }

        EXPECT_GT (audio.stop(), 0);
        editor.reset();
        taiv::test::pumpMessages();
    }
}
