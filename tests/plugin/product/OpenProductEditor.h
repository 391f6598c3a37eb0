#pragma once

#include "plugin/EditorSnapshot.h"
#include "plugin/FrontendProcessorEditor.h"
#include "tests/plugin/product/ProductEngine.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"
#include "ui/FrontendPanels.h"

#include <functional>
#include <string>
#include <thread>

namespace taiv::test
{

/** The product with its editor open, off the desktop. */
struct OpenProductEditor : public ProductEngine
{
    OpenProductEditor()
    {
        prepare (44100.0, 512);
        pumpMessages();
        editor.reset (dynamic_cast<FrontendProcessorEditor*> (processor->createEditor()));
    }

    ~OpenProductEditor()
    {
        editor.reset();
        pumpMessages();
    }

    ScriptContentComponent* interfaceComponent() const
    {
        auto* panel = dynamic_cast<InterfaceContentPanel*> (editor->getRootTile().getCurrentFloatingPanel());
        return panel != nullptr ? panel->getContentComponent() : nullptr;
    }

    juce::Component* control (const char* name) const
    {
        auto* cc = interfaceComponent();
        auto* w = cc != nullptr ? cc->getWrapperFor (name) : nullptr;
        return w != nullptr ? w->getComponent() : nullptr;
    }

    /** Control callbacks run as script jobs: delivers messages until the
        condition holds. One that never comes is named by the watchdog with the
        place that waited for it. */
    static bool eventually (const std::function<bool()>& condition, const char* file = __builtin_FILE(), int line = __builtin_LINE())
    {
        const auto what = "the condition waited for at " + juce::File (file).getFileName().toStdString() + ":" + std::to_string (line);
        const Watchdog watchdog (what.c_str(), 60);

        for (;;)
        {
            pumpMessages();

            if (condition())
                return true;

            std::this_thread::yield();
        }
    }

    /** Delivers messages and timers until the script thread has had nothing to
        do for three passes in a row, so panels show what their scripts drew. */
    void settle() const
    {
        int calm = 0;
        eventually ([&]
                    {
                        calm = EditorSnapshot::isInterfaceSettled (*processor) ? calm + 1 : 0;
                        return calm >= 3;
                    });
    }

    /** The editor as it shows now, after the interface settled. */
    juce::Image snapshot() const
    {
        settle();
        return EditorSnapshot::paint (*editor);
    }

    float rootAttribute (const char* id) const { return getEffect()->getAttribute (getRootIndex (id)); }

    std::unique_ptr<FrontendProcessorEditor> editor;
};

} // namespace taiv::test
