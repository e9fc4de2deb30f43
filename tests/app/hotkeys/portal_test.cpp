/*
 * Runs PortalGlobalKeys against a fake desktop portal in a Python process, on a D-Bus daemon
 * started for the test. PrivateBus owns both processes and a connection, and steers the fake
 * through its own test interface: State lists the sessions, Fire reports a press, Refuse names ids
 * to leave out. The test first probes the bus without and with the portal, then follows one
 * session from binding to presses. A settings change then replaces that session, and presses on
 * the old one must have no effect.
 */
#include "station_harness.h"
#include "hotkeys/hotkeys.h"
#include "platform/global_keys_portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <gtest/gtest.h>

namespace groovra {
namespace {

const QString kName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kTest = QStringLiteral("org.groovra.test.FakePortal");

// A bus of its own with the fake portal on it, so that no desktop of the machine answers.
class PrivateBus {
public:
    // On a failed start it returns early and bus stays unconnected, so a test must check
    // isConnected before going on.
    PrivateBus() {
        // With --nofork the daemon stays the direct child of this process, so that kill in the
        // destructor reaches it.
        daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
        if (!daemon.waitForStarted() || !test::runUntil([this] { return daemon.canReadLine(); }))
            return;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        static int serial = 0;
        // Qt keeps connections by name for the whole process, and connecting under a known name
        // returns the old connection; the serial gives each bus its own.
        bus = QDBusConnection::connectToBus(address, QStringLiteral("portal-test-%1").arg(++serial));
    }
    ~PrivateBus() {
        // The portal goes before the daemon it is connected to. Waiting after kill reaps each
        // process before its QProcess is destroyed.
        for (QProcess* p : {&portal, &daemon}) {
            p->kill();
            p->waitForFinished();
        }
        QDBusConnection::disconnectFromBus(bus.name());
    }

    bool startPortal() {
        // Errors of the script show up in the test's output, while its standard output stays
        // readable here for the "ready" line.
        portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        portal.start(QStringLiteral("/usr/bin/python3"), {test::dataPath("app/hotkeys/fake_portal.py"), address});
        return portal.waitForStarted() && test::runUntil([this] { return portal.canReadLine(); }) &&
               portal.readLine().trimmed() == "ready";
    }

    QDBusMessage ask(const QString& method, const QList<QVariant>& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(kName, kPath, kTest, method);
        m.setArguments(args);
        // Blocks for at most five seconds; a time-out comes back as an error message, not as a
        // reply.
        return bus.call(m, QDBus::Block, 5000);
    }
    // The sessions the portal holds, oldest first.
    json::Json sessions() {
        const QDBusMessage reply = ask(QStringLiteral("State"));
        // A failed call counts as no sessions, so that a caller polling with runUntil simply tries
        // again.
        if (reply.type() != QDBusMessage::ReplyMessage) return json::Json::array();
        return json::parse(reply.arguments().value(0).toString().toUtf8()).value_or(json::Json::array());
    }
    void fire(const std::string& session, const QString& id) {
        ask(QStringLiteral("Fire"), {QString::fromStdString(session), id});
    }

