/*
 * Decides between dark and light and carries the result through the application. A new theme or a
 * scheme signal leads to apply(), which resolves the choice, sets the ink colours, switches style
 * and palette where the theme is forced or was until now, and repaints the widgets before telling
 * listeners. The portal source answers from a cached value, filled by one blocking read or by a
 * change signal, whichever comes first. The style and palette saved at construction serve both as
 * the fallback for resolving and as the state to return to.
 */
#include "platform/appearance.h"

#include "style/ink.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QTextDocument>
#include <QWidget>

namespace groovra {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
std::optional<SchemeSource::Scheme> schemeOf(QVariant value) {
    // Peels one wrapper a round: a 1 inside two variants takes two rounds and comes out as dark.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint n = value.toUInt(&ok);
    // A value that is no number, or one such as 3, counts as no preference. The range check must
    // stay ahead of the cast, which would accept it.
    if (!ok || n > 2) return SchemeSource::Scheme::none;
    return SchemeSource::Scheme(n);
}
}  // namespace

PortalSchemeSource::PortalSchemeSource() {
    // The slot is matched by its text at run time, so a changed parameter list in settingChanged()
    // must be repeated here; the compiler does not notice a mismatch.
    QDBusConnection::sessionBus().connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                                          SLOT(settingChanged(QString, QString, QDBusVariant)));
}

std::optional<SchemeSource::Scheme> PortalSchemeSource::scheme() {
    if (asked) return last;
    // Set before the attempt, so a failed or timed-out read is not repeated: later calls return
    // the empty answer at once instead of blocking again.
    asked = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return last;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kNamespace << kKey;
    // Asked once at start: a missing portal must not hold the launch up.
    const QDBusMessage answer = bus.call(call, QDBus::Block, 1000);
    if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty())
        last = schemeOf(answer.arguments().first());
    return last;
}

void PortalSchemeSource::settingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
    // The portal sends this signal for other settings too.
    if (space != kNamespace || key != kKey) return;
    // The signal's value is newer than any read, so scheme() must return it without asking. Both
    // fields are set before the signal goes out, because Appearance calls scheme() while handling
    // it.
    asked = true;
    last = schemeOf(value.variant());
    Q_EMIT schemeChanged(*last);
}

Appearance::Appearance(std::shared_ptr<SchemeSource> source, QObject* parent)
    : QObject(parent), source(std::move(source)) {
    // Taken before the first apply(), while the platform's own look is still in place. Without a
    // QApplication the cast gives null and the style name stays empty.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        systemStyle = app->style() ? app->style()->name() : QString();
        systemPalette = QApplication::palette();
    }
    // The handler ignores the value it is sent; apply() asks the source again, and only if the
    // theme is not forced.
    if (this->source)
        connect(this->source.get(), &SchemeSource::schemeChanged, this, [this](SchemeSource::Scheme) { apply(); });
    apply();
}

Appearance::~Appearance() {
    // The source is shared and may outlive this object, so the link is cut before the members the
    // handler uses are destroyed.
    if (source) disconnect(source.get(), nullptr, this, nullptr);
}

bool Appearance::resolve(const QString& theme, std::optional<SchemeSource::Scheme> portal, const QPalette& system) {
    if (theme == QLatin1String("dark")) return true;
    if (theme == QLatin1String("light")) return false;
    // An empty answer equals neither value, so it falls through to the palette just as no
    // preference does. There a window lightness of 127 is dark and 128 is light.
    if (portal == SchemeSource::Scheme::dark) return true;
    if (portal == SchemeSource::Scheme::light) return false;
    return system.color(QPalette::Window).lightness() < 128;
}

QPalette Appearance::palette(bool dark) {
    const auto c = [dark](const char* token) { return Ink::color(QString::fromLatin1(token), dark); };
    QPalette p;
    p.setColor(QPalette::Window, c("surface"));
    p.setColor(QPalette::WindowText, c("ink"));
    p.setColor(QPalette::Base, c("surface-raised"));
    p.setColor(QPalette::AlternateBase, c("surface"));
    p.setColor(QPalette::Text, c("ink"));
    p.setColor(QPalette::Button, c("surface-raised"));
    p.setColor(QPalette::ButtonText, c("ink"));
    p.setColor(QPalette::BrightText, c("on-red"));
    p.setColor(QPalette::Highlight, c("red"));
    p.setColor(QPalette::HighlightedText, c("on-red"));
    p.setColor(QPalette::PlaceholderText, c("muted"));
    p.setColor(QPalette::ToolTipBase, c("surface-raised"));
    p.setColor(QPalette::ToolTipText, c("ink"));
    p.setColor(QPalette::Link, c("red-text"));
    p.setColor(QPalette::LinkVisited, c("red-text"));
    p.setColor(QPalette::Light, c("surface-raised"));
    p.setColor(QPalette::Midlight, c("surface-raised"));
    p.setColor(QPalette::Mid, c("line"));
    p.setColor(QPalette::Dark, c("line"));
    p.setColor(QPalette::Shadow, c("line"));
    // setColor() without a group writes all colour groups, so the disabled text colours must come
    // after the calls above or be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c("off"));
    return p;
}

void Appearance::setTheme(const QString& theme) {
    if (theme == theme_) return;
    theme_ = theme;
    apply();
}

void Appearance::apply() {
    const bool force = theme_ == QLatin1String("dark") || theme_ == QLatin1String("light");
    // A forced theme never asks the source, which spares it the blocking read.
    const std::optional<SchemeSource::Scheme> portal = force || !source ? std::nullopt : source->scheme();
    const bool dark = resolve(theme_, portal, systemPalette);
    // Compared before dark_ is overwritten. As dark_ starts false, a first light result is no
    // change.
    const bool changed = dark != dark_;
    dark_ = dark;
    Ink::setDark(dark);

    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (force) {
            // Going from dark to light keeps the Fusion style already in place and swaps the
            // palette alone.
            if (!forced || app->style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
                QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
            QApplication::setPalette(palette(dark));
        } else if (forced) {
            // Reached only on leaving a forced theme. With no saved style name the current style
            // stays, but the palette is still restored.
            if (!systemStyle.isEmpty()) QApplication::setStyle(QStyleFactory::create(systemStyle));
            QApplication::setPalette(systemPalette);
        }
        // The style kit reads its colours while painting. A rich-text label keeps the link
        // colour it was laid out with, so it is laid out again.
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* label = qobject_cast<QLabel*>(widget);
            if (label && label->textFormat() != Qt::PlainText && Qt::mightBeRichText(label->text())) {
                const QString text = label->text();  // setText skips an equal text
                label->clear();
                label->setText(text);
            }
            widget->update();
        }
    }
    // Updated after the branches above, which need the previous value to tell entering a forced
    // theme from leaving it.
    forced = force;
    // Sent last, so listeners find the new colours and palette already set.
    if (changed) Q_EMIT darkChanged(dark);
}

}  // namespace groovra
