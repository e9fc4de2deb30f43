/*
 * Decodes audio files through libsndfile and turns them into what the index stores, namely
 * landmarks, a loudness profile and an id made from the samples. It also reads tags, short mono
 * windows and a cheap signature of the raw bytes. The functions that decode share openSnd, which
 * opens one file at a time and returns an owning handle. In fingerprintFile, blocks go through the
 * hash, the mixdown to mono, the resampler and the peak extractor, and only the collected peaks
 * become landmarks. The resampler must be flushed before the extractor, because its tail still
 * holds audio to analyse.
 */
#include "identify/fingerprint/audio_file.h"

#include "identify/fingerprint/analysis.h"
#include "support/regular_file.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

// libsndfile makes its MP3 decoders with mpg123_new and leaves them chatty: every damaged
// frame would print a note on the terminal (and into --match-file output). This definition
// comes first in the lookup, makes the real decoder and sets it quiet.
extern "C" mpg123_handle* mpg123_new(const char* decoder, int* error) {
    // RTLD_NEXT finds the definition after this one in lookup order; calling mpg123_new by name
    // here would only recurse. The static locals make each lookup happen once.
    static const auto make = reinterpret_cast<decltype(&mpg123_new)>(dlsym(RTLD_NEXT, "mpg123_new"));
    static const auto param = reinterpret_cast<decltype(&mpg123_param2)>(dlsym(RTLD_NEXT, "mpg123_param2"));
    if (!make) {
        if (error) *error = MPG123_ERR;
        return nullptr;
    }
    mpg123_handle* h = make(decoder, error);
    // A missing mpg123_param2 is tolerated, since the decoder works without it. MPG123_ADD_FLAGS
    // adds to the flags already set instead of replacing them.
    if (h && param) param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    return h;
}

namespace groovra {

namespace {

struct SndCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndHandle = std::unique_ptr<SNDFILE, SndCloser>;

// Why the last sf_open failed. A decoder that gives up inside libsndfile is reported as a
// file that "does not exist or is not a regular file"; the open's log has the real reason.
QString openFailure() {
    // A null handle asks for the state of the last open, which is process-wide, so the caller must
    // still hold the lock it opened under.
    const int code = sf_error(nullptr);
    QString reason = QString::fromUtf8(sf_strerror(nullptr));
    if (code >= SF_ERR_UNRECOGNISED_FORMAT && code <= SF_ERR_UNSUPPORTED_ENCODING) return reason;
    // Zero-filled and read one byte short, so the text is terminated even when the log fills the
    // buffer.
    char log[4096] = {};
    sf_command(nullptr, SFC_GET_LOG_INFO, log, sizeof log - 1);
    const QStringList lines = QString::fromUtf8(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Searched from the end for the last line that says something, passing over blanks and dashed
    // rules. "Error : bad header" comes back as "bad header".
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        QString line = it->trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('-'))) continue;
        if (line.startsWith(QStringLiteral("Error :"))) line = line.mid(7).trimmed();
        return line;
    }
    return reason;
}

SndHandle openSnd(const QString& path, SF_INFO& info, QString* error) {
    std::memset(&info, 0, sizeof info);
    // The reason a file could not be opened is kept in one place for the whole process:
    // opening files one at a time keeps it the reason for this file.
    // A FIFO or a device in the folder would hold the open for ever; libsndfile gets the path
    // itself (its name helps it tell some formats apart) once it is seen to be a file.
    if (RegularFile check = RegularFile::open(path); !check) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, check.error());
        return {};
    }
    static std::mutex opening;
    // Held across sf_open and openFailure together, so that another thread's open cannot replace
    // the reason in between.
    std::unique_lock lock(opening);
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, openFailure());
        return {};
    }
    lock.unlock();
    // Callers divide by both values, so neither may be zero. No SndHandle owns the file yet, hence
    // the explicit close.
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(f);
        if (error) *error = QStringLiteral("cannot read %1: no audio").arg(path);
        return {};
    }
    return SndHandle(f);
}

QString tagText(SNDFILE* f, int which) {
    const char* s = sf_get_string(f, which);
    return s ? QString::fromUtf8(s).trimmed() : QString();
}

