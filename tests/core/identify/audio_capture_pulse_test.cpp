// Capture through the real sound server that scripts/test-env.sh starts: a null sink to
// play into and a source over its monitor. Without that server these tests fail.
#include "identify/audio_capture.h"
#include "identify/audio_devices.h"
#include "platform/pulse_audio_backend.h"
#include "test_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>

using namespace groovra;

namespace {

// An exit code of -1 stands for a program that did not start, ran out of time or crashed, so
// comparing with 0 covers those too.
struct Command {
    int exitCode = -1;
    QString out;
};

// Runs a program to its end and returns its trimmed output. The wait also fails when the program
// cannot start, and that path returns the default -1 with no output.
Command command(const QString& program, const QStringList& args, int timeoutMs = 10000,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Command r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // The second wait lets the killed process be collected before QProcess is destroyed.
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return r;
}

// The sound server must be there: a missing one is a failure, not a reason to skip.
void requireSoundServer() {
    // A fatal assertion leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    ASSERT_FALSE(qEnvironmentVariable("GROOVRA_TEST_SINK").isEmpty()) << "run inside scripts/test-env.sh";
    ASSERT_FALSE(qEnvironmentVariable("GROOVRA_TEST_SOURCE").isEmpty()) << "run inside scripts/test-env.sh";
    ASSERT_EQ(command("pactl", {"info"}).exitCode, 0) << "no sound server is answering";
}

// Reads the list afresh on each call, so it can be polled while a device appears or vanishes.
std::optional<InputDevice> findDevice(const QString& id) {
    for (const InputDevice& d : AudioDevices::inputs())
        if (d.id == id) return d;
    return std::nullopt;
}

// Rate and channel count of a source as the server itself reports them.
std::pair<double, int> serverFormat(const QString& source) {
    for (const QString& line : command("pactl", {"list", "short", "sources"}).out.split('\n')) {
        // The fields are separated by tabs: the name is the second and the sample format the
        // fourth. Shorter lines are passed over, and a source that is not found gives {0, 0}.
        const QStringList f = line.split('\t');
        if (f.size() >= 4 && f[1] == source) {
            const QStringList sampleFormat = f[3].split(' ');  // "s16le 2ch 44100Hz"
            // Cutting two characters removes the unit: "44100Hz" becomes 44100 and "2ch" becomes
            // 2.
            if (sampleFormat.size() == 3) return {sampleFormat[2].chopped(2).toDouble(), sampleFormat[1].chopped(2).toInt()};
        }
    }
    return {0, 0};
}

// A sound server of the test's own, in its own runtime folder, that it may kill without
// disturbing the tests that share the other one.
class PrivateServer {
public:
    // The process id keeps parallel runs apart. start() cuts the final "in" to name the sink, so
    // process 4321 gets source gvr4321in over sink gvr4321.
    const QString source = QStringLiteral("gvr%1in").arg(QCoreApplication::applicationPid());

    QString address() const { return "unix:" + dir.path() + "/pulse/native"; }

    // Starts the daemon, waits until it answers, then loads a null sink and a source remapped from
    // its monitor. It can be called again after kill(): folder, address and names stay the same,
    // so a client that knew the first server finds the second in its place.
    bool start() {
        QProcessEnvironment daemonEnv = QProcessEnvironment::systemEnvironment();
        daemonEnv.insert("XDG_RUNTIME_DIR", dir.path());
        daemonEnv.insert("PULSE_RUNTIME_PATH", dir.path() + "/pulse");
        daemonEnv.remove("PULSE_SERVER");
        // The shared server holds the session bus name a second server would take.
        daemonEnv.remove("DBUS_SESSION_BUS_ADDRESS");
        const Command daemon = command("pulseaudio", {"-n", "--load=module-native-protocol-unix", "--daemonize=yes",
                                                      "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=yes"},
                                       10000, daemonEnv);
        if (daemon.exitCode != 0) return false;
        // Clients use the daemon's environment plus its address, so pactl cannot reach the shared
        // server by mistake.
        clientEnv = daemonEnv;
        clientEnv.insert("PULSE_SERVER", address());
        // The daemon's exit code does not show that its socket answers yet, so pactl is retried,
        // with two seconds for each try and ten overall.
        if (!test::runUntil([&] { return command("pactl", {"info"}, 2000, clientEnv).exitCode == 0; }, 10000)) return false;
        const QString sink = source.chopped(2);
        // The order matters: the remapped source names the sink's monitor as its master, so the
        // sink must be loaded first.
        return command("pactl", {"load-module", "module-null-sink", "sink_name=" + sink}, 10000, clientEnv).exitCode == 0 &&
               command("pactl", {"load-module", "module-remap-source", "master=" + sink + ".monitor", "source_name=" + source},
                       10000, clientEnv).exitCode == 0;
    }

