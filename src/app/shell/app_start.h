#pragma once

#include "shell/single_instance.h"

#include <QApplication>
#include <memory>

namespace groovra {

class DirectLocations;
class SchemeSource;

namespace AppStart {

enum class Display { given, wayland, offscreen };
// Without a display Qt would abort: the platform is then the offscreen one (or Wayland with
// offscreen behind it). An explicit QT_QPA_PLATFORM or a DISPLAY wins (`given`).
Display chooseDisplay();

// How the program and the snapshot mode start, up to the model: the display, the
// application object and its name, the support folder and its one-instance guard (still to
// be claimed). Lives as long as the run; `argc` must too.
class Start {
public:
    // `sayOffscreen`: a run without a display tells the terminal what still works.
    Start(int& argc, char** argv, bool sayOffscreen);
    ~Start();
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;

    // The desktop's light or dark, where there is a session bus to ask; none elsewhere.
    static std::shared_ptr<SchemeSource> desktopScheme();

    // Made in the order declared.
    const Display display;

private:
    // What has to be set before the application object exists.
    struct Before {
        Before();
    } before;
    QApplication app;
    // Names the application once it exists: the support folder is found by that name.
    struct Named {
        explicit Named(Display display);
    } named;

public:
    const std::shared_ptr<DirectLocations> locations;
    SingleInstance single;
};

}  // namespace AppStart

}  // namespace groovra
