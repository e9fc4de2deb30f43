/*
 * Builds the Look tab as a scrolling form of settings groups beside a live web preview of the
 * overlay. Edits in the form are written into the station's Look, and messages from the preview
 * become edits of the same settings, so both sides work on one set of values. refresh() brings the
 * stored values back into the widgets and gives the preview its address and shape. Sliders and the
 * colour dialog are filled with their signals blocked, so showing a value is no edit. An item
 * newly picked in the preview scrolls the form to its section through the named anchors.
 */
#include "settings/look_tab.h"

#include "model/field_lengths.h"
#include "model/font_family.h"
#include "platform/desktop.h"
#include "settings/number_field.h"
#include "settings/qr_fields.h"
#include "settings/setting_fields.h"
#include "settings/settings_view_model.h"
#include "station/station.h"
#include "style/hex_color.h"
#include "web/web_preview.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

// The tab's icon lives in this static library; it is registered by hand, before the window
// asks for it.
static bool loadLookIcons() {
    // The macro declares a function of the global namespace, so this helper has to stay outside
    // groovra.
    Q_INIT_RESOURCE(look_tab);
    return true;
}
// Its initialiser makes the call during static initialisation. The value itself is not read, hence
// the attribute.
[[maybe_unused]] static const bool lookIconsLoaded = loadLookIcons();

namespace groovra {

namespace {

// The stored value goes in as the entry's data and showChoice searches by it, so a label can be
// reworded without touching saved settings.
QComboBox* choiceBox(std::span<const Choice> choices, const QString& name) {
    auto* box = new QComboBox;
    box->setAccessibleName(name);
    for (const Choice& c : choices) box->addItem(QLatin1String(c.label), QLatin1String(c.value));
    return box;
}

QComboBox* weightBox(const QString& name) {
    auto* box = new QComboBox;
    box->setAccessibleName(name);
    for (int w : kWeights) box->addItem(QString::number(w), w);
    return box;
}

// The entry standing for the value, or none when no entry does.
void showChoice(QComboBox* box, const QVariant& value) {
    // findData gives -1 for a value without an entry, and setting that index leaves the box with
    // nothing chosen.
    const int i = box->findData(value);
    if (box->currentIndex() != i) box->setCurrentIndex(i);
}

void showTick(QSlider* slider, double value) {
    // Rounds to the nearest tick and holds it to the slider's range. A shadow strength of 0.5
    // comes in as 10 and stays 10; 0.05 comes in as 1 and is raised to the lowest tick, 2. A value
    // that is not finite takes the lowest tick, since lround has no usable result for it.
    const int tick = std::isfinite(value) ? int(std::clamp(std::lround(value), long(slider->minimum()),
                                                           long(slider->maximum())))
                                          : slider->minimum();
    if (slider->value() == tick) return;
    // setValue emits valueChanged as well. Unblocked, a stored overall opacity of 0.333 would be
    // shown as tick 33 and at once written back as 0.33.
    const QSignalBlocker hold(slider);
    slider->setValue(tick);
}

QLabel* percentLabel() {
    auto* label = new QLabel;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    label->setFont(mono);
    // The fixed width keeps the slider beside it from changing length as the number gains or loses
    // a digit.
    label->setFixedWidth(44);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A row: text, a slider on whole ticks, and the value as a percentage.
QWidget* sliderRow(const QString& text, QSlider* slider, QLabel* value) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(text));
    layout->addWidget(slider, 1);
    layout->addWidget(value);
    return row;
}

QSlider* tickSlider(const QString& name, int low, int high) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setAccessibleName(name);
    slider->setRange(low, high);
    return slider;
}

// A margin typed in vw, stored as the overlay reads it.
NumberField* marginField(const SettingFields<Look>& look, const QString& name, double Look::*inset) {
    // The member pointer says which of the four margins the field edits. It is captured by value,
    // because the lambda is used long after this call has returned.
    return look.number(name, 0.1, 0, 48, QStringLiteral("vw"),
                       [inset](Look& l, double v) { l.*inset = marginStored(v); });
}

