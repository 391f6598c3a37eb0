#pragma once

#include "ui/floating_tiles/FloatingTileContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** The panel "InterfacePanel": hosts the interface the front interface
    script builds. Least version: takes the size that script declares and fills
    it; the live interface comes with its own component. */
class InterfaceContentPanel : public juce::Component,
                              public FloatingTileContent
{
public:
    explicit InterfaceContentPanel (FloatingTile* parent);

    TAIV_TILE_TYPE_ID ("InterfacePanel")

    juce::Rectangle<int> getInterfaceBounds() const noexcept { return { 0, 0, width, height }; }
    void paint (juce::Graphics& g) override;

private:
    int width = 0, height = 0;
};

/** Covers the editor while any of its state bits is set, with a text for the
    highest one (state 8 shows the custom message). */
class DeactiveOverlay : public juce::Component
{
public:
    enum State
    {
        AppDataDirectoryNotFound = 0,
        CustomErrorMessage = 8,
        SamplesNotFound = 10
    };

    DeactiveOverlay();

    void setState (int state, bool on);
    bool check (int state) const noexcept { return (stateBits & (1u << (unsigned) state)) != 0; }
    void clearAllStates();
    juce::uint32 getStateBits() const noexcept { return stateBits; }

    void setCustomMessage (const juce::String& m) { customMessage = m; refresh(); }
    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

private:
    void refresh();

    juce::uint32 stateBits = 0;
    juce::String customMessage, text;
};

/** Background tasks: shows their progress, or a dialog, over the editor. */
struct ThreadWithQuasiModalProgressWindow
{
    class Overlay : public juce::Component
    {
    public:
        Overlay();

        /** Shows a dialog on the overlay, or none. */
        void setDialog (juce::Component* newDialog);
        juce::Component* getDialog() const noexcept { return dialog.getComponent(); }

        double progress = 0.0;

        void resized() override;

    private:
        juce::ProgressBar bar { progress };
        juce::Component::SafePointer<juce::Component> dialog;
    };
};

} // namespace taiv
