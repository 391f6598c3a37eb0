#include "ui/floating_tiles/FloatingTile.h"

#include "core/MainController.h"
#include "core/ids/Typefaces.h"
#include "ui/interface/ScriptContentComponent.h"
#include "ui/floating_tiles/FloatingTileContainer.h"
#include "ui/floating_tiles/FloatingTilePopup.h"

#include <cmath>

namespace taiv
{

namespace tile_layout_ids
{
static const juce::Identifier id ("ID");
static const juce::Identifier size ("Size");
static const juce::Identifier folded ("Folded");
static const juce::Identifier visible ("Visible");
static const juce::Identifier forceFoldButton ("ForceFoldButton");
static const juce::Identifier forceShowTitle ("ForceShowTitle");
static const juce::Identifier minSize ("MinSize");
static const juce::Identifier type ("Type");
} // namespace tile_layout_ids

//==============================================================================
void FloatingTile::LayoutData::fromDynamicObject (const juce::var& object)
{
    // No object: void, which JSON writes as null.
    if (auto* o = object.getDynamicObject())
        layoutDataObject = juce::var (o);
    else
        layoutDataObject = juce::var();
}

juce::var FloatingTile::LayoutData::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ID: return "anonymous";
        case Size: return -0.5;
        case Folded: return 0;
        case Visible: return true;
        case ForceFoldButton: return 0;
        case ForceShowTitle: return 0;
        case MinSize: return -1;
        default: return {};
    }
}

juce::Identifier FloatingTile::LayoutData::getDefaultablePropertyId (int index) const
{
    using namespace tile_layout_ids;

    switch (index)
    {
        case ID: return id;
        case Size: return size;
        case Folded: return folded;
        case Visible: return visible;
        case ForceFoldButton: return forceFoldButton;
        case ForceShowTitle: return forceShowTitle;
        case MinSize: return minSize;
        default: return {};
    }
}

void FloatingTile::LayoutData::reset()
{
    layoutDataObject = juce::var (new juce::DynamicObject());

    for (int i = 0; i < numLayoutDataIds; ++i)
        storePropertyInObject (layoutDataObject, i, getDefaultProperty (i));
}

juce::Identifier FloatingTile::LayoutData::getID() const
{
    const auto text = get (ID).toString();
    return text.isEmpty() ? juce::Identifier ("anonymous") : juce::Identifier (text);
}

void FloatingTile::LayoutData::setProperty (int index, const juce::var& value)
{
    // A tile read from a description without "LayoutData" has no layout
    // object; a change starts one rather than being lost.
    if (layoutDataObject.getDynamicObject() == nullptr)
        layoutDataObject = juce::var (new juce::DynamicObject());

    storePropertyInObject (layoutDataObject, index, value);
}

//==============================================================================
FloatingTile::CloseButton::CloseButton()
    : juce::ShapeButton ("Close", juce::Colours::white.withAlpha (0.5f), juce::Colours::white, juce::Colours::white)
{
    juce::Path cross;
    cross.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.2f);
    cross.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.2f);
    setShape (cross, false, true, false);
}

FloatingTile::FoldButton::FoldButton()
    : juce::ShapeButton ("Fold", juce::Colours::white.withAlpha (0.5f), juce::Colours::white, juce::Colours::white)
{
    juce::Path triangle;
    triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.8f);
    setShape (triangle, false, true, false);
}

//==============================================================================
FloatingTile::FloatingTile (MainController* mc, FloatingTileContainer* parent, const juce::var& data)
    : juce::Component ("Empty"),
      mainController (mc),
      parentContainer (parent)
{
    layoutData.reset();
    setOpaque (true);
    contentFactory.registerAllPanelTypes();

    addChildComponent (closeButton);
    addChildComponent (foldButton);

    setContent (data);
}

FloatingTile::~FloatingTile()
{
    content.reset();
}

void FloatingTile::replaceContent (juce::Component* newContent)
{
    // The old content goes only once the new one is in place.
    std::unique_ptr<juce::Component> old (content.release());
    content.reset (newContent);

    if (old != nullptr)
        removeChildComponent (old.get());

    if (content != nullptr)
        addAndMakeVisible (*content);

    old.reset();
}

void FloatingTile::setContent (const juce::var& data)
{
    if (data.isVoid() || data.isUndefined())
    {
        replaceContent (new EmptyComponent (this));
    }
    else
    {
        layoutData.fromDynamicObject (data);

        FloatingTileContent* newContent = nullptr;

        if (auto* object = data.getDynamicObject())
        {
            auto typeName = object->getProperty (tile_layout_ids::type).toString();

            if (typeName.isEmpty())
                typeName = EmptyComponent::getPanelId().toString();

            newContent = contentFactory.createContent (juce::Identifier (typeName), this);
        }

        if (newContent == nullptr)
            newContent = new EmptyComponent (this);

        replaceContent (FloatingTileContent::asComponent (newContent));
        newContent->fromDynamicObject (data);
    }

    applyFixedSizeFromContent();
    refreshFoldButton();
    notifySiblingsAndRefreshParent();
    refreshButtons();
    refreshMouseClickTarget();
    resized();
    repaint();
}

