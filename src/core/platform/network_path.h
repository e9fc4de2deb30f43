#pragma once

#include <QNetworkInformation>
#include <QObject>
#include <functional>
#include <memory>

namespace groovra {

class SerialQueue;

// Watches whether the network path is usable. Updates reach `onUpdate` on the main thread.
class NetworkPath {
public:
    using UpdateFn = std::function<void(bool usable)>;
    virtual ~NetworkPath() = default;
    // Starts watching; the first update tells the present state and may come at once.
    virtual void start(UpdateFn onUpdate) = 0;
    // No update is delivered after it returns.
    virtual void stop() = 0;
};

// Whether a reachability reading means a usable path: a route beyond the local link, or a
// backend that cannot tell (which must not pause recognition).
bool reachabilityUsable(QNetworkInformation::Reachability reachability);

// Whether the machine's interfaces offer a path: one that is up and running, not loopback,
// with an address that is neither loopback nor link-local.
bool interfacesUsable();

// Whether the routing tables (the texts of /proc/net/route and /proc/net/ipv6_route) hold a
// default route that is up, off the loopback: what a network with a way out has.
bool defaultRouteIn(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes);
// The same for this machine, or interfacesUsable() where the tables cannot be read.
bool defaultRouteUsable();

// Reads a probe every `intervalSeconds` on its own queue ("groovra.net") and reports the
// first reading and every change on the main thread.
class PolledNetworkPath final : public NetworkPath {
public:
    using Probe = std::function<bool()>;
    explicit PolledNetworkPath(Probe probe = defaultRouteUsable, double intervalSeconds = 2.0);
    ~PolledNetworkPath() override;
    void start(UpdateFn onUpdate) override;
    void stop() override;

private:
    struct Poll;
    Probe probe;
    double interval;
    std::unique_ptr<SerialQueue> queue;
    std::shared_ptr<Poll> poll;          // touched on the queue only
    std::unique_ptr<QObject> receiver;   // on the main thread; its death drops updates in flight
};

// Follows QNetworkInformation's reachability; only for a backend that has loaded.
class ReachabilityNetworkPath final : public NetworkPath {
public:
    void start(UpdateFn onUpdate) override;
    void stop() override;

private:
    std::unique_ptr<QObject> receiver;
};

// The machine's path monitor: QNetworkInformation when its NetworkManager backend loads at
// start, else a poll of the default route. Create and start it on the main thread.
std::unique_ptr<NetworkPath> makeSystemNetworkPath();

}  // namespace groovra
