#include "platform/qt/PictureBox.h"

#include <QMouseEvent>
#include <QPixmap>
#include <QtConcurrent/QtConcurrent>
#include <cstring>

#include "imaging/BmpCodec.h"
#include "imaging/ScaleImage.h"

namespace vexmora::platform {
namespace {

// The refresh cycle hands over plain 24- and 32-bit BMP files. Their rows are copied straight
// into the image: Qt's BMP reader takes several times as long, on a core the cycle is still
// using to frame and write the same picture.
QImage FromBmpRows(const BmpRowView& rows) {
    const bool wide = rows.bytesPerPixel == 4;
    QImage image(rows.width, rows.height, wide ? QImage::Format_RGB32 : QImage::Format_BGR888);
    if (image.isNull()) {
        return {};
    }
    for (std::int32_t y = 0; y < rows.height; ++y) {
        const std::uint8_t* from = rows.Row(y);
        uchar* to = image.scanLine(y);
        if (!wide) {
            std::memcpy(to, from, static_cast<std::size_t>(rows.width) * 3);
            continue;
        }
        // The fourth byte carries no meaning in the file; RGB32 wants it opaque.
        for (std::int32_t x = 0; x < rows.width; ++x, from += 4, to += 4) {
            std::uint32_t pixel;
            std::memcpy(&pixel, from, 4);
            pixel |= 0xFF000000u;
            std::memcpy(to, &pixel, 4);
        }
    }
    return image;
}

// A BMP larger than the box is averaged down to the box's size straight from its rows, without
// a full-size copy.
QImage FromBmp(const Bytes& bytes, const BmpRowView& rows, QSize area) {
    const QSize full(rows.width, rows.height);
    if (full.width() <= area.width() && full.height() <= area.height()) {
        return FromBmpRows(rows);
    }
    const QSize fitted = full.scaled(area, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const Bytes scaled = ScaleImage(bytes, fitted.width(), fitted.height(), true);
    const auto scaledRows = ViewBmpRows(scaled);
    return scaledRows ? FromBmpRows(*scaledRows) : QImage();
}

QImage Decode(const std::shared_ptr<const Bytes>& bytes, QSize area) {
    QImage image;
    if (const auto rows = ViewBmpRows(*bytes)) {
        return FromBmp(*bytes, *rows, area);
    }
    if (!bytes->empty()) {
        image.loadFromData(bytes->data(), static_cast<int>(bytes->size()));
    }
    if (image.isNull()) {
        return {};
    }
    if (image.width() > area.width() || image.height() > area.height()) {
        image = image.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

} // namespace

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
}

PictureBox::~PictureBox() = default;

void PictureBox::SetPicture(std::shared_ptr<const Bytes> picture) {
    quint64 generation = ++generation_;
    if (!picture || picture->empty()) {
        Show({}, generation);
        return;
    }
    ++pending_;
    QSize area = contentsRect().size();
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, generation] {
        --pending_;
        Show(watcher->result(), generation);
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(Decode, std::move(picture), area));
}

void PictureBox::Show(const QImage& image, quint64 generation) {
    if (generation != generation_) {
        return; // a newer picture is on its way
    }
    if (image.isNull()) {
        clear();
    } else {
        setPixmap(QPixmap::fromImage(image));
    }
    emit pictureShown();
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
    }
    QLabel::mouseDoubleClickEvent(event);
}

} // namespace vexmora::platform
