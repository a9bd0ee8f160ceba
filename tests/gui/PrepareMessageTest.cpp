// Preparing a message from a recording, offscreen: the dialogs answered as an
// operator would, the recordings made at run time by espeak-ng and ffmpeg.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/SharedState.h"
#include "core/StartupChoices.h"
#include "gui/ConversionRun.h"
#include "gui/PrepareMessage.h"
#include "sound/CheckSoundFile.h"
#include "sound/SoundRefusal.h"
#include "tests/gui/UiDriver.h"
#include "tests/gui/Widgets.h"
#include "tests/support/EnvVar.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

using gl7::test::Child;
using gl7::test::UiDriver;

namespace {

// The modal dialog of kind T named `name` when it is the one up, else null.
template <typename T>
T* Modal(const char* name) {
    auto* up = qobject_cast<T*>(QApplication::activeModalWidget());
    return up != nullptr && up->objectName() == name ? up : nullptr;
}

QPushButton* ButtonOf(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    qFatal("no button %s", qPrintable(text));
}

// Runs a fixture tool under a hard deadline.
bool Tool(const std::vector<std::string>& argv) {
    const gl7::test::ProcessResult result = gl7::test::RunToEnd(argv, std::chrono::seconds(60));
    if (result.exitCode != 0) {
        qWarning("%s failed (exit %d): %s", argv.front().c_str(), result.exitCode,
                 result.err.c_str());
        return false;
    }
    return true;
}

}  // namespace

class PrepareMessageTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<gl7::test::TempDir> dir_;
    std::unique_ptr<gl7::test::ScopedEnv> tmp_;
    std::unique_ptr<gl7::SharedState> state_;
    std::unique_ptr<QWidget> window_;
    QMenu* menu_ = nullptr;
    gl7::ui::PrepareMessage* flow_ = nullptr;
    QStringList prepared_;  // every path the flow handed over
    QString summary_;       // the last summary shown, its text and details
    bool summaryBeforeOpening_ = false;

    QString Path(const std::string& name) const { return QString::fromStdString(dir_->File(name)); }
    QString TmpDir() const { return Path("tmp"); }

    // About 4.3 s of Russian speech, 16-bit mono 22050 Hz.
    QString Speech() {
        const QString path = Path("speech.wav");
        if (!QFileInfo::exists(path)) {
            Tool({"espeak-ng", "-v", "ru", "-w", path.toStdString(),
                  "Внимание! Проверка системы оповещения. Это учебная тревога."});
        }
        return path;
    }
    // ffmpeg -i INPUT ARGS NAME, or a lavfi source when `input` is empty.
    QString Ffmpeg(const QString& input, const std::vector<std::string>& args,
                   const std::string& name) {
        std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y"};
        if (!input.isEmpty()) {
            argv.insert(argv.end(), {"-i", input.toStdString()});
        }
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(dir_->File(name));
        Tool(argv);
        return Path(name);
    }
    // A stereo MP3 whose channels differ, as a phone or an editor makes them.
    QString StereoMp3() {
        return Ffmpeg(Speech(),
                      {"-af", "pan=stereo|c0=c0|c1=0.6*c0", "-ar", "44100", "-c:a", "libmp3lame",
                       "-b:a", "96k"},
                      "Объявление.mp3");
    }

    // Ten minutes of a stereo tone: far longer to convert than a cancel takes
    // to arrive.
    QString LongFlac() {
        return Ffmpeg("",
                      {"-f", "lavfi", "-i", "sine=f=300:r=48000:d=600", "-ac", "2", "-c:a", "flac"},
                      "long.flac");
    }
    // Presses "Отмена" as soon as the progress dialog is up.
    void PressCancel(UiDriver& driver) {
        driver.When(
            "progress up", [] { return Modal<QProgressDialog>("PrepareProgress") != nullptr; },
            [] {
                auto* progress = Modal<QProgressDialog>("PrepareProgress");
                QVERIFY(progress->isVisible());
                progress->findChild<QPushButton*>()->click();
            });
    }

    // Runs `flow` while `driver` answers its dialogs. A dialog no step
    // answers would keep the flow waiting for ever: past the deadline a
    // watchdog cancels or closes whatever is up until the flow returns, and
    // the test fails.
    bool RunFlow(UiDriver& driver, const std::function<void()>& flow, int seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        QString stuck;
        QTimer watchdog;
        watchdog.setInterval(100);
        connect(&watchdog, &QTimer::timeout, [&] {
            QWidget* up = QApplication::activeModalWidget();
            if (up == nullptr || std::chrono::steady_clock::now() < deadline) {
                return;
            }
            stuck += up->objectName() + " ";
            if (auto* progress = qobject_cast<QProgressDialog*>(up)) {
                progress->cancel();
            } else if (auto* dialog = qobject_cast<QDialog*>(up)) {
                dialog->reject();
            } else {
                up->close();
            }
        });
        watchdog.start();
        flow();
        watchdog.stop();
        if (!stuck.isEmpty()) {
            qWarning("left unanswered: %s; the driver waited for: %s", qPrintable(stuck),
                     driver.Pending().c_str());
            return false;
        }
        if (!driver.Done()) {
            qWarning("the flow ended before: %s", driver.Pending().c_str());
            return false;
        }
        return true;
    }

    // The save dialog: records what it proposes and takes it; then the
    // summary, which comes before the message is handed over to be opened.
    void AcceptSave(UiDriver& driver, QString* proposed) {
        summary_.clear();
        driver
            .When(
                "save dialog", [] { return Modal<QFileDialog>("PrepareSaveDialog") != nullptr; },
                [proposed] {
                    auto* dialog = Modal<QFileDialog>("PrepareSaveDialog");
                    *proposed = dialog->selectedFiles().value(0);
                    static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own is protected
                })
            .When(
                "summary", [] { return Modal<QMessageBox>("PrepareSummary") != nullptr; },
                [this] {
                    auto* box = Modal<QMessageBox>("PrepareSummary");
                    summary_ = box->text() + '\n' + box->informativeText();
                    summaryBeforeOpening_ = prepared_.isEmpty();
                    box->button(QMessageBox::Ok)->click();
                });
    }

    // What the folders hold besides the recordings: the message made, and in
    // the temporary folder nothing at all.
    QStringList Made() const {
        QStringList made = QDir(Path("")).entryList({"*ГЛ-7*"}, QDir::Files | QDir::Hidden);
        for (const QString& left :
             QDir(TmpDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            made << "tmp/" + left;
        }
        return made;
    }

  private slots:
    void init() {
        dir_ = std::make_unique<gl7::test::TempDir>();
        QVERIFY(QDir().mkpath(TmpDir()));
        // The flow's working folder must go, whatever the outcome: it is
        // made here, where the test sees it.
        tmp_ = std::make_unique<gl7::test::ScopedEnv>("TMPDIR", TmpDir().toStdString());
        QCOMPARE(QDir::tempPath(), TmpDir());
        state_ = std::make_unique<gl7::SharedState>();
        gl7::ApplyStartDefaults(*state_);
        gl7::ChooseChip(*state_, 1);
        window_ = std::make_unique<QWidget>();
        window_->show();
        menu_ = new QMenu(window_.get());
        prepared_.clear();
        flow_ = gl7::ui::PrepareMessage::AddToMenu(
            menu_, *state_, window_.get(), [this](const QString& path) { prepared_ << path; });
    }
    void cleanup() {
        window_.reset();
        state_.reset();
        tmp_.reset();
        dir_.reset();
    }

    void preparesStereoMp3_data() {
        QTest::addColumn<int>("chip");
        QTest::addColumn<std::uint32_t>("rate");
        QTest::newRow("chip 1: fits at 22050 Hz") << 1 << 22050u;
        QTest::newRow("chip 4: only 11025 Hz fits") << 4 << 11025u;
    }
    // The menu entry's way: open dialog, conversion, save dialog; the message
    // passes the sound check and fits from the main window's chip.
    void preparesStereoMp3() {
        QFETCH(int, chip);
        QFETCH(std::uint32_t, rate);
        gl7::ChooseChip(*state_, chip);
        const QString mp3 = StereoMp3();
        QVERIFY(QFileInfo::exists(mp3));

        QStringList filters;
        QString proposed;
        UiDriver driver;
        driver.When(
            "open dialog", [] { return Modal<QFileDialog>("PrepareOpenDialog") != nullptr; },
            [&] {
                auto* dialog = Modal<QFileDialog>("PrepareOpenDialog");
                filters = dialog->nameFilters();
                // Typed into the name field, as the operator may.
                Child<QLineEdit>(dialog, "fileNameEdit")->setText(mp3);
                static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own is protected
            });
        AcceptSave(driver, &proposed);
        QAction* entry = Child<QAction>(menu_, "PrepareMessageAction");
        QCOMPARE(entry->text(), QString("&Подготовить сообщение из записи..."));
        QVERIFY(RunFlow(driver, [entry] { entry->trigger(); }));

        QCOMPARE(filters.size(), 2);
        QVERIFY(filters[0].contains("*.mp3") && filters[0].contains("*.m4a") &&
                filters[0].contains("*.wav"));
        QCOMPARE(filters[1], QString("Все файлы (*)"));
        QCOMPARE(proposed, Path("Объявление (ГЛ-7).wav"));
        QCOMPARE(prepared_, QStringList{proposed});
        // The summary says what was done, before the message is opened.
        QVERIFY(summaryBeforeOpening_);
        const QString rateLine =
            rate == 22050 ? QString("Частота 22050 Гц: сообщение помещается с микросхемы 1")
                          : QString(
                                "Частота 11025 Гц: при 22050 Гц сообщение не помещается с "
                                "микросхемы 4.");
        for (const QString& part :
             {QString("Сообщение сохранено в «%1» и будет открыто.").arg(proposed), rateLine,
              QString("Обрезано по краям: "), QString(" с в начале и "),
              QString("Громкость: усиление +")}) {
            QVERIFY2(summary_.contains(part), qPrintable(summary_));
        }
        QCOMPARE(Made(), QStringList{"Объявление (ГЛ-7).wav"});

        const gl7::SoundCheckResult check = gl7::CheckSoundFile(*state_, proposed.toStdString());
        QVERIFY(check.Accepted());
        QCOMPARE(state_->SampleRate, rate);
        QVERIFY(state_->TotalLength <= state_->Capacity);
        QVERIFY(state_->DataSize > rate * 3);  // the speech, not a scrap of it
    }

    // Cancelled while converting: the conversion stops, nothing is made
    // anywhere, nothing is reported.
    void cancelLeavesNoFile() {
        const QString flac = LongFlac();
        UiDriver driver;
        PressCancel(driver);
        QVERIFY(RunFlow(driver, [&] { flow_->Prepare(flac); }));
        QVERIFY(prepared_.isEmpty());
        QCOMPARE(Made(), QStringList{});
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
    // The cancel stops the converter itself: it does not run on to its end
    // (here: a refusal, the tone has no speech) while the window waits.
    void cancelStopsTheConverter() {
        const QString flac = LongFlac();
        const QString out = Path("out.wav");
        UiDriver driver;
        PressCancel(driver);
        gl7::ui::ConversionOutcome outcome;
        QVERIFY(RunFlow(driver, [&] {
            outcome = gl7::ui::RunConversion(window_.get(), flac, out, gl7::ConvertOptions{});
        }));
        QVERIFY(outcome.end == gl7::ui::ConversionOutcome::End::Cancelled);
        QVERIFY(outcome.failure == gl7::ConvertFailure::Cancelled);
        QVERIFY(!QFileInfo::exists(out));
    }

    // A damaged recording is made into a message all the same, and the
    // operator is told what was lost before saving it.
    void damageIsToldBeforeSaving() {
        const QString flac = Ffmpeg(Speech(), {"-ac", "2", "-ar", "48000"}, "damaged.flac");
        QVERIFY(QFileInfo::exists(flac));
        QVERIFY(QFile::resize(flac, QFileInfo(flac).size() * 6 / 10));

        QString caption, notes, proposed;
        UiDriver driver;
        driver.When(
            "notes", [] { return Modal<QMessageBox>("PrepareNotes") != nullptr; },
            [&] {
                auto* box = Modal<QMessageBox>("PrepareNotes");
                caption = box->windowTitle();
                notes = box->informativeText();
                box->button(QMessageBox::Ok)->click();
            });
        AcceptSave(driver, &proposed);
        QVERIFY(RunFlow(driver, [&] { flow_->Prepare(flac); }));
        QCOMPARE(caption, QString("Подготовка сообщения"));
        QVERIFY2(notes.contains("Файл повреждён: декодировано"), qPrintable(notes));
        QCOMPARE(prepared_, QStringList{Path("damaged (ГЛ-7).wav")});
        QVERIFY(gl7::CheckSoundFile(*state_, proposed.toStdString()).Accepted());
    }

    void unreadableShowsError_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exists");
        QTest::newRow("text named .mp3")
            << "notes.mp3" << QByteArray("не запись, а список дел\n") << true;
        QTest::newRow("empty .m4a") << "empty.m4a" << QByteArray() << true;
        QTest::newRow("missing") << "missing.ogg" << QByteArray() << false;
    }
    void unreadableShowsError() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        const QString path = Path(name.toStdString());
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        QString caption, text;
        UiDriver driver;
        driver.AnswerBox(&caption, &text);
        QVERIFY(RunFlow(driver, [&] { flow_->Prepare(path); }));
        QCOMPARE(caption, QString("Подготовка сообщения"));
        QVERIFY2(text.contains(name), qPrintable(text));
        QVERIFY(text.endsWith("."));
        QVERIFY(prepared_.isEmpty());
        QCOMPARE(Made(), QStringList{});
    }

    void tooLongOffersToCutTheEnd_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cut") << "Обрезать конец";
        QTest::newRow("cancel") << "Отмена";
    }
    // From chip 4 (5,94 s at 11025 Hz) a twice-said sentence does not fit:
    // the numbers, the chip it would fit from, and the end cut on request.
    void tooLongOffersToCutTheEnd() {
        QFETCH(QString, answer);
        gl7::ChooseChip(*state_, 4);
        const QString twice = Ffmpeg(
            "", {"-stream_loop", "1", "-i", Speech().toStdString(), "-c:a", "flac"}, "twice.flac");
        QVERIFY(QFileInfo::exists(twice));

        QString text, advice, proposed;
        UiDriver driver;
        driver.When(
            "too long", [] { return Modal<QMessageBox>("PrepareTooLong") != nullptr; },
            [&] {
                auto* box = Modal<QMessageBox>("PrepareTooLong");
                text = box->text();
                advice = box->informativeText();
                ButtonOf(box, answer)->click();
            });
        const bool cut = answer == "Обрезать конец";
        if (cut) {
            AcceptSave(driver, &proposed);
        }
        QVERIFY(RunFlow(driver, [&] { flow_->Prepare(twice); }));

        QVERIFY2(text.startsWith("Сообщение слишком длинное: "), qPrintable(text));
        QVERIFY2(text.endsWith(" с при 11025 Гц; с микросхемы 4 помещается не более 5,94 с."),
                 qPrintable(text));
        QVERIFY2(advice.contains("если начать с микросхемы 3"), qPrintable(advice));
        if (!cut) {
            QVERIFY(prepared_.isEmpty());
            QCOMPARE(Made(), QStringList{});
            return;
        }
        QCOMPARE(prepared_, QStringList{Path("twice (ГЛ-7).wav")});
        QCOMPARE(Made(), QStringList{"twice (ГЛ-7).wav"});
        // Cut to fill chip 4 exactly.
        QCOMPARE(QFileInfo(prepared_[0]).size(), qint64{65536});
        QVERIFY(gl7::CheckSoundFile(*state_, prepared_[0].toStdString()).Accepted());
        QCOMPARE(state_->TotalLength, state_->Capacity);
    }

    void noSpeechOffersToKeepItAsItIs_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("keep as it is") << "Записать как есть";
        QTest::newRow("cancel") << "Отмена";
    }
    // Three seconds of hiss: no speech to find. The converter's reason, in
    // the window's words (no command-line option), and on request the whole
    // recording made into a message.
    void noSpeechOffersToKeepItAsItIs() {
        QFETCH(QString, answer);
        const QString hiss = Ffmpeg(
            "", {"-f", "lavfi", "-i", "anoisesrc=c=pink:r=44100:a=0.3:d=3:seed=7", "-ac", "2"},
            "hiss.wav");
        QVERIFY(QFileInfo::exists(hiss));

        QString caption, text, proposed;
        bool cancelIsDefault = false;
        UiDriver driver;
        driver.When(
            "no speech", [] { return Modal<QMessageBox>("PrepareNoSpeech") != nullptr; },
            [&] {
                auto* box = Modal<QMessageBox>("PrepareNoSpeech");
                caption = box->windowTitle();
                text = box->text() + "\n" + box->informativeText();
                cancelIsDefault = box->defaultButton() == ButtonOf(box, "Отмена");
                ButtonOf(box, answer)->click();
            });
        const bool keep = answer == "Записать как есть";
        if (keep) {
            AcceptSave(driver, &proposed);
        }
        QVERIFY(RunFlow(driver, [&] { flow_->Prepare(hiss); }));

        QCOMPARE(caption, QString("Подготовка сообщения"));
        QVERIFY(cancelIsDefault);
        QVERIFY2(text.startsWith("В записи не найдено речи: в ней только ровный шум или тон.\n"),
                 qPrintable(text));
        QVERIFY2(!text.contains("--"), qPrintable(text));
        if (!keep) {
            QVERIFY(prepared_.isEmpty());
            QCOMPARE(Made(), QStringList{});
            return;
        }
        QCOMPARE(prepared_, QStringList{Path("hiss (ГЛ-7).wav")});
        QCOMPARE(Made(), QStringList{"hiss (ГЛ-7).wav"});
        QVERIFY(gl7::CheckSoundFile(*state_, prepared_[0].toStdString()).Accepted());
        // Whole: nothing trimmed at the ends.
        QCOMPARE(state_->SampleRate, 22050u);
        QVERIFY(std::abs(static_cast<int>(state_->DataSize) - 3 * 22050) <= 2);
    }
    // Digital silence stays silent whatever is kept: refused, with nothing
    // offered.
    void digitalSilenceOffersNothing() {
        const QString silence =
            Ffmpeg("", {"-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t", "2"}, "silence.wav");
        QVERIFY(QFileInfo::exists(silence));
        QString caption, text;
        UiDriver driver;
        driver.When(
            "failure", [] { return Modal<QMessageBox>("PrepareFailure") != nullptr; },
            [&] {
                auto* box = Modal<QMessageBox>("PrepareFailure");
                caption = box->windowTitle();
                text = box->text();
                QCOMPARE(box->buttons().size(), 1);
                box->button(QMessageBox::Ok)->click();
            });
        QVERIFY(RunFlow(driver, [&] { flow_->Prepare(silence); }));
        QCOMPARE(caption, QString("Подготовка сообщения"));
        QVERIFY2(text.contains("цифровая тишина"), qPrintable(text));
        QVERIFY(prepared_.isEmpty());
        QCOMPARE(Made(), QStringList{});
    }

    // A dropped file the sound check refuses: offered for preparing when the
    // converter reads it, told for what it is rather than by the sound check's
    // "damaged" refusal; left to the usual refusal when it cannot be read.
    void offerForRefusedFile() {
        const QString stereoWav =
            Ffmpeg(Speech(), {"-ac", "2", "-ar", "48000", "-c:a", "pcm_s16le"}, "editor.wav");
        const QString m4a =
            Ffmpeg(Speech(), {"-ac", "2", "-ar", "44100", "-c:a", "aac"}, "Диктофон.m4a");
        // Already in the device's form, only too long: the refusal says why.
        const QString longWav = Ffmpeg(
            Speech(), {"-ac", "1", "-ar", "11025", "-c:a", "pcm_u8", "-af", "apad=whole_dur=30"},
            "long.wav");
        const QString notes = Path("notes.wav");
        {
            QFile file(notes);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("RIFF, но не звук");
        }
        const struct {
            QString path;
            bool reads;
        } cases[] = {{stereoWav, true}, {StereoMp3(), true},   {m4a, true},
                     {notes, false},    {Path("none"), false}, {TmpDir(), false}};
        for (const auto& c : cases) {
            QVERIFY2(gl7::ui::ConverterReads(c.path) == c.reads, qPrintable(c.path));
        }
        const auto refusalOf = [this](const QString& path) {
            const gl7::SoundCheckResult check = gl7::CheckSoundFile(*state_, path.toStdString());
            const std::string_view refused = gl7::RefusalText(*check.Refusal);
            return QString::fromUtf8(refused.data(), qsizetype(refused.size()));
        };

        // Not a recording: nothing is shown, the caller refuses as usual.
        {
            UiDriver none;
            bool offered = true;
            QVERIFY(
                RunFlow(none, [&] { offered = flow_->OfferToPrepare(notes, refusalOf(notes)); }));
            QVERIFY(!offered);
        }
        const QString deviceForm =
            "; устройство воспроизводит только файлы WAV без сжатия: моно, 8 бит, 11025 или "
            "22050 Гц.";
        const struct {
            QString path;
            QString text;
        } told[] = {
            {m4a, "Это запись в формате M4A (AAC, стерео, 44100 Гц)" + deviceForm},
            {stereoWav, "Это запись в формате WAV (PCM 16 бит, стерео, 48000 Гц)" + deviceForm},
            {longWav, refusalOf(longWav)},
        };
        QVERIFY(refusalOf(m4a).contains("файл поврежден"));
        for (const auto& t : told) {
            QString caption, text;
            UiDriver driver;
            driver.When(
                "offer", [] { return Modal<QMessageBox>("PrepareOffer") != nullptr; },
                [&] {
                    auto* box = Modal<QMessageBox>("PrepareOffer");
                    caption = box->windowTitle();
                    text = box->text();
                    ButtonOf(box, "Отмена")->click();
                });
            bool offered = false;
            QVERIFY(RunFlow(driver,
                            [&] { offered = flow_->OfferToPrepare(t.path, refusalOf(t.path)); }));
            QVERIFY(offered);
            QCOMPARE(caption, QString("Подготовка сообщения"));
            QCOMPARE(text, t.text);
        }

        // Taken: the message is made and saved.
        QString proposed;
        UiDriver driver;
        driver.When(
            "offer", [] { return Modal<QMessageBox>("PrepareOffer") != nullptr; },
            [&] {
                ButtonOf(Modal<QMessageBox>("PrepareOffer"), "Подготовить сообщение...")->click();
            });
        AcceptSave(driver, &proposed);
        QVERIFY(RunFlow(driver, [&] { flow_->OfferToPrepare(m4a, refusalOf(m4a)); }));
        QCOMPARE(prepared_, QStringList{Path("Диктофон (ГЛ-7).wav")});
        QVERIFY(gl7::CheckSoundFile(*state_, prepared_[0].toStdString()).Accepted());
    }
};

QTEST_MAIN(PrepareMessageTest)
#include "PrepareMessageTest.moc"
