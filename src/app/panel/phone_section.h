#pragma once

#include "panel/panel_model.h"
#include "panel/panel_section.h"

#include <functional>

namespace groovra {

class InkLabel;
class PanelNote;
class QRView;
class RackButton;
class Station;
class LinkText;

// "Phone control": the QR code and text of the phone link (or why a phone can't reach this
// computer yet), its copy and open buttons and the port note.
class PhoneSection : public PanelSection {
    Q_OBJECT

public:
    PhoneSection(Station& station, PanelNote& note, std::function<void()> openControl, QWidget* parent = nullptr);
    void apply(const PhoneModel& model);
    QRView* qr() const { return code; }
    QString linkText() const;

private:
    Station& station;
    QRView* code;
    LinkText* link;
    RackButton* copy;
    InkLabel* noNetwork;
    InkLabel* portNote;
    std::optional<PhoneModel> shown;
};

}  // namespace groovra
