#pragma once

#include "support/async.h"
#include "support/json.h"
#include "support/lifeline.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace groovra {

// support/result.h; kept out of this header, whose includers have their own `fail`.
template <class T>
class Result;

// One candidate track on a streaming service.
struct StreamHit {
    QString id;
    QString artist;
    QString title;
    bool exact = false;  // the service vouches that this is the searched record
    bool operator==(const StreamHit&) const = default;

    // The page sees the three texts; `exact` stays inside.
    static auto jsonFields() {
        using json::field;
        return std::tuple{field("id", &StreamHit::id), field("artist", &StreamHit::artist),
                          field("title", &StreamHit::title)};
    }
};

// What one look-up found: the hits in the service's order (none when it has no such track),
// or why the service could not be asked, in a sentence for the user.
using LookupResult = Result<std::vector<StreamHit>>;

// A streaming service on which a set can become a playlist.
class StreamingService {
public:
    virtual ~StreamingService() = default;

    virtual QString kind() const = 0;   // "apple", "tidal", "spotify", "ytplaylist"
    virtual QString label() const = 0;  // as shown to the user
    // "" when usable now, else the sentence that says what to do first.
    virtual QCoro::Task<QString> ready() = 0;
    // Never throw: a failure comes back beside the hits.
    virtual QCoro::Task<LookupResult> byISRC(QString isrc) = 0;
    virtual QCoro::Task<LookupResult> search(QString artist, QString title) = 0;
    // A link to the new playlist ("" when none); throws Error with the sentence to show.
    virtual QCoro::Task<QString> create(QString name, QString description, QStringList ids) = 0;

    // Ends with the service, for tasks that hold it across an await.
    Lifeline lifeline;
};

// A service signed in through the user's browser with a loopback redirect to our server.
class BrowserSignIn {
public:
    virtual ~BrowserSignIn() = default;
    std::function<void()> onChange = [] {};
    // Completes a browser sign-in with the callback's code and state and the redirect
    // address that started it; true when the service is signed in.
    virtual QCoro::Task<bool> finish(QString code, QString state, QString redirect) = 0;
};

// TIDAL: its own sign-in.
class TidalService : public StreamingService, public BrowserSignIn {
public:
    QString kind() const override { return QStringLiteral("tidal"); }
    QString label() const override { return QStringLiteral("TIDAL"); }
    LogFn log = [](const QString&) {};
    virtual std::optional<QString> connectURL(const QString& redirect) = 0;
    virtual QString statusText() const = 0;
    virtual bool connected() const { return false; }
    virtual void disconnect() = 0;
};

// Spotify and YouTube: signed in with the user's own registered app.
class AppSignInService : public StreamingService, public BrowserSignIn {
public:
    QString clientID;
    LogFn log = [](const QString&) {};
    // A client id is set (trimmed).
    virtual bool configured() const = 0;
    // "Not connected.", "Connected as <login>.", "Connected." or the current note.
    virtual QString statusText() const { return QStringLiteral("Not connected."); }
    virtual bool connected() const { return false; }
    // The browser sign-in address, or none with the reason left in the note.
    virtual std::optional<QString> connectURL(const QString& /*redirect*/) { return std::nullopt; }
    virtual void disconnect() {}
    // An app that has a client secret (Google) keeps it in the secret store; others have none.
    virtual QString clientSecret() const { return {}; }
    virtual void setClientSecret(const QString& /*value*/) {}
};

}  // namespace groovra
