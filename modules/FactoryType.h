#pragma once

#include "modules/ModuleCatalogue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace taiv
{

class Processor;

/** Restricts which module types a chain offers; installed by the module that
    owns the chain, consulted on the threads that build the tree. */
class BaseConstrainer
{
public:
    virtual ~BaseConstrainer() = default;
    virtual juce::String getDescription() const = 0;
    virtual bool allowType (const juce::Identifier& typeName) = 0;
};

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

    using Constrainer = BaseConstrainer;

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

    /** Whether the module class of a type in the full list is part of this build. */
    virtual bool isBuilt (int typeIndex) const;

    /** Whether createProcessor can make a module of the type: fails with a text
        naming the type when it is not in the list, when its module is not part
        of this build, or when the chain has no owner. The constrainer plays no
        part, as for createProcessor. */
    virtual juce::Result checkCanCreate (const juce::Identifier& type) const;

    Constrainer* getConstrainer() const noexcept { return constrainer; }
    Processor* getOwner() const noexcept { return owner.get(); }

    /** Creates a module by type id through the factory; nullptr when it does not know the type. */
    static Processor* createProcessorOfType (FactoryType& factory, const juce::Identifier& type, const juce::String& id);

protected:
    /** Adds the rows of a catalogue table to a type list. */
    static void addEntries (juce::Array<ProcessorEntry>& list, const juce::Array<ModuleCatalogue::Entry>& rows);

    /** A new module from a catalogue row, or nullptr when the row is out of range,
        its module is not built or the owner is gone. */
    Processor* createFromCatalogue (const juce::Array<ModuleCatalogue::Entry>& rows, int rowIndex,
                                    const juce::String& id, int numVoices, int modulationMode) const;

    static void addEntries (juce::Array<ProcessorEntry>& list, std::initializer_list<ProcessorEntry> entries);

    juce::WeakReference<Processor> owner;

private:
    Constrainer* constrainer = nullptr;
    std::unique_ptr<Constrainer> ownedConstrainer;

    JUCE_DECLARE_NON_COPYABLE (FactoryType)
};

/** A factory type whose list is one table of rows: it creates the module of a
    row with the voice count and mode it was made with, and lists a row whose
    module is not part of this build without creating it. */
class CatalogueFactoryType : public FactoryType
{
public:
    /** The rows must outlive the factory (the catalogue's tables live for the program). */
    CatalogueFactoryType (const juce::Array<ModuleCatalogue::Entry>& rows, int numVoices, int modulationMode, Processor* owner);

    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    bool isBuilt (int typeIndex) const override;
    const juce::Array<ProcessorEntry>& getTypeNames() const override { return typeNames; }

    /** Handed to every module this factory builds. */
    const int numVoices, mode;

private:
    const juce::Array<ModuleCatalogue::Entry>& rows;
    juce::Array<ProcessorEntry> typeNames;
};

/** Creates a module by type id; nullptr when the factory does not know the type. */
inline Processor* createProcessorOfType (FactoryType& factory, const juce::Identifier& type, const juce::String& id)
{
    return FactoryType::createProcessorOfType (factory, type, id);
}

} // namespace taiv

#include "modules/Processor.h"
