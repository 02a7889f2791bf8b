// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverState.h"
#include "platform/ProfileStore.h"
#include "support/RecordingMessages.h"
#include "support/WindowSet.h"
#include "ui/ClickablePicture.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"
#include "ui/frmShowT.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace kelto;

namespace {

// The three windows on a settings store in a fresh folder, as start-up
// makes them; the traffic window opened from the hand box.
struct Windows {
    QTemporaryDir dir;
    ProfileStore store{dir.path()};
    test::RecordingMessages messages;
    DriverState s;
    std::unique_ptr<frmHandBoxT> handBox;
    std::unique_ptr<frmSetup> setup;

    Windows()
    {
        store.load();
        s.g_oProfile = &store;
        s.messages = &messages;
        handBox = std::make_unique<frmHandBoxT>(s);
        test::attachHandBox(s, *handBox);
        setup = std::make_unique<frmSetup>(s);
        test::attachSetupDialog(s, *setup);
        setup->Load();
        handBox->show();
        handBox->cmdTraffic->click();
    }
    ~Windows()
    {
        delete trafficWindowOf(s);
        s.g_oSetup = nullptr;
    }
    QList<QWidget *> all() const { return {handBox.get(), setup.get(), trafficWindowOf(s)}; }
};

// The application's font at another size for the life of this object, as
// a desktop with larger text gives it.
struct DesktopFont {
    QFont before = QApplication::font();
    explicit DesktopFont(double pointSize)
    {
        QFont f = before;
        f.setPointSizeF(pointSize);
        QApplication::setFont(f);
    }
    ~DesktopFont() { QApplication::setFont(before); }
};

QString withoutMnemonic(QString text)
{
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// Whether the caption's text lies within the room its control gives it:
// empty when it does, else what sticks out.
QString overflow(const QWidget *w)
{
    const QFontMetrics fm = w->fontMetrics();
    QString text;
    QRect room;
    bool wraps = false;
    QStyleOptionButton option;
    option.initFrom(w);
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        text = label->text();
        room = label->contentsRect();
        wraps = label->wordWrap();
    } else if (auto *box = qobject_cast<const QCheckBox *>(w)) {
        text = box->text();
        option.text = text;
        room = w->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, w);
        wraps = box->inherits("kelto::WrappingCheckBox");
    } else if (auto *radio = qobject_cast<const QRadioButton *>(w)) {
        text = radio->text();
        option.text = text;
        room = w->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, w);
    } else if (auto *button = qobject_cast<const QPushButton *>(w)) {
        text = withoutMnemonic(button->text());
        option.text = text;
        room = w->style()->subElementRect(QStyle::SE_PushButtonContents, &option, w);
    } else if (auto *frame = qobject_cast<const QGroupBox *>(w)) {
        text = frame->title();
        room = QRect(0, 0, w->width() - 2 * fm.averageCharWidth(), fm.height());
    }
    if (text.trimmed().isEmpty())
        return {};
    const QRect needed = wraps ? fm.boundingRect(room, Qt::TextWordWrap | Qt::AlignLeft, text)
                               : QRect(0, 0, fm.horizontalAdvance(text), fm.height());
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return {};
    return QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
        .arg(w->objectName(), text)
        .arg(needed.width())
        .arg(needed.height())
        .arg(room.width())
        .arg(room.height());
}

// WCAG's contrast ratio of two colours, 1 to 21.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A picture as a screen of twice the density shows it.
QImage atDoubleDensity(QWidget *w)
{
    QImage image(w->size() * 2, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::black);
    w->render(&image);
    return image;
}

// Two-by-two blocks of device pixels that are not one colour: none in a
// picture drawn at one pixel per point and blown up.
int detailedBlocks(const QImage &image)
{
    int blocks = 0;
    for (int y = 0; y + 1 < image.height(); y += 2)
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb c = image.pixel(x, y);
            if (image.pixel(x + 1, y) != c || image.pixel(x, y + 1) != c || image.pixel(x + 1, y + 1) != c)
                ++blocks;
        }
    return blocks;
}

} // namespace

class tst_WindowLook : public QObject {
    Q_OBJECT
private slots:
    // Every caption, also those a click brings up, fits its control, at the
    // design's desktop font and with larger ones.
    void captionsFit_data()
    {
        // clang-format off
        QTest::addColumn<double>("desktopPointSize");
        QTest::newRow("9 pt desktop font (the design)") << 9.0;
        QTest::newRow("11 pt") << 11.0;
        QTest::newRow("13.5 pt") << 13.5;
        QTest::newRow("18 pt") << 18.0;
        // clang-format on
    }

    void captionsFit()
    {
        QFETCH(double, desktopPointSize);
        DesktopFont font(desktopPointSize);
        Windows w;
        w.setup->cmdAdvanced->click();
        QStringList clipped;
        const auto look = [&] {
            for (QWidget *window : w.all())
                for (QWidget *c : window->findChildren<QWidget *>())
                    if (c->isVisibleTo(window))
                        if (const QString o = overflow(c); !o.isEmpty() && !clipped.contains(o))
                            clipped << o;
        };
        look();
        // The captions that change: the temperature unit as the setup sets
        // it, the setup's mode button, the traffic window's pause button.
        w.setup->Centigrade(false);
        look();
        w.setup->Centigrade(true);
        trafficWindowOf(w.s)->cmdDisable->click();
        look();
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    }

