/*
 * Checks how the phone page turns a typed port and a network state into what the user sees. The
 * first tests call the pure helpers with tables of input and need no window. The later ones put a
 * PhoneTab over a started Station, click its widgets, and compare the labels with the Station's
 * settings, saved file and URLs. Settings and network changes reach the tab through the event
 * loop, so those tests drain events or wait for a condition before reading labels that follow from
 * them.
 */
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

// The accepted form is one optional plus sign and then plain ASCII digits, with the range checked
// on the value: "08790" gives 8790. Both limits are inside the range, so 1024 and 65000 pass while
// 1023 and 65001 do not. Spaces, a minus, a thousands comma, Arabic-Indic digits and a number too
// long for an integer all give no port.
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

// The link needs both an online path and a host that another device can reach. Loopback hosts fail
// even when online, because on the phone they would mean the phone itself. When the link is
// withheld, the URL is empty and the scan text changes with it.
TEST(PhoneView, APhoneGetsTheLinkOnlyWhileThisComputerHasANetworkAddress) {
    const QString lan = "http://192.168.1.20:8788/?k=k3yk3yk3yk3y";
    const struct {
        QString url;
        bool online;
        bool reachable;
    } cases[] = {
        {lan, true, true},
        {lan, false, false},  // the path says there is no network
        {"http://localhost:8788/?k=k3yk3yk3yk3y", true, false},
        {"http://127.0.0.1:8788/?k=k3yk3yk3yk3y", true, false},
    };
    for (const auto& c : cases) {
        const PhoneView v = phoneView(c.url, c.online, 8788, QString());
        EXPECT_EQ(v.phoneURL, c.reachable ? c.url : QString()) << c.url.toStdString() << c.online;
        EXPECT_EQ(v.scan, c.reachable ? QString("Scan this with your phone's camera while it's on the same Wi-Fi as this computer.")
                                      : QString("A phone can reach Groovra only once this computer is on a network. Connect it "
                                                "to the Wi-Fi your phone uses, and the link shows here."))
            << c.url.toStdString() << c.online;
    }
}

