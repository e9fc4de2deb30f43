#pragma once

#include <QWidget>

class QCheckBox;
class QFormLayout;

namespace groovra {

class NumberField;
class Station;

// The overlay's QR code for the live page: on or off, its side and the gap beside it, shown
// in pixels of the current canvas and stored in percent of its width. Shared by the Look tab
// and the live page section; redraws itself after every change of the Station.
class QRFields : public QWidget {
    Q_OBJECT

public:
    explicit QRFields(Station& station, QWidget* parent = nullptr);

    void refresh();

    QCheckBox* showBox() const { return show; }
    NumberField* sizeField() const { return size; }
    NumberField* gapField() const { return gap; }

private:
    Station& station;
    QFormLayout* form;
    QCheckBox* show;
    NumberField* size;
    NumberField* gap;
};

}  // namespace groovra
