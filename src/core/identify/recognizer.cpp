/*
 * Feeds live audio to a streaming recognition session and matches whole files in a separate
 * one-shot path. A live chunk is stamped with its arrival time by feed(), then process() on the
 * queue spots pauses, converts the rate and passes the frames on with their stream position.
 * Matches return on service threads through the shared Link, go to the queue to be dated against
 * streamStart, then to the main thread. The file path shares none of that state: it works on its
 * own worker thread and reports through a FileOutcome.
 */
#include "identify/recognizer.h"

#include "identify/resampler.h"
#include "support/text.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace groovra {

namespace {

constexpr double kMaxPause = 3600;    // the stream never jumps further than an hour
constexpr double kRunGap = 2;         // a longer pause ends a continuous run
// Slack on top of the computed output count, which is rounded down and ignores what the converter
// carries over from earlier chunks.
constexpr std::size_t kExtraFrames = 256;
constexpr std::size_t kMaxAlternatives = 4;

QString urlText(const QUrl& url) { return url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded); }

// A non-negative count of frames from a double, clamped to [0, limit]; NaN counts as 0.
std::int64_t framesWithin(double value, std::int64_t limit) {
    // Written as a negated comparison so that NaN fails it too.
    if (!(value > 0)) return 0;
    // Must come before the cast: converting a double beyond the 64-bit range is undefined.
    // Infinity ends here as well.
    if (value >= double(limit)) return limit;
    return std::int64_t(value);
}

// Both members empty means that nothing matched or there was nothing to read. An error is carried
// as a value and becomes an exception only in matchFile().
struct FileOutcome {
    std::optional<Track> track;
    std::optional<RecognitionError> error;
};

// A null file makes libsndfile report the last failed open. For an open file this must run before
// the handle is closed.
RecognitionError fileError(const char* what, SNDFILE* file, const QString& path) {
    RecognitionError e;
    e.domain = QStringLiteral("libsndfile");
    e.code = sf_error(file);
    e.description = QStringLiteral("%1 (%2).").arg(QString::fromUtf8(what), QString::fromUtf8(sf_strerror(file)));
    e.details = QStringLiteral("path: %1").arg(path);
    return e;
}

FileOutcome matchFileNow(RecognitionService& service, const QString& path, double seconds, double skip) {
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) return {std::nullopt, fileError("Couldn't open the audio file", nullptr, path)};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(file, sf_close);

    const int channels = info.channels;
    const auto window = Recognizer::fileWindow(double(info.samplerate), info.frames, seconds, skip);
    // Rules out a zero channel count before it sizes the block and divides the scale.
    if (window.frames == 0 || channels < 1 || info.samplerate <= 0) return {};
    if (sf_seek(file, window.start, SEEK_SET) < 0) return {std::nullopt, fileError("Couldn't read the audio file", file, path)};

    // Read in blocks and mixed down on the way: a whole interleaved copy of the window would
    // cost more in fresh pages than the reading itself.
    constexpr sf_count_t kBlockFrames = 4096;
    std::vector<float> block(std::size_t(kBlockFrames) * std::size_t(channels));
    std::vector<float> mono;
    mono.reserve(std::size_t(window.frames));
    const float scale = 1.0f / float(channels);
    sf_count_t got = 0;
    while (got < window.frames) {
        const sf_count_t n = sf_readf_float(file, block.data(), std::min(kBlockFrames, window.frames - got));
        // A short file ends the loop here. Without this a read of 0 frames would repeat forever.
        if (n <= 0) break;
        for (sf_count_t k = 0; k < n; ++k) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) sum += block[std::size_t(k) * std::size_t(channels) + std::size_t(c)];
            // The average, not the sum, keeps the mix within the input's range: 0.5 and 0.25 give
            // 0.375.
            mono.push_back(sum * scale);
        }
        got += n;
    }
    // A short read without an error is accepted, and the frames that did arrive are still matched.
    if (got < window.frames && sf_error(file) != SF_ERR_NO_ERROR)
        return {std::nullopt, fileError("Couldn't read the audio file", file, path)};
    if (got <= 0) return {};

    std::optional<MatchResult> direct;
    // The service gets the first try at the file's own rate. An absent result leads to conversion
    // below, while an empty match is an answer and stands.
    if (info.samplerate != int(kRecognitionRate)) direct = service.matchAtRate(mono, double(info.samplerate));
    if (!direct && info.samplerate != int(kRecognitionRate)) {
        auto converted = Resampler::convert(mono, double(info.samplerate), kRecognitionRate);
        if (!converted) {
            RecognitionError e;
            e.domain = QStringLiteral("groovra.recognizer");
            e.code = 1;
            e.description = QStringLiteral("Couldn't convert the audio to 48 kHz.");
            e.details = QStringLiteral("path: %1, rate: %2").arg(path, QString::number(info.samplerate));
            return {std::nullopt, e};
        }
        mono = std::move(*converted);
    }

    MatchResult result = direct ? std::move(*direct) : service.match(mono);
    if (!result.items.empty()) return {Recognizer::track(result.items.front()), std::nullopt};
    return {std::nullopt, result.error};
}

}  // namespace