// One side of a custom canvas size.
QLineEdit* sideEdit(const QString& name) {
    auto* edit = new QLineEdit;
    edit->setAccessibleName(name);
    edit->setFixedWidth(70);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

// Widgets one under the other, as one row of a form.
QWidget* stackedRow(std::initializer_list<QWidget*> widgets) {
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets) layout->addWidget(w);
    return row;
}

QStringList imageFilters() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        const QString f = QString::fromLatin1(format);
        // Each format is listed in lower and upper case, such as *.png and *.PNG, for dialogs that
        // match names by case.
        patterns << QStringLiteral("*.") + f << QStringLiteral("*.") + f.toUpper();
    }
    return {QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')))};
}

QIcon swatch(const QColor& color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    QPainter painter(&pixmap);
    // A see-through dark outline keeps a white or very light colour visible against the button.
    painter.setPen(QColor(0, 0, 0, 80));
    // An outline one pixel wide covers one pixel more than the size given, so 15 reaches the last
    // column and row of the 16-pixel square.
    painter.drawRect(0, 0, 15, 15);
    return QIcon(pixmap);
}

}  // namespace

LookTab::LookTab(Station& station, QWidget* parent)
    : SettingsPage(station, parent), fonts(overlayFonts(QFontDatabase::families())) {
    // A screenshot loaded in an earlier session is still on disk and is picked up again here.
    bg = QFile::exists(station.images().previewBackground());

    // Two columns: the form scrolls on its own, the preview stays beside it.
    auto* content = new QWidget;
    auto* columns = new QHBoxLayout(content);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(14);
    setWidget(content);

    formScroll = new QScrollArea;
    formScroll->setWidgetResizable(true);
    formScroll->setFrameShape(QFrame::NoFrame);
    formScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The width counts in the scroll bar and the 8 pixels of right margin set below, so 400 remain
    // for the groups while the bar shows; a bar of 16 pixels makes 424. With the horizontal bar
    // off, anything wider would be cut off.
    formScroll->setFixedWidth(400 + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8);
    formBody = new QWidget;
    auto* formColumn = new QVBoxLayout(formBody);
    formColumn->setContentsMargins(0, 0, 8, 0);
    formColumn->setSpacing(12);
    formScroll->setWidget(formBody);
    columns->addWidget(formScroll);
    // Drives the scroll bar's value property. One animation serves all scrolls, so scrollTo can
    // stop a running one before it starts the next.
    scroller = new QPropertyAnimation(formScroll->verticalScrollBar(), "value", this);
    scroller->setDuration(350);
    scroller->setEasingCurve(QEasingCurve::InOutQuad);

    const SettingFields<Look> look(station, &AppSettings::look);
    overall = tickSlider(QStringLiteral("Overall opacity"), 0, 100);
    overallText = percentLabel();
    // Tick 70 is stored as 0.7. valueChanged covers dragging, keys and wheel alike, and it is the
    // reason showTick blocks signals.
    connect(overall, &QSlider::valueChanged, this,
            [look](int tick) { look.write([tick](Look& l) { l.overall = tick / 100.0; }); });
    addRows(section(QStringLiteral("Overlay")),
            {{{}, sliderRow(QStringLiteral("Overall opacity"), overall, overallText)},
             {{}, makeCaption(QStringLiteral("Fades everything on the overlay together: track text, cover, logo and "
                                             "QR code. The text and logo keep their own opacity on top of this."))}});
    // The groups appear in the order of these calls, as section() appends each box to the form's
    // column.
    addText(look);
    addScreen(look);
    addPictureLogo(look);
    addTextLogo(look);

    qr = new QRFields(station);
    qrHint = makeCaption(
        QStringLiteral("The code links to your live tracklist page. Switch that page on under Sets first."));
    // The QR fields and the hint share one holder, of which refresh() shows one or the other. The
    // anchor is the holder, so scrolling to this section works in both states.
    QWidget* qrHolder = stackedRow({qr, qrHint});
    section(QStringLiteral("QR code"))->addRow(qrHolder);
    anchors.insert(QStringLiteral("sec-qr"), qrHolder);

    addTrack(look);
    // Takes up the spare height, so the groups keep their own when the window is tall.
    formColumn->addStretch(1);
    columns->addLayout(previewColumn(), 1);

    // Comes last because it reads and fills widgets from the sections above as well as the
    // preview.
    refresh();
}

