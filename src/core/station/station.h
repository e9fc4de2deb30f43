#pragma once

#include "identify/audio_capture.h"
#include "identify/correction_store.h"
#include "identify/input_device.h"
#include "identify/recognizer.h"
#include "identify/serato_source.h"
#include "model/app_settings.h"
#include "model/controller_context.h"
#include "model/event_bus.h"
#include "model/play_history.h"
#include "model/secret_store.h"
#include "model/set_log.h"
#include "model/settings_store.h"
#include "model/track.h"
#include "platform/audio_backend.h"
#include "platform/microphone_permission.h"
#include "platform/midi_backend.h"
#include "platform/network_path.h"
#include "platform/recognition_service.h"
#include "server/http_request.h"
#include "server/http_response.h"
#include "server/midi_input.h"
#include "server/obs_link.h"
#include "server/web_server.h"
#include "station/command_registry.h"
#include "station/station_accounts.h"
#include "station/station_view.h"
#include "support/json.h"
#include "support/result.h"
#include "support/scheduler.h"
#include "support/time.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace groovra {

class RouteTable;
// The outside services stay out of this header: a window that includes it is not rebuilt
// when a service changes. Whoever reaches a service includes station/station_services.h.
struct StationServices;
struct Release;
struct OkMessage;
struct SavedContacts;

class Station;

// The corrections of the set's rows and the review of a set: what the panel, the control
// page and the commands change rows with.
class SetReview {
public:
    // Marks a row (the newest without one) wrong and offers candidates for it.
    void incorrect(std::optional<qsizetype> index);
    void unflag(qsizetype index);
    void skipFix();
    void correct(qsizetype index, const Track& with, bool display);
    void applySuggestion();
    void dismissSuggestion();
    void edit(qsizetype index, const QString& artist, const QString& title, std::optional<double> offset);
    void add(const QString& artist, const QString& title, double offset);
    void move(qsizetype index, qsizetype by);
    // How many rows went.
    qsizetype merge();
    void done(bool on);
    // Whether a review time lies within the set: from its start to its end (now, while it
    // runs), or to its last row when that lies later.
    bool withinSet(double offset) const;
    // "90", "12:04", "1:02:33" as seconds; nothing for text that does not read.
    static std::optional<double> seconds(const QString& text);

private:
    friend class Station;
    explicit SetReview(Station& station) : station(station) {}
    Station& station;
};

// The DJs' logos and the look preview's background picture, kept in the support folder.
class StationImages {
public:
    // The logo file of DJ `dj` (2, else DJ 1) while the settings name one the import wrote.
    std::optional<QString> logo(int dj = 1) const;
    // Copies the image in under the fixed name (an SVG cleaned on the way in).
    Done importLogo(const QString& path, int dj);
    void removeLogo(int dj);
    // The names the logo import writes for DJ `dj` (2, else DJ 1): "logo." or "logo-dj2."
    // followed by png, jpg or svg. Any other name in the settings is no logo.
    static bool isLogoName(const QString& name, int dj);

    QString previewBackground() const;
    // Copies an image over the preview background.
    Done setPreviewBackground(const QString& imagePath);
    void clearPreviewBackground();

private:
    friend class Station;
    explicit StationImages(Station& station) : station(station) {}
    Station& station;
};

// The live page's sign-ups, its QR code on the overlay and the sample shout-out.
class LivePageOperations {
public:
    // Reads the sign-ups and writes them to a contacts file in the sets folder.
    QCoro::Task<SavedContacts> downloadContacts();
    // Deletes the sign-ups on the relay; the sentence saying it did.
    QCoro::Task<Result<QString>> removeContactsFromRelay();
    // The sample welcome on the overlay.
    void testShout();
    // Shows or hides the QR code on the overlay and sends the configuration.
    void setQRVisible(bool visible);

private:
    friend class Station;
    explicit LivePageOperations(Station& station) : station(station) {}
    Station& station;
};

// The one central object: owns every service, holds all state the windows and pages show,
// runs the match flow, the sets and the timers, and answers the web server. Lives on the
// main thread; everything here is called there.
//
// Published fields are read through their getters and change only through publish(), which
// counts the assignment and schedules one coalesced changed() for the burst; the input level
// has its own levelChanged() signal.
class Station : public QObject {
    Q_OBJECT

public:
    // Builds every service and loads the settings; starts nothing. The secret store given
    // wins; without one it is the in-memory store when GROOVRA_HOME is set, else the keyring.
    explicit Station(std::shared_ptr<SettingsStore> store, std::shared_ptr<SecretStore> secrets = nullptr);
    Station(std::shared_ptr<SettingsStore> store, std::shared_ptr<SecretStore> secrets, StationServices services);
    ~Station() override;
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // --- Lifecycle ----------------------------------------------------------------------
    void start();
    void shutdown();
    // One line "yyyy-MM-dd HH:mm:ss  message" appended to app.log; never fails visibly.
    void log(const QString& message);
    // A sink that writes to log() while the Station exists, for services and tasks.
    LogFn logger() const;
    // The same for what is set up before start(): its lines follow the starting line.
    LogFn earlyLogger() const;


