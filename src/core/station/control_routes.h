#pragma once

namespace groovra {

class RouteTable;
class Station;

// The Station's pages, files and JSON API as rows of the route table. The handlers use the
// Station's public operations only.
void addControlRoutes(RouteTable& table, Station& station);

}  // namespace groovra