    // As a crash would: no goodbye to the clients.
    bool kill() {
        // The pid is read once and kept, so the signal and the wait below concern the same
        // process.
        const pid_t pid = this->pid();
        if (pid <= 0 || ::kill(pid, SIGKILL) != 0) return false;
        // Signal 0 delivers nothing and only asks whether the process exists. Returning after it
        // has gone lets a caller start a new server in the same folder.
        return test::runUntil([&] { return ::kill(pid, 0) != 0; }, 5000);
    }

    bool signal(int sig) { return pid() > 0 && ::kill(pid(), sig) == 0; }

    // Runs when an assertion ends the test early too, so no daemon is left running or suspended.
    // The folder is a member and is removed after this body, so the pid file can still be read
    // here.
    ~PrivateServer() {
        signal(SIGCONT);
        kill();
    }

private:
    // Gives 0 when the file is missing or holds no number. Callers must reject that value, because
    // kill() with pid 0 signals the caller's whole process group.
    pid_t pid() const {
        QFile file(dir.path() + "/pulse/pid");
        return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : 0;
    }

    QTemporaryDir dir;
    QProcessEnvironment clientEnv;
};

// What the test keeps of one delivery. The thread check has to be made inside the callback, since
// it cannot be told afterwards.
struct Chunk {
    std::size_t frames;
    double rate;
    float level;
    bool onCaptureQueue;
};

}  // namespace

