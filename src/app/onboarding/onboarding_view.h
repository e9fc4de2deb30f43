#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace groovra {

class QRView;
class RackButton;
class Station;
class WebPreview;

// The first-run guide of the Welcome window: six steps from the microphone to the phone
// link. It keeps no settings: each user edit is one edit of the Station's settings, and the
// steps are redrawn from the Station after each burst of changes.
class OnboardingView : public QWidget {
    Q_OBJECT

public:
    // What the desktop offers, which some lines of the guide name.
    struct Desk {
        bool tray = true;        // a system tray to sit in
        bool globalKeys = true;  // keys that work from any program
    };

    OnboardingView(Station& station, Desk desk, int last = 5, QWidget* parent = nullptr);

    int step() const { return step_; }
    int last() const { return last_; }
    void setStep(int step);
    const QString& note() const { return note_; }

    // The live overlay preview of the "Your show" step, and its address.
    WebPreview* overlayPreview() const { return preview; }
    QString previewURL() const;

    // Redraws every step from the Station. Writes nothing.
    void refresh();

    // The sentences of the last step that depend on the desktop.
    static QString scanLine();
    static QString homeLine(bool tray);
    static QString pauseLine(bool globalKeys);
    // The second step of adding the overlay to OBS, for a canvas.
    static QString sizeLine(int width, int height);
    // Where a personal Discogs access token is made.
    static const char* const discogsTokenPage;

private:
    void advance();
    void back();
    void finish();
    void addOverlay();
    QWidget* makeWelcome();
    QWidget* makeInput();
    QWidget* makeBranding();
    QWidget* makeOBS();
    QWidget* makeExtras();
    QWidget* makeDone();

    Station& station;
    Desk desk;
    int last_;
    int step_ = 0;
    QString note_;
    std::uint64_t addTicket = 0;
    bool adding = false;

    QLabel* counter;
    QStackedWidget* stack;
    RackButton* backButton;
    RackButton* nextButton;
    // Welcome
    RackButton* micButton;
    QLabel* micCheck;
    // Your show
    QLineEdit* showName;
    QLineEdit* djName;
    WebPreview* preview;
    // OBS
    QLabel* overlayText;
    QLabel* sizeText;
    QWidget* addRow;
    RackButton* addButton;
    QLabel* noteText;
    QLabel* portNoteText;
    // Extras
    QCheckBox* obsToggle;
    QLineEdit* obsPassword;
    QLabel* obsStatusText;
    QLineEdit* discogsToken;
    // Done
    QLabel* scanText;
    QRView* qr;
    QLabel* phoneText;
};

}  // namespace groovra