// Four interleaved 64-bit lanes of multiply-xor hashing over the sample bits.
class ContentHash {
public:
    void add(const float* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            uint32_t w;
            std::memcpy(&w, &data[i], 4);
            // The lane follows the running count, not the place in the block, so the digest is the
            // same however the samples are cut up. The sixth sample (count 5) goes to lane 1.
            uint64_t& lane = lanes[count++ & 3];
            lane = (lane ^ w) * 0x100000001B3ull;
            // Multiplication carries only upwards; the shift brings high bits back down to affect
            // the next round.
            lane ^= lane >> 29;
        }
    }
    QString hex() const {
        uint64_t h = 0xcbf29ce484222325ull ^ count;
        for (uint64_t l : lanes) {
            h ^= l + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
            h *= 0xff51afd7ed558ccdull;
            h ^= h >> 33;
        }
        return QStringLiteral("%1").arg(h, 16, 16, QLatin1Char('0'));
    }

private:
    uint64_t lanes[4] = {0x84222325cbf29ce4ull, 0x1b873593cc9e2d51ull, 0xe6546b64a5a5a5a5ull, 0x0123456789abcdefull};
    uint64_t count = 0;
};

}  // namespace

AudioTags tagsFromFileName(const QString& path) {
    AudioTags t;
    const QString base = QFileInfo(path).completeBaseName();
    // The first separator wins: "A - B - C.mp3" gives artist "A" and title "B - C". A name that
    // begins with the separator has no artist and is all title.
    const qsizetype dash = base.indexOf(QStringLiteral(" - "));
    if (dash > 0) {
        t.artist = base.left(dash).trimmed();
        t.title = base.mid(dash + 3).trimmed();
    } else {
        t.title = base.trimmed();
    }
    return t;
}

AudioTags readAudioTags(const QString& path) {
    AudioTags fromName = tagsFromFileName(path);
    SF_INFO info;
    SndHandle f = openSnd(path, info, nullptr);
    // An unreadable file is no error here: the caller still gets what the name offers.
    if (!f) return fromName;
    AudioTags t;
    t.artist = tagText(f.get(), SF_STR_ARTIST);
    t.title = tagText(f.get(), SF_STR_TITLE);
    t.tagged = !t.artist.isEmpty() || !t.title.isEmpty();
    if (!t.tagged) return fromName;
    // A file tagged with only one of the two borrows the other from its name.
    if (t.artist.isEmpty()) t.artist = fromName.artist;
    if (t.title.isEmpty()) t.title = fromName.title;
    return t;
}

FileFingerprint fingerprintFile(const QString& path, const std::atomic<bool>* cancel) {
    FileFingerprint out;
    SF_INFO info;
    SndHandle f = openSnd(path, info, &out.error);
    if (!f) return out;
    const int ch = info.channels;
    AnalysisResampler resampler(info.samplerate);
    PeakExtractor extractor;
    ContentHash hash;
    constexpr sf_count_t kBlock = 16384;
    std::vector<float> block(size_t(kBlock * ch));
    std::vector<float> mono(kBlock);
    std::vector<float> analysis;
    std::vector<SpectralPeak> peaks;
    sf_count_t total = 0;
    for (;;) {
        // Checked once a block, about a third of a second of audio at 48 kHz. Relaxed order is
        // enough because the flag guards no other data.
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            out.error = QStringLiteral("cancelled");
            return out;
        }
        const sf_count_t got = sf_readf_float(f.get(), block.data(), kBlock);
        if (got <= 0) break;
        // Taken before the mixdown and the resampling, so the id covers every channel at the
        // file's own rate.
        hash.add(block.data(), size_t(got * ch));
        if (ch == 1) {
            std::copy(block.begin(), block.begin() + got, mono.begin());
        } else {
            // The mean, not the sum, keeps levels relative to full scale whatever the channel
            // count; the peak floor depends on that.
            const float scale = 1.0f / float(ch);
            for (sf_count_t i = 0; i < got; ++i) {
                float s = 0;
                for (int c = 0; c < ch; ++c) s += block[size_t(i * ch + c)];
                mono[size_t(i)] = s * scale;
            }
        }
        // push appends, so the last block's output must go first; peaks is left to grow over the
        // whole file.
        analysis.clear();
        if (!resampler.push(mono.data(), size_t(got), analysis)) {
            out.error = QStringLiteral("cannot convert %1 from %2 Hz").arg(path, QString::number(info.samplerate));
            return out;
        }
        extractor.push(analysis.data(), analysis.size(), peaks);
        total += got;
    }
    // A read returns zero at the end and on a decoding error alike, so only this check tells a
    // complete file from a broken one.
    if (sf_error(f.get()) != SF_ERR_NO_ERROR) {
        out.error = QStringLiteral("cannot decode %1: %2").arg(path, QString::fromUtf8(sf_strerror(f.get())));
        return out;
    }
    if (total == 0) {
        out.error = QStringLiteral("%1 holds no audio").arg(path);
        return out;
    }
    analysis.clear();
    resampler.finish(analysis);
    extractor.push(analysis.data(), analysis.size(), peaks);
    extractor.finish(peaks);
    // Read after finish(), which adds the last, partial row.
    out.levels = extractor.profile();
    std::vector<Landmark> lms;
    makeLandmarks(peaks, 1.0, lms);
    out.landmarks.reserve(lms.size());
    // Hash in the high half, frame in the low, so sorting the numbers groups equal hashes in time
    // order. Hash 0x12 at frame 300 becomes 0x000000120000012C.
    for (const Landmark& lm : lms) out.landmarks.push_back(uint64_t(lm.hash) << 32 | uint64_t(std::llround(lm.frame)));
    out.id = hash.hex();
    out.seconds = double(total) / info.samplerate;
    out.ok = true;
    return out;
}

