/*
 * Builds the Discogs page: the token field, a link to the site, a token check and the collection
 * section. Token edits go to the settings as they are typed. A press on the check button starts a
 * coroutine that asks the station to verify the token, and its answer returns through
 * finishCheck() into the note that refresh() shows. Checks are numbered, so that the latest one
 * decides the note.
 */
#include "settings/discogs_tab.h"

#include "net/service_endpoints.h"
#include "platform/desktop.h"
#include "platform/platform_words.h"
#include "settings/collection_section.h"
#include "settings/discogs_view.h"
#include "station/station.h"
#include "support/async.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace groovra {

namespace {

// The web site itself, also in tests: the page is for the user's browser, not a request of ours.
QString siteBase() {
    // Looked up on the first call and kept for the life of the process.
    static const QString site = ServiceEndpoints().base(ServiceEndpoints::discogsSite);
    return site;
}

// Takes its arguments by value, because the coroutine's frame must own them across the wait. On
// success done gets the signed-in note, on failure the error text.
QCoro::Task<> runCheck(QPointer<Station> station, std::function<void(const QString&)> done) {
    // If the station is already gone, it ends without calling done.
    if (!station) co_return;
    const Result<QString> user = co_await station->verifyDiscogs();
    done(user ? signedInNote(*user) : user.error());
}

}  // namespace

DiscogsTab::DiscogsTab(Station& station, QWidget* parent) : SettingsPage(station, parent) {
    lookupForm = addSection(QStringLiteral("Discogs lookup"));
    token = new QLineEdit;
    token->setEchoMode(QLineEdit::Password);
    token->setPlaceholderText(QStringLiteral("Paste your Discogs token"));
    token->setAccessibleName(QStringLiteral("Personal access token"));
    lookupForm->addRow(QStringLiteral("Personal access token"), token);
    // Each edit goes to the settings, whose store keeps the token in the secret store.
    connect(token, &QLineEdit::textEdited, this, [this](const QString& text) {
        this->station.changeSettings([text](AppSettings& s) { s.discogsToken = text; });
    });

    const DiscogsView v = discogsView(station.settings(), siteBase());
    linkAddress = v.linkAddress;
    // The href is a mere placeholder to make the label clickable; the slot ignores it and opens
    // linkAddress. The label is escaped because it is placed in rich text.
    link = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(v.linkLabel.toHtmlEscaped()));
    openLinks(link, [this](const QString&) { desktop().openURL(linkAddress); });
    check = new QPushButton(QStringLiteral("Check token"));
    lookupForm->addRow(spreadRow({link}, {check}));
    connect(check, &QPushButton::clicked, this, &DiscogsTab::checkToken);

    noteText = makeCaption(QString());
    noteText->setForegroundRole(QPalette::WindowText);
    lookupForm->addRow(noteText);
    lookupForm->addRow(makeCaption(PlatformWords::adapt(QStringLiteral(
        "With a token, manual entries get a picker with the cover, label, year, country and catalog number, and "
        "Shazam matches get the label, year and catalog number added to the tracklist. Without one, manual entries "
        "still work and the cover comes from iTunes."))));
    lookupForm->addRow(makeCaption(QStringLiteral("Release data and images are provided by Discogs. They are looked "
                                                  "up when you ask and are not stored beyond the tracklist details.")));

    collection_ = new CollectionSection(station);
    addWidget(collection_);

    refresh();
}


void DiscogsTab::refresh() {
    const AppSettings& s = station.settings();
    showText(token, s.discogsToken);
    // Takes just checkEnabled from the view, which is why no site is passed; the link was set in
    // the constructor.
    check->setEnabled(discogsView(s, QString()).checkEnabled);
    showText(noteText, note_);
    lookupForm->setRowVisible(noteText, !note_.isEmpty());
}

// Does nothing without a token. Otherwise it shows the waiting note at once and starts the check
// without blocking the window.
void DiscogsTab::checkToken() {
    if (station.settings().discogsToken.isEmpty()) return;
    // Each press takes a new number. If check 1 answers after check 2 has started, checks is 2 and
    // finishCheck() drops the late answer.
    const quint64 number = ++checks;
    note_ = QStringLiteral("Checking...");
    refresh();
    // The page may be closed before the answer comes; the guarded pointer is then null and the
    // result is dropped.
    QPointer<DiscogsTab> self(this);
    detached(runCheck(&station,
                      [self, number](const QString& result) {
                          if (self) self->finishCheck(number, result);
                      }),
             station.logger(), QStringLiteral("The Discogs token check"));
}

void DiscogsTab::finishCheck(quint64 number, const QString& result) {
    // An older check would vouch for a token no longer in the field.
    if (number != checks) return;
    note_ = result;
    refresh();
}

}  // namespace groovra
