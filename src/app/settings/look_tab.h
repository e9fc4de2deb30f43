#pragma once

#include "settings/look_view_model.h"
#include "settings/settings_page.h"

#include <QColorDialog>
#include <QHash>
#include <QJsonObject>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace groovra {

class NumberField;
class QRFields;
class WebPreview;
struct Look;
template <class Part>
class SettingFields;

// The Look tab: every setting of the overlay's appearance in a form, beside a live preview of
// the overlay page in its edit mode. Clicking an element in the preview scrolls the form to
// its controls; moving and resizing there comes back as settings.
class LookTab : public SettingsPage {
    Q_OBJECT

public:
    explicit LookTab(Station& station, QWidget* parent = nullptr);
    void refresh() override;

    // A message of the preview page: a selection, changed values, or both.
    void fromPreview(const QJsonObject& message);
    // The open panels and the buttons beside them.
    void pickLogo();
    void removeLogo();
    void pickBackground();
    void useSampleFrame();
    void resetLook();

    const QString& picked() const { return picked_; }
    bool background() const { return bg; }
    int stamp() const { return stamp_; }
    QString previewURL() const;
    WebPreview* preview() const { return preview_; }
    QScrollArea* formArea() const { return formScroll; }
    // The control that carries a section id ("sec-qr"), or null.
    QWidget* anchor(const QString& section) const;
    // How many times the form was sent scrolling to a section, and where the last went.
    int scrolls() const { return scrolls_; }
    int scrollTarget() const { return target; }

    QSlider* overallSlider() const { return overall; }
    QComboBox* fontBox() const { return font; }
    QLabel* fontNoteLabel() const { return fontNote; }
    NumberField* fontSizeField() const { return fontSize; }
    QLabel* measuredLabel() const { return measured; }
    QPushButton* colorButton() const { return colorPick; }
    QColorDialog* colorDialog() const { return dialog; }
    QCheckBox* shadowBox() const { return shadow; }
    QSlider* shadowSlider() const { return shadowStrength; }
    QComboBox* canvasBox() const { return canvas; }
    QLineEdit* widthEdit() const { return canvasW; }
    QLineEdit* heightEdit() const { return canvasH; }
    QComboBox* pictureBox() const { return picture; }
    NumberField* topBarField() const { return topBar; }
    NumberField* bottomBarField() const { return bottomBar; }
    QLabel* pictureLabel() const { return pictureNote_; }
    QComboBox* logoBlockBox() const { return logoBlock; }
    QPushButton* logoButton() const { return logoChoose; }
    QPushButton* logoRemoveButton() const { return logoRemove; }
    QLabel* logoNoteLabel() const { return logoNote; }
    NumberField* logoHeightField() const { return logoHeight; }
    NumberField* logoOpacityField() const { return logoOpacity; }
    NumberField* logoGapField() const { return logoGap; }
    QCheckBox* showLogoBox() const { return logoOn; }
    QLineEdit* line1Edit() const { return line1; }
    QLineEdit* line2Edit() const { return line2; }
    NumberField* logoMarginXField() const { return logoX; }
    NumberField* logoMarginYField() const { return logoY; }
    QRFields* qrFields() const { return qr; }
    QLabel* qrHintLabel() const { return qrHint; }
    QComboBox* trackCornerBox() const { return trackCorner; }
    NumberField* trackMarginXField() const { return trackX; }
    NumberField* trackMarginYField() const { return trackY; }
    QPushButton* sampleButton() const { return sample; }
    // Why the last picked background could not be used; empty after a good one.
    QLabel* backgroundNoteLabel() const { return backgroundNote; }
    QPushButton* resetButton() const { return reset; }

private:
    QFormLayout* section(const QString& title);
    void addText(const SettingFields<Look>& look);
    void addScreen(const SettingFields<Look>& look);
    void addPictureLogo(const SettingFields<Look>& look);
    void addTextLogo(const SettingFields<Look>& look);
    void addTrack(const SettingFields<Look>& look);
    QVBoxLayout* previewColumn();
    void scrollTo(const QString& section);
    void openColorDialog();
    void commitCanvasSide(QLineEdit* edit, int Look::*side);

    QString picked_;
    bool bg = false;
    int stamp_ = 0;
    QStringList fonts;
    int scrolls_ = 0;
    int target = 0;

    QScrollArea* formScroll;
    QWidget* formBody;
    QPropertyAnimation* scroller;
    QList<QFormLayout*> forms;
    QHash<QString, QWidget*> anchors;

    QSlider* overall;
    QLabel* overallText;
    QComboBox* font;
    QLabel* fontNote;
    QString missingFont;  // the stored font shown first while it is not installed
    NumberField* fontSize;
    QLabel* measured;
    NumberField* tracking;
    QPushButton* colorPick;
    QPointer<QColorDialog> dialog;
    NumberField* opacity;
    QCheckBox* shadow;
    QWidget* shadowRow;
    QSlider* shadowStrength;
    QLabel* shadowText;
    QLabel* shadowCaption;
    QComboBox* canvas;
    QWidget* customRow;
    QLineEdit* canvasW;
    QLineEdit* canvasH;
    QComboBox* picture;
    NumberField* topBar;
    NumberField* bottomBar;
    QLabel* pictureNote_;
    QComboBox* logoBlock;
    QPushButton* logoChoose;
    QPushButton* logoRemove;
    QLabel* logoNote;
    NumberField* logoHeight;
    NumberField* logoOpacity;
    NumberField* logoGap;
    QCheckBox* logoOn;
    QLineEdit* line1;
    QLineEdit* line2;
    QComboBox* logoCorner;
    NumberField* logoX;
    NumberField* logoY;
    QComboBox* logoWeight1;
    QComboBox* logoWeight2;
    QRFields* qr;
    QLabel* qrHint;
    QComboBox* trackCorner;
    NumberField* trackX;
    NumberField* trackY;
    QComboBox* trackWeight1;
    QComboBox* trackWeight2;
    QCheckBox* coverOn;
    NumberField* coverSize;
    NumberField* displaySeconds;
    WebPreview* preview_;
    QPushButton* sample;
    QLabel* backgroundNote;
    QPushButton* reset;
};

}  // namespace groovra
