#pragma once

#include <memory>

namespace groovra {

class Station;
class FileLocations;

// The program's one model: the Station over the settings in the support folder. Made once
// by the entry after the application object and destroyed before it.
class AppModel {
public:
    explicit AppModel(std::shared_ptr<FileLocations> locations);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // The live model, or null outside the application.
    static AppModel* shared();

    Station& station() { return *station_; }
    const FileLocations& locations() const { return *locations_; }
    // The built-in pause hot key joins the model when the global keys layer lands.

private:
    std::shared_ptr<FileLocations> locations_;
    std::unique_ptr<Station> station_;
};

}  // namespace groovra
