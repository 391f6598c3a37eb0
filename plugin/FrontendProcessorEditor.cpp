#include "plugin/FrontendProcessorEditor.h"

#include "core/dialogs/Clipboard.h"
#include "core/ids/Typefaces.h"
#include "core/platform/Platform.h"
#include "core/threads/LockHelpers.h"
#include "plugin/FrontendProcessor.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "widgets/look_and_feel/AlertWindowLookAndFeel.h"

namespace taiv
{

//==============================================================================
FrontendProcessorEditor::FrontendProcessorEditor (FrontendProcessor& p)
    : juce::AudioProcessorEditor (&p),
      owner (p)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&p.getEditorLooks().defaultLook);

    // paint() fills every pixel: the host need not draw behind the editor, and
    // the window's buffer (and a snapshot) needs no alpha channel, so the
    // opaque background image is copied into it instead of blended.
    setOpaque (true);

    // Copy and paste reach the system's clipboard once a window can be shown;
    // headless editors (tests, offline snapshots) leave it alone.
    if (platform::hasDesktop())
    {
        platform::setClipboard ([] (const juce::String& text) { Clipboard::getSystemClipboard().copyText (text); });
        platform::setClipboardReader ([] { return Clipboard::getSystemClipboard().getText(); });
    }

    if (p.useOpenGL)
        glHolder = std::make_unique<GlContextHolder> (*this);

    p.addScaleFactorListener (this);
    p.editorOpened();
    p.addOverlayListener (this);

    addAndMakeVisible (container);

    rootTile = std::make_unique<FloatingTile> (&p, nullptr, juce::var());
    container.addAndMakeVisible (*rootTile);

    // Through the tile's own factory: its first type should the id be missing.
    auto* interfacePanel = rootTile->getContentFactory().createContent (InterfaceContentPanel::getPanelId(), rootTile.get());
    rootTile->setContentComponent (FloatingTileContent::asComponent (interfacePanel));

    auto* frontInterface = JavascriptMidiProcessor::findFrontInterfaceProcessor (p.getMainSynthChain());
    auto* content = frontInterface != nullptr ? frontInterface->getScriptingContent() : nullptr;

    deactiveOverlay = std::make_unique<DeactiveOverlay> (&p);
    container.addAndMakeVisible (*deactiveOverlay);
    deactiveOverlay->setState (DeactiveOverlay::SampleFolderMissing, false);

    // The overlay learns the state that start-up left behind.
    if (const auto state = p.getOverlayState(); state != 0)
        overlayMessageSent (state, p.getOverlayText());

    loaderOverlay = std::make_unique<ThreadWithQuasiModalProgressWindow::Overlay> (&p);
    container.addAndMakeVisible (*loaderOverlay);
    loaderOverlay->setDialog (nullptr);

    auto& logger = p.getDebugLogger();
    debugLoggerComponent = std::make_unique<DebugLoggerComponent> (logger);
    container.addChildComponent (*debugLoggerComponent);
    debugLoggerComponent->setVisible (logger.isEnabled());

    if (p.isMemoryLimitDeactivated())
    {
        rootTile->setVisible (false);
        deactiveOverlay->clearAllStates();
        container.setVisible (false);
        setSize (1024, 768);
        return;
    }

    if (content != nullptr)
    {
        // A compile on the road sets the size (makeFrontInterface) under the
        // script lock: read within it, as the live face was made above.
        juce::Point<int> size;

        {
            const LockHelpers::ScopedLockByType sl (&p, LockHelpers::Type::ScriptLock);
            size = { content->width, content->height };
        }

        setSize (size.x, size.y);
    }

    baseWidth = getWidth();
    baseHeight = getHeight();

    auto userAreaHeight = 0;
    auto displayScale = 1.0;

    if (platform::hasDesktop())
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        {
            userAreaHeight = display->userArea.getHeight();
            displayScale = display->scale;
        }

    applyInterfaceScale (false, chooseInitialScale (userAreaHeight, displayScale, baseHeight, (float) p.getGlobalScaleFactor()));
}

FrontendProcessorEditor::~FrontendProcessorEditor()
{
    glHolder.reset();

    owner.editorClosed();
    owner.removeScaleFactorListener (this);
    owner.removeOverlayListener (this);

    // The overlay goes before the open dialog: a question it asked is answered
    // Cancel on the way out, and that answer must not open the installer.
    deactiveOverlay.reset();
    clearModalComponent();
    rootTile.reset();
    loaderOverlay.reset();
    debugLoggerComponent.reset();

    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &owner.getEditorLooks().defaultLook)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

float FrontendProcessorEditor::chooseInitialScale (int userAreaHeight, double displayScale, int editorHeight, float storedScale) noexcept
{
    if (userAreaHeight >= 1 && displayScale == 1.0 && userAreaHeight - editorHeight <= 39)
        return 0.85f;

    return storedScale;
}

void FrontendProcessorEditor::applyInterfaceScale (bool force, float scale)
{
    if (! (scale > 0.2f))
        return;

    if (scale == scaleFactor && ! force)
        return;

    scaleFactor = scale;
    container.setTransform (juce::AffineTransform::scale (scale));
    setSize ((int) ((float) baseWidth * scale), (int) ((float) baseHeight * scale));
}

void FrontendProcessorEditor::overlayMessageSent (int state, const juce::String& message)
{
    if (deactiveOverlay == nullptr)
        return;

    deactiveOverlay->customMessage = message;
    deactiveOverlay->setState (state, true);
}

void FrontendProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    if (owner.isMemoryLimitDeactivated())
    {
        g.setColour (juce::Colours::white);
        g.setFont (Typefaces::getBoldFont (14.0f));
        g.drawText ("Deactivated because of AUv3 memory limitation", getLocalBounds(), juce::Justification::centred, true);
    }
}

void FrontendProcessorEditor::resized()
{
    const auto w = (int) ((float) getWidth() / scaleFactor);
    const auto h = (int) ((float) getHeight() / scaleFactor);

    container.setBounds (0, 0, w, h);

    if (rootTile == nullptr || deactiveOverlay == nullptr || loaderOverlay == nullptr || debugLoggerComponent == nullptr)
        return;

    rootTile->setBounds (0, 0, w, h);
    deactiveOverlay->setBounds (0, 0, w, h);
    loaderOverlay->setBounds (0, 0, w, h);
    debugLoggerComponent->setBounds (0, h - 90, w, 90);
}

} // namespace taiv
