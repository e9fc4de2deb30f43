#pragma once

namespace groovra::AppStart {

enum class Display { given, wayland, offscreen };
// Without a display Qt would abort: the platform is then the offscreen one (or Wayland with
// offscreen behind it). An explicit QT_QPA_PLATFORM or a DISPLAY wins (`given`).
Display chooseDisplay();
// Once the application object exists: what the program opens (a browser, the file manager)
// finds its own display again.
void undoDisplayChoice(Display chosen);

// What has to be set before the application object exists: shared GL contexts and the help
// scheme for the web views, and a quiet web engine start.
void beforeApplication();
// Names the application (name, version, desktop file, icon) once it exists.
void nameApplication();

}  // namespace groovra::AppStart
