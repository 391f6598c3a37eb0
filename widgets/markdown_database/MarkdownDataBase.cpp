/*
 * Builds the documentation tree from a markdown folder, converts it to and from value trees, and
 * derives links, a table of contents and a search index from it. The directory generator walks the
 * folder depth first: folders become items filled from their readme, other markdown pages become
 * items with their headlines below them, and adopt hangs each finished entry into its parent.
 * Weights and colours flow from parent to child. Items hold their children by value and point back
 * with raw parent pointers, so code that adds, copies or reorders children has to restore those
 * pointers. Lookup, contents and search work on rootItem, which must be filled first.
 */
#include "widgets/markdown_database/MarkdownDataBase.h"

#include "core/platform/Platform.h"
#include "core/util/CheckedNumber.h"
#include "core/util/TextRewrite.h"

namespace taiv
{

namespace
{
// The first entry with the key wins when a key is repeated. A missing key and a key without values
// both give an empty string, because StringArray answers an index out of range with one.
juce::String firstHeaderValue (const juce::Array<MarkdownParser::HeaderItem>& header, const juce::String& key)
{
    for (const auto& h : header)
        if (h.key == key)
            return h.values[0];

    return {};
}

juce::StringArray headerValues (const juce::Array<MarkdownParser::HeaderItem>& header, const juce::String& key)
{
    for (const auto& h : header)
        if (h.key == key)
            return h.values;

    return {};
}

// Weights are summed down the tree: a page's number is kept far from the int limits.
constexpr int maxStoredWeight = 1000000;

int leadingInteger (const juce::String& s)
{
    return numberText::readInt (s);
}

// The limits are symmetric, so a caller can negate the result without overflow.
int leadingWeight (const juce::String& s)
{
    return juce::jlimit (-maxStoredWeight, maxStoredWeight, numberText::readInt (s));
}

juce::String hexColourWithoutAlpha (juce::Colour c)
{
    // The alpha byte is masked off and leading zeros are put back: 0xff00ff00 becomes "ff00", then
    // "00ff00", then "#00FF00".
    return "#" + juce::String::toHexString ((int) (c.getARGB() & 0xffffff)).paddedLeft ('0', 6).toUpperCase();
}

juce::Array<MarkdownParser::HeaderItem> readHeaderOf (const juce::File& file)
{
    // Only the header: a page's body does not matter here.
    auto text = textRewrite::withLineFeeds (platform::loadFileAsStringOrEmpty (file));

    if (! text.startsWith ("---"))
        return {};

    MarkdownParser p ({});
    // The first "---" opens the header, so the cut is made after the last one. A "---" line
    // further down in the body is therefore taken along too. Without a complete marker line the
    // whole text is parsed.
    p.setMarkdownText (text.contains ("---\n") ? text.upToLastOccurrenceOf ("---\n", true, false) : text);
    return p.getHeader();
}
} // namespace

//==============================================================================
MarkdownDataBase::Item::Item (const juce::File& root, const juce::File& file, const juce::StringArray& k, const juce::String& d)
    : url (root, file.getRelativePathFrom (root)), keywords (k), description (d)
{
}

// The parent pointer is deliberately not copied: a copy starts as the root of its own detached
// tree, with its descendants pointing into the copy. Whoever stores it in a children vector must
// set its parent.
MarkdownDataBase::Item::Item (const Item& other)
    : tocString (other.tocString), url (other.url), keywords (other.keywords), description (other.description),
      isAlwaysOpen (other.isAlwaysOpen), colour (other.colour), icon (other.icon), index (other.index),
      deltaWeight (other.deltaWeight), absoluteWeight (other.absoluteWeight), inheritedWeight (other.inheritedWeight),
      children (other.children)
{
    reparentChildren();
}

// The item keeps its own parent, since assignment changes what it holds and not where it sits in
// its tree.
MarkdownDataBase::Item& MarkdownDataBase::Item::operator= (const Item& other)
{
    if (this == &other)
        return *this;

    tocString = other.tocString;
    url = other.url;
    keywords = other.keywords;
    description = other.description;
    isAlwaysOpen = other.isAlwaysOpen;
    colour = other.colour;
    icon = other.icon;
    index = other.index;
    deltaWeight = other.deltaWeight;
    absoluteWeight = other.absoluteWeight;
    inheritedWeight = other.inheritedWeight;
    // Assigning the vector directly could destroy the source halfway through the copy.
    auto copy = other.children; // other may be one of our own children
    children = std::move (copy);
    reparentChildren();
    return *this;
}

void MarkdownDataBase::Item::reparentChildren()
{
    for (auto& c : children)
    {
        c.parent = this;
        c.reparentChildren();
    }
}

// A parent is visited before its children. One true answer ends the whole walk, not just the
// current branch, so callers that want every item must return false.
bool MarkdownDataBase::Item::forEachItem (const std::function<bool (Item&)>& f)
{
    if (f (*this))
        return true;

    for (auto& c : children)
        if (c.forEachItem (f))
            return true;

    return false;
}

// Children start 10 below this item's effective weight, which includes its delta. With w = 100 and
// deltaWeight = 5 they inherit 95; an absoluteWeight of 50 replaces the 100, and they inherit 45.
void MarkdownDataBase::Item::propagateWeight (int w)
{
    inheritedWeight = w;

    for (auto& c : children)
        c.propagateWeight (getWeight() - 10);
}

void MarkdownDataBase::Item::propagateColour (juce::Colour c)
{
    // Zero alpha means that no colour was set. An item with a colour of its own keeps it and
    // passes that one to its descendants instead.
    if (colour.getAlpha() == 0)
        colour = c;

    for (auto& child : children)
        child.propagateColour (colour);
}

void MarkdownDataBase::Item::setIndexFromHeader (const juce::Array<MarkdownParser::HeaderItem>& header)
{
    // An absent or empty value leaves the index at what it was, normally -1 for unindexed.
    if (const auto v = firstHeaderValue (header, "index"); v.isNotEmpty())
        index = leadingInteger (v);
}

void MarkdownDataBase::Item::setWeightFromHeader (const juce::Array<MarkdownParser::HeaderItem>& header)
{
    const auto v = firstHeaderValue (header, "weight");

    if (v.isEmpty())
        return;

    // The mark picks the kind of weight: "80!" sets an absolute 80, "+5" a delta of 5 and "-5" a
    // delta of -5. The "!" is tested first, so "-5!" is an absolute -5. A number without a mark
    // changes nothing.
    if (v.containsChar ('!'))
        absoluteWeight = leadingWeight (v.upToFirstOccurrenceOf ("!", false, false));
    else if (v.containsChar ('+'))
        deltaWeight = leadingWeight (v.fromFirstOccurrenceOf ("+", false, false));
    else if (v.containsChar ('-'))
        deltaWeight = -leadingWeight (v.fromFirstOccurrenceOf ("-", false, false));
}

void MarkdownDataBase::Item::adopt (Item s)
{
    if (s.url.getType() == DocLink::NoLink)
        return;

    // The whole subtree is weighted again here, replacing the provisional weights it got while it
    // was built without a parent.
    s.propagateWeight (getWeight() - 10);

    if (s.url.getType() == DocLink::Unresolved)
        s.url.setType (url.getType());

    children.push_back (std::move (s));
    // The new entry has no parent yet, and growth of the vector copies the older siblings, which
    // drops their parent pointers as well.
    reparentChildren();
}

void MarkdownDataBase::Item::sortChildren()
{
    // Indexes 2, none ("Page 10"), 0, none ("Page 2") end up as 0, 2, "Page 2", "Page 10". The
    // sort is stable, so entries with equal indexes keep the order in which they were added;
    // headlines of a folder's readme rely on this.
    std::stable_sort (children.begin(), children.end(), [] (const Item& a, const Item& b)
    {
        if (a.index != -1 || b.index != -1)
        {
            if (a.index == -1)
                return false;

            if (b.index == -1)
                return true;

            return a.index < b.index;
        }

        return a.tocString.compareNatural (b.tocString, false) < 0;
    });

    reparentChildren();
}

void MarkdownDataBase::Item::collectFlatList (juce::Array<Item>& list) const
{
    // Each list entry is a copy with its whole subtree and a null parent. Changes to it do not
    // reach the tree, and a deeply nested item is copied once for every ancestor as well.
    list.add (*this);

    for (const auto& c : children)
        c.collectFlatList (list);
}

// The inherited weight and the parent are not stored, because both follow from an item's place in
// the tree. The property names must match those that fromValueTree reads.
juce::ValueTree MarkdownDataBase::Item::toValueTree() const
{
    juce::ValueTree v ("Item");
    v.setProperty ("Description", description, nullptr);
    // The semicolon is the separator on reading too, so a keyword that contains one comes back as
    // two.
    v.setProperty ("Keywords", keywords.joinIntoString (";"), nullptr);
    v.setProperty ("URL", url.toString (DocLink::Complete), nullptr);
    v.setProperty ("LinkType", (int) url.getType(), nullptr);
    v.setProperty ("TocString", tocString, nullptr);
    // Widening the unsigned value to 64 bits keeps an opaque colour positive, so its hex text is
    // the plain eight digits.
    v.setProperty ("Colour", juce::String::toHexString ((juce::int64) colour.getARGB()), nullptr);
    v.setProperty ("Icon", icon, nullptr);
    v.setProperty ("AlwaysOpen", isAlwaysOpen, nullptr);
    v.setProperty ("Index", index, nullptr);
    v.setProperty ("DeltaWeight", deltaWeight, nullptr);
    v.setProperty ("AbsoluteWeight", absoluteWeight, nullptr);

    for (const auto& c : children)
        v.appendChild (c.toValueTree(), nullptr);

    return v;
}

// Children are appended to those already present, so this is meant for a fresh item.
void MarkdownDataBase::Item::fromValueTree (const juce::ValueTree& v)
{
    keywords = juce::StringArray::fromTokens (v["Keywords"].toString(), ";", "");

    if (v["Keywords"].toString().isEmpty())
        keywords.clear();

    description = v["Description"].toString();
    url = DocLink (juce::File(), v["URL"].toString());
    url.setType (DocLink::linkTypeFromVar (v.getProperty ("LinkType", (int) DocLink::Unresolved), DocLink::Unresolved));
    tocString = v["TocString"].toString();
    colour = juce::Colour ((juce::uint32) v["Colour"].toString().getHexValue32());
    icon = v["Icon"].toString();
    isAlwaysOpen = v.getProperty ("AlwaysOpen", false);
    // Stored weights are checked against the same limits as weights from page headers, since they
    // enter the same sums.
    deltaWeight = checkedInt (v.getProperty ("DeltaWeight", 0), 0, -maxStoredWeight, maxStoredWeight);
    absoluteWeight = checkedInt (v.getProperty ("AbsoluteWeight", -1), -1, -maxStoredWeight, maxStoredWeight);
    index = checkedInt (v.getProperty ("Index", -1), -1);

    for (const auto& child : v)
    {
        Item c;
        c.fromValueTree (child);
        c.propagateWeight ((absoluteWeight != -1 ? absoluteWeight : getWeight()) + deltaWeight - 10);

        if (c.url.getType() == DocLink::Unresolved)
            c.url.setType (url.getType());

        children.push_back (std::move (c));
    }

    reparentChildren();
}

//==============================================================================
MarkdownDataBase::Item MarkdownDataBase::DirectoryItemGenerator::createRootItem (MarkdownDataBase& parent)
{
    // Must come before the walk, which makes every link relative to this folder.
    rootDirectory = parent.rootDirectory;

    Item item;
    addFileRecursive (item, startDirectory);

    // A colour in the start folder's readme replaces the generator's. Pages already took the
    // generator's colour during the walk, so the final propagation fills only items that are still
    // fully transparent.
    if (item.colour.getAlpha() != 0)
        colour = item.colour;

    item.propagateColour (colour);
    return item;
}

void MarkdownDataBase::DirectoryItemGenerator::addFileRecursive (Item& item, const juce::File& f)
{
    if (f.isDirectory())
    {
        item.url = DocLink (rootDirectory, f.getRelativePathFrom (rootDirectory));

        if (const auto readme = item.url.toFile (DocLink::MarkdownSource); readme.existsAsFile())
        {
            const auto header = readHeaderOf (readme);
            item.keywords = headerValues (header, "keywords");
            item.tocString = item.keywords[0];
            item.description = firstHeaderValue (header, "summary");
            item.icon = firstHeaderValue (header, "icon");
            item.setIndexFromHeader (header);
            item.setWeightFromHeader (header);

            // The first character is skipped and the rest must carry a non-zero alpha: "#FF336699"
            // is taken, while "#336699" gives 0x336699, is not above 0xffffff and is ignored. Such
            // a value would otherwise count as no colour.
            if (const auto c = firstHeaderValue (header, "colour"); c.isNotEmpty())
                if (const auto value = (juce::uint32) c.substring (1).getHexValue32(); value > 0xffffff)
                    item.colour = juce::Colour (value);
        }

        if (item.url.fileExists())
        {
            Item r;
            fillFromMarkdownFile (rootDirectory, r, item.url.toFile (DocLink::MarkdownSource, item.url.getRoot()), item.colour);

            if (r.url.getType() != DocLink::NoLink)
            {
                item.description = r.description;
                item.keywords = r.keywords;

                const auto folderLink = item.url;
                // The readme's headlines become anchors on the folder's own link. Index 0 places
                // them ahead of unindexed pages and subfolders, still in document order.
                r.forEachItem ([&folderLink] (Item& i)
                {
                    i.index = 0;
                    i.url = folderLink.withAnchor (i.url.toString (DocLink::AnchorName));
                    return false;
                });

                for (auto& c : r.children)
                    item.adopt (c);
            }
        }

        juce::Array<juce::File> entries;

        for (const auto& e : juce::RangedDirectoryIterator (f, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
            entries.add (e.getFile());

        // The first pass leaves out hidden files, which on some platforms include dot names and on
        // others do not. This pass adds the dot names everywhere, and the duplicate check covers
        // those found twice.
        for (const auto& e : juce::RangedDirectoryIterator (f, false, ".*", juce::File::findFilesAndDirectories))
            entries.addIfNotAlreadyThere (e.getFile());

        // Directory iteration has no guaranteed order; sorting by path makes the result repeatable
        // and settles the order of entries that sortChildren treats as equal.
        std::sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
        });

        for (const auto& e : entries)
        {
            // A link inside the tree only: entries that lead elsewhere stay out.
            if (e.isSymbolicLink())
                continue;

            if (e.isDirectory() || e.hasFileExtension (".md"))
            {
                Item s;
                addFileRecursive (s, e);
                item.adopt (s);
            }
        }

        if (item.children.size() > 1)
            item.sortChildren();

        return;
    }

    // The folder's item already carries the readme's content, so a second item for it would be a
    // duplicate.
    if (f.getFileName().toLowerCase() == "readme.md")
        return;

    fillFromMarkdownFile (rootDirectory, item, f, colour);
}

void MarkdownDataBase::DirectoryItemGenerator::fillFromMarkdownFile (const juce::File& root, Item& item, const juce::File& file, juce::Colour colour)
{
    MarkdownParser p ({});
    p.setMarkdownText (platform::loadFileAsStringOrEmpty (file));
    const auto header = p.getHeader();

    const auto remembered = item.url;
    const auto keywords = headerValues (header, "keywords");
    const auto summary = firstHeaderValue (header, "summary");

    // This resets every field, including index, weight and url. The link is therefore saved before
    // it, and the header values are applied after it.
    item = Item (root, file, keywords, summary);

    if (remembered.getType() != DocLink::NoLink)
        item.url = remembered;

    item.colour = colour;
    item.tocString = keywords[0];
    item.icon = firstHeaderValue (header, "icon");
    item.setIndexFromHeader (header);
    item.setWeightFromHeader (header);

    for (auto* e : p.elements)
    {
        auto* h = dynamic_cast<MarkdownParser::Headline*> (e);

        // A headline that repeats the page title would only list the page again below itself.
        if (h == nullptr || h->getRawText() == item.tocString)
            continue;

        Item c (root, file, keywords, summary);
        const DocLink page (item.url.getRoot(), item.url.toString (DocLink::PathAndAnchor));
        c.url = DocLink (page.getRoot(), page.toString (DocLink::PathAndAnchor) + "/" + h->anchor);
        c.colour = colour;
        // Headlines of level 3 and deeper stay in the tree without a title: the search index makes
        // no entry for them, but getLink can still find them by their url.
        c.tocString = h->level >= 3 ? juce::String() : h->getRawText();
        c.propagateWeight (item.getWeight() - 10);

        if (c.url.getType() == DocLink::Unresolved)
            c.url.setType (item.url.getType());

        // Parent pointers are not set here; they are filled in when the finished item is copied
        // into its parent by adopt.
        item.children.push_back (c);
    }
}

//==============================================================================
DocLink MarkdownDataBase::getLink (const juce::String& text)
{
    DocLink r ({}, text);

    if (r.getType() != DocLink::Unresolved)
        return r;

    // Taken before the walk because r is overwritten on a match. The first match in depth-first
    // order wins, and without one the unresolved link is returned.
    const auto s = r.toString (DocLink::PathAndAnchor);

    rootItem.forEachItem ([&] (Item& i)
    {
        if (i.url.toString (DocLink::PathAndAnchor) != s)
            return false;

        r = i.url;
        return true;
    });

    return r;
}

namespace
{
juce::var toTocObject (const MarkdownDataBase::Item& item)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("URL", item.url.toString (DocLink::HtmlPath));
    o->setProperty ("Title", item.tocString);
    o->setProperty ("Colour", hexColourWithoutAlpha (item.colour));

