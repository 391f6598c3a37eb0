#pragma once

#include "core/threads/YieldingSpinLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>

namespace taiv
{
namespace DrawActions
{

class NoiseMapManager;

/** The largest width or height of an image made to draw a component, and the
    most pixels one has: a script's size beyond any screen must not ask for
    gigabytes, nor for the time to fill them. What needs more is made smaller
    and drawn scaled up. */
constexpr int maxImageSize = 8192;
constexpr juce::int64 maxImagePixels = (juce::int64) 4096 * 4096;

/** The scale, at most the one given, at which an image of width x height
    (at scale 1) stays within those limits. */
inline double getImageScale (double width, double height, double scale = 1.0)
{
    if (! (width > 0.0) || ! (height > 0.0))
        return scale;

    return juce::jmin (scale, (double) maxImageSize / width, (double) maxImageSize / height,
                       std::sqrt ((double) maxImagePixels / (width * height)));
}

/** One recorded drawing call: holds its converted arguments and draws them on a
    juce::Graphics. Shared by counted reference between the recording list, the
    published list and replay snapshots; performed only on the message thread. */
class ActionBase : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ActionBase>;
    using List = juce::ReferenceCountedArray<ActionBase>;

    ActionBase() = default;
    ~ActionBase() override { masterReference.clear(); }

    virtual void perform (juce::Graphics& g) = 0;

    /** True for actions that draw into an image of their own or read pixels. */
    virtual bool needsOwnImage() const { return false; }

    /** True when the replay should hand the action the main image itself. */
    virtual bool drawsIntoParentImage() const { return false; }

    /** True for actions that draw only through OpenGL (a shader). */
    virtual bool usesOpenGl() const { return false; }

    virtual void setTargetImages (const juce::Image& target, const juce::Image& main)
    {
        targetImage = target;
        mainImage = main;
    }

    virtual void setDisplayScale (float scale) { displayScale = scale; }

    /** Where the images lie in the whole picture of the component at the
        display scale: a replay makes them only for what shows (with what its
        effects reach into), so their pixel (0, 0) is the part's top-left. */
    virtual void setImageArea (juce::Rectangle<int> part, juce::Rectangle<int> whole)
    {
        imagePart = part;
        wholeImage = whole;
    }

    /** How far, in pixels of the image at this scale, what the action draws
        depends on pixels around it (a shadow of what lies beside it). */
    virtual int getReach (float /*scale*/) const { return 0; }

    const juce::Image& getTargetImage() const noexcept { return targetImage; }
    const juce::Image& getMainImage() const noexcept { return mainImage; }
    float getDisplayScale() const noexcept { return displayScale; }
    juce::Rectangle<int> getImagePart() const noexcept { return imagePart; }

protected:
    juce::Image targetImage, mainImage;
    float displayScale = 1.0f;
    juce::Rectangle<int> imagePart, wholeImage; // empty: an image of the whole

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ActionBase)
    JUCE_DECLARE_NON_COPYABLE (ActionBase)
};

/** A scratch image that a post effect keeps from one replay to the next. */
struct PostEffectBuffer
{
    juce::Image image;
};

/** What a layer hands its post effects: its image opened read-write, its
    reusable buffers and its display scale. Lives for one perform. */
class PostGraphicsRenderer
{
public:
    PostGraphicsRenderer (juce::OwnedArray<PostEffectBuffer>& buffers, juce::Image::BitmapData& pixels,
                          juce::Image& image, float displayScale, juce::Point<int> imageOrigin = {})
        : buffers (buffers), pixels (pixels), image (image), displayScale (displayScale), imageOrigin (imageOrigin)
    {
    }

    /** The buffer at the cursor (then the cursor moves on); the last one once the
        cursor is past the end; a new one when there are none. */
    PostEffectBuffer& getNextBuffer();

    juce::Image::BitmapData& getPixels() noexcept { return pixels; }
    juce::Image& getImage() noexcept { return image; }
    float getDisplayScale() const noexcept { return displayScale; }

    /** The point of the component's whole picture (at the display scale) at
        the image's pixel (0, 0). */
    juce::Point<int> getImageOrigin() const noexcept { return imageOrigin; }

private:
    juce::OwnedArray<PostEffectBuffer>& buffers;
    int nextBuffer = 0;
    juce::Image::BitmapData& pixels;
    juce::Image& image;
    const float displayScale;
    const juce::Point<int> imageOrigin;
};

/** A pixel operation run on a layer's image after its children have drawn. */
class PostActionBase : public juce::ReferenceCountedObject
{
public:
    ~PostActionBase() override = default;

    virtual void perform (PostGraphicsRenderer& r) = 0;

    /** True when the effect takes one of the layer's reusable buffers. */
    virtual bool needsStackData() const { return false; }

    /** How far, in pixels of the image, a result pixel depends on the pixels
        around it (a blur's radius); 0 for effects of one pixel at a time. */
    virtual int getReach() const { return 0; }
};

/** The actions recorded between beginLayer and endLayer, drawn together so that
    post effects can work on their pixels. Children are counted references, so a
    nested layer outlives endLayer and an action another object holds stays valid. */
class ActionLayer : public ActionBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ActionLayer>;

    explicit ActionLayer (bool drawOnParent) : drawOnParent (drawOnParent) {}

    void perform (juce::Graphics& g) override;
    bool needsOwnImage() const override;
    bool drawsIntoParentImage() const override { return drawOnParent; }
    bool usesOpenGl() const override;
    void setTargetImages (const juce::Image& target, const juce::Image& main) override;
    void setDisplayScale (float scale) override;
    void setImageArea (juce::Rectangle<int> part, juce::Rectangle<int> whole) override;
    int getReach (float scale) const override;

    void addDrawAction (ActionBase* a) { children.add (a); }
    void addPostAction (PostActionBase* p) { postActions.add (p); }

    const ActionBase::List& getChildren() const noexcept { return children; }
    int getNumPostActions() const noexcept { return postActions.size(); }
    PostActionBase* getPostAction (int index) const { return postActions[index].get(); }
    int getNumBuffers() const noexcept { return buffers.size(); }

