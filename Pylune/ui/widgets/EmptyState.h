#pragma once

#include <QWidget>
#include <string>

class QLabel;

namespace pylune {

class SymbolView;

// A place that has nothing to show: a large symbol, a title and a line under it, centred in
// all the room it is given, with no actions.
class EmptyState : public QWidget {
    Q_OBJECT

public:
    explicit EmptyState(QWidget* parent = nullptr);

    void setContent(std::string symbol, const QString& title, const QString& description);

    const std::string& symbol() const;
    QString title() const;
    QString description() const;

private:
    SymbolView* symbol_;
    QLabel* title_;
    QLabel* description_;
};

} // namespace pylune
