#pragma once

#include "model/secret_store.h"
#include "net/net.h"
#include "net/service_endpoints.h"
#include "support/async.h"
#include "support/clock.h"
#include "support/scheduler.h"

#include <memory>

namespace groovra {

class NetworkPath;

// What every client of an outside service is built with. The pointers must outlive the
// client; the defaults are the program's own.
struct ServiceContext {
    Net::Transport transport = Net::transport();
    Scheduler* scheduler = &QtScheduler::shared();
    const Clock* clock = &SystemClock::shared();
    std::shared_ptr<SecretStore> secrets = std::make_shared<MemorySecrets>();
    LogFn log = [](const QString&) {};
    NetworkPath* networkPath = nullptr;  // none: the path counts as usable
    ServiceEndpoints endpoints = ServiceEndpoints::shared();
};

}  // namespace groovra
