/*
 * Gives image tests a pool filled from two PNGs in a temporary folder, with helpers to count users
 * of an entry and compare pixels. The constructor writes the files and then loads them by full
 * path; a and b keep these paths, which also serve as keys for useCount and pooled. Components are
 * looked up by name in the processor's content, so a script must have created them first. A
 * listener that records property changes and a call by method name stand beside the fixture.
 */
#pragma once

#include "controller/SampleManager.h"
#include "pools/PoolCollection.h"
#include "tests/scripting/api/ApiFixture.h"
#include "tests/support/PrivateTempFolder.h"

namespace taiv::test
{

using Content = ScriptingApi::Content;

/** The project's image pool holding two generated PNGs, loaded as the front
    end would (the pool keeps a strong handle of each): "a" 8 x 6 in a half
    transparent orange, "b" 4 x 4 in blue. */
struct ImagePoolFixture : public ApiFixture
{
    ImagePoolFixture()
    {
        a = writeImage ("a.png", 8, 6, juce::Colour (0x80FF8020));
        b = writeImage ("b.png", 4, 4, juce::Colour (0xFF2040C0));

        for (const auto& f : { a, b })
            pool().loadFromReference (PoolHelpers::Reference (&mc, f, FileHandlerBase::Images),
                                      PoolHelpers::ReuseOrLoadStrong);
    }

    ImagePool& pool() { return *mc.getSampleManager().getProjectHandler().getPoolCollection()->getImagePool(); }
    Content& content() { return *processor->getScriptingContent(); }

    template <typename Type>
    Type* component (const char* name)
    {
        // Null comes back for a component of another type too, so a test can't tell that from an
        // unknown name.
        return dynamic_cast<Type*> (content().getComponentWithName (name));
    }

    Content::ScriptImage* image() { return component<Content::ScriptImage> ("I"); }

    /** Users of the pooled entry of a file: the pool's own handle and every component's. */
    int useCount (const juce::String& file)
    {
        const PoolHelpers::Reference r (&mc, file, FileHandlerBase::Images);

        // The pool is searched by reference, and the count is read as text from the third column
        // of the entry's row. A file that is not loaded gives -1, which can't be mistaken for a
        // count.
        for (int i = 0; i < pool().getNumLoadedFiles(); ++i)
            if (pool().getReference (i) == r)
                return pool().getTextDataForIndex (i)[2].getIntValue();

        return -1;
    }

    // The weak handle ends with this call, so the reference returned is good only while something
    // else holds the entry, such as the strong handle taken in the constructor.
    const juce::Image& pooled (const juce::String& file)
    {
        auto h = pool().getWeakHandle (PoolHelpers::Reference (&mc, file, FileHandlerBase::Images));
        EXPECT_TRUE (h) << file;
        return *h.getData();
    }

    juce::String writeImage (const char* name, int w, int h, juce::Colour c)
    {
        const auto f = folder.get().getChildFile (name);
        juce::Image img (juce::Image::ARGB, w, h, true);
        img.clear (img.getBounds(), c);
        // The stream is flushed and closed on leaving this method, so the file is complete before
        // the constructor loads it.
        juce::FileOutputStream out (f);
        juce::PNGImageFormat().writeImageToStream (img, out);
        return f.getFullPathName();
    }

    static bool isFullyTransparent (const juce::Image& img)
    {
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                if (img.getPixelAt (x, y).getAlpha() != 0)
                    return false;

        return true;
    }

    static bool samePixels (const juce::Image& x, const juce::Image& y)
    {
        // Sizes are compared first, so the loops below never ask y for a pixel outside its bounds.
        if (x.getBounds() != y.getBounds())
            return false;

        for (int row = 0; row < x.getHeight(); ++row)
            for (int col = 0; col < x.getWidth(); ++col)
                if (x.getPixelAt (col, row).getARGB() != y.getPixelAt (col, row).getARGB())
                    return false;

        return true;
    }

    // JSON adds the quotes and escapes backslashes, so a path can be pasted into script source as
    // a string literal.
    juce::String quoted (const juce::String& s) const { return juce::JSON::toString (s); }

    PrivateTempFolder folder;
    juce::String a, b;
};

/** Records which properties of a tree its listeners hear of, in order. */
struct HeardProperties : public juce::ValueTree::Listener
{
    // A ValueTree keeps its listeners in the handle object and not in the shared data, so the
    // listener is added to the member, which lives as long as this recorder. Changes in child
    // trees are heard as well.
    explicit HeardProperties (juce::ValueTree t) : tree (t) { tree.addListener (this); }
    ~HeardProperties() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { heard.add (id.toString()); }

    juce::ValueTree tree;
    juce::StringArray heard;
};

inline juce::var callMethod (Content::ScriptComponent& c, const char* name, juce::Array<juce::var> args = {})
{
    // The array is held by value, so the raw pointer below stays valid during the call.
    int slot = -1, numArgs = -1;
    EXPECT_TRUE (c.findFunction (name, slot, numArgs)) << name;
    return c.callFunction (slot, args.getRawDataPointer(), args.size());
}

} // namespace taiv::test
