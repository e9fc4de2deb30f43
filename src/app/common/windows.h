#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace groovra {

// The program's four windows: one of each kind for the life of the process, built on the
// first show and only hidden by a close, so a window comes back as it was left, where it
// was left. What a window holds comes from the content factory registered for its kind
// (see window_contents.cpp); until one is registered it holds a placeholder. Settings and Help
// also close with Escape and Ctrl+W.
class Windows : public QObject {
    Q_OBJECT

public:
    enum class Kind { settings, welcome, help, about };
    static constexpr Kind kinds[] = {Kind::settings, Kind::welcome, Kind::help, Kind::about};

    // "settings", "welcome", "help", "about"; anything else (compared exactly) is none.
    static std::optional<Kind> fromString(const QString& text);
    static QString name(Kind kind);
    // "Groovra Settings", "Welcome to Groovra", "Groovra Help", "About Groovra".
    static QString title(Kind kind);
    // Settings and Help can be resized, Welcome and About cannot.
    static bool resizable(Kind kind);

    // The process's windows: the instance the shell made, or one made on first use.
    static Windows& shared();

    explicit Windows(QObject* parent = nullptr);
    ~Windows() override;

    // Builds the content of a window of that kind when it is first shown; the window owns it.
    using Factory = std::function<QWidget*()>;
    void setContentFactory(Kind kind, Factory factory);

    // Brings the window of that kind to the front, building it the first time.
    void show(Kind kind);
    // Hides the window of that kind if it was ever built; nothing otherwise.
    void close(Kind kind);
    // The window, or null when it was never shown.
    QWidget* window(Kind kind) const;
    // Whether any of the four windows is on screen now.
    bool anyVisible() const;

Q_SIGNALS:
    // After a window is built, with its content in place.
    void built(Kind kind, QWidget* window);

private:
    QWidget* build(Kind kind);
    bool eventFilter(QObject* watched, QEvent* event) override;

    struct Entry {
        std::unique_ptr<QWidget> window;
        std::optional<QPoint> position;
    };
    std::map<Kind, Factory> factories;
    std::map<Kind, Entry> open;
};

}  // namespace groovra
