/*
 * Shows one local file on a stack of three pages: the image view, the read-only text view, and at
 * index 2 a page with the file's icon, name, size, kind and an open button. present() tries an
 * image reader first, then text when the MIME type inherits text/plain, and falls back to the last
 * page. Each show function sets content_ and keeps or clears image_ to match. Space and Escape
 * close the window, both as window keys and through a filter on the text view. A failed open
 * replaces any earlier notice.
 */
#include "ui/windows/PreviewWindow.h"

#include "device/ByteString.h"
#include "device/RemoteFile.h"
#include "ui/style/Appearance.h"
#include "ui/style/FileIcon.h"
#include "ui/style/PlainText.h"
#include "ui/windows/ScreenFit.h"
#include "ui/windows/WindowPlacement.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace pylune {

// The image, scaled down to fit the window (never up) and centred.
class PreviewWindow::ImageView : public QWidget {
public:
    using QWidget::QWidget;
    void setImage(QImage image) {
        image_ = std::move(image);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A high-DPI image reports its size in points, so it shows at its natural point size
        // rather than one pixel per point.
        const QSizeF natural = image_.deviceIndependentSize();
        QSizeF shown = natural;
        // The image is scaled only when one side overflows: a 2000×1000 image in an 800×600 view
        // is drawn at 800×400, at y 100.
        if (shown.width() > width() || shown.height() > height()) shown.scale(size(), Qt::KeepAspectRatio);
        const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(),
                            shown.height());
        painter.drawImage(target, image_);
    }

private:
    QImage image_;
};

