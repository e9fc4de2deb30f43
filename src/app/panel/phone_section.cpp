/*
 * Shows the phone link as a QR code and as text, or a no-network message in place of both and of
 * the copy button. What is visible comes from apply(), which keeps the last model and ignores an
 * equal one. The buttons work past the model: copying asks the Station for its address at the
 * moment of the click, and the control page is opened by the callback given to the constructor.
 */
#include "panel/phone_section.h"

#include "panel/ink_label.h"
#include "panel/panel_note.h"
#include "platform/desktop.h"
#include "station/station.h"
#include "style/ink.h"
#include "style/qr_view.h"
#include "style/rack_button.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace groovra {

// The link as selectable text of at most two lines, broken anywhere (it has no spaces).
class LinkText : public QPlainTextEdit {
public:
    LinkText() {
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFont(InkLabel::caption2());
        document()->setDocumentMargin(0);
        // With the scroll bars off and the document margin at zero, two line heights plus two
        // pixels are just what two lines need.
        setFixedHeight(fontMetrics().lineSpacing() * 2 + 2);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The viewport's fill and the style sheet's background are both turned off so the
        // section's raised face shows through.
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("background: transparent;"));
    }
    void showLink(const QString& text) {
        // setPlainText() resets the cursor and the selection, so an unchanged link is left alone
        // and a selection being made survives.
        if (toPlainText() != text) setPlainText(text);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // Looking the colour up at each paint picks up a change of the ink without a separate
        // signal. The comparison matters: setPalette() asks for another repaint, so setting it
        // every time would repaint without end.
        const QColor colour = Ink::muted();
        if (palette().color(QPalette::Text) != colour) {
            QPalette p = palette();
            p.setColor(QPalette::Text, colour);
            setPalette(p);
        }
        QPlainTextEdit::paintEvent(event);
    }
};

PhoneSection::PhoneSection(Station& station, PanelNote& note, std::function<void()> openControl, QWidget* parent)
    : PanelSection(QStringLiteral("Phone control"), new QHBoxLayout, parent),
      station(station),
      code(new QRView(QString(), 76)),
      link(new LinkText),
      noNetwork(new InkLabel(QStringLiteral("ink"), InkLabel::caption2())),
      portNote(new InkLabel(QStringLiteral("ink"), InkLabel::caption2())) {
    body()->setSpacing(12);
    code->setAccessibleName(QStringLiteral("Phone link QR code"));
    body()->addWidget(code, 0, Qt::AlignTop);
    auto* side = new QVBoxLayout;
    side->setSpacing(6);
    link->setObjectName(QStringLiteral("phone-link"));
    link->setAccessibleName(QStringLiteral("Phone link"));
    side->addWidget(link);
    noNetwork->setWordWrap(true);
    noNetwork->setObjectName(QStringLiteral("phone-no-network"));
    side->addWidget(noNetwork);
    auto* buttons = new QHBoxLayout;
    // Only the copy button is a member, because apply() hides it with the link; the control page
    // stays available without a network.
    copy = new RackButton(QStringLiteral("Copy link"));
    auto* open = new RackButton(QStringLiteral("Control page"));
    buttons->addWidget(copy);
    buttons->addWidget(open);
    buttons->addStretch(1);
    side->addLayout(buttons);
    portNote->setWordWrap(true);
    side->addWidget(portNote);
    // Takes up spare height so the texts and buttons stay at the top beside the code.
    side->addStretch(1);
    body()->addLayout(side, 1);

    // `note` is held by reference and must outlive any click, while `openControl` is copied into
    // its lambda and must hold a callable.
    connect(copy, &QPushButton::clicked, this, [this, &note] {
        desktop().copyText(this->station.phoneURL());
        note.flash(QStringLiteral("Link copied."));
    });
    connect(open, &QPushButton::clicked, this, [openControl] { openControl(); });
}

QString PhoneSection::linkText() const { return link->toPlainText(); }

void PhoneSection::apply(const PhoneModel& m) {
    if (shown && *shown == m) return;
    const bool reachable = !m.url.isEmpty();
    // A code or link that no phone can open would only send the DJ to the wrong Wi-Fi settings.
    if (reachable && code->text() != m.url) code->setText(m.url);
    // Without a network the code is only hidden and keeps its last address, so it needs no new
    // text if the same one returns. The link's text is emptied instead, which linkText() then
    // reports.
    code->setVisible(reachable);
    link->setVisible(reachable);
    copy->setVisible(reachable);
    link->showLink(m.url);
    noNetwork->setVisible(!reachable);
    noNetwork->showText(m.noNetwork);
    portNote->setVisible(m.portNote.has_value());
    portNote->showText(m.portNote.value_or(QString()));
    shown = m;
}

}  // namespace groovra
