#pragma once

#include "net/account.h"
#include "support/async.h"
#include "support/json.h"
#include "support/lifeline.h"
#include "support/result.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace groovra {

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

// A playlist the service made: where it is ("" when the service gives no link) and, when
// adding its tracks stopped part-way, why, with how many tracks the service had confirmed.
// It exists either way: making it again would make a second one of the same name.
struct MadePlaylist {
    QString link;
    QString stopped;          // "" when every track went in
    qsizetype confirmed = 0;  // with `stopped`: the tracks the service said it took

    static MadePlaylist whole(QString link) { return MadePlaylist{std::move(link), {}, 0}; }
    static MadePlaylist partly(QString link, qsizetype confirmed, QString why) {
        return MadePlaylist{std::move(link), std::move(why), confirmed};
    }
    bool operator==(const MadePlaylist&) const = default;
};

// A streaming service on which a set can become a playlist.
class StreamingService {
public:
    virtual ~StreamingService() = default;

    virtual QString kind() const = 0;   // "apple", "tidal", "spotify", "ytplaylist"
    virtual QString label() const = 0;  // as shown to the user
    // Usable now, or the sentence that says what to do first.
    virtual QCoro::Task<Done> ready() = 0;
    // Never throw: a failure comes back beside the hits.
    virtual QCoro::Task<LookupResult> byISRC(QString isrc) = 0;
    virtual QCoro::Task<LookupResult> search(QString artist, QString title) = 0;
    // The new playlist, also one that did not take every track; or why none was made: the
    // failure's sentence is the service's own, the caller names the service.
    virtual QCoro::Task<Result<MadePlaylist>> create(QString name, QString description, QStringList ids) = 0;

    // Expires with the service: how a task that outlives it can tell.
    Lifeline::Guard lifetime() const { return life.guard(); }
    // The service for a task that holds it across an await.
    Watched<StreamingService> watched() { return Watched<StreamingService>(*this, life); }

private:
    Lifeline life;
};

// A streaming service signed in through the user's browser with a loopback redirect to our
// server: TIDAL with the program's own client id, Spotify and YouTube with the user's own
// registered app.
class AppSignInService : public StreamingService, public Account {
public:
    QString label() const override = 0;
    bool connected() const override { return false; }
    // The client id: the build's for TIDAL, the settings' for Spotify and YouTube.
    QString clientID;
    // "Not connected.", "Connected as <login>.", "Connected." or the current note.
    QString statusText() const override { return QStringLiteral("Not connected."); }
    std::optional<SignInRegistry::Redirect> redirect() const override { return SignInRegistry::Redirect::loopbackIP; }
    // The browser sign-in address, or the reason there is none (also left in the note).
    Result<QString> connect(const QString& /*redirect*/) override { return fail(statusText()); }
    void disconnect() override {}
};

}  // namespace groovra
