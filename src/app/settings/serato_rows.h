#pragma once

#include "identify/serato_install.h"

#include <QWidget>
#include <array>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace groovra {

class Station;

// The Serato rows of the Input tab: what detection found, ignored decks, the library folder
// and the public web playlist.
class SeratoRows : public QWidget {
    Q_OBJECT

public:
    explicit SeratoRows(Station& station, QWidget* parent = nullptr);

    // Detects Serato with the settings in force and shows the result. Runs each time the
    // rows are shown and after a folder change, never on its own.
    void refresh();
    // Copies the settings and the last detection into the widgets.
    void redraw();
    const SeratoInstall& info() const { return info_; }

    QLabel* foundLabel() const { return found; }
    QLabel* libraryLabel() const { return library; }
    QCheckBox* deckBox(int deck) const { return decks[size_t(deck - 1)]; }
    QPushButton* chooseButton() const { return choose; }
    QPushButton* defaultButton() const { return useDefault; }
    QLineEdit* addressEdit() const { return address; }
    QCheckBox* followBox() const { return follow; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void chooseFolder();

    Station& station;
    SeratoInstall info_;
    QFormLayout* form;
    QLabel* found;
    QLabel* library;
    std::array<QCheckBox*, 4> decks{};
    QPushButton* choose;
    QPushButton* useDefault;
    QLineEdit* address;
    QCheckBox* follow;
};

}  // namespace groovra
