#pragma once

#include "settings/remotes_view.h"
#include "settings/settings_page.h"

#include <QList>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace groovra {

class Hotkeys;

// The Remotes tab: MIDI bindings per port with Learn, and global shortcuts with Record.
// The MIDI input and the shortcut recorder do the listening; the tab only starts them and
// writes what they bring back into the settings.
class RemotesTab : public SettingsPage {
    Q_OBJECT

public:
    // The program's global keys, handed down by the shell; null: nothing can be recorded.
    RemotesTab(Station& station, Hotkeys* hotkeys, QWidget* parent = nullptr);
    ~RemotesTab() override;
    void refresh() override;

    // One command's row: its status text and buttons.
    struct Row {
        QString id;
        QWidget* widget = nullptr;
        QLabel* status = nullptr;
        QPushButton* action = nullptr;  // Learn / Cancel, or Record
        QPushButton* clear = nullptr;
    };

    QCheckBox* midiBox() const { return midiOn; }
    QComboBox* portBox() const { return port; }
    QCheckBox* keysBox() const { return keysOn; }
    QLabel* keysNoteLabel() const { return keysNote; }
    QLabel* midiNoteLabel() const { return midiNote; }
    const QList<Row>& midiRows() const { return midi; }
    const QList<Row>& keyRows() const { return keys; }
    const QString& learningId() const { return learning; }
    const QString& recordingId() const { return recording; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QList<Row> addRows(QFormLayout* form, bool midiRows);
    void learn(const QString& id);
    void record(const QString& id);
    // After a change of the Station: the sources present, and whether the input still waits.
    void followMidi();

    Hotkeys* hotkeys;
    QFormLayout* midiForm;
    QFormLayout* keysForm;
    QCheckBox* midiOn;
    QLabel* midiNote;
    QComboBox* port;
    QLabel* portCaption;
    QCheckBox* keysOn;
    QLabel* keysCaption;
    QLabel* keysNote;
    QList<Row> midi;
    QList<Row> keys;
    QStringList portsShown;
    // View state.
    QStringList ports;
    QString missingMidi;
    QString learning;
    QString recording;
};

}  // namespace groovra
