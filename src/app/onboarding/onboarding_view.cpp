/*
 * Builds the first-run guide as a stack of six pages with a step counter and Back and Next
 * buttons. The make functions create the widgets once, mostly without their changing texts;
 * refresh then fills them from the station's settings and state, at the end of construction and
 * whenever the station reports a change. Edits travel the other way, through changeSettings, so
 * the station holds the values and the view keeps only the step, the note and the state of a
 * pending OBS request. Moving between steps goes through setStep, and finishing marks the user as
 * onboarded and closes the window.
 */
#include "onboarding/onboarding_view.h"

#include "common/audio_picker.h"
#include "common/form_parts.h"
#include "common/phone_link.h"
#include "common/windows.h"
#include "model/brand.h"
#include "platform/desktop.h"
#include "platform/platform_words.h"
#include "server/obs_link.h"
#include "common/wheel_guard.h"
#include "station/station.h"
#include "style/fonts.h"
#include "style/ink.h"
#include "style/logo.h"
#include "style/qr_view.h"
#include "style/rack_button.h"
#include "web/web_preview.h"

#include <QCheckBox>
#include <algorithm>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

// Q_INIT_RESOURCE declares an outside function and can't be used within a namespace, so this
// wrapper stands before groovra opens. The call registers the resources even when they are linked
// from a static library.
static void loadOnboardingResources() { Q_INIT_RESOURCE(onboarding); }

namespace groovra {

const char* const OnboardingView::discogsTokenPage = "https://www.discogs.com/settings/developers";

namespace {

QString brand() { return QString::fromUtf8(Brand::displayName); }

QLabel* body(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(Fonts::named(QStringLiteral("HiraginoSans-W4"), 13));
    return label;
}

QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(Fonts::named(QStringLiteral("HiraginoSans-W6"), 17));
    return label;
}

// A step: a column, leading-aligned, 12 apart, its content at the top.
QVBoxLayout* column(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return layout;
}

// The row joins the column before it has content, so rows appear in the order of these calls,
// whenever their widgets are added.
QHBoxLayout* row(QVBoxLayout* into) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(8);
    into->addLayout(r);
    return r;
}

// One string serves as the object name, for lookups, and as the accessible name, for screen
// readers; rewording it changes both.
QLineEdit* field(const QString& name, const QString& placeholder, bool secure) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setAccessibleName(name);
    edit->setPlaceholderText(placeholder);
    if (secure) edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// A link in the red text colour of the appearance in force, read at paint time (rich
// text keeps the colour it was laid out with, so the colour is part of the text).
class LinkLabel : public QLabel {
public:
    LinkLabel(QString url, QString words) : url(std::move(url)), words(std::move(words)) {
        setTextFormat(Qt::RichText);
        // Sets the text before the first paint, so layouts get a real size for the label.
        follow();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        follow();
        QLabel::paintEvent(event);
    }

private:
    void follow() {
        // The three-argument form of arg fills all markers in one pass, so a percent sign followed
        // by a digit inside the address is not taken for a marker. Address and words are escaped
        // because both end up in HTML.
        const QString html = QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
                                 .arg(url.toHtmlEscaped(), Ink::redText().name(), words.toHtmlEscaped());
        // Setting the text asks for a repaint, and this runs from paintEvent: without the
        // comparison each paint would cause the next one.
        if (text() != html) setText(html);
    }
    QString url, words;
};

}  // namespace

OnboardingView::OnboardingView(Station& station, Desk desk, int last, QWidget* parent)
    : QWidget(parent), station(station), desk(desk), last_(last) {
    // Comes before the pages are made, because makeWelcome loads its check mark from these
    // resources.
    loadOnboardingResources();
    setObjectName(QStringLiteral("welcome"));
    setFixedSize(620, 520);
    WheelGuard::install(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);

    counter = makeCaption(QString(), this);
    counter->setObjectName(QStringLiteral("counter"));
    layout->addWidget(counter);

    stack = new QStackedWidget(this);
    // The order of these calls is the order of the steps: setStep uses the step as the stack
    // index, so the welcome page is 0 and the closing page is 5.
    stack->addWidget(makeWelcome());
    stack->addWidget(makeInput());
    stack->addWidget(makeBranding());
    stack->addWidget(makeOBS());
    stack->addWidget(makeExtras());
    stack->addWidget(makeDone());
    layout->addWidget(stack, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    backButton = new RackButton(QStringLiteral("Back"));
    backButton->setObjectName(QStringLiteral("back"));
    nextButton = new RackButton(QStringLiteral("Next"), true);
    nextButton->setObjectName(QStringLiteral("next"));
    buttons->addWidget(backButton);
    buttons->addStretch(1);
    buttons->addWidget(nextButton);
    layout->addLayout(buttons);
    connect(backButton, &QPushButton::clicked, this, &OnboardingView::back);
    connect(nextButton, &QPushButton::clicked, this, &OnboardingView::advance);

    // Return presses Next or Finish wherever the focus is, text fields included.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // Limits the shortcut to times when the focus is in this view or one of its children, so
        // Return in another window does not press Next.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, nextButton, &QPushButton::click);
    }
    // A Return the shortcut did not take (delivered straight to a field) still counts.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::returnPressed, nextButton, &QPushButton::click);

    connect(&station, &Station::changed, this, &OnboardingView::refresh);
    // Both calls need the finished pages: setStep searches the current one for a text field, and
    // refresh writes to widgets that the make functions assign.
    setStep(0);
    refresh();
}

