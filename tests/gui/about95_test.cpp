#include "about95/about95.h"
#include "platform/shellapi.h"
#include "support/browser_stand_in.h"
#include "support/modal.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

TEST(AboutBox, FollowsItsFormDefinition) {
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Tolvarin"));
    EXPECT_EQ(box.size(), QSize(361, 225));
    EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "the box has a fixed size";
    EXPECT_EQ(box.windowType(), Qt::Tool);
    EXPECT_EQ(box.font().pixelSize(), 11);

    const struct {
        const char* name;
        QWidget* widget;
        QWidget* parent;
        QRect geometry;
    } placed[] = {
        {"Panel1", box.Panel1, &box, {8, 8, 345, 209}},
        {"ProgramIcon", box.ProgramIcon, box.Panel1, {8, 8, 41, 41}},
        {"Button1", box.Button1, box.Panel1, {40, 168, 129, 25}},
        {"OKButton", box.OKButton, &box, {240, 176, 75, 25}},
    };
    for (const auto& p : placed) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.widget->parentWidget(), p.parent);
        EXPECT_EQ(p.widget->geometry(), p.geometry);
    }

    const struct {
        const char* name;
        QLabel* label;
        QPoint at;
        QString text;
        bool bold;
        int pixelSize;
    } labels[] = {
        {"ProductName", box.ProductName, {96, 16}, QStringLiteral("Tolvarin"), true, 16},
        {"Version",
         box.Version,
         {120, 42},
         QStringLiteral("Version 1.0     (July 1998) "),
         false,
         11},
        {"Author", box.Author, {10, 80}, QStringLiteral("The Kestrava Developers"), true, 11},
        {"Label1", box.Label1, {10, 96}, QStringLiteral("PO Box 1998"), false, 11},
        {"Label2", box.Label2, {10, 112}, QStringLiteral("Exampleton, Example Country"), false, 11},
        {"Comments",
         box.Comments,
         {10, 128},
         QStringLiteral("e-mail: developers@kestrava.example.org"),
         false,
         11},
        {"Label3",
         box.Label3,
         {10, 144},
         QStringLiteral("home: ") + QString::fromLatin1(kHomePageAddress),
         false,
         11},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(l.label->parentWidget(), box.Panel1);
        EXPECT_EQ(l.label->pos(), l.at);
        EXPECT_EQ(l.label->text(), l.text);
        EXPECT_EQ(l.label->font().bold(), l.bold);
        EXPECT_EQ(l.label->font().pixelSize(), l.pixelSize);
        EXPECT_EQ(l.label->font().family(), box.font().family());
    }
    EXPECT_EQ(box.Label3->width(), 325);
    EXPECT_TRUE(box.Label3->wordWrap());
    EXPECT_TRUE(box.Comments->wordWrap());

    EXPECT_EQ(box.Button1->text(), QStringLiteral("&Go to Home Page"));
    EXPECT_EQ(box.OKButton->text(), QStringLiteral("&OK"));
    EXPECT_TRUE(box.OKButton->isDefault());
    for (QPushButton* button : {box.Button1, box.OKButton})
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);

    // Lowered outside, raised inside; the panel takes the form's colour.
    EXPECT_EQ(box.Panel1->frameShape(), QFrame::Box);
    EXPECT_EQ(box.Panel1->frameShadow(), QFrame::Sunken);
    EXPECT_FALSE(box.Panel1->autoFillBackground());
}

TEST(AboutBox, ShowsTheProgramIconStretchedToItsSquare) {
    TAboutBox box;
    const QImage icon = box.ProgramIcon->pixmap().toImage();
    ASSERT_FALSE(icon.isNull()) << "the icon resource did not load";
    EXPECT_EQ(icon.size() / icon.devicePixelRatio(), QSize(41, 41));
    // The icon fills its square: its corners' neighbours are painted.
    EXPECT_GT(qAlpha(icon.pixel(icon.width() / 2, 2)), 0);
    EXPECT_GT(qAlpha(icon.pixel(2, icon.height() / 2)), 0);
    EXPECT_FALSE(box.windowIcon().isNull());
}

