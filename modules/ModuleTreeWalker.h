#pragma once

#include "modules/Processor.h"
#include "core/threads/LockHelpers.h"

namespace taiv
{

/** Collects the modules of type T below (and including) a root in depth-first
    pre-order, under the controller's iterator lock; iterating afterwards takes
    no lock and skips modules deleted since the walk. Any thread that may read
    the tree. */
template <typename T>
class ModuleTreeWalker
{
public:
    ModuleTreeWalker (Processor* root, bool hierarchical = false) : isHierarchical (hierarchical)
    {
        if (root == nullptr)
            return;

        LockHelpers::ScopedLockByType sl (root->getMainController(), LockHelpers::Type::IteratorLock);
        collect (root, 0);
    }

    /** The next module still alive, or null at the end. */
    T* getNextProcessor()
    {
        while (position < entries.size())
        {
            const auto& e = entries.getReference (position++);

            if (e.module.get() != nullptr)
                return e.typed;
        }

        return nullptr;
    }

    /** The modules still alive, in walk order. */
    juce::Array<T*> getAll() const
    {
        juce::Array<T*> alive;

        for (const auto& e : entries)
            if (e.module.get() != nullptr)
                alive.add (e.typed);

        return alive;
    }

    int getNumCollected() const noexcept { return entries.size(); }

    /** The collected entry at an index while its module lives, else null. */
    T* getEntry (int index) const
    {
        return juce::isPositiveAndBelow (index, entries.size()) && entries.getReference (index).module.get() != nullptr
                   ? entries.getReference (index).typed
                   : nullptr;
    }

    /** The module of a collected entry while it lives, else null. */
    Processor* getModule (int index) const
    {
        return juce::isPositiveAndBelow (index, entries.size()) ? entries.getReference (index).module.get() : nullptr;
    }

    /** The depth of a collected entry (the root is 0); 0 unless hierarchical. */
    int getLevel (int index) const { return isHierarchical && juce::isPositiveAndBelow (index, entries.size()) ? entries[index].level : 0; }

private:
    struct Entry
    {
        juce::WeakReference<Processor> module;
        T* typed = nullptr;
        int level = 0;
    };

    void collect (Processor* p, int level)
    {
        if (auto* typed = dynamic_cast<T*> (p))
            entries.add ({ p, typed, level });

        for (int i = 0; i < p->getNumChildProcessors(); ++i)
            if (auto* c = p->getChildProcessor (i))
                collect (c, level + 1);
    }

    const bool isHierarchical;
    juce::Array<Entry> entries;
    int position = 0;
};

/** The first module with exactly this id, root included, in walk order; null
    for an empty id or root. Header-only, so that the controller's layer can
    resolve stored module ids. */
inline Processor* findFirstModuleWithId (Processor* root, const juce::String& id)
{
    if (root == nullptr || id.isEmpty())
        return nullptr;

    ModuleTreeWalker<Processor> walker (root);

    while (auto* p = walker.getNextProcessor())
        if (p->getId() == id)
            return p;

    return nullptr;
}

} // namespace taiv
