#include "about95/about95.h"

#include "platform/dialogs.h"
#include "platform/formfont.h"
#include "platform/shellapi.h"

#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

namespace {

// The buffers the shell call was given held 79 characters and a terminator.
constexpr qsizetype kMaxShellString = 79;

QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y) {
    auto* const label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QLabel* MakeWrappedLabel(QWidget* parent, const QString& text, int x, int y, int width) {
    auto* const label = MakeLabel(parent, text, x, y);
    label->setWordWrap(true);
    label->resize(width, label->heightForWidth(width));
    return label;
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, QRect geometry) {
    auto* const button = new QPushButton(caption, parent);
    button->setGeometry(geometry);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QIcon ProgramIconSet() {
    QIcon icon;
    const QDir sizes(QStringLiteral(":/icons"));
    for (const QString& file : sizes.entryList(QDir::Files)) {
        // Read as PNG and nothing else: guessing the format, even with the
        // format named, loads every image plugin installed to ask it.
        QImageReader reader(sizes.filePath(file), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

TAboutBox::TAboutBox(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint |
                         // the main window may stay on top; its about box must
                         // not open underneath it
                         Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Tolvarin"));
    setFont(FormFont(11));
    setFixedSize(361, 225);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 8, 345, 209);
    // A box drawn sunken is a lowered outer bevel around a raised inner one.
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setMidLineWidth(0);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setGeometry(8, 8, 41, 41);
    // The icon set holds the picture's own size at one and two device pixels
    // per pixel; any other ratio is scaled from the next larger size.
    const QIcon icon = ProgramIconSet();
    ProgramIcon->setPixmap(icon.pixmap(QSize(41, 41), devicePixelRatio()));
    setWindowIcon(icon);

    ProductName = MakeLabel(Panel1, QStringLiteral("Tolvarin"), 96, 16);
    ProductName->setFont(FormFont(16, true));
    ProductName->adjustSize();
    Version = MakeLabel(Panel1, QStringLiteral("Version 1.0     (July 1998) "), 120, 42);
    Author = MakeLabel(Panel1, QStringLiteral("The Kestrava Developers"), 10, 80);
    Author->setFont(FormFont(11, true));
    Author->adjustSize();
    Label1 = MakeLabel(Panel1, QStringLiteral("PO Box 1998"), 10, 96);
    Label2 = MakeLabel(Panel1, QStringLiteral("Exampleton, Example Country"), 10, 112);
    Comments = MakeWrappedLabel(Panel1, QStringLiteral("e-mail: developers@kestrava.example.org"),
                                10, 128, 325);
    Label3 = MakeWrappedLabel(
        Panel1, QStringLiteral("home: ") + QString::fromLatin1(kHomePageAddress), 10, 144, 325);

    Button1 = MakeButton(Panel1, QStringLiteral("&Go to Home Page"), QRect(40, 168, 129, 25));
    connect(Button1, &QPushButton::clicked, this, &TAboutBox::Button1Click);

    // On the form itself, over the panel.
    OKButton = MakeButton(this, QStringLiteral("&OK"), QRect(240, 176, 75, 25));
    OKButton->setDefault(true);
    OKButton->raise();
    OKButton->setFocus();
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    CentreOnScreen(this);
    OfferMoveAndCloseOnly(this);
    GiveFocusBackOnClose(this);
}

void TAboutBox::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Cancel)) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TAboutBox::Button1Click() {
    ExecuteFile(QString::fromLatin1(kHomePageAddress), QString(), QString(), SW_SHOW);
}

void ExecuteFile(const QString& file, const QString& params, const QString& dir, int showCmd) {
    Q_UNUSED(showCmd);
    // Refused rather than cut: a shortened address would open some other page.
    if (file.size() > kMaxShellString || params.size() > kMaxShellString ||
        dir.size() > kMaxShellString)
        return;
    if (file.isEmpty())
        return;
    // A bare "host/path" becomes a web address here, an address that names its
    // scheme is kept as it is.
    const QUrl url = QUrl::fromUserInput(file);
    if (url.isValid())
        QDesktopServices::openUrl(url);
}
