/*
 * Turns the table of wanted shortcuts into one bound portal session over D-Bus. grab() and
 * ungrab() edit `wanted` and queue rebuild(), which closes the old session, copies the table to
 * `sent` and asks for a new session. The Response to that request leads to bind(), and the
 * Response to the bind ends in finish(). `stage` keeps a second round from starting while one is
 * under way, and `dirty` remembers that another is due. Activated signals are matched against the
 * current session before they are passed on.
 */
#include "platform/global_keys_portal.h"

#include "platform/global_keys_table.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSet>
#include <QTimer>

namespace groovra {

// One entry of the portal's shortcut lists: an id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Writes the D-Bus structure (sa{sv}), so a list of these travels as a(sa{sv}). The reader below
// must take the fields in the same order.
QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s) {
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s) {
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

}  // namespace groovra

// Has to stand outside the namespace, and before the type is first put into a QVariant.
Q_DECLARE_METATYPE(groovra::PortalShortcut)

namespace groovra {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// A handle may arrive as an object path or as a plain string; both become text, so they can be
// compared with `session`.
QString pathText(const QVariant& v) {
    if (v.userType() == qMetaTypeId<QDBusObjectPath>()) return v.value<QDBusObjectPath>().path();
    return v.toString();
}

}  // namespace

PortalGlobalKeys::PortalGlobalKeys(QDBusConnection bus) : bus(std::move(bus)) {
    // Both types must be registered before bind() sends the list; D-Bus cannot marshal an
    // unregistered type.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Subscribed once for the object's lifetime, not per session; onActivated() sorts out signals
    // of other sessions.
    this->bus.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
                      SLOT(onActivated(QDBusMessage)));
}

PortalGlobalKeys::~PortalGlobalKeys() {
    stopListening();
    if (!session.isEmpty())
        bus.asyncCall(QDBusMessage::createMethodCall(kPortalService, session, kSession, QStringLiteral("Close")));
}

QString PortalGlobalKeys::probe(QDBusConnection bus) {
    if (!bus.isConnected()) return QStringLiteral("there is no session bus");
    QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    // Reading a property tells whether the interface exists at all. The version itself is not
    // looked at, and the call blocks for at most 2 seconds.
    get << kShortcutsInterface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage) return QStringLiteral("the desktop portal offers no global shortcuts");
    return {};
}

// Modifiers come in a fixed order, then the key symbol's name: mask 4608 (4096 + 512) with key
// code 35 gives "CTRL+SHIFT+p". The table entry is used without a null check, so this depends on
// expressible() turning away codes the table lacks.
QString PortalGlobalKeys::trigger(const ShortcutCombo& combo) {
    if (!expressible(combo)) return {};
    QStringList parts;
    if (combo.modifiers & KeyMask::control) parts << QStringLiteral("CTRL");
    if (combo.modifiers & KeyMask::option) parts << QStringLiteral("ALT");
    if (combo.modifiers & KeyMask::shift) parts << QStringLiteral("SHIFT");
    if (combo.modifiers & KeyMask::command) parts << QStringLiteral("LOGO");
    parts << QString::fromLatin1(KeyTable::byCode(combo.keyCode)->symbolName);
    return parts.join(u'+');
}

// True means the key was queued, not that the desktop took it; a later no comes through refused().
// Grabbing a known id replaces its combination.
bool PortalGlobalKeys::grab(const QString& id, const ShortcutCombo& combo, const QString& description) {
    if (!expressible(combo)) return refuse(QStringLiteral("the combination cannot be used here"));
    wanted[id] = {combo, description};
    schedule();
    return true;
}

void PortalGlobalKeys::ungrab(const QString& id) {
    if (wanted.erase(id)) schedule();
}

void PortalGlobalKeys::schedule() {
    // Several changes in one turn share a timer: three grabs in a row cause one rebuild, which
    // sees all of them.
    if (queued) return;
    queued = true;
    QTimer::singleShot(0, this, [this] {
        queued = false;
        rebuild();
    });
}

void PortalGlobalKeys::rebuild() {
    // The running round owns `session`, `request` and `sent`, so it is left to end; finish() then
    // starts over with the newer table.
    if (stage != Stage::idle) {
        dirty = true;
        return;
    }
    if (!session.isEmpty()) {
        bus.asyncCall(QDBusMessage::createMethodCall(kPortalService, session, kSession, QStringLiteral("Close")));
        // From here on, late Activated signals of the closed session no longer match.
        session.clear();
    }
    // With no keys left, closing the session was all there was to do, and the stage stays idle.
    if (wanted.empty()) return;
    // A copy, because `wanted` can change while the portal is answering, and the answer concerns
    // the list that was sent.
    sent = wanted;
    stage = Stage::creating;
    // The counter also advances in bind(), so request paths never repeat within a run: the first
    // round uses groovra1 to create and groovra2 to bind, the second starts at groovra3.
    const QString token = QStringLiteral("groovra%1").arg(++serial);
    listen(token);
    call(QStringLiteral("CreateSession"),
         {QVariantMap{{QStringLiteral("handle_token"), token},
                      {QStringLiteral("session_handle_token"), QStringLiteral("groovra_session%1").arg(serial)}}});
}

