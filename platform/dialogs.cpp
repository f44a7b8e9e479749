#include "platform/dialogs.h"

#include "platform/appowned.h"
#include "platform/x11.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

QScreen* ScreenOf(const QWidget* widget) {
    QScreen* screen = widget ? widget->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

// How long a window about to open waits for the window manager to say how
// big its frame will be. A window manager answers within a round trip or
// two; one that never does costs this much once per opening.
constexpr int kFrameQueryTimeoutMs = 200;

// The window manager counts in device pixels.
QMargins DeviceIndependent(const QMargins& device, const QWidget& window) {
    const qreal ratio = window.devicePixelRatioF();
    return QMargins(qRound(device.left() / ratio), qRound(device.top() / ratio),
                    qRound(device.right() / ratio), qRound(device.bottom() / ratio));
}

// The frame the window manager last put on a dialog: it gives all dialogs
// of a program the same kind of frame.
struct LastFrame {
    std::optional<QMargins> frame;
};

// Moves a window into place each time it is shown. The place depends on the
// size of the whole window with its frame, and the move happens before the
// window is mapped, so it never jumps. Qt learns the frame only once a window
// has been mapped; before the first map the window manager is asked for it.
// Some cannot say (KWin does not take the request, and any window manager may
// answer too late on a busy machine): that showing is placed by the frame the
// last dialog had, or by the size without a frame, and moved once when the
// window manager puts the frame on.
class PlaceOnShow : public QObject, public QAbstractNativeEventFilter {
public:
    using Rule = std::function<QPoint(const QWidget& window, QSize frame)>;
    PlaceOnShow(QWidget* window, Rule rule) : QObject(window), rule_(std::move(rule)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != parent())
            return false;
        auto* const window = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Hide) {
            QCoreApplication::instance()->removeNativeEventFilter(this);
        } else if (event->type() == QEvent::Show) {
            const QSize frame = window->frameGeometry().size();
            if (frame != window->size()) {
                window->move(rule_(*window, frame));
                return false;
            }
            std::optional<QMargins> margins;
            if (const auto device = FrameExtentsBeforeMap(*window, kFrameQueryTimeoutMs))
                margins = DeviceIndependent(*device, *window);
            else
                QCoreApplication::instance()->installNativeEventFilter(this);
            const LastFrame* const last = ApplicationOwned<LastFrame>();
            assumed_ = margins.value_or(last && last->frame ? *last->frame : QMargins());
            placeBy(*window, assumed_);
        }
        return false;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        auto* const window = static_cast<QWidget*>(parent());
        const auto device = FrameExtentsChange(eventType, message, *window);
        if (!device || device->isNull()) // none yet, or taken off
            return false;
        QCoreApplication::instance()->removeNativeEventFilter(this);
        const QMargins frame = DeviceIndependent(*device, *window);
        if (LastFrame* const last = ApplicationOwned<LastFrame>())
            last->frame = frame;
        if (frame != assumed_)
            placeBy(*window, frame);
        return false;
    }

private:
    // Not knowing the frame, Qt places the window itself where it is put,
    // and the frame lands around it.
    void placeBy(QWidget& window, const QMargins& frame) const {
        const QPoint frameAt = rule_(window, window.size().grownBy(frame));
        window.setGeometry(QRect(frameAt + QPoint(frame.left(), frame.top()), window.size()));
    }

    Rule rule_;
    QMargins assumed_;
};

// Gives a dialog its window-manager functions and states each time it is
// about to be mapped: Qt writes its own whenever it makes the native window.
// A window manager that iconifies it anyway (openbox ignores the functions)
// gets it back at once: a modal dialog out of sight would leave a program
// that takes no click, and it has no task-bar button to bring it back by.
class MoveAndCloseOnly : public QObject {
public:
    explicit MoveAndCloseOnly(QWidget* window) : QObject(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != parent())
            return false;
        auto* const window = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show) {
            MakeMoveAndCloseOnlyBeforeMap(*window);
        } else if (event->type() == QEvent::WindowStateChange && window->isMinimized()) {
            // Once the window manager has finished iconifying it.
            QMetaObject::invokeMethod(
                window,
                [window] {
                    if (window->isVisible() && window->isMinimized())
                        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

// The window a dialog leaves the focus to: the one it belongs to, or, for a
// box that belongs to none, the program's window on screen.
QWidget* WindowBeneath(const QWidget& dialog) {
    if (QWidget* owner = dialog.parentWidget())
        return owner->window();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w != &dialog && w->isVisible() && !qobject_cast<QDialog*>(w) &&
            w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
            return w;
    return nullptr;
}

// How long after a dialog has closed the window manager may still move the
// focus on by itself; a change after that is the user's.
constexpr int kFocusSettleMs = 1000;

// Asks for the focus for `window`, and once more if the window manager then
// hands it to another program's window by itself: some move the focus on
// only a moment after a dialog has gone, and take it from a window that
// asked before.
class FocusRequest : public QObject, public QAbstractNativeEventFilter {
public:
    explicit FocusRequest(QWidget* window) : QObject(window), window_(window) {
        QMetaObject::invokeMethod(this, [this] { Request(); }, Qt::QueuedConnection);
        QCoreApplication::instance()->installNativeEventFilter(this);
        QTimer::singleShot(kFocusSettleMs, this, [this] { deleteLater(); });
    }
    ~FocusRequest() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

protected:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        const auto active = ActiveWindowChange(eventType, message);
        if (!active || again_ || OwnWindow(*active))
            return false;
        again_ = true;
        Request();
        return false;
    }

private:
    static bool OwnWindow(WId id) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(),
                           [id](const QWidget* w) { return w->internalWinId() == id; });
    }
    void Request() const {
        // Not while another dialog of ours has opened meanwhile.
        if (window_->isVisible() && !QApplication::activeModalWidget())
            window_->activateWindow();
    }

    QWidget* window_;
    bool again_ = false;
};