QWidget* OnboardingView::makeWelcome() {
    auto* page = new QWidget;
    QVBoxLayout* c = column(page);
    c->addWidget(new Logo(220));
    c->addWidget(makeCaption(QStringLiteral("by ") + QString::fromUtf8(Brand::company)));
    c->addWidget(body(brand() + QStringLiteral(" listens to your mixer, names the record, and puts the artist, title and "
                                               "cover on your stream. It also keeps a timestamped tracklist of every set.")));
    c->addWidget(body(PlatformWords::adapt(
        QStringLiteral("macOS asks for microphone access before any app can hear an audio interface. ") + brand() +
        QStringLiteral(" only listens to the input you pick, and only to name the record."))));
    QHBoxLayout* r = row(c);
    // Has no label yet: refresh picks the words and the enabled state from micAllowed, and shows
    // the check mark beside it only once access is given.
    micButton = new RackButton;
    micButton->setObjectName(QStringLiteral("mic"));
    micCheck = new QLabel;
    micCheck->setObjectName(QStringLiteral("mic-check"));
    micCheck->setAccessibleName(QStringLiteral("Microphone access is on"));
    // The size is in logical pixels and the ratio adds the detail: on a screen with ratio 2 the 18
    // by 18 icon is drawn from 36 by 36 pixels.
    micCheck->setPixmap(QIcon(QStringLiteral(":/onboarding/icons/check.svg")).pixmap(QSize(18, 18), devicePixelRatioF()));
    r->addWidget(micButton);
    r->addWidget(micCheck);
    r->addStretch(1);
    connect(micButton, &QPushButton::clicked, this, [this] {
        // There is no system page to send a refusal to here: the button stays on offer.
        this->station.requestMic([](bool) {});
    });
    return page;
}

QWidget* OnboardingView::makeInput() {
    auto* page = new QWidget;
    QVBoxLayout* c = column(page);
    c->addWidget(heading(QStringLiteral("Pick your input")));
    c->addWidget(body(QStringLiteral("Choose the interface and the channels that carry your master mix. A feed without "
                                     "your mic works best.")));
    auto* group = new QGroupBox;
    auto* inside = new QVBoxLayout(group);
    inside->addWidget(new AudioPicker(station));
    group->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    c->addWidget(group);
    return page;
}

QWidget* OnboardingView::makeBranding() {
    auto* page = new QWidget;
    QVBoxLayout* c = column(page);
    c->addWidget(heading(QStringLiteral("Your show")));
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    showName = field(QStringLiteral("Show name"), QStringLiteral("Your show's name"), false);
    djName = field(QStringLiteral("Your name"), QStringLiteral("Your DJ name"), false);
    form->addRow(QStringLiteral("Show name"), showName);
    form->addRow(QStringLiteral("Your name"), djName);
    c->addLayout(form);
    // Only typing writes: a redraw sets the text with the field's signals held.
    connect(showName, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The inner lambda holds its own copy of the text, so it does not depend on the signal's
        // argument, which is only a reference.
        this->station.changeSettings([text](AppSettings& s) { s.look.line1 = text; });
    });
    connect(djName, &QLineEdit::textEdited, this, [this](const QString& text) {
        this->station.changeSettings([text](AppSettings& s) { s.look.line2 = text; });
    });

    // The overlay as it looks now; its messages are not needed here.
    preview = new WebPreview;
    preview->setObjectName(QStringLiteral("preview"));
    preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The stretch gives the preview the height that the form and captions leave over.
    c->addWidget(preview, 1);
    c->addWidget(makeCaption(QStringLiteral("Font, size, color, canvas size, anamorphic and letterbox presets are in "
                                            "Settings > Look.")));
    return page;
}

