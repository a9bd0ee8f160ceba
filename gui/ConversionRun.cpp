#include "gui/ConversionRun.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>

#include "convert/Converter.h"

namespace gl7::ui {
namespace {

constexpr int kSteps = 100;
// How often the dialog looks at the converter's progress: often enough to
// move smoothly, rarely enough that the converter never waits on the window.
constexpr int kPollMs = 50;

// Runs on the worker thread: every failure becomes an outcome, nothing
// escapes the thread.
ConversionOutcome Convert(const QString& recording, const QString& out,
                          const ConvertOptions& options) {
    ConversionOutcome outcome;
    try {
        outcome.report = ConvertFile(QDir::toNativeSeparators(recording).toStdString(),
                                     QDir::toNativeSeparators(out).toStdString(), options);
        outcome.end = ConversionOutcome::End::Done;
    } catch (const MessageTooLong& error) {
        outcome.failure = error.failure();
        outcome.message = QString::fromStdString(error.what());
        outcome.tooLong = error.facts();
    } catch (const NoSpeechFound& error) {
        outcome.failure = error.failure();
        outcome.message = QString::fromStdString(error.what());
        // Past the reading limit, taking the recording as it is would write
        // its beginning and still leave the speech out: the refusal says so.
        outcome.noSpeech = !error.inputCapped();
    } catch (const ConvertError& error) {
        outcome.end = error.failure() == ConvertFailure::Cancelled
                          ? ConversionOutcome::End::Cancelled
                          : ConversionOutcome::End::Failed;
        outcome.failure = error.failure();
        outcome.message = QString::fromStdString(error.what());
    } catch (const std::bad_alloc&) {
        outcome.message = "Не хватило памяти для подготовки сообщения.";
    } catch (const std::exception& error) {
        outcome.message = QString::fromStdString(error.what());
    }
    return outcome;
}

}  // namespace

ConversionOutcome RunConversion(QWidget* parent, const QString& recording, const QString& out,
                                ConvertOptions options) {
    std::atomic<bool> cancelRequested{false};
    std::atomic<int> stepsDone{0};
    options.Progress = [&](double done) {
        stepsDone = static_cast<int>(std::lround(std::clamp(done, 0.0, 1.0) * kSteps));
        return !cancelRequested;
    };

    QProgressDialog progress(parent);
    progress.setObjectName("PrepareProgress");
    progress.setWindowTitle("Подготовка сообщения");
    progress.setLabelText("Подготовка сообщения из «" + QFileInfo(recording).fileName() + "»...");
    progress.setCancelButtonText("Отмена");
    progress.setRange(0, kSteps);
    progress.setWindowModality(Qt::ApplicationModal);
    // The dialog stays up until the thread has ended, whatever the value.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    QObject::connect(&progress, &QProgressDialog::canceled, [&] { cancelRequested = true; });

    ConversionOutcome outcome;
    std::unique_ptr<QThread> worker(
        QThread::create([&] { outcome = Convert(recording, out, options); }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, &progress, [&] {
        if (!progress.wasCanceled()) {
            progress.setValue(stepsDone);
        }
    });

    progress.setValue(0);
    progress.show();
    worker->start();
    poll.start();
    // Also left when the application quits: the thread is then told to stop
    // and waited for all the same.
    if (!worker->isFinished()) {
        loop.exec();
    }
    poll.stop();
    if (!worker->isFinished()) {
        cancelRequested = true;
    }
    worker->wait();
    progress.hide();

    // A cancel that came as the converter was finishing anyway still counts:
    // the operator was told nothing would be made.
    if (cancelRequested) {
        if (outcome.end == ConversionOutcome::End::Done) {
            QFile::remove(out);
        }
        outcome.end = ConversionOutcome::End::Cancelled;
    }
    return outcome;
}

}  // namespace gl7::ui
