/*
 * Checks the list that Snapshot::pictures builds from the tab titles it is given. The names and
 * their order are compared for four tab lists, then the kind, size and tab or step of the entries
 * for the full list. Only the returned descriptions are examined, not drawn images.
 */
#include "shell/snapshot.h"

#include <gtest/gtest.h>

using namespace groovra;

namespace {

using Kind = Snapshot::Picture::Kind;

QStringList names(const std::vector<Snapshot::Picture>& pictures) {
    QStringList out;
    for (const auto& p : pictures) out << p.name;
    return out;
}

TEST(Snapshot, PicturesFollowTheirOwnOrderWhateverTheTabOrder) {
    const QStringList head{"menu", "about", "settings-audio", "settings-look", "settings-sets", "settings-obs",
                           "settings-phone", "settings-discogs", "settings-general"};
    const QStringList welcome{"welcome-1", "welcome-2", "welcome-3", "welcome-4", "welcome-5", "welcome-6"};
    struct Case {
        QStringList tabs;
        QStringList middle;  // what follows settings-general
    };
    const Case cases[] = {
        {{"Input", "Look", "Sets", "Chat", "Remotes", "OBS", "Phone", "Discogs", "General"},
         {"settings-chat", "settings-remotes"}},
        {{"General", "Discogs", "Phone", "OBS", "Remotes", "Chat", "Sets", "Look", "Input"},
         {"settings-chat", "settings-remotes"}},
        // Without the Chat tab there is no picture of it; a tab without a name of its own
        // is still drawn, after the named ones.
        {{"Input", "Look", "Sets", "Remotes", "OBS", "Phone", "Discogs", "General"}, {"settings-remotes"}},
        {{"Input", "Look", "Sets", "Chat", "Extra Things", "Remotes", "OBS", "Phone", "Discogs", "General"},
         {"settings-chat", "settings-remotes", "settings-extra things"}},
    };
    for (const Case& c : cases) {
        const auto pictures = Snapshot::pictures(c.tabs);
        EXPECT_EQ(names(pictures), head + c.middle + welcome) << c.tabs.join(u',').toStdString();
    }

    // What each picture holds, and its size in points.
    const auto pictures = Snapshot::pictures({"Input", "Look", "Sets", "Chat", "Remotes", "OBS", "Phone", "Discogs", "General"});
    // Nine names in head, chat and remotes in the middle and six welcome steps: 9 + 2 + 6 = 17.
    // The assertion also guards the fixed indexes 2 and 9 used at the end.
    ASSERT_EQ(pictures.size(), 17u);
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name.toStdString());
        if (p.name == u"menu") {
            EXPECT_EQ(p.kind, Kind::menu);
            EXPECT_EQ(p.size, QSize(380, 860));
        } else if (p.name == u"about") {
            EXPECT_EQ(p.kind, Kind::about);
            EXPECT_EQ(p.size, QSize(360, 300));
        } else if (p.name.startsWith(u"welcome-")) {
            EXPECT_EQ(p.kind, Kind::welcome);
            EXPECT_EQ(p.size, QSize(620, 520));
            // Steps count from 0 while the names count from 1. mid(8) drops the eight characters
            // of "welcome-", so "welcome-3" must carry step 2.
            EXPECT_EQ(p.step + 1, p.name.mid(8).toInt());
        } else {
            EXPECT_EQ(p.kind, Kind::tab);
            EXPECT_EQ(p.size, p.name == u"settings-look" ? QSize(860, 1100) : QSize(860, 600));
        }
    }
    // The Input tab keeps its older file name.
    EXPECT_EQ(pictures[2].tab, QStringLiteral("Input"));
    // Indexes 0 to 8 are the nine names of head, so 9 is the first entry after settings-general.
    EXPECT_EQ(pictures[9].tab, QStringLiteral("Chat"));
}

}  // namespace