QWidget* OnboardingView::makeOBS() {
    auto* page = new QWidget;
    QVBoxLayout* c = column(page);
    c->addWidget(heading(QStringLiteral("Add it to OBS")));

    QHBoxLayout* address = row(c);
    overlayText = new QLabel;
    overlayText->setObjectName(QStringLiteral("overlay-url"));
    overlayText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    overlayText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* copy = new RackButton(QStringLiteral("Copy"));
    copy->setObjectName(QStringLiteral("copy"));
    address->addWidget(overlayText);
    address->addWidget(copy);
    address->addStretch(1);
    // The address is asked for at the click, so the copy matches the station's current one even if
    // it changed after the label was drawn.
    connect(copy, &QPushButton::clicked, this, [this] { desktop().copyText(this->station.overlayURL()); });

    c->addWidget(body(QStringLiteral("1. In OBS, click + under Sources and choose Browser.")));
    // Step 2 of the instructions stays empty here, because its numbers come from the canvas size
    // and refresh rewrites them when that changes.
    sizeText = body(QString());
    sizeText->setObjectName(QStringLiteral("size-line"));
    c->addWidget(sizeText);
    c->addWidget(body(QStringLiteral("3. Click OK and drag the source above your camera.")));

    // A widget of its own instead of a plain row, because a layout can't be hidden: refresh shows
    // or hides the button and its note together through it.
    addRow = new QWidget;
    auto* add = new QHBoxLayout(addRow);
    add->setContentsMargins(0, 0, 0, 0);
    addButton = new RackButton(QStringLiteral("Or add it for me"));
    addButton->setObjectName(QStringLiteral("add"));
    noteText = makeCaption(QString());
    noteText->setObjectName(QStringLiteral("note"));
    add->addWidget(addButton);
    add->addWidget(noteText, 1);
    c->addWidget(addRow);
    connect(addButton, &QPushButton::clicked, this, &OnboardingView::addOverlay);

    auto* test = new RackButton(QStringLiteral("Test the overlay"));
    test->setObjectName(QStringLiteral("test"));
    c->addWidget(test);
    connect(test, &QPushButton::clicked, this, [this] { this->station.test(); });

    portNoteText = makeCaption(QString());
    portNoteText->setObjectName(QStringLiteral("port-note"));
    portNoteText->setForegroundRole(QPalette::WindowText);
    c->addWidget(portNoteText);
    return page;
}

QWidget* OnboardingView::makeExtras() {
    auto* page = new QWidget;
    QVBoxLayout* c = column(page);
    c->addWidget(heading(QStringLiteral("Optional extras")));
    c->addWidget(body(QStringLiteral("Both of these can wait. They are in Settings whenever you want them.")));

    auto* obs = new QGroupBox(QStringLiteral("OBS link: start and end sets when you go live"));
    QFormLayout* obsForm = makeForm(obs);
    obsToggle = new QCheckBox(QStringLiteral("Link to OBS"));
    obsToggle->setObjectName(QStringLiteral("obs-link"));
    obsForm->addRow(obsToggle);
    obsPassword = field(QStringLiteral("OBS WebSocket password"), QStringLiteral("Paste the password from OBS"), true);
    obsForm->addRow(QStringLiteral("OBS WebSocket password"), obsPassword);
    obsStatusText = makeCaption(QString());
    obsStatusText->setObjectName(QStringLiteral("obs-status"));
    obsForm->addRow(obsStatusText);
    c->addWidget(obs);
    // clicked is emitted for the user's own clicks and not for setChecked, so a redraw from the
    // settings does not write the same value back. toggled would fire for both.
    connect(obsToggle, &QCheckBox::clicked, this,
            [this](bool on) { this->station.changeSettings([on](AppSettings& s) { s.obs.enabled = on; }); });
    // Each edit is stored as it is typed; there is no apply step, and leaving the page loses
    // nothing.
    connect(obsPassword, &QLineEdit::textEdited, this, [this](const QString& text) {
        this->station.changeSettings([text](AppSettings& s) { s.obs.password = text; });
    });

    auto* discogs = new QGroupBox(QStringLiteral("Discogs: label, year and catalog number"));
    QFormLayout* discogsForm = makeForm(discogs);
    discogsToken = field(QStringLiteral("Personal access token"), QStringLiteral("Paste your Discogs token"), true);
    discogsForm->addRow(QStringLiteral("Personal access token"), discogsToken);
    auto* link = new LinkLabel(QString::fromLatin1(discogsTokenPage), QStringLiteral("Get a free token"));
    link->setObjectName(QStringLiteral("token-link"));
    openLinks(link, [this](const QString& url) { this->station.openURL(url); });
    discogsForm->addRow(link);
    c->addWidget(discogs);
    connect(discogsToken, &QLineEdit::textEdited, this, [this](const QString& text) {
        this->station.changeSettings([text](AppSettings& s) { s.discogsToken = text; });
    });
    return page;
}

