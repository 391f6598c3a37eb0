#pragma once

#include "controller/UserPresetHandler.h"
#include "core/ControlledObject.h"
#include "widgets/look_and_feel/PresetBrowserLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

class PresetBrowser;

/** What every child of the preset browser shares: a weak tie to the browser
    and the drawing methods to use (the browser's look-and-feel when it has
    them, else the browser's own default). Message thread. */
class PresetBrowserChildComponentBase
{
public:
    explicit PresetBrowserChildComponentBase (PresetBrowser* browser);
    virtual ~PresetBrowserChildComponentBase();

    /** Re-reads what the child takes from the look-and-feel. */
    virtual void refreshLook() = 0;

    PresetBrowser* getPresetBrowser() const;

    /** The browser's drawing methods; a plain default while the browser is gone. */
    PresetBrowserLookAndFeelMethods& getMethods() const;

private:
    juce::Component::SafePointer<juce::Component> browser;
};

/** A label whose editor sits better and whose Return always commits, so
    listeners hear a Return on the unchanged text too. */
class NiceLabel : public juce::Label
{
public:
    NiceLabel();

    bool notifyTextChangeOnEdit = true;

protected:
    juce::TextEditor* createEditorComponent() override;
    void textWasEdited() override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
};

/** The editable label of the notes line, the search field and the dialog's
    name field; its background and font follow the browser's look. */
class BetterLabel : public NiceLabel,
                    public PresetBrowserChildComponentBase
{
public:
    explicit BetterLabel (PresetBrowser* browser);

    void refreshLook() override;

    /** The six editing colours of the browser's labels. */
    void setEditingColours();
};

/** The search field: a frame with an icon, and a label that holds the text. */
class PresetBrowserSearchBar : public juce::Component,
                               public PresetBrowserChildComponentBase
{
public:
    explicit PresetBrowserSearchBar (PresetBrowser* browser);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void refreshLook() override {}

    BetterLabel inputLabel;
};

/** The tag bar: one button per tag name, a filter by tags, and an edit mode
    in which clicks rewrite the loaded preset's tags. */
class TagList : public juce::Component,
                public PresetBrowserChildComponentBase,
                public ControlledObject,
                public MainControllerBase::UserPresetHandler::Listener,
                public juce::Button::Listener,
                private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }
        virtual void selectedTagsChanged (const juce::StringArray& selectedTags) = 0;
        virtual void presetTagsEdited() = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    class Tag : public juce::Component
    {
    public:
        Tag (TagList& owner, const juce::String& name);

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics& g) override;

        TagList& owner;
        const juce::String name;
        bool active = false, selected = false;
    };

    static constexpr int blinkIntervalMs = 500;

    TagList (MainControllerBase* mc, PresetBrowser* browser);
    ~TagList() override;

    void addListener (Listener* l);

    void resized() override;
    void buttonClicked (juce::Button*) override;
    void onUserPresetApplied (const juce::File& file) override;
    void onUserPresetListChanged() override;
    void refreshLook() override {}

    int getNumTags() const noexcept { return tags.size(); }
    Tag* getTag (int index) const { return tags[index]; }
    bool isEditMode() const noexcept { return editMode; }
    bool getBlinkState() const noexcept { return blinkState; }
    bool isBlinking() const noexcept { return isTimerRunning(); }

    juce::TextButton editButton { "Edit Tags" };
    juce::File currentFile;
    juce::StringArray currentTags, selectedTags;

private:
    void timerCallback() override;
    void tagClicked (Tag& t);

    bool blinkState = false, editMode = false;
    juce::OwnedArray<Tag> tags;
    juce::Array<juce::WeakReference<Listener>> listeners;
};

} // namespace taiv
