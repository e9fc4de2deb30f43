/*
 * Lays out the About content as one centred column of fixed width and paints its background. Its
 * texts are labels that look up their colours by token at each paint, and the view fills its own
 * surface the same way, so neither keeps a colour from the time it was built.
 */
#include "shell/about_view.h"

#include "model/brand.h"
#include "platform/desktop.h"
#include "style/fonts.h"
#include "style/ink.h"
#include "style/logo.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace groovra {

namespace {
constexpr int kYear = 2026;

// Text that takes its colour from a token at paint time, so a theme switch recolours it.
class InkLabel : public QLabel {
public:
    InkLabel(const QString& text, const QString& token, qreal size) : QLabel(text), token(token) {
        setFont(Fonts::named(QStringLiteral("HiraginoSans-W4"), size));
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, Ink::color(token));
        p.setColor(QPalette::Link, Ink::redText());
        // Setting a palette schedules another paint, so it is set only when a colour really
        // changed. Without the test each paint would ask for the next.
        if (p != palette()) setPalette(p);
        QLabel::paintEvent(event);
    }

private:
    QString token;
};
}  // namespace

QString AboutView::copyrightLine() {
    return QStringLiteral("\u00A9 %1 %2").arg(kYear).arg(QString::fromUtf8(Brand::company));
}

AboutView::AboutView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("about"));
    setFixedWidth(360);
    auto* layout = new QVBoxLayout(this);
    // Margins of 28 on both sides leave 360 - 56 = 304 for the content, so the 260 wide logo fits
    // and the longer line has to wrap.
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignHCenter);

    layout->addWidget(new Logo(260), 0, Qt::AlignHCenter);
    layout->addWidget(new InkLabel(QStringLiteral("Version ") + QString::fromUtf8(Brand::version),
                                   QStringLiteral("ink"), 16));
    auto* line = new InkLabel(QStringLiteral("Names the record that's playing and puts it on your stream."),
                              QStringLiteral("muted"), 12);
    line->setWordWrap(true);
    layout->addWidget(line);

    const QString url = QString::fromUtf8(Brand::companyURL);
    // Both values are escaped because the label reads this as rich text. The two-argument arg()
    // fills both places in one pass, so a percent sequence in the address is not mistaken for a
    // place marker.
    auto* link = new InkLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                  .arg(url.toHtmlEscaped(), QString::fromUtf8(Brand::company).toHtmlEscaped()),
                              QStringLiteral("ink"), 12);
    link->setObjectName(QStringLiteral("company-link"));
    openLinks(link);
    layout->addWidget(link);

    layout->addWidget(new InkLabel(copyrightLine(), QStringLiteral("muted"), 11));
}

void AboutView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Ink::surface());
}

}  // namespace groovra
