/*
 * Breaks a caption into lines that fit the widget and paints them from the top down. The lines are
 * worked out anew in each paint and never stored, so a resize leaves nothing stale. Both size
 * hints depend on the font and kLines and not on the text, which is why new text asks for a
 * repaint and no new layout.
 */
#include "panel/status_line.h"

#include "panel/ink_label.h"
#include "style/ink.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace groovra {

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(InkLabel::caption());
}

void StatusLine::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    update();
}

QSize StatusLine::sizeHint() const { return {200, QFontMetrics(font()).lineSpacing() * kLines}; }

QSize StatusLine::minimumSizeHint() const { return {16, QFontMetrics(font()).lineSpacing() * kLines}; }

QStringList StatusLine::lay(const QString& text, const QFont& font, int width, int lines) {
    QStringList out;
    if (text.isEmpty() || width <= 0 || lines <= 0) return out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With `lines` at 2, the first line finds `out` empty and is added whole; the second finds
        // one entry and takes everything from its start. simplified() turns line breaks in that
        // rest into spaces, so it stays on one row.
        if (out.size() == lines - 1) {
            // The last line takes the rest of the text, cut to fit.
            const QString rest = text.mid(line.textStart()).simplified();
            out << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

void StatusLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(Ink::muted());
    const int step = QFontMetrics(font()).lineSpacing();
    int y = 0;
    for (const QString& line : lay(text_, font(), width())) {
        p.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += step;
    }
}

}  // namespace groovra