protected:
    /** Children, then the post effects on the target image. */
    void performLayer (juce::Graphics& g);

private:
    const bool drawOnParent;
    ActionBase::List children;
    juce::ReferenceCountedArray<PostActionBase> postActions;
    juce::OwnedArray<PostEffectBuffer> buffers;
};

/** A layer whose children draw into an image of its own, which is then blended
    onto the drawing below with one of the 25 blend modes. */
class BlendingLayer : public ActionLayer
{
public:
    BlendingLayer (int blendMode, float alpha) : ActionLayer (true), alpha (alpha), blendMode (blendMode) {}

    void perform (juce::Graphics& g) override;
    bool needsOwnImage() const override { return true; }

    float getAlpha() const noexcept { return alpha; }
    int getBlendMode() const noexcept { return blendMode; }
    const juce::Image& getOwnImage() const noexcept { return ownImage; }

private:
    const float alpha; // as the script gave it: the blend limits it
    juce::Image ownImage;
    const int blendMode;
};

/** The recorder of one painter. The recording thread adds actions and flushes;
    the message thread is notified and replays snapshots of the published list.
    The spin lock guards only the published list, for a swap or a pointer copy. */
class Handler : private juce::AsyncUpdater
{
public:
    struct Listener
    {
        virtual ~Listener() { masterReference.clear(); }

        /** Message thread, after one or more flushes. */
        virtual void newPaintActionsAvailable() = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** A copy of the published list, taken under the lock; replays it. */
    class Iterator
    {
    public:
        explicit Iterator (Handler* handler);

        /** Message thread: replays the copy for the component whose paint got g. */
        void render (juce::Graphics& g, juce::Component* c);

        int getNumActions() const noexcept { return actions.size(); }
        ActionBase* getAction (int index) const { return actions[index].get(); }

        /** The part of the component's whole picture the offscreen images
            cover (in pixels at the scale they are made at, which the call
            lowers to keep within maxImageSize and maxImagePixels): what the clip shows and
            what the actions' effects reach into from around it. */
        juce::Rectangle<int> getImagePart (juce::Rectangle<int> componentBounds, juce::Rectangle<int> clip,
                                           float& scale) const;

    private:
        bool needsOffscreen() const;
        juce::Image createMainImage (juce::Component& c, float scale, juce::Rectangle<int> part) const;

        Handler* handler;
        int index = 0;
        ActionBase::List actions;
    };

    Handler();
    ~Handler() override;

    // Recording thread.
    void addDrawAction (ActionBase* a);
    void beginLayer (ActionLayer* layer);
    void endLayer();
    ActionLayer* getCurrentLayer() const;

    /** Drops what was recorded since the last flush. */
    void clearRecordedActions()
    {
        recordedActions.clear();
        ++recordingNumber;
    }

    /** Changes whenever a new list starts (a flush or a clear): for a recorder
        that keeps state about the list it records into. */
    juce::uint32 getRecordingNumber() const noexcept { return recordingNumber; }

    /** Publishes what was recorded, closes open layers, then notifies, unless
        the caller replays the actions itself at once. A synchronous notification
        reaches the listeners at once on the message thread and is posted from
        any other. */
    void flush (juce::NotificationType notification = juce::sendNotificationAsync);

    /** Message thread; one entry per listener. */
    void addDrawActionListener (Listener* l);
    void removeDrawActionListener (Listener* l);

    const ActionBase::List& getRecordedActions() const noexcept { return recordedActions; }
    int getNumOpenLayers() const noexcept { return layerStack.size(); }

    NoiseMapManager& getNoiseMapManager() const noexcept { return *noiseMaps; }

    // Written by each replay (message thread), for actions that need to know
    // where on the screen they draw. The scale is also read while recording.
    juce::Rectangle<int> renderArea, topLevelArea;
    std::atomic<float> displayScale { 1.0f };
    bool skipRendering = false;

private:
    void handleAsyncUpdate() override;

    ActionBase::List recordedActions, nextActionsToDraw;
    std::atomic<int> numPublished { 0 }; // for sizing a snapshot before the lock
    juce::uint32 recordingNumber = 0;
    juce::ReferenceCountedArray<ActionLayer> layerStack;
    juce::Array<juce::WeakReference<Listener>> listeners;
    YieldingSpinLock lock;
    NoiseMapManager* const noiseMaps;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Handler)
    JUCE_DECLARE_NON_COPYABLE (Handler)
};

/** The noise images of the process, cached by size and kind so that a panel's
    grain stays still across repaints. Made with the first handler, deleted with
    the last; its list is reached only from replays on the message thread. */
class NoiseMapManager
{
public:
    /** The first map of exactly this size and kind; made (and kept) when missing. */
    juce::Image getNoiseMap (int width, int height, bool monochromatic);
    int getNumMaps() const noexcept { return maps.size(); }

    /** A share of the process's manager; each acquire is matched by one release. */
    static NoiseMapManager* acquire();
    static void release();

private:
    struct Map
    {
        int width, height;
        juce::Image image;
        bool monochromatic;
    };

    juce::Array<Map> maps;
};

} // namespace DrawActions
} // namespace taiv
