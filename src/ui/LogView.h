// The chat log's view: the HTML lines of the log, shown with their smile pictures from the program's
// folder, the end always in sight.
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextObjectInterface>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace velisara {

// Draws a smile picture inside the text. The view's pictures go through this handler rather than the
// document's own image handling, whose cost grows with every picture already in the document.
class SmilePictures : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    static constexpr int ObjectType = QTextFormat::UserObject + 1;
    static constexpr int FileProperty = QTextFormat::UserProperty + 1;

    explicit SmilePictures(std::filesystem::path smilesFolder) : folder_(std::move(smilesFolder)) {}

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;

private:
    const QPixmap& Picture(const QString& file);

    std::filesystem::path folder_;
    QHash<QString, QPixmap> pictures_;
};

class LogView : public QPlainTextEdit {
public:
    explicit LogView(const std::filesystem::path& programFolder, QWidget* parent = nullptr);

    // Adds one CP1251 HTML line at the end as a paragraph of its own, without laying out what is there
    // already, and scrolls to it. An empty line shows nothing. The oldest lines go once the lines shown hold
    // more than KeptLogBytes of HTML.
    void Append(const std::string& line);
    void Clear();

    // The whole document of these lines (each followed by CR LF) as a rich-text document would show it,
    // as plain text: what the view must show too.
    static QString DocumentText(const std::deque<std::string>& lines);

private:
    SmilePictures smiles_;
    std::deque<std::size_t> lineBytes_; // the HTML bytes of each paragraph shown
    std::size_t bytes_ = 0;
};

} // namespace velisara
