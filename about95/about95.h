#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;

// The product's home page: a web address without its scheme. ExecuteFile
// takes at most 79 characters, and this fits.
inline constexpr char kHomePageAddress[] = "kestrava.example.org";

// The program's icon in every size it was drawn in: the application's window
// icon and the about box's picture.
QIcon ProgramIconSet();

// The about box: names the product and its version, gives the authors'
// contact lines and opens the home page. Made, shown modally and freed by the
// About command.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner = nullptr);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Author;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Comments;
    QLabel* Label3;
    QPushButton* Button1;
    QPushButton* OKButton;

    void Button1Click();

protected:
    // The form has a default button and no cancel button: Enter closes it,
    // Esc does not.
    void keyPressEvent(QKeyEvent* e) override;
};

// Hands `file` to the desktop's default action, which for a web address opens
// the user's browser; no shell ever sees the text. An address without a scheme
// is taken as a web address. Each of the three strings may hold at most 79
// characters: with a longer one nothing is opened. `params`, `dir` and
// `showCmd` have no counterpart on this desktop and are only checked. Whether
// the desktop manages to open it is not reported.
void ExecuteFile(const QString& file, const QString& params, const QString& dir, int showCmd);