void PortalGlobalKeys::bind() {
    stage = Stage::binding;
    QList<PortalShortcut> list;
    for (const auto& [id, key] : sent)
        list.push_back({id,
                        {{QStringLiteral("description"), key.description.isEmpty() ? id : key.description},
                         {QStringLiteral("preferred_trigger"), trigger(key.combo)}}});
    const QString token = QStringLiteral("groovra%1").arg(++serial);
    listen(token);
    call(QStringLiteral("BindShortcuts"), {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(list),
                                           QString(), QVariantMap{{QStringLiteral("handle_token"), token}}});
}

void PortalGlobalKeys::call(const QString& method, const QList<QVariant>& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface, method);
    message.setArguments(args);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    // `expected` keeps the path listened on at the time of the call. If the Response overtakes
    // this reply, `request` has been cleared or belongs to the bind by now, and the comparison
    // below leaves it alone.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, expected = request] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // A failed call gets no Response, so the round has to be ended here or the stage would
        // never return to idle.
        if (reply.isError()) {
            stopListening();
            refuseAll(sent, QStringLiteral("the desktop portal answered: ") + reply.error().message());
            finish();
            return;
        }
        // Older portals name the request themselves.
        const QString handle = reply.value().path();
        if (request == expected && handle != expected) {
            stopListening();
            request = handle;
            bus.connect(kPortalService, request, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
        }
    });
}

QString PortalGlobalKeys::listen(const QString& token) {
    // The portal builds the path from the caller's unique name: ":1.42" loses its colon and
    // becomes "1_42", giving .../request/1_42/groovra1.
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    bus.connect(kPortalService, request, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
    return request;
}

void PortalGlobalKeys::stopListening() {
    if (request.isEmpty()) return;
    bus.disconnect(kPortalService, request, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
    request.clear();
}

void PortalGlobalKeys::onResponse(const QDBusMessage& message) {
    // Drops answers to a request no longer waited for, and those without both a code and a result
    // map.
    if (message.path() != request || message.arguments().size() < 2) return;
    // Must come before bind(), which sets a new `request` that this would otherwise clear.
    stopListening();
    const uint code = message.arguments().at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1));
    if (stage == Stage::creating) {
        session = pathText(results.value(QStringLiteral("session_handle")));
        if (code != 0 || session.isEmpty()) {
            session.clear();
            refuseAll(sent, QStringLiteral("the desktop opened no shortcut session"));
            finish();
            return;
        }
        bind();
        return;
    }
    if (stage != Stage::binding) return;
    if (code != 0) {
        refuseAll(sent, QStringLiteral("the desktop refused the shortcuts"));
    } else {
        QSet<QString> bound;
        for (const PortalShortcut& s : qdbus_cast<QList<PortalShortcut>>(results.value(QStringLiteral("shortcuts"))))
            bound.insert(s.id);
        // The portal may take part of the list: if two ids were sent and one comes back, the other
        // lands in `left` and is refused.
        std::map<QString, Key> left;
        for (const auto& [id, key] : sent)
            if (!bound.contains(id)) left.emplace(id, key);
        refuseAll(left, QStringLiteral("the desktop did not take it"));
    }
    finish();
}

void PortalGlobalKeys::refuseAll(const std::map<QString, Key>& keys, const QString& why) {
    for (const auto& [id, key] : keys) {
        const auto w = wanted.find(id);
        // A key changed while the bind was under way gets its own answer from the next one.
        if (w == wanted.end() || w->second.combo != key.combo) continue;
        // Erased before the signal, so a slot that grabs the same id again keeps its new entry.
        // Such a grab merely queues a rebuild, so `sent` does not change under this loop.
        wanted.erase(w);
        Q_EMIT refused(id, why);
    }
}

void PortalGlobalKeys::finish() {
    // The stage must be idle before rebuild() runs, or it would just set `dirty` again.
    stage = Stage::idle;
    sent.clear();
    if (dirty) {
        dirty = false;
        rebuild();
    }
}

void PortalGlobalKeys::onActivated(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2 || session.isEmpty() || pathText(args.at(0)) != session) return;
    const QString id = args.at(1).toString();
    // A key ungrabbed moments ago stays bound until the queued rebuild closes the session; its
    // presses are ignored.
    if (wanted.count(id)) Q_EMIT activated(id);
}

}  // namespace groovra
