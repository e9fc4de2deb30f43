#include "platform/network_path.h"

#include "support/serial_queue.h"

#include <QFile>
#include <QNetworkInterface>
#include <QTimer>
#include <optional>

namespace groovra {

bool reachabilityUsable(QNetworkInformation::Reachability reachability) {
    using R = QNetworkInformation::Reachability;
    switch (reachability) {
    case R::Disconnected:
    case R::Local:
        return false;
    case R::Unknown:
    case R::Site:
    case R::Online:
        return true;
    }
    return true;
}

bool interfacesUsable() {
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (!ip.isNull() && !ip.isLoopback() && !ip.isLinkLocal()) return true;
        }
    }
    return false;
}

namespace {

// A default route that is up (RTF_UP) and does not reject (RTF_REJECT), as the kernel lists
// them in /proc/net/route and /proc/net/ipv6_route.
constexpr unsigned routeUp = 0x1;
constexpr unsigned routeReject = 0x200;

bool usableRouteFlags(const QByteArray& hex) {
    bool ok = false;
    const unsigned flags = hex.toUInt(&ok, 16);
    return ok && (flags & routeUp) && !(flags & routeReject);
}

}  // namespace

bool defaultRouteIn(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ..., after a header line.
    const QList<QByteArray> v4 = ipv4Routes.split('\n');
    for (qsizetype i = 1; i < v4.size(); ++i) {
        const QList<QByteArray> f = v4[i].simplified().split(' ');
        if (f.size() >= 8 && f[0] != "lo" && f[1] == "00000000" && f[7] == "00000000" && usableRouteFlags(f[3]))
            return true;
    }
    // Destination, prefix length, source, its length, next hop, metric, refs, use, flags, iface.
    for (const QByteArray& line : ipv6Routes.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 10 && f[9] != "lo" && f[1] == "00" && f[0] == QByteArray(32, '0') && usableRouteFlags(f[8]))
            return true;
    }
    return false;
}

bool defaultRouteUsable() {
    QFile v4(QStringLiteral("/proc/net/route"));
    QFile v6(QStringLiteral("/proc/net/ipv6_route"));
    const bool read4 = v4.open(QIODevice::ReadOnly);
    const bool read6 = v6.open(QIODevice::ReadOnly);
    if (!read4 && !read6) return interfacesUsable();
    return defaultRouteIn(read4 ? v4.readAll() : QByteArray(), read6 ? v6.readAll() : QByteArray());
}

// --- Polling -----------------------------------------------------------------------------------

struct PolledNetworkPath::Poll {
    QTimer* timer = nullptr;
    std::optional<bool> last;
};

PolledNetworkPath::PolledNetworkPath(Probe probe, double intervalSeconds)
    : probe(std::move(probe)), interval(intervalSeconds) {}

PolledNetworkPath::~PolledNetworkPath() { stop(); }

void PolledNetworkPath::start(UpdateFn onUpdate) {
    stop();
    receiver = std::make_unique<QObject>();
    queue = std::make_unique<SerialQueue>(QStringLiteral("groovra.net"));
    poll = std::make_shared<Poll>();
    QObject* target = receiver.get();
    QObject* context = queue->context();
    const int ms = std::max(1, int(interval * 1000));
    queue->post([poll = poll, probe = probe, onUpdate = std::move(onUpdate), target, context, ms] {
        const auto check = [poll, probe, onUpdate, target] {
            const bool usable = probe ? probe() : true;
            if (poll->last == usable) return;
            poll->last = usable;
            // The receiver outlives the queue (stop() ends the queue first), so it is alive here.
            postToMain(target, [onUpdate, usable] {
                if (onUpdate) onUpdate(usable);
            });
        };
        poll->timer = new QTimer(context);
        QObject::connect(poll->timer, &QTimer::timeout, context, check);
        poll->timer->start(ms);
        check();
    });
}

void PolledNetworkPath::stop() {
    if (queue) {
        // The timer belongs to the queue's thread and is stopped there.
        queue->sync([poll = poll] {
            delete poll->timer;
            poll->timer = nullptr;
        });
        queue.reset();
    }
    poll.reset();
    receiver.reset();
}

// --- QNetworkInformation -----------------------------------------------------------------------

void ReachabilityNetworkPath::start(UpdateFn onUpdate) {
    stop();
    receiver = std::make_unique<QObject>();
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return;
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, receiver.get(),
                     [onUpdate](QNetworkInformation::Reachability r) {
                         if (onUpdate) onUpdate(reachabilityUsable(r));
                     });
    postToMain(receiver.get(), [onUpdate, usable = reachabilityUsable(info->reachability())] {
        if (onUpdate) onUpdate(usable);
    });
}

void ReachabilityNetworkPath::stop() { receiver.reset(); }

namespace {

// Picks its way of watching when it starts, so that building a Station loads nothing.
class SystemNetworkPath final : public NetworkPath {
public:
    void start(UpdateFn onUpdate) override {
        // Not Qt's glib backend: it follows the monitor's connectivity notices, which GLib's
        // netlink monitor (the one without NetworkManager) never sends, so a network that
        // came or went after the start went unseen.
        if (!impl) {
            if (QNetworkInformation::loadBackendByName(u"networkmanager"))
                impl = std::make_unique<ReachabilityNetworkPath>();
            else
                impl = std::make_unique<PolledNetworkPath>();
        }
        impl->start(std::move(onUpdate));
    }
    void stop() override {
        if (impl) impl->stop();
    }

private:
    std::unique_ptr<NetworkPath> impl;
};

}  // namespace

std::unique_ptr<NetworkPath> makeSystemNetworkPath() { return std::make_unique<SystemNetworkPath>(); }

}  // namespace groovra
