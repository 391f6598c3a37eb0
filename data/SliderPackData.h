#pragma once

#include "data/ComplexDataUIBase.h"

namespace taiv
{

/** A row of slider values shared by a module, its editors and scripts. Values,
    their text form and undoable edits grow here. */
class SliderPackData : public ComplexDataUIBase
{
public:
    explicit SliderPackData (juce::UndoManager* um = nullptr) { setUndoManager (um); }

    bool setFromString (const juce::String&) override { return false; }
    juce::String getAsString() const override { return {}; }
};

} // namespace taiv