QWidget* OnboardingView::makeDone() {
    auto* page = new QWidget;
    QVBoxLayout* c = column(page);
    c->addWidget(heading(QStringLiteral("You're set")));
    // Starts with the online wording; refresh swaps it for the no-network text while there is no
    // link for a phone.
    scanText = body(scanLine());
    scanText->setObjectName(QStringLiteral("phone-scan"));
    c->addWidget(scanText);
    auto* r = new QHBoxLayout;
    r->setSpacing(16);
    r->setAlignment(Qt::AlignTop);
    qr = new QRView(QString(), 170);
    qr->setObjectName(QStringLiteral("phone-qr"));
    qr->setAccessibleName(QStringLiteral("Phone link QR code"));
    r->addWidget(qr, 0, Qt::AlignTop);
    // Full width, so the wrapped captions get the height their lines need, also without the
    // code beside them.
    auto* side = new QVBoxLayout;
    side->setSpacing(8);
    phoneText = new QLabel;
    phoneText->setObjectName(QStringLiteral("phone-url"));
    phoneText->setWordWrap(true);
    phoneText->setFont(Fonts::named(QStringLiteral("HiraginoSans-W4"), 12));
    phoneText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    side->addWidget(phoneText);
    // This line and the pause line depend only on what the desktop offers, passed in as desk at
    // construction, so refresh leaves them alone.
    auto* home = makeCaption(homeLine(desk.tray));
    home->setObjectName(QStringLiteral("home-line"));
    side->addWidget(home);
    auto* pause = makeCaption(pauseLine(desk.globalKeys));
    pause->setObjectName(QStringLiteral("pause-line"));
    side->addWidget(pause);
    side->addStretch(1);
    r->addLayout(side, 1);
    c->addLayout(r);
    return page;
}

// Shared by makeDone and refresh, so the text that returns after an offline spell is the same one
// the page began with.
QString OnboardingView::scanLine() {
    return PlatformWords::adapt(QStringLiteral("Scan this to control ") + brand() +
                                QStringLiteral(" from your phone on the same Wi-Fi. Use it to enter records Shazam "
                                               "doesn't know."));
}

QString OnboardingView::homeLine(bool tray) {
    if (tray) return PlatformWords::adapt(brand() + QStringLiteral(" lives in the menu bar. Look for the disc icon."));
    return brand() + QStringLiteral(" lives in the ") + brand() + QStringLiteral(" window on the taskbar.");
}

// The escapes are the Control, Option and Command key symbols, followed by P. Without global keys
// the line says so instead of naming a shortcut that would do nothing.
QString OnboardingView::pauseLine(bool globalKeys) {
    if (globalKeys) return PlatformWords::adapt(QStringLiteral("PAUSE DETECTION from anywhere with \u2303\u2325\u2318P."));
    return QStringLiteral("PAUSE DETECTION from anywhere is not available on this desktop.");
}

// Each arg call fills the lowest marker left, so the width must come first: 1920 and 1080 give
// "Set the width to 1920 and the height to 1080".
QString OnboardingView::sizeLine(int width, int height) {
    return QStringLiteral("2. Paste the URL. Set the width to %1 and the height to %2. Change the canvas size in "
                          "Settings > Look.")
        .arg(width)
        .arg(height);
}

// Uses the loopback address, so the preview works without a network. The port is read on every
// call, which lets refresh follow a change of port.
QString OnboardingView::previewURL() const {
    return QStringLiteral("http://127.0.0.1:%1/overlay?preview&demo").arg(station.port());
}

