#pragma once

// The page elements of a parsed markdown page. Included by MarkdownParser.h.

namespace taiv
{

/** A paragraph: one flow of styled text, 5 px free above and below. */
class MarkdownParser::TextBlock : public Element
{
public:
    TextBlock (MarkdownParser* parent, int lineNumber, const juce::AttributedString& content);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float calculateHeight (float width) override;
    int getTopMargin() const override { return 10; }
    void searchText (const juce::String& text) override { searchInContent (content, text); }
    juce::String getRawText() const override { return content.getText(); }
    juce::String toHtml() const override;

    const juce::AttributedString content;

private:
    MarkdownTextFlow flow;
    static constexpr float inset = 5.0f;
    float lastLayoutWidth = -1.0f, lastLayoutHeight = -1.0f;
};

class MarkdownParser::Headline : public Element
{
public:
    Headline (MarkdownParser* parent, int lineNumber, int level, const juce::String& imageURL,
              const juce::AttributedString& content, bool isFirst);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float calculateHeight (float width) override;
    int getTopMargin() const override;
    void searchText (const juce::String& text) override { searchInContent (content, text); }
    void collectLinks (juce::Array<DocLink>& links) override;
    juce::String getRawText() const override { return content.getText(); }
    juce::String toHtml() const override;

    float anchorY = 0.0f; // the top of the headline in the laid-out page
    const juce::String anchor;
    const juce::AttributedString content;
    const int level;
    const bool isFirst;
    const DocLink imageURL;
    juce::Image icon;

private:
    float getExtraSpace() const { return isFirst ? 0.0f : getScale() * 20.0f; }
    MarkdownTextFlow flow;
};

/** A quoted line ("> ") on a grey band with a darker bar. */
class MarkdownParser::Comment : public Element
{
public:
    Comment (MarkdownParser* parent, int lineNumber, const juce::AttributedString& content);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float calculateHeight (float width) override;
    int getTopMargin() const override { return (int) getMargin(); }
    void searchText (const juce::String& text) override;
    juce::String getRawText() const override { return content.getText(); }
    juce::String toHtml() const override;

    const juce::AttributedString content;

private:
    float getMargin() const { return getScale() * 12.0f; }
    float lastLayoutWidth = -1.0f, lastLayoutHeight = -1.0f;
    MarkdownTextFlow flow;
};

/** Items after a bullet; the numbered list draws their positions instead. */
class MarkdownParser::BulletPointList : public Element
{
public:
    BulletPointList (MarkdownParser* parent, int lineNumber, const juce::Array<juce::AttributedString>& items,
                     const juce::Array<juce::Array<HyperLink>>& itemLinks);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float calculateHeight (float width) override;
    int getTopMargin() const override { return 10; }
    void searchText (const juce::String& text) override;
    juce::String getRawText() const override;
    juce::String toHtml() const override;

    virtual bool isNumbered() const { return false; }
    juce::String getListTag() const { return isNumbered() ? "ol" : "ul"; }

    struct Row
    {
        juce::AttributedString content;
        juce::Array<HyperLink> links;
        MarkdownTextFlow flow;
    };

    std::vector<Row> rows;

private:
    float getIndent() const { return parent->styleData.fontSize * 1.2f; }
    static constexpr float rowGap = 10.0f, outerInset = 8.0f;
    float lastLayoutWidth = -1.0f, lastLayoutHeight = -1.0f;
};

class MarkdownParser::EnumerationList : public BulletPointList
{
public:
    using BulletPointList::BulletPointList;
    bool isNumbered() const override { return true; }
};

/** A code fence. It draws through its code component, a read-only code view
    that the renderer places on the page; code over 20 lines shows collapsed
    until expanded. Without a component on a page (a script's paint routine)
    the block draws the code itself. */
class MarkdownParser::CodeBlock : public Element
{
public:
    enum LanguageType
    {
        Undefined = 0,
        Cpp,
        Javascript,
        LiveJavascript,
        LiveJavascriptWithInterface,
        FloatingTile,
        Xml,
        Snippet,
        ScriptContent
    };

    CodeBlock (MarkdownParser* parent, int lineNumber, const juce::String& code, int language);
    ~CodeBlock() override;

    /** The code component, made on first use and sized to the width and its
        preferred height. Message thread. */
    juce::Component* createComponent (int maxWidth) override;

    /** A new component for the code; the caller owns it. */
    std::unique_ptr<MarkdownCodeComponentBase> createCodeComponent() const;

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float calculateHeight (float width) override;
    int getTopMargin() const override { return 20; }
    void searchText (const juce::String& text) override;
    juce::String getRawText() const override { return code; }
    juce::String toHtml() const override;

    bool isCollapsed() const;
    int getNumLines() const noexcept { return numLines; }
    MarkdownCodeComponentBase* getCodeComponent() const noexcept { return component.get(); }

    static constexpr int maxLinesShown = 20;
    static constexpr const char* expandText = "Expand this code";

