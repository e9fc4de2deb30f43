#include "doubles/fake_desktop.h"
#include "settings/phone_tab.h"
#include "settings/phone_view.h"
#include "settings_fixture.h"
#include "style/qr_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace groovra {
namespace {

using test::Started;

TEST(PhoneView, ApplyReadsOnlyAWholePortFrom1024To65000) {
    const struct {
        const char* text;
        std::optional<int> port;
    } cases[] = {
        {"1024", 1024}, {"65000", 65000}, {"+8790", 8790}, {"08790", 8790},
        {"1023", std::nullopt}, {"65001", std::nullopt}, {"", std::nullopt}, {" 8788", std::nullopt},
        {"8788 ", std::nullopt}, {"80a", std::nullopt}, {"-8788", std::nullopt}, {"+", std::nullopt},
        {"+-8788", std::nullopt}, {"8,788", std::nullopt}, {"\u0668\u0667\u0668\u0668", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(appliedPort(QString::fromUtf8(c.text)), c.port) << c.text;
}

TEST(PhoneView, WholeNumbersToTheEdgesOf64Bits) {
    EXPECT_EQ(parseWhole("9223372036854775807"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(parseWhole("-9223372036854775808"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(parseWhole("9223372036854775808"), std::nullopt);
    EXPECT_EQ(parseWhole("-9223372036854775809"), std::nullopt);
    EXPECT_EQ(parseWhole("-0"), 0);
}

TEST(PhoneTab, ApplyStoresAPortInRangeAndIgnoresTheRest) {
    const quint16 next = test::somePort();
    ASSERT_NE(next, 0);
    Started h;
    PhoneTab tab(*h);
    tab.show();
    // Shown: the field reads the configured port.
    EXPECT_EQ(tab.portEdit()->text(), QString::number(h->settings().port));

    const int before = h->settings().port;
    for (const QString& ignored : {QString("1023"), QString(" %1").arg(next), QString("-%1").arg(next)}) {
        tab.portEdit()->setText(ignored);
        tab.applyButton()->click();
        EXPECT_EQ(h->settings().port, before) << ignored.toStdString();
        EXPECT_EQ(tab.portEdit()->text(), ignored);
    }

    tab.portEdit()->setText(QString("+%1").arg(next));
    tab.applyButton()->click();
    EXPECT_EQ(h->settings().port, next);
    EXPECT_EQ(h.saved()["port"], next);
    ASSERT_TRUE(test::runUntil([&] { return h->port() != 0 && tab.inUseLabel()->text() == QString("In use: %1").arg(h->port()); }));

    // Shown again, the field reads the stored port whatever was typed.
    tab.portEdit()->setText("abc");
    tab.hide();
    tab.show();
    EXPECT_EQ(tab.portEdit()->text(), QString::number(next));
}

TEST(PhoneTab, ResetShowsTheNewKeyAtOnceAndTheButtonsUseIt) {
    DesktopSwap desk;
    Started h;
    PhoneTab tab(*h);
    tab.show();
    const QString old = h->phoneURL();
    EXPECT_EQ(tab.qrView()->text(), old);
    EXPECT_EQ(tab.linkLabel()->text(), old);
    EXPECT_FALSE(rowShown(&tab, tab.portNoteLabel()));

    tab.resetButton()->click();
    test::drainEvents();
    const QString now = h->phoneURL();
    EXPECT_NE(now, old);
    EXPECT_NE(h->settings().token, test::kControlKey);
    EXPECT_EQ(tab.qrView()->text(), now);
    EXPECT_EQ(tab.linkLabel()->text(), now);
    EXPECT_FALSE(qrImage(now).isNull());

    tab.copyButton()->click();
    EXPECT_EQ(desk->copied, QStringList{now});
    tab.openButton()->click();
    EXPECT_EQ(desk->urls, QStringList{h->localControlURL()});
    EXPECT_TRUE(h->localControlURL().endsWith("?k=" + h->settings().token));
}

TEST(PhoneTab, PortNoteShowsWhileThePreferredPortIsTaken) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::Any, test::somePort()));
    Started h([&](AppSettings& s) { s.port = taken.serverPort(); });
    PhoneTab tab(*h);
    tab.show();
    ASSERT_FALSE(h->portNote().isEmpty());
    EXPECT_TRUE(rowShown(&tab, tab.portNoteLabel()));
    EXPECT_EQ(tab.portNoteLabel()->text(), h->portNote());
    EXPECT_EQ(tab.inUseLabel()->text(), QString("In use: %1").arg(h->port()));
}

}  // namespace
}  // namespace groovra
