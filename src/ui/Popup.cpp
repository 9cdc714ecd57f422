/*
 * Puts an error on the screen as a one-line strip that takes neither the focus nor clicks. The
 * constructor fixes the look and the one-shot timer. ShowText fits the strip to the primary
 * screen, shortens the text to its width, shows it and starts the timer, whose timeout hides the
 * strip again.
 */
#include "ui/Popup.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <algorithm>

namespace velisara {
namespace {

void Colour(QLabel& label, const char* colour) {
    label.setStyleSheet(QString("color: %1; background: transparent;").arg(colour));
}

} // namespace

// The label is a member and also a child widget. Members are destroyed before the QWidget base, so
// Qt does not delete it a second time.
Popup::Popup(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput),
      label_(this) {
    setObjectName("popupform");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setWindowOpacity(170.0 / 255.0);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    setPalette(colours);
    label_.setObjectName("Label1");
    QFont font("Arial");
    font.setPixelSize(16);
    font.setBold(true);
    label_.setFont(font);
    label_.setAlignment(Qt::AlignCenter);
    label_.setTextFormat(Qt::PlainText); // an error's text may quote the chat
    Colour(label_, "fuchsia");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&label_);
    timer_.setSingleShot(true);
    timer_.setInterval(ShowMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { TimerElapsed(); });
}

void Popup::ShowText(const QString& text) {
    // The strip has the height of one line, so the lines of a longer message are joined first.
    QString shown = QString(text).replace('\n', ' ');
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        // Measured anew for each error, so the strip follows a change of screen size or panels.
        setGeometry(work.left(), work.top(), work.width(), 23);
        // One line across the screen: a text longer than that loses its middle, so that the start (what
        // went wrong) and the end (the file, the reason) both show.
        const int room = std::max(0, work.width() - 2 * label_.fontMetrics().averageCharWidth());
        shown = label_.fontMetrics().elidedText(shown, Qt::ElideMiddle, room);
    }
    show();
    // With errors at 0 s and 2 s, the second replaces the text and the strip still hides at 3 s.
    if (!timer_.isActive()) {
        timer_.start();
    }
    Colour(label_, "red");
    label_.setText(shown);
}

void Popup::TimerElapsed() {
    hide();
    timer_.stop();
    Colour(label_, "fuchsia");
}

} // namespace velisara
