#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace groovra {

// Holds the menu panel's content: a frameless panel at the tray icon that goes when it loses
// the focus, or an ordinary window titled "Groovra" where there is no tray (or the taskbar
// entry is asked for).
class PanelHost : public QWidget {
    Q_OBJECT

public:
    enum class Mode { popup, window };

    explicit PanelHost(Mode mode = Mode::window, QWidget* parent = nullptr);
    Mode mode() const { return mode_; }
    void setMode(Mode mode);

    // Takes the content (the host owns it) in place of the one before.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // A click on the tray icon: shows the panel at the icon, or hides it when it is shown.
    void toggleAt(const QRect& icon);
    // Shows and raises it: at the icon as a popup, where it was as a window.
    void showAt(const QRect& icon);
    void present();

    // Where a popup of `panel` size goes: centred under the icon (over it when the icon sits
    // in the lower half of the screen), kept inside the screen.
    static QPoint place(const QRect& icon, const QSize& panel, const QRect& screen);

Q_SIGNALS:
    void shown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyFlags();
    Mode mode_;
    QVBoxLayout* layout;
    QPointer<QWidget> content_;
    QElapsedTimer sinceHidden;
};

}  // namespace groovra
