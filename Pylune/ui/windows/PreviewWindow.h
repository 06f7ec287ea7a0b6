#pragma once

#include "model/platform/PreviewPresenter.h"

#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <filesystem>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace pylune {

// The application's own preview window: one local file at a time, an image scaled to fit, or
// plain text read only (the first megabyte), or for any other file its icon, name, size and
// kind with "Open With Default Application". Space or Escape closes it; presenting another file
// replaces the one shown. A file is handed to another application only by that button, and
// when no application takes it a notice over the window says so.
class PreviewWindow : public QWidget, public PreviewPresenter {
    Q_OBJECT

public:
    enum class Content { none, image, text, other };
    static constexpr qint64 textLimit = qint64{1} << 20;

    // `open` opens a URL with the user's default application and tells whether one took it
    // (QDesktopServices when empty).
    explicit PreviewWindow(std::function<bool(const QUrl&)> open = {}, QWidget* parent = nullptr);

    void present(const std::filesystem::path& file) override;
    // The window it opens over, centred (see WindowPlacement).
    void setOpensOver(QWidget* window) { opensOver_ = window; }

    Content content() const { return content_; }
    const std::filesystem::path& file() const { return file_; }
    QPlainTextEdit* textView() const { return text_; }
    QPushButton* openButton() const { return openButton_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* detailLabel() const { return detail_; }
    const QImage& image() const { return image_; }
    // The notice that no application opens the file, while it is on show.
    QMessageBox* openFailure() const { return failure_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ImageView;

    void showImage(QImage image);
    bool showText();
    void showOther();
    void openExternally();

    void showOpenFailure();

    std::function<bool(const QUrl&)> open_;
    QPointer<QWidget> opensOver_;
    std::filesystem::path file_;
    Content content_ = Content::none;
    QImage image_;
    QStackedWidget* pages_;
    ImageView* imageView_;
    QPlainTextEdit* text_;
    QLabel* icon_;
    QLabel* name_;
    QLabel* detail_;
    QPushButton* openButton_;
    QPointer<QMessageBox> failure_;
};

} // namespace pylune