    // The stored positions and the step rate only show values: a click
    // leaves the keyboard where it was, typing changes nothing, and the text
    // reads as well as in any field, also while the row is switched off.
    void displayFields_data()
    {
        // clang-format off
        QTest::addColumn<QString>("name");
        for (const char *name : {"Position0", "Position1", "Position2", "Position3", "Position4", "StepsSecond"})
            QTest::newRow(name) << QString::fromLatin1(name);
        // clang-format on
    }

    void displayFields()
    {
        QFETCH(QString, name);
        Windows w;
        frmHandBoxT &hb = *w.handBox;
        hb.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&hb));
        auto *field = hb.findChild<QLineEdit *>(name);
        QVERIFY(field);
        field->setText(QStringLiteral("+012345"));
        hb.Pointer_input->setFocus();

        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("9"));
        QTest::keyClicks(field, QStringLiteral("9"));
        QCOMPARE(field->text(), QStringLiteral("+012345"));
        QCOMPARE(QApplication::focusWidget(), hb.Pointer_input);
        QVERIFY(field->isReadOnly());

        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled}) {
            const QPalette p = field->palette();
            const double ratio = contrast(p.color(group, QPalette::Text), p.color(group, QPalette::Base));
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("contrast %1:1").arg(ratio, 0, 'f', 1)));
            QCOMPARE(p.color(group, QPalette::Text), hb.DescriptionPosition[0]->palette().color(QPalette::Text));
        }
    }

    // The maker logo's tooltip tells which web sites a click opens, as the
    // settings stand when the pointer rests on it.
    void makerLogoTooltip_data()
    {
        // clang-format off
        QTest::addColumn<QString>("driverMaker");
        QTest::addColumn<QString>("controllerMaker");
        QTest::addColumn<QString>("tip");
        const QString none =
            "No web site is set for the driver maker\nor the KELTO focuser controller maker:\n"
            "set DriverMakerUrl and ControllerMakerUrl\nunder kelto-focuser.platform \u2192 Links in the settings file.";
        QTest::newRow("none") << "" << "" << none;
        QTest::newRow("blank counts as none") << "  " << "" << none;
        QTest::newRow("both") << "https://driver.example/" << " https://kelto.example/ "
                              << "Click to visit the web sites of\n"
                                 "the driver maker: https://driver.example/\n"
                                 "the KELTO focuser controller maker: https://kelto.example/";
        QTest::newRow("driver maker only") << "https://driver.example/" << ""
                                           << "Click to visit the web site of\n"
                                              "the driver maker: https://driver.example/\n"
                                              "(none is set for the KELTO focuser controller maker)";
        QTest::newRow("controller maker only") << "" << "https://kelto.example/"
                                               << "Click to visit the web site of\n"
                                                  "the KELTO focuser controller maker: https://kelto.example/\n"
                                                  "(none is set for the driver maker)";
        // clang-format on
    }

    void makerLogoTooltip()
    {
        QFETCH(QString, driverMaker);
        QFETCH(QString, controllerMaker);
        QFETCH(QString, tip);
        Windows w;
        const QString platform = QStringLiteral("kelto-focuser.platform");
        const QString links = QStringLiteral("Links");
        w.store.Write(platform, QStringLiteral("DriverMakerUrl"), driverMaker, links);
        w.store.Write(platform, QStringLiteral("ControllerMakerUrl"), controllerMaker, links);

        ClickablePicture *logo = w.handBox->imgLogo;
        const QPoint at = logo->rect().center();
        QHelpEvent hover(QEvent::ToolTip, at, logo->mapToGlobal(at));
        QCoreApplication::sendEvent(logo, &hover);
        QTRY_COMPARE(QToolTip::text(), tip);
        QToolTip::hideText();
    }

    // The logos are drawn for the screen's density, not blown up from a
    // picture of one pixel per point.
    void logosAreSharpAtDoubleDensity_data()
    {
        // clang-format off
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("name");
        QTest::newRow("hand box, maker logo") << "frmHandBoxT" << "imgLogo";
        QTest::newRow("hand box, ASCOM") << "frmHandBoxT" << "picASCOM";
        QTest::newRow("setup, ASCOM") << "frmSetup" << "picASCOM";
        // clang-format on
    }

    void logosAreSharpAtDoubleDensity()
    {
        QFETCH(QString, window);
        QFETCH(QString, name);
        Windows w;
        QWidget *win = window == QLatin1String("frmSetup") ? static_cast<QWidget *>(w.setup.get()) : w.handBox.get();
        auto *logo = win->findChild<ClickablePicture *>(name);
        QVERIFY(logo);
        const QImage image = atDoubleDensity(logo);
        const int blocks = image.width() * image.height() / 4;
        QVERIFY2(detailedBlocks(image) > blocks / 50,
                 qPrintable(QStringLiteral("%1 of %2 blocks with detail").arg(detailedBlocks(image)).arg(blocks)));
    }

    // The setup dialog's ASCOM picture shows it can be clicked: a hand
    // pointer, and a frame once the pointer is on it.
    void ascomPictureLooksClickable()
    {
        Windows w;
        // Alone on the screen, so the pointer is over the dialog.
        w.handBox->hide();
        trafficWindowOf(w.s)->hide();
        frmSetup &d = *w.setup;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        ClickablePicture *picture = d.picASCOM;
        QCOMPARE(picture->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(&d, QPoint(1, 1));
        const QImage before = picture->grab().toImage();
        QTest::mouseMove(picture, picture->rect().center());
        QTRY_VERIFY(picture->grab().toImage() != before);
        QTest::mouseMove(&d, QPoint(1, 1));
        QTRY_COMPARE(picture->grab().toImage(), before);
    }
};

QTEST_MAIN(tst_WindowLook)
#include "tst_WindowLook.moc"
