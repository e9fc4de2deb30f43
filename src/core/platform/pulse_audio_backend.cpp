/*
 * Captures audio through the PulseAudio client library's threaded main loop: one context follows
 * the server and its source list, and an opened input is a record stream on that context. The loop
 * thread gathers the sources, replaces the published list and, when the devices differ, queues a
 * notification for the main thread. Samples pass from the stream's read callback to the caller's
 * SerialQueue and are delivered there. Other threads take the loop lock before touching this
 * shared state, and a wait gives the lock up while it sleeps. An input uses the backend's loop in
 * its destructor, so it must go before the backend does.
 */
#include "platform/pulse_audio_backend.h"

#include "model/brand.h"
#include "support/serial_queue.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace groovra {

namespace {

constexpr pa_usec_t kRetryUsec = 500'000;
// Bounds the constructor's wait for a first outcome; the connection attempt itself goes on after
// it.
constexpr pa_usec_t kFirstAnswerUsec = 2'000'000;
constexpr pa_usec_t kFragmentUsec = 50'000;
constexpr pa_usec_t kOpenUsec = 2'000'000;  // a server that hangs must not hold the caller

// Holds the loop lock for a scope. It is for threads other than the loop's own: callbacks already
// run with the lock held, and the library forbids locking from there.
class Locked {
public:
    explicit Locked(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
    ~Locked() { pa_threaded_mainloop_unlock(loop); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* loop;
};

// The loop's timers take an absolute wall-clock time, so the delay is added to now. The caller
// owns the event and frees it, even once it has fired. Call with the loop locked or from one of
// its callbacks.
pa_time_event* after(pa_mainloop_api* api, pa_usec_t usec, pa_time_event_cb_t cb, void* userdata) {
    timeval tv{};
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, usec);
    return api->time_new(api, &tv, cb, userdata);
}

// The library's own text for the rest, which is English words and may be translated.
QString reasonFor(int error) {
    switch (error) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_BADSTATE:
        return QStringLiteral("the sound server is not running");
    case PA_ERR_NOENTITY:
        return QStringLiteral("the sound server no longer has this device");
    case PA_ERR_ACCESS:
        return QStringLiteral("the sound server refused access");
    case PA_ERR_TIMEOUT:
        return QStringLiteral("the sound server did not answer in time");
    default:
        break;
    }
    QString text = QString::fromUtf8(pa_strerror(error));
    // Lowers the first letter so the text can follow other words: "Invalid argument" becomes
    // "invalid argument". A capital in second place marks an abbreviation, which stays as it is.
    if (text.size() > 1 && text[1].isLower()) text[0] = text[0].toLower();
    return text;
}

// A listed device with its channel map, which open() hands to the stream so that channels keep the
// source's own layout.
struct Source {
    AudioBackend::Device device;
    pa_channel_map map;
};

// Hands deliveries to the capture queue until the input is destroyed.
struct Delivery {
    // Held through the whole call of `deliver`, which is how close() can wait for it. A delivery
    // must therefore not destroy its own input.
    std::mutex lock;
    AudioBackend::DeliverFn deliver;  // empty once closed

    void run(const std::vector<float>& samples, int channels) {
        std::lock_guard guard(lock);
        if (!deliver) return;
        // Interleaved samples, so 960 of them in 2 channels make 480 frames. The buffer points
        // into the posted vector and is good only during the call.
        const AudioBuffer buffer{channels, samples.size() / std::size_t(channels), samples.data()};
        deliver(std::span<const AudioBuffer>(&buffer, 1));
    }
    void close() {
        std::lock_guard guard(lock);
        deliver = nullptr;
    }
};

class PulseInput final : public AudioInput {
public:
    PulseInput(pa_threaded_mainloop* loop, SerialQueue& queue, AudioBackend::DeliverFn deliver, int channels)
        : loop(loop), queue(queue), delivery(std::make_shared<Delivery>()), channels(channels) {
        delivery->deliver = std::move(deliver);
    }

    ~PulseInput() override {
        {
            Locked locked(loop);
            if (stream) {
                // Callbacks go first, so the disconnect below cannot call back into an object that
                // is being destroyed. Only a stream still being created or ready is disconnected;
                // one that has failed just loses its reference.
                pa_stream_set_read_callback(stream, nullptr, nullptr);
                pa_stream_set_state_callback(stream, nullptr, nullptr);
                if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
                pa_stream_unref(stream);
            }
        }
        // Waits for a delivery that is running on the queue; later ones find it closed.
        delivery->close();
    }

