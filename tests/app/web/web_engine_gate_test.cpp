/*
 * Checks the rule that decides whether web views may be used, first as a table over user id,
 * sandbox variable and engine flags, then in the widgets that depend on it. The second test runs
 * only as root and changes the process environment: with both variables cleared, WebPreview and
 * HelpView must show a label and have no web view.
 */
#include "help/help_view.h"
#include "web/web_engine_gate.h"
#include "web/web_preview.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <unistd.h>

namespace groovra {
namespace {

// The web engine ends the whole process when it starts as root with its sandbox on.
TEST(WebEngineGate, RootGetsWebViewsOnlyWithTheSandboxSwitchedOffByWhoeverStartedIt) {
    // For root, either the variable or the exact flag is enough. "--no-sandboxing" does not count
    // although it begins with the flag, so a plain substring search would fail the last row.
    const struct {
        unsigned euid;
        const char* disableSandbox;
        const char* flags;
        bool usable;
    } rows[] = {
        {1000, "", "", true},
        {0, "", "", false},
        {0, "1", "", true},
        {0, "", "--disable-gpu --no-sandbox", true},
        {0, "", "--no-sandboxing", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(WebEngineGate::usable(r.euid, r.disableSandbox, r.flags), r.usable)
            << r.euid << " '" << r.disableSandbox << "' '" << r.flags << "'";
}

// As root with the sandbox on, the views are sentences: no web engine is started at all.
TEST(WebEngineGate, AsRootThePreviewAndHelpAreSentences) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    {
        // The widgets live inside this block, so they are built after the variables are cleared
        // and gone before these are put back.
        WebPreview preview;
        preview.setUrl(QStringLiteral("http://127.0.0.1:8787/overlay?preview&demo"));
        preview.resize(400, 240);
        preview.show();
        EXPECT_EQ(preview.view(), nullptr);
        QLabel* sentence = preview.findChild<QLabel*>();
        ASSERT_NE(sentence, nullptr);
        EXPECT_TRUE(sentence->isVisible());
        EXPECT_EQ(sentence->text(), WebEngineGate::previewSentence());

        HelpView help(QStringLiteral("/srv/web"));
        help.show();
        EXPECT_EQ(help.web(), nullptr);
        ASSERT_NE(help.findChild<QLabel*>(), nullptr);
        EXPECT_TRUE(help.findChild<QLabel*>()->text().contains("/srv/web/help.html"));
    }
    // qgetenv gives a null array for a variable that is not set, so one that was unset stays unset
    // instead of becoming empty.
    if (!saved.isNull()) qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
    if (!flags.isNull()) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace
}  // namespace groovra
