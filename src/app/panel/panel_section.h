#pragma once

#include <QString>
#include <QWidget>

class QBoxLayout;

namespace groovra {

class PanelLabel;

// A titled section of the menu panel: its caption above its content, 12 of padding, on a
// raised rounded face as wide as the panel.
class PanelSection : public QWidget {
    Q_OBJECT

public:
    // `body` is the section's own stack (vertical or horizontal) with its spacing set.
    PanelSection(const QString& title, QBoxLayout* body, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    QBoxLayout* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PanelLabel* caption;
    QBoxLayout* body_;
};

}  // namespace groovra