// The smallest value has no positive counterpart in 64 bits, so a parser that reads the digits
// first and negates afterwards would lose it. One step past either end has to give no value
// instead of wrapping round.
TEST(PhoneView, WholeNumbersToTheEdgesOf64Bits) {
    EXPECT_EQ(parseWhole("9223372036854775807"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(parseWhole("-9223372036854775808"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(parseWhole("9223372036854775808"), std::nullopt);
    EXPECT_EQ(parseWhole("-9223372036854775809"), std::nullopt);
    EXPECT_EQ(parseWhole("-0"), 0);
}

TEST(PhoneTab, ApplyStoresAPortInRangeAndIgnoresTheRest) {
    // A zero here means no port was found, and the assertion stops the test before it is typed
    // into the field.
    const quint16 next = test::somePort();
    ASSERT_NE(next, 0);
    Started h;
    PhoneTab tab(*h);
    tab.show();
    // Shown: the field reads the configured port.
    EXPECT_EQ(tab.portEdit()->text(), QString::number(h->settings().port));

    const int before = h->settings().port;
    // One value is out of range and the other two are a usable number spoiled by a space or a
    // minus. The refused text stays in the field, so the user can correct it.
    for (const QString& ignored : {QString("1023"), QString(" %1").arg(next), QString("-%1").arg(next)}) {
        tab.portEdit()->setText(ignored);
        tab.applyButton()->click();
        EXPECT_EQ(h->settings().port, before) << ignored.toStdString();
        EXPECT_EQ(tab.portEdit()->text(), ignored);
    }

    // The plus sign is dropped on storing: the setting and the saved file both hold the bare
    // number.
    tab.portEdit()->setText(QString("+%1").arg(next));
    tab.applyButton()->click();
    EXPECT_EQ(h->settings().port, next);
    EXPECT_EQ(h.saved()["port"], next);
    // The server moves to its new port after the click returns, so this waits for a live port and
    // a label that agrees with it. The label is compared with the port really in use, not with the
    // one typed.
    ASSERT_TRUE(test::runUntil([&] { return h->port() != 0 && tab.inUseLabel()->text() == QString("In use: %1").arg(h->port()); }));

    // Shown again, the field reads the stored port whatever was typed.
    tab.portEdit()->setText("abc");
    // Showing the tab is what reloads the field, so the unapplied text is lost here.
    tab.hide();
    tab.show();
    EXPECT_EQ(tab.portEdit()->text(), QString::number(next));
}

// Whether a label the user can see reads this text.
bool labelShown(QWidget* root, const QString& text) {
    // isVisible is also false when a parent is hidden, so a label in a hidden row does not count,
    // although its text may still match.
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisible() && l->text() == text) return true;
    return false;
}

TEST(PhoneTab, WithoutANetworkItSaysSoAndOnANetworkItShowsTheLink) {
    const QString scan = "Scan this with your phone's camera while it's on the same Wi-Fi as this computer.";
    const QString none = "A phone can reach Groovra only once this computer is on a network. Connect it to the Wi-Fi your "
                         "phone uses, and the link shows here.";
    Started h;
    std::optional<QString> address;
    // The lambda captures by reference, so each later assignment to address changes the Station's
    // answer without installing a new function.
    h->networkAddress = [&] { return address; };
    h.network->set(false);
    PhoneTab tab(*h);
    tab.show();
    test::drainEvents();
    EXPECT_TRUE(labelShown(&tab, none));
    EXPECT_FALSE(labelShown(&tab, scan));
    EXPECT_FALSE(tab.qrView()->isVisible());
    EXPECT_FALSE(tab.linkLabel()->isVisible());
    EXPECT_FALSE(tab.copyButton()->isVisible());
    // Opening the page here and resetting the key do not depend on a network, so these two stay.
    EXPECT_TRUE(tab.openButton()->isVisible());
    EXPECT_TRUE(tab.resetButton()->isVisible());

    // The computer joins a network: the tab follows the path with the link on its address.
    address = "192.168.1.20";
    h.network->set(true);
    ASSERT_TRUE(test::runUntil([&] { return tab.qrView()->isVisible(); }));
    const QString url = h->phoneURL();
    EXPECT_TRUE(url.startsWith("http://192.168.1.20:")) << url.toStdString();
    EXPECT_TRUE(labelShown(&tab, scan));
    EXPECT_FALSE(labelShown(&tab, none));
    EXPECT_EQ(tab.qrView()->text(), url);
    EXPECT_TRUE(labelShown(&tab, url));
    EXPECT_TRUE(tab.copyButton()->isVisible());

    // Up but with no address a phone could use (only a tunnel, say): no localhost code.
    address.reset();
    // Changing the variable alone notifies nobody; hiding and showing makes the tab ask for the
    // address again.
    tab.hide();
    tab.show();
    EXPECT_TRUE(labelShown(&tab, none));
    EXPECT_FALSE(tab.qrView()->isVisible());

    // Lost again.
    address = "192.168.1.20";
    tab.hide();
    tab.show();
    ASSERT_TRUE(tab.qrView()->isVisible());
    // The address is still present here, so the code can vanish only because of the path.
    h.network->set(false);
    ASSERT_TRUE(test::runUntil([&] { return !tab.qrView()->isVisible(); }));
    EXPECT_TRUE(labelShown(&tab, none));
}

TEST(PhoneTab, ResetShowsTheNewKeyAtOnceAndTheButtonsUseIt) {
    // Stands in for the desktop and records copied text and opened URLs. Declared first, it is
    // destroyed after the tab and the Station.
    DesktopSwap desk;
    Started h;
    h->networkAddress = [] { return std::optional<QString>("192.168.1.20"); };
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
    // Copy hands out the address for the phone, while Open uses the local one. Both must carry the
    // new token after the reset.
    EXPECT_EQ(desk->urls, QStringList{h->localControlURL()});
    EXPECT_TRUE(h->localControlURL().endsWith("?k=" + h->settings().token));
}

TEST(PhoneTab, PortNoteShowsWhileThePreferredPortIsTaken) {
    QTcpServer taken;
    // The socket stays bound for the whole test, which keeps the Station off that port. The number
    // is read back from the server, so it is right even if the system picked it.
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
