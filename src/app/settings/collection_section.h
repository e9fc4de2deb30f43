#pragma once

#include <QGroupBox>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace groovra {

class Station;

// The "Your collection" section of the Discogs tab: the local copy of the Discogs
// collection, its username and wantlist, and a refresh. Keeps no state of its own.
class CollectionSection : public QGroupBox {
    Q_OBJECT

public:
    explicit CollectionSection(Station& station, QWidget* parent = nullptr);
    void refresh();


    QCheckBox* enabledBox() const { return enabled; }
    QLineEdit* usernameEdit() const { return username; }
    QCheckBox* wantlistBox() const { return wantlist; }
    QPushButton* refreshButton() const { return sync; }
    QLabel* statusLabel() const { return status; }
    QLabel* redNoteLabel() const { return redNote; }

private:
    Station& station;
    QFormLayout* form;
    QCheckBox* enabled;
    QLineEdit* username;
    QCheckBox* wantlist;
    QWidget* syncRow;
    QPushButton* sync;
    QLabel* status;
    QLabel* redNote;
    QLabel* caption;
};

}  // namespace groovra
