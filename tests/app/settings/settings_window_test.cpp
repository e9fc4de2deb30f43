#include "common/windows.h"
#include "settings/audio_tab.h"
#include "settings/number_field.h"
#include "settings/serato_rows.h"
#include "settings/sets_tab.h"
#include "settings/settings_view.h"
#include "settings_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <gtest/gtest.h>

// Qt's own route for a key press from the window system: the shortcut override, then the
// window shortcuts; true when a shortcut took the key.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text = QString(), bool autorep = false,
                                               ushort count = 1);

namespace groovra {
namespace {

using test::Started;

TEST(SettingsWindow, TabsInOrderAndNoWordsOfAnotherDesktop) {
    Started h([](AppSettings& s) {
        s.b2b.enabled = true;
        s.b2b.logo2File = "logo-dj2.png";
        s.repeatWarning.never = {"A / B"};
        s.midi.enabled = true;
        s.midi.port = "Pad";
        s.shortcuts.enabled = true;
        s.shortcuts.map["clear"] = {40, 4096 + 2048 + 256, "\u2303\u2325\u2318K"};
        s.chat.enabled = true;
        s.chat.supportOn = true;
        s.chat.titleOn = true;
        s.live.enabled = true;
        s.live.members = true;
        s.live.handle = "dj-ana";
        s.live.relayURL = "https://relay.example";
        s.playlistApps.show = true;
    });
    SettingsView view(*h);
    view.show();
    const QStringList labels{"Input", "Look", "Sets", "Chat", "Remotes", "OBS", "Phone", "Discogs", "General"};
    ASSERT_EQ(view.tabs()->count(), labels.size());
    for (int i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(view.tabs()->tabText(i), labels[i]);
        EXPECT_FALSE(view.tabs()->tabIcon(i).isNull());
    }

    const QStringList texts = test::visibleTexts(&view);
    EXPECT_GT(texts.size(), 40);
    for (const QString& text : texts)
        for (const char* word : {"Mac", "macOS", "Finder", "Keychain", "Dock", "\u2303", "\u2325", "\u2318"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(word))) << text.toStdString();
}

TEST(SettingsWindow, ChangesFromElsewhereShowAfterOneTurnAndRedrawingWritesNothing) {
    Started h;
    SettingsView view(*h);
    view.show();
    auto* input = static_cast<AudioTab*>(view.page("Input"));
    auto* sets = static_cast<SetsTab*>(view.page("Sets"));
    ASSERT_TRUE(input && sets);

    h.change([](AppSettings& s) {
        s.silenceDBFS = -42;
        s.serato.remoteURL = "https://serato.com/playlists/x/y";
        s.b2b.enabled = true;
        s.b2b.dj1 = "Ana";
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(input->silenceField()->edit()->text(), "-42");
    EXPECT_EQ(input->seratoRows()->addressEdit()->text(), "https://serato.com/playlists/x/y");
    EXPECT_EQ(sets->dj1Edit()->text(), "Ana");
    EXPECT_TRUE(rowShown(sets, sets->dj1Edit()));

    // Redrawing, however often, assigns nothing and saves nothing.
    test::drainEvents();
    h.forgetFile();
    const quint64 before = h->revision();
    for (int i = 0; i < 3; ++i) {
        input->refresh();
        sets->refresh();
        input->seratoRows()->refresh();
    }
    EXPECT_EQ(h->revision(), before);
    test::drainEvents();
    EXPECT_FALSE(h.fileExists());
}

// Every caption of every tab shows whole, at the window's first size and at its smallest:
// a visible label is never shorter than a line of its text (a wrapped one, than its text).
// The live page's rows appear while the window is open, as when the DJ fills them in, with
// its switches as they come and all on.
TEST(SettingsWindow, EveryVisibleLabelShowsItsText) {
    for (const bool switches : {false, true}) {
        Started h([switches](AppSettings& s) {
            s.b2b.enabled = true;
            s.midi.enabled = true;
            s.shortcuts.enabled = true;
            s.chat.enabled = true;
            s.live.members = switches;
            s.live.gate = switches;
            s.live.qrOn = switches;
            s.repeatWarning.enabled = true;
            s.collection.enabled = true;
            s.playlistApps.show = true;
        });
        SettingsView view(*h);
        view.show();
        view.tabs()->setCurrentWidget(view.page("Sets"));
        test::drainEvents();
        // A handle too short first, so the row that says what the page needs shows and goes.
        h.change([](AppSettings& s) {
            s.live.relayURL = "https://relay.example";
            s.live.enabled = true;
            s.live.handle = "dj";
        });
        test::drainEvents();
        h.change([](AppSettings& s) { s.live.handle = "dj-ana"; });
        test::drainEvents();
        // The relay cannot be reached: the page's status line comes up.
        const auto status = [&h] { return h->view().integrations.live.value_or(IntegrationsView::Live{}).status; };
        for (int i = 0; i < 20 && status().isEmpty(); ++i) {
            h.scheduler.advance(0.5);
            test::drainEvents();
        }
        ASSERT_EQ(status(), "Live page: no connection. Will try again.");
        QStringList cut;
        for (const QSize size : {view.size(), view.minimumSize()}) {
            view.resize(size);
            for (int i = 0; i < view.tabs()->count(); ++i) {
                view.tabs()->setCurrentIndex(i);
                test::drainEvents();
                for (QLabel* label : view.tabs()->widget(i)->findChildren<QLabel*>()) {
                    if (!label->isVisibleTo(&view) || label->text().isEmpty()) continue;
                    const int line = label->fontMetrics().height();
                    const int needed = label->wordWrap() ? std::max(line, label->heightForWidth(label->width())) : line;
                    if (label->height() < needed)
                        cut << QStringLiteral("%1x%2 %3: %4 px of %5 for \"%6\"")
                                   .arg(size.width())
                                   .arg(size.height())
                                   .arg(view.tabs()->tabText(i))
                                   .arg(label->height())
                                   .arg(needed)
                                   .arg(label->text().left(60));
                }
            }
        }
        EXPECT_TRUE(cut.isEmpty()) << (switches ? "switches on:\n" : "switches off:\n")
                                   << cut.join("\n").toStdString();
    }
}

TEST(SettingsWindow, TheSameValueTwiceIsSavedOnce) {
    Started h;
    AudioTab tab(*h);
    tab.show();
    NumberField* interval = tab.intervalField();
    interval->setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto commit = [&](const char* text) {
        interval->edit()->selectAll();
        test::typeText(interval->edit(), text);
        test::pressKey(interval->edit(), Qt::Key_Return);
    };
    h.forgetFile();
    commit("30");
    EXPECT_TRUE(h.fileExists());
    h.forgetFile();
    // Typed again, and assigned again whole: no second save.
    commit("30");
    h->setSettings(h->settings());
    test::drainEvents();
    EXPECT_FALSE(h.fileExists());
    EXPECT_EQ(h->settings().matchIntervalSeconds, 30);
}

// A key pressed on the keyboard: to the open popup when there is one (it holds the keyboard),
// else to the focused widget, and to the widget only when no shortcut took it.
void pressOnKeyboard(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::activePopupWidget();
    if (target && target->focusWidget()) target = target->focusWidget();
    if (!target) target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    if (!qt_sendShortcutOverrideEvent(target, 0, key, mods)) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QCoreApplication::sendEvent(target, &release);
    }
    test::drainEvents();
}

// Settings and Help close with Escape and Ctrl+W, as a desktop's tool windows do; what is
// open or half-typed inside takes Escape first.
TEST(SettingsWindow, EscapeAndCtrlWCloseItAfterAnOpenListOrATypedNumber) {
    Started h([](AppSettings& s) { s.matchIntervalSeconds = 10; });
    Windows windows;
    windows.setContentFactory(Windows::Kind::settings, [&h] { return new SettingsView(*h); });
    const auto shown = [&](Windows::Kind kind) {
        windows.show(kind);
        QWidget* w = windows.window(kind);
        QApplication::setActiveWindow(w);
        test::drainEvents();
        return w;
    };
    for (Windows::Kind kind : {Windows::Kind::settings, Windows::Kind::help}) {
        for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_W}) {
            SCOPED_TRACE(Windows::name(kind).toStdString() + " " + QKeySequence(keys).toString().toStdString());
            QWidget* w = shown(kind);
            ASSERT_TRUE(w->isVisible());
            pressOnKeyboard(w, keys.key(), keys.keyboardModifiers());
            EXPECT_FALSE(w->isVisible());
        }
    }

    QWidget* w = shown(Windows::Kind::settings);
    auto* input = static_cast<AudioTab*>(w->findChild<SettingsView*>()->page("Input"));
    w->findChild<SettingsView*>()->tabs()->setCurrentWidget(input);
    QComboBox* source = input->sourceBox();
    source->setFocus();
    source->showPopup();
    test::drainEvents();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    pressOnKeyboard(w, Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the list stayed open";
    EXPECT_TRUE(w->isVisible()) << "Escape closed the window under an open list";

    // Typed and not committed: Escape drops the typing and leaves the setting alone.
    NumberField* interval = input->intervalField();
    interval->setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    interval->edit()->setFocus();
    interval->edit()->selectAll();
    test::typeText(interval->edit(), "33");
    pressOnKeyboard(w, Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible()) << "Escape closed the window over a typed number";
    EXPECT_EQ(interval->edit()->text(), "10");
    pressOnKeyboard(w, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(h->settings().matchIntervalSeconds, 10);
}

}  // namespace
}  // namespace groovra
