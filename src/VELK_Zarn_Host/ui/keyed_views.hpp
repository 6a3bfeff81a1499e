#pragma once

#include <QBoxLayout>
#include <QWidget>

#include <map>
#include <string>

namespace velk {

/// Keeps the widgets of a layout in step with a list of models, each of which has an `id`. A widget lasts as
/// long as its id does, and with it the focus, a selection or a drag.
template <typename View>
class KeyedViews {
public:
    explicit KeyedViews(QBoxLayout* layout) : layout_(layout) {}

    template <typename Model>
    void present(const std::vector<Model>& models) {
        auto previous = std::exchange(views_, {});
        int index = 0;
        for (const Model& model : models) {
            auto kept = previous.extract(model.id);
            View* view = kept ? kept.mapped() : new View;
            views_.emplace(model.id, view);
            if (layout_->indexOf(view) != index) {
                layout_->removeWidget(view);
                layout_->insertWidget(index, view);
            }
            view->present(model);
            view->show();
            ++index;
        }
        for (const auto& [id, view] : previous)
            delete view;
    }

private:
    QBoxLayout* layout_;
    std::multimap<std::string, View*> views_;
};

} // namespace velk
