/*
 * Copies a user's Discogs collection, and on request the wantlist, into a local database and
 * answers lookups from there. A sync claims the database's sync state, reads the lists page by
 * page, merges the items by release id in memory and hands them to a worker thread to store, so a
 * failed page leaves the stored copy untouched. Requests take their start slots from the database
 * object, which lets syncs, tracklist fetches and single GETs share one pace. Pauses, requests and
 * the store each suspend on a Wake listed in Shared; cancelling sets a flag and fires those Wakes,
 * and the resumed steps then end with CancelledError.
 */
#include "discogs/discogs_collection.h"
#include "discogs/release_tracklist.h"

#include "discogs/collection_db.h"
#include "discogs/collection_row.h"
#include "discogs/discogs_token.h"
#include "model/brand.h"
#include "net/api_client.h"
#include "support/text.h"

#include <QCoreApplication>
#include <atomic>
#include <coroutine>
#include <map>
#include <thread>

namespace groovra {

using collection::CollectionDb;
using collection::Row;

namespace {

constexpr qint64 kMaxCollectionBytes = 16 * 1024 * 1024;

// One suspended step of a sync that either its own event or a cancellation resumes,
// whichever comes first.
struct Wake {
    // Empty until the coroutine suspends, and emptied again before it is resumed, so one handle
    // cannot be resumed twice.
    std::coroutine_handle<> handle;
    bool done = false;
    Timer timer;
    // The first call wins and later ones do nothing. A call that comes before the coroutine has
    // suspended just sets done, and WakeAwaiter then skips the suspension.
    void fire() {
        if (done) return;
        done = true;
        timer.cancel();
        if (auto h = std::exchange(handle, {})) h.resume();
    }
};

// Holds a plain reference, so the awaiting coroutine must keep its shared_ptr to the Wake until it
// resumes.
struct WakeAwaiter {
    Wake& wake;
    bool await_ready() const noexcept { return wake.done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { wake.handle = h; }
    void await_resume() const noexcept {}
};

}  // namespace

// The state that running coroutines own together with the collection object, so they can finish
// after that object is gone.
struct LocalDiscogsCollection::Shared {
    explicit Shared(ServiceContext c) : context(c), apiContext(std::move(c)) {}

    ServiceContext context;
    std::shared_ptr<CollectionDb> db;
    // Has its own shared_ptr so the worker can read it without holding Shared. Nothing sets it
    // back to false, so a cancelled copy stays closed.
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
    // Weak, so a finished step frees its Wake; the dead entries are dropped when the next Wake is
    // made.
    std::vector<std::weak_ptr<Wake>> waits;  // main thread only
    std::thread worker;                       // the last store; main thread only
    ServiceContext apiContext;  // the context with the cancellable transport

    ~Shared() {
        // Destroying a std::thread that is still joinable ends the program. The worker owns the
        // database and the flag but not Shared, so this destructor cannot run on the worker and
        // join itself.
        if (worker.joinable()) worker.join();
    }

    bool isClosed() const { return closed->load(); }
    void check() const {
        if (isClosed()) throw CancelledError();
    }

    std::shared_ptr<Wake> newWake() {
        auto w = std::make_shared<Wake>();
        std::erase_if(waits, [](const std::weak_ptr<Wake>& x) { return x.expired(); });
        waits.push_back(w);
        return w;
    }

