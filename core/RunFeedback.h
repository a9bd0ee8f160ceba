#pragma once

#include <string>

namespace gl7 {

// What the device link and the programming runs may do to the user interface,
// and nothing more. The programmer dialog implements it with its widgets,
// gl7tool with the console, tests with a recorder.
class RunFeedback {
public:
    virtual ~RunFeedback() = default;

    // The dialog's status text.
    virtual void SetStatusText(const std::string& text) = 0;
    // The progress bar (range 0..100): a position outside the range is
    // clamped; ProgressPosition reads back what the bar shows.
    virtual void SetProgressPosition(int position) = 0;
    virtual int ProgressPosition() const = 0;
    virtual void SetProgressTooltip(const std::string& text) = 0;
    virtual void SetSpeedListEnabled(bool enabled) = 0;
    // Marks the dialog to close once the start button's handler has returned.
    virtual void RequestClose() = 0;
    // Opens the main window's sound preview on the sound file again.
    virtual void ReopenPreview() = 0;
    // A modal notice with an error icon and one OK button; returns when dismissed.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // Lets every pending window event run (handlers of the dialog may run
    // nested here, and "Выйти" clears Busy); returns when none is left.
    virtual void DispatchEvents() = 0;
};

}  // namespace gl7
