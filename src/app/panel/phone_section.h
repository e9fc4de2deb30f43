#pragma once

#include "panel/panel_model.h"
#include "panel/panel_section.h"

#include <functional>

namespace groovra {

class InkLabel;
class PanelNote;
class QRView;
class Station;
class LinkText;

// "Phone control": the QR code and text of the phone link, its copy and open buttons and the
// port note.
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
    InkLabel* portNote;
    std::optional<PhoneModel> shown;
};

}  // namespace groovra
