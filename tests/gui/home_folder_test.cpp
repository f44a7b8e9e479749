#include "about95/about95.h"
#include "platform/dialogs.h"
#include "support/browser_stand_in.h"
#include "support/modal.h"

#include <QColorDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

// Where the child run learns that it is the child.
constexpr char kChildRun[] = "KESTRAVA_TEST_HOME_RUN";

// Every file and folder under `root` with its contents ("/" for a folder).
std::map<std::string, std::string> Snapshot(const QString& root) {
    std::map<std::string, std::string> files;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files[QDir(root).relativeFilePath(path).toStdString()] =
            it.fileInfo().isFile() && file.open(QIODevice::ReadOnly) ? file.readAll().toStdString()
                                                                     : std::string("/");
    }
    return files;
}

// Uses every dialog the way a user would: the colour chooser confirmed with a
// new custom colour and cancelled, the input box confirmed and cancelled, the
// about box with its home-page button. Runs in a child process whose HOME was
// set before its QApplication started.
void UseEveryDialog() {
    BrowserStandIn browser;
    {
        QWidget owner;
        TColorDialog chooser(&owner);
        chooser.SetColor(clBtnFace);
        {
            ModalAnswer answer([](QWidget* modal) {
                // Custom colours from an old Qt configuration must not appear.
                for (int i = 0; i < TColorDialog::kCustomColorCount; ++i)
                    EXPECT_EQ(QColorDialog::customColor(i), QColor(Qt::white)) << i;
                QColorDialog::setCustomColor(0, QColor(Qt::red));
                auto* const dialog = qobject_cast<QColorDialog*>(modal);
                dialog->setCurrentColor(Qt::green);
                dialog->accept();
            });
            EXPECT_TRUE(chooser.Execute());
        }
        {
            ModalAnswer answer([](QWidget* modal) {
                QColorDialog::setCustomColor(1, QColor(Qt::blue));
                qobject_cast<QDialog*>(modal)->reject();
            });
            EXPECT_FALSE(chooser.Execute());
        }
    }
    for (const bool confirm : {true, false}) {
        QString value = QStringLiteral("60");
        ModalAnswer answer([confirm](QWidget* modal) {
            PressKey(KeyboardTarget(modal), confirm ? Qt::Key_Return : Qt::Key_Escape);
        });
        EXPECT_EQ(InputQuery(QStringLiteral("Kestrava"), QStringLiteral("Seconds"), value),
                  confirm);
    }
    {
        TAboutBox box;
        ModalAnswer answer([&box](QWidget*) {
            box.Button1->click();
            box.OKButton->click();
        });
        box.exec();
    }
    EXPECT_EQ(browser.opened.size(), 1);
}

TEST(HomeFolder, LeftAsItWasByEveryDialog) {
    if (qEnvironmentVariableIsSet(kChildRun)) {
        UseEveryDialog();
        return;
    }

    // Qt keeps its colour dialog's custom colours in this file.
    const QByteArray oldQtConfig = "[Qt]\ncustomColors\\0=4278190335\ncustomColors\\1=4278255360\n";
    const struct {
        const char* name;
        QMap<QString, QByteArray> files;
    } homes[] = {
        {"empty home", {}},
        {"home with custom colours saved by another Qt program",
         {{QStringLiteral(".config/QtProject.conf"), oldQtConfig}}},
    };
    for (const auto& home : homes) {
        SCOPED_TRACE(home.name);
        QTemporaryDir dir;
        // A bare session: no runtime folder, whose stand-in Qt would make
        // in the temporary folder.
        QTemporaryDir tmp;
        ASSERT_TRUE(dir.isValid() && tmp.isValid());
        for (auto it = home.files.begin(); it != home.files.end(); ++it) {
            const QString path = dir.filePath(it.key());
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(it.value());
        }
        const auto before = Snapshot(dir.path());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QString::fromLatin1(kChildRun), QStringLiteral("1"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=HomeFolder.LeftAsItWasByEveryDialog")});
        ASSERT_TRUE(child.waitForStarted(10000));
        const bool finished = child.waitForFinished(60000);
        if (!finished)
            child.kill();
        const QString output = QString::fromLocal8Bit(child.readAll());
        ASSERT_TRUE(finished) << output.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();

        EXPECT_EQ(Snapshot(dir.path()), before);
        EXPECT_EQ(Snapshot(tmp.path()), (std::map<std::string, std::string>{}));
        EXPECT_FALSE(output.contains(QStringLiteral("QStandardPaths"))) << output.toStdString();
    }
}

} // namespace