PreviewWindow::PreviewWindow(std::function<bool(const QUrl&)> open, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , open_(std::move(open))
    , pages_(new QStackedWidget(this))
    , imageView_(new ImageView(this))
    , text_(new QPlainTextEdit(this))
    , icon_(new QLabel(this))
    , name_(new QLabel(this))
    , detail_(new QLabel(this))
    , openButton_(new QPushButton(QStringLiteral("Open With Default Application"), this)) {
    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The filter lets eventFilter see the text view's keys before the view does.
    text_->installEventFilter(this);

    name_->setTextFormat(Qt::PlainText);
    name_->setWordWrap(true);
    name_->setAlignment(Qt::AlignHCenter);
    name_->setFont(Appearance::font(Appearance::TextStyle::title3, QFont::DemiBold));
    detail_->setTextFormat(Qt::PlainText);
    detail_->setAlignment(Qt::AlignHCenter);
    Appearance::setTone(detail_, Appearance::Tone::secondary);
    icon_->setAlignment(Qt::AlignHCenter);
    connect(openButton_, &QPushButton::clicked, this, &PreviewWindow::openExternally);

    auto* other = new QWidget(this);
    auto* otherLayout = new QVBoxLayout(other);
    otherLayout->setContentsMargins(40, 40, 40, 40);
    otherLayout->setSpacing(10);
    otherLayout->addStretch(1);
    otherLayout->addWidget(icon_);
    otherLayout->addWidget(name_);
    otherLayout->addWidget(detail_);
    otherLayout->addSpacing(10);
    otherLayout->addWidget(openButton_, 0, Qt::AlignHCenter);
    otherLayout->addStretch(1);

    pages_->addWidget(imageView_);
    pages_->addWidget(text_);
    // The order sets the indices: showOther selects the third page by index 2.
    pages_->addWidget(other);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    // With no smallest size given, the window's minimum is whatever its layout needs.
    ScreenFit::apply(*this, {720, 540});
}

namespace {

// A local file's kind, worded as a phone entry's: from its name.
QString kindOf(const std::filesystem::path& file) {
    // A RemoteFile with only its name set, so kind() has only the name to work from.
    RemoteFile described;
    described.name = file.filename().string();
    return PlainText::fromUTF8(described.kind());
}

bool closesPreview(const QKeyEvent* event) {
    // With a modifier held, Shift+Space for example, the key passes on to the focused widget.
    return (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) &&
           event->modifiers() == Qt::NoModifier;
}

} // namespace

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    if (closesPreview(event)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
    // The text view would take Space to scroll a page.
    if (watched == text_ && event->type() == QEvent::KeyPress &&
        closesPreview(static_cast<QKeyEvent*>(event))) {
        close();
        // Returning true consumes the key, so the view never scrolls on it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewWindow::present(const std::filesystem::path& file) {
    file_ = file;
    const QString path = QString::fromStdString(file.string());
    setWindowTitle(QFileInfo(path).fileName());

    QImageReader reader(path);
    // Images whose metadata records a rotation, such as EXIF orientation, show upright.
    reader.setAutoTransform(true);
    if (reader.canRead()) {
        QImage image = reader.read();
        // A format the reader claims but cannot decode falls to the info page, not to text.
        if (!image.isNull())
            showImage(std::move(image));
        else
            showOther();
    } else if (!showText()) {
        showOther();
    }
    // Where it opens; once open, it stays where the user put it.
    if (!isVisible()) WindowPlacement::placeOver(*this, opensOver_);
    show();
    raise();
    activateWindow();
}

void PreviewWindow::showImage(QImage image) {
    // The copy kept here backs image(); the text and other pages clear it.
    image_ = std::move(image);
    imageView_->setImage(image_);
    content_ = Content::image;
    pages_->setCurrentWidget(imageView_);
}

bool PreviewWindow::showText() {
    const QString path = QString::fromStdString(file_.string());
    // Anything the MIME database does not see as plain text, and any file that fails to open,
    // falls back to showOther.
    if (!QMimeDatabase().mimeTypeForFile(path).inherits(QStringLiteral("text/plain"))) return false;
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) return false;
    // At most textLimit bytes (1 MiB) are read; if more remain, atEnd() is false and a final "…"
    // line marks the cut.
    const QByteArray bytes = input.read(textLimit);
    text_->setPlainText(QString::fromUtf8(bytes) + (input.atEnd() ? QString() : QStringLiteral("\n…")));
    image_ = {};
    content_ = Content::text;
    pages_->setCurrentWidget(text_);
    return true;
}

void PreviewWindow::showOther() {
    const QFileInfo info(QString::fromStdString(file_.string()));
    const std::string name = file_.filename().string();
    icon_->setPixmap(FileIcon::file(name, 96, devicePixelRatioF()));
    name_->setText(PlainText::fromUTF8(name));
    // A file that no longer exists shows "—" for its size.
    const QString size = info.exists() ? PlainText::fromUTF8(byteString(info.size())) : QStringLiteral("—");
    detail_->setText(size + QStringLiteral(" · ") + kindOf(file_));
    image_ = {};
    content_ = Content::other;
    pages_->setCurrentIndex(2);
}

void PreviewWindow::openExternally() {
    // file_ is empty until the first present, so the button does nothing before then.
    if (file_.empty()) return;
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file_.string()));
    // Qt answers false when it has no program to hand the file to; once a launcher (xdg-open)
    // has taken it, what the launcher finds is beyond its knowing.
    const bool opened = open_ ? open_(url) : QDesktopServices::openUrl(url);
    if (!opened) showOpenFailure();
}

void PreviewWindow::showOpenFailure() {
    // The earlier notice deletes itself on close (WA_DeleteOnClose), and the QPointer failure_
    // becomes null.
    if (failure_) failure_->close();
    auto* notice = new QMessageBox(this);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setIcon(QMessageBox::Warning);
    notice->setWindowTitle(QStringLiteral("Open With Default Application"));
    notice->setTextFormat(Qt::PlainText);
    notice->setText(
        QStringLiteral("No application can open “%1”.").arg(PlainText::fromUTF8(file_.filename().string())));
    // The informative label guesses rich text, and the kind comes from the file's name: given as
    // text that shows its characters and wraps at its spaces.
    notice->setInformativeText(Qt::convertFromPlainText(
        QStringLiteral("This computer has no application set to open files of this kind (%1). Install "
                       "one, or choose one for it in your desktop’s settings, then try again.")
            .arg(kindOf(file_)),
        Qt::WhiteSpaceNormal));
    notice->setStandardButtons(QMessageBox::Ok);
    failure_ = notice;
    // open() shows the notice window-modal without blocking, unlike exec().
    notice->open();
}

} // namespace pylune