    // Resumes every suspended step at the next turn of the loop (never inside the caller).
    void wakeAll() {
        for (const auto& weak : waits)
            if (auto w = weak.lock())
                w->timer = context.scheduler->after(0, [weak] {
                    if (auto x = weak.lock()) x->fire();
                });
    }
};

namespace {

// Checks for cancellation on both sides of the wait, because a resumed step cannot tell whether
// the timer or wakeAll fired it.
QCoro::Task<> pauseFor(std::shared_ptr<LocalDiscogsCollection::Shared> s, double seconds) {
    s->check();
    if (seconds <= 0) co_return;
    auto w = s->newWake();
    std::weak_ptr<Wake> weak = w;
    w->timer = s->context.scheduler->after(seconds, [weak] {
        if (auto x = weak.lock()) x->fire();
    });
    co_await WakeAwaiter{*w};
    s->check();
}

// The next request slot of this copy: every request of the sync and of the tracklist
// fetch is spaced at least minInterval apart, in the order the slots were taken.
QCoro::Task<> waitTurn(std::shared_ptr<LocalDiscogsCollection::Shared> s, double minInterval) {
    s->check();
    const Instant now = s->context.clock->now();
    // The slot is reserved before the sleep, so a sync and a tracklist fetch that wait together do
    // not aim for the same moment.
    const Instant slot = s->db->reserveSlot(now, minInterval);
    if (slot > now) co_await pauseFor(s, slot - now);
}

// The transport's answer, or CancelledError as soon as the copy is shut down.
QCoro::Task<Net::Response> sendCancellable(std::shared_ptr<LocalDiscogsCollection::Shared> s, Net::Transport transport,
                                           Net::Request request) {
    s->check();
    auto w = s->newWake();
    // Shared with the detached task, which may still write its answer after a cancellation has
    // ended this coroutine.
    auto answer = std::make_shared<Net::Response>(Net::Response::failed(Net::Failure::cancelled));
    // The transport runs on its own because it cannot be interrupted here: after a cancellation it
    // goes on, finds the Wake expired and its answer is dropped.
    detached(
        [](Net::Transport t, Net::Request r, std::weak_ptr<Wake> weak,
           std::shared_ptr<Net::Response> out) -> QCoro::Task<> {
            *out = co_await t(std::move(r));
            if (auto x = weak.lock()) x->fire();
        }(std::move(transport), std::move(request), w, answer),
        s->context.log, QStringLiteral("A Discogs request"));
    co_await WakeAwaiter{*w};
    // An answer that arrived just before the cancellation is dropped as well, since the check
    // comes before the return.
    s->check();
    co_return *answer;
}

// Runs the store on a new thread and resumes on the main loop. It does not check the flag again
// afterwards, so a store that completed despite a late cancellation still counts as a success.
QCoro::Task<> storeOnWorker(std::shared_ptr<LocalDiscogsCollection::Shared> s, std::vector<Row> rows,
                            std::int64_t started) {
    s->check();
    auto w = s->newWake();
    auto failure = std::make_shared<std::exception_ptr>();
    // Assigning to a std::thread that is still joinable would end the program, so the previous
    // worker is joined first.
    if (s->worker.joinable()) s->worker.join();
    std::weak_ptr<Wake> weak = w;
    // Takes what it needs by value or shared_ptr, and the time is read before the thread starts,
    // so the worker does not touch Shared.
    s->worker = std::thread([db = s->db, closed = s->closed, rows = std::move(rows), started, failure, weak,
                             now = s->context.clock->now()] {
        try {
            db->store(rows, started, now, closed.get());
        } catch (...) {
            *failure = std::current_exception();
        }
        // Queued to the application object's thread, so the coroutine resumes there and not on the
        // worker.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (auto x = weak.lock()) x->fire();
            },
            Qt::QueuedConnection);
    });
    co_await WakeAwaiter{*w};
    // After a normal finish this is brief, as the worker has already posted its event. After a
    // cancellation it blocks until the store returns. Joining first also makes it sound to read
    // failure, which the worker writes. The collection's destructor may have joined already, hence
    // the test.
    if (s->worker.joinable()) s->worker.join();
    if (*failure) {
        // Translates the store's own cancellation type; other exceptions pass through unchanged.
        try {
            std::rethrow_exception(*failure);
        } catch (const collection::Cancelled&) {
            throw CancelledError();
        }
    }
}

// Copied when a sync, tracklist or get is called, so changing the collection's settings does not
// affect a call already running.
struct Pacing {
    double minInterval, lowBudgetPause, retryPause;
    int maxRetries;
};

// Sends one GET through the shared pacing and returns status and body, leaving most HTTP errors to
// the caller. Transport failures, a remaining 429 and a 200 without a JSON object are thrown here.
QCoro::Task<std::pair<int, json::Json>> paced(std::shared_ptr<LocalDiscogsCollection::Shared> s, QString path,
                                              QString token, Pacing pacing) {
    s->check();
    std::weak_ptr<LocalDiscogsCollection::Shared> weak = s;
    ApiClient::Options options;
    options.label = QStringLiteral("Discogs");
    options.retry = RetryPolicy{pacing.maxRetries, false, true, pacing.retryPause, 1, 120};
    options.pace = [weak, pacing](double backoff) -> QCoro::Task<> {
        auto self = weak.lock();
        if (!self) throw CancelledError();
        // The backoff is put on the database's slot state instead of being slept here, so other
        // requests of this copy are held back too.
        if (backoff > 0) self->db->holdUntil(self->context.clock->now() + backoff);
        co_await waitTurn(self, pacing.minInterval);
    };
    // Must live until send has finished: the pace function is a coroutine that reads weak and
    // pacing from its closure.
    const ApiClient client(s->apiContext, ServiceEndpoints::discogsAPI, std::move(options));
    const QUrl url = client.url(path);
    if (!url.isValid() || url == Net::unreachableAddress()) throw DiscogsSyncError::badResponse();
    Net::Request request;
    request.url = url;
    request.timeout = 60;
    request.idleTimeout = 20;
    request.maxBytes = kMaxCollectionBytes;
    request.setHeader(QStringLiteral("User-Agent"), QString::fromUtf8(Brand::userAgent));
    // Without a usable token the request goes out with no Authorization header.
    if (const auto t = normalizedDiscogsToken(token))
        request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Discogs token=") + *t);

    const Net::Response answer = co_await client.send(request);
    s->check();
    // Counted from the answer as well: a request that took long to arrive must not reach
    // Discogs less than the interval before the next one.
    s->db->holdUntil(s->context.clock->now() + pacing.minInterval);
    if (answer.status == 0) {
        if (answer.failure == Net::Failure::cancelled) throw CancelledError();
        if (answer.failure == Net::Failure::tooLarge) throw DiscogsSyncError::badResponse();
        throw DiscogsSyncError::offline();
    }
    if (answer.status == 429) throw DiscogsSyncError::rateLimited();
    if (const auto left = answer.header(QStringLiteral("X-Discogs-Ratelimit-Remaining"))) {
        // Wrapped as a JSON string because num reads a JSON value.
        const json::Json value = left->trimmed().toStdString();
        const auto n = collection::num(&value);
        // With 2 requests left and the default settings, the next start moves 10 s on; with 3
        // left, or no readable header, the normal interval stands.
        if (n && *n < 3) s->db->holdUntil(s->context.clock->now() + pacing.lowBudgetPause);
    }
    std::optional<json::Json> body = json::parse(answer.data);
    const bool isObject = body && body->is_object();
    if (answer.status == 200 && !isObject) throw DiscogsSyncError::badResponse();
    // An error page that is not JSON still gives its status with an empty object, so a 404 can
    // become "user not found" in runSync.
    co_return std::pair<int, json::Json>{answer.status, isObject ? std::move(*body) : json::Json::object()};
}

QCoro::Task<std::int64_t> runSync(std::shared_ptr<LocalDiscogsCollection::Shared> s, QString name, QString token,
                                  bool wantlist, std::function<void(std::int64_t, std::int64_t)> progress,
                                  Pacing pacing, std::int64_t started) {
    const QString encoded = text::percentEncode(name);
    const QString site = s->context.endpoints.base(ServiceEndpoints::discogsSite);
    // Keyed by release id, so several copies of a release, or one that is both owned and wanted,
    // become one row. The returned count is therefore of distinct releases and can be lower than
    // the progress count.
    std::map<std::int64_t, Row> rows;
    std::int64_t total = 0;
    std::int64_t done = 0;
    struct Kind {
        const char* path;
        const char* key;
        const char* noun;
        bool owned;
    };
    std::vector<Kind> kinds{{"collection/folders/0/releases", "releases", "collection", true}};
    if (wantlist) kinds.push_back({"wants", "wants", "wantlist", false});
    for (const Kind& kind : kinds) {
        for (std::int64_t page = 1;; ++page) {
            const QString path = QStringLiteral("/users/") + encoded + u'/' + QLatin1String(kind.path) +
                                 QStringLiteral("?per_page=100&page=") + QString::number(page);
            const auto [status, object] = co_await paced(s, path, token, pacing);
            if (status != 200) {
                if (status == 403) throw DiscogsSyncError::isPrivate(QLatin1String(kind.noun));
                if (status == 401) throw DiscogsSyncError::tokenRejected();
                if (status == 404) throw DiscogsSyncError::userNotFound(name);
                throw DiscogsSyncError::server(status);
            }
            const auto list = object.find(kind.key);
            if (list == object.end() || !list->is_array()) throw DiscogsSyncError::badResponse();
            // The page is checked as a whole before its first item is used.
            for (const json::Json& item : *list)
                if (!item.is_object()) throw DiscogsSyncError::badResponse();
            const auto pagination = object.find("pagination");
            const json::Json* pages = nullptr;
            const json::Json* items = nullptr;
            if (pagination != object.end() && pagination->is_object()) {
                if (auto p = pagination->find("pages"); p != pagination->end()) pages = &*p;
                if (auto i = pagination->find("items"); i != pagination->end()) items = &*i;
            }
            // Without a page count the list is taken as a single page: 1 < 2 ends the loop after
            // page 1.
            const std::int64_t pageCount = collection::num(pages).value_or(1);
            // Added once per list: 250 owned items give a total of 250, and 40 wants later raise
            // it to 290.
            if (page == 1) total += collection::num(items).value_or(std::int64_t(list->size()));
            for (const json::Json& item : *list) {
                std::optional<Row> row = Row::fromItem(item, site);
                if (!row) continue;
                // try_emplace keeps the row already there and does not move from the new one, so a
                // wantlist hit on an owned release just adds the wanted mark.
                auto [it, fresh] = rows.try_emplace(row->release.id, std::move(*row));
                (void)fresh;
                if (kind.owned)
                    it->second.owned = true;
                else
                    it->second.wanted = true;
            }
            done += std::int64_t(list->size());
            // The total is raised to done when more items arrive than were announced, so progress
            // cannot pass 100 percent.
            if (progress) progress(done, std::max(total, done));
            // With 3 pages the loop ends after page 3, as 3 < 4. An empty page ends it too,
            // whatever page count the answer claims.
            if (list->empty() || pageCount < page + 1) break;
        }
    }
    s->check();
    std::vector<Row> all;
    all.reserve(rows.size());
    for (auto& [id, row] : rows) all.push_back(std::move(row));
    const std::int64_t n = std::int64_t(all.size());
    co_await storeOnWorker(s, std::move(all), started);
    co_return n;
}

}  // namespace

