#pragma once

#include "settings/settings_page.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace groovra {

class QRView;

// The Phone tab: the control page's link for a phone as a QR code and as text, its key
// reset, and the web server's port.
class PhoneTab : public SettingsPage {
    Q_OBJECT

public:
    explicit PhoneTab(Station& station, QWidget* parent = nullptr);
    void refresh() override;
    // Reads the port field; stores a port from 1024 to 65000, ignores anything else.
    void apply();


    QRView* qrView() const { return qr; }
    QLabel* linkLabel() const { return link; }
    QPushButton* copyButton() const { return copy; }
    QPushButton* openButton() const { return open; }
    QPushButton* resetButton() const { return reset; }
    QLineEdit* portEdit() const { return port; }
    QPushButton* applyButton() const { return applyPort; }
    QLabel* inUseLabel() const { return inUse; }
    QLabel* portNoteLabel() const { return portNote; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QFormLayout* portForm;
    QLabel* scan;
    QRView* qr;
    QLabel* link;
    QPushButton* copy;
    QPushButton* open;
    QPushButton* reset;
    QLineEdit* port;
    QPushButton* applyPort;
    QLabel* inUse;
    QLabel* portNote;
};

}  // namespace groovra
