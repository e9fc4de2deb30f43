/*
 * Declares the settings page for the track source, the input and the recognition numbers. Its
 * widgets are created once in the constructor, refresh() loads the settings into them again, and
 * the accessors hand them out.
 */
#pragma once

#include "settings/settings_page.h"

class QComboBox;
class QLabel;

namespace groovra {

class AudioPicker;
class NumberField;
class SeratoRows;

// The Input tab: where track names come from, the input and the recognition numbers.
class AudioTab : public SettingsPage {
    Q_OBJECT

public:
    explicit AudioTab(Station& station, QWidget* parent = nullptr);
    void refresh() override;

    QComboBox* sourceBox() const { return source; }
    SeratoRows* seratoRows() const { return serato; }
    AudioPicker* picker() const { return picker_; }
    NumberField* silenceField() const { return silence; }
    NumberField* intervalField() const { return interval; }
    NumberField* repeatField() const { return repeat; }
    QLabel* statusLabel() const { return status; }
    QLabel* catalogLabel() const { return catalog; }

private:
    // These pointers have no initial value, so the constructor must set them before it calls
    // refresh().
    QComboBox* source;
    SeratoRows* serato;
    AudioPicker* picker_;
    QLabel* status;
    QLabel* catalog;
    NumberField* silence;
    NumberField* interval;
    NumberField* repeat;
};

}  // namespace groovra
