#pragma once

#include "support/scheduler.h"

#include <QObject>
#include <QString>
#include <vector>

namespace groovra {

// The panel's confirmation note: a text shown for two seconds. Each flash schedules its own
// expiry, which clears the note only if it still reads the same text.
class PanelNote : public QObject {
    Q_OBJECT

public:
    static constexpr double kSeconds = 2.0;

    explicit PanelNote(Scheduler& scheduler, QObject* parent = nullptr);

    const QString& text() const { return text_; }
    void flash(const QString& text);

Q_SIGNALS:
    void changed();

private:
    void set(const QString& text);

    Scheduler& scheduler;
    QString text_;
    std::vector<Timer> expiries;  // earlier ones stay armed; each compares by text
};

}  // namespace groovra
