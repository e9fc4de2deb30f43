#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <vector>

namespace groovra::Snapshot {

// One picture of the run: what it shows and its size in points.
struct Picture {
    enum class Kind { menu, about, tab, welcome };
    QString name;  // the file name, without ".png"
    QSize size;
    Kind kind = Kind::menu;
    QString tab;   // the Settings tab's label
    int step = 0;  // the Welcome step
};

// Every picture of a run, in its order, for the Settings tabs with these labels: the tabs
// keep their own file names and places whatever the window's order; a tab without one follows
// the named tabs as "settings-<label>".
std::vector<Picture> pictures(const QStringList& tabLabels);

// The snapshot mode: the menu panel, the About window, every Settings tab and every Welcome
// step, drawn off screen into PNG files in `folder` (made when missing), with the running
// Station of the support folder and the phone link's key left out. Returns the exit status:
// 0 when every picture was written, 1 after a line on stderr for each one that was not, for
// a folder that cannot be made, or when Groovra is running on the same support folder.
int run(int argc, char** argv, const QString& folder);

}  // namespace groovra::Snapshot