    // --- Platform hooks (set by the shell before start) ---------------------------------
    std::function<void(const QString& url)> openURL = [](const QString&) {};
    std::function<void(const QString& folder)> openFolder = [](const QString&) {};
    std::function<bool()> darkTheme = [] { return false; };
    // The station clock: every time stamp of the match flow, sets, lamp and repeat note.
    std::function<Instant()> now;
    bool audioEnabled = true;
    // Not empty: phoneURL() carries it in place of the control key, for pictures that are shared.
    QString phoneKeyPlaceholder;
    // This computer's address on its network, none without one: the host of phoneURL().
    std::function<std::optional<QString>()> networkAddress = [] { return lanIP(); };

    // --- Services -----------------------------------------------------------------------
    SettingsStore& store() { return *store_; }
    SetLog& setlog() { return *setlog_; }
    WebServer& server() { return *server_; }
    AudioCapture& capture() { return *capture_; }
    Recognizer& recognizer() { return *recognizer_; }
    OBSLink& obs() { return *obs_; }
    EventBus& bus() { return bus_; }
    CorrectionStore& corrections() { return *corrections_; }
    SecretStore& secrets() { return *secrets_; }
    MidiInput& midi() { return *midi_; }
    const PlayHistory& history() const { return history_; }
    // The outside services and the feature controllers.
    StationServices& services() { return *services_; }
    const StationServices& services() const { return *services_; }

    // --- Operations the windows, pages and commands call, by concern ----------------------
    SetReview& review() { return review_; }
    StationImages& images() { return images_; }
    const StationImages& images() const { return images_; }
    LivePageOperations& livePage() { return livePage_; }

    // --- Published state ----------------------------------------------------------------
    const std::optional<Track>& lastManual() const { return lastManual_; }
    bool qrVisible() const { return qrVisible_; }
    bool collectionSyncing() const { return collectionSyncing_; }
    const QString& collectionStatus() const { return collectionStatus_; }
    const AppSettings& settings() const { return settings_; }
    const QString& status() const { return status_; }
    bool listening() const { return listening_; }
    float level() const { return level_; }
    const std::optional<Track>& current() const { return current_; }
    const QList<Track>& tracks() const { return tracks_; }
    bool setActive() const { return setActive_; }
    quint16 port() const { return port_; }
    const QString& portNote() const { return portNote_; }
    const QString& obsStatus() const { return obsStatus_; }
    bool online() const { return online_; }
    const std::vector<InputDevice>& devices() const { return devices_; }
    bool micAllowed() const { return micAllowed_; }
    const QString& deviceLabel() const { return deviceLabel_; }
    const QString& seratoStatus() const { return seratoStatus_; }
    const std::optional<qsizetype>& pendingFix() const { return pendingFix_; }
    const QList<Track>& candidates() const { return candidates_; }
    const std::optional<Track>& suggestion() const { return suggestion_; }
    const std::optional<Instant>& onScreenUntil() const { return onScreenUntil_; }
    int activeDJ() const { return activeDJ_; }
    const QString& repeatText() const { return repeatText_; }

    // How many assignments of published fields there have been.
    quint64 revision() const { return revision_; }

    // Every change of the settings goes through here: compared with the settings in force,
    // saved at once when it differs, then applied. One made while another is being applied
    // waits for its turn.
    void setSettings(AppSettings next);
    // The same for an edit of the settings: it runs on the settings in force at its turn, so
    // edits queued behind each other all take effect.
    void changeSettings(std::function<void(AppSettings&)> edit);

    // --- Derived values -----------------------------------------------------------------
    std::optional<QString> setFolder() const;
    QString tracklistText() const;
    QString chaptersText() const;

    // --- Sets, manual entry and overlay messages ------------------------------------------
    void show(const Track& track);
    void hide();
    void showAgain();
    void test();
    void togglePause();
    void startSet(std::optional<Instant> t0, const QString& reason);
    void endSet(const QString& reason);
    void remove(qsizetype index);
    void edit(qsizetype index, const QString& artist, const QString& title);
    // Cover lookup first (when the entry has none), then a new track or the fix of a row.
    QCoro::Task<> manual(QString artist, QString title, std::optional<Release> release,
                         std::optional<qsizetype> fix, bool display);

