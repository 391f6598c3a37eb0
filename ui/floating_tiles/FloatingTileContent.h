#pragma once

#include "core/util/CheckedNumber.h"
#include "ui/floating_tiles/ObjectWithDefaultProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

class FloatingTile;
class FloatingTileContent;

/** Pixel sizes a layout description gives lie within plus or minus this, so
    that sums of them cannot overflow an int. */
constexpr int largestLayoutPixels = 1000000;

/** Gives a panel class its static type id (created once, on first use) and the
    matching getTypeId. The factory registers the class under this id. */
#define TAIV_TILE_TYPE_ID(idText) \
    static juce::Identifier getPanelId() \
    { \
        static const juce::Identifier panelId (idText); \
        return panelId; \
    } \
    juce::Identifier getTypeId() const override { return getPanelId(); }

/** Base of every panel that fills a floating tile; always combined with
    juce::Component in a panel class. Holds the panel's tie to its tile (weak:
    null once the tile is gone) and its styling properties, which it writes to
    and reads from the layout JSON. Message thread. */
class FloatingTileContent : public ObjectWithDefaultProperties
{
public:
    enum PanelPropertyId
    {
        Type = 0,
        Title,
        StyleData,
        ColourData,
        LayoutData,
        Font,
        FontSize,
        numPropertyIds
    };

    /** The five colours of a panel, written as hexadecimal text and left out
        while equal to their defaults. */
    class ColourHolder : public ObjectWithDefaultProperties
    {
    public:
        enum ColourId
        {
            bgColour = 0,
            textColour,
            itemColour1,
            itemColour2,
            itemColour3,
            numColourIds
        };

        ColourHolder();

        juce::var toDynamicObject() const override;
        void fromDynamicObject (const juce::var& object) override;
        juce::var getDefaultProperty (int index) const override;
        int getNumDefaultableProperties() const override { return numColourIds; }
        juce::Identifier getDefaultablePropertyId (int index) const override;

        juce::Colour getColour (int index) const;
        juce::Colour getDefaultColour (int index) const;
        void setColour (int index, juce::Colour c);

        /** Sets the colour and its default, as panel classes do in their constructors. */
        void setDefaultColour (int index, juce::Colour c);

        /** The text a colour is written as: lower-case hexadecimal without leading
            zeros; "0x" in front when the text has no letter and more than one
            digit, which would otherwise read back as a decimal number. */
        static juce::String colourToText (juce::Colour c);

        /** Reads a colour value as the layout JSON holds it; false (and c
            unchanged) when the value is of a kind that carries no colour. */
        static bool textToColour (const juce::var& value, juce::Colour& c);

    private:
        juce::Colour colours[numColourIds];
        juce::Colour defaultColours[numColourIds];
    };

    /** The panel-type factory: every panel type of the engine by type id, with
        its icon number and creation function, in registration order. A plain
        value owned by its tile, filled once and then only read. */
    class ContentFactory
    {
    public:
        using CreateFunction = FloatingTileContent* (*) (FloatingTile*);

        template <class ContentType>
        void registerType (int iconNumber)
        {
            ids.add (ContentType::getPanelId());
            iconNumbers.add (iconNumber);
            createFunctions.add ([] (FloatingTile* parent) -> FloatingTileContent* { return new ContentType (parent); });
        }

        /** Every panel type; the front-end set sits between "SampleMapPool"
            and "PopupButton". */
        void registerAllPanelTypes();

        /** The panel types a script's floating tile offers. */
        void registerFrontendPanelTypes();

        /** A new content of the type, owned by the caller; an unregistered id
            creates the first registered type. Null only while nothing is registered. */
        FloatingTileContent* createContent (const juce::Identifier& id, FloatingTile* parent) const;

        const juce::Array<juce::Identifier>& getIdList() const noexcept { return ids; }

        /** 0 when the type is not registered. */
        int getIconNumber (const juce::Identifier& id) const;

        /** The icon that stands for a tile: that of its content, or of the
            first leaf below a container that holds tiles. */
        juce::Path getIconOfTile (const FloatingTile& tile) const;

        /** The stored outline of an icon number; empty when it has none. */
        static juce::Path getIconPath (int iconNumber);

    private:
        int indexOf (const juce::Identifier& id) const;

        juce::Array<juce::Identifier> ids;
        juce::Array<int> iconNumbers;
        juce::Array<CreateFunction> createFunctions;
    };

    explicit FloatingTileContent (FloatingTile* parent);
    ~FloatingTileContent() override;

    //==========================================================================
    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    /** By default the text of the type id. */
    virtual juce::String getTitle() const { return getTypeId().toString(); }
    virtual juce::Identifier getTypeId() const = 0;

    /** Panels that want no title bar return false. */
    virtual bool showTitleInPresentationMode() const { return true; }

    /** A tile of the container this panel's tile is in got a new content or was closed. */
    virtual void siblingContentChanged() {}

    /** Non-zero: the panel's width, or height, in a resizable container. */
    virtual int getFixedWidth() const { return 0; }
    virtual int getFixedHeight() const { return 0; }

    //==========================================================================
    FloatingTile* getParentTile() const;

    /** The font panels draw their text in: the named font at the font size, or
        Oxygen Bold at 14 while no name is set. */
    juce::Font getFont() const;

    /** Custom title, else "Title", else getTitle(), else (for a container) the
        displayed title of its first child's content. */
    juce::String getDisplayedTitle() const;

    const juce::String& getTitleProperty() const noexcept { return title; }
    void setTitleProperty (const juce::String& t) { title = t; }
    const juce::String& getCustomTitle() const noexcept { return customTitle; }
    void setCustomTitle (const juce::String& t) { customTitle = t; }
    const juce::var& getStyleData() const noexcept { return styleData; }
    const juce::String& getFontName() const noexcept { return fontName; }
    float getFontSize() const noexcept { return fontSize; }

    ColourHolder& getColourHolder() noexcept { return colourHolder; }
    const ColourHolder& getColourHolder() const noexcept { return colourHolder; }
    juce::Colour getStyleColour (int colourId) const { return colourHolder.getColour (colourId); }

    /** The component a content is (every panel class is one); null for null. */
    static juce::Component* asComponent (FloatingTileContent* c);

private:
    ColourHolder colourHolder;
    juce::String fontName;
    float fontSize = 14.0f;
    juce::var styleData { new juce::DynamicObject() };
    juce::WeakReference<juce::Component> parentTile;
    juce::String title, customTitle;
};

/** The placeholder content of a new tile: a faint random colour. Takes no
    clicks, so they reach its tile; offers no menu. */
class EmptyComponent : public juce::Component,
                       public FloatingTileContent,
                       public juce::SettableTooltipClient
{
public:
    explicit EmptyComponent (FloatingTile* parent);

    TAIV_TILE_TYPE_ID ("Empty")

    void paint (juce::Graphics& g) override;

    juce::Colour getColour() const noexcept { return colour; }

private:
    juce::Colour colour;
};

} // namespace taiv