LocalDiscogsCollection::LocalDiscogsCollection(const QString& file, ServiceContext context)
    : shared(std::make_shared<Shared>(std::move(context))) {
    shared->db = std::make_shared<CollectionDb>(file, shared->context.log);
    // Requests go through the cancellable sender; the client keeps only a weak link back.
    std::weak_ptr<Shared> weak = shared;
    // Copied from the plain context, so the wrapper below calls the real transport and not itself.
    Net::Transport plain = shared->context.transport;
    ServiceContext apiContext = shared->context;
    apiContext.transport = [weak, plain](Net::Request r) -> QCoro::Task<Net::Response> {
        auto self = weak.lock();
        if (!self) co_return Net::Response::failed(Net::Failure::cancelled);
        co_return co_await sendCancellable(self, plain, std::move(r));
    };
    shared->apiContext = std::move(apiContext);
}

// Coroutines still suspended are resumed on a later turn of the loop and own Shared themselves. A
// running store is waited for here, on the calling thread.
LocalDiscogsCollection::~LocalDiscogsCollection() {
    cancel();
    if (shared->worker.joinable()) shared->worker.join();
}

void LocalDiscogsCollection::cancel() {
    // Set before the wake-ups, because resumed steps end by reading this flag.
    shared->closed->store(true);
    shared->wakeAll();
}

