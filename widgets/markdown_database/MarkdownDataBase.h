#pragma once

#include <atomic>

#include "widgets/markdown/MarkdownParser.h"

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

/** The documentation database: a tree of items, one per folder, page and
    headline, built by item generators from a markdown folder or read from
    the cached "content.dat". It feeds the contents, the search index, the
    HTML export and link lookup. Built and read on one thread at a time. */
class MarkdownDataBase
{
public:
    struct Item
    {
        Item() = default;
        Item (const juce::File& root, const juce::File& file, const juce::StringArray& keywords, const juce::String& description);
        Item (const Item& other);
        Item& operator= (const Item& other);

        /** Depth first from this item; stops at the first call that answers true. */
        bool forEachItem (const std::function<bool (Item&)>& f);

        void propagateWeight (int w);
        void propagateColour (juce::Colour c);
        int getWeight() const { return (absoluteWeight != -1 ? absoluteWeight : inheritedWeight) + deltaWeight; }

        void setIndexFromHeader (const juce::Array<MarkdownParser::HeaderItem>& header);
        void setWeightFromHeader (const juce::Array<MarkdownParser::HeaderItem>& header);

        /** Drops a NoLink entry; otherwise hands the weight down, replaces an
            unresolved link type by this item's and appends the entry. */
        void adopt (Item s);

        /** Indexed entries first by index, then the rest in natural, case-ignoring order. */
        void sortChildren();

        /** Every item of the tree in depth-first order. */
        void collectFlatList (juce::Array<Item>& list) const;

        juce::ValueTree toValueTree() const;
        void fromValueTree (const juce::ValueTree& v);

        juce::String tocString;
        DocLink url;
        juce::StringArray keywords;
        juce::String description;
        bool isAlwaysOpen = false;
        juce::Colour colour { 0x00000000 };
        juce::String icon;
        int index = -1;
        int deltaWeight = 0;
        int absoluteWeight = -1;
        int inheritedWeight = 100;
        Item* parent = nullptr;
        std::vector<Item> children;

        /** Points every item below at the item that holds it. */
        void reparentChildren();
    };

    struct ItemGeneratorBase
    {
        ItemGeneratorBase (const juce::File& rootFolder, juce::Colour c) : colour (c), rootDirectory (rootFolder) {}
        virtual ~ItemGeneratorBase() = default;
        virtual Item createRootItem (MarkdownDataBase& parent) = 0;

        juce::Colour colour;
        juce::File rootDirectory;
    };

    /** One item per folder (filled from its "Readme.md"), page and headline. */
    struct DirectoryItemGenerator : public ItemGeneratorBase
    {
        DirectoryItemGenerator (const juce::File& start, juce::Colour c) : ItemGeneratorBase ({}, c), startDirectory (start) {}

        Item createRootItem (MarkdownDataBase& parent) override;
        void addFileRecursive (Item& item, const juce::File& f);
        static void fillFromMarkdownFile (const juce::File& root, Item& item, const juce::File& file, juce::Colour colour);

        juce::File startDirectory;
    };

    struct DiscussionLink
    {
        DocLink page, discussion;
    };

    /** A link text resolved through the tree: unresolved page texts take the
        link of the item with the same path and anchor. */
    DocLink getLink (const juce::String& text);

    void addItemGenerator (ItemGeneratorBase* g) { itemGenerators.add (g); }

    /** Cached-documentation state kept for the holder's users. */
    bool isEmpty() const { return rootItem.children.empty(); }

    /** The table of contents as a JSON tree: "URL", "Title", "Colour", "Children". */
    juce::var generateContentTree() const;

    /** One entry per item with a title: "URL", "Title", "Weight", "Keywords", "Description". */
    juce::var generateSearchIndex() const;

    Item rootItem;
    juce::File rootDirectory;
    juce::Array<Item> flatList;
    juce::Array<DiscussionLink> discussionLinks;
    juce::OwnedArray<ItemGeneratorBase> itemGenerators;
    std::atomic<double>* progressCounter = nullptr;
    bool cachedContentMissing = false;
};

} // namespace taiv