    // --- Match flow ---------------------------------------------------------------------
    void handleMatch(Track track, Instant heardAt, std::vector<Track> others);
    void handleMiss(const std::optional<RecognitionError>& error);
    void handleSerato(const Track& track, Instant at);
    void configureSerato();
    // True when the track was logged.
    bool accept(Track track, Instant heardAt, bool manual);
    // After a resume: the newest row is the current track and every row counts for the
    // repeat window from the time it was played.
    void primeFromSet();

    // --- Audio supervision and status ----------------------------------------------------
    void startAudio();
    void updateGate();
    void onTick();
    void refreshStatus();
    void devicesChanged();
    void setOnline(bool online);
    void requestMic(std::function<void(bool)> completion);
    QString lamp() const;
    QString inputLine() const;

    // --- State feed ---------------------------------------------------------------------
    json::Json stateJSON();
    // What the windows and the control page show, read now.
    StationView view() const;

    // --- Command table ------------------------------------------------------------------
    static const std::vector<StationCommand>& actions();
    bool perform(const QString& id);

    // --- Integrations ---------------------------------------------------------------------
    void startIntegrations();
    void applyIntegrations(const std::optional<AppSettings>& old);
    void integrationsTick();
    void syncCollection();
    json::Json collectionSearch(const QString& query);
    void pushConfig();

    // --- Accounts ---------------------------------------------------------------------------
    // Sign-in, sign-out and settings of the chat accounts and streaming services, by name.
    StationAccounts accounts() { return StationAccounts(*this); }

    // --- Server wiring, links and sign-in callbacks -----------------------------------------
    void startServer();
    QString overlayURL() const;
    QString phoneURL() const;
    QString localControlURL() const;
    void resetToken();
    bool redirectOK() const;
    void authCallback(const QString& service, const HTTPRequest& request, WebServer::Reply reply);
    static QString jsonString(const json::Json& value);

    // --- Control API ----------------------------------------------------------------------
    void handle(const HTTPRequest& request, WebServer::Reply reply);
    bool hasToken(const HTTPRequest& request) const;
    // POST /api/action with the key.
    HTTPResponse action(const HTTPRequest& request);

    // --- What the windows ask of the services (station_requests.cpp) -----------------------
    // Looks for Serato where the settings in force say.
    SeratoInstall detectSerato();
    // The Discogs token check: the user name the token belongs to, or why it could not be checked.
    QCoro::Task<Result<QString>> verifyDiscogs();
    QCoro::Task<std::vector<Release>> searchReleases(QString artist, QString title, int limit);
    // The command the next MIDI trigger binds to; nullopt stops learning.
    void learnMidi(const std::optional<QString>& command);
    // The MIDI input ports there are now.
    QStringList midiPorts();
    // The MIDI system this computer lacks ("ALSA sequencer"), empty when it has one.
    QString midiMissingSystem();
    // Adds the overlay as a browser source in the connected OBS.
    void addOverlayToOBS(OBSLink::Completion done);

    // --- Overlay configuration ------------------------------------------------------------
    json::Json overlayConfig() const;

    // --- Back-to-back DJs -----------------------------------------------------------------
    QString playingDJ() const;
    void switchDJ(std::optional<int> dj);

    // --- Serato playlist import ----------------------------------------------------------
    QCoro::Task<OkMessage> importSeratoPlaylist(QString url);

    // --- Play history and repeat note -------------------------------------------------------
    void reloadHistory();
    QString repeatNote(const Track& track);
    void neverWarn();


Q_SIGNALS:
    // Once per burst of published assignments, at the next turn of the event loop.
    void changed();
    // The input level (dBFS), on change only.
    void levelChanged(float level);

private:
    friend class SetReview;
    friend class StationImages;
    friend class LivePageOperations;
    SetReview review_{*this};
    StationImages images_{*this};
    LivePageOperations livePage_{*this};

    json::Json liveSnapshot();

    // Logs once per settings change a logo setting that names a file the logo import did not write.
    void noteForeignLogos(const AppSettings* old, const LogFn& log) const;
    friend struct StationTestAccess;

