// quindo_screengrab FILE: saves a picture of the whole screen.
// quindo_screengrab --count FILE X Y W H #RRGGBB TOLERANCE: prints how many
// pixels of that colour the rectangle of a saved picture holds.

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>

#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc == 9 && QByteArrayView(argv[1]) == "--count") {
        const QImage picture(QString::fromLocal8Bit(argv[2]));
        if (picture.isNull())
            return 1;
        const QRect area = QRect(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]))
                               .intersected(picture.rect());
        const QColor wanted = QColor::fromString(QLatin1StringView(argv[7]));
        const int tolerance = std::atoi(argv[8]);
        long found = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (qAbs(c.red() - wanted.red()) <= tolerance && qAbs(c.green() - wanted.green()) <= tolerance
                    && qAbs(c.blue() - wanted.blue()) <= tolerance)
                    ++found;
            }
        }
        QTextStream(stdout) << found << '\n';
        return 0;
    }
    if (argc != 2) {
        QTextStream(stderr) << "usage: quindo_screengrab FILE | --count FILE X Y W H #RRGGBB TOLERANCE\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen && screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
