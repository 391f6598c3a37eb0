#pragma once

#include "scripting/graphics/DrawActions.h"
#include "scripting/graphics/RLottieAnimation.h"
#include "widgets/MouseCallbackComponent.h"

#include <juce_opengl/juce_opengl.h>

namespace taiv
{

class GlContextHolder;

/** The live component of a script panel: draws the panel's animation frame,
    else its recorded drawing replayed on every paint, else a default look of
    a gradient and a rounded border. A popup panel shows a close button.
    Once its drawing holds a shader it renders through the editor's OpenGL
    context as a client of the context holder, when the editor has one.
    Message thread; holds the panel's recorder and animation weakly. */
class BorderPanel : public MouseCallbackComponent,
                    public juce::SettableTooltipClient,
                    public juce::Button::Listener,
                    public juce::OpenGLRenderer,
                    public DrawActions::Handler::Listener
{
public:
    /** Size of the close button at the popup's top right. */
    static constexpr int closeButtonSize = 24;

    /** Room the default look of a popup panel leaves for the close button on each side. */
    static constexpr float popupInset = 12.0f;

    explicit BorderPanel (DrawActions::Handler* handler);
    ~BorderPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void newPaintActionsAvailable() override;
    void parentHierarchyChanged() override;
    void buttonClicked (juce::Button* b) override;

    // The shader actions draw in paint, on the context's thread: nothing more here.
    void newOpenGLContextCreated() override {}
    void renderOpenGL() override {}
    void openGLContextClosing() override {}

    /** The holder this panel is a client of, null when none. */
    GlContextHolder* getGlContextHolder() const;

    /** True when the published drawing holds an action that needs OpenGL. */
    bool drawsWithOpenGl() const;

    /** The area of the default look for this size, or empty where none is drawn. */
    static juce::Rectangle<float> getDefaultLookArea (float w, float h, float borderSize, bool isPopupPanel);

    /** The 48 x 48 close icon with transparency, drawn once and cached. */
    static juce::Image getCloseIcon();

    juce::ImageButton& getCloseButton() noexcept { return closeButton; }

    juce::Colour colour1 { 0xffffffff }, colour2 { 0xffffffff }, borderColour { 0xff000000 };
    std::weak_ptr<RLottieAnimation> animation;
    float borderRadius = 0.0f;
    float borderSize = 1.0f;
    bool isUsingCustomImage = false;
    bool isPopupPanel = false;

private:
    /** Joins the editor's holder once the drawing needs OpenGL (and moves to
        another editor's holder with the panel). */
    void updateOpenGlClient();

    juce::ImageButton closeButton;
    juce::WeakReference<DrawActions::Handler> drawHandler;
    juce::WeakReference<GlContextHolder> glHolder;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BorderPanel)
    JUCE_DECLARE_NON_COPYABLE (BorderPanel)
};

} // namespace taiv