    // A published assignment: counts it and schedules the coalesced changed().
    template <class T, class V>
    void publish(T& field, V&& value) {
        ++revision_;
        field = std::forward<V>(value);
        scheduleChanged();
    }
    void scheduleChanged();
    // Every account as the windows show it.
    QList<AccountView> accountViews() const;
    // Points the exports at what they read of the station.
    void wireExports();
    void wireChatEngine();
    void wireOBS();
    // What the feature controllers get: the settings, the set log, the bus, `log`, the
    // scheduler and the station clock.
    ControllerContext controllerContext(LogFn log);
    // The row played before the current track (the chat engine's "last").
    std::optional<Track> previousTrack() const;
    // The tracks and active flag from the set log.
    void republishSet();
    // The state message to the "control" clients.
    void sendState();
    // A new control client gets the state at once.
    void controlOpened(const std::shared_ptr<WSClient>& client);
    // The control clients still open, after dropping those that closed.
    bool controlClientsOpen();
    // A message to every WebSocket client.
    void sendAll(const json::Json& message);
    void apply(const AppSettings& old);
    void feed(std::vector<float> samples, double rate, float level);
    void followUp(Track match, QString key);
    json::Json showMessage(const Track& track) const;
    // A newly connected overlay: the configuration, and the card while it is on screen.
    void greetOverlay(WSClient& client) const;
    const Clock& systemClock() const;
    // After a change of the set's rows: the live page, the published rows, the control pages.
    void refresh();
    // Ends fixing mode, follows the newest row, then refresh().
    void afterReview();

    // Services.
    std::unique_ptr<StationServices> services_;
    Scheduler* scheduler_ = nullptr;
    AudioBackend* audio_ = nullptr;
    MicrophonePermission* microphone_ = nullptr;
    std::shared_ptr<SettingsStore> store_;
    std::unique_ptr<WebServer> server_;
    std::unique_ptr<AudioCapture> capture_;
    std::unique_ptr<Recognizer> recognizer_;
    std::unique_ptr<OBSLink> obs_;
    EventBus bus_;
    std::unique_ptr<MidiInput> midi_;
    std::shared_ptr<SecretStore> secrets_;
    std::unique_ptr<RouteTable> routes;  // made at the first request
    std::unique_ptr<Clock> stationClock;  // reads `now`, for the set log and corrections
    std::unique_ptr<CorrectionStore> corrections_;
    std::unique_ptr<SetLog> setlog_;
    PlayHistory history_;

    // Published.
    std::optional<Track> lastManual_;
    bool qrVisible_ = true;
    bool collectionSyncing_ = false;
    QString collectionStatus_;
    AppSettings settings_;
    QString status_ = QStringLiteral("starting");
    bool listening_ = true;
    float level_ = -120.0f;
    std::optional<Track> current_;
    QList<Track> tracks_;
    bool setActive_ = false;
    quint16 port_ = 0;
    QString portNote_;
    QString obsStatus_ = QStringLiteral("Off");
    bool online_ = true;
    bool pathHeard = false;  // the network path's first report, at start, has come
    std::vector<InputDevice> devices_;
    bool micAllowed_ = false;
    QString deviceLabel_;
    QString seratoStatus_;
    std::optional<qsizetype> pendingFix_;
    QList<Track> candidates_;
    std::optional<Track> suggestion_;
    std::optional<Instant> onScreenUntil_;
    int activeDJ_ = 1;
    QString repeatText_;
    quint64 revision_ = 0;
    bool changePending = false;

    // Not published.
    bool logOpen = false;     // the starting line is written
    QStringList earlyLines;   // lines of the loading before it
    IndexingProgress indexing;  // the recognition catalogue's, while it is being built
    std::optional<json::Json> onScreen;  // the "show" message of the card on screen
    Instant lastCollectionTry = Instant::distantPast();
    std::set<QString> blocked;
    std::vector<Track> alternates;
    Instant lastSerato = Instant::distantPast();
    std::optional<Track> seratoCurrent;
    std::map<QString, Instant> recent;
    Instant lastHandled = Instant::distantPast();
    QString recogStatus = QStringLiteral("listening");
    QString deviceProblem;
    Timer timer;
    qint64 tick = 0;
    MonoTime lastRestart = MonoTime::distantPast();
    bool monitoring = false;
    std::unique_ptr<QObject> deviceListener;  // the device-list subscription lives while it does
    Timer obsDebounce;
    std::deque<std::function<void(AppSettings&)>> settingsQueue;  // assignments waiting for their turn
    bool applyingSettings = false;
    std::mutex gateLock;
    struct Gate {
        bool open = false;
        float silence = -50.0f;
        bool quiet = false;
    } gate;
    QString logFile;
    qint64 missErrors = 0;
    qint64 missStreak = 0;
    bool missDetailLogged = false;
    Instant missLogged = Instant::distantPast();
    bool stopped = false;

    // The state feed: who is listening, and what they were all sent last.
    std::vector<std::weak_ptr<WSClient>> controlClients;
    std::optional<StationView> sentView;
    QString sentText;
    MonoTime sentAt = MonoTime::distantPast();
};

}  // namespace groovra
