#pragma once

#include "widgets/markdown/MarkdownDatabaseHolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** A 16-pixel "?" that follows its owner (place, visibility, lifetime) and shows a markdown
    help text in a call-out box inside the top-level window. Message thread only. */
class MarkdownHelpButton : public juce::ShapeButton,
                           public juce::Button::Listener,
                           public juce::ComponentListener
{
public:
    enum AttachmentType
    {
        Overlay = 0,
        OverlayLeft,
        OverlayRight,
        TopRight,
        Left
    };

    static constexpr int buttonSize = 16;
    static constexpr int maxPopupHeight = 700;
    static constexpr int popupMargin = 20;

    /** The rendered help, drawn with a 20-pixel margin; a click closes its call-out box. */
    class MarkdownHelp : public juce::Component
    {
    public:
        explicit MarkdownHelp (juce::Image i) : image (std::move (i))
        {
            setSize (image.getWidth() + 2 * popupMargin, image.getHeight() + 2 * popupMargin);
        }

        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        juce::Image image;
    };

    MarkdownHelpButton();
    ~MarkdownHelpButton() override;

    void attachTo (juce::Component* owner, AttachmentType type);
    void setHelpText (const juce::String& markdownText);

    /** The content a click shows: the help itself, or a 700-pixel viewport holding it when
        it is taller. Null without a help text. */
    std::unique_ptr<juce::Component> createPopupContent();

    /** The button's bounds for an owner's bounds; other types give the current bounds. */
    static juce::Rectangle<int> getBoundsFor (juce::Rectangle<int> ownerBounds, int type, juce::Rectangle<int> current);

    void buttonClicked (juce::Button* b) override;
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component& c) override;
    void componentBeingDeleted (juce::Component& c) override;

    juce::CallOutBox* getOpenPopup() const { return popup.getComponent(); }

    MarkdownStyleData styleData;
    bool ignoreKeyboardFocus = false;
    int popupWidth = 400;

private:
    static juce::Path createHelpIcon();

    juce::Component::SafePointer<juce::CallOutBox> popup;
    std::unique_ptr<MarkdownRenderer> renderer;
    juce::Component::SafePointer<juce::Component> owner;
    int attachmentType = TopRight;
};

} // namespace taiv
