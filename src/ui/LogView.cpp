#include "ui/LogView.h"

#include "chat/HomeFiles.h"
#include "chat/Window.h"
#include "core/Cp1251.h"

#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <cmath>

namespace velisara {
namespace {

// A picture of a log line, as the line's HTML names it.
const QRegularExpression& PictureTag() {
    static const QRegularExpression tag("<img src=\"Smiles/([^\"]*)\" align=\"Middle\">");
    return tag;
}

// Stands for a picture while the line's HTML is read in; from the private use area, so no chat text
// brings it.
constexpr char16_t Placeholder = 0xE000;

// Where a piece of text keeps the colour its line asked for, which the view may have made lighter or
// darker to be readable.
constexpr int AskedColourProperty = QTextFormat::UserProperty + 2;

double Luminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

} // namespace

double ColourContrast(const QColor& a, const QColor& b) {
    const double x = Luminance(a);
    const double y = Luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor ReadableOn(const QColor& background, const QColor& wanted, double minimum) {
    if (ColourContrast(wanted, background) >= minimum) {
        return wanted;
    }
    // Towards white or black, whichever stands out more from this background.
    const QColor end = ColourContrast(Qt::white, background) >= ColourContrast(Qt::black, background)
                           ? QColor(Qt::white)
                           : QColor(Qt::black);
    QColor mixed = wanted;
    for (int step = 1; step <= 20 && ColourContrast(mixed, background) < minimum; ++step) {
        const double t = step / 20.0;
        mixed = QColor::fromRgbF(static_cast<float>(wanted.redF() + (end.redF() - wanted.redF()) * t),
                                 static_cast<float>(wanted.greenF() + (end.greenF() - wanted.greenF()) * t),
                                 static_cast<float>(wanted.blueF() + (end.blueF() - wanted.blueF()) * t));
    }
    return mixed;
}

const QPixmap& SmilePictures::Picture(const QString& file) {
    auto found = pictures_.find(file);
    if (found == pictures_.end()) {
        found =
            pictures_.insert(file, QPixmap(QString::fromStdString((folder_ / file.toStdString()).string())));
    }
    return *found;
}

QSizeF SmilePictures::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
    return Picture(format.stringProperty(FileProperty)).size();
}

void SmilePictures::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                               const QTextFormat& format) {
    const QPixmap& picture = Picture(format.stringProperty(FileProperty));
    if (!picture.isNull()) {
        painter->drawPixmap(rect.toRect(), picture);
    }
}

LogView::LogView(const std::filesystem::path& programFolder, QWidget* parent)
    : QPlainTextEdit(parent), smiles_(programFolder / SmilesFolderName) {
    setObjectName("htmlLiteCommon");
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setUndoRedoEnabled(false);
    QFont font("Arial");
    font.setPointSize(10);
    document()->setDefaultFont(font);
    document()->setDocumentMargin(4);
    document()->documentLayout()->registerHandler(SmilePictures::ObjectType, &smiles_);
    // The background stays the system's colour for text areas, as the user list beside it has.
}