void FloatingTile::setContentComponent (juce::Component* newContent)
{
    if (newContent != content.get())
        replaceContent (newContent);

    applyFixedSizeFromContent();

    if (dynamic_cast<FloatingTileContainer*> (content.get()) != nullptr)
    {
        // A container placed this way can never fold.
        layoutData.setFoldState (-1);
        resized();
    }

    notifySiblingsAndRefreshParent();
    refreshParentLayouts();
    refreshButtons();
    refreshMouseClickTarget();
    resized();
}

void FloatingTile::notifySiblingsAndRefreshParent()
{
    if (parentContainer == nullptr)
        return;

    for (int i = 0; i < parentContainer->getNumComponents(); ++i)
        if (auto* sibling = parentContainer->getComponent (i); sibling != nullptr)
            if (auto* c = sibling->getCurrentContent())
                c->siblingContentChanged();

    parentContainer->refreshLayout();
}

void FloatingTile::applyFixedSizeFromContent()
{
    auto* c = getCurrentContent();
    auto* resizable = dynamic_cast<ResizableFloatingTileContainer*> (parentContainer);

    if (c == nullptr || resizable == nullptr)
        return;

    const auto fixedSize = resizable->isVertical() ? c->getFixedHeight() : c->getFixedWidth();

    if (fixedSize != 0)
        layoutData.setCurrentSize ((double) fixedSize);
}

void FloatingTile::refreshFoldButton()
{
    if (auto* c = getCurrentContent())
        foldButton.setTooltip ((layoutData.isFolded() ? "Expand " : "Fold ") + c->getDisplayedTitle());
}

void FloatingTile::refreshButtons()
{
    if (auto* c = getCurrentContent())
    {
        const auto shownTitle = c->getDisplayedTitle();
        closeButton.setTooltip ("Delete " + shownTitle);
        foldButton.setTooltip ((layoutData.isFolded() ? "Expand " : "Fold ") + shownTitle);
    }

    // The close button lies above the fold strip.
    foldButton.toFront (false);
    closeButton.toFront (false);
}

void FloatingTile::refreshMouseClickTarget()
{
    if (content == nullptr)
        return;

    if (dynamic_cast<EmptyComponent*> (content.get()) != nullptr)
    {
        setInterceptsMouseClicks (true, false);
        return;
    }

    if (dynamic_cast<FloatingTileContainer*> (content.get()) != nullptr)
        return;

    setInterceptsMouseClicks (false, true);
    content->setInterceptsMouseClicks (true, true);
}

FloatingTile* FloatingTile::getRootFloatingTile()
{
    auto* tile = this;

    while (auto* container = tile->getParentContainer())
    {
        auto* containerTile = container->getParentTile();

        if (containerTile == nullptr)
            return nullptr;

        tile = containerTile;
    }

    return tile;
}

void FloatingTile::refreshParentLayouts()
{
    if (auto* root = getRootFloatingTile())
        if (auto* container = dynamic_cast<FloatingTileContainer*> (root->content.get()))
            container->refreshLayout();
}

bool FloatingTile::showTitle() const
{
    const auto forceShowTitle = layoutData.getForceShowTitle();

    if (forceShowTitle != 0)
        return forceShowTitle == 2;

    auto* container = dynamic_cast<FloatingTileContainer*> (content.get());

    if (parentContainer == nullptr && (container == nullptr || ! container->isDynamic()))
        return false;

    if (dynamic_cast<FloatingTabComponent*> (parentContainer) != nullptr)
        return false;

    const auto foldState = layoutData.getFoldState();

    if (layoutData.getForceFoldButton() && foldState <= 0)
        return false;

    if (foldState > 0)
    {
        auto* resizable = dynamic_cast<ResizableFloatingTileContainer*> (parentContainer);
        return resizable != nullptr && resizable->isVertical();
    }

    if (content == nullptr)
        return true;

    if (container != nullptr)
        return ! (foldState < 0 && container->getTitleProperty().isEmpty());

    if (auto* c = getCurrentContent())
        return c->showTitleInPresentationMode();

    return true;
}

juce::Rectangle<int> FloatingTile::getContentBounds() const
{
    if (layoutData.isFolded())
        return {};

    if (showTitle())
        return { 0, titleHeight, getWidth(), getHeight() - titleHeight };

    return getLocalBounds();
}

juce::var FloatingTile::getLayoutJson() const
{
    if (auto* c = getCurrentContent())
        return c->toDynamicObject();

    return juce::var (new juce::DynamicObject());
}

