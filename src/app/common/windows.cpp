#include "common/windows.h"

#include "model/brand.h"
#include "style/ink.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace groovra {

namespace {
Windows*& sharedInstance() {
    static Windows* instance = nullptr;
    return instance;
}

// A window's ground is the surface colour in force, whatever the platform palette says.
class WindowFrame : public QWidget {
public:
    explicit WindowFrame(bool toolWindow) : QWidget(nullptr, Qt::Window) {
        if (!toolWindow) return;
        // Ctrl+W closes wherever the focus is, even in a web page.
        auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
        close->setContext(Qt::WindowShortcut);
        connect(close, &QShortcut::activated, this, &QWidget::close);
        escapeCloses = true;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Ink::surface());
    }

    // Escape is the window's only when no control inside took it, as in a dialog: an open
    // list closes first, a shortcut being recorded or a number being typed keep theirs. (A
    // window shortcut would go before an open list.)
    void keyPressEvent(QKeyEvent* event) override {
        if (escapeCloses && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    bool escapeCloses = false;
};

QString shownBrand() { return QString::fromUtf8(Brand::displayName); }

QWidget* placeholder(Windows::Kind kind) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(28, 28, 28, 28);
    auto* label = new QLabel(Windows::title(kind));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    content->setMinimumSize(360, 200);
    return content;
}
}  // namespace

std::optional<Windows::Kind> Windows::fromString(const QString& text) {
    for (Kind kind : kinds)
        if (text == name(kind)) return kind;
    return std::nullopt;
}

QString Windows::name(Kind kind) {
    switch (kind) {
    case Kind::settings: return QStringLiteral("settings");
    case Kind::welcome: return QStringLiteral("welcome");
    case Kind::help: return QStringLiteral("help");
    case Kind::about: return QStringLiteral("about");
    }
    return {};
}

QString Windows::title(Kind kind) {
    switch (kind) {
    case Kind::settings: return shownBrand() + QStringLiteral(" Settings");
    case Kind::welcome: return QStringLiteral("Welcome to ") + shownBrand();
    case Kind::help: return shownBrand() + QStringLiteral(" Help");
    case Kind::about: return QStringLiteral("About ") + shownBrand();
    }
    return {};
}

bool Windows::resizable(Kind kind) { return kind == Kind::settings || kind == Kind::help; }

Windows& Windows::shared() {
    // Without a shell (a window test), one is made here and kept to the end of the process.
    if (!sharedInstance()) new Windows;
    return *sharedInstance();
}

Windows::Windows(QObject* parent) : QObject(parent) {
    if (!sharedInstance()) sharedInstance() = this;
}

Windows::~Windows() {
    if (sharedInstance() == this) sharedInstance() = nullptr;
    for (auto& [kind, entry] : open)
        if (entry.window) entry.window->removeEventFilter(this);
}

void Windows::setContentFactory(Kind kind, Factory factory) { factories[kind] = std::move(factory); }

QWidget* Windows::build(Kind kind) {
    // Settings and Help close by the keys a desktop's own tool windows close by.
    std::unique_ptr<QWidget> window = std::make_unique<WindowFrame>(kind == Kind::settings || kind == Kind::help);
    window->setObjectName(QStringLiteral("window-") + name(kind));
    window->setWindowTitle(title(kind));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                            Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint;
    if (resizable(kind)) flags |= Qt::WindowMaximizeButtonHint;
    window->setWindowFlags(flags);

    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    const auto factory = factories.find(kind);
    QWidget* content = factory != factories.end() && factory->second ? factory->second() : nullptr;
    layout->addWidget(content ? content : placeholder(kind));
    if (!resizable(kind)) layout->setSizeConstraint(QLayout::SetFixedSize);
    window->adjustSize();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->installEventFilter(this);
    QWidget* raw = window.get();
    open[kind].window = std::move(window);
    Q_EMIT built(kind, raw);
    return raw;
}

void Windows::show(Kind kind) {
    auto it = open.find(kind);
    QWidget* window = it != open.end() ? it->second.window.get() : build(kind);
    if (it != open.end() && it->second.position && !window->isVisible()) window->move(*it->second.position);
    window->show();
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        window->raise();
        window->activateWindow();
    }
}

void Windows::close(Kind kind) {
    const auto it = open.find(kind);
    if (it == open.end() || !it->second.window) return;
    it->second.window->close();
}

QWidget* Windows::window(Kind kind) const {
    const auto it = open.find(kind);
    return it == open.end() ? nullptr : it->second.window.get();
}

bool Windows::anyVisible() const {
    for (const auto& [kind, entry] : open)
        if (entry.window && entry.window->isVisible() && !entry.window->isMinimized()) return true;
    return false;
}

bool Windows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide) {
        // The window manager may place a window anew when it is mapped again: keep the spot.
        for (auto& [kind, entry] : open)
            if (entry.window.get() == watched) entry.position = entry.window->pos();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace groovra
