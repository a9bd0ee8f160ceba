/*
 * Keeps a modal dialog from closing while any of its handlers is running. depth_ counts nested
 * handler runs. FinishIfMarked closes only at depth zero, with a nonzero result, and while the
 * window still shows. Closing runs the closing callback, hides the window and quits the local
 * event loop that ShowModal waits in.
 */
#include "gui/ModalHandlers.h"

#include <QApplication>

#include "gui/ErrorReport.h"

namespace gl7::ui {

void ModalHandlers::Run(const std::function<void()>& handler) {
    ++depth_;
    Guarded(handler);
    --depth_;
    FinishIfMarked();
}

void ModalHandlers::Press(int modalResult, const std::function<void()>& handler) {
    modalResult_ = modalResult;
    Run(handler);
}

void ModalHandlers::CloseWhenIdle() {
    modalResult_ = kResultCancel;
    FinishIfMarked();
}

void ModalHandlers::FinishIfMarked() {
    if (depth_ > 0 || modalResult_ == 0 || !showing_) {
        return;
    }
    showing_ = false;
    Guarded(closing_);
    window_.hide();
    if (loop_) {
        loop_->quit();
    }
}

int ModalHandlers::ShowModal(const std::function<void()>& opening) {
    modalResult_ = 0;
    window_.setWindowModality(Qt::ApplicationModal);
    window_.show();
    showing_ = true;
    // The window appears, then the opening runs before any operator event.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ++depth_;
    Guarded(opening);
    --depth_;
    // A result set while the opening ran is dropped here, so the dialog waits for a later press or
    // close request.
    modalResult_ = 0;
    loop_ = std::make_unique<QEventLoop>();
    if (showing_) {
        loop_->exec();
    }
    loop_.reset();
    return modalResult_;
}

}  // namespace gl7::ui