//==============================================================================
juce::Result FloatingTile::parseLayoutJson (const juce::String& text, juce::var& result)
{
    // JUCE's parser adds up a number's digits in a 64-bit integer (an
    // exponent's in a 32-bit one) without a check, and recurses once per
    // bracket. Texts inside strings are left alone.
    constexpr int maxDigitRun = 18;
    constexpr int maxExponentDigits = 9;

    juce::juce_wchar quote = 0, previous = 0, beforePrevious = 0;
    int depth = 0, digitRun = 0, maxRun = maxDigitRun;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (c == '\\')
            {
                if ((p + 1).isEmpty())
                    break;

                ++p;
            }
            else if (c == quote)
            {
                quote = 0;
            }
        }
        else if (c >= '0' && c <= '9')
        {
            if (digitRun++ == 0)
            {
                const auto isExponent = previous == 'e' || previous == 'E'
                                     || ((previous == '+' || previous == '-') && (beforePrevious == 'e' || beforePrevious == 'E'));
                maxRun = isExponent ? maxExponentDigits : maxDigitRun;
            }

            if (digitRun > maxRun)
                return juce::Result::fail ("The layout holds a number with too many digits");
        }
        else
        {
            digitRun = 0;

            if (c == '"' || c == '\'')
                quote = c;
            else if ((c == '{' || c == '[') && ++depth > maxJsonNesting)
                return juce::Result::fail ("The layout is nested too deeply");
            else if (c == '}' || c == ']')
                --depth;
        }

        beforePrevious = previous;
        previous = c;
    }

    result = juce::var();
    return juce::JSON::parse (text, result);
}

//==============================================================================
void FloatingTile::mouseEnter (const juce::MouseEvent&)
{
    if (layoutData.isFolded())
        repaint();
}

void FloatingTile::mouseExit (const juce::MouseEvent&)
{
    if (layoutData.isFolded())
        repaint();
}

juce::Colour FloatingTile::getBackgroundColour() const
{
    if (findParentComponentOfClass<ScriptContentComponent>() != nullptr
        || findParentComponentOfClass<FloatingTilePopup>() != nullptr)
    {
        if (auto* c = getCurrentContent())
        {
            const auto bg = c->getStyleColour (FloatingTileContent::ColourHolder::bgColour);

            if (bg.getAlpha() == 0xff)
                return bg;
        }

        return juce::Colour (0xff222222);
    }

    return juce::Colour (parentContainer != nullptr ? 0xff414141 : 0xff666666);
}

void FloatingTile::paint (juce::Graphics& g)
{
    if (isOpaque())
        g.fillAll (getBackgroundColour());

    auto* resizable = dynamic_cast<ResizableFloatingTileContainer*> (parentContainer);

    if (layoutData.isFolded() && resizable != nullptr && ! resizable->isVertical())
    {
        if (isMouseOver (true))
            g.fillAll (juce::Colour (0x08ffffff));

        auto icon = contentFactory.getIconOfTile (*this);

        if (! icon.isEmpty())
        {
            icon.applyTransform (icon.getTransformToScaleToFit ({ 1.0f, 19.0f, 14.0f, 14.0f }, true));
            g.setColour (juce::Colour (0x33ffffff));
            g.fillPath (icon);
        }
    }

    if (! showTitle())
        return;

    const auto barHeight = juce::jmin (getHeight(), titleHeight);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff222222), 0.0f, 0.0f,
                                             juce::Colour (0xff151515), 0.0f, 16.0f, false));
    g.fillRect (0, 0, getWidth(), barHeight);

    g.setColour (juce::Colour (0x08ffffff));
    g.drawRect (2, 2, juce::jmax (getWidth() - 4, 0), juce::jmax (barHeight - 4, 0), 1);

    const auto textWidth = rightOffsetForTitleText - leftOffsetForTitleText;

    if (textWidth >= 41)
    {
        if (auto* c = getCurrentContent())
        {
            g.setColour (juce::Colour (0xccffffff));
            g.setFont (Typefaces::getBoldFont (14.0f));
            g.drawText (c->getDisplayedTitle(), leftOffsetForTitleText, 0, textWidth, titleHeight,
                        juce::Justification::centred, true);
        }
    }
}

void FloatingTile::paintOverChildren (juce::Graphics& g)
{
    if (! deleteHover)
        return;

    g.fillAll (juce::Colour (0x1aff0000));
    g.setColour (juce::Colour (0x4cff0000));
    g.drawRect (getLocalBounds(), 1);
}

void FloatingTile::resized()
{
    if (content == nullptr)
        return;

    const auto t = content->getTransform();
    auto scale = (std::abs (t.mat00) + std::abs (t.mat11)) * 0.5f;

    if (! (scale > 0.0f))
        scale = 1.0f;

    content->setVisible (layoutData.getFoldState() <= 0);
    content->setBounds (0, 0, (int) ((float) getWidth() / scale), (int) ((float) getHeight() / scale));
    content->resized();

    if (canBeFolded())
    {
        leftOffsetForTitleText = 16;
        foldButton.setBounds (0, 0, 16, titleHeight);
        foldButton.setVisible (true);
    }
    else
    {
        foldButton.setVisible (false);
    }

    // The close button stays hidden until its rules are built.
    rightOffsetForTitleText = getWidth();
    closeButton.setVisible (false);
}

} // namespace taiv
