#pragma once

#include <QEventLoop>
#include <QWidget>

#include <functional>
#include <memory>

namespace gl7::ui {

// How a modal dialog runs its handlers where a run executes inside one of
// them: a button press sets the modal result before its handler runs; other
// handlers run nested inside a handler while it lets window events through;
// a close request only marks the dialog; the closing runs once the outermost
// handler has returned with a modal result set. Errors of a handler go to
// the standard error report, never further.
class ModalHandlers {
  public:
    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

    // `closing` runs when the dialog closes, before it is hidden.
    ModalHandlers(QWidget& window, std::function<void()> closing)
        : window_(window), closing_(std::move(closing)) {}

    // Shows the window modally, runs `opening` before any operator event,
    // and returns the modal result once the window has closed.
    int ShowModal(const std::function<void()>& opening);
    // Runs a handler; the window closes afterwards when it was the outermost
    // one and a modal result is set.
    void Run(const std::function<void()>& handler);
    // A button press: its modal result, then its handler.
    void Press(int modalResult, const std::function<void()>& handler);
    // Marks the window to close with `modalResult` (0: stays open) once no
    // handler runs.
    void SetResult(int modalResult) { modalResult_ = modalResult; }
    // A close request from outside every handler: closes now when none runs.
    void CloseWhenIdle();
    int Result() const { return modalResult_; }

  private:
    void FinishIfMarked();

    QWidget& window_;
    std::function<void()> closing_;
    int modalResult_ = 0;
    int depth_ = 0;
    bool showing_ = false;
    std::unique_ptr<QEventLoop> loop_;
};

}  // namespace gl7::ui
