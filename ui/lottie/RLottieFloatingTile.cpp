/*
 * Plays Lottie animations and offers a workbench to load, inspect, compress and scrub them.
 * RLottieComponent owns the animation and advances it with its own timer. RLottieDevComponent
 * feeds it from clipboard text and runs a second timer that moves the timeline along with the
 * current frame. Dragging the timeline goes the other way: it stops playback and sets the frame.
 * RLottieFloatingTile obtains the manager, hosts the workbench and shows its load errors as
 * dialogs.
 */
#include "ui/lottie/RLottieFloatingTile.h"

#include "controller/MainController.h"
#include "core/dialogs/DialogService.h"
#include "core/platform/Platform.h"
#include "core/util/CheckedNumber.h"
#include "core/util/Utf8.h"
#include "ui/floating_tiles/FloatingTile.h"

namespace taiv
{

RLottieComponent::RLottieComponent (juce::WeakReference<RLottieManager> m) : manager (m)
{
    // An opaque component must cover its whole area, which paint does by filling first; a
    // translucent backgroundColour would break that promise.
    setOpaque (true);
}

RLottieComponent::~RLottieComponent()
{
    stopTimer();
}

void RLottieComponent::setAnimation (std::unique_ptr<RLottieAnimation> newAnimation)
{
    animation = std::move (newAnimation);
    // The new animation does not know the component's size yet, and no resize event follows a mere
    // swap.
    resized();
    repaint();
}

void RLottieComponent::setFrame (int frame)
{
    if (animation != nullptr)
        animation->setFrame (frame);

    repaint();
}

void RLottieComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    if (animation != nullptr && animation->isValid())
        animation->render (g);
}

void RLottieComponent::resized()
{
    if (animation != nullptr)
        animation->setSize (getWidth(), getHeight());
}

void RLottieComponent::timerCallback()
{
    if (animation == nullptr || animation->getNumFrames() <= 0)
        return;

    // Wraps at the end: with 60 frames, frame 59 is followed by 60 % 60 = 0.
    setFrame ((animation->getCurrentFrame() + 1) % juce::jmax (1, animation->getNumFrames()));
}

//==============================================================================
RLottieDevComponent::RLottieDevComponent (juce::WeakReference<RLottieManager> m)
    : manager (m), player (m), editor (document, &tokeniser)
{
    setLookAndFeel (&laf);
    playButton.setClickingTogglesState (true);

    for (auto* c : std::initializer_list<juce::Component*> { &player, &editor, &loadButton, &applyButton, &playButton, &timeline, &compressButton })
        addAndMakeVisible (c);

    // Without a working renderer the workbench only says why.
    if (getStatusText().isNotEmpty())
        for (auto* c : getChildren())
            c->setVisible (false);

    timeline.setColour (juce::Slider::thumbColourId, juce::Colour (0xff888888));
    editor.setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xff333333));

    loadButton.onClick = [this]
    {
        if (const auto r = loadText (platform::getTextFromClipboard()); r.failed() && onLoadError)
            onLoadError (r.getErrorMessage());
    };
    compressButton.onClick = [this]
    {
        if (const auto r = compress(); r.failed() && onLoadError)
            onLoadError (r.getErrorMessage());
    };
    // The button toggles itself on a click, so its state is already the new one when this runs.
    playButton.onClick = [this] { setPlaying (playButton.getToggleState()); };

    timeline.setSliderStyle (juce::Slider::LinearBar);
    timeline.onValueChange = [this] { timelineMoved(); };
    timeline.setRange (0.0, 1.0, 0.001);
    timeline.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    setSize (800, 600);
}

RLottieDevComponent::~RLottieDevComponent()
{
    stopTimer();
    // laf is a member and is destroyed before the Component base, which must not keep pointing at
    // it.
    setLookAndFeel (nullptr);
}

// An empty text means the manager reports no error; the constructor and paint both use this to
// choose between controls and message.
juce::String RLottieDevComponent::getStatusText() const
{
    if (auto* m = manager.get())
        return m->getError();

    return "This Manager is not initialised. Call init() before using it";
}