std::int64_t LocalDiscogsCollection::count() const { return shared->db->stats().count; }
std::int64_t LocalDiscogsCollection::wantCount() const { return shared->db->stats().wants; }

DiscogsCollection::Stats LocalDiscogsCollection::stats() const {
    const CollectionDb::Stats s = shared->db->stats();
    return Stats{s.count, s.wants, s.last};
}

bool LocalDiscogsCollection::isSyncing() const { return shared->db->isSyncing(); }

std::vector<Release> LocalDiscogsCollection::search(const QString& query, int limit) const {
    return shared->db->search(query, limit, siteBase());
}

bool LocalDiscogsCollection::isWanted(std::int64_t releaseID) const { return shared->db->isWanted(releaseID); }

void LocalDiscogsCollection::clear() { shared->db->clear(); }

collection::CollectionDb& LocalDiscogsCollection::database() { return *shared->db; }

QString LocalDiscogsCollection::siteBase() const { return shared->context.endpoints.base(ServiceEndpoints::discogsSite); }

QCoro::Task<std::pair<int, json::Json>> LocalDiscogsCollection::get(QString path, QString token) {
    return paced(shared, std::move(path), std::move(token), Pacing{minInterval, lowBudgetPause, retryPause, maxRetries});
}

QCoro::Task<std::int64_t> LocalDiscogsCollection::sync(QString username, QString token, bool wantlist,
                                                       std::function<void(std::int64_t, std::int64_t)> progress) {
    // Checked before the task starts, so a busy or nameless call leaves a running sync alone.
    const QString name = username.trimmed();
    // Held in the coroutine frame, like the pacing below, so nothing after a suspension reads
    // members of a collection that may be gone.
    std::shared_ptr<Shared> s = shared;
    const Pacing pacing{minInterval, lowBudgetPause, retryPause, maxRetries};
    if (name.isEmpty()) throw DiscogsSyncError::noUsername();
    std::int64_t started = 0;
    // On success this also fills started, which goes along to the store with the rows.
    if (!s->db->beginSync(started)) throw DiscogsSyncError::busy();
    // Ends the sync on return and on an exception alike. It is created after beginSync has
    // succeeded, so a call refused as busy does not end the sync that is running.
    struct EndSync {
        std::shared_ptr<CollectionDb> db;
        ~EndSync() { db->endSync(); }
    } end{s->db};
    co_return co_await runSync(s, name, std::move(token), wantlist, std::move(progress), pacing, started);
}

QCoro::Task<std::vector<ReleaseTrack>> LocalDiscogsCollection::tracklist(std::int64_t releaseID, QString token) {
    std::shared_ptr<Shared> s = shared;
    const Pacing pacing{minInterval, lowBudgetPause, retryPause, maxRetries};
    // The fetcher goes through paced, so tracklist requests take their slots from the same
    // sequence as a running sync, and its copy of s keeps Shared alive.
    return collection::releaseTracklist(
        s->db, releaseID, [s, token, pacing](QString path) { return paced(s, std::move(path), token, pacing); },
        s->context.log);
}

}  // namespace groovra