// The bridge from service threads to the recognizer: cleared when the recognizer goes, so
// a late result finds nobody instead of a dangling object.
struct Recognizer::Link {
    // Guards owner, and is held by the callbacks while they post, so the destructor cannot get
    // past clearing owner in the middle of a post.
    std::mutex lock;
    Recognizer* owner = nullptr;
};

Recognizer::Recognizer(std::shared_ptr<RecognitionService> service, const Clock& clock)
    : service(std::move(service)), clock(clock), mainContext(std::make_unique<QObject>()),
      link(std::make_shared<Link>()), queue_(std::make_unique<SerialQueue>(QStringLiteral("groovra.shazam"))),
      streamStart(clock.now()) {
    link->owner = this;
    queue_->post([this] { startSession(); });
}

Recognizer::~Recognizer() {
    {
        std::lock_guard guard(link->lock);
        link->owner = nullptr;
    }
    // With owner cleared no callback can post any more. This waits for the work already queued,
    // which uses raw pointers to this object, and releases the session and converter where
    // process() uses them.
    queue_->sync([this] {
        session.reset();
        converter.reset();
    });
    queue_.reset();
}

void Recognizer::startSession() {
    SessionCallbacks callbacks;
    // Captures the link rather than this, because the service may call after the recognizer is
    // gone.
    callbacks.onMatch = [l = link](std::vector<MatchedItem> items) {
        if (items.empty()) return;
        Track first = track(items.front());
        std::vector<Track> alternatives;
        // Starts at 1 since the first item is the match itself: of six items, one is the match,
        // four are alternatives and the last is dropped.
        for (std::size_t i = 1; i < items.size() && alternatives.size() < kMaxAlternatives; ++i)
            alternatives.push_back(track(items[i]));
        std::lock_guard guard(l->lock);
        Recognizer* r = l->owner;
        if (!r) return;
        // Taken before the hop, so a busy queue does not date the match later.
        const Instant now = r->clock.now();
        // streamStart belongs to the queue: date the match there.
        r->queue_->post([r, now, first = std::move(first), alternatives = std::move(alternatives)] {
            double listen = r->listenSeconds.load();
            if (!std::isfinite(listen)) listen = 0;
            // Never earlier than the current run: a match at 100 s with 10 s of listening dates to
            // 90 s, but to 95 s if the run began then.
            const Instant heardAt = std::max(now - listen, r->streamStart);
            postToMain(r->mainContext.get(), [r, heardAt, first = std::move(first), alternatives = std::move(alternatives)] {
                if (r->onMatch) r->onMatch(first, heardAt, alternatives);
            });
        });
    };
    // A miss has no date to work out, so it skips the queue.
    callbacks.onMiss = [l = link](std::optional<RecognitionError> error) {
        std::lock_guard guard(l->lock);
        Recognizer* r = l->owner;
        if (!r) return;
        postToMain(r->mainContext.get(), [r, error = std::move(error)] {
            if (r->onMiss) r->onMiss(error);
        });
    };
    session.reset();
    session = service->startSession(std::move(callbacks));
}

void Recognizer::feed(std::vector<float> samples, double rate) {
    // Arrival times are taken here, so a busy queue does not stretch the gaps.
    const Instant wallNow = clock.now();
    // Gaps are measured on the monotonic clock, so adjusting the wall clock cannot fake a pause.
    const MonoTime monoNow = clock.monoNow();
    queue_->post([this, samples = std::move(samples), rate, wallNow, monoNow]() mutable {
        process(std::move(samples), rate, wallNow, monoNow);
    });
}

// Chunks queued earlier still go to the old session. Clearing lastFeed makes the next chunk open a
// new run with position left at 0.
void Recognizer::reset() {
    queue_->post([this] {
        startSession();
        position = 0;
        lastFeed.reset();
    });
}

