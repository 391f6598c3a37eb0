/*
 * Records drawing calls on one thread and replays them on the message thread. A Handler collects
 * actions, nesting them by a stack of open layers, and flush swaps the list into the published one
 * under a spin lock. An Iterator copies that list as counted references and draws it, either
 * straight on the component's graphics or, when an action needs pixels, through images of the
 * visible part. Layers run post effects on their image after their children, and the handlers
 * share one counted manager of noise images.
 */
#include "scripting/graphics/DrawActions.h"

#include "core/util/ImageEffects.h"

namespace taiv
{
namespace DrawActions
{

//==============================================================================
PostEffectBuffer& PostGraphicsRenderer::getNextBuffer()
{
    if (buffers.isEmpty())
        return *buffers.add (new PostEffectBuffer());

    if (nextBuffer >= buffers.size())
        return *buffers.getLast();

    // With two buffers, successive calls give the first, the second, and then the second again
    // through the branch above.
    return *buffers.getUnchecked (nextBuffer++);
}

//==============================================================================
void ActionLayer::perform (juce::Graphics& g)
{
    performLayer (g);
}

void ActionLayer::performLayer (juce::Graphics& g)
{
    for (auto* c : children)
        c->perform (g);

    // Without an image there are no pixels to work on: the replay gives every
    // layer with post effects one, so this is only a layer performed by hand.
    if (postActions.isEmpty() || ! targetImage.isValid())
        return;

    // Opened after the children have drawn, so the effects find the finished picture; they run in
    // the order they were added, each on the pixels the previous one left.
    juce::Image::BitmapData pixels (targetImage, juce::Image::BitmapData::readWrite);

    int numBuffersNeeded = 0;

    for (auto* p : postActions)
        numBuffersNeeded += p->needsStackData() ? 1 : 0;

    // Only tops the list up: buffers made in an earlier replay stay, along with the scratch images
    // they hold.
    while (buffers.size() < numBuffersNeeded)
        buffers.add (new PostEffectBuffer());

    PostGraphicsRenderer r (buffers, pixels, targetImage, displayScale, imagePart.getPosition());

    for (auto* p : postActions)
        p->perform (r);
}

bool ActionLayer::usesOpenGl() const
{
    for (auto* c : children)
        if (c->usesOpenGl())
            return true;

    return false;
}

bool ActionLayer::needsOwnImage() const
{
    if (! postActions.isEmpty())
        return true;

    // One post effect deep in a nested layer is enough to make the outermost layer ask for an
    // image, since that image is what gets handed down to the inner layers.
    for (auto* c : children)
        if (c->needsOwnImage())
            return true;

    return false;
}

void ActionLayer::setTargetImages (const juce::Image& target, const juce::Image& main)
{
    ActionBase::setTargetImages (target, main);

    // For a child, this layer's image is also the main picture, so both arguments are the layer's
    // own target.
    for (auto* c : children)
        c->setTargetImages (target, target);
}

void ActionLayer::setDisplayScale (float scale)
{
    ActionBase::setDisplayScale (scale);

    for (auto* c : children)
        c->setDisplayScale (scale);
}

void ActionLayer::setImageArea (juce::Rectangle<int> part, juce::Rectangle<int> whole)
{
    ActionBase::setImageArea (part, whole);

    for (auto* c : children)
        c->setImageArea (part, whole);
}

int ActionLayer::getReach (float scale) const
{
    // Effects run one after the other, each on the result of those before.
    juce::int64 reach = 0;

    for (auto* c : children)
        reach += c->getReach (scale);

    for (auto* p : postActions)
        reach += p->getReach();

    // Summed in 64 bits so that many large reaches can't overflow before the cap. A child reaching
    // 10 pixels under an effect reaching 5 gives 15.
    return (int) juce::jmin (reach, (juce::int64) maxImageSize);
}

//==============================================================================
void BlendingLayer::perform (juce::Graphics&)
{
    // Taken before setTargetImages below replaces targetImage with the layer's own image; without
    // this handle the picture to blend onto would be lost. The graphics passed in is not used.
    const auto below = targetImage;

    if (! below.isValid())
        return;

    ownImage = juce::Image (juce::Image::ARGB, below.getWidth(), below.getHeight(), true);
    ActionLayer::setTargetImages (ownImage, ownImage);

    {
        // No scale here: the children draw in the pixels of the whole picture,
        // of which the image holds the part that shows.
        juce::Graphics g (ownImage);
        g.addTransform (juce::AffineTransform::translation ((float) -imagePart.getX(), (float) -imagePart.getY()));
        performLayer (g);
    }

    // Another handle to the same pixels, not a copy of them, so the blend lands in the picture
    // below. The block above has already closed the graphics on ownImage.
    auto destination = below;
    ImageEffects::applyBlend (destination, ownImage, blendMode, alpha);
}

//==============================================================================
Handler::Handler() : noiseMaps (NoiseMapManager::acquire()) {}

Handler::~Handler()
{
    // A queued notification must be cancelled and weak references cleared while the members still
    // exist. The handler's lists are emptied before its share of the noise manager is given back.
    cancelPendingUpdate();
    masterReference.clear();
    layerStack.clear();
    nextActionsToDraw.clear();
    recordedActions.clear();
    listeners.clear();
    NoiseMapManager::release();
}

void Handler::addDrawAction (ActionBase* a)
{
    if (auto* layer = getCurrentLayer())
        layer->addDrawAction (a);
    else
        recordedActions.add (a);
}

void Handler::beginLayer (ActionLayer* layer)
{
    // Added before it is pushed: the other way round, the layer would be the current one and
    // become its own child.
    addDrawAction (layer);
    layerStack.add (layer);
}

void Handler::endLayer()
{
    if (! layerStack.isEmpty())
        layerStack.removeLast();
}

ActionLayer* Handler::getCurrentLayer() const
{
    // With no open layer this is null, which sends new actions to the top-level list.
    return layerStack.getLast().get();
}

void Handler::flush (juce::NotificationType notification)
{
    {
        const YieldingSpinLock::ScopedLock sl (lock);
        recordedActions.swapWith (nextActionsToDraw);
        numPublished = nextActionsToDraw.size();
    }

    // Only this thread touches the recording side: the previous list is let go
    // outside the lock, so a replay never waits for its actions to be deleted.
    recordedActions.clear();
    // Layers still open now belong to the published list. Left on the stack, they would go on
    // taking children while a replay may be walking them.
    layerStack.clear();
    ++recordingNumber;

    if (notification == juce::dontSendNotification)
        return;

    if (notification == juce::sendNotificationSync && juce::MessageManager::existsAndIsCurrentThread())
    {
        // The direct call below covers a notification still queued from an earlier flush, so the
        // listeners aren't told twice.
        cancelPendingUpdate();
        handleAsyncUpdate();
        return;
    }

    triggerAsyncUpdate();
}

void Handler::addDrawActionListener (Listener* l)
{
    for (const auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void Handler::removeDrawActionListener (Listener* l)
{
    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

void Handler::handleAsyncUpdate()
{
    // Walked by index because a callback may change the list. A listener that has been deleted
    // reads as null and is passed over.
    for (int i = 0; i < listeners.size(); ++i)
        if (auto* l = listeners.getReference (i).get())
            l->newPaintActionsAvailable();
}

//==============================================================================
Handler::Iterator::Iterator (Handler* h) : handler (h)
{
    if (handler == nullptr)
        return;

    // Sized before the lock from a size that may be stale, so that the copy
    // under the lock rarely allocates.
    actions.ensureStorageAllocated (handler->numPublished.load (std::memory_order_relaxed));

    // The lock covers a copy of pointers only. Their counted references keep the actions alive
    // even if the next flush drops the published list during the replay.
    const YieldingSpinLock::ScopedLock sl (handler->lock);
    actions.addArray (handler->nextActionsToDraw);
}

bool Handler::Iterator::needsOffscreen() const
{
    for (auto* a : actions)
        if (a->needsOwnImage())
            return true;

    return false;
}

juce::Rectangle<int> Handler::Iterator::getImagePart (juce::Rectangle<int> componentBounds, juce::Rectangle<int> clip,
                                                     float& scale) const
{
    const auto shown = componentBounds.getIntersection (clip);

    // Written as a negated comparison so that a NaN scale is refused too; the scale is a divisor
    // below.
    if (shown.isEmpty() || ! (scale > 0.0f))
        return {};

    // The actions' effects read pixels around what shows: made with them,
    // the shown pixels come out as they would on an image of the whole.
    juce::int64 reach = 0;

    for (auto* a : actions)
        reach += a->getReach (scale);

    // Reach is in pixels and the bounds are in component units: 20 pixels at scale 2 widen the
    // area by 10 units.
    const auto margin = (float) juce::jmin (reach, (juce::int64) maxImageSize) / scale;
    const auto wanted = shown.toFloat().expanded (margin).getIntersection (componentBounds.toFloat());

    // Lowers the caller's scale as well, which must be used from here on. An area of 16384 x 100
    // at scale 1 comes out at 0.5, giving a width of 8192.
    scale = (float) getImageScale (wanted.getWidth(), wanted.getHeight(), scale);

    const juce::Rectangle<int> whole (0, 0, (int) ((float) componentBounds.getWidth() * scale),
                                      (int) ((float) componentBounds.getHeight() * scale));

    // Rounded outwards so that partly covered edge pixels are kept, then cut to the whole picture,
    // whose size is rounded down.
    return (wanted.withPosition (wanted.getPosition() - componentBounds.getPosition().toFloat()) * scale)
        .getSmallestIntegerContainer()
        .getIntersection (whole);
}

juce::Image Handler::Iterator::createMainImage (juce::Component& c, float scale, juce::Rectangle<int> part) const
{
    if (part.isEmpty())
        return {};

    juce::Image main (juce::Image::ARGB, part.getWidth(), part.getHeight(), true);

    bool anyOnParent = false;

    for (auto* a : actions)
        anyOnParent = anyOnParent || a->drawsIntoParentImage();

    auto* parent = c.getParentComponent();

    // The parent's picture is captured only for an action that draws on top of it, and only if
    // this component lets the parent show through. Otherwise a clear image is enough.
    if (c.isOpaque() || parent == nullptr || ! anyOnParent)
        return main;

    // The parent's area behind the part, in whole pixels of the parent.
    const auto bounds = c.getBoundsInParent();
    const auto area = (part.toFloat() / scale + bounds.getPosition().toFloat())
                          .getSmallestIntegerContainer()
                          .getIntersection (parent->getLocalBounds());

    if (area.isEmpty())
        return main;

    // The snapshot paints the parent with its children, this component included. The flag makes
    // that inner render return at once instead of recursing, and the former value is restored
    // afterwards.
    const bool wasSkipping = handler->skipRendering;
    handler->skipRendering = true;
    const auto snapshot = parent->createComponentSnapshot (area, false, scale);
    handler->skipRendering = wasSkipping;

    // The capture of an opaque parent has three bytes a pixel; every image of
    // the replay must have four, since layer images are added byte by byte.
    juce::Graphics g (main);
    // Places the captured area relative to the part. With the component at x 100, scale 2 and a
    // part starting at pixel 20, the area starts at 110 and lands at (110 - 100) * 2 - 20 = 0.
    g.drawImageAt (snapshot, (int) ((float) (area.getX() - bounds.getX()) * scale) - part.getX(),
                   (int) ((float) (area.getY() - bounds.getY()) * scale) - part.getY());
    return main;
}

namespace
{
void addSaturated (juce::Image& main, const juce::Image& layer)
{
    const int w = juce::jmin (main.getWidth(), layer.getWidth());
    const int h = juce::jmin (main.getHeight(), layer.getHeight());

    juce::Image::BitmapData dst (main, 0, 0, w, h, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData src (layer, juce::Image::BitmapData::readOnly);

    // The loop below treats each row as w * 4 bytes, which holds only for four-byte pixels.
    if (dst.pixelStride != 4 || src.pixelStride != 4)
        return;

    for (int y = 0; y < h; ++y)
    {
        auto* d = dst.getLinePointer (y);
        const auto* s = src.getLinePointer (y);

        // Each byte is added on its own, so the channel order doesn't matter: 200 + 100 stops at
        // 255 instead of wrapping, and clear layer pixels add nothing.
        for (int i = 0; i < w * 4; ++i)
            d[i] = (juce::uint8) juce::jmin (255, (int) d[i] + (int) s[i]);
    }
}
} // namespace

void Handler::Iterator::render (juce::Graphics& g, juce::Component* c)
{
    if (handler != nullptr && handler->skipRendering)
        return;

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (handler != nullptr && c != nullptr)
    {
        auto* topLevel = c->getTopLevelComponent();
        const auto own = c->getLocalArea (topLevel, c->getLocalBounds().toFloat());
        handler->renderArea = (own * scale).getSmallestIntegerContainer();
        handler->topLevelArea = topLevel->getLocalBounds();
        handler->displayScale = scale;
    }

    if (c == nullptr || ! needsOffscreen())
    {
        for (index = 0; index < actions.size(); ++index)
            actions.getUnchecked (index)->perform (g);

        return;
    }

    // Images only for what shows: a component far larger than the screen (a
    // scrolled list, a panel a script sized beyond any window) costs what its
    // visible part costs.
    auto imageScale = juce::jmin (scale, 4.0f);
    // The call may lower imageScale, so the sizes and the transform below must be computed after
    // it.
    const auto part = getImagePart (c->getLocalBounds(), g.getClipBounds(), imageScale);
    auto main = createMainImage (*c, imageScale, part);

    if (! main.isValid())
        return;

    const juce::Rectangle<int> whole (0, 0, (int) ((float) c->getWidth() * imageScale),
                                      (int) ((float) c->getHeight() * imageScale));
    // Component units to image pixels: with scale 2 and a part starting at pixel 20, x 15 becomes
    // 30 and then 10. The inverse puts the finished image back in place at the end.
    const auto transform = juce::AffineTransform::scale (imageScale).translated ((float) -part.getX(), (float) -part.getY());

    {
        juce::Graphics mainGraphics (main);
        mainGraphics.addTransform (transform);

        for (index = 0; index < actions.size(); ++index)
        {
            auto* a = actions.getUnchecked (index).get();

            if (! a->needsOwnImage())
            {
                a->perform (mainGraphics);
                continue;
            }

            const bool onParent = a->drawsIntoParentImage();
            // On the parent, this is a second handle to main, so the action reads and changes what
            // is already drawn. Otherwise it starts on a clear image of the same size.
            auto actionImage = onParent ? main : juce::Image (juce::Image::ARGB, main.getWidth(), main.getHeight(), true);

            {
                juce::Graphics actionGraphics (actionImage);
                actionGraphics.addTransform (transform);
                // These three have to precede perform, because layers take their pixels, scale and
                // origin from them and pass them on to their children.
                a->setDisplayScale (imageScale);
                a->setImageArea (part, whole);
                a->setTargetImages (actionImage, main);
                a->perform (actionGraphics);
            }

            // An action that drew into main is already there; adding it again would add main to
            // itself.
            if (! onParent)
                addSaturated (main, actionImage);
        }
    }

    g.drawImageTransformed (main, transform.inverted());
}

//==============================================================================
namespace
{
// Guards both the pointer and the user count below.
YieldingSpinLock noiseManagerLock;
NoiseMapManager* noiseManager = nullptr;
int numNoiseManagerUsers = 0;
} // namespace

NoiseMapManager* NoiseMapManager::acquire()
{
    const YieldingSpinLock::ScopedLock sl (noiseManagerLock);

    // Created while the lock is held, so a second caller can't see the raised count with a null
    // pointer.
    if (numNoiseManagerUsers++ == 0)
        noiseManager = new NoiseMapManager();

    return noiseManager;
}

void NoiseMapManager::release()
{
    NoiseMapManager* toDelete = nullptr;

    {
        const YieldingSpinLock::ScopedLock sl (noiseManagerLock);

        if (--numNoiseManagerUsers == 0)
            std::swap (toDelete, noiseManager);
    }

    // Deleted after the lock is released, so other threads don't spin while the cached images are
    // freed.
    delete toDelete;
}

juce::Image NoiseMapManager::getNoiseMap (int width, int height, bool monochromatic)
{
    for (const auto& m : maps)
        if (m.width == width && m.height == height && m.monochromatic == monochromatic)
            return m.image;

    if (width <= 0 || height <= 0)
        return {};

    // Left uncleared because the loops below write every pixel.
    juce::Image image (juce::Image::ARGB, width, height, false);

    {
        juce::Random r;
        r.setSeedRandomly();
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                // White has no saturation, so changing its brightness gives opaque greys. The
                // other kind takes 32 random bits, which makes alpha random as well.
                const auto c = monochromatic ? juce::Colours::white.withBrightness (r.nextFloat())
                                             : juce::Colour ((juce::uint32) r.nextInt());
                data.setPixelColour (x, y, c);
            }
        }
    }

    // The cached entry and the returned image share their pixels, so drawing into the result would
    // alter the map for later callers.
    maps.add ({ width, height, image, monochromatic });
    return image;
}

} // namespace DrawActions
} // namespace taiv
