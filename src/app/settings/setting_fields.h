#pragma once

#include "model/app_settings.h"
#include "settings/number_field.h"
#include "station/station.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QVariant>
#include <functional>
#include <type_traits>

namespace groovra {

// Makes the controls of one part of the settings (the chat, the live page, the look), each
// writing its field through the Station at every user edit: one changeSettings call each.
// A field is a member of the part (`&ChatSettings::links`) or a function (part, value) for
// a value stored converted.
template <class Part>
class SettingFields {
public:
    SettingFields(Station& station, Part AppSettings::*part) : station(station), part(part) {}

    // Any edit of the part, at its turn.
    void write(std::function<void(Part&)> edit) const {
        station.changeSettings([part = part, edit = std::move(edit)](AppSettings& s) { edit(s.*part); });
    }

    template <class Field>
    QCheckBox* check(const QString& text, Field field) const {
        auto* box = new QCheckBox(text);
        QObject::connect(box, &QCheckBox::clicked, box, writer<bool>(field));
        return box;
    }

    // A line edit, named for the screen reader.
    template <class Field>
    QLineEdit* line(const QString& name, const QString& placeholder, Field field) const {
        auto* edit = new QLineEdit;
        edit->setAccessibleName(name);
        edit->setPlaceholderText(placeholder);
        QObject::connect(edit, &QLineEdit::textEdited, edit, writer<QString>(field));
        return edit;
    }

    template <class Field>
    NumberField* number(const QString& name, double step, double low, double high, const QString& unit,
                        Field field) const {
        auto* number = new NumberField(name, step, low, high, unit);
        QObject::connect(number, &NumberField::edited, number, writer<double>(field));
        return number;
    }

    // The box writes the data of the entry the user picks.
    template <class Field>
    QComboBox* picker(QComboBox* box, Field field) const {
        QObject::connect(box, &QComboBox::activated, box,
                         [box, write = writer<QVariant>(field)](int i) { write(box->itemData(i)); });
        return box;
    }

private:
    // What writes one value of type V into the field.
    template <class V, class Field>
    std::function<void(const V&)> writer(Field field) const {
        return [this_ = *this, field](const V& value) {
            this_.write([field, value](Part& p) {
                if constexpr (std::is_member_object_pointer_v<Field>) {
                    using Stored = std::remove_cvref_t<decltype(p.*field)>;
                    if constexpr (std::is_same_v<V, QVariant>)
                        p.*field = value.template value<Stored>();
                    else
                        p.*field = Stored(value);
                } else {
                    field(p, value);
                }
            });
        };
    }

    Station& station;
    Part AppSettings::*part;
};

}  // namespace groovra
