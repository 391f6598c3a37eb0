#pragma once

#include "pools/SharedPool.h"
#include "scripting/graphics/DrawActions.h"
#include "script_objects/ScriptingObject.h"
#include "widgets/markdown/MarkdownParser.h"

namespace taiv
{
namespace DrawActions
{

/** The markdown page of one script object, shared by every recording of it:
    a replay draws the object's state at replay time. The lock guards the
    renderer and the area against the script thread. */
class MarkdownAction : public ActionBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MarkdownAction>;

    MarkdownAction() : renderer ({}) {}

    void perform (juce::Graphics& g) override;

    juce::CriticalSection lock;
    MarkdownRenderer renderer;
    juce::Rectangle<float> area;
};

} // namespace DrawActions

namespace ScriptingObjects
{

/** "MarkdownRenderer": markdown text with a script style and script images,
    laid out by width and drawn by Graphics.drawMarkdownText. No method raises
    a script error. */
class MarkdownObject : public ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MarkdownObject>;

    /** Serves markdown images from the image pool and from path data. */
    class ScriptedImageProvider : public MarkdownParser::ImageProvider
    {
    public:
        struct Entry
        {
            virtual ~Entry() = default;
            virtual juce::Image getImage (float width) = 0;
            DocLink url;
        };

        /** A pooled image, kept for the life of the entry; ignores the width. */
        struct ImageEntry : public Entry
        {
            juce::Image getImage (float) override;
            ImagePool::EntryHandle handle;
        };

        /** A path fitted into a square of the width and filled. */
        struct PathEntry : public Entry
        {
            juce::Image getImage (float width) override;
            juce::Path path;
            juce::uint32 colour = 0xFF888888;
        };

        ScriptedImageProvider (ProcessorWithScriptingContent* owner, MarkdownParser* parser, const juce::var& data);
        ~ScriptedImageProvider() override;

        int getPriority() const override { return 5; }
        juce::Image getImage (const DocLink& link, float width) override;
        MarkdownParser::ImageProvider* clone (MarkdownParser* newParser) const override;
        juce::Identifier getId() const override { return "ScriptedImageProvider"; }

        int getNumEntries() const noexcept { return entries.size(); }
        Entry* getEntry (int index) const { return entries[index]; }

    private:
        juce::WeakReference<ProcessorWithScriptingContent> owner;
        juce::OwnedArray<Entry> entries;
        const juce::var data;
    };

    explicit MarkdownObject (ProcessorWithScriptingContent* owner);

    juce::Identifier getObjectName() const override { return "MarkdownRenderer"; }
    juce::String getDebugName() const override { return "MarkdownRenderer"; }

    void setText (const juce::String& text);
    void setStyleData (const juce::var& data);
    float setTextBounds (const juce::var& area);
    juce::var getStyleData();
    void setImageProvider (const juce::var& data);

    DrawActions::MarkdownAction* getAction() const noexcept { return action.get(); }

private:
    juce::Font findFont (const juce::String& name) const;

    DrawActions::MarkdownAction::Ptr action;
};

} // namespace ScriptingObjects
} // namespace taiv
