#pragma once

#include "VELK_Zarn_Host/ui/controls.hpp"
#include "VELK_Zarn_Host/ui/keyed_views.hpp"
#include "VELK_Zarn_Host/ui/row_view.hpp"

namespace velk {

/// A card of rows, with a header above it and a footer below.
class SectionView final : public QWidget {
public:
    SectionView();

    void present(const form::Section& section);

private:
    Label* header_ = new Label(this);
    QWidget* card_;
    KeyedViews<RowView> rows_;
    Label* footer_ = new Label(this);
};

/// The application's icon over its name, drawn as one piece, so that assistive technology meets one element
/// named after the application.
class Banner final : public QWidget {
public:
    void setName(const QString& name);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
};

/// A page, without its title.
class FormView final : public QWidget {
public:
    FormView();

    void present(const Form& page);

private:
    RowView* tools_ = new RowView;
    Banner* banner_ = new Banner;
    QVBoxLayout* column_ = new QVBoxLayout;
    KeyedViews<SectionView> sections_{column_};
};

/// Scrolls a column up and down, and never sideways.
QWidget* scrolling(QLayout* column);

} // namespace velk