void LookTab::addText(const SettingFields<Look>& look) {
    font = look.picker(new QComboBox, &Look::font);
    font->setAccessibleName(QStringLiteral("Font"));
    // The list holds the installed families the overlay can use. A stored font outside it gets an
    // entry of its own in refresh().
    for (const QString& family : fonts) font->addItem(family, family);
    fontNote = makeCaption(QString());
    // Typed in pixels and stored in vw, a hundredth of the canvas width, which is why the
    // conversion needs the Look as well. On a canvas 1920 wide, 96 px is 5 vw, and the stored 5
    // keeps the proportion when the canvas size changes.
    fontSize = look.number(QStringLiteral("Font size"), 1, 4, 400, QStringLiteral("px"),
                           [](Look& l, double px) { l.size = pixelsToVw(px, l); });
    // The anchor names have to match the ones sectionFor returns. For a name that is not in the
    // map scrollTo does nothing, so a mismatch would show no error.
    anchors.insert(QStringLiteral("sec-text"), fontSize);
    measured = makeCaption(QString());
    tracking = look.number(QStringLiteral("Letter spacing"), 0.02, 0, 1, QStringLiteral("em"), &Look::tracking);
    colorPick = new QPushButton;
    colorPick->setAccessibleName(QStringLiteral("Color"));
    connect(colorPick, &QPushButton::clicked, this, &LookTab::openColorDialog);
    opacity = look.number(QStringLiteral("Text opacity"), 0.02, 0.1, 1, QString(), &Look::opacity);
    shadow = look.check(QStringLiteral("Shadow"), &Look::shadow);
    // A tick is a twentieth here, so 2 to 20 stands for 0.1 to 1.0 in steps of 0.05. showTick in
    // refresh() has to multiply by the same 20.
    shadowStrength = tickSlider(QStringLiteral("Shadow strength"), 2, 20);
    shadowText = percentLabel();
    shadowRow = sliderRow(QStringLiteral("Shadow strength"), shadowStrength, shadowText);
    connect(shadowStrength, &QSlider::valueChanged, this,
            [look](int tick) { look.write([tick](Look& l) { l.shadowStrength = tick / 20.0; }); });
    shadowCaption = makeCaption(
        QStringLiteral("A dark shadow under the track text, show name and cover, so they read over bright video."));
    addRows(section(QStringLiteral("Text")), {{QStringLiteral("Font"), font},
                                              {{}, fontNote},
                                              {fontSize->label(), fontSize},
                                              {{}, measured},
                                              {tracking->label(), tracking},
                                              {QStringLiteral("Color"), colorPick},
                                              {opacity->label(), opacity},
                                              {{}, shadow},
                                              {{}, shadowRow},
                                              {{}, shadowCaption}});
}

