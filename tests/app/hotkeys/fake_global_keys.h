#pragma once

#include "platform/global_keys.h"

#include <QSet>
#include <map>

namespace groovra::test {

// Takes every grab except those of the ids in `refusing`; fire() reports a press.
class FakeGlobalKeys final : public GlobalKeys {
public:
    bool grab(const QString& id, const ShortcutCombo& combo, const QString&) override {
        held.erase(id);
        ++grabs;
        if (refusing.contains(id)) return refuse(QStringLiteral("another program holds it"));
        held[id] = combo;
        return true;
    }
    void ungrab(const QString& id) override { held.erase(id); }
    bool available() const override { return true; }
    void fire(const QString& id) { Q_EMIT activated(id); }

    std::map<QString, ShortcutCombo> held;
    QSet<QString> refusing;
    int grabs = 0;
};

}  // namespace groovra::test
