#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace pylune {

class AppModel;
class Spinner;

// The thin bar under the file browser: the storage, then each folder of the path on show as a
// button that opens it, and the count of selected or visible entries, with a small spinner
// before it while a folder is being listed. Where the window is too narrow for every folder, the
// leading ones give way to "…", so the bar never makes the window wider. No button reacts while
// the model is busy.
class PathBar : public QWidget {
    Q_OBJECT

public:
    explicit PathBar(AppModel& model, QWidget* parent = nullptr);

    // The path's components, empty pieces dropped: "/DCIM/Camera" → DCIM, Camera.
    static std::vector<std::string> components(const std::string& path);
    // The folder that ends with component `position`: 1 of "/DCIM/Camera" is "/DCIM/Camera".
    static std::string folderAt(const std::vector<std::string>& components, std::size_t position);
    // The current storage's name, "Internal storage" for an empty description, "Storage" for none.
    static QString storageName(const AppModel& model);

    QToolButton* storageCrumb() const { return storage_; }
    // One per component, in order (some may be hidden for want of room).
    const std::vector<QToolButton*>& componentButtons() const { return crumbs_; }
    QString countText() const;
    Spinner* spinner() const { return spinner_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildCrumbs();
    void refreshStorage();
    void refreshCount();
    void countVisible();
    // Shows as many trailing components as fit, the rest folded into "…".
    void fitCrumbs();

    AppModel& model_;
    QHBoxLayout* row_;
    QToolButton* storage_;
    QLabel* overflow_;
    Spinner* spinner_;
    QLabel* count_;
    std::vector<QToolButton*> crumbs_;
    std::vector<QWidget*> chevrons_; // chevrons_[0] follows the storage crumb
    // The number of visible entries, counted when the listing, search or hidden switch changes
    // rather than on every selection change.
    std::size_t visible_ = 0;
};

} // namespace pylune
