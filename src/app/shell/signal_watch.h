#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <initializer_list>

namespace groovra {

// Turns Unix signals into a Qt signal on the main thread: the handler only writes a byte to
// a socket pair, which the event loop reads. One instance per process.
class SignalWatch : public QObject {
    Q_OBJECT

public:
    explicit SignalWatch(std::initializer_list<int> signals, QObject* parent = nullptr);
    ~SignalWatch() override;

Q_SIGNALS:
    void raised(int signal);

private:
    QSocketNotifier* notifier = nullptr;
};

}  // namespace groovra
