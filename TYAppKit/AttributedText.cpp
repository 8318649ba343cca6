/*
 * Keeps formatted text in a QTextDocument that each AttributedText owns, and edits it through text
 * cursors. Links, fonts and other character attributes all go through applyOver, which hands a
 * callback the format of one character at a time and writes the result back. Line spacing and
 * alignment go through setParagraphStyle, over the whole text. The text can be read back plain, as
 * HTML or as the short markup toStyledText builds by walking the document's blocks and fragments.
 */
#include "TYAppKit/AttributedText.h"

#include <QTextBlock>
#include <QTextCursor>

#include <functional>

namespace vlm {

namespace {

// The cursor selecting [start, end) of the document's characters.
QTextCursor selecting(QTextDocument& document, qsizetype start, qsizetype end) {
    QTextCursor cursor(&document);
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    return cursor;
}

} // namespace

AttributedText::AttributedText(const QString& text, const std::optional<QString>& link)
    : m_document(std::make_unique<QTextDocument>()) {
    // The text goes in first: a link is a character attribute, and an empty document has no
    // character to carry it.
    m_document->setPlainText(text);
    if (link)
        setLink(*link);
}

// clone() makes a separate document, so a change to a copy does not reach the original. Declaring
// the copy operations and destructor leaves the class without a move constructor: a move copies
// too, and m_document is never left null.
AttributedText::AttributedText(const AttributedText& other) : m_document(other.m_document->clone()) {}

AttributedText& AttributedText::operator=(const AttributedText& other) {
    if (this != &other)
        m_document.reset(other.m_document->clone());
    return *this;
}

AttributedText::~AttributedText() = default;

std::optional<AttributedText> AttributedText::fromHtml(const QString& html) {
    if (!QStringView(html).isValidUtf16())
        return std::nullopt;
    AttributedText made;
    made.m_document->setHtml(html);
    return made;
}

QString AttributedText::text() const { return m_document->toPlainText(); }

// toPlainText gives one "\n" for each paragraph break, so offsets in text() match cursor positions
// in the document. setLink and setFont rely on this when they turn an indexOf result into a range.
TextRange AttributedText::fullRange() const { return {0, text().size()}; }

void AttributedText::applyOver(std::optional<TextRange> range, const std::function<void(QTextCharFormat&)>& change) {
    const auto r = range.value_or(fullRange());
    if (r.location < 0 || r.length <= 0)
        return;
    // One character at a time keeps each run's other attributes as they were.
    for (qsizetype at = r.location; at < r.location + r.length; ++at) {
        auto cursor = selecting(*m_document, at, at + 1);
        auto format = cursor.charFormat();
        change(format);
        // setCharFormat replaces the whole format, which is what lets a callback remove a
        // property; mergeCharFormat could only add or overwrite.
        cursor.setCharFormat(format);
    }
}

bool AttributedText::setLink(const QString& link, const std::optional<QString>& forText) {
    const auto whole = text();
    const qsizetype at = forText ? whole.indexOf(*forText) : 0;
    if (at < 0)
        return false;
    applyOver(TextRange{at, forText ? forText->size() : whole.size()}, [&](QTextCharFormat& f) {
        f.setAnchor(true);
        f.setAnchorHref(link);
    });
    return true;
}

bool AttributedText::setFont(const QFont& font, const std::optional<QString>& forText) {
    const auto whole = text();
    const qsizetype at = forText ? whole.indexOf(*forText) : 0;
    if (at < 0)
        return false;
    // setFont on the format writes every font property, so earlier bold, italic or underline gives
    // way to what the font says.
    applyOver(TextRange{at, forText ? forText->size() : whole.size()}, [&](QTextCharFormat& f) { f.setFont(font); });
    return true;
}

void AttributedText::replaceOccurrences(const QString& target, const QString& replacement,
                                        Qt::CaseSensitivity caseSensitivity) {
    if (target.isEmpty())
        return;
    const auto flags = caseSensitivity == Qt::CaseSensitive ? QTextDocument::FindCaseSensitively
                                                            : QTextDocument::FindFlags();
    QTextCursor cursor(m_document.get());
    while (true) {
        // The search resumes after the inserted text, so a replacement that contains the target is
        // not matched again: "a" to "aa" turns "aba" into "aabaa" and ends.
        cursor = m_document->find(target, cursor, flags);
        if (cursor.isNull())
            break;
        // insertText takes the attributes of the selection's first character.
        const auto format = selecting(*m_document, cursor.selectionStart(), cursor.selectionStart() + 1).charFormat();
        cursor.insertText(replacement, format);
    }
}

void AttributedText::setParagraphStyle(const QTextBlockFormat& style) {
    auto cursor = selecting(*m_document, 0, text().size());
    cursor.setBlockFormat(style);
}

void AttributedText::setLineSpacing(double lineSpacing, std::optional<double> paragraphSpacing) {
    QTextBlockFormat style;
    style.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    // With 4 and no second value, lines and paragraphs are both 4 apart; with 4 and 10, the
    // paragraph margin is 10.
    style.setBottomMargin(paragraphSpacing.value_or(lineSpacing));
    setParagraphStyle(style);
}

void AttributedText::setAlignment(Qt::Alignment alignment) {
    QTextBlockFormat style;
    style.setAlignment(alignment);
    setParagraphStyle(style);
}

void AttributedText::updateAttributes(const QTextCharFormat& attributes, std::optional<TextRange> range) {
    const auto properties = attributes.properties();
    applyOver(range, [&](QTextCharFormat& f) {
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            f.clearProperty(it.key());
            f.setProperty(it.key(), it.value());
        }
    });
}

