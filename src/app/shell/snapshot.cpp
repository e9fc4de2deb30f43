#include "shell/snapshot.h"

#include "hotkeys/hotkeys.h"
#include "model/file_locations.h"
#include "onboarding/onboarding_view.h"
#include "panel/menu_panel.h"
#include "platform/appearance.h"
#include "settings/look_tab.h"
#include "settings/settings_view.h"
#include "shell/about_view.h"
#include "shell/app_model.h"
#include "shell/app_start.h"
#include "shell/tray.h"
#include "station/station.h"
#include "support/atomic_file.h"
#include "web/web_preview.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace groovra::Snapshot {

namespace {

using Kind = Picture::Kind;

// The pictures are meant to be shared: the phone link shows this in place of its key.
const QString kPlaceholderKey = QStringLiteral("your-key");

constexpr QSize kTabSize(860, 600);

// Settings tabs by label, with their file names and sizes, in the pictures' order.
struct TabPicture {
    const char* label;
    const char* name;
    QSize size;
};
const TabPicture kTabPictures[] = {
    {"Input", "settings-audio", kTabSize},
    {"Look", "settings-look", QSize(860, 1100)},
    {"Sets", "settings-sets", kTabSize},
    {"OBS", "settings-obs", kTabSize},
    {"Phone", "settings-phone", kTabSize},
    {"Discogs", "settings-discogs", kTabSize},
    {"General", "settings-general", kTabSize},
    {"Chat", "settings-chat", kTabSize},
    {"Remotes", "settings-remotes", kTabSize},
};

constexpr int kSettleMs = 600;
// A web preview may take this much longer to load, and its page fades its cards in after.
constexpr int kPreviewLoadMs = 5000;
constexpr int kFadeInMs = 1000;

void runFor(int ms) {
    if (ms <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void say(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

struct Desks {
    SettingsView::Desk settings;
    OnboardingView::Desk welcome;
};

// The content of a picture, and the web preview it shows, if any.
QWidget* build(const Picture& picture, Station& station, const Desks& desks, WebPreview*& preview) {
    preview = nullptr;
    switch (picture.kind) {
    case Kind::menu:
        return new MenuPanel(station);
    case Kind::about:
        return new AboutView;
    case Kind::tab: {
        SettingsPage* tab = SettingsView::makeTab(picture.tab, station, desks.settings);
        if (auto* look = qobject_cast<LookTab*>(tab)) preview = look->preview();
        return tab;
    }
    case Kind::welcome: {
        auto* view = new OnboardingView(station, desks.welcome, 5);
        view->setStep(picture.step);
        preview = view->overlayPreview();
        return view;
    }
    }
    return nullptr;
}

// Draws one picture off screen and writes it; false after saying why it was not written.
bool take(const Picture& picture, const QDir& folder, Station& station, const Desks& desks) {
    const QString path = folder.filePath(picture.name + QStringLiteral(".png"));
    QWidget frame;
    frame.setAttribute(Qt::WA_DontShowOnScreen);
    frame.setFixedSize(picture.size);
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    WebPreview* preview = nullptr;
    QWidget* content = build(picture, station, desks, preview);
    if (!content) {
        say(QStringLiteral("Snapshot: %1 was not drawn: there is nothing by that name.").arg(path));
        return false;
    }
    layout->addWidget(content);  // a content smaller than the frame stands in its middle

    // The preview may finish loading during the settling time already.
    QElapsedTimer sinceLoad;
    QEventLoop waitLoad;
    if (preview)
        QObject::connect(preview, &WebPreview::loadFinished, &waitLoad, [&sinceLoad, &waitLoad] {
            if (!sinceLoad.isValid()) sinceLoad.start();
            if (waitLoad.isRunning()) waitLoad.quit();
        });

    frame.show();
    layout->activate();
    runFor(kSettleMs);

    // Only a preview on the shown page makes its web view; where the web engine cannot
    // draw there is none, and the picture holds the sentence that stands in for it.
    if (preview && preview->isVisible() && preview->view()) {
        if (!sinceLoad.isValid()) {
            QTimer::singleShot(kPreviewLoadMs, &waitLoad, &QEventLoop::quit);
            waitLoad.exec();
        }
        if (sinceLoad.isValid()) runFor(kFadeInMs - int(sinceLoad.elapsed()));
    }

    const QPixmap pixels = frame.grab();
    if (pixels.isNull()) {
        say(QStringLiteral("Snapshot: %1 was not drawn.").arg(path));
        return false;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!pixels.save(&buffer, "PNG") || png.isEmpty()) {
        say(QStringLiteral("Snapshot: %1 could not be encoded as PNG.").arg(path));
        return false;
    }
    QString error;
    if (!writeFileAtomic(path, png, 0644, &error)) {
        say(QStringLiteral("Snapshot: %1 was not written: %2").arg(path, error));
        return false;
    }
    return true;
}

}  // namespace

std::vector<Picture> pictures(const QStringList& tabLabels) {
    std::vector<Picture> list;
    list.push_back({QStringLiteral("menu"), QSize(380, 860), Kind::menu, {}, 0});
    list.push_back({QStringLiteral("about"), QSize(360, 300), Kind::about, {}, 0});
    for (const TabPicture& tab : kTabPictures)
        if (tabLabels.contains(QLatin1String(tab.label)))
            list.push_back({QLatin1String(tab.name), tab.size, Kind::tab, QLatin1String(tab.label), 0});
    // Every tab is drawn: one this list does not name yet goes after the named ones.
    for (const QString& label : tabLabels) {
        const bool named = std::any_of(std::begin(kTabPictures), std::end(kTabPictures),
                                       [&](const TabPicture& tab) { return label == QLatin1String(tab.label); });
        if (!named) list.push_back({QStringLiteral("settings-") + label.toLower(), kTabSize, Kind::tab, label, 0});
    }
    for (int step = 0; step <= 5; ++step)
        list.push_back({QStringLiteral("welcome-%1").arg(step + 1), QSize(620, 520), Kind::welcome, {}, step});
    return list;
}

int run(int argc, char** argv, const QString& folder) {
    // No line about a missing display: off screen is what this mode wants.
    AppStart::Start start(argc, argv, false);
    // A running program would save its set over what this run saves at its end.
    if (!start.single.claimLock()) {
        say(QStringLiteral("Groovra is running for %1: quit it, or set GROOVRA_HOME to another folder, "
                           "to take the pictures.")
                .arg(start.locations->supportDir()));
        return 1;
    }
    const QDir target(QDir(folder).absolutePath());
    if (!QDir().mkpath(target.path())) {
        say(QStringLiteral("Snapshot: the folder %1 could not be made.").arg(target.path()));
        return 1;
    }

    // The colours follow the desktop's light or dark, not the theme setting.
    Appearance appearance(AppStart::Start::desktopScheme());

    AppModel model(start.locations);
    Station& station = model.station();
    station.audioEnabled = false;
    station.phoneKeyPlaceholder = kPlaceholderKey;
    station.darkTheme = [&appearance] { return appearance.dark(); };
    station.start();

    Desks desks;
    desks.settings.hotkeys = &model.hotkeys();
    desks.settings.general.hotkeyNote = model.hotkeys().note();
    desks.welcome.tray = Tray::available();
    desks.welcome.globalKeys = model.hotkeys().keys().available();

    int failed = 0;
    for (const Picture& picture : pictures(SettingsView::tabLabels()))
        if (!take(picture, target, station, desks)) ++failed;

    station.shutdown();
    return failed ? 1 : 0;
}

}  // namespace groovra::Snapshot
