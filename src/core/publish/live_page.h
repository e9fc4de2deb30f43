#pragma once

#include "model/live_settings.h"
#include "support/async.h"
#include "support/json.h"
#include "support/time.h"

#include <QString>
#include <functional>

namespace groovra {

// The public live tracklist page on the relay. The Station hands it the live settings and
// its closures, touches it after every change of the set and ticks it every half second.
class LivePage {
public:
    virtual ~LivePage() = default;

    LiveSettings settings;
    LogFn log = [](const QString&) {};
    std::function<Instant()> now;
    std::function<bool()> online = [] { return true; };
    std::function<json::Json()> snapshot = [] { return json::Json::object(); };
    std::function<void(const QString&)> onStatus = [](const QString&) {};

    // The status text shown on the control page.
    virtual QString status() const = 0;
    // Marks the page as changed when it is ready; sends nothing itself.
    virtual void touch() = 0;
    // Sends a pending push under the page's own timing rules.
    virtual void tick() = 0;
};

// Stands in until the relay client is built: never publishes anything.
class NullLivePage final : public LivePage {
public:
    QString status() const override { return QStringLiteral("Off"); }
    void touch() override {}
    void tick() override {}
};

}  // namespace groovra