TEST(AudioCapturePulse, CapturesAToneThroughTheMonitorSource) {
    ASSERT_NO_FATAL_FAILURE(requireSoundServer());
    const QString sink = qEnvironmentVariable("GROOVRA_TEST_SINK");
    const QString source = qEnvironmentVariable("GROOVRA_TEST_SOURCE");

    std::optional<InputDevice> device;
    // The device list may lag behind the server, so it is polled; the assignment inside the
    // condition keeps the device that was found.
    ASSERT_TRUE(test::runUntil([&] { return (device = findDevice(source)).has_value(); }, 10000)) << "Qt does not list " << source.toStdString();
    // The server's own report is the yardstick for what the device list says about rate and
    // channels.
    const auto [rate, channels] = serverFormat(source);
    EXPECT_EQ(device->sampleRate, rate);
    EXPECT_EQ(device->channels, channels);
    EXPECT_EQ(device->uid, source);
    EXPECT_EQ(AudioDevices::sampleRate(source), rate);
    // The capture below mixes channels 0 and 1, so both must exist.
    ASSERT_GE(device->channels, 2);

    // Three seconds of 440 Hz peaking at -6 dBFS on both channels.
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    const int fileRate = 44100;
    std::vector<float> tone(std::size_t(3 * fileRate) * 2);
    std::vector<float> mono(tone.size() / 2);
    for (std::size_t k = 0; k < mono.size(); ++k) {
        mono[k] = 0.5f * float(std::sin(2 * M_PI * 440 * double(k) / fileRate));
        // Both channels carry the same sample, so averaging them to mono leaves the level
        // unchanged and toneLevel can be computed from one channel.
        tone[2 * k] = tone[2 * k + 1] = mono[k];
    }
    const float toneLevel = dbfs(mono);  // -9.03 dBFS: the meter reads root mean square
    SF_INFO info{};
    info.samplerate = fileRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(wav.toUtf8().constData(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // This call counts frames, not single floats, so it takes the mono length although the stereo
    // buffer holds twice as many values.
    sf_writef_float(f, tone.data(), sf_count_t(mono.size()));
    sf_close(f);

    AudioCapture capture;
    std::mutex lock;
    std::vector<Chunk> chunks;
    // Runs on the capture's thread while the test thread waits for paplay, hence the lock around
    // the shared list.
    capture.onAudio = [&](std::vector<float> samples, double r, float level) {
        const bool onQueue = QThread::currentThread() == capture.queue().thread();
        std::lock_guard guard(lock);
        chunks.push_back({samples.size(), r, level, onQueue});
    };
    capture.start(source, {0, 1});
    ASSERT_TRUE(capture.running());

    // Blocks until the three seconds have been played; the capture fills the list meanwhile.
    Command play = command("paplay", {"-d", sink, wav}, 15000);
    EXPECT_EQ(play.exitCode, 0);
    capture.stop();

    std::lock_guard guard(lock);
    // Chunks of about a tenth of a second make roughly 30 for the tone; 20 leaves room for a slow
    // start.
    ASSERT_GE(chunks.size(), 20u) << "too little audio arrived";
    std::vector<float> loud;
    for (const Chunk& c : chunks) {
        // A chunk holds at least a tenth of a second, for example 4410 frames at 44100 Hz, and may
        // hold more because whole deliveries are gathered.
        EXPECT_GE(double(c.frames), rate / 10);
        EXPECT_EQ(c.rate, rate);
        EXPECT_TRUE(c.onCaptureQueue);
        // The tone reads about -9 dBFS and silence far lower, so -30 separates the two.
        if (c.level > -30) loud.push_back(c.level);
    }
    // The tone fills about 30 chunks; the first and last may be partly silent.
    ASSERT_GE(loud.size(), 20u);
    std::sort(loud.begin(), loud.end());
    // The median ignores the few chunks at the edges that are part tone and part silence, which
    // would pull an average down.
    const float median = loud[loud.size() / 2];
    EXPECT_NEAR(median, toneLevel, 1.0) << "tone " << toneLevel;
}

// A DJ who mixes in software captures an output's monitor: listed after the real inputs,
// named as the sound server names it.
TEST(AudioCapturePulse, MonitorsComeAfterTheRealInputs) {
    ASSERT_NO_FATAL_FAILURE(requireSoundServer());
    const QString monitor = qEnvironmentVariable("GROOVRA_TEST_SINK") + ".monitor";
    ASSERT_TRUE(test::runUntil([&] { return findDevice(monitor).has_value(); }, 10000));
    EXPECT_TRUE(findDevice(monitor)->name.startsWith("Monitor of ")) << findDevice(monitor)->name.toStdString();
    const std::vector<InputDevice> all = AudioDevices::inputs();
    // Splits the list at its first monitor. Something must stand before that point and nothing but
    // monitors may follow it, which together prove the order.
    const auto firstMonitor = std::find_if(all.begin(), all.end(), [](const InputDevice& d) { return d.id.endsWith(".monitor"); });
    ASSERT_NE(firstMonitor, all.begin()) << "the test source is a real input";
    EXPECT_TRUE(std::all_of(firstMonitor, all.end(), [](const InputDevice& d) { return d.id.endsWith(".monitor"); }));
}

TEST(AudioCapturePulse, UnloadingTheSinkReportsADeviceChange) {
    ASSERT_NO_FATAL_FAILURE(requireSoundServer());
    // A sink of this test's own, so that tests capturing from the shared one go on.
    const QString sink = QStringLiteral("gvx%1").arg(QCoreApplication::applicationPid());
    const QString source = sink + "in";
    // pactl prints the index of the module it loaded, and that output is what unload-module takes
    // later.
    const Command sinkModule = command("pactl", {"load-module", "module-null-sink", "sink_name=" + sink});
    ASSERT_EQ(sinkModule.exitCode, 0);
    const Command sourceModule = command("pactl", {"load-module", "module-remap-source", "master=" + sink + ".monitor",
                                               "source_name=" + source});
    ASSERT_EQ(sourceModule.exitCode, 0);

    QObject context;
    int changes = 0;
    AudioDevices::onChange(&context, [&] {
        // The handler must arrive on the main thread, which is also why a plain int is enough for
        // the counter.
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        ++changes;
    });
    // Waits for the new source to be listed before capturing from it; the counter is reset further
    // down so that changes caused by loading do not count.
    ASSERT_TRUE(test::runUntil([&] { return findDevice(source).has_value(); }, 10000));

    AudioCapture capture;
    capture.onAudio = [](std::vector<float>, double, float) {};
    capture.start(source, {0});
    ASSERT_TRUE(capture.running());
    changes = 0;

    // The remapped source depends on this sink's monitor, so it disappears along with the sink
    // while the capture is still reading from it.
    ASSERT_EQ(command("pactl", {"unload-module", sinkModule.out}).exitCode, 0);
    EXPECT_TRUE(test::runUntil([&] { return changes > 0 && !findDevice(source); }, 10000))
        << "changes: " << changes << " still listed: " << findDevice(source).has_value() << " modules: " << command("pactl", {"list", "short", "modules"}).out.toStdString();
    capture.stop();
    EXPECT_FALSE(capture.running());
    command("pactl", {"unload-module", sourceModule.out});  // normally gone with its master
}

TEST(AudioCapturePulse, CaptureComesBackAfterTheServerRestarts) {
    // Declared before the backend and the capture, so it is destroyed after both of them.
    PrivateServer server;
    ASSERT_TRUE(server.start());
    PulseAudioBackend backend(server.address());
    const auto listed = [&] {
        const auto list = backend.inputs();
        return std::any_of(list.begin(), list.end(), [&](const AudioBackend::Device& d) { return d.id == server.source; });
    };
    ASSERT_TRUE(listed()) << "the first list is read before the backend is handed out";
    QObject context;
    int changes = 0;
    backend.onDevicesChanged(&context, [&] { ++changes; });

    AudioCapture capture(backend);
    // Atomic because the capture's thread counts while the test thread polls.
    std::atomic<int> chunks = 0;
    capture.onAudio = [&](std::vector<float>, double, float) { ++chunks; };
    capture.start(server.source, {0});
    ASSERT_TRUE(test::runUntil([&] { return chunks > 0; }, 5000)) << "the idle monitor delivers silence";

    ASSERT_TRUE(server.kill());
    // Both halves are needed: the loss must be announced and the stale device list must be
    // emptied.
    ASSERT_TRUE(test::runUntil([&] { return changes > 0 && backend.inputs().empty(); }, 5000));
    EXPECT_FALSE(backend.connected());
    capture.stop();
    SerialQueue queue(QStringLiteral("test.capture"));
    // With the connection known to be lost, open() returns no input and says why, instead of
    // handing out a dead one.
    const auto refused = backend.open(server.source, 48000, queue, [](std::span<const AudioBuffer>) {});
    EXPECT_EQ(refused.input, nullptr);
    EXPECT_EQ(refused.reason, "the sound server is not running");

    // The same backend object has to reconnect by itself: the new server listens at the old
    // address and offers the same source name.
    ASSERT_TRUE(server.start());
    changes = 0;
    EXPECT_TRUE(test::runUntil([&] { return changes > 0 && listed(); }, 5000)) << "no new connection";
    EXPECT_TRUE(backend.connected());
    // Cleared so that only audio from the new server can satisfy the wait below.
    chunks = 0;
    capture.start(server.source, {0});
    EXPECT_TRUE(test::runUntil([&] { return chunks > 0; }, 5000));
    capture.stop();
}

TEST(AudioCapturePulse, AHungServerDoesNotHoldAnOpen) {
    PrivateServer server;
    ASSERT_TRUE(server.start());
    PulseAudioBackend backend(server.address());
    // The connection and list must be in place before the server is suspended, or the test would
    // exercise connecting rather than opening.
    ASSERT_FALSE(backend.inputs().empty());
    // A suspended process keeps its socket but answers nothing, unlike a killed one, whose clients
    // see the connection close. The reason text differs accordingly.
    ASSERT_TRUE(server.signal(SIGSTOP));
    SerialQueue queue(QStringLiteral("test.capture"));
    // Without a deadline this would wait for the server for good.
    const auto opened = backend.open(server.source, 48000, queue, [](std::span<const AudioBuffer>) {});
    EXPECT_EQ(opened.input, nullptr);
    EXPECT_EQ(opened.reason, "the sound server did not answer in time");
    // The backend is destroyed before the server object, so the SIGCONT in ~PrivateServer would
    // come too late for the backend's own shutdown.
    server.signal(SIGCONT);
}
