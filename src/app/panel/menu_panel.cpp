/*
 * Assembles the panel's sections in a scrolling column and keeps them in step with the Station.
 * refresh() takes one view of the Station, derives a model for each section and applies it;
 * narrower handlers redo a single section for typing, notes, levels and timer ticks. Station
 * signals redraw only while the panel is visible, and showEvent() catches up with a full refresh
 * before starting the two timers that hideEvent() cancels. The height follows the content up to
 * what the screen allows, after which the column scrolls.
 */
#include "panel/menu_panel.h"

#include "model/brand.h"
#include "panel/header_row.h"
#include "panel/ink_label.h"
#include "panel/level_section.h"
#include "panel/manual_entry_section.h"
#include "panel/now_playing_section.h"
#include "panel/phone_section.h"
#include "panel/tracklist_section.h"
#include "platform/desktop.h"
#include "station/station.h"
#include "style/fonts.h"
#include "style/ink.h"
#include "style/rack_button.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace groovra {

namespace {

// The panel's face, in the surface colour of the appearance in force.
class PanelFace : public QWidget {
public:
    PanelFace() { setFixedWidth(MenuPanel::kWidth); }

protected:
    // The colour is asked for at each paint, so a change between light and dark needs only a
    // repaint.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Ink::surface());
    }
};

// Fills in only the hooks the caller left empty, so a test can replace one and keep the rest.
// Afterwards the four set here can be used without a null check.
PanelHooks complete(PanelHooks hooks) {
    if (!hooks.scheduler) hooks.scheduler = &QtScheduler::shared();
    if (!hooks.transport) hooks.transport = Net::transport();
    if (!hooks.showWindow) hooks.showWindow = [](Windows::Kind kind) { Windows::shared().show(kind); };
    // As the tray's Quit: after the click has been handled.
    if (!hooks.quit) hooks.quit = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    return hooks;
}

// Room left on the screen for the tray's bar and the popup's gap under the icon: without a
// window manager the available area still includes the bar.
constexpr int kScreenMargin = 40;

}  // namespace

// note_ dereferences hooks.scheduler while the members are being built, so hooks must be declared
// ahead of it in the class: members are initialised in declaration order, not in the order of this
// list.
MenuPanel::MenuPanel(Station& station, PanelHooks given, QWidget* parent)
    : QWidget(parent),
      station(station),
      hooks(complete(std::move(given))),
      target(station),
      entry_(target),
      note_(*hooks.scheduler),
      scroll(new QScrollArea),
      content_(new PanelFace) {
    setObjectName(QStringLiteral("menu-panel"));
    entry_.log = station.logger();
    const auto openControl = [this] { this->openControl(); };

    header_ = new HeaderRow(station);
    nowPlaying_ = new NowPlayingSection(station, hooks.transport);
    level_ = new LevelSection;
    manual_ = new ManualEntrySection(station, entry_);
    tracklist_ = new TracklistSection(station, note_, openControl);
    phone_ = new PhoneSection(station, note_, openControl);

    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);
    stack->addWidget(header_);
    stack->addWidget(nowPlaying_);
    stack->addWidget(level_);
    stack->addWidget(manual_);
    stack->addWidget(tracklist_);
    stack->addWidget(phone_);

    auto* footer = new QHBoxLayout;
    // The inner lambda copies kind, because this helper and its arguments are gone by the time a
    // button is clicked.
    const auto window = [this, footer](const QString& label, Windows::Kind kind) {
        auto* b = new RackButton(label);
        connect(b, &QPushButton::clicked, this, [this, kind] { hooks.showWindow(kind); });
        footer->addWidget(b);
    };
    window(QStringLiteral("Settings"), Windows::Kind::settings);
    window(QStringLiteral("Help"), Windows::Kind::help);
    window(QStringLiteral("About"), Windows::Kind::about);
    auto* test = new RackButton(QStringLiteral("Test"));
    test->setToolTip(QStringLiteral("Shows a sample track on the overlay"));
    connect(test, &QPushButton::clicked, this, [this] { this->station.test(); });
    footer->addWidget(test);
    footer->addStretch(1);
    auto* quit = new RackButton(QStringLiteral("Quit"));
    connect(quit, &QPushButton::clicked, this, [this] { hooks.quit(); });
    footer->addWidget(quit);
    stack->addLayout(footer);

    QFont companyFont = Fonts::named(QStringLiteral("HiraginoSans-W4"), 9);
    companyFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    auto* company = new InkLabel(QStringLiteral("muted"), companyFont);
    company->setText(QString::fromUtf8(Brand::company));
    stack->addWidget(company);

    scroll->setWidget(content_);
    // Lets the scroll area resize the content to its viewport; the width stays put because
    // PanelFace fixes it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // A layout request from inside the scroll area does not reach this widget by itself, so
    // eventFilter() watches for it.
    content_->installEventFilter(this);

    connect(&station, &Station::changed, this, &MenuPanel::stationChanged);
    connect(&station, &Station::levelChanged, this, &MenuPanel::levelChanged);
    connect(&entry_, &ManualEntryController::changed, this, &MenuPanel::refreshEntry);
    // The note's text enters only the tracklist model here, so the other sections are left alone.
    connect(&note_, &PanelNote::changed, this, &MenuPanel::refreshTracklist);
    // Taken before any change arrives, so a row already awaiting correction does not count as new
    // and pull the focus at the next unrelated change.
    lastFix = station.pendingFix();
    refresh();
}

