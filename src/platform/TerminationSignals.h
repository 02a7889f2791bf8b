#pragma once

#include <QObject>

class QSocketNotifier;

namespace kelto {

// Turns SIGTERM and SIGINT into a Qt signal on the event loop, so a service
// manager or Ctrl-C closes the driver as the operator's close box does
// (position and window place saved, port closed) instead of killing it.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace kelto
