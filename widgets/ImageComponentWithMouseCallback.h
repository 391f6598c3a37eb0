#pragma once

#include "widgets/MouseCallbackComponent.h"

namespace taiv
{

/** The live component of a script image: one image, or one strip of a taller
    film strip, stretched over its bounds with an opacity; mouse, menu and file
    behaviour come from the base. Message thread. */
class ImageComponentWithMouseCallback : public MouseCallbackComponent
{
public:
    ImageComponentWithMouseCallback() = default;
    ~ImageComponentWithMouseCallback() override = default;

    void paint (juce::Graphics& g) override;

    /** The source rows a component of w x h shows of an image imageWidth wide. */
    static int getStripHeight (int componentWidth, int componentHeight, int imageWidth);

    /** An image without alpha at full opacity hides everything beneath it,
        so JUCE can skip painting the parents there (a full-size background). */
    bool coversBounds() const noexcept { return image.isValid() && ! image.hasAlphaChannel() && alpha >= 1.0f; }

    juce::Image image;
    float alpha = 1.0f;
    int offset = 0;

    /** Kept for the owner (which keeps it at 0.1 or more); painting ignores it. */
    double scale = 1.0;
};

/** The live component of a script label: a label whose editor can take
    several lines and which can hide its text behind asterisks. */
class MultilineLabel : public juce::Label
{
public:
    explicit MultilineLabel (const juce::String& name) : juce::Label (name, {}) {}

    void paint (juce::Graphics& g) override;

    bool usePasswordCharacter = false;
    bool multiline = false;

protected:
    juce::TextEditor* createEditorComponent() override;
};

} // namespace taiv
