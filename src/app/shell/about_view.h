#pragma once

#include <QWidget>

namespace groovra {

// The About window's content: the logo, the version, one line on what the program does,
// the maker's link and the copyright line.
class AboutView : public QWidget {
    Q_OBJECT

public:
    explicit AboutView(QWidget* parent = nullptr);
    static QString copyrightLine();

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace groovra
