/*
 * Wraps a function that makes an icon in an icon engine that calls it on the first drawing or the
 * first query of sizes, pixmaps or name. The engine and each of its clones hold one Made record
 * through a shared pointer, so the picture is made once for all copies. DeferredStandardIcon
 * builds such a maker over a style's stock picture. SetPixmapWhenShown hangs a one-shot filter on
 * a label that sets the pixmap at its first show.
 */
#include "platform/ui/deferredicon.h"

#include <QApplication>
#include <QEvent>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace platform::ui {

namespace {

// Copies of the icon share one made icon, so each picture is made once.
struct Made {
    std::function<QIcon()> make;
    QIcon icon;
    bool done = false;

    const QIcon& get() {
        if (!done) {
            done = true;
            icon = make();
            // The maker is dropped after its one call, releasing what it captured.
            make = nullptr;
        }
        return icon;
    }
};

class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::shared_ptr<Made> made) : made_(std::move(made)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        made_->get().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return made_->get().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return made_->get().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        // `size` is in device pixels here; the made icon takes it in logical ones.
        return made_->get().pixmap(size / scale, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return made_->get().availableSizes(mode, state);
    }
    QString iconName() override { return made_->get().name(); }
    // Asked while a button is laid out: answering it must not make the pictures.
    bool isNull() override { return made_->done && made_->icon.isNull(); }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(made_); }

private:
    std::shared_ptr<Made> made_;
};

// Sets the picture on the label's first show event, then goes.
class PixmapOnShow : public QObject {
public:
    PixmapOnShow(QLabel* label, QIcon icon, QSize size)
        : QObject(label), icon_(std::move(icon)), size_(size) {
        label->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            // The pixmap is made only here; the filter then removes itself and is deleted later,
            // so later shows leave the label's pixmap alone.
            static_cast<QLabel*>(watched)->setPixmap(icon_.pixmap(size_));
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QIcon icon_;
    QSize size_;
};

}  // namespace

QIcon DeferredIcon(std::function<QIcon()> make) {
    auto made = std::make_shared<Made>();
    made->make = std::move(make);
    return QIcon(new DeferredIconEngine(std::move(made)));
}

QIcon DeferredStandardIcon(const QWidget* widget, QStyle::StandardPixmap which) {
    // Held by a QPointer: a widget deleted before the first drawing, or a null widget, falls back
    // to the application's style.
    return DeferredIcon([widget = QPointer<const QWidget>(widget), which] {
        const QStyle* style = widget ? widget->style() : QApplication::style();
        return style->standardIcon(which, nullptr, widget);
    });
}

void SetPixmapWhenShown(QLabel* label, QIcon icon, QSize size) {
    new PixmapOnShow(label, std::move(icon), size);
}

}  // namespace platform::ui
