#include "app/UpdateAlerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "ui/PanelStyle.h"

namespace orvik {

QCoro::Task<int> UpdateAlerts::ask(UpdateAlert alert) {
    // Owned here, not by a window: the alert may come while no window of the program is open.
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    switch (alert.style) {
        case UpdateAlert::Style::critical:
            box->setIcon(QMessageBox::Critical);
            break;
        case UpdateAlert::Style::informational:
            box->setIcon(QMessageBox::Information);
            break;
        case UpdateAlert::Style::warning:
            box->setIcon(QMessageBox::Warning);
            break;
    }
    box->setWindowTitle(alert.title);
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.title);
    box->setInformativeText(alert.message);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);  // the message can carry the feed's own text
    }
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < alert.buttons.size(); ++i) {
        QAbstractButton* button = box->addButton(PanelStyle::asWritten(alert.buttons.at(i)),
                                                 i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        buttons << button;
    }
    if (!buttons.isEmpty()) {
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    }
    // Shown rather than opened: open() would make it modal to its (absent) parent window only.
    box->setWindowModality(Qt::ApplicationModal);
    QPointer<QMessageBox> guard(box);
    box->show();
    box->raise();
    box->activateWindow();
    co_await qCoro(box, &QMessageBox::finished);
    if (!guard) {
        co_return -1;
    }
    const int index = int(buttons.indexOf(box->clickedButton()));
    box->deleteLater();
    co_return index;
}

void UpdateAlerts::quitApplication() {
    QCoreApplication::quit();
}

}  // namespace orvik