    // With the loop locked. Returns 0 or the library's error code.
    int connect(pa_context* context, const QString& id, const pa_sample_spec& format, const pa_channel_map& map) {
        stream = pa_stream_new(context, Brand::displayName, &format, &map);
        if (!stream) return pa_context_errno(context);
        // The callback only wakes the wait below, which reads the state for itself.
        pa_stream_set_state_callback(
            stream, [](pa_stream*, void* self) { pa_threaded_mainloop_signal(static_cast<PulseInput*>(self)->loop, 0); },
            this);
        pa_stream_set_read_callback(
            stream, [](pa_stream*, std::size_t, void* self) { static_cast<PulseInput*>(self)->read(); }, this);
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);  // the server's defaults, but for the fragment
        // With 48000 Hz, 2 channels and 4-byte floats, 50 ms is 19200 bytes.
        attr.fragsize = std::uint32_t(pa_usec_to_bytes(kFragmentUsec, &format));
        // ADJUST_LATENCY lets the server tune the source's latency to that fragment size.
        // DONT_MOVE keeps the stream on the chosen device, so the server cannot switch it to
        // another one unasked.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, id.toUtf8().constData(), &attr, flags) < 0) return pa_context_errno(context);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        // The library's wait has no time limit, so a timer sets `late` and wakes it.
        pa_time_event* deadline = after(api, kOpenUsec, [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
            auto* input = static_cast<PulseInput*>(self);
            input->late = true;
            pa_threaded_mainloop_signal(input->loop, 0);
        }, this);
        // The wait releases the lock while it sleeps and can be woken by signals meant for others,
        // so each round reads the state again.
        pa_stream_state_t state;
        while ((state = pa_stream_get_state(stream)) == PA_STREAM_CREATING && !late) pa_threaded_mainloop_wait(loop);
        // Freed before any return, since its callback points at this input, which the caller may
        // destroy on failure.
        api->time_free(deadline);
        if (state == PA_STREAM_CREATING) return PA_ERR_TIMEOUT;
        if (state != PA_STREAM_READY) return pa_context_errno(context);
        return 0;
    }

private:
    // On the loop thread: takes what the server has, whole frames only, and posts it.
    void read() {
        std::vector<float> samples;
        const std::size_t frameBytes = sizeof(float) * std::size_t(channels);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            // Zero bytes means the buffer is empty, and then there is nothing to drop.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
            if (data) {  // null: a hole in the stream, dropped
                // With 2 channels a frame is 8 bytes, so 20 bytes give 16 and the last 4 are left
                // out. Channels thus stay aligned from one fragment to the next.
                const std::size_t whole = bytes / frameBytes * frameBytes;
                const std::size_t at = samples.size();
                samples.resize(at + whole / sizeof(float));
                std::memcpy(samples.data() + at, data, whole);
            }
            // Needed for a hole too: without it the next peek would return the same fragment.
            pa_stream_drop(stream);
        }
        if (samples.empty()) return;
        // The task owns the samples and a share of the Delivery and never touches the input, so it
        // may still run after the input is gone.
        queue.post([delivery = delivery, samples = std::move(samples), channels = channels] {
            delivery->run(samples, channels);
        });
    }

    pa_threaded_mainloop* loop;
    // Borrowed: it must outlive the input, whose read callback posts to it.
    SerialQueue& queue;
    std::shared_ptr<Delivery> delivery;
    int channels;
    pa_stream* stream = nullptr;
    bool late = false;  // the open took too long
};

}  // namespace

// Everything but the listeners is touched only with the loop locked (its own thread
// always holds the lock while it runs callbacks).
struct PulseAudioBackend::Impl {
    QByteArray server;
    pa_threaded_mainloop* loop = nullptr;
    pa_mainloop_api* api = nullptr;
    pa_context* context = nullptr;
    pa_time_event* retry = nullptr;
    bool answered = false;        // the first connection attempt has an outcome
    std::vector<Source> sources;  // the list as last read
    std::vector<Source> reading;   // the list being read: real inputs
    std::vector<Source> monitors;  // and the monitors of outputs, listed after them
    QObject* notifier = nullptr;  // on the main thread
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> listeners;  // main thread only

