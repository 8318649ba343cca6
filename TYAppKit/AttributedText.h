// Formatted text for the application's rich texts: plain text with character attributes (links, fonts,
// colours) and paragraph styles, made from HTML or from a plain string, changed over a range. Ranges count
// UTF-16 code units, as QString does; the whole text is {0, length}. Paragraph styles are never merged: each
// setter puts a fresh style over the whole text, so the last one decides every paragraph setting. Main thread
// (fonts), like the texts it feeds.
#pragma once

#include "TYHelpers/RegexHelpers.h"

#include <QFont>
#include <QString>
#include <QTextCharFormat>
#include <QTextDocument>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vlm {

class AttributedText {
public:
    // The plain string; with a link, the whole string links there.
    explicit AttributedText(const QString& text = {}, const std::optional<QString>& link = std::nullopt);
    AttributedText(const AttributedText& other);
    AttributedText& operator=(const AttributedText& other);
    ~AttributedText();

    // The text and attributes HTML makes; absent when the string is not whole UTF-16 (an unpaired surrogate).
    static std::optional<AttributedText> fromHtml(const QString& html);

    QString text() const;
    TextRange fullRange() const;

    // Links (or sets the font of) the first occurrence of `forText`, or the whole text without one; false,
    // changing nothing, when the text does not occur.
    bool setLink(const QString& link, const std::optional<QString>& forText = std::nullopt);
    bool setFont(const QFont& font, const std::optional<QString>& forText = std::nullopt);
    // Every occurrence, each taking the attributes of the text it replaces.
    void replaceOccurrences(const QString& target, const QString& replacement,
                            Qt::CaseSensitivity caseSensitivity = Qt::CaseSensitive);
    // A fresh paragraph style: this line spacing and paragraph spacing (the line spacing again without one).
    void setLineSpacing(double lineSpacing, std::optional<double> paragraphSpacing = std::nullopt);
    // A fresh paragraph style with only this alignment.
    void setAlignment(Qt::Alignment alignment);
    // For each attribute set in `attributes`: removed over the range (default: the whole text), then set.
    void updateAttributes(const QTextCharFormat& attributes, std::optional<TextRange> range = std::nullopt);
    // Each attribute (a QTextFormat property) removed over the range (default: the whole text).
    void removeAttributes(const std::vector<int>& properties, std::optional<TextRange> range = std::nullopt);

    // What the text carries at a position (the character there).
    QTextCharFormat attributesAt(qsizetype position) const;
    // The paragraph style of the paragraph holding a position.
    QTextBlockFormat paragraphStyleAt(qsizetype position) const;
    QString toHtml() const;
    // The text in the markup of Qt Quick's styled text: links, bold, italic and underline kept, paragraphs and
    // line breaks as "<br>", and the text's own characters escaped, so that a name holding "<" or "&" shows as
    // it is and an address holding a quote stays one link.
    QString toStyledText() const;

private:
    void applyOver(std::optional<TextRange> range, const std::function<void(QTextCharFormat&)>& change);
    void setParagraphStyle(const QTextBlockFormat& style);

    std::unique_ptr<QTextDocument> m_document;
};

// The styled text of `text` with its first occurrence of `linkedPart` linking to `link` (the whole text when
// the part does not occur).
QString linkedStyledText(const QString& text, const QString& linkedPart, const QString& link);

} // namespace vlm
