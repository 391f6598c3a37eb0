#pragma once

#include "core/ControlledObject.h"
#include "core/notify/GlobalScriptCompileBroadcaster.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "pools/SharedPool.h"
#include "scripting/api/ScriptTableListModel.h"
#include "scripting/engine/TaivJavascriptEngine.h"
#include "scripting/graphics/GraphicsObject.h"
#include "widgets/MessageWithIcon.h"
#include "widgets/MidiDropperView.h"
#include "widgets/NumberTag.h"
#include "widgets/data_editors/AhdsrGraph.h"
#include "widgets/data_editors/RingBufferComponentBase.h"
#include "widgets/data_editors/SliderPack.h"
#include "widgets/data_editors/TableEditor.h"
#include "widgets/data_editors/TaivAudioThumbnail.h"
#include "widgets/keyboard/KeyboardBase.h"
#include "widgets/look_and_feel/GlobalTaivLookAndFeel.h"
#include "widgets/look_and_feel/PresetBrowserLookAndFeel.h"

#include <functional>
#include <optional>

namespace taiv
{
class TaivJavascriptEngine;

namespace ScriptingObjects
{

/** "ScriptLookAndFeel": drawing functions a script registers under fixed names,
    a font and named images. Widgets whose look-and-feel is a Laf draw through
    these functions; what a function records on the object's Graphics is replayed
    at once on the widget. Registration runs on the script thread, drawing on the
    message thread: the function and image tables are swapped whole under a short
    lock, so a paint always reads a complete table. */
class ScriptedLookAndFeel : public ConstScriptingObject,
                            public GraphicsObject::ImageProvider,
                            public GlobalScriptLookAndFeelSource
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptedLookAndFeel>;