    // The pointer leads into `sources`, which publish() replaces, so it holds only until the lock
    // is released, a wait included.
    const Source* find(const QString& id) const {
        for (const Source& s : sources)
            if (s.device.id == id) return &s;
        return nullptr;
    }

    // Each attempt takes a new context, because one that has failed or ended cannot be connected
    // again.
    void connect() {
        dropContext();
        context = pa_context_new(api, Brand::displayName);
        if (!context) return failed();
        pa_context_set_state_callback(
            context, [](pa_context* c, void* self) { static_cast<Impl*>(self)->onState(c); }, this);
        // The subscription covers sources alone, so whatever the event says, the whole list is
        // read again.
        pa_context_set_subscribe_callback(
            context,
            [](pa_context* c, pa_subscription_event_type_t, std::uint32_t, void* self) {
                static_cast<Impl*>(self)->readList(c);
            },
            this);
        const char* address = server.isEmpty() ? nullptr : server.constData();
        // NOAUTOSPAWN keeps the library from launching a server itself; the retry timer covers its
        // absence.
        if (pa_context_connect(context, address, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) failed();
    }

    void dropContext() {
        reading.clear();
        monitors.clear();
        if (!context) return;
        // Disconnecting ends the context and would report that state; with the callback still set,
        // this would reach failed() and arm another retry.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    void onState(pa_context* c) {
        // A context that has been replaced has no say over the present one.
        if (c != context) return;
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            // Subscribing comes before reading, so a device that changes between the two still
            // brings an event and a fresh read.
            if (pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
                pa_operation_unref(op);
            readList(c);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            failed();
            break;
        default:
            break;
        }
    }

    // No server: an empty list, and a new attempt soon. The context is let go by the next
    // attempt, outside its own callbacks.
    void failed() {
        // Ends the constructor's wait at once instead of letting it run to the time limit.
        settle();
        publish({});
        // One timer at a time: a further failure while a retry is pending adds none.
        if (!retry)
            retry = after(api, kRetryUsec, [](pa_mainloop_api* a, pa_time_event* e, const timeval*, void* self) {
                auto* d = static_cast<Impl*>(self);
                a->time_free(e);
                // Cleared before connect(), which may fail at once and must then be able to arm
                // the next timer.
                d->retry = nullptr;
                d->connect();
            }, this);
    }

    void settle() {
        answered = true;
        pa_threaded_mainloop_signal(loop, 0);
    }

    // Replies come whole and in order, so one list can be gathered at a time.
    void readList(pa_context* c) {
        pa_operation* op = pa_context_get_source_info_list(
            c, [](pa_context* c, const pa_source_info* info, int eol, void* self) {
                static_cast<Impl*>(self)->onSource(c, info, eol);
            }, this);
        // Letting go of the operation does not cancel it; the replies still arrive.
        if (op) pa_operation_unref(op);
    }

    void onSource(pa_context* c, const pa_source_info* info, int eol) {
        if (c != context) return;
        if (eol < 0) {
            // A failed read throws away what was gathered and leaves the published list as it was.
            reading.clear();
            monitors.clear();
        } else if (eol > 0) {
            // A DJ mixing in software on this computer captures what it plays: the monitor of
            // an output, named as the sound server names it ("Monitor of ...").
            reading.insert(reading.end(), monitors.begin(), monitors.end());
            publish(std::move(reading));
            reading.clear();
            monitors.clear();
            settle();
        } else if (info && info->sample_spec.channels > 0) {
            (info->monitor_of_sink == PA_INVALID_INDEX ? reading : monitors)
                .push_back({{QString::fromUtf8(info->name), QString::fromUtf8(info->description),
                             int(info->sample_spec.channels), double(info->sample_spec.rate)},
                            info->channel_map});
        }
    }

    void publish(std::vector<Source> now) {
        // Order counts, so the same devices in another order are a change. A new channel map alone
        // is stored without a notification.
        const bool changed = !std::equal(now.begin(), now.end(), sources.begin(), sources.end(),
                                         [](const Source& a, const Source& b) { return a.device == b.device; });
        sources = std::move(now);
        // Queued to the notifier's thread, so handlers run without the loop lock and may call
        // inputs() or open(). Deleting the notifier drops calls still waiting.
        if (changed) QMetaObject::invokeMethod(notifier, [this] { notify(); }, Qt::QueuedConnection);
    }

    void notify() {
        std::erase_if(listeners, [](const auto& l) { return l.first.isNull(); });
        // A handler may add listeners; call a copy.
        const auto current = listeners;
        // Tested again for each entry, since an earlier handler may have deleted a later one's
        // context.
        for (const auto& [context, fn] : current)
            if (context) fn();
    }
};

PulseAudioBackend::PulseAudioBackend(const QString& server) : d(std::make_unique<Impl>()) {
    d->server = server.toUtf8();
    d->notifier = new QObject;
    d->loop = pa_threaded_mainloop_new();
    d->api = pa_threaded_mainloop_get_api(d->loop);
    pa_threaded_mainloop_set_name(d->loop, "groovra.pulse");
    pa_threaded_mainloop_start(d->loop);
    Locked locked(d->loop);
    d->connect();
    // On timeout this only marks the attempt as answered: the list is then empty, and a late
    // server still fills it and notifies.
    pa_time_event* giveUp = after(d->api, kFirstAnswerUsec, [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        static_cast<Impl*>(self)->settle();
    }, d.get());
    while (!d->answered) pa_threaded_mainloop_wait(d->loop);
    d->api->time_free(giveUp);
}

PulseAudioBackend::~PulseAudioBackend() {
    {
        Locked locked(d->loop);
        if (d->retry) d->api->time_free(d->retry);
        d->retry = nullptr;
        d->dropContext();
    }
    // The lock must be free here, because stopping joins the loop thread, which needs it to
    // finish. The notifier goes last, when no callback can post to it any more.
    pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
    delete d->notifier;
}

std::vector<AudioBackend::Device> PulseAudioBackend::inputs() {
    Locked locked(d->loop);
    std::vector<Device> out;
    for (const Source& s : d->sources) out.push_back(s.device);
    return out;
}

double PulseAudioBackend::sampleRate(const QString& id) {
    Locked locked(d->loop);
    const Source* s = d->find(id);
    return s ? s->device.sampleRate : 0;
}

bool PulseAudioBackend::connected() {
    Locked locked(d->loop);
    return d->context && pa_context_get_state(d->context) == PA_CONTEXT_READY;
}

// Takes no lock, since the listeners belong to the main thread; call it there.
void PulseAudioBackend::onDevicesChanged(QObject* context, std::function<void()> fn) {
    d->listeners.emplace_back(context, std::move(fn));
}

QString PulseAudioBackend::unavailable() {
    return connected() ? QString() : reasonFor(PA_ERR_CONNECTIONREFUSED);
}

// May block for up to kOpenUsec. Connection errors come back as a status with its reason, while a
// rate or format that cannot be used sets only `unsupportedFormat`.
AudioBackend::Opened PulseAudioBackend::open(const QString& id, double rate, SerialQueue& queue, DeliverFn deliver) {
    Opened result;
    std::unique_ptr<PulseInput> input;
    int error = 0;
    {
        Locked locked(d->loop);
        const Source* source = d->find(id);
        if (!d->context || pa_context_get_state(d->context) != PA_CONTEXT_READY) {
            error = PA_ERR_CONNECTIONREFUSED;
        } else if (!source) {
            error = PA_ERR_NOENTITY;
        } else {
            // Written as a negation so that NaN is refused too. The fraction is cut off below:
            // 44100.5 opens at 44100.
            if (!(rate >= 1 && rate <= PA_RATE_MAX)) {
                result.unsupportedFormat = true;
                return result;
            }
            const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, std::uint32_t(rate), std::uint8_t(source->device.channels)};
            if (!pa_sample_spec_valid(&format)) {
                result.unsupportedFormat = true;
                return result;
            }
            input = std::make_unique<PulseInput>(d->loop, queue, std::move(deliver), source->device.channels);
            error = input->connect(d->context, id, format, source->map);
        }
    }
    if (error != 0) {
        result.status = error;
        result.reason = reasonFor(error);
        return result;  // a half-made input is let go here, outside the lock
    }
    result.input = std::move(input);
    return result;
}

// The first call builds the backend, so it belongs on the main thread and may wait for the
// server's first answer.
AudioBackend& AudioBackend::system() {
    // Kept for the life of the process: the device listener is never removed.
    static auto* backend = new PulseAudioBackend;
    return *backend;
}

}  // namespace groovra