bool readAudioWindow(const QString& path, double startSeconds, double seconds, std::vector<float>& mono, double& rate,
                     QString* error) {
    mono.clear();
    SF_INFO info;
    SndHandle f = openSnd(path, info, error);
    if (!f) return false;
    rate = info.samplerate;
    const sf_count_t want = sf_count_t(std::max(0.0, seconds) * info.samplerate);
    // A window running past the end slides back to fit: 10 s from 195 s in a 200 s file starts at
    // 190 s. In a 6 s file the start goes negative, is raised to zero below, and the whole file is
    // read.
    sf_count_t start = std::min(sf_count_t(std::max(0.0, startSeconds) * info.samplerate), info.frames - want);
    start = std::max<sf_count_t>(0, start);
    if (start > 0 && sf_seek(f.get(), start, SEEK_SET) < 0) {
        if (error) *error = QStringLiteral("cannot seek in %1").arg(path);
        return false;
    }
    const sf_count_t count = std::min(want, info.frames - start);
    std::vector<float> block(size_t(std::max<sf_count_t>(count, 0) * info.channels));
    const sf_count_t got = count > 0 ? sf_readf_float(f.get(), block.data(), count) : 0;
    if (got < 0 || sf_error(f.get()) != SF_ERR_NO_ERROR) {
        if (error) *error = QStringLiteral("cannot decode %1: %2").arg(path, QString::fromUtf8(sf_strerror(f.get())));
        return false;
    }
    // Sized by what was decoded, which may be less than the header promised. An empty window still
    // counts as success.
    mono.resize(size_t(got));
    for (sf_count_t i = 0; i < got; ++i) {
        float s = 0;
        for (int c = 0; c < info.channels; ++c) s += block[size_t(i * info.channels + c)];
        mono[size_t(i)] = s / float(info.channels);
    }
    return true;
}

quint64 quickFileSignature(const QString& path) {
    RegularFile opened = RegularFile::open(path);
    if (!opened) return 0;
    QFile file;
    // QFile takes over the handle already checked and closes it, so the path is not looked up a
    // second time.
    if (!file.open(opened.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return 0;
    const qint64 size = file.size();
    constexpr qint64 kPart = 64 * 1024;
    QByteArray bytes = file.read(kPart);
    // A 300 KiB file gives its start, middle and end, a 150 KiB one its start and end. The size
    // seeds the hash as well.
    if (size > 3 * kPart && file.seek(size / 2)) bytes += file.read(kPart);
    if (size > 2 * kPart && file.seek(size - kPart)) bytes += file.read(kPart);
    uint64_t h = 0xcbf29ce484222325ull ^ uint64_t(size);
    for (char c : bytes) h = (h ^ uint8_t(c)) * 0x100000001B3ull;
    // Zero is kept for files that could not be opened.
    return h ? h : 1;
}

}  // namespace groovra
