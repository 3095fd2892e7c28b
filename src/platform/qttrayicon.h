#pragma once

#include "trayicon.h"

#include <QIcon>
#include <QSystemTrayIcon>

#include <memory>

namespace quindo::platform {

// The icon on QSystemTrayIcon, with pictures drawn at run time.
class QtTrayIcon final : public TrayIcon
{
    Q_OBJECT

public:
    explicit QtTrayIcon(QObject *parent = nullptr);
    ~QtTrayIcon() override;

    bool exists() const override;
    void balloon(TrayImage image, const QString &tip, const QString &title, const QString &text, BalloonKind kind,
                 int timeoutMs) override;
    void setIcon(TrayImage image, const QString &tip) override;
    void remove() override;
    void setMenu(QMenu *menu) override;
    TrayImage image() const override { return m_image; }
    QString tip() const override { return m_tip; }

    static QIcon picture(TrayImage image);

private:
    void ensureIcon();

    std::unique_ptr<QSystemTrayIcon> m_icon;
    QMenu *m_menu = nullptr;
    TrayImage m_image = TrayImage::Online;
    QString m_tip;
};

} // namespace quindo::platform
