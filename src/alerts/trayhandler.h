#pragma once

#include "alerts/alertcontext.h"

#include <QObject>
#include <QString>

namespace quindo::alerts {

class AlertDispatch;
class Trayico;

// The tray handler: what the icon's events do. The pointer resting on the
// icon opens the conversation prompt during a flashing alert, a left click
// brings the main window back and clears the alerts, a right click opens
// the tray menu, a balloon's end puts the marks and the picture back, and a
// restarted tray gets the icon again. Nothing acts once the program exits.
class TrayHandler final : public QObject
{
    Q_OBJECT

public:
    static inline const QString NetworkDownTip = QStringLiteral("QUINDO提示您：当前网络异常,请查看修复!");
    static inline const QString OfflineTip = QStringLiteral("QUINDO提示您：网络异常,QUINDO已掉线!");

    // Listens to the icon of `trayico`. All three must outlive the handler.
    TrayHandler(Trayico &trayico, AlertDispatch &alerts, AlertContext context, QObject *parent = nullptr);

    // The icon's events, by the shell's codes they stand for.
    void mouseMove(); // 512: the pointer on the icon
    void leftButtonUp(); // 514; a double click counts as a click
    void rightButtonUp(); // 517
    void balloonEnded(bool clicked); // 1028 time-out, 1029 click
    void balloonClosed(); // the balloon went away otherwise
    void menuOpened(); // the tray menu's selection message: MenuStop
    void menuClosed();
    void TaskbarCreated(); // the desktop's tray came back

private:
    bool halted() const;
    bool networkDown() const;
    bool idleRuleChosen() const;
    void activate();
    int topTwipsToPixels(int twips) const;
    int screenTop() const;

    Trayico &m_trayico;
    AlertDispatch &m_alerts;
    AlertContext m_context;
};

} // namespace quindo::alerts
