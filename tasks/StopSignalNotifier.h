#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal delivered by the event loop of the thread
// that made the object, so that a program told to stop ends through its ordinary close path:
// conversions stopped, their engines ended and the files reserved for them removed. The
// handlers only write the signal's number to a pipe; everything else happens on the event
// loop. One object at a time per process; the handlers that were there before come back when
// it goes.
class StopSignalNotifier : public QObject {
    Q_OBJECT
public:
    explicit StopSignalNotifier(QObject* parent = nullptr);
    ~StopSignalNotifier() override;
    StopSignalNotifier(const StopSignalNotifier&) = delete;
    StopSignalNotifier& operator=(const StopSignalNotifier&) = delete;

    // False when the handlers could not be installed (another object holds them, or no pipe).
    bool IsActive() const { return m_pNotifier != nullptr; }
    // The first stop signal received, 0 while none has come.
    int ReceivedSignal() const { return m_nReceived; }

signals:
    // Once, for the first stop signal; later ones are taken in silence while the program ends.
    void StopRequested(int signal);

private:
    void OnReadable();

    QSocketNotifier* m_pNotifier = nullptr;
    int m_nReceived = 0;
};
