#pragma once

// What every account double shares, over the account type it stands in for: a status line
// and a connection a test sets, and the sign-ins and sign-outs asked of it.

#include "net/account.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

namespace groovra::test {

// connect() gives `address`, or without one fails with the status line; disconnect() ends
// the connection and says so through onChange. `calls` holds "connect <redirect>" ("connect"
// for a device sign-in) and "disconnect".
template <class Base>
class AccountDouble : public Base {
public:
    QString statusText() const override { return status; }
    bool connected() const override { return connected_; }
    Result<QString> connect(const QString& redirect) override {
        note(redirect);
        if (address) return *address;
        return fail(status);
    }
    void disconnect() override {
        calls.push_back("disconnect");
        ++disconnects;
        connected_ = false;
        this->onChange();
    }

    QString status = QStringLiteral("Not connected.");
    bool connected_ = false;
    std::optional<QString> address;
    std::vector<std::string> calls;
    QStringList redirects;
    int disconnects = 0;

protected:
    // Records a sign-in asked for.
    void note(const QString& redirect) {
        calls.push_back(redirect.isEmpty() ? std::string("connect") : "connect " + redirect.toStdString());
        redirects << redirect;
    }
};

}  // namespace groovra::test
