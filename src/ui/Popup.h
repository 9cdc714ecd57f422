// The error popup: a thin dark strip across the top of the screen that shows an error for three seconds.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace velisara {

class Popup : public QWidget {
public:
    static constexpr int ShowMs = 3000;

    explicit Popup(QWidget* parent = nullptr);

    // Shows the text in red. The three seconds count from the first of several errors: a running timer is
    // not restarted.
    void ShowText(const QString& text);
    QLabel& Label() { return label_; }
    QTimer& Timer() { return timer_; }

private:
    void TimerElapsed();

    QLabel label_;
    QTimer timer_;
};

} // namespace velisara
