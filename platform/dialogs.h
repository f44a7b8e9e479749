#pragma once

#include "platform/colors.h"

#include <QPointer>
#include <QRgb>
#include <QString>
#include <array>

class QColorDialog;
class QWidget;

// The colour chooser of the class library. One object lives as long as its
// owner; the sixteen custom colours belong to it, start empty and are kept in
// memory only (see KeepQtSettingsOutOfTheUsersFolders), never in any file.
class TColorDialog {
public:
    static constexpr int kCustomColorCount = 16;

    explicit TColorDialog(QWidget* owner);
    ~TColorDialog();
    TColorDialog(const TColorDialog&) = delete;
    TColorDialog& operator=(const TColorDialog&) = delete;

    TColor Color() const { return color_; }
    void SetColor(TColor c) { color_ = c; }

    // Shows the chooser modally on Color() (a system colour as it looks now).
    // On confirm Color() becomes the chosen plain colour and the custom colours
    // edited in this use are kept; on cancel nothing changes.
    bool Execute();

    // The custom colour `index` as the next Execute will show it.
    QRgb CustomColor(int index) const;

private:
    QPointer<QWidget> owner_;
    QPointer<QColorDialog> dialog_;
    TColor color_ = clBlack;
    std::array<QRgb, kCustomColorCount> custom_;
};

// Qt's own colour dialog keeps its custom colours in a QSettings file of the
// organisation "QtProject" under the user's configuration folder: it reads
// them the first time any colour dialog is made and writes them back when one
// is destroyed. This program writes nothing but its own settings file, and it
// uses no QSettings of its own, so at start-up, once the application object
// exists, the default QSettings locations of the whole process are pointed at
// a directory that cannot exist: every read there finds nothing and every
// write fails quietly, even for root. The process environment is left alone,
// so nothing else that looks at HOME or XDG_CONFIG_HOME is affected.
void KeepQtSettingsOutOfTheUsersFolders();

// The window manager offers only moving and closing `dialog` (no minimising,
// maximising or sizing) and shows no task-bar button for it, as for the main
// window: the program has none. Iconified all the same, it is shown again.
void OfferMoveAndCloseOnly(QWidget* dialog);

// When `dialog` closes while it has the focus, the window it belongs to gets
// the focus: its owner, or else the program's window.
void GiveFocusBackOnClose(QWidget* dialog);

// Places `window` with its frame in the middle of the screen each time it is
// shown.
void CentreOnScreen(QWidget* window);

// The class library's one-line input box. True and the edited text in `value`
// only when the user confirms with OK; Cancel, Esc and the close box return
// false and leave `value` as it was.
bool InputQuery(const QString& caption, const QString& prompt, QString& value);