    juce::Array<juce::var> children;

    for (const auto& c : item.children)
        children.add (toTocObject (c));

    o->setProperty ("Children", children);
    // The var takes shared ownership of the object, so nothing has to delete it.
    return juce::var (o);
}
} // namespace

juce::var MarkdownDataBase::generateContentTree() const
{
    return toTocObject (rootItem);
}

juce::var MarkdownDataBase::generateSearchIndex() const
{
    juce::Array<juce::var> entries;
    const DocLink apiFolder (rootDirectory, "/scripting/scripting-api/");
    const auto apiPath = apiFolder.toString (DocLink::PathOnly);

    std::function<void (const Item&)> visit = [&] (const Item& item)
    {
        // Entries are made from the parent's side because the key needs both titles. The root gets
        // no entry of its own, and children of an untitled item get none either, though the walk
        // still goes below them.
        if (! item.children.empty() && item.tocString.isNotEmpty())
        {
            for (const auto& c : item.children)
            {
                if (c.tocString.isEmpty())
                    continue;

                auto key = item.tocString + ": " + c.tocString;

                // Below the API folder an anchored child is written as a call: "Console" and
                // "print" give "Console.print()" instead of "Console: print". The added slash
                // keeps out sibling folders whose names merely begin the same way.
                if (c.url.toString (DocLink::PathOnly).startsWith (apiPath + "/") && c.url.getAnchor().length() > 1)
                    key = item.tocString + "." + c.tocString + "()";

                auto* o = new juce::DynamicObject();
                o->setProperty ("key", key);
                o->setProperty ("url", c.url.toString (DocLink::HtmlPath));
                o->setProperty ("weight", c.getWeight());
                o->setProperty ("color", hexColourWithoutAlpha (c.colour));
                entries.add (juce::var (o));
            }
        }

        for (const auto& c : item.children)
            visit (c);
    };

    visit (rootItem);
    return entries;
}

} // namespace taiv
