#pragma once

#include "model/controller_context.h"
#include "model/set_log.h"
#include "publish/live_page.h"
#include "publish/outcome.h"
#include "support/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace groovra {

// Finished sets on the relay's archive: the saved sets with their archive state, each set's
// address part (its slug), publishing and removing a set, and a published set's QR code.
// Sets are named by their folder under the sets root. The record of a publication lives in
// the set's tracklist.json (and in the set log for the set it holds). Main thread only.
class SetArchive {
public:
    SetArchive(ControllerContext context, LivePage& live) : context(std::move(context)), live(live) {}
    SetArchive(const SetArchive&) = delete;
    SetArchive& operator=(const SetArchive&) = delete;

    // Set by the Station: the set log, to keep the record of the set it holds.
    std::function<SetLog&()> setlog;

    // A handle of at least 3 characters and an https relay; the live page itself may be off.
    bool ready() const;
    // The folder of a saved set: a plain name under the sets root holding a tracklist.json.
    std::optional<QString> setDir(const QString& id) const;

    // Lower-cased, every character but "a"-"z" and "0"-"9" a "-", runs of "-" as one, at
    // most 60 characters, no "-" at either end.
    static QString tidy(const QString& text);
    // The address part of a set: show and episode, the show and the set's date, the
    // episode alone, or the folder name.
    static QString slug(const QString& show, const QString& episode, const QString& folder);

    // A set's start for people ("3 May 2024, 21:30", local time) from the set file's form
    // with fractional seconds; any other text as it stands.
    static QString whenText(const QString& started);

    // The saved sets, newest folder name first; `limit` counts the names looked at.
    json::Json savedSets(int limit) const;
    // A published set's QR code as PNG.
    std::optional<QByteArray> qr(const QString& id) const;
    QCoro::Task<PublishOutcome> publish(QString id, QString show, QString episode, QString title, QString recording);
    QCoro::Task<OkMessage> unpublish(QString id);

    static constexpr int trackLimit = 400;

private:
    struct Ready;
    std::optional<Ready> check(const QString& id, const QString& show, const QString& episode, const QString& title,
                               const QString& recording, QString* refusal) const;
    // Whether the record went into the set's tracklist.json.
    bool keep(const QString& dir, const std::optional<ArchiveInfo>& info);
    QString root() const;

    ControllerContext context;
    LivePage& live;
    std::set<QString> underWay;  // ids being published or removed
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace groovra
