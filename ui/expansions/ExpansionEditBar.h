#pragma once

#include "core/ControlledObject.h"
#include "pools/ExpansionHandler.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "widgets/PathFactory.h"
#include "widgets/TaivShapeButton.h"
#include "widgets/look_and_feel/BlackTextButtonLookAndFeel.h"
#include "widgets/look_and_feel/QxPropertyPanelLookAndFeel.h"

namespace taiv
{

class MarkdownRenderer;

/** The icons of the expansion bar and its popups. */
class ExpansionPathFactory : public PathFactory
{
public:
    juce::String getId() const override { return "Expansion Pack"; }
    juce::Path createPath (const juce::String& name) const override;
};

/** A thin bar to work on expansions: create one ("New"), edit the current one
    ("Edit"), show the state of all ("Rebuild") and choose the current one.
    Follows the controller's expansion handler. Message thread. */
class ExpansionEditBar : public FloatingTileContent,
                         public juce::Component,
                         public juce::Button::Listener,
                         public ExpansionHandler::Listener,
                         public juce::ComboBox::Listener
{
public:
    static constexpr int noExpansionId = 4096;

    explicit ExpansionEditBar (FloatingTile* parent);
    ~ExpansionEditBar() override;

    TAIV_TILE_TYPE_ID ("ExpansionEditBar")
    int getFixedHeight() const override { return 28; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void expansionPackCreated (Expansion*) override { refreshExpansionList(); }
    void expansionPackLoaded (Expansion* e) override;
    void comboBoxChanged (juce::ComboBox*) override;

    void refreshExpansionList();

    TaivShapeButton* getButton (const juce::String& name) const;
    juce::ComboBox& getSelector() noexcept { return *selector; }

private:
    ExpansionHandler* getHandler() const;

    ExpansionPathFactory factory;
    juce::OwnedArray<TaivShapeButton> buttons;
    std::unique_ptr<juce::ComboBox> selector;
    std::unique_ptr<juce::LookAndFeel> selectorLookAndFeel;
};

/** The base of the bar's popups: a markdown page under a strip, closed as
    soon as the current expansion changes. */
class ExpansionPopupBase : public juce::Component,
                           public ControlledObject,
                           public ExpansionHandler::Listener
{
public:
    explicit ExpansionPopupBase (MainControllerBase* mc);
    ~ExpansionPopupBase() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    virtual void initialise() = 0;
    void expansionPackLoaded (Expansion*) override;

    const juce::String& getMarkdownText() const noexcept { return markdownText; }

protected:
    /** Parses the text and returns its height at the width. */
    float setMarkdownText (const juce::String& text, float width);
    juce::Rectangle<int> getTextArea() const;
    ExpansionHandler* getHandler() const;

    int topStripHeight = 0;
    juce::String markdownText;
    std::unique_ptr<MarkdownRenderer> renderer;
    ExpansionPathFactory factory;
    BlackTextButtonLookAndFeel buttonLookAndFeel;
};

/** "Rebuild": the status of every expansion. */
class ExpansionHandlerPopup : public ExpansionPopupBase
{
public:
    explicit ExpansionHandlerPopup (MainControllerBase* mc);
    ~ExpansionHandlerPopup() override;

    void resized() override;
    void initialise() override;

    static juce::String createStatusText (ExpansionHandler& handler);

    juce::TextButton refreshButton { "Refresh expansions" };
};

/** "Edit": the current expansion's properties over a table of its content. */
class ExpansionEditPopup : public ExpansionPopupBase
{
public:
    explicit ExpansionEditPopup (MainControllerBase* mc);
    ~ExpansionEditPopup() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void initialise() override;

    static juce::String createContentTable (Expansion& e);

    /** A byte total as megabytes with one decimal ("1.5"). */
    static juce::String toMegabytes (juce::int64 bytes);

    juce::PropertyPanel& getPanel() noexcept { return panel; }

private:
    int expansionType = 0;
    QxPropertyPanelLookAndFeel panelLookAndFeel;
    juce::PropertyPanel panel;
};

} // namespace taiv