MenuPanel::~MenuPanel() = default;

// Every section is fed from the same view, so they agree with one another. The input line is kept
// for levelChanged(), which can then update the meter without asking for a whole view each time.
void MenuPanel::refresh() {
    const StationView v = station.view();
    inputLine = v.input.input;
    header_->apply(headerRowModel(v));
    nowPlaying_->apply(nowPlayingModel(v));
    level_->apply(levelModel(station.level(), inputLine));
    manual_->apply(manualEntryModel(entry_.state(), v, station.pendingFix()));
    tracklist_->apply(tracklistModel(v.rows, note_.text()));
    phone_->apply(phoneModel(station.phoneURL(), station.online(), station.portNote()));
}

// Runs on each typed character, so it redoes only this section.
void MenuPanel::refreshEntry() { manual_->apply(manualEntryModel(entry_.state(), station.view(), station.pendingFix())); }

void MenuPanel::refreshTracklist() { tracklist_->apply(tracklistModel(station.view().rows, note_.text())); }

void MenuPanel::stationChanged() {
    // The focus hook follows every change of the row awaiting correction, shown or not.
    const std::optional<qsizetype> fix = station.pendingFix();
    // Going from none to row 3, or from row 3 to row 5, moves the focus to the artist field. Going
    // from row 3 to none is only recorded, and an unchanged row does nothing, so repeated signals
    // don't take the focus from the title field.
    if (fix != lastFix) {
        lastFix = fix;
        if (fix) manual_->artistField()->setFocus(Qt::OtherFocusReason);
    }
    if (isVisible()) refresh();
}

void MenuPanel::levelChanged() {
    // Skipped while hidden, as showEvent() reads the current level anyway.
    if (isVisible()) level_->apply(levelModel(station.level(), inputLine));
}

void MenuPanel::tickClock() {
    const RowsView rows = station.view().rows;
    // Goes past apply(), so a tick each second does not rebuild the header's other texts.
    header_->showClock(setClockText(rows.active, rows.elapsed));
}

void MenuPanel::tickLamp() { nowPlaying_->applyLampRow(lampRowModel(station.view().header)); }

void MenuPanel::flash(const QString& text) { note_.flash(text); }

void MenuPanel::openControl() {
    const QString address = station.localControlURL();
    // An empty or malformed address is not a valid QUrl, so the desktop is not asked to open
    // anything.
    if (QUrl(address, QUrl::StrictMode).isValid()) desktop().openURL(address);
}

// With 800 points available the cap is 760. Content 700 high is returned as it is, at the plain
// width; content 900 high gives 760 and adds the scroll bar's width, so the bar doesn't cover the
// content. On a screen with only 120 available the cap would be 80, and the result is held at 100.
QSize MenuPanel::sizeHint() const {
    const QSize inner = content_->sizeHint();
    const QScreen* where = screen();
    // Without a screen the cap equals the content's own height, so no limit applies.
    const int cap = where ? where->availableGeometry().height() - kScreenMargin : inner.height();
    if (inner.height() <= cap) return {kWidth, inner.height()};
    return {kWidth + scroll->verticalScrollBar()->sizeHint().width(), std::max(cap, 100)};
}

QSize MenuPanel::minimumSizeHint() const { return {kWidth, 100}; }

void MenuPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The clock and countdown moved on while hidden; unchanged sections draw nothing.
    refresh();
    // Both timers run only between show and hide, so a hidden panel does no periodic work.
    clockTimer = hooks.scheduler->every(1.0, [this] { tickClock(); });
    lampTimer = hooks.scheduler->every(0.5, [this] { tickLamp(); });
}

void MenuPanel::hideEvent(QHideEvent* event) {
    clockTimer.cancel();
    lampTimer.cancel();
    QWidget::hideEvent(event);
}

bool MenuPanel::eventFilter(QObject* watched, QEvent* event) {
    // A row that appears or goes changes the content's height: the popup follows it.
    if (watched == content_ && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::eventFilter(watched, event);
}

}  // namespace groovra
