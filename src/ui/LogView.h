// The chat log's view: the HTML lines of the log, shown with their smile pictures from the program's
// folder, the end always in sight.
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QMimeData>
#include <QObject>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextObjectInterface>
#include <deque>
#include <filesystem>
#include <functional>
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
    // The smile code that the picture stands for, which a copy of the text gives.
    static constexpr int CodeProperty = QTextFormat::UserProperty + 3;

    explicit SmilePictures(std::filesystem::path smilesFolder) : folder_(std::move(smilesFolder)) {}

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;

private:
    const QPixmap& Picture(const QString& file);

    std::filesystem::path folder_;
    QHash<QString, QPixmap> pictures_;
};

// The contrast of two colours as the guidelines for readable text measure it: 1 (the same) to 21 (black
// on white).
double ColourContrast(const QColor& a, const QColor& b);
// The colour itself when it stands out from the background by at least MinimumContrast, or else the
// nearest colour of its hue that does (lighter on a dark background, darker on a light one).
inline constexpr double MinimumContrast = 4.5;
QColor ReadableOn(const QColor& background, const QColor& wanted, double minimum = MinimumContrast);
// What a picture needs at least to stand out from its background.
inline constexpr double PictureContrast = 3.0;

class LogView : public QPlainTextEdit {
public:
    explicit LogView(const std::filesystem::path& programFolder, QWidget* parent = nullptr);

    // Adds one CP1251 HTML line at the end as a paragraph of its own, without laying out what is there
    // already, and scrolls to it. An empty line shows nothing. The oldest lines go once the lines shown hold
    // more than KeptLogBytes of HTML.
    void Append(const std::string& line);
    void Clear();
    // Where the smile code of a picture file comes from (CP1251), for the lines appended from now on.
    void SetSmileCodes(std::function<std::string(const std::string& file)> codeOfFile) {
        codeOfFile_ = std::move(codeOfFile);
    }

    // The whole document of these lines (each followed by CR LF) as a rich-text document would show it,
    // as plain text: what the view must show too.
    static QString DocumentText(const std::deque<std::string>& lines);

protected:
    // A new palette (a dark or light desktop theme) recolours the lines shown.
    void changeEvent(QEvent* event) override;
    // A view whose end was in sight keeps it in sight when it is made smaller or larger.
    void resizeEvent(QResizeEvent* event) override;
    // A copy gives the text as it was typed: the smile codes where the pictures are.
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Gives every coloured piece of the document's text a colour that is readable on the view's
    // background, keeping the colour the line asked for beside it.
    void MakeReadable(QTextDocument& document) const;

    SmilePictures smiles_;
    std::function<std::string(const std::string& file)> codeOfFile_;
    std::deque<std::size_t> lineBytes_; // the HTML bytes of each paragraph shown
    std::size_t bytes_ = 0;
};

} // namespace velisara