juce::Result RLottieDevComponent::loadText (const juce::String& text)
{
    const auto json = RLottieAnimation::decodeText (text);
    juce::var parsed;
    const juce::String none ("The clipboard holds no Lottie animation (its JSON text, or that text in compact form)");

    if (json.isEmpty())
        return juce::Result::fail (none + ".");

    if (const auto r = utf8::parseJson (json, parsed); r.failed())
        return juce::Result::fail (none + ": " + r.getErrorMessage());

    // Valid JSON such as an array or a number gets this far but is no animation. All checks come
    // before the first change, so a refused text leaves editor and player as they were.
    if (parsed.getDynamicObject() == nullptr)
        return juce::Result::fail (none + ": it holds no JSON object.");

    document.replaceAllContent (juce::JSON::toString (parsed, false));

    // The animation receives the text as it came in, while the editor shows the decoded JSON
    // spread over several lines.
    auto animation = std::make_unique<RLottieAnimation> (manager.get(), text);
    animation->setFrameScale (2.0f);
    animation->setFrame (0);
    player.setAnimation (std::move (animation));
    return juce::Result::ok();
}

juce::Result RLottieDevComponent::compress()
{
    juce::var parsed;

    if (const auto r = utf8::parseJson (document.getAllContent(), parsed); r.failed())
        return juce::Result::fail ("The text is not compressed: " + r.getErrorMessage());

    // An editor without a JSON value leaves nothing to compress, which counts as success and keeps
    // the text.
    if (parsed.isVoid())
        return juce::Result::ok();

    document.replaceAllContent (RLottieAnimation::createCompactText (juce::JSON::toString (parsed, true)));
    return juce::Result::ok();
}

// Two timers run during playback: this one refreshes the timeline every 50 ms, the player's steps
// the frames. At 25 frames per second the player's interval is 1000 / 25 = 40 ms. Without a
// positive frame rate the player is not started.
void RLottieDevComponent::setPlaying (bool shouldPlay)
{
    auto* a = player.getAnimation();

    if (shouldPlay)
    {
        timeline.setEnabled (false);
        startTimer (50);

        if (a != nullptr && a->getFrameRate() > 0.0)
            player.startPlaying (checkedInt (1000.0 / a->getFrameRate(), 1000000, 1, 1000000)); // a tiny rate from the file: one frame in 1000 s

        playButton.setButtonText ("Stop");
    }
    else
    {
        timeline.setEnabled (true);
        stopTimer();
        player.stopPlaying();
        playButton.setButtonText ("Play");
    }
}

void RLottieDevComponent::timelineMoved()
{
    playButton.setToggleState (false, juce::sendNotificationSync);
    // Switching the button off already reaches setPlaying through onClick, but only if it was on;
    // this call covers the case where it was off.
    setPlaying (false);

    if (auto* a = player.getAnimation())
        player.setFrame (juce::roundToInt (timeline.getValue() * a->getNumFrames()));
}

void RLottieDevComponent::timerCallback()
{
    auto* a = player.getAnimation();

    // No notification is sent, because onValueChange would call timelineMoved and playback would
    // stop at the first tick.
    if (playButton.getToggleState() && a != nullptr && a->getNumFrames() > 0)
        timeline.setValue ((double) a->getCurrentFrame() / a->getNumFrames(), juce::dontSendNotification);
}

void RLottieDevComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff555555));

    if (const auto text = getStatusText(); text.isNotEmpty())
    {
        g.setColour (juce::Colours::white);
        g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
    }
}

void RLottieDevComponent::resized()
{
    auto area = getLocalBounds();
    // Strips are cut off in turn, so the order decides the layout: at 800 x 600 the editor gets
    // 200, the row 28 and the player the remaining 372. The timeline takes what the buttons leave
    // of the row.
    editor.setBounds (area.removeFromBottom (getHeight() / 3));

    auto row = area.removeFromBottom (28);
    loadButton.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 100)));
    applyButton.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 100)));
    compressButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 80)));
    playButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 80)));
    timeline.setBounds (row.reduced (5, 2));

    player.setBounds (area.withTrimmedLeft (5));
}

//==============================================================================
RLottieFloatingTile::RLottieFloatingTile (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    juce::WeakReference<RLottieManager> manager;

    // Without a parent or controller the reference stays null, and the workbench then shows its
    // status text instead of the controls.
    if (auto* mc = parent != nullptr ? parent->getMainController() : nullptr)
        manager = mc->obtainLottieManager();

    workbench = std::make_unique<RLottieDevComponent> (manager);
    addAndMakeVisible (*workbench);

    // Capturing this is sound because the tile owns the workbench. The parent tile is looked up at
    // the time of the error, and without one the message is dropped.
    workbench->onLoadError = [this] (const juce::String& why)
    {
        if (auto* tile = getParentTile(); tile != nullptr && tile->getMainController() != nullptr)
            tile->getMainController()->getDialogService().showMessage ("Load", why, DialogService::Warning);
    };
}

RLottieFloatingTile::~RLottieFloatingTile()
{
    // Deletes the workbench while the tile's Component base, its parent, still exists.
    workbench = nullptr;
}

} // namespace taiv
