#pragma once

#include "core/RLottieManager.h"
#include "scripting/graphics/RLottieAnimation.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "widgets/look_and_feel/QxPropertyPanelLookAndFeel.h"
#include "widgets/markdown/JavascriptTokeniser.h"

namespace taiv
{

/** Shows one Lottie animation frame by frame. Message thread. */
class RLottieComponent : public juce::Component,
                         private juce::Timer
{
public:
    explicit RLottieComponent (juce::WeakReference<RLottieManager> manager);
    ~RLottieComponent() override;

    /** Replaces the animation (the old one is deleted). */
    void setAnimation (std::unique_ptr<RLottieAnimation> newAnimation);
    RLottieAnimation* getAnimation() const noexcept { return animation.get(); }

    void setFrame (int frame);
    void startPlaying (int intervalMs) { startTimer (intervalMs); }
    void stopPlaying() { stopTimer(); }
    bool isPlaying() const noexcept { return isTimerRunning(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::WeakReference<RLottieManager> manager;
    juce::Colour backgroundColour { 0xff000000 };

private:
    void timerCallback() override;

    std::unique_ptr<RLottieAnimation> animation;
};

/** A workbench for Lottie animations: the player, the JSON text and a row of
    controls that load the text from the clipboard, compress it, play and
    scrub. With a manager that reports an error only that text shows. */
class RLottieDevComponent : public juce::Component,
                            private juce::Timer
{
public:
    explicit RLottieDevComponent (juce::WeakReference<RLottieManager> manager);
    ~RLottieDevComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** What "Load" does with a clipboard text; a text that holds no animation
        changes nothing and says why. */
    juce::Result loadText (const juce::String& text);

    /** Told why "Load" found no animation on the clipboard, or why "Compress"
        could not read the text. */
    std::function<void (const juce::String&)> onLoadError;

    /** The text in compact form; a text that is refused stays and says why. */
    juce::Result compress();
    void setPlaying (bool shouldPlay);
    void timelineMoved();

    juce::String getStatusText() const;

    QxPropertyPanelLookAndFeel laf;
    juce::WeakReference<RLottieManager> manager;
    RLottieComponent player;
    juce::CodeDocument document;
    JavascriptTokeniser tokeniser;
    juce::CodeEditorComponent editor;
    juce::TextButton loadButton { "Load" }, applyButton { "Apply changes" };
    juce::Slider timeline { "Timeline" };
    juce::TextButton playButton { "Play" }, compressButton { "Compress" };

private:
    void timerCallback() override;
};

/** The "RLottieDevPanel" tile: the workbench over the whole tile. */
class RLottieFloatingTile : public FloatingTileContent,
                            public juce::Component
{
public:
    explicit RLottieFloatingTile (FloatingTile* parent);
    ~RLottieFloatingTile() override;

    TAIV_TILE_TYPE_ID ("RLottieDevPanel")

    void resized() override { workbench->setBounds (getLocalBounds()); }

    RLottieDevComponent& getWorkbench() noexcept { return *workbench; }

private:
    std::unique_ptr<RLottieDevComponent> workbench;
};

} // namespace taiv
