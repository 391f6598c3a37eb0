#pragma once

#include "widgets/data_editors/TaivAudioThumbnail.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace taiv
{

/** The base of the audio editors: a waveform thumbnail with sample areas over
    it, coloured ranges whose edges the user drags. Listeners hear of a range
    once per drag, at release. Draws a sample grid when zoomed in and the
    playback position. Message thread; subclasses store values from other
    threads and repaint through SafeAsyncCall. */
class AudioDisplayComponent : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The area's index in the display's list, -1 when it is not there. */
        virtual void areaChanged (AudioDisplayComponent* display, int areaIndex) = 0;
    };

    class DefaultLookAndFeel : public juce::LookAndFeel_V3,
                               public TaivAudioThumbnail::LookAndFeelMethods
    {
    };

    /** A range of the shown audio; its body lets clicks through, its two edges
        take them while it is editable. */
    class SampleArea : public juce::Component
    {
    public:
        class AreaEdge : public juce::ResizableEdgeComponent,
                         public juce::SettableTooltipClient
        {
        public:
            AreaEdge (juce::Component* area, Edge e) : juce::ResizableEdgeComponent (area, nullptr, e) {}
        };

        class EdgeLookAndFeel : public juce::LookAndFeel_V3
        {
        public:
            explicit EdgeLookAndFeel (SampleArea& a) : area (a) {}

            void drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool isVerticalBar,
                                                  bool isMouseOver, bool isMouseDragging) override;

        private:
            SampleArea& area;
        };

        SampleArea (int areaIndex, AudioDisplayComponent* parentDisplay);
        ~SampleArea() override;

        /** The colour of an area kind: white, green, blue, yellow; others transparent. */
        static juce::Colour getAreaColour (int areaIndex);

        void setEditable (bool shouldBeEditable);
        bool isEditable() const noexcept { return editable; }

        void setSampleRange (juce::Range<int> r) noexcept { sampleRange = r; }
        juce::Range<int> getSampleRange() const noexcept { return sampleRange; }

        int sampleToX (int sample) const;
        int xToSample (int x) const;

        int getAreaIndex() const noexcept { return areaIndex; }
        bool isDraggingLeftEdge() const noexcept { return draggingLeftEdge; }

        AreaEdge& getLeftEdge() noexcept { return *leftEdge; }
        AreaEdge& getRightEdge() noexcept { return *rightEdge; }

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        float gamma = 1.0f;
        bool fadesOut = false;
        bool limitEdges = false;
        juce::Range<int> leftEdgeRange, rightEdgeRange;

    private:
        void clampBounds();

        bool draggingLeftEdge = false;
        std::unique_ptr<EdgeLookAndFeel> edgeLaf;
        std::unique_ptr<AreaEdge> leftEdge, rightEdge;
        bool editable = false;
        int widthAtPress = 0;
        AudioDisplayComponent* parentDisplay;
        int areaIndex;
        juce::Range<int> sampleRange;

        JUCE_DECLARE_NON_COPYABLE (SampleArea)
    };

    AudioDisplayComponent();
    ~AudioDisplayComponent() override;

    /** Positions every area except skip from its sample range. */
    void layoutAreas (SampleArea* skip = nullptr);

    void addAreaListener (Listener* l) { areaListeners.addIfNotAlreadyThere (l); }
    void removeAreaListener (Listener* l) { areaListeners.removeAllInstancesOf (l); }

    SampleArea* getSampleArea (int index) const { return sampleAreas[index]; }
    int getNumAreas() const noexcept { return sampleAreas.size(); }
    TaivAudioThumbnail& getThumbnail() noexcept { return *thumbnail; }

    /** Reads the ranges from the shown data; leaves skip's bounds alone. */
    virtual void readRanges (SampleArea* skip) = 0;
    virtual double getSampleRate() const = 0;

    /** N: the number of samples the thumbnail's length stands for. */
    int getTotalSamples() const;

    double getPlaybackPosition() const noexcept { return playPosition.load(); }

    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    bool scriptInterfaceMode = false;

protected:
    /** Adds an area as the next index; areas lie over the thumbnail. */
    SampleArea* addArea (juce::Component* parentForArea = nullptr);

    /** Any thread: stores the position and posts a repaint when it changed. */
    void setPlaybackPosition (double p);

    juce::OwnedArray<SampleArea> sampleAreas;
    std::unique_ptr<TaivAudioThumbnail> thumbnail;
    std::atomic<double> playPosition { 0.0 };
    SampleArea* pressedArea = nullptr;
    juce::Array<Listener*> areaListeners;

private:
    friend class SampleArea;

    DefaultLookAndFeel defaultLaf;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioDisplayComponent)
    JUCE_DECLARE_NON_COPYABLE (AudioDisplayComponent)
};

} // namespace taiv
