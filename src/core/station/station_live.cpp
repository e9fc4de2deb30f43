// The live page's body, its sign-ups and the sample shout-out.
#include "station/station.h"
#include "station/station_services.h"
#include "publish/live_page.h"
#include "publish/shouts.h"

#include <QPointer>

namespace groovra {

// Builds the live page's snapshot from the settings and the set, saves the sign-ups to a file or
// removes them from the relay, sends a sample shout-out and switches the QR code. Saving and
// removing use the same contacts call, with true asking for removal.
json::Json Station::liveSnapshot() { return LivePage::snapshotOf(settings_, *setlog_); }

QCoro::Task<SavedContacts> LivePageOperations::downloadContacts() {
    // Taken before the wait, because the station may be gone when the answer arrives; the folder,
    // handle and time are read only after the test.
    const QPointer<Station> self(&station);
    const LivePage::Contacts answer = co_await station.services_->live->contacts(false);
    if (!answer.ok) co_return LivePage::Saved{{}, answer.error};
    if (answer.list.empty()) co_return LivePage::Saved{{}, QStringLiteral("No sign-ups yet.")};
    if (!self) co_return LivePage::Saved{{}, QStringLiteral("Could not save the file: the program is closing.")};
    co_return LivePage::saveContacts(answer.list, self->setlog_->root, self->settings_.live.handle, self->now());
}

QCoro::Task<Result<QString>> LivePageOperations::removeContactsFromRelay() {
    const LivePage::Contacts answer = co_await station.services_->live->contacts(true);
    if (!answer.ok) co_return fail(answer.error);
    co_return QStringLiteral("Contacts removed from the relay.");
}

void LivePageOperations::testShout() { station.services_->shouts->test(); }

void LivePageOperations::setQRVisible(bool visible) {
    station.publish(station.qrVisible_, visible);
    station.pushConfig();
}


}  // namespace groovra