TEST(AboutBox, OpensInTheMiddleOfTheScreen) {
    TAboutBox box;
    ModalAnswer answer([](QWidget* modal) {
        const QRect screen = modal->screen()->geometry();
        const QRect frame = modal->frameGeometry();
        EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
        EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1);
        qobject_cast<QDialog*>(modal)->reject();
    });
    box.exec();
}

TEST(AboutBox, EnterAndOkCloseIt) {
    const struct {
        const char* name;
        std::function<void(TAboutBox&)> close;
    } ways[] = {
        {"Enter", [](TAboutBox& box) { PressKey(KeyboardTarget(&box), Qt::Key_Return); }},
        {"OK", [](TAboutBox& box) { box.OKButton->click(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        TAboutBox box;
        ModalAnswer answer([&](QWidget* modal) {
            ASSERT_EQ(modal, &box);
            way.close(box);
            EXPECT_FALSE(box.isVisible());
        });
        EXPECT_EQ(box.exec(), QDialog::Accepted);
    }
}

// The form has a default button and no cancel button: Esc is no way out.
// The window manager's close box still is.
TEST(AboutBox, EscapeLeavesItOpen) {
    TAboutBox box;
    ModalAnswer answer([&](QWidget* modal) {
        ASSERT_EQ(modal, &box);
        for (QWidget* target : {KeyboardTarget(&box), static_cast<QWidget*>(&box)}) {
            PressKey(target, Qt::Key_Escape);
            EXPECT_TRUE(box.isVisible()) << "Esc closed the box";
        }
        EXPECT_EQ(QApplication::activeModalWidget(), &box);
        box.close();
    });
    EXPECT_EQ(box.exec(), QDialog::Rejected);
}

TEST(AboutBox, HomePageButtonOpensTheAddressAndLeavesTheBoxOpen) {
    BrowserStandIn browser;
    TAboutBox box;
    ModalAnswer answer([&](QWidget*) {
        box.Button1->click();
        EXPECT_TRUE(box.isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), &box);
        box.OKButton->click();
    });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.front(),
              QUrl(QStringLiteral("http://") + QString::fromLatin1(kHomePageAddress)));
}

TEST(ExecuteFile, OpensAnAddressWithinTheLimitAndRefusesALongerOne) {
    const QString url79 =
        QStringLiteral("http://kestrava.example.org/") + QString(51, QLatin1Char('p'));
    const QString url80 = url79 + QLatin1Char('p');
    ASSERT_EQ(url79.size(), 79);
    const QString long80(80, QLatin1Char('p'));
    const struct {
        const char* name;
        QString file, params, dir;
        QString opened; // empty: nothing
    } cases[] = {
        {"bare address becomes a web address",
         QStringLiteral("kestrava.example.org"),
         {},
         {},
         QStringLiteral("http://kestrava.example.org")},
        {"a scheme is kept",
         QStringLiteral("https://kestrava.example.org/news"),
         {},
         {},
         QStringLiteral("https://kestrava.example.org/news")},
        {"79 characters", url79, {}, {}, url79},
        {"80 characters refused, not cut", url80, {}, {}, {}},
        {"parameters of 80 characters", QStringLiteral("kestrava.example.org"), long80, {}, {}},
        {"directory of 80 characters", QStringLiteral("kestrava.example.org"), {}, long80, {}},
        {"nothing to open", QString(), {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserStandIn browser;
        ExecuteFile(c.file, c.params, c.dir, SW_SHOW);
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(browser.opened.isEmpty());
        } else {
            ASSERT_EQ(browser.opened.size(), 1);
            EXPECT_EQ(browser.opened.front().toString(), c.opened);
        }
    }
}

} // namespace
