/*
 * Fills the program's version and the running Qt library's version into fixed HTML, and adds a
 * help menu whose one action shows that text in a modal about box over the given window.
 */
#include "gui/AboutBox.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QString>

#include "gl7version.h"

namespace gl7::ui {

QString AboutText() {
    return QString(
               "<p><b>gl7writer %1</b></p>"
               "<p>Запись речевого сообщения (WAV, 8 бит, моно) в устройство ГЛ-7 "
               "по последовательному порту.</p>"
               "<p>Свободная программа: GNU General Public License версии 3 или более "
               "поздней.</p>"
               "<p>Qt %2, FFmpeg, libsoxr, eSpeak NG.</p>")
        .arg(QString::fromUtf8(GL7_VERSION), QString::fromUtf8(qVersion()));
}

void AddHelpMenu(QMenuBar* menuBar, QWidget* owner) {
    QMenu* help = menuBar->addMenu("&Справка");
    help->setObjectName("HelpMenu");
    QAction* about = help->addAction("&О программе...");
    about->setObjectName("AboutAction");
    // The lambda's context object is owner, so the connection ends when the owner window is
    // destroyed.
    QObject::connect(about, &QAction::triggered, owner,
                     [owner] { QMessageBox::about(owner, "О программе", AboutText()); });
}

}  // namespace gl7::ui
