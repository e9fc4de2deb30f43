#include "panel/panel_note.h"

#include <algorithm>

namespace groovra {

PanelNote::PanelNote(Scheduler& scheduler, QObject* parent) : QObject(parent), scheduler(scheduler) {}

void PanelNote::flash(const QString& text) {
    std::erase_if(expiries, [](const Timer& t) { return !t.active(); });
    set(text);
    // The timers belong to this object and die with it, so `this` is safe here.
    expiries.push_back(scheduler.after(kSeconds, [this, text] {
        if (text_ == text) set(QString());
    }));
}

void PanelNote::set(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    Q_EMIT changed();
}

}  // namespace groovra
