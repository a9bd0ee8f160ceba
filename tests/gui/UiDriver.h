#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>

namespace gl7::test {

// Plays the operator: steps run one after another, each when its condition
// holds, checked every few milliseconds from a timer, so they also run inside
// modal dialogs and inside a run's waits (as a real click would).
//
// A step that never becomes ready must fail the test, not hang it inside a
// modal dialog: past the deadline the driver stops taking steps and closes
// every modal window it finds ("Выйти" for the programmer dialog, which ends
// a run; "stop all and close" for the several-devices window), so the code
// that opened them returns and Done() says false.
class UiDriver {
  public:
    struct Step {
        std::string name;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    explicit UiDriver(std::chrono::seconds deadline = std::chrono::seconds(60))
        : deadline_(std::chrono::steady_clock::now() + deadline) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
    }

    UiDriver& When(std::string name, std::function<bool()> ready, std::function<void()> act) {
        steps_.push_back({std::move(name), std::move(ready), std::move(act)});
        return *this;
    }
    // The next step: a message box is up; records its caption and text, then
    // presses `button`.
    UiDriver& AnswerBox(QString* caption, QString* text,
                        QMessageBox::StandardButton button = QMessageBox::Ok) {
        return When(
            "message box",
            [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
            [caption, text, button] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (caption) {
                    *caption = box->windowTitle();
                }
                if (text) {
                    *text = box->text();
                }
                box->button(button)->click();
            });
    }

    bool Done() const { return steps_.empty(); }
    std::string Pending() const { return steps_.empty() ? "" : steps_.front().name; }

    // Lets events run until every step has run or `seconds` pass.
    bool RunUntilDone(int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!Done() && std::chrono::steady_clock::now() < deadline) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return Done();
    }

  private:
    void Tick() {
        if (steps_.empty()) {
            return;
        }
        if (std::chrono::steady_clock::now() > deadline_) {
            GiveUp();
            return;
        }
        if (!steps_.front().ready()) {
            return;
        }
        // Taken off before it acts: an action may run a nested loop (a modal
        // dialog, a run) in which the next steps go on.
        // It acts from a timer of its own: Qt never fires a timer nested in
        // its own slot, and the driver's timer must go on ticking.
        Step step = std::move(steps_.front());
        steps_.pop_front();
        QTimer::singleShot(0, [act = std::move(step.act)] { act(); });
    }

    void GiveUp() {
        if (!gaveUp_) {
            gaveUp_ = true;
            std::fprintf(stderr, "UiDriver: gave up waiting for \"%s\"\n", Pending().c_str());
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && !saidWhatIsUp_) {
            // What stood in the way, for the failure's reader.
            saidWhatIsUp_ = true;
            const auto* box = qobject_cast<QMessageBox*>(modal);
            std::fprintf(stderr, "UiDriver: up instead: %s \"%s\" %s\n",
                         modal->metaObject()->className(), qPrintable(modal->windowTitle()),
                         box != nullptr ? qPrintable(box->text()) : "");
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Asked whether to stop writing and close: yes, or the window
            // would stay up for ever.
            if (box->objectName() == "StopAllQuestion") {
                box->button(QMessageBox::Yes)->click();
                return;
            }
            box->done(QMessageBox::Cancel);
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
        }
    }

    std::chrono::steady_clock::time_point deadline_;
    bool gaveUp_ = false;
    bool saidWhatIsUp_ = false;
    QTimer timer_;
    std::deque<Step> steps_;
};

}  // namespace gl7::test