// Hands the focus back to the window beneath when the dialog closes with it.
// Window managers pass it to whichever window had it before, often another
// program's, unless the dialog is that window's transient, and a tool window
// is nobody's first choice.
class FocusBackOnClose : public QObject {
public:
    explicit FocusBackOnClose(QWidget* window) : QObject(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Hide || watched != parent())
            return false;
        auto* const dialog = static_cast<QWidget*>(watched);
        // Qt has let go of it as the active window by now, but not yet of
        // its window as the one with the focus.
        if (!dialog->windowHandle() || QGuiApplication::focusWindow() != dialog->windowHandle())
            return false;
        if (QWidget* beneath = WindowBeneath(*dialog))
            new FocusRequest(beneath);
        return false;
    }
};

// The window a box opened now belongs to: the active one, or, right after
// the menu closes and before the window manager has given the focus back,
// the program's window that is shown (a tool window, not Qt::Window). A
// dialog that belongs to no window gets a task-bar button from mutter,
// whatever it asks for.
QWidget* DialogOwner() {
    if (QWidget* active = QApplication::activeWindow())
        return active;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
            return w;
    return nullptr;
}

// Centred across, with a third of the free height above it.
QPoint UpperThirdPlace(const QWidget& window, QSize frame) {
    const QRect screen = ScreenOf(window.parentWidget())->availableGeometry();
    return {screen.left() + std::max(0, (screen.width() - frame.width()) / 2),
            screen.top() + std::max(0, (screen.height() - frame.height()) / 3)};
}

// What Qt's colour dialog shows in an unused custom-colour cell.
constexpr QRgb kEmptyCustomColor = 0xFFFFFFFFu;

// A child of its owner, so the window manager keeps it above the owner
// (transient), and on top as well because the owner may stay on top.
QColorDialog* MakeColorDialog(QWidget* owner) {
    auto* const dialog = new QColorDialog(owner);
    dialog->setOption(QColorDialog::DontUseNativeDialog, true);
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    new PlaceOnShow(dialog, UpperThirdPlace);
    OfferMoveAndCloseOnly(dialog);
    GiveFocusBackOnClose(dialog);
    return dialog;
}

} // namespace

void KeepQtSettingsOutOfTheUsersFolders() {
    const QString nowhere = QStringLiteral("/dev/null");
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, nowhere);
}

TColorDialog::TColorDialog(QWidget* owner) : owner_(owner) {
    custom_.fill(kEmptyCustomColor);
    // Qt's chooser is dozens of widgets, and building it touches two
    // megabytes of code and memory: it is made when it is first needed, not
    // by every run that never opens it.
}

TColorDialog::~TColorDialog() {
    delete dialog_.data();
}

QRgb TColorDialog::CustomColor(int index) const {
    if (index < 0 || index >= kCustomColorCount)
        return kEmptyCustomColor;
    return custom_[static_cast<std::size_t>(index)];
}

bool TColorDialog::Execute() {
    if (!dialog_) // first use, or something deleted it (the owner's children perhaps)
        dialog_ = MakeColorDialog(owner_);
    QColorDialog& dialog = *dialog_;

    // Qt holds one set of custom colours for the whole process; ours are put
    // in before every use so that nothing else's ever shows up here.
    for (int i = 0; i < kCustomColorCount; ++i)
        QColorDialog::setCustomColor(i, QColor::fromRgba(custom_[std::size_t(i)]));

    const QPalette palette = owner_ ? owner_->palette() : QGuiApplication::palette();
    dialog.setCurrentColor(ColorToQColor(color_, palette));

    if (dialog.exec() != QDialog::Accepted)
        return false;
    color_ = QColorToColor(dialog.selectedColor());
    for (int i = 0; i < kCustomColorCount; ++i)
        custom_[std::size_t(i)] = QColorDialog::customColor(i).rgba();
    return true;
}

void OfferMoveAndCloseOnly(QWidget* dialog) {
    new MoveAndCloseOnly(dialog);
}

void GiveFocusBackOnClose(QWidget* dialog) {
    new FocusBackOnClose(dialog);
}

void CentreOnScreen(QWidget* window) {
    new PlaceOnShow(window, [](const QWidget& w, QSize frame) {
        const QRect screen = ScreenOf(w.parentWidget() ? w.parentWidget() : &w)->geometry();
        return QPoint(screen.left() + (screen.width() - frame.width()) / 2,
                      screen.top() + (screen.height() - frame.height()) / 2);
    });
}

bool InputQuery(const QString& caption, const QString& prompt, QString& value) {
    // Parented to whatever window is active so that it opens above it; placed
    // on the screen's centre all the same.
    QWidget* const owner = DialogOwner();
    QDialog box(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    box.setWindowTitle(caption);

    auto* const label = new QLabel(prompt, &box);
    label->setTextFormat(Qt::PlainText);
    auto* const edit = new QLineEdit(&box);
    edit->setMaxLength(255);
    edit->setText(value);
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 40);
    label->setBuddy(edit);

    auto* const ok = new QPushButton(QStringLiteral("OK"), &box);
    auto* const cancel = new QPushButton(QStringLiteral("Cancel"), &box);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);

    auto* const buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* const layout = new QVBoxLayout(&box);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    edit->selectAll();
    edit->setFocus();

    CentreOnScreen(&box);
    OfferMoveAndCloseOnly(&box);
    GiveFocusBackOnClose(&box);

    if (box.exec() != QDialog::Accepted)
        return false;
    value = edit->text();
    return true;
}
