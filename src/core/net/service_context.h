#pragma once

#include "model/secret_store.h"
#include "net/net.h"
#include "net/service_endpoints.h"
#include "support/async.h"
#include "support/clock.h"
#include "support/scheduler.h"

#include <memory>
#include <stdexcept>

namespace groovra {

class NetworkPath;

// What every client of an outside service is built with. The secret store is the one the
// tokens live in, so it has no default: a client built without the program's would forget
// its sign-in at every restart. The pointers must outlive the client; the other defaults
// are the program's own.
struct ServiceContext {
    explicit ServiceContext(std::shared_ptr<SecretStore> secretStore) : secrets(std::move(secretStore)) {
        if (!secrets) throw std::invalid_argument("ServiceContext needs a secret store");
    }

    Net::Transport transport = Net::transport();
    Scheduler* scheduler = &QtScheduler::shared();
    const Clock* clock = &SystemClock::shared();
    std::shared_ptr<SecretStore> secrets;
    LogFn log = [](const QString&) {};
    NetworkPath* networkPath = nullptr;  // none: the path counts as usable
    ServiceEndpoints endpoints = ServiceEndpoints::shared();
};

}  // namespace groovra
