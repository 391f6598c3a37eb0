#pragma once

#include "modules/Processor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace taiv
{

/** The list of module types a chain accepts, by type id and display name, and the
    creation of a module by type index. Used by the threads that build the module
    tree; takes no lock, its type list never changes after construction. */
class FactoryType
{
public:
    struct ProcessorEntry
    {
        juce::Identifier type;
        juce::String name;

        bool operator== (const ProcessorEntry& other) const noexcept { return type == other.type; }
    };

    /** Restricts what a chain offers; installed by the module that owns the chain. */
    class Constrainer
    {
    public:
        virtual ~Constrainer() = default;
        virtual juce::String getDescription() const = 0;
        virtual bool allowType (const juce::Identifier& typeName) = 0;
    };

    explicit FactoryType (Processor* ownerProcessor);
    virtual ~FactoryType();

    /** Adds one item per allowed type with ids from startIndex on; returns the next free id. */
    virtual int fillPopupMenu (juce::PopupMenu& menu, int startIndex = 1);

    /** A new, unparented module that the caller owns, or nullptr. */
    virtual Processor* createProcessor (int typeIndex, const juce::String& id) = 0;

    /** Position of the type in the full list, -1 when it is not there. */
    virtual int getProcessorTypeIndex (const juce::Identifier& type) const;

    virtual int getNumProcessors();
    virtual bool allowType (const juce::Identifier& type);
    virtual juce::Array<ProcessorEntry> getAllowedTypes();
    virtual void setConstrainer (Constrainer* newConstrainer, bool ownConstrainer = true);
    virtual const juce::Array<ProcessorEntry>& getTypeNames() const = 0;

    Constrainer* getConstrainer() const noexcept { return constrainer; }
    Processor* getOwner() const noexcept { return owner.get(); }

    /** Creates a module by type id through the factory; nullptr when it does not know the type. */
    static Processor* createProcessorOfType (FactoryType& factory, const juce::Identifier& type, const juce::String& id);

protected:
    static void addEntries (juce::Array<ProcessorEntry>& list, std::initializer_list<ProcessorEntry> entries);

    juce::WeakReference<Processor> owner;

private:
    Constrainer* constrainer = nullptr;
    std::unique_ptr<Constrainer> ownedConstrainer;

    JUCE_DECLARE_NON_COPYABLE (FactoryType)
};

} // namespace taiv
