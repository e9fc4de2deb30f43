#pragma once

#include "publish/outcome.h"

#include <QGroupBox>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace groovra {

class Station;

// Imports a public Serato playlist page as a finished set. One import at a time; a result
// that lands while the window is closed is dropped (the imported set stays in the log).
class SeratoImportSection : public QGroupBox {
    Q_OBJECT

public:
    explicit SeratoImportSection(Station& station, QWidget* parent = nullptr);

    void redraw();
    bool busy() const { return busy_; }
    const QString& note() const { return note_; }

    QLineEdit* addressEdit() const { return address; }
    QPushButton* importButton() const { return button; }
    QLabel* captionLabel() const { return caption; }

private:
    void start();
    void finish(const OkMessage& result);

    Station& station;
    QString note_;
    bool busy_ = false;
    QLineEdit* address;
    QPushButton* button;
    QLabel* caption;
};

}  // namespace groovra
