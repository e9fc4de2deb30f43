/*
 * Carries Unix signals out of the handler through a static socket pair: onSignal writes to one
 * end, and a notifier on the other emits raised from the event loop.
 */
#include "shell/signal_watch.h"

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace groovra {

namespace {
int fds[2] = {-1, -1};

void onSignal(int signal) {
    // The signal number itself is the message: SIGTERM, 15, arrives as raised(15).
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(fds[0], &byte, 1);
}
}  // namespace

SignalWatch::SignalWatch(std::initializer_list<int> signals, QObject* parent) : QObject(parent) {
    // Without the pair no handler is installed, so the signals keep their former action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (::read(fds[1], &byte, 1) == 1) Q_EMIT raised(int(byte));
    });
    // Installed last, so the descriptors are ready before onSignal can run.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : signals) ::sigaction(s, &action, nullptr);
}

SignalWatch::~SignalWatch() {
    delete notifier;
    notifier = nullptr;
}

}  // namespace groovra