void LookTab::addScreen(const SettingFields<Look>& look) {
    canvas = look.picker(new QComboBox, &Look::canvas);
    canvas->setAccessibleName(QStringLiteral("Canvas size"));
    for (const CanvasChoice& c : canvasChoices()) canvas->addItem(c.label, c.id);
    canvasW = sideEdit(QStringLiteral("Canvas width"));
    canvasH = sideEdit(QStringLiteral("Canvas height"));
    customRow = spreadRow({new QLabel(QStringLiteral("Width and height"))},
                          {canvasW, new QLabel(QStringLiteral("\u00D7")), canvasH});
    // The sides are stored when the field is left and not at each keystroke, so a half-typed 19 on
    // the way to 1920 does not become the canvas width.
    connect(canvasW, &QLineEdit::editingFinished, this, [this] { commitCanvasSide(canvasW, &Look::canvasWidth); });
    connect(canvasH, &QLineEdit::editingFinished, this, [this] { commitCanvasSide(canvasH, &Look::canvasHeight); });
    picture = look.picker(choiceBox(kPictureChoices, QStringLiteral("Picture")), &Look::framePreset);
    topBar = look.number(QStringLiteral("Top bar"), 0.1, 0, 45, QStringLiteral("%"), &Look::frameTop);
    bottomBar = look.number(QStringLiteral("Bottom bar"), 0.1, 0, 45, QStringLiteral("%"), &Look::frameBottom);
    pictureNote_ = makeCaption(QString());
    addRows(section(QStringLiteral("Screen")), {{QStringLiteral("Canvas size"), canvas},
                                                {{}, customRow},
                                                {QStringLiteral("Picture"), picture},
                                                {topBar->label(), topBar},
                                                {bottomBar->label(), bottomBar},
                                                {{}, pictureNote_}});
}

// The overlay's picture logo.
void LookTab::addPictureLogo(const SettingFields<Look>& look) {
    logoBlock = look.picker(choiceBox(kLogoBlockChoices, QStringLiteral("Logo block")), &Look::logoLayout);
    anchors.insert(QStringLiteral("sec-yourlogo"), logoBlock);
    logoChoose = new QPushButton;
    logoRemove = new QPushButton(QStringLiteral("Remove"));
    logoNote = makeCaption(QString());
    auto* files = new QWidget;
    auto* layout = new QHBoxLayout(files);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(logoChoose);
    layout->addWidget(logoRemove);
    layout->addStretch(1);
    layout->addWidget(logoNote, 2);
    connect(logoChoose, &QPushButton::clicked, this, &LookTab::pickLogo);
    connect(logoRemove, &QPushButton::clicked, this, &LookTab::removeLogo);
    // Goes through the same conversion as the font size, so the logo and its gap scale with the
    // text.
    logoHeight = look.number(QStringLiteral("Logo height"), 2, 8, 1200, QStringLiteral("px"),
                             [](Look& l, double px) { l.logoHeight = pixelsToVw(px, l); });
    logoOpacity = look.number(QStringLiteral("Logo opacity"), 0.05, 0.1, 1, QString(), &Look::logoOpacity);
    logoGap = look.number(QStringLiteral("Gap to the text"), 1, 0, 400, QStringLiteral("px"),
                          [](Look& l, double px) { l.logoGap = pixelsToVw(px, l); });
    addRows(section(QStringLiteral("Your logo")),
            {{QStringLiteral("Logo block"), logoBlock},
             {{}, files},
             {logoHeight->label(), logoHeight},
             {logoOpacity->label(), logoOpacity},
             {logoGap->label(), logoGap},
             {{}, makeCaption(QStringLiteral("PNG with a transparent background, SVG or JPG. A copy is kept with the "
                                             "app's settings. The logo stays inside the picture area, like the text."))}});
}