    const juce::String code;
    const int language;

private:
    juce::Font getCodeFont() const;
    int numLines = 0;
    std::unique_ptr<MarkdownCodeComponentBase> component;
};

/** An image: a link, its alternative text and the image a provider gives. */
class MarkdownParser::ImageElement : public Element
{
public:
    ImageElement (MarkdownParser* parent, int lineNumber, const juce::String& imageName, const juce::String& url);
    ~ImageElement() override;

    /** A GIF gets an overlay with a play symbol over its picture. */
    juce::Component* createComponent (int maxWidth) override;
    struct GifPlayer;

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float calculateHeight (float width) override;
    int getTopMargin() const override { return 30; }
    void collectLinks (juce::Array<DocLink>& links) override { links.add (imageURL); }
    juce::String getRawText() const override { return imageName; }
    juce::String toHtml() const override;

    const juce::String imageName;
    const DocLink imageURL;
    juce::Image img;
    bool isGif = false;

private:
    float lastImageWidth = -1.0f;
    std::unique_ptr<juce::Component> gifPlayer;
};

/** A button that navigates to its url when clicked. */
class MarkdownParser::ActionButton : public Element
{
public:
    ActionButton (MarkdownParser* parent, int lineNumber, const juce::String& text, const juce::String& url);
    ~ActionButton() override;

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float calculateHeight (float width) override;
    int getTopMargin() const override { return 20; }
    juce::Component* createComponent (int maxWidth) override;
    juce::String getRawText() const override { return text; }

    float getButtonHeight() const { return (float) ((int) parent->styleData.fontSize + 20); }

    /** Navigates the parser to the url later, if the parser still lives. */
    void buttonClicked();

    /** The page's style: its link background, a darker fill under the mouse
        and when pressed, the caption in the text colour and font. */
    struct ButtonLookAndFeel : public juce::LookAndFeel_V3
    {
        explicit ButtonLookAndFeel (MarkdownParser& p) : parser (p) {}

        void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& background,
                                   bool over, bool down) override;
        void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool over, bool down) override;

        MarkdownParser& parser;
    };

    const juce::String text;
    const DocLink url;

private:
    ButtonLookAndFeel laf { *parent };
    std::unique_ptr<juce::TextButton> button;
};

/** A table: a header row and data rows of text or image cells; columns are
    relative weights or (above 100000) fixed pixel widths. */
class MarkdownParser::MarkdownTable : public Element
{
public:
    struct Cell
    {
        juce::AttributedString content;
        MarkdownTextFlow textFlow;
        DocLink imageLink;
        int column = -1;
        juce::Rectangle<float> area;
        int widthValue = 0;
        juce::Image image;
        juce::Array<HyperLink> links;
    };

    struct Row
    {
        void layout (float& y, MarkdownParser& parser, float width);

        float inset = 8.0f;
        std::vector<Cell> cells;
        float height = -1.0f;
        int totalWeight = 0;
    };

    /** One cell as the block parser read it. */
    struct TableCell
    {
        juce::AttributedString content;
        DocLink imageLink;
        juce::Array<HyperLink> links;
    };

    MarkdownTable (MarkdownParser* parent, int lineNumber, const std::vector<TableCell>& headerCells,
                   const juce::Array<int>& columnWidths, const std::vector<std::vector<TableCell>>& rows);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float calculateHeight (float width) override;
    int getTopMargin() const override { return 10; }
    void collectLinks (juce::Array<DocLink>& links) override;
    juce::String getRawText() const override { return "Table"; }
    juce::String toHtml() const override;

    Row header;
    std::vector<Row> rows;
    const MarkdownStyleData styleData;

private:
    void drawCells (const std::vector<Cell>& cells, juce::Graphics& g, juce::Rectangle<float> rowArea, float textOffset) const;

    float lastTableWidth = -1.0f, tableHeight = -1.0f;
};

/** The end of a documentation page: the discussion and next-page buttons, a
    separator and the page's author and date; in HTML a footer block. */
class MarkdownParser::ContentFooter : public Element
{
public:
    ContentFooter (MarkdownParser* parent, int lineNumber);
    ~ContentFooter() override;

    /** The links of a footer, computed from its parser's page and database. */
    struct FooterLinks
    {
        explicit FooterLinks (MarkdownParser& p);

        DocLink thisPage, nextPage, discussion;
        juce::String nextTitle;
    };

    struct Content;

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override { juce::ignoreUnused (g, area); }
    float calculateHeight (float width) override;
    int getTopMargin() const override { return 30; }
    juce::Component* createComponent (int maxWidth) override;
    juce::String getRawText() const override { return text.getText(); }
    juce::String toHtml() const override;

    int getH() const { return (int) parent->styleData.fontSize; }

    /** The icon of a footer button by its name ("Next", "Discussion", any
        case); an empty path for other names. */
    static juce::Path createIcon (const juce::String& name);

    juce::AttributedString text;

private:
    std::unique_ptr<Content> content;
};

} // namespace taiv
