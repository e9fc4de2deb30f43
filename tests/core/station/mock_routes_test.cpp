#include "station/control_routes.h"
#include "station/route_table.h"
#include "station_harness.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

namespace groovra {
namespace {

using test::Harness;
// (methods, path, prefix, access) as the mock lists them.
using Row = std::tuple<std::set<std::string>, std::string, bool, std::string>;

std::string accessName(RouteTable::Access access) {
    switch (access) {
        case RouteTable::Access::open: return "open";
        case RouteTable::Access::loopbackOrKey: return "loopbackOrKey";
        case RouteTable::Access::key: return "key";
    }
    return "?";
}

std::set<Row> rowsOf(const json::Json& list) {
    std::set<Row> out;
    for (const json::Json& r : list)
        out.insert({r[0].get<std::set<std::string>>(), r[1].get<std::string>(), r[2].get<bool>(), r[3].get<std::string>()});
    return out;
}

// The mock of the web tests serves or refuses every row of the Station's route table, with
// the same methods, path form and access rule, and lists no row the table lacks.
TEST(MockRoutes, TheMockListsExactlyTheStationsRouteTable) {
    Harness h;
    RouteTable table(QStringLiteral("locked"), {});
    addControlRoutes(table, *h);
    std::set<Row> real;
    for (const RouteTable::Route& r : table.rows()) {
        std::set<std::string> methods;
        if (r.methods & RouteTable::get) methods.insert("GET");
        if (r.methods & RouteTable::post) methods.insert("POST");
        real.insert({methods, r.path.toStdString(), r.prefix, accessName(r.access)});
    }

    QProcess mock;
    mock.start(QStringLiteral("/usr/bin/python3"), {test::dataPath(QStringLiteral("web/mock_station.py")), QStringLiteral("--routes")});
    ASSERT_TRUE(mock.waitForFinished(30000)) << mock.errorString().toStdString();
    ASSERT_EQ(mock.exitCode(), 0) << mock.readAllStandardError().toStdString();
    const auto lists = json::parse(mock.readAllStandardOutput());
    ASSERT_TRUE(lists);
    std::set<Row> listed = rowsOf((*lists)["served"]);
    const std::set<Row> notServed = rowsOf((*lists)["not_served"]);
    for (const Row& r : notServed) EXPECT_TRUE(listed.insert(r).second) << std::get<1>(r) << " is listed twice";

    for (const Row& r : real) EXPECT_TRUE(listed.count(r)) << "the mock does not list " << std::get<1>(r);
    for (const Row& r : listed) EXPECT_TRUE(real.count(r)) << "the Station has no route " << std::get<1>(r);
}

}  // namespace
}  // namespace groovra