    /** The look-and-feel of widgets that draw through a script object: the
        controller's object, asked anew on every call. Falls back to the engine's
        drawing wherever no function is registered. */
    class Laf : public GlobalTaivLookAndFeel,
                public PresetBrowserLookAndFeelMethods,
                public TableEditor::LookAndFeelMethods,
                public NumberTag::LookAndFeelMethods,
                public MessageWithIcon::LookAndFeelMethods,
                public ControlledObject,
                public RingBufferComponentBase::LookAndFeelMethods,
                public AhdsrGraph::LookAndFeelMethods,
                public MidiDropperView::LookAndFeelMethods,
                public TaivAudioThumbnail::LookAndFeelMethods,
                public SliderPack::LookAndFeelMethods,
                public ScriptTableListModel::LookAndFeelMethods,
                public CustomKeyboardLookAndFeelBase
    {
    public:
        explicit Laf (MainController* mc);
        ~Laf() override;

        void drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                            bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                            bool isMouseDown) override;
        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                   bool isMouseOverButton, bool isButtonDown) override;
        juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
        void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton,
                             bool isButtonDown) override;
        void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                               bool isButtonDown) override;
        void drawAlertBox (juce::Graphics& g, juce::AlertWindow& window, const juce::Rectangle<int>& textArea,
                           juce::TextLayout& layout) override;
        juce::Font getAlertWindowTitleFont() override;
        juce::Font getAlertWindowMessageFont() override;
        juce::Font getAlertWindowFont() override;
        void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
        void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                const juce::Colour* textColour) override;
        juce::Font getPopupMenuFont() override;
        void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                        int& idealWidth, int& idealHeight) override;
        void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                           int buttonW, int buttonH, juce::ComboBox& box) override;
        juce::Font getComboBoxFont (juce::ComboBox& box) override;
        void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
        void drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label) override;
        void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                               juce::Slider& slider) override;
        void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
        void drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header) override;
        void drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                    const juce::String& columnName, int columnId, int width, int height,
                                    bool isMouseOver, bool isMouseDown, int columnFlags) override;

        /** Where a knob drawn by the script loses its text box: when this
            look-and-feel is set on it, not inside a paint. */
        juce::ImageEffectFilter* getSliderEffect (juce::Slider& slider) override;

        /** The object this look-and-feel draws with, or null. A compile
            destroys it under the script lock: read it and use it only while
            holding that lock (the draw methods do, through HeldObject). */
        virtual ScriptedLookAndFeel* getLookAndFeelObject();

        MarkdownStyleData getAlertWindowMarkdownStyleData() override;

        /** "drawAlertWindowIcon" draws into a 74 x 82 image; setting "type" to -1 there removes the icon. */
        juce::Image drawAlertWindowIcon (int type) override;

        void drawKeyboardBackground (juce::Graphics& g, juce::Component* keyboard, int width, int height) override;
        void drawWhiteNote (CustomKeyboardState* state, juce::Component* keyboard, int midiNoteNumber, juce::Graphics& g,
                            int x, int y, int w, int h, bool isDown, bool isOver, const juce::Colour& lineColour,
                            const juce::Colour& textColour) override;
        void drawBlackNote (CustomKeyboardState* state, juce::Component* keyboard, int midiNoteNumber, juce::Graphics& g,
                            int x, int y, int w, int h, bool isDown, bool isOver, const juce::Colour& noteFillColour) override;

        void drawNumberTag (juce::Graphics& g, juce::Colour colour, juce::Rectangle<int> area, int margin, int size,
                            int number) override;

        bool shouldClosePath() override;
        void drawTableBackground (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area,
                                  double rulerPosition) override;
        void drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area,
                            float lineThickness) override;
        void drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> tablePoint, bool isEdge,
                             bool isHover, bool isDragged) override;
        void drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, float lineThickness,
                             double rulerPosition) override;

        void drawAhdsrBackground (juce::Graphics& g, AhdsrGraph& graph) override;
        void drawAhdsrPath (juce::Graphics& g, AhdsrGraph& graph, const juce::Path& s, bool isActive) override;
        void drawAhdsrBall (juce::Graphics& g, AhdsrGraph& graph, juce::Point<float> p) override;

        /** Always asked through the controller's object: the drop area makes
            a Laf for each paint. */
        void drawMidiDropper (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text,
                              MidiDropperView& dropper) override;
        void drawThumbnailBackground (juce::Graphics& g, TaivAudioThumbnail& th, bool areaIsEnabled,
                                      juce::Rectangle<int> area) override;
        void drawThumbnailPath (juce::Graphics& g, TaivAudioThumbnail& th, bool areaIsEnabled,
                                const juce::Path& path) override;
        void drawThumbnailRectList (juce::Graphics& g, TaivAudioThumbnail& th, bool areaIsEnabled,
                                    const juce::RectangleList<int>& rectList) override;
        void drawThumbnailText (juce::Graphics& g, TaivAudioThumbnail& th, const juce::String& text,
                                juce::Rectangle<float> area) override;
        void drawThumbnailRange (juce::Graphics& g, TaivAudioThumbnail& th, int areaIndex, juce::Colour c,
                                 bool areaEnabled, juce::Rectangle<float> area) override;
        void drawThumbnailRuler (juce::Graphics& g, TaivAudioThumbnail& th, int xPosition) override;

        /** "getThumbnailRenderOptions" gets the options as an object and returns
            them changed; never asked on an audio thread (the options stay). */
        TaivAudioThumbnail::RenderOptions getThumbnailRenderOptions (TaivAudioThumbnail& th,
                                                                     const TaivAudioThumbnail::RenderOptions& current) override;

        void drawSliderPackBackground (juce::Graphics& g, SliderPack& s) override;
        void drawSliderPackFlashOverlay (juce::Graphics& g, SliderPack& s, int sliderIndex,
                                         juce::Rectangle<int> sliderBounds, float intensity) override;
        void drawSliderPackRightClickLine (juce::Graphics& g, SliderPack& s, juce::Line<float> lineToDraw) override;
        void drawSliderPackTextPopup (juce::Graphics& g, SliderPack& s, const juce::String& textToDraw) override;

        void drawTableRowBackground (juce::Graphics& g, const ScriptTableListModel::LookAndFeelData& data,
                                     int rowNumber, int width, int height, bool rowIsSelected) override;
        void drawTableCell (juce::Graphics& g, const ScriptTableListModel::LookAndFeelData& data,
                            const juce::String& text, int rowNumber, int columnIndex, int width, int height,
                            bool rowIsSelected, bool cellIsClicked, bool cellIsHovered) override;

        juce::Path createPresetBrowserIcons (const juce::String& id) override;
        void drawPresetBrowserBackground (juce::Graphics& g, juce::Component& browser) override;
        void drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Rectangle<int> listArea,
                                                const juce::String& emptyText) override;
        void drawPresetBrowserTag (juce::Graphics& g, bool blinking, bool value, bool selected, const juce::String& name,
                                   juce::Rectangle<int> position) override;
        void drawPresetBrowserDialog (juce::Graphics& g, juce::Rectangle<int> dialogArea, juce::Rectangle<int> labelArea,
                                      const juce::String& title, const juce::String& text) override;
        void drawPresetBrowserListItem (juce::Graphics& g, int columnIndex, int rowIndex, const juce::String& itemName,
                                        bool selected, juce::Rectangle<int> position, bool editMode,
                                        bool hover) override;
        void drawPresetBrowserSearchBar (juce::Graphics& g, juce::Rectangle<int> area) override;

        /** The magnifier the search-bar function gets as "icon": a ring with a
            diagonal handle, turned half a turn and fitted into 6, 5, 18, 18. */
        static juce::Path createSearchBarIcon();

        /** True when the object holds a script function under the name; false
            too when the script lock is not had soon (the caller draws its
            default). */
        bool hasScriptFunction (const juce::Identifier& name);

        /** Sets the property to the colour the component itself specifies for
            the id, or to the integer 0: an inherited colour is not looked up. */
        static void addComponentColour (juce::DynamicObject& obj, const juce::Identifier& property,
                                        const juce::Component& c, int colourId);

        /** "parentType": the panel type of the nearest tile above c, when it has one. */
        static void addParentTileType (const juce::Component& c, juce::DynamicObject& obj);

        /** The default style of message boxes: font size 14, text 0xccffffff. */
        static MarkdownStyleData getDefaultAlertWindowMarkdownStyle();

    private:
        class HeldObject;

        /** The four preset-browser colours every browser function gets. */
        void addPresetBrowserColours (juce::DynamicObject& obj) const;

        /** A script path object holding a copy of p, for the object's processor; void without an object. */
        juce::var makePathObject (const juce::Path& p);

        /** The object's font, or the engine's bold face at 14 without one. */
        juce::Font getScriptFont();

        /** Runs the registered function; false when none is (draw the default). */
        bool draw (juce::Graphics& g, const juce::Identifier& name, juce::DynamicObject::Ptr obj,
                   juce::Component* c);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Laf)
    };

    /** A Laf bound to one object, for single components; draws the defaults
        once the object is gone. */
    class LocalLaf : public Laf
    {
    public:
        explicit LocalLaf (ScriptedLookAndFeel& object);

        ScriptedLookAndFeel* getLookAndFeelObject() override { return static_cast<ScriptedLookAndFeel*> (lafObject.get()); }

    private:
        juce::WeakReference<ConstScriptingObject> lafObject;
    };

    /** An image loaded with loadImage, found by its exact pretty name. */
    struct NamedImage
    {
        ImagePool::EntryHandle image;
        juce::String prettyName;
    };

    ScriptedLookAndFeel (ProcessorWithScriptingContent* owner, bool registerAsGlobal);
    ~ScriptedLookAndFeel() override;

    juce::Identifier getObjectName() const override { return "ScriptLookAndFeel"; }
    juce::var getReferencedObject() const override { return getFunctionTable(); }
    int getNumChildElements() const override;
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;

    // The three script methods, on the script thread.
    void registerFunction (const juce::var& name, const juce::var& function);
    void setGlobalFont (const juce::String& fontName, float fontSize);
    void loadImage (const juce::String& imageFile, const juce::String& prettyName);

    /** Calls the function registered under the name with the Graphics object and
        the property object, then replays what it recorded into g. True when a
        function is registered, whatever happened in it (a failed call draws
        what it recorded); false when there is none or it could not be called,
        so the caller draws its default. Message thread. */
    bool runDrawFunction (juce::Graphics& g, const juce::Identifier& name, const juce::var& argsObject,
                          juce::Component* c);

    /** The function's return value; void without a function or when it failed. */
    juce::var runValueFunction (const juce::Identifier& name, const juce::var& argument);

    /** The current function table: a DynamicObject, never changed once read. */
    juce::var getFunctionTable() const;

    /** True for script functions and inline functions; native methods and
        other values are not functions here. */
    static bool isScriptFunction (const juce::var& value);

    juce::Font getScriptFont() const;
    juce::Image getLoadedImage (const juce::String& prettyName) const override;
    int getNumLoadedImages() const;

    GraphicsObject* getGraphics() const noexcept { return graphicsObject.get(); }

    void installAsMainLookAndFeel() override;

    /** How long a paint waits for the script lock before it draws the default. */
    static constexpr double scriptLockTimeoutMs = 20.0;

private:
    struct ImageList : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<ImageList>;
        juce::Array<NamedImage> entries;
    };

    ImageList::Ptr getImages() const;

    /** Drops every registered function (their interpreter goes away). */
    void clearFunctions();
    void listenToEngineOfFunctions();

    /** Calls f with the script lock and the engine; false when the lock is not
        free within the timeout or the processor has no engine now. */
    bool callWithEngine (bool takeLookAndFeelLock, const std::function<void (TaivJavascriptEngine&)>& f);

    ReadWriteSpinLock callLock;
    /** The font the script set, by name and size; the engine's bold face until it sets one. */
    struct FontRequest
    {
        juce::String name;
        float size;
    };

    std::optional<FontRequest> scriptFont;
    GraphicsObject::Ptr graphicsObject;
    juce::var registeredFunctions;
    const bool registeredAsGlobal;
    ImageList::Ptr namedImages;
    mutable juce::SpinLock tableLock;
    juce::WeakReference<TaivJavascriptEngine> functionEngine;

    JUCE_DECLARE_NON_COPYABLE (ScriptedLookAndFeel)
};

} // namespace ScriptingObjects
} // namespace taiv
