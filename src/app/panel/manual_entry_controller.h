#pragma once

#include "discogs/release.h"
#include "model/track.h"
#include "panel/panel_model.h"
#include "support/async.h"

#include <QObject>
#include <QString>
#include <optional>
#include <vector>

namespace groovra {

class Station;

// What manual entry asks of the Station.
class ManualEntryTarget {
public:
    virtual ~ManualEntryTarget() = default;
    virtual std::optional<qsizetype> pendingFix() const = 0;
    virtual bool discogsConfigured() const = 0;
    virtual QCoro::Task<std::vector<Release>> searchReleases(QString artist, QString title, int limit) = 0;
    // Enters a typed track (with its release, if any), or fixes row `fix` with it.
    virtual void manual(QString artist, QString title, std::optional<Release> release,
                        std::optional<qsizetype> fix, bool display) = 0;
    virtual void correct(qsizetype index, const Track& with, bool display) = 0;
    virtual void skipFix() = 0;
};

// The Station itself as that target; entries run as tasks whose failures reach its log.
class StationEntryTarget final : public ManualEntryTarget {
public:
    explicit StationEntryTarget(Station& station) : station(station) {}
    std::optional<qsizetype> pendingFix() const override;
    bool discogsConfigured() const override;
    QCoro::Task<std::vector<Release>> searchReleases(QString artist, QString title, int limit) override;
    void manual(QString artist, QString title, std::optional<Release> release, std::optional<qsizetype> fix,
                bool display) override;
    void correct(qsizetype index, const Track& with, bool display) override;
    void skipFix() override;

private:
    Station& station;
};

// The manual-entry section without its widgets: the two fields, the release search and the
// matches. A search finishes on this object only while it exists.
class ManualEntryController : public QObject {
    Q_OBJECT

public:
    enum class Mode { entry, searching, matches };

    explicit ManualEntryController(ManualEntryTarget& target, QObject* parent = nullptr);

    const ManualEntryState& state() const { return state_; }
    Mode mode() const;
    void setArtist(const QString& text);
    void setTitle(const QString& text);

    // "Display", or Return in the title field: a search first when Discogs is set up.
    void submit();
    // Enters the typed track with the release (or none) and empties the fields.
    void put(const std::optional<Release>& release);
    // "Cancel" on the matches: the fields keep their text.
    void cancel();
    // "Select" of a candidate for row `index`.
    void select(qsizetype index, const Track& candidate);
    // "Fix later".
    void fixLater();

    LogFn log = [](const QString&) {};

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> search(QString artist, QString title);

    ManualEntryTarget& target;
    ManualEntryState state_;
};

}  // namespace groovra
