/*
 * Builds the row of widgets for the current record once, in the constructor, and afterwards only
 * changes their texts, visibility and enabled flags. apply() takes a whole model and compares it
 * with the last one kept in `shown`; applyLampRow() is the narrow path for the timer and writes
 * its part back into `shown`, so both paths share one record of what is on screen. The buttons
 * call the Station and touch no widget themselves. The cover takes its own route: apply() hands
 * the address to the loader, and the square is filled when the loader signals an image.
 */
#include "panel/now_playing_section.h"

#include "panel/art_square.h"
#include "panel/artwork_loader.h"
#include "panel/ink_label.h"
#include "panel/status_line.h"
#include "station/station.h"
#include "style/fonts.h"
#include "style/lamp.h"
#include "style/panel_label.h"
#include "style/rack_button.h"
#include "style/stretched.h"

#include "style/ink.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <algorithm>
#include <QVBoxLayout>

namespace groovra {

// The artist in the tall display letters, cut with an ellipsis rather than widening the panel.
class ArtistLine : public QWidget {
public:
    static constexpr qreal kSize = 16;
    ArtistLine() { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); }
    const QString& text() const { return text_; }
    // Both calls are needed after a change: updateGeometry() because sizeHint() is measured from
    // the text, update() because paintEvent() draws it.
    void setText(const QString& text) {
        if (text_ == text) return;
        text_ = text;
        updateGeometry();
        update();
    }
    // Measures the upper-cased text, since that is what paintEvent() draws and capitals take a
    // different width.
    QSize sizeHint() const override { return Stretched::measure(text_.toUpper(), kSize).toSize(); }
    // The small minimum width lets the layout squeeze the line below its full text, which is when
    // the ellipsis appears. With the full width as the minimum, a long name would push the panel
    // wider.
    QSize minimumSizeHint() const override { return {16, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QString shown =
            QFontMetricsF(Stretched::font(kSize)).elidedText(text_.toUpper(), Qt::ElideRight, width() - 1);
        // The ellipsis was placed by font metrics, while this is the Stretched measure of the
        // result. The two may differ slightly, so the width is capped at the widget's own.
        const QSizeF room = Stretched::measure(shown, kSize);
        Stretched::paint(p, QRectF(0, 0, std::min<qreal>(room.width(), width()), height()), shown, kSize, Ink::ink());
    }

private:
    QString text_;
};

namespace {

QVBoxLayout* stack(int spacing) {
    auto* s = new QVBoxLayout;
    s->setSpacing(spacing);
    return s;
}

// A row widget that can be hidden as a whole.
QWidget* rowWidget(QHBoxLayout*& row) {
    // `row` is an out parameter that is overwritten on each call, so a caller reusing one pointer
    // must finish filling a row before asking for the next. The layout belongs to the returned
    // widget.
    auto* w = new QWidget;
    row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    return w;
}

}  // namespace

// The widgets are made without a parent and are adopted as their layouts join the section's body.
// The loader sits in no layout, so it gets `this` as its parent explicitly.
NowPlayingSection::NowPlayingSection(Station& station, Net::Transport transport, QWidget* parent)
    : PanelSection(QStringLiteral("Now playing"), stack(8), parent),
      station(station),
      loader(new ArtworkLoader(std::move(transport), this)),
      lamp(new Lamp(QString(), 12)),
      countdown(new InkLabel(QStringLiteral("red-text"), InkLabel::mono(11))),
      square(new ArtSquare),
      artist(new ArtistLine),
      title(new InkLabel(QStringLiteral("ink"), Fonts::named(QStringLiteral("HiraginoSans-W6"), 13))),
      marked(new InkLabel(QStringLiteral("muted"), InkLabel::caption())),
      redisplay(new RackButton(QStringLiteral("Redisplay"))),
      incorrect(new RackButton(QStringLiteral("Incorrect"))),
      djName(new InkLabel(QStringLiteral("ink"), InkLabel::caption())),
      repeatText(new InkLabel(QStringLiteral("muted"), InkLabel::caption())),
      suggestionText(new InkLabel(QStringLiteral("ink"), InkLabel::caption())),
      status(new StatusLine) {
    QBoxLayout* body = this->body();
    loader->log = station.logger();

    auto* lampRow = new QHBoxLayout;
    lampRow->addWidget(lamp);
    lampRow->addWidget(countdown);
    lampRow->addStretch(1);
    body->addLayout(lampRow);

    auto* trackRow = new QHBoxLayout;
    trackRow->setSpacing(10);
    trackRow->addWidget(square);
    auto* lines = stack(2);
    lines->addWidget(artist);
    lines->addWidget(title);
    lines->addWidget(marked);
    trackRow->addLayout(lines, 1);
    auto* trackBox = new QWidget;
    // A fixed height keeps the rows below in place whatever the cover and the three lines contain.
    trackBox->setFixedHeight(62);
    trackBox->setLayout(trackRow);
    // A layout installed on a widget takes the style's margins, while a nested one has none;
    // zeroing them lines this row up with the lamp and command rows.
    trackRow->setContentsMargins(0, 0, 0, 0);
    body->addWidget(trackBox);

    auto* commands = new QHBoxLayout;
    auto* clear = new RackButton(QStringLiteral("Clear"));
    commands->addWidget(redisplay);
    commands->addWidget(clear);
    commands->addWidget(incorrect);
    commands->addStretch(1);
    body->addLayout(commands);

    QHBoxLayout* row = nullptr;
    djRow = rowWidget(row);
    auto* djStack = stack(2);
    djStack->addWidget(new PanelLabel(QStringLiteral("Playing now")));
    djStack->addWidget(djName);
    row->addLayout(djStack);
    row->addStretch(1);
    auto* switchDJ = new RackButton(QStringLiteral("Switch DJ"));
    row->addWidget(switchDJ);
    body->addWidget(djRow);

    repeatRow = rowWidget(row);
    repeatText->setWordWrap(true);
    row->addWidget(repeatText, 1);
    auto* never = new RackButton(QStringLiteral("Never note"));
    row->addWidget(never);
    body->addWidget(repeatRow);

    suggestionRow = rowWidget(row);
    auto* suggestionStack = stack(2);
    suggestionStack->addWidget(new PanelLabel(QStringLiteral("Earlier correction")));
    suggestionStack->addWidget(suggestionText);
    row->addLayout(suggestionStack, 1);
    auto* apply = new RackButton(QStringLiteral("Apply"));
    auto* dismiss = new RackButton(QStringLiteral("Dismiss"));
    row->addWidget(apply);
    row->addWidget(dismiss);
    body->addWidget(suggestionRow);

    body->addWidget(status);

    // `this->station` names the member; the constructor's parameter of the same name hides it and
    // is not captured by the lambdas.
    connect(redisplay, &QPushButton::clicked, this, [this] { this->station.showAgain(); });
    connect(clear, &QPushButton::clicked, this, [this] { this->station.hide(); });
    connect(incorrect, &QPushButton::clicked, this, [this] { this->station.review().incorrect(std::nullopt); });
    connect(switchDJ, &QPushButton::clicked, this, [this] { this->station.switchDJ(std::nullopt); });
    connect(never, &QPushButton::clicked, this, [this] { this->station.neverWarn(); });
    connect(apply, &QPushButton::clicked, this, [this] { this->station.review().applySuggestion(); });
    connect(dismiss, &QPushButton::clicked, this, [this] { this->station.review().dismissSuggestion(); });
    connect(loader, &ArtworkLoader::imageChanged, this, [this] { square->setImage(loader->image()); });

    // The repeat text is left out because it wraps over several lines instead of being cut.
    for (InkLabel* line : {title, marked, djName, suggestionText}) line->setElided(true);
    countdown->setObjectName(QStringLiteral("countdown"));
    status->setObjectName(QStringLiteral("status"));
}

QString NowPlayingSection::artistText() const { return artist->text(); }

void NowPlayingSection::applyLampRow(const LampRowModel& m) {
    lamp->setState(m.lamp);
    countdown->showText(m.countdown);
    countdown->setVisible(!m.countdown.isEmpty());
    // Keeps `shown` in step with the timer. Say apply() showed 0:05 and the timer then drew 0:04:
    // if `shown` still held 0:05, a later model with 0:05 would look unchanged and be skipped.
    // Before the first apply() there is no model to update.
    if (shown) shown->lampRow = m;
}

void NowPlayingSection::apply(const NowPlayingModel& m) {
    if (shown && *shown == m) return;
    applyLampRow(m.lampRow);
    if (artist->text() != m.artist) artist->setText(m.artist);
    title->showText(m.title);
    marked->showText(m.marked);
    // Reached whenever any field of the model differs, so the same address can be passed again;
    // without a current track it is empty.
    loader->load(m.art);
    redisplay->setEnabled(m.redisplay);
    incorrect->setEnabled(m.incorrect);
    // Each optional row follows the presence of its value, not its length. An absent value also
    // empties the label, so a hidden row keeps no old text.
    djRow->setVisible(m.dj.has_value());
    djName->showText(m.dj.value_or(QString()));
    repeatRow->setVisible(m.repeat.has_value());
    repeatText->showText(m.repeat.value_or(QString()));
    suggestionRow->setVisible(m.suggestion.has_value());
    suggestionText->showText(m.suggestion.value_or(QString()));
    status->setText(m.status);
    if (status->toolTip() != m.statusTip) status->setToolTip(m.statusTip);
    shown = m;
}

}  // namespace groovra