void Recognizer::process(std::vector<float> samples, double rate, Instant wallNow, MonoTime monoNow) {
    const std::size_t n = samples.size();
    if (n == 0 || !(rate > 0) || !std::isfinite(rate)) return;

    const double gap = lastFeed ? monoNow - *lastFeed : INFINITY;
    // A first chunk has an infinite gap and so always starts a run. A 10 s gap moves position on
    // by 480,000 frames, and a two-hour gap by the one-hour cap of 172,800,000.
    if (gap > kRunGap) {
        // The chunk arrives once its last sample is captured, so the run began one chunk length
        // earlier.
        streamStart = wallNow - double(n) / rate;
        // The session's stream time keeps pace with the clock across a pause.
        if (lastFeed) position += std::int64_t(std::min(gap, kMaxPause) * kRecognitionRate);
        converter.reset();  // no filter state bridges a pause
    }
    lastFeed = monoNow;
    if (!session) return;

    if (rate == kRecognitionRate) {
        session->feed(samples, position);
        position += std::int64_t(n);
        return;
    }
    // A rate change within a run swaps the converter but leaves position alone, so the stream
    // stays continuous.
    if (!converter || rate != inRate) {
        converter = Resampler::create(rate, kRecognitionRate);
        inRate = rate;
        if (!converter) return;
        ++convertersBuilt;
    }
    const auto capacity = outputCapacity(n, rate);
    if (!capacity) return;
    if (out.size() < *capacity) out.resize(*capacity);
    const long produced = converter->process(samples, std::span<float>(out.data(), *capacity));
    // A short first chunk may yield nothing yet, as the filter needs input ahead of each output.
    // Its samples wait in the converter, and position counts only frames handed to the session.
    if (produced <= 0) return;
    session->feed(std::span<const float>(out.data(), std::size_t(produced)), position);
    position += produced;
}

std::optional<std::size_t> Recognizer::outputCapacity(std::size_t frames, double rate) {
    if (!(rate > 0) || !std::isfinite(rate)) return std::nullopt;
    const double converted = double(frames) * kRecognitionRate / rate;
    // Beyond a few hours of audio in one chunk something is wrong upstream.
    if (!(converted >= 0 && converted < 1e9)) return std::nullopt;
    // For example, 4410 frames at 44,100 Hz become 4800, plus 256 makes 5056.
    return std::size_t(converted) + kExtraFrames;
}

Recognizer::StreamState Recognizer::streamState() {
    StreamState s;
    queue_->sync([&] {
        s.position = position;
        s.idle = !lastFeed;
        s.streamStart = streamStart;
        s.inRate = inRate;
        s.hasConverter = converter != nullptr;
        s.convertersBuilt = convertersBuilt;
    });
    return s;
}

Track Recognizer::track(const MatchedItem& item) {
    Track t(text::trimHorizontal(item.artist), text::trimHorizontal(item.title));
    t.key = item.id;
    t.art = urlText(item.artworkURL);
    t.shazamURL = urlText(item.webURL);
    t.appleMusicURL = urlText(item.appleMusicURL);
    t.isrc = item.isrc;
    t.genres = item.genres;
    return t;
}

Recognizer::FileWindow Recognizer::fileWindow(double rate, std::int64_t length, double seconds, double skip) {
    if (length <= 0 || !(rate > 0)) return {};
    const std::int64_t offset = framesWithin(rate * skip, length);
    const std::int64_t window = framesWithin(rate * seconds, length);
    // A 12 s window at 25 s into a 30 s file starts at 18 s instead. A file shorter than the
    // window is read whole from 0.
    const std::int64_t start = std::max<std::int64_t>(0, std::min(offset, length - window));
    return {start, std::min(window, length - start)};
}

QCoro::Task<std::optional<Track>> Recognizer::matchFile(std::shared_ptr<RecognitionService> service, QString path,
                                                         double seconds, double skip) {
    // Reading, converting and matching block: they run on a worker thread. The future is
    // named because GCC 12 destroys a lambda temporary inside co_await twice.
    auto work = QtConcurrent::run([service, path, seconds, skip] { return matchFileNow(*service, path, seconds, skip); });
    const FileOutcome outcome = co_await work;
    if (outcome.error) throw RecognitionFailure(*outcome.error);
    co_return outcome.track;
}

}  // namespace groovra
