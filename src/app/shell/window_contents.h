#pragma once

class QWidget;

namespace groovra {

class Station;
class Windows;

// The one place where the windows and the panel get their content: each window issue
// replaces its kind's factory here. `station` may be null (window tests without one).
void installWindowContents(Windows& windows, Station* station);
// The menu panel's content.
QWidget* makePanelContent(Station* station);

}  // namespace groovra
