// The windows under Wine on the window system Windows has (qwindows, under
// Xvfb): a whole write through them into gl7sim on the Wine prefix's port,
// and pictures of both windows. scripts/test-windows.sh starts gl7sim, runs
// this, and compares gl7sim's flash image with the file.
//   GL7_WINE_SOUND  the sound file to write, as a Windows path
//   GL7_WINE_PORT   the port gl7sim is on ("COM5")
//   GL7_WINE_SHOTS  a folder for the pictures (optional)
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

#include "tests/gui/ProgramUnderTest.h"
#include "tests/gui/UiDriver.h"

namespace {

// Wine keeps a line asked for 10417 baud at 38400, and the port list takes
// only ports that hold the speed asked for.
constexpr int kWineScanBaud = 38400;

QString Setting(const char* name) {
    return qEnvironmentVariable(name);
}

void Picture(QWidget* window, const QString& name) {
    const QString folder = Setting("GL7_WINE_SHOTS");
    if (!folder.isEmpty()) {
        QVERIFY(window->grab().save(QDir(folder).filePath(name)));
    }
}

}  // namespace

class WineWriteTest : public QObject {
    Q_OBJECT

  private slots:
    void writeThroughTheWindows() {
        const QString sound = Setting("GL7_WINE_SOUND");
        const QString port = Setting("GL7_WINE_PORT");
        QVERIFY2(!sound.isEmpty() && !port.isEmpty(), "GL7_WINE_SOUND and GL7_WINE_PORT");
        gl7::test::ProgramUnderTest app;
        app.Dialog().SetScanBaud(kWineScanBaud);
        app.Choose(sound);
        // The caption shows the path as Windows writes it.
        QCOMPARE(app.Main().windowTitle(), QDir::toNativeSeparators(sound));
        QVERIFY(app.Main().windowTitle().contains('\\'));

        gl7::test::UiDriver driver(std::chrono::seconds(90));
        driver
            .When(
                "port listed",
                [&] {
                    return app.Dialog().isVisible() &&
                           app.InDialog<QComboBox>("ComboBox1")->findText(port) >= 0;
                },
                [&] {
                    gl7::test::Select(app.InDialog<QComboBox>("ComboBox1"), port);
                    Picture(&app.Dialog(), "programmer.png");
                    app.InDialog<QPushButton>("Button1")->click();
                })
            .When(
                "write ended", [&] { return app.Dialog().isHidden(); }, [] {});
        app.MenuItem("N4")->trigger();
        QVERIFY2(driver.RunUntilDone(120), driver.Pending().c_str());
        QCOMPARE(app.InDialog<QLabel>("Label2")->text(), QString("Завершено"));
        const QString outcome = gl7::test::Child<QLabel>(&app.Main(), "OutcomeLabel")->text();
        const QString name = QRegularExpression::escape(QFileInfo(sound).fileName());
        QVERIFY2(QRegularExpression("^Записано: \\d+ байт\\S*, \\d+ блок\\S* за .+\\. Файл «" +
                                    name + "», " + port + ", ЛБ-5, микросхема 1, ")
                     .match(outcome)
                     .hasMatch(),
                 qPrintable(outcome));
        Picture(&app.Main(), "main.png");
    }
};

QTEST_MAIN(WineWriteTest)
#include "WineWriteTest.moc"
