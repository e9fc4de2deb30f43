#pragma once

#include "model/controller_context.h"
#include "publish/export_result.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace groovra {

// The online playlist-transfer site that takes the Spotify file export as its source: its
// steps name it, and so does the Settings window.
inline constexpr char kTransfer[] = "https://www.tunemymusic.com/transfer";

// The set's tracklist exports and the playlist import files: the running set, or the last
// one after it ended, becomes texts, files, a Serato crate and tracklist cards, each
// answered with what was written and what the DJ does next. Main thread only.
class Exports {
public:
    // What the exports read beyond the controller context; the Station fills these in.
    struct Hooks {
        std::function<bool()> youtubeConfigured = [] { return false; };
        std::function<bool()> spotifyConfigured = [] { return false; };
        // The Serato library folder the Serato reader resolves when the settings name none.
        std::function<QString()> seratoLibrary = [] { return QString(); };
        // The overlay logo file, when one is set.
        std::function<std::optional<QString>()> logo = [] { return std::nullopt; };
        std::function<QString()> webDir = [] { return QString(); };
        std::function<bool()> darkTheme = [] { return false; };
        // Saves the set log; the names of the files it wrote.
        std::function<QStringList()> saveSet = [] { return QStringList(); };
    };

    explicit Exports(ControllerContext context) : context(std::move(context)) {}
    virtual ~Exports() = default;

    Hooks hooks;

    static const QStringList& kinds();
    // The export kinds the control page offers.
    virtual QStringList buttons() const;
    // The streaming services on which a playlist can be made.
    QStringList playlistKinds() const;
    // The show name (or "Groovra"), ", " and the set's date.
    QString playlistName() const;

    virtual ExportResult run(const QString& kind);
    // The playlist import file for a streaming service ("Apple Music", ...).
    virtual ExportResult playlistFile(const QString& service);

    ExportResult exportCrate(const QString& dir);
    ExportResult exportCards(const QString& dir);

protected:
    ControllerContext context;

private:
    Instant setDate() const;
};

}  // namespace groovra
