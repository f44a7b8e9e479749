#include "platform/dialogs.h"
#include "support/modal.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

namespace {

QPushButton* ButtonWithText(QWidget* dialog, const QString& text) {
    for (auto* button : dialog->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// ---- the one-line input box ----------------------------------------------

struct InputCase {
    const char* name;
    std::function<void(QWidget* box, QLineEdit* edit)> answer;
    bool confirmed;
    QString value; // afterwards
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class InputQueryAnswers : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputQueryAnswers, GiveTheTextOnlyOnOk) {
    const InputCase& c = GetParam();
    QString value = QStringLiteral("60");
    ModalAnswer answer([&](QWidget* box) {
        auto* const edit = box->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        c.answer(box, edit);
        if (box->isVisible()) {
            ADD_FAILURE() << "the answer did not close the box";
            qobject_cast<QDialog*>(box)->reject();
        }
    });
    EXPECT_EQ(InputQuery(QStringLiteral("Kestrava"), QStringLiteral("Seconds"), value),
              c.confirmed);
    EXPECT_EQ(value, c.value);
}

void Type(QLineEdit* edit, const QString& text) {
    for (const QChar ch : text)
        PressKey(edit, 0, QString(ch));
}

INSTANTIATE_TEST_SUITE_P(
    InputBox, InputQueryAnswers,
    ::testing::Values(InputCase{"EnterKeepsThePrefilledText",
                                [](QWidget* box, QLineEdit*) {
                                    PressKey(KeyboardTarget(box), Qt::Key_Return);
                                },
                                true, QStringLiteral("60")},
                      // The text starts selected, so typing replaces all of it.
                      InputCase{"TypingReplacesTheText",
                                [](QWidget* box, QLineEdit* edit) {
                                    Type(edit, QStringLiteral("$1E"));
                                    PressKey(KeyboardTarget(box), Qt::Key_Enter);
                                },
                                true, QStringLiteral("$1E")},
                      InputCase{"OkButton",
                                [](QWidget* box, QLineEdit* edit) {
                                    edit->setText(QStringLiteral("30 "));
                                    ButtonWithText(box, QStringLiteral("OK"))->click();
                                },
                                true, QStringLiteral("30 ")},
                      InputCase{"EscapeLeavesTheValue",
                                [](QWidget* box, QLineEdit* edit) {
                                    Type(edit, QStringLiteral("2"));
                                    PressKey(KeyboardTarget(box), Qt::Key_Escape);
                                },
                                false, QStringLiteral("60")},
                      InputCase{"CancelButtonLeavesTheValue",
                                [](QWidget* box, QLineEdit* edit) {
                                    Type(edit, QStringLiteral("2"));
                                    ButtonWithText(box, QStringLiteral("Cancel"))->click();
                                },
                                false, QStringLiteral("60")},
                      InputCase{"CloseBoxLeavesTheValue",
                                [](QWidget* box, QLineEdit* edit) {
                                    Type(edit, QStringLiteral("2"));
                                    box->close();
                                },
                                false, QStringLiteral("60")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputBox, ShowsCaptionPromptAndTheSelectedTextCentredOnTheScreen) {
    QString value = QStringLiteral("600");
    ModalAnswer answer([](QWidget* box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Kestrava"));
        auto* const label = box->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("Seconds to Plot on Graph (5..>)"));

        auto* const edit = box->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->maxLength(), 255);
        EXPECT_EQ(edit->text(), QStringLiteral("600"));
        EXPECT_EQ(edit->selectedText(), QStringLiteral("600"));
        EXPECT_EQ(box->focusWidget(), edit);

        QPushButton* const ok = ButtonWithText(box, QStringLiteral("OK"));
        QPushButton* const cancel = ButtonWithText(box, QStringLiteral("Cancel"));
        ASSERT_NE(ok, nullptr);
        ASSERT_NE(cancel, nullptr);
        EXPECT_TRUE(ok->isDefault());

        const QRect screen = box->screen()->geometry();
        const QRect frame = box->frameGeometry();
        EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
        EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1);
        EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

        // A longer paste is cut at the limit, as the field takes no more.
        edit->clear();
        edit->insert(QString(300, QLatin1Char('7')));
        EXPECT_EQ(edit->text().size(), 255);
        cancel->click();
    });
    EXPECT_FALSE(InputQuery(QStringLiteral("Kestrava"),
                            QStringLiteral("Seconds to Plot on Graph (5..>)"), value));
    EXPECT_EQ(value, QStringLiteral("600"));
}

// ---- the colour chooser ---------------------------------------------------

QColorDialog* AsColorDialog(QWidget* modal) {
    auto* const dialog = qobject_cast<QColorDialog*>(modal);
    EXPECT_NE(dialog, nullptr) << "the modal dialog is no colour dialog";
    return dialog;
}

// An owner whose palette has colours no style would pick, so a system colour
// resolved from anywhere else shows up.
class ColorDialogTest : public ::testing::Test {
protected:
    ColorDialogTest() {
        QPalette palette = owner.palette();
        palette.setColor(QPalette::Button, QColor(0x12, 0x34, 0x56));
        palette.setColor(QPalette::Highlight, QColor(0xAB, 0xCD, 0xEF));
        owner.setPalette(palette);
    }
    QWidget owner;
};

TEST_F(ColorDialogTest, OpensOnTheGivenColourWithSystemColoursResolved) {
    const struct {
        TColor given;
        QColor shown;
    } cases[] = {
        {0x00336699, QColor(0x99, 0x66, 0x33)}, // 0x00BBGGRR
        {clBtnFace, QColor(0x12, 0x34, 0x56)},
        {static_cast<TColor>(0x8000000Du), QColor(0xAB, 0xCD, 0xEF)}, // highlight
    };
    TColorDialog chooser(&owner);
    // Qt's chooser is made on first use, and then kept for the next.
    EXPECT_TRUE(owner.findChildren<QColorDialog*>().isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        chooser.SetColor(c.given);
        ModalAnswer answer([&](QWidget* modal) {
            QColorDialog* const dialog = AsColorDialog(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->currentColor(), c.shown);
            EXPECT_TRUE(dialog->testOption(QColorDialog::DontUseNativeDialog));
            EXPECT_EQ(dialog->parentWidget(), &owner);
            EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            dialog->reject();
        });
        EXPECT_FALSE(chooser.Execute());
        EXPECT_EQ(chooser.Color(), c.given);
        EXPECT_EQ(owner.findChildren<QColorDialog*>().size(), 1);
    }
}

TEST_F(ColorDialogTest, ConfirmGivesAPlainColourAndCancelKeepsTheOldOne) {
    TColorDialog chooser(&owner);
    chooser.SetColor(clBtnFace);
    {
        ModalAnswer answer([](QWidget* modal) {
            QColorDialog* const dialog = AsColorDialog(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->setCurrentColor(QColor(0x80, 0x40, 0x20));
            dialog->reject();
        });
        EXPECT_FALSE(chooser.Execute());
    }
    EXPECT_EQ(chooser.Color(), clBtnFace);
    {
        ModalAnswer answer([](QWidget* modal) {
            QColorDialog* const dialog = AsColorDialog(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->setCurrentColor(QColor(0x0A, 0x14, 0x1E));
            dialog->accept();
        });
        EXPECT_TRUE(chooser.Execute());
    }
    EXPECT_EQ(chooser.Color(), 0x001E140A);
    EXPECT_FALSE(IsSystemColor(chooser.Color()));
}

TEST_F(ColorDialogTest, IsCentredAcrossWithAThirdOfTheFreeHeightAbove) {
    TColorDialog chooser(&owner);
    for (int use = 0; use < 2; ++use) { // the second use keeps the rule too
        ModalAnswer answer([](QWidget* modal) {
            const QRect screen = modal->screen()->availableGeometry();
            const QRect frame = modal->frameGeometry();
            EXPECT_EQ(frame.left() - screen.left(), (screen.width() - frame.width()) / 2);
            EXPECT_EQ(frame.top() - screen.top(), (screen.height() - frame.height()) / 3);
            qobject_cast<QDialog*>(modal)->reject();
        });
        chooser.Execute();
    }
}

TEST_F(ColorDialogTest, CustomColoursStartEmptyAndOnlyAConfirmedUseKeepsThem) {
    const QRgb empty = QColor(Qt::white).rgba();
    const QRgb red = QColor(Qt::red).rgba();
    const QRgb blue = QColor(Qt::blue).rgba();
    {
        TColorDialog chooser(&owner);
        for (int i = 0; i < TColorDialog::kCustomColorCount; ++i)
            EXPECT_EQ(chooser.CustomColor(i), empty) << i;
        {
            ModalAnswer answer([&](QWidget* modal) {
                for (int i = 0; i < TColorDialog::kCustomColorCount; ++i)
                    EXPECT_EQ(QColorDialog::customColor(i).rgba(), empty) << i;
                QColorDialog::setCustomColor(0, red); // as "Add to Custom Colors" does
                qobject_cast<QDialog*>(modal)->accept();
            });
            EXPECT_TRUE(chooser.Execute());
        }
        EXPECT_EQ(chooser.CustomColor(0), red);
        {
            ModalAnswer answer([&](QWidget* modal) {
                EXPECT_EQ(QColorDialog::customColor(0).rgba(), red);
                QColorDialog::setCustomColor(1, blue);
                qobject_cast<QDialog*>(modal)->reject();
            });
            EXPECT_FALSE(chooser.Execute());
        }
        EXPECT_EQ(chooser.CustomColor(0), red);
        EXPECT_EQ(chooser.CustomColor(1), empty);
    }
    // What an earlier chooser left in Qt's own store does not reach a new one.
    TColorDialog fresh(&owner);
    ModalAnswer answer([&](QWidget* modal) {
        EXPECT_EQ(QColorDialog::customColor(0).rgba(), empty);
        qobject_cast<QDialog*>(modal)->reject();
    });
    fresh.Execute();
}

TEST(ColorDialog, OutlivesItsOwner) {
    auto owner = std::make_unique<QWidget>();
    TColorDialog chooser(owner.get());
    owner.reset(); // takes Qt's dialog with it
    chooser.SetColor(0x000000FF);
    ModalAnswer answer([](QWidget* modal) {
        QColorDialog* const dialog = AsColorDialog(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->currentColor(), QColor(Qt::red));
        dialog->accept();
    });
    EXPECT_TRUE(chooser.Execute());
    EXPECT_EQ(chooser.Color(), 0x000000FF);
}

// ---- placing by the window manager's frame, on an X server ---------------

// No window manager runs (support/on-xvfb), so nothing answers the frame
// query: the test plays the window manager's part and puts the frame
// extents on a window itself, on a connection of its own.
class FramePlacementOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "only an X server tells a window's frame";
        c_ = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(c_), 0);
    }
    void TearDown() override {
        if (c_)
            xcb_disconnect(c_);
    }

    void PutFrame(const QWidget& window, std::uint32_t left, std::uint32_t right, std::uint32_t top,
                  std::uint32_t bottom) {
        const char name[] = "_NET_FRAME_EXTENTS";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof name - 1, name), nullptr);
        ASSERT_NE(atom, nullptr);
        const std::uint32_t extents[] = {left, right, top, bottom};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                            atom->atom, XCB_ATOM_CARDINAL, 32, 4, extents);
        std::free(atom);
        xcb_flush(c_);
    }

    // Whether the X server puts the window's top left at `at` within a
    // deadline, the events of the test's process running meanwhile.
    bool PlacedAt(const QWidget& window, QPoint at) {
        const QDeadlineTimer deadline(5000);
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
                c_, xcb_get_geometry(c_, static_cast<xcb_window_t>(window.winId())), nullptr);
            last_ = geometry ? QPoint(geometry->x, geometry->y) : QPoint(-1, -1);
            std::free(geometry);
            if (last_ == at)
                return true;
            if (deadline.hasExpired())
                return false;
        }
    }

    xcb_connection_t* c_ = nullptr;
    QPoint last_;
};

TEST_F(FramePlacementOnX, ALaterDialogIsPlacedByTheFrameTheLastOneGot) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 3840, 2400));
    const auto dialog = [] {
        auto window = std::make_unique<QWidget>(nullptr, Qt::Dialog);
        window->setFixedSize(200, 100);
        CentreOnScreen(window.get());
        return window;
    };
    const auto first = dialog();
    first->show();
    // No frame known: centred by its own size.
    EXPECT_TRUE(PlacedAt(*first, {1820, 1150})) << last_.x() << ", " << last_.y();
    // A frame of 4 pixels and a caption of 20 put on it: moved once, so that
    // the frame is centred.
    PutFrame(*first, 4, 4, 20, 4);
    EXPECT_TRUE(PlacedAt(*first, {1820, 1158})) << last_.x() << ", " << last_.y();
    first->hide();

    // The next one is placed by that frame before it has one.
    const auto second = dialog();
    second->show();
    EXPECT_TRUE(PlacedAt(*second, {1820, 1158})) << last_.x() << ", " << last_.y();
}

} // namespace
