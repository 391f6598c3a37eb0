#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

/** Reads an SFZ instrument file into a "samplemap" tree with one "sample" per
    region. One importer per file, used once, on the calling thread; a file it
    cannot read throws an SfzParsingError and produces no tree. */
class SfzImporter
{
public:
    /** Where and why the file was refused; shown as "Line <n>: <message>". */
    struct SfzParsingError
    {
        int lineNumber = 0;
        juce::String message;

        juce::String toString() const { return "Line " + juce::String (lineNumber) + ": " + message; }
    };

    /** The opcodes the importer reads, in the order they are written to a sample. */
    enum Opcode
    {
        sample,
        lokey,
        hikey,
        lovel,
        hivel,
        offset,
        end,
        loop_mode,
        loop_start,
        loop_end,
        tune,
        pitch_keycenter,
        volume,
        group_volume,
        pan,
        group_label,
        key,
        default_path,
        lorand,
        hirand,
        seq_length,
        seq_position,
        numOpcodes
    };

    /** One header of the file and the opcodes set on it. */
    class SfzOpcodeTarget : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<SfzOpcodeTarget>;

        /** Appends itself to the parent's children. */
        explicit SfzOpcodeTarget (SfzOpcodeTarget* parentTarget);
        ~SfzOpcodeTarget() override { masterReference.clear(); }

        virtual juce::String getHeaderText() const = 0;

        /** A copy of the value, void when the opcode is not set here. */
        juce::var getValue (int opcode) const;

        /** Takes every value of the enclosing header that this one does not set. */
        void inheritValues (const juce::NamedValueSet& enclosingValues);

        SfzOpcodeTarget* getParent() const { return parent.get(); }

        juce::NamedValueSet values;
        juce::ReferenceCountedArray<SfzOpcodeTarget> children;

    private:
        juce::WeakReference<SfzOpcodeTarget> parent;

        JUCE_DECLARE_WEAK_REFERENCEABLE (SfzOpcodeTarget)
    };

    struct Control : public SfzOpcodeTarget
    {
        using SfzOpcodeTarget::SfzOpcodeTarget;
        juce::String getHeaderText() const override { return "<control>"; }
    };

    struct Global : public SfzOpcodeTarget
    {
        using SfzOpcodeTarget::SfzOpcodeTarget;
        juce::String getHeaderText() const override { return "<global>"; }
    };

    struct Group : public SfzOpcodeTarget
    {
        explicit Group (SfzOpcodeTarget* parentTarget);
        juce::String getHeaderText() const override { return "<group>"; }

        juce::String groupName;
    };

    struct Region : public SfzOpcodeTarget
    {
        using SfzOpcodeTarget::SfzOpcodeTarget;
        juce::String getHeaderText() const override { return "<region>"; }
    };

    explicit SfzImporter (const juce::File& sfzFile);

    /** Reads the file and converts it; throws SfzParsingError. A file without any
        region gives a map without samples. */
    juce::ValueTree convertToSampleMap();

    /** Reads the file into the header tree. */
    void readTargets();

    /** The opcode's index, -1 for text the importer does not know (case-sensitive). */
    static int getOpcode (const juce::String& text);

    /** The target itself when it is a global, else the first global below it (depth first). */
    static Global* findFirstGlobal (SfzOpcodeTarget* t);

    /** The target as a region; any other target is a "type mismatch". */
    static Region* asRegion (SfzOpcodeTarget* t);

    /** A note value: a name such as "c#4" (C3 = 60), else a whole number. */
    static int parseNote (const juce::String& text);

    /** The leading whole number of the text, 0 when there is none ("-6.5" gives -6). */
    static int parseInteger (const juce::String& text);

private:
    template <typename T>
    static T* findAbove (SfzOpcodeTarget* t)
    {
        for (; t != nullptr; t = t->getParent())
            if (auto* typed = dynamic_cast<T*> (t))
                return typed;

        return nullptr;
    }

    void makeCurrent (SfzOpcodeTarget* t);
    void readHeader (const juce::String& line, bool isLastLine);
    void readOpcodes (const juce::String& rest);
    juce::String getFileName (const Region& r) const;

    juce::File sfzFile;
    int lineNumber = 0;
    SfzOpcodeTarget::Ptr currentTarget, rootTarget;
};

} // namespace taiv