void LogView::Append(const std::string& line) {
    if (line.empty()) {
        return;
    }
    QString html = QString::fromStdString(Cp1251ToUtf8(line));
    if (html.endsWith("<br>")) {
        html.chop(4); // the paragraph ends the line
    }
    QStringList files;
    for (auto match = PictureTag().globalMatch(html); match.hasNext();) {
        files << match.next().captured(1);
    }
    html.replace(PictureTag(), QString(QChar(Placeholder)));

    // The line is made ready in a document of its own and goes into the view in one insertion: an edit
    // that shortens a line of the view would have its layout measure every line again.
    QTextDocument ready;
    QTextCursor building(&ready);
    building.insertHtml(html);
    // Each placeholder becomes its picture, in the character format that the text around it has.
    QTextCursor at(&ready);
    for (const QString& file : files) {
        at = ready.find(QString(QChar(Placeholder)), at);
        if (at.isNull()) {
            break;
        }
        QTextCharFormat picture = at.charFormat();
        picture.setObjectType(SmilePictures::ObjectType);
        picture.setProperty(SmilePictures::FileProperty, file);
        if (codeOfFile_) {
            picture.setProperty(
                SmilePictures::CodeProperty,
                QString::fromStdString(Cp1251ToUtf8(codeOfFile_(Utf8ToCp1251(file.toStdString())))));
        }
        picture.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        at.insertText(QString(QChar::ObjectReplacementCharacter), picture);
    }
    MakeReadable(ready);
    // A reader at the end follows the new lines; one who scrolled back keeps his place.
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    int place = bar->value();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!document()->isEmpty()) {
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
    cursor.insertFragment(QTextDocumentFragment(&ready));
    lineBytes_.push_back(line.size());
    bytes_ += line.size();
    while (lineBytes_.size() > 1 && bytes_ > KeptLogBytes) {
        QTextCursor first(document());
        place -= std::max(1, document()->firstBlock().lineCount()); // what he reads moves up with it
        first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        first.removeSelectedText();
        bytes_ -= lineBytes_.front();
        lineBytes_.pop_front();
    }
    bar->setValue(atEnd ? bar->maximum() : std::max(0, place));
}

void LogView::MakeReadable(QTextDocument& text) const {
    const QColor background = palette().color(QPalette::Base);
    struct Recolour {
        int From, To;
        QColor Asked, Shown;
    };
    // Gathered first: a change of format may join or split the pieces being walked.
    std::vector<Recolour> changes;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextFragment fragment = piece.fragment();
            const QTextCharFormat format = fragment.charFormat();
            QColor asked = format.property(AskedColourProperty).value<QColor>();
            if (!asked.isValid()) {
                if (!format.hasProperty(QTextFormat::ForegroundBrush)) {
                    continue; // the palette's own text colour
                }
                asked = format.foreground().color();
            }
            const QColor shown = ReadableOn(background, asked);
            if (shown != format.foreground().color() || !format.hasProperty(AskedColourProperty)) {
                changes.push_back(
                    {fragment.position(), fragment.position() + fragment.length(), asked, shown});
            }
        }
    }
    for (const Recolour& change : changes) {
        QTextCharFormat format;
        format.setForeground(change.Shown);
        format.setProperty(AskedColourProperty, change.Asked);
        QTextCursor range(&text);
        range.setPosition(change.From);
        range.setPosition(change.To, QTextCursor::KeepAnchor);
        range.mergeCharFormat(format);
    }
}

void LogView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        MakeReadable(*document());
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QPlainTextEdit::resizeEvent(event);
    if (atEnd) {
        bar->setValue(bar->maximum());
    }
}

QMimeData* LogView::createMimeDataFromSelection() const {
    const QTextCursor selection = textCursor();
    const int from = selection.selectionStart();
    const int to = selection.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextFragment fragment = piece.fragment();
            const int start = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (start >= end) {
                continue;
            }
            QString part = fragment.text().mid(start - fragment.position(), end - start);
            const QString code = fragment.charFormat().stringProperty(SmilePictures::CodeProperty);
            if (!code.isEmpty()) {
                part.replace(QChar::ObjectReplacementCharacter, code);
            }
            text += part;
        }
        if (block.position() + block.length() - 1 < to) {
            text += '\n'; // the end of the line is in the selection
        }
    }
    // The line breaks inside an entry, and the blanks that may not break, as plain text has them.
    text.replace(QChar::LineSeparator, '\n').replace(QChar::Nbsp, ' ');
    auto* copied = new QMimeData;
    copied->setText(text);
    return copied;
}

void LogView::Clear() {
    clear();
    lineBytes_.clear();
    bytes_ = 0;
}

QString LogView::DocumentText(const std::deque<std::string>& lines) {
    std::string document;
    for (const std::string& line : lines) {
        document += line + "\r\n";
    }
    QTextDocument whole;
    whole.setHtml(QString::fromStdString(Cp1251ToUtf8(document)));
    return whole.toPlainText();
}

} // namespace velisara
