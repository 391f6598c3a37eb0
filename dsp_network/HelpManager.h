#pragma once

#include "core/valuetree/PropertyListener.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

namespace scriptnode
{

/** The model of a node's comment bubble in the network editor: the comment
    text, the size of its panel and the listeners (container editors) that lay
    their children out around it. The drawing of the text comes from the layer
    that renders markdown, through a renderer factory it installs. Message
    thread; listeners are held weakly, so a destroyed one is skipped. */
class HelpManager
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void helpChanged (float newWidth, float newHeight) = 0;
        virtual void repaintHelp() = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Draws a comment: its height for a width, and itself into an area. */
    struct Renderer
    {
        virtual ~Renderer() = default;
        virtual void setTextColour (juce::Colour c) = 0;
        virtual float getHeightForWidth (float width) = 0;
        virtual void draw (juce::Graphics& g, juce::Rectangle<float> area) = 0;
    };

    using RendererFactory = std::function<std::unique_ptr<Renderer> (const juce::String& text, juce::Colour textColour)>;

    /** Installed by the interface layer; without one a comment gets no panel. */
    static void setRendererFactory (RendererFactory f);

    /** Follows the node's "Comment" and "NodeColour" from the first listener on,
        so nodes that no editor shows carry no listener. */
    explicit HelpManager (juce::ValueTree nodeTree);
    ~HelpManager();

    void addHelpListener (Listener* l);
    void removeHelpListener (Listener* l);

    float getHelpWidth() const noexcept { return lastWidth; }
    float getHelpHeight() const noexcept { return lastHeight; }
    Renderer* getRenderer() const noexcept { return renderer.get(); }
    const juce::String& getComment() const noexcept { return comment; }

    juce::Colour highlightColour { 0xff90ffb1 };

private:
    void update (const juce::Identifier& id, const juce::var& value);

    juce::ValueTree tree;
    juce::String comment;
    float lastWidth = 300.0f;
    float lastHeight = 0.0f;
    juce::Array<juce::WeakReference<Listener>> listeners;
    std::unique_ptr<Renderer> renderer;
    taiv::valuetree::PropertyListener commentListener;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HelpManager)
    JUCE_DECLARE_NON_COPYABLE (HelpManager)
};

} // namespace scriptnode
