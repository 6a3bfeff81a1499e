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

/// A page, without its title.
class FormView final : public QWidget {
public:
    FormView();

    void present(const Form& page);

private:
    RowView* tools_ = new RowView;
    QWidget* banner_ = new QWidget;
    Label* applicationName_ = new Label(banner_);
    QVBoxLayout* column_ = new QVBoxLayout;
    KeyedViews<SectionView> sections_{column_};
};

/// Scrolls a column up and down, and never sideways.
QWidget* scrolling(QLayout* column);

} // namespace velk