    QString address;
    // Starts as an unconnected placeholder, because QDBusConnection has no default constructor.
    QDBusConnection bus{QString()};

private:
    QProcess daemon;
    QProcess portal;
};

using Shortcuts = std::vector<std::pair<std::string, std::string>>;

// The id and trigger of each shortcut of a session.
Shortcuts shortcutsOf(const json::Json& session) {
    Shortcuts out;
    for (const auto& s : session["shortcuts"]) out.emplace_back(s["id"], s["trigger"]);
    return out;
}

void setShortcuts(AppSettings& s, std::map<QString, ShortcutCombo> map) {
    s.shortcuts.enabled = true;
    s.shortcuts.map = std::move(map);
    // The pause key is switched on as well, so a session holds one shortcut more than the map: two
    // entries give three.
    s.hotkeyEnabled = true;
}

TEST(PortalKeys, OneSessionHoldsEveryKeyAndItsPressesRunTheirCommands) {
    PrivateBus bus;
    ASSERT_TRUE(bus.bus.isConnected());
    EXPECT_FALSE(PortalGlobalKeys::probe(bus.bus).isEmpty()) << "a bus without the portal offered it";
    ASSERT_TRUE(bus.startPortal());
    EXPECT_EQ(PortalGlobalKeys::probe(bus.bus), QString());

    test::Harness h([](AppSettings& s) {
        test::freePort(s);
        setShortcuts(s, {{"clear", {40, 6144, "x"}}, {"redisplay", {15, 4096 | 512, "x"}}});
    });
    h->startServer();
    test::Listener overlay(h->port(), "/");
    QStringList log;
    Hotkeys hotkeys([&log](const QString& line) { log << line; }, std::make_unique<PortalGlobalKeys>(bus.bus));
    hotkeys.followShortcuts(*h);
    hotkeys.startPauseKey(*h);

    // Waits for the bind too, since a session exists before its shortcuts are bound.
    ASSERT_TRUE(test::runUntil([&] { return bus.sessions().size() == 1 && bus.sessions()[0]["binds"] == 1; }));
    test::drainEvents();
    json::Json sessions = bus.sessions();
    ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
    // Masks become the portal's trigger names: 6144 = 4096 + 2048 gives CTRL+ALT, and 4096 + 512
    // gives CTRL+SHIFT.
    EXPECT_EQ(shortcutsOf(sessions[0]), (Shortcuts{{"cmd:clear", "CTRL+ALT+k"},
                                                   {"cmd:redisplay", "CTRL+SHIFT+r"},
                                                   {"pause", "CTRL+ALT+LOGO+p"}}));
    EXPECT_EQ(sessions[0]["shortcuts"][0]["description"], "CLEAR");
    // Kept so that the closed session can still be fired at after the change.
    const std::string first = sessions[0]["path"];

    bus.fire(first, QStringLiteral("cmd:clear"));
    // The clear command is seen from outside, as a single "hide" message to the connected overlay.
    EXPECT_EQ(overlay.ofType("hide", 3000).size(), 1u);
    const bool listening = h->listening();
    bus.fire(first, QStringLiteral("pause"));
    EXPECT_TRUE(test::runUntil([&] { return h->listening() != listening; }, 3000));

    // A change makes a new session with the whole new list; the old one is closed, and
    // presses it still reports run nothing.
    bus.ask(QStringLiteral("Refuse"), {QStringList{"cmd:incorrect"}});
    h.change([](AppSettings& s) {
        s.shortcuts.map.erase(QStringLiteral("clear"));
        s.shortcuts.map[QStringLiteral("incorrect")] = {34, 4096, "x"};
    });
    // The fake keeps closed sessions in its list, so the replacement is the second entry.
    ASSERT_TRUE(test::runUntil([&] { return bus.sessions().size() == 2 && bus.sessions()[1]["binds"] == 1; }));
    test::drainEvents();
    sessions = bus.sessions();
    EXPECT_FALSE(sessions[0]["open"]);
    EXPECT_EQ(shortcutsOf(sessions[1]), (Shortcuts{{"cmd:incorrect", "CTRL+i"},
                                                   {"cmd:redisplay", "CTRL+SHIFT+r"},
                                                   {"pause", "CTRL+ALT+LOGO+p"}}));
    // The portal's answer left out the refused key: it is dropped and logged.
    EXPECT_EQ(hotkeys.shortcuts().actions(), (std::map<quint32, QString>{{101, "redisplay"}}));
    EXPECT_EQ(log.filter(QStringLiteral("for incorrect not registered")).size(), 1) << log.join('\n').toStdString();

    // Drops the earlier "hide", which would otherwise be taken for an effect of the presses below.
    overlay.messages.clear();
    const bool before = h->listening();
    // Fired just once: a second pause press would toggle listening back and hide a mistake.
    bus.fire(first, QStringLiteral("pause"));
    bus.fire(first, QStringLiteral("cmd:clear"));
    // The new session is current, but it does not hold this id, so the press must be ignored as
    // well.
    bus.fire(sessions[1]["path"], QStringLiteral("cmd:clear"));
    // Nothing is expected, so there is no condition to wait for; a fixed 300 ms gives a wrong
    // message time to arrive.
    overlay.poll(300);
    test::drainEvents();
    EXPECT_TRUE(overlay.ofType("hide", 0).empty());
    EXPECT_EQ(h->listening(), before);
}

}  // namespace
}  // namespace groovra