// The block of two text lines that names the show.
void LookTab::addTextLogo(const SettingFields<Look>& look) {
    logoOn = look.check(QStringLiteral("Show logo"), &Look::logoOn);
    anchors.insert(QStringLiteral("sec-logo"), logoOn);
    line1 = look.line(QStringLiteral("Line 1"), QStringLiteral("Your show's name"), &Look::line1);
    line2 = look.line(QStringLiteral("Line 2"), QStringLiteral("Your DJ name"), &Look::line2);
    // No longer than the settings file keeps them when it loads.
    for (QLineEdit* line : {line1, line2}) line->setMaxLength(int(FieldLength::showLine));
    logoCorner = look.picker(choiceBox(kCornerChoices, QStringLiteral("Logo corner")), &Look::logoCorner);
    logoX = marginField(look, QStringLiteral("Margin from the side"), &Look::logoInsetX);
    logoY = marginField(look, QStringLiteral("Margin from top or bottom"), &Look::logoInsetY);
    // The accessible name given here is also used as the row's label below, so the two stay the
    // same.
    logoWeight1 = look.picker(weightBox(QStringLiteral("Line 1 weight")), &Look::logoWeight1);
    logoWeight2 = look.picker(weightBox(QStringLiteral("Line 2 weight")), &Look::logoWeight2);
    addRows(section(QStringLiteral("Logo")), {{{}, logoOn},
                                              {QStringLiteral("Line 1"), line1},
                                              {QStringLiteral("Line 2"), line2},
                                              {QStringLiteral("Corner"), logoCorner},
                                              {logoX->label(), logoX},
                                              {logoY->label(), logoY},
                                              {logoWeight1->accessibleName(), logoWeight1},
                                              {logoWeight2->accessibleName(), logoWeight2}});
}

// The block that names the playing record.
void LookTab::addTrack(const SettingFields<Look>& look) {
    trackCorner = look.picker(choiceBox(kCornerChoices, QStringLiteral("Track corner")), &Look::trackCorner);
    anchors.insert(QStringLiteral("sec-track"), trackCorner);
    trackX = marginField(look, QStringLiteral("Margin from the side"), &Look::trackInsetX);
    trackY = marginField(look, QStringLiteral("Margin from top or bottom"), &Look::trackInsetY);
    trackWeight1 = look.picker(weightBox(QStringLiteral("Artist weight")), &Look::trackWeight1);
    trackWeight2 = look.picker(weightBox(QStringLiteral("Title weight")), &Look::trackWeight2);
    coverOn = look.check(QStringLiteral("Cover art"), &Look::coverOn);
    coverSize = look.number(QStringLiteral("Cover size"), 0.2, 1, 12, QStringLiteral("em"), &Look::coverSize);
    displaySeconds = look.number(QStringLiteral("Stays up for"), 5, 5, 600, QStringLiteral("s"), &Look::displaySeconds);
    addRows(section(QStringLiteral("Track ID")), {{QStringLiteral("Corner"), trackCorner},
                                                  {trackX->label(), trackX},
                                                  {trackY->label(), trackY},
                                                  {trackWeight1->accessibleName(), trackWeight1},
                                                  {trackWeight2->accessibleName(), trackWeight2},
                                                  {{}, coverOn},
                                                  {coverSize->label(), coverSize},
                                                  {displaySeconds->label(), displaySeconds}});
}

QVBoxLayout* LookTab::previewColumn() {
    auto* side = new QVBoxLayout;
    side->setSpacing(8);
    side->addWidget(makeCaption(QStringLiteral("Live preview")));
    preview_ = new WebPreview;
    preview_->setMinimumWidth(200);
    // Messages from the page arrive as JSON and are handled in fromPreview.
    preview_->setHandler([this](const QJsonObject& message) { fromPreview(message); });
    side->addWidget(preview_);
    QLabel* howTo = makeCaption(QStringLiteral(
        "Click anything in the preview to select it. Drag it to move it: it settles in the nearest corner and sets "
        "the margins. Drag the white square to resize it. Double-click the show name to retype it."));
    side->addWidget(howTo);
    // Without a preview there is nothing to click.
    if (preview_->refused()) howTo->hide();
    auto* load = new QPushButton(QStringLiteral("Load your own screenshot..."));
    sample = new QPushButton(QStringLiteral("Use sample frame"));
    auto* row = new QHBoxLayout;
    row->addWidget(load);
    row->addWidget(sample);
    row->addStretch(1);
    side->addLayout(row);
    backgroundNote = makeCaption(QString());
    side->addWidget(backgroundNote);
    connect(load, &QPushButton::clicked, this, &LookTab::pickBackground);
    connect(sample, &QPushButton::clicked, this, &LookTab::useSampleFrame);
    reset = new QPushButton(QStringLiteral("Reset look to defaults"));
    side->addWidget(reset, 0, Qt::AlignLeft);
    connect(reset, &QPushButton::clicked, this, &LookTab::resetLook);
    side->addWidget(makeCaption(QStringLiteral("Changes reach OBS straight away. No refresh needed.")));
    side->addStretch(1);
    return side;
}

