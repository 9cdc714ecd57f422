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

} // namespace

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
        picture.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        at.insertText(QString(QChar::ObjectReplacementCharacter), picture);
    }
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
        first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        first.removeSelectedText();
        bytes_ -= lineBytes_.front();
        lineBytes_.pop_front();
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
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
