#pragma once

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTimer>

// What a message box showed.
struct ShownMessageBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// While it lives, closes each message box as soon as it opens and records what it showed, so
// that code which shows one runs on without a person.
class MessageBoxCloser {
public:
    MessageBoxCloser() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_shown.push_back(
                    {box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
                box->done(0);
            }
        });
        m_timer.start(10);
    }
    MessageBoxCloser(const MessageBoxCloser&) = delete;
    MessageBoxCloser& operator=(const MessageBoxCloser&) = delete;

    const QList<ShownMessageBox>& Shown() const { return m_shown; }

private:
    QTimer m_timer;
    QList<ShownMessageBox> m_shown;
};