QFormLayout* LookTab::section(const QString& title) {
    auto* box = new QGroupBox(title);
    QFormLayout* form = makeForm(box);
    // Remembered because refresh() knows only the widgets and has to search the forms for the row
    // each one is in.
    forms.append(form);
    // The cast relies on the constructor having given formBody its QVBoxLayout before the first
    // section is made.
    static_cast<QVBoxLayout*>(formBody->layout())->addWidget(box);
    return form;
}

QWidget* LookTab::anchor(const QString& section) const { return anchors.value(section); }


// The stamp is part of the address, so raising it gives a new address even when the port and the
// bg flag are unchanged.
QString LookTab::previewURL() const { return previewAddress(station.port(), bg, stamp_); }

void LookTab::refresh() {
    const AppSettings& s = station.settings();
    const Look& l = s.look;
    const LookView v = lookView(s);
    // Finds the form that holds the widget and switches the whole row, label included. In the
    // other forms getWidgetPosition gives row -1, and they are left alone.
    const auto rowVisible = [this](QWidget* w, bool on) {
        for (QFormLayout* form : forms) {
            int row = -1;
            QFormLayout::ItemRole role;
            form->getWidgetPosition(w, &row, &role);
            if (row >= 0) form->setRowVisible(row, on);
        }
    };

    // The reverse of the slider's division by 100; 0.7 comes back as tick 70.
    showTick(overall, l.overall * 100);
    showText(overallText, v.overallText);

    // A font that is not installed stays stored until the user picks another: it is shown
    // first, marked, while it is the stored one.
    // A name stored with a foundry ("Nimbus Sans [urw]") is the family the overlay draws.
    const QString family = cssFontFamily(l.font);
    // An empty family counts as not missing, so it gets neither an entry nor a note.
    const bool missing = !family.isEmpty() && !fonts.contains(family);
    // missingFont names the family of the extra entry at index 0 and is empty when there is none.
    // Going from one missing font to another removes the old entry here and adds the new one
    // below; going to an installed font only removes it. The index is reliable because the entry
    // is inserted at the top.
    if (!missingFont.isEmpty() && (!missing || missingFont != family)) {
        const QSignalBlocker hold(font);
        font->removeItem(0);
        missingFont.clear();
    }
    if (missing && missingFont.isEmpty()) {
        const QSignalBlocker hold(font);
        font->insertItem(0, missingFontLabel(family), family);
        missingFont = family;
    }
    // Has to follow the two blocks above, when the marked entry is in place and can be found.
    showChoice(font, family);
    showText(fontNote, missing ? missingFontNote(family) : QString());
    rowVisible(fontNote, missing);
    fontSize->setValue(v.fontPixels);
    showText(measured, QStringLiteral("Measured on your ") + v.canvasLabel +
                           QStringLiteral(" canvas. It scales with the canvas, so it looks the same at every resolution."));
    tracking->setValue(l.tracking);
    colorPick->setIcon(swatch(colorFromHex(l.color)));
    showText(colorPick, l.color);
    opacity->setValue(l.opacity);
    showChecked(shadow, l.shadow);
    rowVisible(shadowRow, v.shadowRow);
    rowVisible(shadowCaption, v.shadowRow);
    // The 20 undoes the slider's division, so a stored 0.35 shows as tick 7.
    showTick(shadowStrength, l.shadowStrength * 20);
    showText(shadowText, v.shadowText);

    showChoice(canvas, l.canvas);
    rowVisible(customRow, v.customCanvas);
    const QLocale numbers = numberLocale();
    // A side the user has typed in is marked as modified and is skipped, so a redraw does not wipe
    // out a half-typed number. commitCanvasSide takes the mark off again.
    for (auto [edit, side] : {std::pair{canvasW, l.canvasWidth}, std::pair{canvasH, l.canvasHeight}})
        if (!edit->isModified()) showText(edit, numbers.toString(side));
    showChoice(picture, l.framePreset);
    rowVisible(topBar, v.customBars);
    rowVisible(bottomBar, v.customBars);
    topBar->setValue(l.frameTop);
    bottomBar->setValue(l.frameBottom);
    showText(pictureNote_, v.pictureNote);

    showChoice(logoBlock, l.logoLayout);
    logoBlock->setEnabled(v.logoBlockEnabled);
    showText(logoChoose, v.logoButton);
    logoRemove->setVisible(v.logoRemove);
    rowVisible(logoHeight, v.logoRows);
    rowVisible(logoOpacity, v.logoRows);
    rowVisible(logoGap, v.logoRows);
    logoHeight->setValue(v.logoHeightPixels);
    logoOpacity->setValue(l.logoOpacity);
    logoGap->setValue(v.logoGapPixels);

    showChecked(logoOn, l.logoOn);
    showText(line1, l.line1);
    showText(line2, l.line2);
    showChoice(logoCorner, l.logoCorner);
    logoX->setValue(v.logoMarginX);
    logoY->setValue(v.logoMarginY);
    showChoice(logoWeight1, l.logoWeight1);
    showChoice(logoWeight2, l.logoWeight2);

    // Exactly one of the two is visible inside the shared holder.
    qr->setVisible(v.qrFields);
    qrHint->setVisible(!v.qrFields);

    showChoice(trackCorner, l.trackCorner);
    trackX->setValue(v.trackMarginX);
    trackY->setValue(v.trackMarginY);
    showChoice(trackWeight1, l.trackWeight1);
    showChoice(trackWeight2, l.trackWeight2);
    showChecked(coverOn, l.coverOn);
    coverSize->setValue(l.coverSize);
    displaySeconds->setValue(l.displaySeconds);

    sample->setVisible(bg);
    preview_->setAspectRatio(v.aspect);
    preview_->setUrl(previewURL());
}