// setLink sets two properties, IsAnchor and AnchorHref, so removing a link completely takes both.
// toStyledText decides by IsAnchor alone.
void AttributedText::removeAttributes(const std::vector<int>& properties, std::optional<TextRange> range) {
    applyOver(range, [&](QTextCharFormat& f) {
        for (int property : properties)
            f.clearProperty(property);
    });
}

QTextCharFormat AttributedText::attributesAt(qsizetype position) const {
    QTextCursor cursor(m_document.get());
    // A cursor reports the format of the character before it, so the character at 4 is read from
    // position 5.
    cursor.setPosition(int(position + 1));
    return cursor.charFormat();
}

QTextBlockFormat AttributedText::paragraphStyleAt(qsizetype position) const {
    return m_document->findBlock(int(position)).blockFormat();
}

QString AttributedText::toHtml() const { return m_document->toHtml(); }

QString AttributedText::toStyledText() const {
    QString out;
    for (auto block = m_document->begin(); block.isValid(); block = block.next()) {
        if (block != m_document->begin())
            out += QStringLiteral("<br>");
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const auto fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const auto format = fragment.charFormat();
            // Escaping comes before any tag is added, or the tags themselves would be escaped.
            // Bold italic "A&B" becomes "<b><i>A&amp;B</i></b>".
            auto piece = fragment.text().toHtmlEscaped();
            piece.replace(QChar::LineSeparator, QStringLiteral("<br>"));
            // A link draws its own underline.
            if (format.fontUnderline() && !format.isAnchor())
                piece = QStringLiteral("<u>") + piece + QStringLiteral("</u>");
            if (format.fontItalic())
                piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
            if (format.fontWeight() >= QFont::Bold)
                piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
            if (format.isAnchor())
                piece = QStringLiteral("<a href=\"") + format.anchorHref().toHtmlEscaped() + QStringLiteral("\">") + piece +
                        QStringLiteral("</a>");
            out += piece;
        }
    }
    return out;
}

QString linkedStyledText(const QString& text, const QString& linkedPart, const QString& link) {
    AttributedText formatted(text);
    // A failed setLink has changed nothing, so the second call starts from plain text.
    if (!formatted.setLink(link, linkedPart))
        formatted.setLink(link);
    return formatted.toStyledText();
}

} // namespace vlm
