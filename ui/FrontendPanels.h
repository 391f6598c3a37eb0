#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

class MainController;

/** A tile of the interface layout; the root tile of the editor holds the
    interface panel. Lays its content out over its whole area. */
class FloatingTile : public juce::Component
{
public:
    FloatingTile (MainController* mc, FloatingTile* parent, const juce::var& layoutData);

    /** Replaces the content and lays it out. */
    void setContentComponent (std::unique_ptr<juce::Component> newContent);
    juce::Component* getContentComponent() const noexcept { return content.get(); }

    MainController* getMainController() const noexcept { return mainController; }
    void resized() override;

private:
    MainController* mainController;
    FloatingTile* parentTile;
    juce::var layout;
    std::unique_ptr<juce::Component> content;
};

/** The panel "InterfacePanel": the front interface's area. */
class InterfaceContentPanel : public juce::Component
{
public:
    InterfaceContentPanel (int interfaceWidth, int interfaceHeight);

    juce::Rectangle<int> getInterfaceBounds() const noexcept { return { 0, 0, width, height }; }
    void paint (juce::Graphics& g) override;

private:
    int width, height;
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