void LookTab::commitCanvasSide(QLineEdit* edit, int Look::*side) {
    // editingFinished also arrives when the field is left without a change; nothing is stored
    // then.
    if (!edit->isModified()) return;
    // Cleared before anything else, because refresh() passes over modified fields. Text that is no
    // number can then be replaced by the stored side.
    edit->setModified(false);
    const auto typed = parseNumber(edit->text(), QLocale(), true);
    if (!typed) {
        refresh();
        return;
    }
    const int value = int(*typed);
    station.changeSettings([side, value](AppSettings& s) { s.look.*side = value; });
}

void LookTab::openColorDialog() {
    // Made at the first use and kept. Later calls show the same dialog, so the connection below is
    // made once.
    if (!dialog) {
        dialog = new QColorDialog(this);
        dialog->setOption(QColorDialog::DontUseNativeDialog);
        dialog->setWindowTitle(QStringLiteral("Color"));
        // Fires while the user is still moving through colours, so the stored colour follows
        // before the dialog is closed.
        connect(dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& color) {
            const QString hex = hexFromColor(color);
            station.changeSettings([hex](AppSettings& s) { s.look.color = hex; });
        });
    }
    {
        // Showing the stored colour is no edit of it.
        const QSignalBlocker hold(dialog.data());
        dialog->setCurrentColor(colorFromHex(station.settings().look.color));
    }
    dialog->show();
    // show() does nothing for a dialog that is already open, so these two bring it out from behind
    // other windows.
    dialog->raise();
    dialog->activateWindow();
}