void OnboardingView::setStep(int step) {
    // Out-of-range steps are pulled to the nearest end: with last_ at 5, a step of 9 becomes 5 and
    // the counter reads "Step 6 of 6". last_ must not be negative, as clamp needs its lower bound
    // to be no greater than the upper.
    step_ = std::clamp(step, 0, last_);
    // Guards the stack against a last_ beyond its pages: with six pages and last_ at 7, steps 6
    // and 7 both show page 5 while the counter goes on.
    stack->setCurrentIndex(std::min(step_, stack->count() - 1));
    counter->setText(QStringLiteral("Step %1 of %2").arg(step_ + 1).arg(last_ + 1));
    backButton->setVisible(step_ >= 1);
    nextButton->setText(step_ == last_ ? QStringLiteral("Finish") : QStringLiteral("Next"));
    // A step's first text field takes the keys at once: typing there never reaches a focused
    // Next button, whose space bar would skip a step. Return still moves on.
    for (auto* edit : stack->currentWidget()->findChildren<QLineEdit*>())
        if (edit->isVisibleTo(stack->currentWidget()) && edit->isEnabled()) {
            // The test above uses isVisibleTo rather than isVisible because the constructor gets
            // here before the window is shown, when isVisible is false for every field. The loop
            // stops at the first match; a page without a usable field leaves the focus where it
            // was.
            edit->setFocus();
            break;
        }
}

void OnboardingView::advance() {
    // The same button serves as Next and Finish, so the step decides here, by the same comparison
    // that sets its label in setStep.
    if (step_ == last_) return finish();
    setStep(step_ + 1);
}

void OnboardingView::back() {
    if (step_ > 0) setStep(step_ - 1);
}

void OnboardingView::finish() {
    // The flag is written before the window is asked to close, and nothing touches a member after
    // that request, so it does not matter whether closing destroys the view.
    station.changeSettings([](AppSettings& s) { s.onboarded = true; });
    Windows::shared().close(Windows::Kind::welcome);
}

void OnboardingView::addOverlay() {
    // One request at a time: a second press would add a second source.
    const std::uint64_t ticket = ++addTicket;
    // Disabling the button is not enough: refresh can run while the request is pending and sets
    // the button from this flag, so without it a station change would offer the button again.
    adding = true;
    addButton->setEnabled(false);
    const QPointer<OnboardingView> self(this);
    station.addOverlayToOBS([self, ticket](const std::optional<QString>& error) {
        // The answer may arrive after the window is gone, which the QPointer detects. The ticket
        // drops answers to older requests: if addTicket is already 2, the answer holding ticket 1
        // leaves the flag and the note untouched.
        if (!self || ticket != self->addTicket) return;
        self->adding = false;
        // An empty optional means success; otherwise the error text itself becomes the note. The
        // refresh that follows displays it and enables the button again.
        self->note_ = error.value_or(QStringLiteral("Added to the current scene."));
        self->refresh();
    });
}

// Brings the widgets of all pages in line with the station, not just those of the visible page,
// because setStep changes pages without refreshing. It can run at any moment after construction,
// including while the user is typing.
void OnboardingView::refresh() {
    const AppSettings& s = station.settings();

    const bool mic = station.micAllowed();
    showText(micButton, mic ? QStringLiteral("Microphone access is on") : QStringLiteral("Allow microphone access"));
    micButton->setEnabled(!mic);
    micCheck->setVisible(mic);

    showText(showName, s.look.line1);
    showText(djName, s.look.line2);
    preview->setUrl(previewURL());

    showText(overlayText, station.overlayURL());
    const Look::Size canvas = s.look.canvasSize();
    showText(sizeText, sizeLine(canvas.width, canvas.height));
    // Adding the source needs a live connection to OBS, so the row appears only while there is
    // one; the manual steps above it stay visible either way.
    addRow->setVisible(station.view().desk.obsConnected);
    addButton->setEnabled(!adding);
    showText(noteText, note_);
    showText(portNoteText, station.portNote());
    // Hidden when empty, so the column does not keep a gap for it.
    portNoteText->setVisible(!station.portNote().isEmpty());

    showChecked(obsToggle, s.obs.enabled);
    showText(obsPassword, s.obs.password);
    showText(obsStatusText, QStringLiteral("OBS: Tools > WebSocket Server Settings. Status: ") + station.obsStatus());
    showText(discogsToken, s.discogsToken);

    // Offline, a code or link would lead a phone nowhere: the step says why instead.
    const QString link = phoneLinkForAPhone(station.phoneURL(), station.online());
    // The code is redrawn only for a new link. When the link goes empty the old code stays in the
    // widget but is hidden by the next line, and if the same link returns it is shown again
    // without redrawing.
    if (!link.isEmpty() && qr->text() != link) qr->setText(link);
    qr->setVisible(!link.isEmpty());
    phoneText->setVisible(!link.isEmpty());
    showText(phoneText, link);
    showText(scanText, link.isEmpty() ? noNetworkText() : scanLine());
}

}  // namespace groovra
