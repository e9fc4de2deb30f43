#pragma once

#include "settings/settings_page.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace groovra {

class CollectionSection;

// The Discogs tab: the personal access token with its check, and the collection section.
class DiscogsTab : public SettingsPage {
    Q_OBJECT

public:
    explicit DiscogsTab(Station& station, QWidget* parent = nullptr);
    void refresh() override;

    const QString& note() const { return note_; }

    QLineEdit* tokenEdit() const { return token; }
    QLabel* linkLabel() const { return link; }
    QPushButton* checkButton() const { return check; }
    QLabel* noteLabel() const { return noteText; }
    CollectionSection* collection() const { return collection_; }

private:
    void checkToken();
    void finishCheck(quint64 number, const QString& result);

    QFormLayout* lookupForm;
    QLineEdit* token;
    QLabel* link;
    QPushButton* check;
    QLabel* noteText;
    CollectionSection* collection_;
    QString linkAddress;
    QString note_;
    quint64 checks = 0;  // the number of the newest check
};

}  // namespace groovra
