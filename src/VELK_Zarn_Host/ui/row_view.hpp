#pragma once

#include "VELK_Zarn_Host/ui/model/form.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPointer>

namespace velk {

/// One line of items. A row that can be moved follows a drag, or Alt with the up and down keys.
class RowView final : public QWidget {
public:
    RowView();
    ~RowView() override { delete dropMark_; }

    void present(const form::Row& row);

private:
    void rebuild(const std::vector<form::Item>& items);
    void presentOpener();
    /// Among the rows beside it: the one that it would be put before.
    int destinationAt(int y) const;
    void markDestination(int destination);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

    form::Row row_;
    QHBoxLayout* line_ = new QHBoxLayout(this);
    /// One for each item; null for a spacer.
    std::vector<QWidget*> views_;
    QAbstractButton* opener_ = nullptr;
    /// Only during a drag.
    QPointer<QWidget> dropMark_;
};

/// Makes Tab visit the controls in a widget after `previous`, in the order of their layout. Returns the last.
QWidget* chainTabOrder(QWidget& widget, QWidget* previous = nullptr);

} // namespace velk
