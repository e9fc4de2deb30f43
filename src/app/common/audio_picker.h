#pragma once

#include "common/audio_picker_view.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;

namespace groovra {

class Meter;
class Station;

// The input device and channel rows with the level read-out and the microphone prompt,
// shared by the Input tab and the Welcome window. Every choice is an edit of the settings.
class AudioPicker : public QWidget {
    Q_OBJECT

public:
    explicit AudioPicker(Station& station, QWidget* parent = nullptr);

    void refresh();
    void showLevel(float level);

    QComboBox* deviceBox() const { return device; }
    QCheckBox* monoBox() const { return mono; }
    QComboBox* firstBox() const { return first; }
    QComboBox* secondBox() const { return second; }
    QLabel* levelLabel() const { return levelText; }
    Meter* levelMeter() const { return meter; }
    QPushButton* allowButton() const { return allow; }
    // The last device change made here.
    QLabel* changeLabel() const { return changeNote; }

private:
    void choose(int index);
    void setMono(bool on);
    void setChannel(int position, int index);
    static void fillChannels(QComboBox* box, int count);

    Station& station;
    AudioPickerView view;
    QFormLayout* form;
    QComboBox* device;
    QLabel* changeNote;
    QCheckBox* mono;
    QWidget* channelRow;
    QLabel* firstTitle;
    QComboBox* first;
    QLabel* secondTitle;
    QComboBox* second;
    Meter* meter;
    QLabel* levelText;
    QWidget* micRow;
    QPushButton* allow;
};

}  // namespace groovra