void LookTab::scrollTo(const QString& id) {
    QWidget* w = anchors.value(id);
    if (!w) return;
    QScrollBar* bar = formScroll->verticalScrollBar();
    // Positions inside formBody are also scroll positions, since it is the widget being scrolled.
    // The 6 pixels leave a small gap above the row.
    const int y = w->mapTo(formBody, QPoint(0, 0)).y() - 6;
    // A section near the end cannot reach the top: with the row at 900 and a maximum of 700, the
    // target is 700. A row at the very top gives a negative number and is raised to the minimum.
    target = std::clamp(y, bar->minimum(), bar->maximum());
    ++scrolls_;
    // Stopped first, so a pick made in the middle of a scroll starts from where the bar is now.
    scroller->stop();
    scroller->setStartValue(bar->value());
    scroller->setEndValue(target);
    scroller->start();
}

void LookTab::fromPreview(const QJsonObject& message) {
    // One message can carry a selection, a changed Look, a QR size or several of these, and each
    // is handled on its own.
    const PreviewEdit edit = previewEdit(message, station.settings());
    if (edit.select) {
        // Only a change of selection scrolls the form. Further messages about the same item leave
        // it where the user has put it.
        const bool moved = *edit.select != picked_;
        picked_ = *edit.select;
        if (moved)
            if (const auto id = sectionFor(picked_)) scrollTo(*id);
    }
    if (edit.look)
        station.changeSettings([message](AppSettings& s) {
            // The edit is worked out again on the settings being changed. edit.look is a whole
            // Look based on an earlier read, and storing that could undo another change made in
            // between.
            if (auto again = previewEdit(message, s).look) s.look = *again;
        });
    // The QR size belongs to the live settings and not to the Look, so it takes a write of its
    // own.
    if (edit.qrSize) station.changeSettings([size = *edit.qrSize](AppSettings& s) { s.live.qrSize = size; });
}

void LookTab::pickLogo() {
    const QString path = desktop().openFile(this, QStringLiteral("Choose a logo"), QString(),
                                            {QStringLiteral("Logos (*.png *.jpg *.jpeg *.svg *.PNG *.JPG *.JPEG *.SVG)")});
    if (path.isEmpty()) return;
    // The note takes the result's error text without a test for success, so each try replaces what
    // the one before it left.
    logoNote->setText(station.images().importLogo(path, 1).error());
    // Importing does not pass through changeSettings here, so the redraw is asked for directly.
    refresh();
}

void LookTab::removeLogo() {
    station.images().removeLogo(1);
    refresh();
}

void LookTab::pickBackground() {
    const QString path =
        desktop().openFile(this, QStringLiteral("Load your own screenshot"), QString(), imageFilters());
    if (path.isEmpty()) return;
    const Done copied = station.images().setPreviewBackground(path);
    showText(backgroundNote, copied.error());
    // The old picture is gone either way: the page loads what is there now.
    bg = copied.ok();
    // When one screenshot replaces another, bg stays true and only the new stamp makes the
    // preview's address differ.
    ++stamp_;
    refresh();
}

void LookTab::useSampleFrame() {
    station.images().clearPreviewBackground();
    showText(backgroundNote, QString());
    // Set by hand after the picture is cleared; the disk is looked at only once, in the
    // constructor.
    bg = false;
    // Raised here too, so a screenshot loaded later does not get an address that was already used.
    ++stamp_;
    refresh();
}

void LookTab::resetLook() {
    // The namespace is spelled out to call the free function and not this method. It is handed the
    // current look, read inside the change, and its result replaces the whole Look.
    station.changeSettings([](AppSettings& s) { s.look = groovra::resetLook(s.look); });
}

}  // namespace groovra
